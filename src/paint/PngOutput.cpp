/*
 * Renders page models to white-backed images and saves them as numbered PNG files. writePngPages
 * takes each page through renderPage, which sizes the image from the paper and paints with
 * paintPage at the same dpi, then encodes it in memory and passes the bytes to the atomic file
 * writer.
 */
#include "paint/PngOutput.h"

#include "engine/Units.h"
#include "files/AtomicFile.h"
#include "paint/PagePainter.h"
#include "text/Error.h"

#include <QBuffer>
#include <QByteArray>
#include <QPainter>

#include <cmath>

namespace mailsheet {
namespace {

constexpr double kInchesPerMetre = 1000.0 / units::kMmPerInch;

int pixels(double mm, double dpi) { return int(std::lround(mm / units::kMmPerInch * dpi)); }

} // namespace

QImage renderPage(const page::Page& page, const QSizeF& paperMm, double dpi)
{
    QImage image(pixels(paperMm.width(), dpi), pixels(paperMm.height(), dpi), QImage::Format_RGB32);
    // Tell the image its resolution so fonts and viewers see the real scale.
    const int dotsPerMetre = int(std::lround(dpi * kInchesPerMetre));
    // PNG stores resolution per metre: 96 dpi becomes 3780.
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintPage(page, painter, PaintGeometry{dpi, dpi, {}});
    return image;
}

std::vector<std::string> pngPagePaths(const std::string& basePath, std::size_t pageCount)
{
    std::vector<std::string> paths;
    for (std::size_t n = 1; n <= pageCount; ++n)
        paths.push_back(basePath + '-' + std::to_string(n) + ".png");
    return paths;
}

void writePngPages(const page::Document& document, const std::vector<std::string>& paths, double dpi)
{
    // Stops at the shorter of the two lists; files already written stay if a later page throws.
    for (std::size_t n = 0; n < document.pages.size() && n < paths.size(); ++n) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Encoding comes before any file is touched, so a failure here leaves an existing target
        // as it was.
        if (!renderPage(document.pages[n], document.paper, dpi).save(&buffer, "PNG"))
            throw Error("Cannot write file " + paths[n]);
        files::writeFileAtomically(paths[n], std::string_view(png.constData(), std::size_t(png.size())));
    }
}

} // namespace mailsheet
