#include "paint/PageSetup.h"

#include <QMarginsF>
#include <QPageSize>

namespace mailsheet {

QPageLayout sheetLayout(const QSizeF& paperMm)
{
    // A fuzzy match turns 210 x 297 mm into the named A4 size.
    return QPageLayout(QPageSize(paperMm, QPageSize::Millimeter), QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

} // namespace mailsheet
