#include "paint/PngOutput.h"

#include "engine/Units.h"
#include "paint/PagePainter.h"
#include "text/Error.h"

#include <QPainter>
#include <QSaveFile>

#include <cmath>

namespace mailsheet {
namespace {

constexpr double kInchesPerMetre = 1000.0 / units::kMmPerInch;

int pixels(double mm, double dpi) { return int(std::lround(mm / units::kMmPerInch * dpi)); }

void savePng(const QImage& image, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error("Cannot create file " + path.toStdString());
    if (!image.save(&file, "PNG") || !file.commit())
        throw Error("Cannot write file " + path.toStdString());
}

} // namespace

QImage renderPage(const page::Page& page, const QSizeF& paperMm, double dpi)
{
    QImage image(pixels(paperMm.width(), dpi), pixels(paperMm.height(), dpi), QImage::Format_RGB32);
    // Tell the image its resolution so fonts and viewers see the real scale.
    const int dotsPerMetre = int(std::lround(dpi * kInchesPerMetre));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintPage(page, painter, PaintGeometry{dpi, dpi, {}});
    return image;
}

QString pngPagePath(const QString& basePath, int pageNumber)
{
    return QStringLiteral("%1-%2.png").arg(basePath).arg(pageNumber);
}

QStringList writePngPages(const page::Document& document, const QString& basePath, double dpi)
{
    QStringList written;
    for (const page::Page& page : document.pages) {
        const QString path = pngPagePath(basePath, int(written.size()) + 1);
        savePng(renderPage(page, document.paper, dpi), path);
        written << path;
    }
    return written;
}

} // namespace mailsheet
