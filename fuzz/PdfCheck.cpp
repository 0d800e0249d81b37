// What any PDF of ours must be, checked with qpdf (a reader of its own, not
// ours) so that a fault shows whatever the job was. Every check follows from
// what the writer promises for the pages it was handed, so none can fail on
// a correct file:
// - qpdf opens it without repairing anything and without a warning, and
//   every stream decodes (the equivalent of qpdf --check);
// - each page's content parses, text objects and saved states nest, and its
//   text operators show exactly the recorded runs that have glyphs, in
//   drawing order, one operator a run, one two-byte character id a glyph;
// - in each font, a glyph always has the same character id and ids are given
//   1, 2, 3 ... in order of first use;
// - the ToUnicode map reads back, for each id, the text of the glyph's first
//   use that stood for any text (its cluster up to the next greater cluster
//   of the line), and nothing for the other ids. The text a glyph stands for
//   is not compared with the whole string: glyphs shared by two characters
//   (one .notdef for every missing one) read back the first only;
// - the id-to-glyph map has an entry per id, keeps the order of the
//   original glyph numbers (a subset keeps them ascending) and maps only
//   glyph 0 to 0, and the embedded subset opens with FreeType and holds
//   every glyph the map names;
// - the information entries hold the document's title, author, subject and
//   keywords exactly, and PDF/A metadata is well-formed XML;
// - marked content nests, and in a tagged file every text operator is in
//   one marked sequence with an MCID or in an artifact, every painting is
//   an artifact, the structure tree holds each page's MCIDs exactly once,
//   and the parent tree leads each back to the element that holds it; an
//   untagged file has no marked content.

#include "PdfCheck.h"

#include "FuzzCheck.h"

#include <qpdf/Buffer.hh>
#include <qpdf/JSON.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <QXmlStreamReader>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace mailsheet::fuzz {
namespace {

constexpr std::size_t kMaxTextUnits = 256; // what a ToUnicode target may hold

// What the writer notes for each glyph of a text: from its cluster up to the
// next greater cluster of the line (or the line's end); nothing for a glyph
// that continues the cluster of the one before it.
ShownText shownText(const page::Text& text)
{
    ShownText shown{text.fixed, std::u16string(reinterpret_cast<const char16_t*>(text.text.utf16()),
                                               std::size_t(text.text.size())), {}};
    std::vector<int> clusters;
    for (const fonts::GlyphRun& run : text.runs)
        clusters.insert(clusters.end(), run.clusters.begin(), run.clusters.end());
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    const std::u16string& line = shown.text;
    int previous = -1;
    for (const fonts::GlyphRun& run : text.runs) {
        if (run.glyphs.empty())
            continue;
        ShownRun r{run.face.get(), run.glyphs, {}};
        for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
            const int cluster = i < run.clusters.size() ? run.clusters[i] : -1;
            std::u16string stands;
            if (cluster >= 0 && cluster != previous && std::size_t(cluster) < line.size()) {
                const auto next = std::upper_bound(clusters.begin(), clusters.end(), cluster);
                const std::size_t end =
                    next == clusters.end() ? line.size() : std::min(line.size(), std::size_t(*next));
                stands = line.substr(std::size_t(cluster), end - std::size_t(cluster));
            }
            previous = cluster;
            r.stands.push_back(std::move(stands));
        }
        shown.runs.push_back(std::move(r));
    }
    return shown;
}

std::string bytesOf(const std::shared_ptr<Buffer>& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// What was found in a stream before, by its bytes as stored: the layout's
// fonts are the same streams in every document, and the same bytes decode
// and read the same way every time. Bounded: emptied when full.
template <class Value>
class Memo {
public:
    explicit Memo(std::size_t capacity = 64) : capacity_(capacity) {}

    const Value* find(const std::string& raw) const
    {
        const auto found = values_.find(raw);
        return found == values_.end() ? nullptr : &found->second;
    }
    const Value& keep(std::string raw, Value value)
    {
        if (values_.size() >= capacity_)
            values_.clear();
        return values_.insert_or_assign(std::move(raw), std::move(value)).first->second;
    }

private:
    std::size_t capacity_;
    std::map<std::string, Value> values_;
};

// One text operator: the font resource it is in and its character ids.
struct Shown {
    std::string font;
    std::vector<std::uint16_t> ids;
};

// Reads a page's content token by token (qpdf's tokenizer, without making
// an object of every operand: many times cheaper than parsing it whole).
// Our content holds numbers, names, strings, arrays of strings and numbers
// and operators; anything else, or a token qpdf calls bad, is a fault.
class ContentReader : public QPDFObjectHandle::TokenFilter {
public:
    explicit ContentReader(QPDFObjectHandle fonts) : fonts_(std::move(fonts)) {}

    void handleToken(const QPDFTokenizer::Token& token) override
    {
        switch (token.getType()) {
        case QPDFTokenizer::tt_space:
        case QPDFTokenizer::tt_comment:
        case QPDFTokenizer::tt_eof: // handleEOF follows
            return;
        case QPDFTokenizer::tt_array_open:
            check(!inArray_, "content: an array in an array");
            inArray_ = true;
            operands_.push_back({Operand::Array, {}, {}});
            return;
        case QPDFTokenizer::tt_array_close:
            check(inArray_, "content: ] without [");
            inArray_ = false;
            return;
        case QPDFTokenizer::tt_integer:
        case QPDFTokenizer::tt_real:
            if (inDictionary_)
                operands_.back().strings.push_back(token.getValue());
            else if (!inArray_)
                operands_.push_back({Operand::Number, {}, {}});
            return;
        case QPDFTokenizer::tt_string:
            if (inArray_)
                operands_.back().strings.push_back(token.getValue());
            else
                operands_.push_back({Operand::String, token.getValue(), {}});
            return;
        case QPDFTokenizer::tt_name:
            check(!inArray_, "content: a name in an array");
            if (inDictionary_) {
                operands_.back().strings.push_back(token.getValue());
                return;
            }
            operands_.push_back({Operand::Name, token.getValue(), {}});
            return;
        case QPDFTokenizer::tt_dict_open:
            // Only a marked-content property list: names and numbers.
            check(!inArray_ && !inDictionary_, "content: a dictionary in an array or a dictionary");
            inDictionary_ = true;
            operands_.push_back({Operand::Dictionary, {}, {}});
            return;
        case QPDFTokenizer::tt_dict_close:
            check(inDictionary_, "content: >> without <<");
            inDictionary_ = false;
            return;
        case QPDFTokenizer::tt_word:
            check(!inArray_ && !inDictionary_, "content: an operator in an array or a dictionary");
            handleOperator(token.getValue());
            operands_.clear();
            return;
        default:
            fail("content: an unexpected token " + token.getRawValue() + " " + token.getErrorMessage());
        }
    }

    void handleEOF() override
    {
        check(!inText_ && !inArray_ && !inDictionary_ && depth_ == 0 && operands_.empty() && marks_.empty(),
              "content: ends inside an object, a marked sequence or with operands");
        ended = true;
    }

    std::vector<Shown> shows;
    std::vector<long long> mcids; // of the marked sequences, in order
    int unmarkedTexts = 0;        // text operators neither marked nor in an artifact
    int unmarkedPaintings = 0;    // paintings not in an artifact
    bool ended = false;

private:
    struct Operand {
        enum Kind { Number, Name, String, Array, Dictionary } kind;
        std::string value;
        std::vector<std::string> strings; // of an array; a dictionary's keys and values
    };

    // A marked sequence: its MCID, or -1 for an artifact.
    void beginMarked(const std::string& op)
    {
        check(!operands_.empty() && operands_[0].kind == Operand::Name, "content: " + op + " without a tag");
        const bool artifact = operands_[0].value == "/Artifact";
        long long mcid = -1;
        if (op == "BDC") {
            check(operands_.size() == 2 && operands_[1].kind == Operand::Dictionary, "content: BDC without properties");
            const std::vector<std::string>& p = operands_[1].strings;
            for (std::size_t i = 0; i + 1 < p.size(); i += 2)
                if (p[i] == "/MCID")
                    mcid = std::atoll(p[i + 1].c_str());
        }
        check(artifact != (mcid >= 0), "content: a marked sequence neither an artifact nor with an MCID");
        check(marks_.empty(), "content: a marked sequence inside another");
        if (mcid >= 0)
            mcids.push_back(mcid);
        marks_.push_back(mcid);
    }

    void handleOperator(const std::string& op)
    {
        if (op == "BT") {
            check(!inText_, "content: BT inside a text object");
            inText_ = true;
        } else if (op == "ET") {
            check(inText_, "content: ET outside a text object");
            inText_ = false;
        } else if (op == "q") {
            ++depth_;
        } else if (op == "Q") {
            check(depth_ > 0, "content: Q without q");
            --depth_;
        } else if (op == "Tf") {
            check(operands_.size() == 2 && operands_[0].kind == Operand::Name && operands_[1].kind == Operand::Number,
                  "content: bad Tf");
            font_ = operands_[0].value;
            if (!fonts_.isDictionary() || !fonts_.hasKey(font_))
                fail("content: font " + font_ + " not in the resources");
        } else if (op == "BMC" || op == "BDC") {
            beginMarked(op);
        } else if (op == "EMC") {
            check(!marks_.empty(), "content: EMC without a marked sequence");
            marks_.pop_back();
        } else if (op == "f" || op == "B" || op == "Do") {
            unmarkedPaintings += marks_.empty() || marks_.back() >= 0;
        } else if (op == "TJ" || op == "Tj") {
            unmarkedTexts += marks_.empty();
            check(inText_ && !font_.empty(), "content: a text operator outside a text object or without a font");
            check(operands_.size() == 1 &&
                      operands_[0].kind == (op == "TJ" ? Operand::Array : Operand::String),
                  "content: a text operator without its one operand");
            if (op == "Tj")
                operands_[0].strings.push_back(operands_[0].value);
            Shown shown{font_, {}};
            for (const std::string& s : operands_[0].strings) {
                check(s.size() % 2 == 0, "content: a string of an odd byte count in a two-byte font");
                for (std::size_t i = 0; i < s.size(); i += 2)
                    shown.ids.push_back(std::uint16_t((std::uint8_t(s[i]) << 8) | std::uint8_t(s[i + 1])));
            }
            shows.push_back(std::move(shown));
        }
    }

    QPDFObjectHandle fonts_;
    std::vector<Operand> operands_;
    std::string font_;
    bool inText_ = false;
    bool inArray_ = false;
    bool inDictionary_ = false;
    int depth_ = 0;
    std::vector<long long> marks_; // the open marked sequences
};

// A font resource as the content uses it.
struct FontUse {
    const fonts::Face* face = nullptr;
    bool fixed = false;
    std::map<std::uint32_t, std::uint16_t> idOfGlyph;
    std::vector<std::uint32_t> glyphOfId; // id i + 1
    std::vector<std::u16string> textOfId; // the first non-empty text, cut as the map cuts it
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::vector<std::uint16_t> hexUnits(const std::string& hex)
{
    check(hex.size() % 4 == 0, "ToUnicode: a hex string not of whole two-byte units");
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        int value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int digit = hexValue(hex[i + k]);
            check(digit >= 0, "ToUnicode: not a hex digit");
            value = value * 16 + digit;
        }
        units.push_back(std::uint16_t(value));
    }
    return units;
}

// The bfchar entries of a ToUnicode CMap (the only kind the writer makes),
// by character id; fails on a malformed map.
std::map<std::uint16_t, std::u16string> readToUnicode(const std::string& cmap)
{
    std::vector<std::string> tokens; // words, and hex strings as "<..."
    for (std::size_t i = 0; i < cmap.size();) {
        const char c = cmap[i];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            ++i;
        } else if (c == '<' && i + 1 < cmap.size() && cmap[i + 1] != '<') {
            const std::size_t end = cmap.find('>', i);
            check(end != std::string::npos, "ToUnicode: an unterminated hex string");
            tokens.push_back(cmap.substr(i, end - i));
            i = end + 1;
        } else {
            std::size_t end = i + 1;
            while (end < cmap.size() && !std::strchr(" \n\r\t<>/[]()", cmap[end]))
                ++end;
            tokens.push_back(cmap.substr(i, end - i));
            i = end;
        }
    }
    std::map<std::uint16_t, std::u16string> map;
    bool codeSpace = false;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        check(tokens[t] != "beginbfrange" && tokens[t] != "begincidrange", "ToUnicode: an unexpected range");
        if (tokens[t] == "begincodespacerange") {
            check(t + 3 < tokens.size() && tokens[t + 1] == "<0000" && tokens[t + 2] == "<FFFF" &&
                      tokens[t + 3] == "endcodespacerange",
                  "ToUnicode: not the two-byte code space");
            codeSpace = true;
        }
        if (tokens[t] != "beginbfchar")
            continue;
        check(t > 0, "ToUnicode: bfchar without a count");
        const int count = std::atoi(tokens[t - 1].c_str());
        check(count >= 1 && count <= 100, "ToUnicode: a bfchar block of no or over 100 entries");
        std::size_t k = t + 1;
        for (int n = 0; n < count; ++n, k += 2) {
            check(k + 1 < tokens.size() && tokens[k][0] == '<' && tokens[k + 1][0] == '<',
                  "ToUnicode: a bfchar block shorter than its count");
            const std::vector<std::uint16_t> id = hexUnits(tokens[k].substr(1));
            const std::vector<std::uint16_t> text = hexUnits(tokens[k + 1].substr(1));
            check(id.size() == 1, "ToUnicode: a source not of two bytes");
            check(!text.empty() && text.size() <= kMaxTextUnits, "ToUnicode: a target of no or too many units");
            check(map.emplace(id[0], std::u16string(text.begin(), text.end())).second,
                  "ToUnicode: an id mapped twice");
        }
        check(k < tokens.size() && tokens[k] == "endbfchar", "ToUnicode: a bfchar block longer than its count");
        t = k;
    }
    check(codeSpace, "ToUnicode: no code space");
    return map;
}

FT_Library freeType()
{
    static FT_Library library = [] {
        FT_Library l = nullptr;
        check(FT_Init_FreeType(&l) == 0, "FreeType does not start");
        return l;
    }();
    return library;
}

void checkFont(const std::string& name, QPDFObjectHandle type0, const FontUse& use)
{
    const std::string what = "font " + name + ": ";
    check(type0.isDictionary() && type0.getKey("/Subtype").isNameAndEquals("/Type0") &&
              type0.getKey("/Encoding").isNameAndEquals("/Identity-H"),
          what + "not a Type0 Identity-H font");
    QPDFObjectHandle descendants = type0.getKey("/DescendantFonts");
    check(descendants.isArray() && descendants.getArrayNItems() == 1, what + "not one descendant font");
    QPDFObjectHandle cidFont = descendants.getArrayItem(0);
    check(cidFont.isDictionary() && cidFont.getKey("/Subtype").isNameAndEquals("/CIDFontType2"),
          what + "the descendant is not a CIDFontType2");
    const std::size_t ids = use.glyphOfId.size();

    // The map of character ids to the subset's glyphs.
    QPDFObjectHandle gidMap = cidFont.getKey("/CIDToGIDMap");
    check(gidMap.isStream(), what + "no CIDToGIDMap stream");
    const std::string gidBytes = bytesOf(gidMap.getStreamData(qpdf_dl_all));
    check(gidBytes.size() == 2 * (ids + 1), what + "the CIDToGIDMap does not have one entry per id");
    const auto gidOf = [&gidBytes](std::size_t id) {
        return unsigned((std::uint8_t(gidBytes[2 * id]) << 8) | std::uint8_t(gidBytes[2 * id + 1]));
    };
    check(gidOf(0) == 0, what + "id 0 is not glyph 0");
    unsigned maxGid = 0;
    unsigned previousGid = 0;
    bool first = true;
    for (const auto& [glyph, id] : use.idOfGlyph) { // ascending original glyph numbers
        const unsigned gid = gidOf(id);
        if ((gid == 0) != (glyph == 0))
            fail(what + "only glyph 0 may be subset glyph 0");
        if (!first && gid <= previousGid)
            fail(what + "the subset does not keep the glyphs' order");
        first = false;
        previousGid = gid;
        maxGid = std::max(maxGid, gid);
    }

    // The subset itself.
    QPDFObjectHandle descriptor = cidFont.getKey("/FontDescriptor");
    check(descriptor.isDictionary() && descriptor.getKey("/FontFile2").isStream(), what + "no FontFile2");
    static Memo<long> glyphCounts;
    QPDFObjectHandle fontFile = descriptor.getKey("/FontFile2");
    std::string raw = bytesOf(fontFile.getRawStreamData());
    const long* known = glyphCounts.find(raw);
    if (!known) {
        const std::string program = bytesOf(fontFile.getStreamData(qpdf_dl_all));
        FT_Face face = nullptr;
        check(FT_New_Memory_Face(freeType(), reinterpret_cast<const FT_Byte*>(program.data()),
                                 FT_Long(program.size()), 0, &face) == 0,
              what + "the embedded subset does not open with FreeType");
        known = &glyphCounts.keep(std::move(raw), face->num_glyphs);
        FT_Done_Face(face);
    }
    const long glyphs = *known;
    check(long(maxGid) < glyphs, what + "the CIDToGIDMap names a glyph the subset lacks");

    // The texts read back.
    QPDFObjectHandle toUnicode = type0.getKey("/ToUnicode");
    check(toUnicode.isStream(), what + "no ToUnicode stream");
    static Memo<std::map<std::uint16_t, std::u16string>> maps;
    std::string rawMap = bytesOf(toUnicode.getRawStreamData());
    const auto* read = maps.find(rawMap);
    if (!read)
        read = &maps.keep(std::move(rawMap), readToUnicode(bytesOf(toUnicode.getStreamData(qpdf_dl_all))));
    const std::map<std::uint16_t, std::u16string>& map = *read;
    std::size_t mapped = 0;
    for (std::size_t i = 0; i < ids; ++i) {
        const auto found = map.find(std::uint16_t(i + 1));
        if (use.textOfId[i].empty()) {
            if (found != map.end())
                fail(what + "ToUnicode maps id " + std::to_string(i + 1) + " that stands for no text");
            continue;
        }
        if (found == map.end() || found->second != use.textOfId[i])
            fail(what + "ToUnicode does not read back the text of id " + std::to_string(i + 1));
        ++mapped;
    }
    check(map.size() == mapped, what + "ToUnicode maps ids the content does not use");
}

// The text string the writer writes for a value: UTF-16BE with a mark.
std::string textString(const QString& value)
{
    std::string bytes = "\xFE\xFF";
    for (const QChar c : value) {
        bytes += char(c.unicode() >> 8);
        bytes += char(c.unicode() & 0xff);
    }
    return bytes;
}

void checkInfo(QPDF& pdf, const page::Info& info)
{
    QPDFObjectHandle entries = pdf.getTrailer().getKey("/Info");
    check(entries.isDictionary(), "no information dictionary");
    const std::pair<const char*, const QString*> keys[] = {
        {"/Title", &info.title}, {"/Author", &info.author}, {"/Subject", &info.subject}, {"/Keywords", &info.keywords}};
    for (const auto& [key, value] : keys) {
        QPDFObjectHandle entry = entries.getKey(key);
        if (value->isEmpty()) {
            check(entry.isNull(), std::string(key) + " written for an empty value");
            continue;
        }
        check(entry.isString() && entry.getStringValue() == textString(*value),
              std::string(key) + " does not hold the document's value");
    }
    check(entries.getKey("/Creator").isString() && entries.getKey("/Creator").getUTF8Value() == "Mailsheet",
          "Creator is not Mailsheet");
    QPDFObjectHandle metadata = pdf.getRoot().getKey("/Metadata");
    if (metadata.isStream()) {
        const std::string xml = bytesOf(metadata.getStreamData(qpdf_dl_all));
        QXmlStreamReader reader(QByteArray::fromRawData(xml.data(), qsizetype(xml.size())));
        while (!reader.atEnd())
            reader.readNext();
        check(!reader.hasError(), "the XMP metadata is not well-formed: " + reader.errorString().toStdString());
    }
}

// The text operators of a page's content, which must parse to its end. The
// same content stream (by its bytes as stored) with the same font resources
// reads the same every time: a page the fuzzer has made before, such as the
// first page of a statement it changed further on, is read once. (In a
// fuzzing run about a third of the pages are such; a page's stream is a few
// kilobytes.)
struct PageRead {
    std::vector<Shown> shows;
    std::vector<long long> mcids;
    int unmarkedTexts = 0;
    int unmarkedPaintings = 0;
};

const PageRead& contentShows(QPDFPageObjectHelper& page, QPDFObjectHandle fonts)
{
    static Memo<PageRead> read(4096);
    std::vector<QPDFObjectHandle> streams = page.getPageContents();
    std::string raw = fonts.isDictionary() ? fonts.unparse() : std::string();
    for (QPDFObjectHandle& stream : streams)
        raw += '\n' + stream.getDict().getKey("/Filter").unparse() + ' ' + bytesOf(stream.getRawStreamData());
    if (const PageRead* known = read.find(raw))
        return *known;
    ContentReader reader(fonts);
    page.filterContents(&reader);
    check(reader.ended, "content: not parsed to its end");
    return read.keep(std::move(raw), PageRead{std::move(reader.shows), std::move(reader.mcids), reader.unmarkedTexts,
                                              reader.unmarkedPaintings});
}

using PageMcid = std::pair<int, long long>; // page object, MCID

// Every MCID the structure tree holds, with the element that holds it; an
// element's page is its /Pg or its nearest ancestor's.
void treeContent(QPDFObjectHandle element, int page, int depth, std::set<QPDFObjGen>& seen,
                 std::map<PageMcid, QPDFObjGen>& holders, std::map<QPDFObjGen, QPDFObjGen>& annotations)
{
    check(depth < 64 && element.isDictionary(), "structure: not an element, or too deep");
    check(!element.isIndirect() || seen.insert(element.getObjGen()).second, "structure: an element reached twice");
    if (element.getKey("/Pg").isDictionary())
        page = element.getKey("/Pg").getObjectID();
    QPDFObjectHandle kids = element.getKey("/K");
    std::vector<QPDFObjectHandle> list = kids.isArray() ? kids.getArrayAsVector() : std::vector<QPDFObjectHandle>{kids};
    for (QPDFObjectHandle& kid : list) {
        if (kid.isNull())
            continue;
        if (kid.isInteger() || (kid.isDictionary() && kid.getKey("/Type").isNameAndEquals("/MCR"))) {
            const bool mcr = !kid.isInteger();
            const int at = mcr && kid.getKey("/Pg").isDictionary() ? kid.getKey("/Pg").getObjectID() : page;
            const long long mcid = mcr ? kid.getKey("/MCID").getIntValue() : kid.getIntValue();
            check(element.isIndirect() && at != 0, "structure: content in a direct element or without a page");
            check(holders.emplace(PageMcid(at, mcid), element.getObjGen()).second,
                  "structure: an MCID held by two elements");
            continue;
        }
        if (kid.isDictionary() && kid.getKey("/Type").isNameAndEquals("/OBJR")) {
            check(element.isIndirect() && kid.getKey("/Obj").isIndirect()
                      && annotations.emplace(kid.getKey("/Obj").getObjGen(), element.getObjGen()).second,
                  "structure: an object reference not to one annotation of its own");
            continue;
        }
        treeContent(kid, page, depth + 1, seen, holders, annotations);
    }
}

// A tagged file's marked content against its structure tree and parent tree.
void checkTags(QPDF& pdf, const std::vector<std::pair<int, PageRead>>& pages)
{
    QPDFObjectHandle root = pdf.getRoot().getKey("/StructTreeRoot");
    if (!root.isDictionary()) {
        for (const auto& [object, read] : pages)
            check(read.mcids.empty(), "marked content in an untagged file");
        return;
    }
    std::map<PageMcid, QPDFObjGen> holders;
    std::map<QPDFObjGen, QPDFObjGen> annotations;
    std::set<QPDFObjGen> seen;
    treeContent(root.getKey("/K"), 0, 0, seen, holders, annotations);
    std::map<long long, QPDFObjectHandle> parents;
    QPDFObjectHandle nums = root.getKey("/ParentTree").getKey("/Nums");
    check(nums.isArray(), "structure: no parent tree");
    for (int i = 0; i + 1 < nums.getArrayNItems(); i += 2)
        parents[nums.getArrayItem(i).getIntValue()] = nums.getArrayItem(i + 1);
    std::size_t marked = 0;
    for (const auto& [object, read] : pages) {
        // An annotation (the signature's widget) is in the structure, led
        // back to it by the parent tree, on a page read in structure order.
        QPDFObjectHandle page = pdf.getObjectByID(object, 0);
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray() && annots.getArrayNItems() > 0)
            check(page.getKey("/Tabs").isNameAndEquals("/S"), "a page with annotations and no /Tabs /S");
        for (QPDFObjectHandle& annot : annots.isArray() ? annots.getArrayAsVector() : std::vector<QPDFObjectHandle>()) {
            const auto holder = annotations.find(annot.getObjGen());
            check(holder != annotations.end(), "an annotation that no structure element holds");
            QPDFObjectHandle key = annot.getKey("/StructParent");
            check(key.isInteger() && parents.count(key.getIntValue()) && parents[key.getIntValue()].isIndirect()
                      && parents[key.getIntValue()].getObjGen() == holder->second,
                  "the parent tree does not lead an annotation to its element");
        }
        check(read.unmarkedTexts == 0, "a text neither in the structure nor an artifact");
        check(read.unmarkedPaintings == 0, "a painting that is not an artifact");
        marked += read.mcids.size();
        if (read.mcids.empty())
            continue;
        QPDFObjectHandle key = page.getKey("/StructParents");
        check(key.isInteger() && parents.count(key.getIntValue()), "a page with marked content and no parent tree entry");
        QPDFObjectHandle array = parents[key.getIntValue()];
        check(array.isArray() && std::size_t(array.getArrayNItems()) == read.mcids.size(),
              "a page's parent tree entry is not one element per MCID");
        for (std::size_t i = 0; i < read.mcids.size(); ++i) {
            check(read.mcids[i] == static_cast<long long>(i), "MCIDs not 0, 1, 2 ... in the page's order");
            const auto holder = holders.find(PageMcid(object, read.mcids[i]));
            check(holder != holders.end(), "an MCID that no structure element holds");
            QPDFObjectHandle parent = array.getArrayItem(int(i));
            check(parent.isIndirect() && parent.getObjGen() == holder->second,
                  "the parent tree does not lead an MCID to its element");
        }
    }
    check(holders.size() == marked, "the structure holds MCIDs no content marks");
}

void checkAll(QPDF& pdf, std::string_view bytes, const std::vector<ShownPage>& model, const page::Info& info,
              const std::string& password)
{
    pdf.processMemoryFile("job.pdf", bytes.data(), bytes.size(), password.empty() ? nullptr : password.c_str());
    check(pdf.isEncrypted() == !password.empty(), password.empty() ? "encrypted unasked" : "not encrypted");
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    // The pages' contents are decoded below, where they are read (or were
    // read before, by the same bytes).
    std::set<QPDFObjGen> contents;
    for (QPDFPageObjectHelper& page : pages)
        for (QPDFObjectHandle& stream : page.getPageContents())
            contents.insert(stream.getObjGen());
    static Memo<bool> decoded;
    for (QPDFObjectHandle& object : pdf.getAllObjects()) {
        if (object.isStream() && !contents.count(object.getObjGen())) {
            std::string raw = object.getDict().getKey("/Filter").unparse() + ' ' + bytesOf(object.getRawStreamData());
            if (!decoded.find(raw)) {
                object.getStreamData(qpdf_dl_all);
                decoded.keep(std::move(raw), true);
            }
        }
    }

    check(pages.size() == model.size(), "the PDF has " + std::to_string(pages.size()) + " pages, the report " +
                                            std::to_string(model.size()));
    std::map<std::string, FontUse> fonts;
    std::set<std::pair<const fonts::Face*, bool>> faces;
    QPDFObjectHandle fontResources;
    std::vector<std::pair<int, PageRead>> reads; // without the shows: the memo may drop what it keeps
    for (std::size_t p = 0; p < pages.size(); ++p) {
        fontResources = pages[p].getAttribute("/Resources", false).getKey("/Font");
        const PageRead& read = contentShows(pages[p], fontResources);
        reads.emplace_back(pages[p].getObjectHandle().getObjectID(),
                           PageRead{{}, read.mcids, read.unmarkedTexts, read.unmarkedPaintings});
        const std::vector<Shown>& shows = read.shows;

        std::size_t next = 0;
        for (const ShownText& text : model[p].texts) {
            for (const ShownRun& run : text.runs) {
                if (next >= shows.size())
                    fail("page " + std::to_string(p + 1) + ": fewer text operators than runs");
                const Shown& shown = shows[next++];
                if (shown.ids.size() != run.glyphs.size())
                    fail("page " + std::to_string(p + 1) + ": a text operator does not show its run's glyphs");
                FontUse& use = fonts[shown.font];
                if (use.face == nullptr) {
                    use.face = run.face;
                    use.fixed = text.fixed;
                    check(faces.emplace(run.face, text.fixed).second, "two font resources for one face");
                }
                if (use.face != run.face || use.fixed != text.fixed)
                    fail("font " + shown.font + " shows two faces");
                for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
                    const auto [it, added] = use.idOfGlyph.try_emplace(run.glyphs[i], shown.ids[i]);
                    if (added) {
                        if (shown.ids[i] != use.glyphOfId.size() + 1)
                            fail("font " + shown.font + ": ids not given in order of first use");
                        use.glyphOfId.push_back(run.glyphs[i]);
                        use.textOfId.emplace_back();
                    }
                    if (it->second != shown.ids[i])
                        fail("font " + shown.font + ": one glyph, two ids");
                    std::u16string& text = use.textOfId[it->second - 1];
                    if (text.empty())
                        text = run.stands[i].substr(0, kMaxTextUnits);
                }
            }
        }
        check(next == shows.size(), "page " + std::to_string(p + 1) + ": more text operators than runs");
    }
    if (!fonts.empty())
        check(fontResources.isDictionary() && fontResources.getKeys().size() == fonts.size(),
              "font resources the content does not use");
    for (const auto& [name, use] : fonts)
        checkFont(name, fontResources.getKey(name), use);
    checkInfo(pdf, info);
    checkTags(pdf, reads);
}

} // namespace

void PageRecorder::addPage(page::Page&& page)
{
    ShownPage shown;
    for (const page::BandPlacement& band : page.bands)
        shown.bands.push_back(band.name);
    for (const page::Operation& operation : page.operations)
        if (const auto* text = std::get_if<page::Text>(&operation)) {
            ShownText t = shownText(*text);
            if (!t.runs.empty())
                shown.texts.push_back(std::move(t));
        }
    pages_.push_back(std::move(shown));
    to_.addPage(std::move(page));
}

void checkPdf(std::string_view bytes, const std::vector<ShownPage>& pages, const page::Info& info,
              const std::string& password)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.setAttemptRecovery(false);
    try {
        checkAll(pdf, bytes, pages, info, password);
    } catch (const std::exception& e) {
        fail(std::string("qpdf: ") + e.what());
    }
    if (pdf.anyWarnings())
        fail(std::string("qpdf warns: ") + pdf.getWarnings().front().what());
}

} // namespace mailsheet::fuzz
