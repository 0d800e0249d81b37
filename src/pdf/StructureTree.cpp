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

StructureTree::Element& StructureTree::element(const page::Tag& tag)
{
    if (tag.item != 0) {
        const auto found = elementOfItem_.find(tag.item);
        if (found != elementOfItem_.end())
            return elements_[std::size_t(found->second)];
    }
    const int index = static_cast<int>(elements_.size());
    elements_.push_back({tag.role, file_.newObject(), document_, {}});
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

StructureTree::Cell& StructureTree::cell(const page::Tag& tag)
{
    const int row = tag.role == Role::HeaderCell ? kHeading : tag.row;
    const int column = std::max(tag.column, 0);
    Table& owner = table(tag.item);
    owner.columns = std::max(owner.columns, column + 1);
    // Rows come in order, and a row's cells together: the last row is the one.
    if (rows_.empty() || rows_.back().table != tag.item || rows_.back().row != row) {
        auto same = std::find_if(rows_.begin(), rows_.end(),
                                 [&](const Row& r) { return r.table == tag.item && r.row == row; });
        if (same == rows_.end()) {
            rows_.push_back({tag.item, row, file_.newObject(), {}});
        } else {
            std::rotate(same, same + 1, rows_.end());
        }
    }
    Row& current = rows_.back();
    for (Cell& c : current.cells)
        if (c.column == column)
            return c;
    current.cells.push_back({column, file_.newObject(), {}});
    return current.cells.back();
}

int StructureTree::mark(const page::Tag& tag)
{
    const int mcid = static_cast<int>(parents_.size());
    if (isCell(tag.role)) {
        Cell& c = cell(tag);
        c.mcids.push_back(mcid);
        parents_.push_back(c.object);
    } else {
        Element& e = element(tag);
        e.content.push_back({0, mcid}); // the page is known at endPage()
        parents_.push_back(e.object);
        pending_.push_back(static_cast<int>(&e - elements_.data()));
    }
    return mcid;
}

void StructureTree::writeRow(const Row& row, int pageObject)
{
    Table& owner = tables_.at(row.table);
    const std::string_view type = structureType(row.row == kHeading ? Role::HeaderCell : Role::DataCell);
    if (row.row == kHeading && headingScope_ == 0) {
        headingScope_ = file_.newObject();
        file_.beginPacked(headingScope_) << "<</O/Table/Scope/Column>>\n";
        file_.endPacked();
    }
    // Every column gets a cell, empty where nothing was printed.
    std::vector<const Cell*> byColumn(std::size_t(owner.columns), nullptr);
    for (const Cell& c : row.cells)
        byColumn[std::size_t(c.column)] = &c;
    std::vector<int> objects;
    objects.reserve(byColumn.size());
    for (const Cell* c : byColumn)
        objects.push_back(c ? c->object : file_.newObject());

    ByteWriter& out = file_.beginPacked(row.object) << "<</S/TR/P ";
    reference(out, owner.object);
    out << "/Pg ";
    reference(out, pageObject);
    out << "/K[";
    references(out, objects);
    out << "]>>\n";
    file_.endPacked();

    for (std::size_t i = 0; i < objects.size(); ++i) {
        ByteWriter& o = file_.beginPacked(objects[i]) << "<</S/" << type << "/P ";
        reference(o, row.object);
        if (row.row == kHeading) {
            o << "/A ";
            reference(o, headingScope_);
        }
        if (byColumn[i])
            mcids(o, byColumn[i]->mcids);
        o << ">>\n";
        file_.endPacked();
    }
    owner.rows.push_back(row.object);
}

int StructureTree::endPage(int pageObject)
{
    for (const int index : pending_)
        for (Content& c : elements_[std::size_t(index)].content)
            if (c.page == 0)
                c.page = pageObject;
    pending_.clear();
    for (const Row& row : rows_)
        writeRow(row, pageObject);
    rows_.clear();
    if (parents_.empty())
        return -1;
    const int key = static_cast<int>(parentTree_.size());
    const int array = file_.newObject();
    ByteWriter& out = file_.beginPacked(array) << '[';
    references(out, parents_);
    out << "]\n";
    file_.endPacked();
    parentTree_.emplace_back(key, array);
    parents_.clear();
    return key;
}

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
    out << ">>\n";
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
        out << "]>>\n";
        file_.endPacked();
    }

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
    doc << "]>>\n";
    file_.endPacked();

    const int parentTree = file_.newObject();
    ByteWriter& tree = file_.beginPacked(parentTree) << "<</Nums[";
    for (std::size_t i = 0; i < parentTree_.size(); ++i) {
        if (i)
            tree << ' ';
        tree.integer(parentTree_[i].first) << ' ';
        reference(tree, parentTree_[i].second);
    }
    tree << "]>>\n";
    file_.endPacked();

    ByteWriter& root = file_.beginPacked(root_) << "<</Type/StructTreeRoot/K ";
    reference(root, document_);
    root << "/ParentTree ";
    reference(root, parentTree);
    root << "/ParentTreeNextKey ";
    root.integer(parentTree_.size()) << ">>\n";
    file_.endPacked();
}

} // namespace mailsheet::pdf
