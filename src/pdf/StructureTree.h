#pragma once

#include "engine/PageModel.h"
#include "pdf/PdfFile.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mailsheet::pdf {

// The standard structure type of a text of role (H1, P, Caption, TH, TD).
std::string_view structureType(page::Tag::Role role);

// The structure tree of a tagged PDF, written as the pages are: a page's
// content asks for a marked-content id (MCID) for each text it shows, and
// once the page is written its table rows (TR, with TH or TD cells) and its
// entry of the parent tree follow at once, packed. What spans the document
// (paragraphs, captions, tables, the Document element, the root and the
// parent tree) is written at the end from a few numbers kept per element,
// so a document of any length costs about one page of structure in memory
// and four bytes per table row.
//
// Reading order: Document holds its paragraphs and tables by their tags'
// item numbers (texts of one item read as one element, a table continued
// over pages as one Table); item 0 texts each make a paragraph of their
// own, ahead of the numbered items, in drawing order. A Table holds its
// Caption, its heading row and then one TR per data row, each padded with
// empty cells to the table's columns so every cell stays under its heading.
// A form field's widget (the signature's) comes last, as a Form element.
class StructureTree {
public:
    explicit StructureTree(PdfFile& file);

    int root() const { return root_; }

    // The MCID of the next marked-content sequence of the page being
    // written, a text of the element tag names (not an artifact).
    int mark(const page::Tag& tag);

    // After the page's content, once the page has its object number:
    // writes the page's rows and parent-tree entry. Returns the page's
    // StructParents key, or -1 when the page has no marked content.
    int endPage(int pageObject);

    // An annotation of a form field (a widget, object `annotation` on page
    // object `page`) as a Form element, after everything else in reading
    // order. Returns the annotation's StructParent key. Before finish().
    int form(int annotation, int page);

    // Writes the rest of the tree.
    void finish();

private:
    struct Content {
        int page;
        int mcid;
    };
    // A paragraph, the title or a caption: content may lie on several pages.
    struct Element {
        page::Tag::Role role;
        int object;
        int parent = 0; // the Table of a caption; else the Document
        std::vector<Content> content;
    };
    struct Table {
        int object;
        int caption = -1;       // its Element, or -1
        int columns = 0;
        std::vector<int> rows;  // TR objects in order
    };
    // A row on the page being written (a band never splits, so a row is on
    // one page), and its cells. A cell's MCIDs are first, first + 1, ...
    // (its lines follow each other), and any others are in extraMcids_.
    struct Row {
        int table; // item
        int row;   // data row, or kHeading
        int object;
    };
    struct Cell {
        int row; // in rows_
        int column;
        int object;
        int first;
        int count;
    };
    struct Form {
        int object;
        int annotation;
        int page;
    };
    // What the Document holds, in reading order.
    struct Child {
        int item;
        int sequence;
        bool table;
        int index; // into elements_, or a table's item
    };

    static constexpr int kHeading = -1;

    Element& element(const page::Tag& tag);
    Table& table(int item);
    Cell& cell(const page::Tag& tag, int mcid);
    void writeRows(int pageObject, int parentArray);
    void writeElement(const Element& element);

    PdfFile& file_;
    int root_;
    int document_;
    int headingScope_ = 0; // the TH attributes, shared
    std::vector<Element> elements_;
    std::map<int, int> elementOfItem_; // numbered items to elements_
    std::map<int, Table> tables_;      // by item
    std::vector<Child> children_;
    std::vector<int> parents_; // of the page being written, by MCID: objects, or cells as -1 - index
    std::vector<Row> rows_;    // of the page being written, in order
    std::vector<Cell> cells_;
    std::vector<std::pair<int, int>> extraMcids_; // cell, MCID
    std::vector<int> rowCells_; // writeRows()' scratch: each row's cell objects by column
    std::vector<int> pending_; // elements_ given content on the page being written
    std::vector<std::pair<int, int>> parentTree_; // StructParents key and its array (or Form)
    std::vector<Form> forms_;
};

} // namespace mailsheet::pdf
