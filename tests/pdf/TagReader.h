#pragma once

// A tagged PDF as the qpdf library reads it: its pages' marked content and
// its structure tree, for checks that do not trust our own writer's data.
// (Compiled as C++17, as qpdf's headers need; plain types only here.)

#include <map>
#include <string>
#include <vector>

namespace mailsheet::pdftest {

struct TagReading {
    bool opened = false;
    std::string error; // what qpdf reported when it could not read the file

    // The catalogue.
    bool marked = false;          // /MarkInfo << /Marked true >>
    std::string language;         // /Lang
    bool displayDocTitle = false; // /ViewerPreferences << /DisplayDocTitle true >>
    bool structTreeRoot = false;

    // The content of every page, decoded, in page order.
    std::vector<std::string> contents;

    // Counted over all pages.
    int textOperators = 0;         // TJ and Tj
    int markedTextOperators = 0;   // inside a sequence with an MCID
    int artifactTextOperators = 0; // inside an artifact
    int paintingOperators = 0;     // paths filled or stroked, images and forms drawn
    int artifactPaintingOperators = 0;
    int paginationArtifacts = 0;   // /Artifact sequences of /Type /Pagination
    int markedSequences = 0;       // with an MCID

    // The structure elements by type (/S), and a table's rows: for each Table
    // in tree order, the number of its TR children.
    std::map<std::string, int> elements;
    std::vector<int> tableRows;
    // Annotations held by structure elements (object references), by the
    // elements' types.
    std::map<std::string, int> annotationElements;

    // Every rule of tagged content that the file breaks, in words; empty for
    // a file whose every text is in exactly one structure element or an
    // artifact, whose every painting is an artifact, whose every annotation
    // is held by one element on a page read in structure order, and whose
    // parent tree leads from each marked sequence and annotation to the
    // element that holds it.
    std::vector<std::string> problems;
};

TagReading readTags(const std::string& path);

} // namespace mailsheet::pdftest
