/*
 * Supplies small test data: a random tag to know a printout by, a bitmap file made in memory, and
 * text stripped for comparison.
 */
#include "support/TestData.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace mailsheet::e2e {

QString uniqueTag()
{
    // The upper bound is exclusive, so the values run from 100000 to FFFFFF in hex: six digits
    // without padding.
    return QStringLiteral("E2E") +
           QString::number(QRandomGenerator::global()->bounded(0x100000, 0x1000000), 16).toUpper();
}

QByteArray bitmapFile()
{
    QImage image(120, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(10, 10, 100, 20, Qt::darkBlue);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

QString compact(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

} // namespace mailsheet::e2e
