#pragma once

#include "engine/PageModel.h"

#include <QImage>
#include <QSizeF>

#include <cstddef>
#include <string>
#include <vector>

namespace mailsheet {

// One page as an image of the whole sheet at dpi, on white.
QImage renderPage(const page::Page& page, const QSizeF& paperMm, double dpi);

// The files of a document's pages for a base path, taken as bytes as given
// (a job's name need not be UTF-8): base-1.png, base-2.png, ...
std::vector<std::string> pngPagePaths(const std::string& basePath, std::size_t pageCount);

// Writes page n of the document as PNG to paths[n], each file whole or not
// at all. Throws Error "Cannot create file <path>" or "Cannot write file
// <path>".
void writePngPages(const page::Document& document, const std::vector<std::string>& paths, double dpi);

} // namespace mailsheet
