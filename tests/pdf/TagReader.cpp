/*
 * Loads a PDF with qpdf and records in a TagReading what its tags say and which tagging rules it
 * breaks. ContentWalk goes through each page's operators and notes the tag of each (page object,
 * MCID) pair. TreeWalk then goes through the structure elements and notes which element holds each
 * pair. Once both maps are full, readAll compares them in both directions and checks the parent
 * tree against them. Broken rules are added to the problems as text and the reading goes on, while
 * an exception ends it and is kept as the error.
 */
#include "pdf/TagReader.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <functional>
#include <iterator>
#include <set>
#include <utility>

namespace mailsheet::pdftest {
namespace {

using PageMcid = std::pair<int, long long>; // page object number, MCID

// A marked-content sequence open in the content: its MCID, or an artifact.
struct Open {
    bool artifact = false;
    // -1 stands for no MCID, since 0 is a valid one; hence the tests for >= 0.
    long long mcid = -1;
    std::string tag;
};

// One page's content, operator by operator: what encloses each text and
// each painting.
class ContentWalk : public QPDFObjectHandle::ParserCallbacks {
public:
    ContentWalk(TagReading& reading, int page, std::map<PageMcid, std::string>& marked)
        : reading_(reading), page_(page), marked_(marked)
    {
    }

    // In a content stream the operands come before their operator, so they are gathered until the
    // operator arrives and dropped once it has used them. Without the clearing, begin would take
    // an earlier operator's operand for its tag.
    void handleObject(QPDFObjectHandle object) override
    {
        if (!object.isOperator()) {
            operands_.push_back(object);
            return;
        }
        operate(object.getOperatorValue());
        operands_.clear();
    }

    // Each page has a walk of its own, so a sequence may not run on into the next page. One
    // problem is reported however many sequences are still open.
    void handleEOF() override
    {
        if (!open_.empty())
            problem("a marked-content sequence is not closed at the end of the content");
    }

private:
    void problem(const std::string& what)
    {
        reading_.problems.push_back("page object " + std::to_string(page_) + ": " + what);
    }

    // Looks at the whole stack, so content in a plain sequence nested inside an artifact still
    // counts as artifact content.
    bool inArtifact() const
    {
        for (const Open& o : open_)
            if (o.artifact)
                return true;
        return false;
    }

    // Searches outwards and passes over sequences without an MCID. The pointer leads into open_,
    // so it holds only until the next push or pop.
    const Open* innermostMarked() const
    {
        for (auto it = open_.rbegin(); it != open_.rend(); ++it)
            if (it->mcid >= 0)
                return &*it;
        return nullptr;
    }

    void begin(bool withProperties)
    {
        Open o;
        if (operands_.empty() || !operands_.front().isName()) {
            problem("a marked-content operator without its tag");
            // Pushed even without a tag, so that its EMC closes this entry and not the sequence
            // around it.
            open_.push_back(o);
            return;
        }
        o.tag = operands_.front().getName();
        o.artifact = o.tag == "/Artifact";
        // MCID and artifact type are read only from a dictionary written in the content itself;
        // properties given as a name leave the MCID at -1.
        if (withProperties && operands_.size() == 2 && operands_[1].isDictionary()) {
            QPDFObjectHandle properties = operands_[1];
            if (properties.getKey("/MCID").isInteger())
                o.mcid = properties.getKey("/MCID").getIntValue();
            if (o.artifact && properties.getKey("/Type").isNameAndEquals("/Pagination"))
                ++reading_.paginationArtifacts;
        }
        // The nesting is checked before the push, so the new sequence is not taken for its own
        // enclosure.
        if (o.mcid >= 0) {
            ++reading_.markedSequences;
            if (inArtifact() || innermostMarked())
                problem("a marked sequence inside another or inside an artifact");
            // The key includes the page, so MCID 0 on two pages is no clash. For a repeat on one
            // page the first tag stays in the map.
            if (!marked_.emplace(PageMcid(page_, o.mcid), o.tag).second)
                problem("MCID " + std::to_string(o.mcid) + " used twice");
        }
        open_.push_back(o);
    }

    void operate(const std::string& op)
    {
        if (op == "BMC" || op == "BDC") {
            begin(op == "BDC");
        } else if (op == "EMC") {
            // The check also keeps pop_back from running on an empty vector, which is undefined.
            if (open_.empty())
                problem("EMC without a sequence");
            else
                open_.pop_back();
        } else if (op == "TJ" || op == "Tj" || op == "'" || op == "\"") {
            ++reading_.textOperators;
            const bool artifact = inArtifact();
            const bool marked = innermostMarked() != nullptr;
            reading_.artifactTextOperators += artifact;
            reading_.markedTextOperators += marked;
            // Exactly one of the two must hold. Equal values mean either both (1 and 1) or neither
            // (0 and 0), and each gets its own message.
            if (artifact == marked)
                problem(marked ? "a text both marked and an artifact" : "a text neither in the structure nor an artifact");
        } else if (op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" || op == "b*"
                   || op == "S" || op == "s" || op == "Do" || op == "sh") {
            ++reading_.paintingOperators;
            // A painting outside every sequence adds no problem here; it shows only as
            // paintingOperators being greater than artifactPaintingOperators.
            if (inArtifact())
                ++reading_.artifactPaintingOperators;
            if (innermostMarked())
                problem("a painting (" + op + ") inside the structure's content");
        }
    }

    TagReading& reading_;
    int page_;
    std::map<PageMcid, std::string>& marked_;
    std::vector<QPDFObjectHandle> operands_;
    // Used as a stack with the innermost sequence last.
    std::vector<Open> open_;
};

std::string bytesOf(const std::shared_ptr<Buffer>& buffer)
{
    // The size is passed explicitly because the data may hold zero bytes and need not end with
    // one.
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Walks the structure tree from the root: each element's type, and where
// each MCID it holds is (its page from /Pg, its own or its nearest
// ancestor's, or from a marked-content reference).
class TreeWalk {
public:
    TreeWalk(TagReading& reading, std::map<PageMcid, QPDFObjGen>& owners) : reading_(reading), owners_(owners) {}

    // Calls itself for child elements. The page is passed by value, so an element's /Pg applies to
    // its descendants but not to its siblings; 0 means no page is known yet.
    void element(QPDFObjectHandle e, QPDFObjectHandle parent, int page)
    {
        if (!e.isDictionary()) {
            reading_.problems.push_back("a structure element that is not a dictionary");
            return;
        }
        // Also ends the recursion when a kid refers back to an ancestor. Direct objects have no
        // object number of their own, so they are not checked.
        if (e.isIndirect() && !seen_.insert(e.getObjGen()).second) {
            reading_.problems.push_back("a structure element reached twice");
            return;
        }
        const std::string type = e.getKey("/S").isName() ? e.getKey("/S").getName() : std::string();
        ++reading_.elements[type];
        if (!e.getKey("/P").isIndirect() || (parent.isIndirect() && e.getKey("/P").getObjGen() != parent.getObjGen()))
            reading_.problems.push_back(type + ": /P is not its parent");
        if (e.getKey("/Pg").isDictionary())
            page = e.getKey("/Pg").getObjectID();
        // /K may be absent, a single kid or an array; all three become one list.
        QPDFObjectHandle kids = e.getKey("/K");
        std::vector<QPDFObjectHandle> list;
        if (kids.isArray())
            list = kids.getArrayAsVector();
        else if (!kids.isNull())
            list.push_back(kids);
        // Counts direct /TR kids only; a row inside a grouping element of the table is not
        // included.
        int rows = 0;
        for (QPDFObjectHandle& kid : list) {
            if (kid.isInteger()) {
                content(e, page, kid.getIntValue(), type);
            } else if (kid.isDictionary() && kid.getKey("/Type").isNameAndEquals("/MCR")) {
                // The reference's own /Pg counts for this MCID alone; later kids still use the
                // element's page.
                const int mcrPage = kid.getKey("/Pg").isDictionary() ? kid.getKey("/Pg").getObjectID() : page;
                content(e, mcrPage, kid.getKey("/MCID").getIntValue(), type);
            } else if (kid.isDictionary() && kid.getKey("/Type").isNameAndEquals("/OBJR")) {
                ++reading_.annotationElements[type];
                // The order of the tests matters: the pair is stored only when both objects are
                // indirect. If the annotation already has a holder, emplace fails and the first
                // one stays.
                if (!e.isIndirect() || !kid.getKey("/Obj").isIndirect()
                    || !annotations.emplace(kid.getKey("/Obj").getObjGen(), e.getObjGen()).second)
                    reading_.problems.push_back(type + " holds an object reference that is not one annotation's own");
            } else {
                if (kid.isDictionary() && kid.getKey("/S").isNameAndEquals("/TR"))
                    ++rows;
                // Whatever is not an MCID or a reference is taken as a child element, so a kid of
                // a wrong kind is reported by the check at the start of that call.
                element(kid, e, page);
            }
        }
        // Added after the kids, so a table nested in another comes before the outer one.
        if (type == "/Table")
            reading_.tableRows.push_back(rows);
    }

    // The element that holds each MCID, and its type, for the content check.
    std::map<PageMcid, std::string> types;
    // The element that holds each annotation, by the annotation.
    std::map<QPDFObjGen, QPDFObjGen> annotations;

private:
    void content(QPDFObjectHandle e, int page, long long mcid, const std::string& type)
    {
        // The MCID is still recorded under page 0, which matches no page's content, so readAll
        // reports it a second time as one that no content marks.
        if (page == 0)
            reading_.problems.push_back(type + " holds MCID " + std::to_string(mcid) + " without a page");
        if (!e.isIndirect())
            reading_.problems.push_back(type + " holds content but is not an indirect object");
        if (!owners_.emplace(PageMcid(page, mcid), e.getObjGen()).second)
            reading_.problems.push_back("MCID " + std::to_string(mcid) + " held by two elements");
        // Like owners_, this keeps the first entry for a repeated key, so both maps speak of the
        // same element.
        types.emplace(PageMcid(page, mcid), type);
    }

    TagReading& reading_;
    std::map<PageMcid, QPDFObjGen>& owners_;
    std::set<QPDFObjGen> seen_;
};

// The parent tree's arrays by key (only the flat /Nums form is read; a
// /Kids tree is reported).
std::map<long long, QPDFObjectHandle> parentArrays(QPDFObjectHandle tree, TagReading& reading)
{
    std::map<long long, QPDFObjectHandle> arrays;
    // A std::function, so that the lambda can call itself for the nodes below.
    std::function<void(QPDFObjectHandle)> node = [&](QPDFObjectHandle n) {
        QPDFObjectHandle nums = n.getKey("/Nums");
        // /Nums alternates keys and values: for [0 a 1 b] the loop stops at i = 0 and i = 2. A
        // last key without a value is skipped, and a repeated key takes the later value.
        if (nums.isArray())
            for (int i = 0; i + 1 < nums.getArrayNItems(); i += 2)
                arrays[nums.getArrayItem(i).getIntValue()] = nums.getArrayItem(i + 1);
        // Nodes below are read into the same map, so callers see one flat table whatever the
        // tree's depth.
        QPDFObjectHandle kids = n.getKey("/Kids");
        if (kids.isArray())
            for (QPDFObjectHandle& kid : kids.getArrayAsVector())
                node(kid);
    };
    if (!tree.isDictionary())
        reading.problems.push_back("no parent tree");
    else
        node(tree);
    return arrays;
}

void readAll(QPDF& pdf, TagReading& reading)
{
    QPDFObjectHandle root = pdf.getRoot();
    reading.marked = root.getKey("/MarkInfo").getKey("/Marked").isBool()
                     && root.getKey("/MarkInfo").getKey("/Marked").getBoolValue();
    if (root.getKey("/Lang").isString())
        reading.language = root.getKey("/Lang").getUTF8Value();
    QPDFObjectHandle display = root.getKey("/ViewerPreferences").getKey("/DisplayDocTitle");
    reading.displayDocTitle = display.isBool() && display.getBoolValue();
    QPDFObjectHandle structRoot = root.getKey("/StructTreeRoot");
    reading.structTreeRoot = structRoot.isDictionary();

    std::map<PageMcid, std::string> marked; // in the content, with its tag
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    for (QPDFPageObjectHelper& page : pages) {
        std::string content;
        for (QPDFObjectHandle& stream : page.getPageContents())
            content += bytesOf(stream.getStreamData(qpdf_dl_all));
        reading.contents.push_back(content);
        // A new walk for each page starts with an empty stack, while marked gathers the sequences
        // of all pages.
        ContentWalk walk(reading, page.getObjectHandle().getObjectID(), marked);
        page.parseContents(&walk);
    }
    // Without a tree there is nothing to compare, so the parent tree and annotation checks are
    // left out too.
    if (!reading.structTreeRoot) {
        if (!marked.empty())
            reading.problems.push_back("marked content without a structure tree");
        return;
    }

    std::map<PageMcid, QPDFObjGen> owners;
    TreeWalk tree(reading, owners);
    QPDFObjectHandle top = structRoot.getKey("/K");
    for (QPDFObjectHandle& kid : top.isArray() ? top.getArrayAsVector() : std::vector<QPDFObjectHandle>{top})
        tree.element(kid, structRoot, 0);

    // From content to tree: each sequence needs an element whose type equals its tag. A /TD
    // sequence held by a /TD element passes; held by a /P it is reported.
    for (const auto& [at, tag] : marked) {
        const auto type = tree.types.find(at);
        if (type == tree.types.end())
            reading.problems.push_back("MCID " + std::to_string(at.second) + " of page object "
                                       + std::to_string(at.first) + " is in no structure element");
        else if (type->second != tag)
            reading.problems.push_back("a sequence tagged " + tag + " in a " + type->second);
    }
    for (const auto& [at, owner] : owners)
        if (!marked.count(at))
            reading.problems.push_back("the tree holds MCID " + std::to_string(at.second) + " that no content marks");

    const std::map<long long, QPDFObjectHandle> arrays = parentArrays(structRoot.getKey("/ParentTree"), reading);
    for (QPDFPageObjectHelper& page : pages) {
        QPDFObjectHandle dict = page.getObjectHandle();
        const int object = dict.getObjectID();
        // An annotation is read where its structure element is, and the page
        // is read in the order of its structure (/Tabs /S).
        const std::vector<QPDFObjectHandle> annots =
            dict.getKey("/Annots").isArray() ? dict.getKey("/Annots").getArrayAsVector() : std::vector<QPDFObjectHandle>();
        if (!annots.empty() && !dict.getKey("/Tabs").isNameAndEquals("/S"))
            reading.problems.push_back("a page with annotations is not read in structure order (/Tabs /S)");
        for (QPDFObjectHandle annot : annots) {
            const auto owner = tree.annotations.find(annot.getObjGen());
            if (owner == tree.annotations.end()) {
                reading.problems.push_back("an annotation is in no structure element");
                continue;
            }
            // For an annotation the parent tree's value is the element itself, unlike a page's
            // entry, which is an array of elements.
            const auto parent = annot.getKey("/StructParent").isInteger()
                                    ? arrays.find(annot.getKey("/StructParent").getIntValue())
                                    : arrays.end();
            if (parent == arrays.end() || !parent->second.isIndirect() || parent->second.getObjGen() != owner->second)
                reading.problems.push_back("the parent tree does not lead an annotation to the element that holds it");
        }
        // The map is sorted by page, then MCID, so the two bounds enclose one page's entries. With
        // (5,0), (5,1) and (8,0), object 5 gives the range from (5,0) up to (8,0), which is not
        // empty.
        const bool hasContent = marked.lower_bound(PageMcid(object, 0)) != marked.upper_bound(PageMcid(object, 1LL << 40));
        if (!dict.getKey("/StructParents").isInteger()) {
            if (hasContent)
                reading.problems.push_back("a page with marked content has no /StructParents");
            continue;
        }
        const auto array = arrays.find(dict.getKey("/StructParents").getIntValue());
        // A key missing from the parent tree becomes null and is reported like a value of the
        // wrong type.
        QPDFObjectHandle entry = array == arrays.end() ? QPDFObjectHandle::newNull() : array->second;
        if (!entry.isArray()) {
            reading.problems.push_back("a page's /StructParents has no parent-tree array");
            continue;
        }
        std::vector<QPDFObjectHandle> parents = entry.getArrayAsVector();
        const auto onPage = std::distance(marked.lower_bound(PageMcid(object, 0)),
                                          marked.upper_bound(PageMcid(object, 1LL << 40)));
        // The array is indexed by MCID, so this and the loop below ask for MCIDs from 0 without
        // gaps. With MCIDs 0 and 2 and two entries the sizes agree, but entry 1 finds no owner.
        if (static_cast<long>(parents.size()) != onPage)
            reading.problems.push_back("a page's parent-tree array is not one entry per MCID");
        for (std::size_t mcid = 0; mcid < parents.size(); ++mcid) {
            const auto owner = owners.find(PageMcid(object, (long long)mcid));
            if (owner == owners.end() || !parents[mcid].isIndirect() || parents[mcid].getObjGen() != owner->second)
                reading.problems.push_back("the parent tree does not lead MCID " + std::to_string(mcid)
                                           + " to the element that holds it");
        }
    }
}

} // namespace

TagReading readTags(const std::string& path)
{
    TagReading reading;
    QPDF pdf;
    // Keeps warnings off the error stream only; qpdf still collects them for the check at the end.
    pdf.setSuppressWarnings(true);
    // With recovery off, a damaged cross-reference table is an error and is not quietly rebuilt.
    pdf.setAttemptRecovery(false);
    try {
        pdf.processFile(path.c_str());
        // Set between the two calls, so opened together with an error means the file loaded but
        // reading stopped part way, with the counts so far kept.
        reading.opened = true;
        readAll(pdf, reading);
    } catch (const std::exception& e) {
        reading.error = e.what();
    }
    // Asked last because qpdf resolves objects as they are used, so reading can add warnings after
    // the file has opened. Only the first is reported.
    if (pdf.anyWarnings())
        reading.problems.push_back(std::string("qpdf warns: ") + pdf.getWarnings().front().what());
    return reading;
}

} // namespace mailsheet::pdftest
