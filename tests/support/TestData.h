#pragma once

#include <QByteArray>
#include <QString>

namespace mailsheet::e2e {

// A tag that no earlier run has printed ("E2E" and six hex digits), so a
// case finds its own PDF among those of other runs.
QString uniqueTag();

// A small valid Windows bitmap with dark and light parts.
QByteArray bitmapFile();

// The text without white space, as CupsPdfPrinter::text gives PDF text.
QString compact(QString text);

} // namespace mailsheet::e2e
