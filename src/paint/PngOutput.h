#pragma once

#include "engine/PageModel.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace mailsheet {

// One page as an image of the whole sheet at dpi, on white.
QImage renderPage(const page::Page& page, const QSizeF& paperMm, double dpi);

// Writes every page as PNG: base "out" gives out-1.png, out-2.png, ... Each
// file appears whole or not at all. Returns the paths written, in page order.
// Throws Error "Cannot create file <path>" or "Cannot write file <path>".
QStringList writePngPages(const page::Document& document, const QString& basePath, double dpi);

// The file name of page number (from 1) for a base path.
QString pngPagePath(const QString& basePath, int pageNumber);

} // namespace mailsheet
