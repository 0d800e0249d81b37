/*
 * Reads a PDF into memory and turns its pages into one-picture page models on demand. The
 * constructor loads the document from the buffered bytes or throws. page() works out the sheet's
 * size in pixels and looks for that rendering in the cache; on a miss it rasterises the page, puts
 * it at the front and trims older entries.
 */
#include "paint/PdfLoader.h"

#include "engine/Units.h"
#include "text/Error.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>

#include <algorithm>
#include <cmath>

namespace mailsheet {
namespace {

constexpr double kPtPerInch = 72.0;

QSize pixelsFor(const QSizeF& mm, double dpi)
{
    // 210 mm at 96 dpi is 793.7, so 794 pixels; at least 1 keeps the image from being null.
    const auto px = [dpi](double length) { return std::max(1, int(std::lround(length / units::kMmPerInch * dpi))); };
    return {px(mm.width()), px(mm.height())};
}

// The renderer leaves the paper transparent; a sheet is white, as printed.
QImage onWhite(const QImage& rendered, QSize pixels)
{
    QImage sheet(pixels, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.drawImage(0, 0, rendered);
    return sheet;
}

} // namespace

// The document reads from the buffer for as long as it is open, so the two
// live and die together.
struct LoadedPdf::Source {
    // Declared first, so destroyed last: the document must not outlive the device it reads from.
    QBuffer buffer;
    QPdfDocument document;
};

LoadedPdf::LoadedPdf(const QString& path) : source_(std::make_unique<Source>())
{
    const auto cannotOpen = [&path] { return Error("Cannot open file " + path.toStdString()); };
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw cannotOpen();
    bytes_ = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw cannotOpen();
    source_->buffer.setData(bytes_);
    source_->buffer.open(QIODevice::ReadOnly);
    // A buffer is random access, so the document is read before load returns.
    source_->document.load(&source_->buffer);
    if (source_->document.status() != QPdfDocument::Status::Ready || source_->document.pageCount() < 1)
        throw cannotOpen();
}

LoadedPdf::~LoadedPdf() = default;

int LoadedPdf::pageCount() const { return source_->document.pageCount(); }

QSizeF LoadedPdf::paperMm(int index) const
{
    return source_->document.pagePointSize(index) * (units::kMmPerInch / kPtPerInch);
}

std::shared_ptr<const page::Page> LoadedPdf::page(int index, double dpi)
{
    const QSizeF paper = paperMm(index);
    const QSize pixels = pixelsFor(paper, std::clamp(dpi, kMinDpi, kMaxDpi));
    // Matching on pixels, not dpi, lets requests that clamp or round to the same size share a
    // rendering.
    const auto hit = std::find_if(cache_.begin(), cache_.end(),
                                  [&](const Rendered& r) { return r.index == index && r.pixels == pixels; });
    if (hit != cache_.end()) {
        cache_.splice(cache_.begin(), cache_, hit);
        return cache_.front().page;
    }

    QImage image = onWhite(source_->document.render(index, pixels), pixels);
    ++renderCount_;
    const qsizetype bytes = image.sizeInBytes();
    auto sheet = std::make_shared<const page::Page>(
        page::Page{{}, {page::Picture{"page", QRectF(QPointF(0, 0), paper), std::move(image)}}});
    cache_.push_front(Rendered{index, pixels, sheet, bytes});

    int keptPages = 0;
    qsizetype keptBytes = 0;
    // Starts after the new page, which is thus kept whatever its size. Bytes of dropped entries
    // stay in the sum, so once the byte limit is passed everything older goes too: with A4 pages
    // at 400 dpi, about 62 MB each, just one older page remains.
    for (auto it = std::next(cache_.begin()); it != cache_.end();) {
        keptBytes += it->bytes;
        const bool keep = ++keptPages <= kCachedPages && keptBytes <= kCacheBytes;
        it = keep ? std::next(it) : cache_.erase(it);
    }
    return sheet;
}

} // namespace mailsheet
