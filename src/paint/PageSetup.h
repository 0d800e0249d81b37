#pragma once

#include <QPageLayout>
#include <QSizeF>

namespace mailsheet {

// The layout of a whole sheet of the given paper (mm), portrait, no margins:
// device coordinates then start at the sheet's top-left corner.
QPageLayout sheetLayout(const QSizeF& paperMm);

} // namespace mailsheet
