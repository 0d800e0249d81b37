#pragma once

#include "engine/PageModel.h"

#include <QString>

namespace mailsheet {

// Writes the document as a PDF: the paper size of the document, no margins,
// fonts embedded as subsets, text selectable. The file appears whole or not at
// all (written beside the target, then renamed into place). Throws Error
// "Cannot create file <path>" or "Cannot write file <path>".
void writePdf(const page::Document& document, const QString& path, const QString& title = {});

} // namespace mailsheet
