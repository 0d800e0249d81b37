#pragma once

#include "engine/PageModel.h"

#include <QString>

namespace mailsheet {

// Reads a PDF back for viewing: every page becomes one picture covering the
// sheet, rendered by poppler's pdftoppm at dpi. Throws Error
// "Cannot open file <path>" when the file cannot be read or rendered.
page::Document loadPdf(const QString& path, double dpi = 200.0);

} // namespace mailsheet
