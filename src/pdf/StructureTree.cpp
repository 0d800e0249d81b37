/*
 * Gathers what each marked text belongs to while a page is drawn, then writes the tagged structure
 * in two stages. mark() hands out MCIDs; endPage() turns the page's cells into TR, TH and TD
 * objects with a parent-tree entry and empties the page's lists; finish() writes the rest, once,
 * after the last endPage() and form(). Object numbers are reserved when an element or table is
 * first met, so rows can name a parent that is written much later. The page's lists hold indexes
 * into one another and must be cleared together.
 */
#include "pdf/StructureTree.h"

#include <algorithm>

namespace mailsheet::pdf {
namespace {

using Role = page::Tag::Role;

bool isCell(Role role) { return role == Role::HeaderCell || role == Role::DataCell; }

void reference(ByteWriter& out, int object) { out.integer(object) << " 0 R"; }

void references(ByteWriter& out, const std::vector<int>& objects)
{
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (i)
            out << ' ';
        reference(out, objects[i]);
    }
}

// K: one MCID as a number, several as an array.
void mcids(ByteWriter& out, const std::vector<int>& ids)
{
    if (ids.size() == 1) {
        out << "/K ";
        out.integer(ids.front());
        return;
    }
    out << "/K[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i)
            out << ' ';
        out.integer(ids[i]);
    }
    out << ']';
}

} // namespace

std::string_view structureType(page::Tag::Role role)
{
    switch (role) {
    case Role::Title: return "H1";
    case Role::Caption: return "Caption";
    case Role::HeaderCell: return "TH";
    case Role::DataCell: return "TD";
    default: return "P";
    }
}

StructureTree::StructureTree(PdfFile& file)
    : file_(file)
    , root_(file.newObject())
    , document_(file.newObject())
{
}

// Finds the element of a numbered item or starts one. A text with item 0 skips the lookup and is
// not recorded, so two such texts give two elements. The reference holds only until the next
// element is added, as elements_ may then move.
StructureTree::Element& StructureTree::element(const page::Tag& tag)
{
    if (tag.item != 0) {
        const auto found = elementOfItem_.find(tag.item);
        if (found != elementOfItem_.end())
            return elements_[std::size_t(found->second)];
    }
    const int index = static_cast<int>(elements_.size());
    elements_.push_back({tag.role, file_.newObject(), document_, {}});
    // A caption hangs under its table, so it gets no child entry of its own; table() adds one for
    // the table when the caption is the first thing seen of it.
    if (tag.role == Role::Caption) {
        Table& owner = table(tag.item);
        elements_.back().parent = owner.object;
        if (owner.caption < 0)
            owner.caption = index;
    } else {
        children_.push_back({tag.item, static_cast<int>(children_.size()), false, index});
    }
    if (tag.item != 0)
        elementOfItem_.emplace(tag.item, index);
    return elements_.back();
}

StructureTree::Table& StructureTree::table(int item)
{
    const auto found = tables_.find(item);
    if (found != tables_.end())
        return found->second;
    children_.push_back({item, static_cast<int>(children_.size()), true, item});
    return tables_.emplace(item, Table{file_.newObject(), -1, 0, {}}).first->second;
}

// Finds the cell at the tag's row and column on this page, or starts it, and adds mcid to it.
// Header cells share the row kHeading whatever tag.row says, a negative column counts as 0, and
// the table's column count grows to fit: column 4 makes it at least 5.
StructureTree::Cell& StructureTree::cell(const page::Tag& tag, int mcid)
{
    const int row = tag.role == Role::HeaderCell ? kHeading : tag.row;
    const int column = std::max(tag.column, 0);
    Table& owner = table(tag.item);
    owner.columns = std::max(owner.columns, column + 1);
    // Rows come in order and a row's cells together: the last row is the one.
    const auto same = [&](const Row& r) { return r.table == tag.item && r.row == row; };
    int index = static_cast<int>(rows_.size()) - 1;
    if (rows_.empty() || !same(rows_.back())) {
        index = static_cast<int>(std::find_if(rows_.begin(), rows_.end(), same) - rows_.begin());
        if (index == static_cast<int>(rows_.size()))
            rows_.push_back({tag.item, row, 0});
    }
    for (auto c = cells_.rbegin(); c != cells_.rend(); ++c) {
        if (c->row != index || c->column != column)
            continue;
        // MCIDs 4 and 5 are kept as first 4, count 2. If 9 comes next it goes to extraMcids_, and
        // so does 10, since the run still ends at 5. The reverse iterator is turned into a forward
        // index: the newest of 5 cells gives 5 - 1 = 4.
        if (mcid == c->first + c->count)
            ++c->count;
        else
            extraMcids_.emplace_back(static_cast<int>(cells_.rend() - c) - 1, mcid);
        return *c;
    }
    cells_.push_back({index, column, 0, mcid, 1});
    return cells_.back();
}

// The MCID is the text's place in parents_, so each call must add exactly one entry. Numbering
// starts again at 0 once endPage() has cleared the list.
int StructureTree::mark(const page::Tag& tag)
{
    const int mcid = static_cast<int>(parents_.size());
    if (isCell(tag.role)) {
        // A cell's object is numbered with its page's rows, in the order they
        // are written: parents_ holds its place until then.
        const Cell& c = cell(tag, mcid);
        // Cell 0 is stored as -1 and cell 3 as -4, which cannot be mistaken for object numbers, as
        // those are positive. The index is taken at once, before another push_back can move
        // cells_.
        parents_.push_back(-1 - static_cast<int>(&c - cells_.data()));
    } else {
        Element& e = element(tag);
        e.content.push_back({0, mcid}); // the page is known at endPage()
        parents_.push_back(e.object);
        pending_.push_back(static_cast<int>(&e - elements_.data()));
    }
    return mcid;
}

// The page's rows: every TR, then every cell, each row with a cell in every
// column, empty where nothing was printed (grouped so, like objects compress
// best).
void StructureTree::writeRows(int pageObject, int parentArray)
{
    std::vector<int>& objects = rowCells_;
    objects.clear();
    // The cells of all rows lie in one flat list, and starts holds where each row begins: rows of
    // 3 and 2 columns begin at 0 and 3 in a list of 5.
    std::vector<std::size_t> starts;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        starts.push_back(objects.size());
        objects.resize(objects.size() + std::size_t(tables_.at(rows_[r].table).columns), 0);
    }
    std::vector<int> cellAt(objects.size(), -1);
    for (std::size_t i = 0; i < cells_.size(); ++i)
        cellAt[starts[std::size_t(cells_[i].row)] + std::size_t(cells_[i].column)] = static_cast<int>(i);
    // Every row and cell gets its number before any of them is written, because the parent array,
    // the rows and the cells refer to each other.
    for (Row& row : rows_)
        row.object = file_.newObject();
    for (std::size_t at = 0; at < objects.size(); ++at) {
        objects[at] = file_.newObject();
        if (cellAt[at] >= 0)
            cells_[std::size_t(cellAt[at])].object = objects[at];
    }
    if (parentArray != 0) {
        for (int& parent : parents_)
            if (parent < 0)
                parent = cells_[std::size_t(-1 - parent)].object;
        ByteWriter& out = file_.beginPacked(parentArray) << '[';
        references(out, parents_);
        out << ']';
        file_.endPacked();
    }
    // Made once, on the first page with a heading row, and named by the heading cells of later
    // pages too, so its number is kept beyond the page.
    if (headingScope_ == 0 && std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.row == kHeading; })) {
        headingScope_ = file_.newObject();
        file_.beginPacked(headingScope_) << "<</O/Table/Scope/Column>>";
        file_.endPacked();
    }

    for (std::size_t r = 0; r < rows_.size(); ++r) {
        Table& owner = tables_.at(rows_[r].table);
        ByteWriter& out = file_.beginPacked(rows_[r].object) << "<</S/TR/P ";
        reference(out, owner.object);
        out << "/Pg ";
        reference(out, pageObject);
        out << "/K[";
        references(out, std::vector<int>(objects.begin() + std::ptrdiff_t(starts[r]),
                                         objects.begin() + std::ptrdiff_t(starts[r]) + owner.columns));
        out << "]>>";
        file_.endPacked();
        // The table object itself is written in finish(); collecting its rows here, page after
        // page, is what joins a continued table into one.
        owner.rows.push_back(rows_[r].object);
    }

    std::vector<int> ids;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const bool heading = rows_[r].row == kHeading;
        const std::string_view type = structureType(heading ? Role::HeaderCell : Role::DataCell);
        const std::size_t end = r + 1 < rows_.size() ? starts[r + 1] : objects.size();
        for (std::size_t at = starts[r]; at < end; ++at) {
            ByteWriter& o = file_.beginPacked(objects[at]) << "<</S/" << type << "/P ";
            reference(o, rows_[r].object);
            if (heading) {
                o << "/A ";
                reference(o, headingScope_);
            }
            if (cellAt[at] >= 0) {
                const Cell& c = cells_[std::size_t(cellAt[at])];
                ids.clear();
                for (int k = 0; k < c.count; ++k)
                    ids.push_back(c.first + k);
                for (const auto& [cell, mcid] : extraMcids_)
                    if (cell == cellAt[at])
                        ids.push_back(mcid);
                mcids(o, ids);
            }
            o << ">>";
            file_.endPacked();
        }
    }
    // Rows are matched within one page only: with the lists empty, a heading marked again on the
    // next page starts a new TR.
    rows_.clear();
    cells_.clear();
    extraMcids_.clear();
}

int StructureTree::endPage(int pageObject)
{
    for (const int index : pending_)
        for (Content& c : elements_[std::size_t(index)].content)
            if (c.page == 0)
                c.page = pageObject;
    pending_.clear();
    // Each cell also adds to parents_, so there are no rows here either, and the page uses up no
    // parent-tree key.
    if (parents_.empty()) {
        writeRows(pageObject, 0);
        return -1;
    }
    // The parent-tree entry goes ahead of the rows: it lists the cells in
    // the order the rows do, which compression then finds again.
    const int key = static_cast<int>(parentTree_.size());
    const int array = file_.newObject();
    parentTree_.emplace_back(key, array);
    writeRows(pageObject, array);
    parents_.clear();
    return key;
}

// Takes its key from the same count as the pages, so the two cannot collide. The entry names the
// Form object itself, where a page's entry names an array with one parent per MCID.
int StructureTree::form(int annotation, int page)
{
    const int key = static_cast<int>(parentTree_.size());
    const int object = file_.newObject();
    forms_.push_back({object, annotation, page});
    parentTree_.emplace_back(key, object);
    return key;
}

// The page of the first content becomes the element's /Pg, and bare MCIDs count as lying on it.
// With MCID 7 on page object 12 and MCID 0 on page object 20, /Pg is 12, 7 is written bare and 0
// goes into an MCR dictionary that names 20.
void StructureTree::writeElement(const Element& element)
{
    ByteWriter& out = file_.beginPacked(element.object) << "<</S/" << structureType(element.role) << "/P ";
    reference(out, element.parent);
    const int page = element.content.empty() ? 0 : element.content.front().page;
    if (page != 0) {
        out << "/Pg ";
        reference(out, page);
    }
    // Content on a later page is referred to with its page.
    const bool onePage = std::all_of(element.content.begin(), element.content.end(),
                                     [page](const Content& c) { return c.page == page; });
    if (onePage) {
        std::vector<int> ids;
        for (const Content& c : element.content)
            ids.push_back(c.mcid);
        if (!ids.empty())
            mcids(out, ids);
    } else {
        out << "/K[";
        for (const Content& c : element.content) {
            if (c.page == page) {
                out.integer(c.mcid) << ' ';
                continue;
            }
            out << "<</Type/MCR/Pg ";
            reference(out, c.page);
            out << "/MCID ";
            out.integer(c.mcid) << ">>";
        }
        out << ']';
    }
    out << ">>";
    file_.endPacked();
}

void StructureTree::finish()
{
    for (const Element& e : elements_)
        writeElement(e);

    for (const auto& [item, t] : tables_) {
        ByteWriter& out = file_.beginPacked(t.object) << "<</S/Table/P ";
        reference(out, document_);
        out << "/K[";
        bool first = true;
        const auto kid = [&](int object) {
            if (!first)
                out << ' ';
            first = false;
            reference(out, object);
        };
        if (t.caption >= 0)
            kid(elements_[std::size_t(t.caption)].object);
        for (const int row : t.rows)
            kid(row);
        out << "]>>";
        file_.endPacked();
    }

    for (const Form& f : forms_) {
        ByteWriter& out = file_.beginPacked(f.object) << "<</S/Form/P ";
        reference(out, document_);
        out << "/Pg ";
        reference(out, f.page);
        out << "/K<</Type/OBJR/Obj ";
        reference(out, f.annotation);
        out << ">>>>";
        file_.endPacked();
    }

    // std::sort may reorder equal entries, so sequence decides between children of one item, such
    // as the item 0 texts.
    std::sort(children_.begin(), children_.end(), [](const Child& a, const Child& b) {
        return a.item != b.item ? a.item < b.item : a.sequence < b.sequence;
    });
    ByteWriter& doc = file_.beginPacked(document_) << "<</S/Document/P ";
    reference(doc, root_);
    doc << "/K[";
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (i)
            doc << ' ';
        const Child& c = children_[i];
        reference(doc, c.table ? tables_.at(c.index).object : elements_[std::size_t(c.index)].object);
    }
    for (const Form& f : forms_) {
        if (!children_.empty() || &f != &forms_.front())
            doc << ' ';
        reference(doc, f.object);
    }
    doc << "]>>";
    file_.endPacked();

    // Each key was the list's length when it was added, so the entries already stand in the
    // ascending order a number tree needs, and the final length is the next free key.
    const int parentTree = file_.newObject();
    ByteWriter& tree = file_.beginPacked(parentTree) << "<</Nums[";
    for (std::size_t i = 0; i < parentTree_.size(); ++i) {
        if (i)
            tree << ' ';
        tree.integer(parentTree_[i].first) << ' ';
        reference(tree, parentTree_[i].second);
    }
    tree << "]>>";
    file_.endPacked();

    ByteWriter& root = file_.beginPacked(root_) << "<</Type/StructTreeRoot/K ";
    reference(root, document_);
    root << "/ParentTree ";
    reference(root, parentTree);
    root << "/ParentTreeNextKey ";
    root.integer(parentTree_.size()) << ">>";
    file_.endPacked();
}

} // namespace mailsheet::pdf
