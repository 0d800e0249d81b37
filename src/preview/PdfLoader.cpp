#include "preview/PdfLoader.h"

#include "engine/Units.h"
#include "files/AtomicFile.h"
#include "files/SpoolFile.h"
#include "preview/PdfRewrite.h"
#include "pdf/PdfWriter.h"
#include "text/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace mailsheet {
namespace {

constexpr double kPtPerInch = 72.0;
constexpr qint64 kCopyPiece = 1 << 20;

QSize pixelsFor(const QSizeF& mm, double dpi)
{
    // At least one pixel each way, so that a tiny page still gives an image that can be painted
    // on.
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

// The spool file as the PDF reader reads it: at any position, as often as
// it likes, through the file's own reads (no position shared with a writer).
class SpoolDevice : public QIODevice {
public:
    explicit SpoolDevice(const files::SpoolFile& spool) : spool_(spool) {}

    bool isSequential() const override { return false; }
    qint64 size() const override { return qint64(spool_.size()); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        try {
            return qint64(spool_.readAt(std::uint64_t(pos()), data, std::size_t(maxSize)));
        } catch (const Error&) {
            // Qt's code calls this and is not made for exceptions passing through it, so a failed
            // read is reported as QIODevice's error value.
            return -1;
        }
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const files::SpoolFile& spool_;
};

} // namespace

// The document reads from the spool file for as long as it is open, so the
// three live and die together. A PDF loaded from a file is shown from qpdf's
// copy of it and saved from its own bytes.
struct LoadedPdf::Source {
    std::optional<files::SpoolFile> loaded;
    // The order matters: members are destroyed last to first, so the document goes before the
    // device it reads and the device before its spool.
    files::SpoolFile spool;
    SpoolDevice device{spool};
    QPdfDocument document;
};

LoadedPdf::LoadedPdf() : source_(std::make_unique<Source>()) {}

LoadedPdf::LoadedPdf(const QString& path) : LoadedPdf()
{
    const auto cannotOpen = [&path] { return Error("Cannot open file " + path.toStdString()); };
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw cannotOpen();
    files::SpoolFile& loaded = source_->loaded.emplace();
    std::vector<char> piece(kCopyPiece);
    for (qint64 read; (read = file.read(piece.data(), kCopyPiece)) != 0;) {
        if (read < 0)
            throw cannotOpen();
        loaded.write(std::string_view(piece.data(), std::size_t(read)));
    }
    if (!rewriteForViewing(loaded.procPath(), source_->spool) || !open() || pageCount() < 1)
        throw cannotOpen();
    // A size past the reader's numbers (a MediaBox of 76 digits) comes back
    // infinite: such a page can be neither laid out nor drawn.
    for (int i = 0; i < pageCount(); ++i) {
        const QSizeF paper = paperMm(i);
        if (!std::isfinite(paper.width()) || !std::isfinite(paper.height()))
            throw cannotOpen();
    }
}

std::shared_ptr<LoadedPdf> LoadedPdf::written(const std::function<void(PageStream&)>& produce)
{
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<LoadedPdf> pdf(new LoadedPdf);
    {
        pdf::PageWriter writer(&pdf->source_->spool);
        // Nothing here calls begin() or end(): produce must do both, as the fonts are written only
        // after the last page.
        produce(writer);
    }
    if (!pdf->open())
        throw Error("Cannot read back the PDF written for the preview");
    return pdf;
}

LoadedPdf::~LoadedPdf() = default;

bool LoadedPdf::open()
{
    if (!source_->device.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    // A random-access device is read before load returns.
    source_->document.load(&source_->device);
    return source_->document.status() == QPdfDocument::Status::Ready;
}

int LoadedPdf::pageCount() const { return source_->document.pageCount(); }

QSizeF LoadedPdf::paperMm(int index) const
{
    // Points to millimetres: 595 x 842 pt comes to about 209.9 x 297.0 mm.
    return source_->document.pagePointSize(index) * (units::kMmPerInch / kPtPerInch);
}

std::shared_ptr<const page::Page> LoadedPdf::page(int index, double dpi)
{
    const QSizeF paper = paperMm(index);
    const QSize pixels = pixelsFor(paper, std::clamp(dpi, kMinDpi, kMaxDpi));
    const auto hit = std::find_if(cache_.begin(), cache_.end(),
                                  [&](const Rendered& r) { return r.index == index && r.pixels == pixels; });
    if (hit != cache_.end()) {
        cache_.splice(cache_.begin(), cache_, hit);
        return cache_.front().page;
    }

    // As the page model's painter draws: rules and boxes on whole pixels,
    // pictures without blending; only text is smoothed.
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::ImageAliased |
                           QPdfDocumentRenderOptions::RenderFlag::PathAliased);
    QImage image = onWhite(source_->document.render(index, pixels, options), pixels);
    ++renderCount_;
    const qsizetype bytes = image.sizeInBytes();
    auto sheet = std::make_shared<const page::Page>(
        page::Page{{}, {page::Picture{"page", QRectF(QPointF(0, 0), paper), std::move(image), {}}}, {}});
    cache_.push_front(Rendered{index, pixels, sheet, bytes});

    int keptPages = 0;
    qsizetype keptBytes = 0;
    for (auto it = std::next(cache_.begin()); it != cache_.end();) {
        keptBytes += it->bytes;
        const bool keep = ++keptPages <= kCachedPages && keptBytes <= kCacheBytes;
        it = keep ? std::next(it) : cache_.erase(it);
    }
    return sheet;
}

void LoadedPdf::save(const std::string& path) const
{
    files::AtomicFile file(path);
    (source_->loaded ? *source_->loaded : source_->spool).readBack([&file](std::string_view piece) {
        file.write(piece);
        return true;
    });
    file.commit();
}

} // namespace mailsheet
