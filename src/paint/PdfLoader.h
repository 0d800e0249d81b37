#pragma once

#include "engine/PageModel.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <list>
#include <memory>

namespace mailsheet {

// A PDF read back for viewing. The file is read into memory once; a page is
// rasterised only when it is asked for, at the resolution it is shown at, and
// the last few rendered pages are kept for paging back and forth. So a long
// document opens at once and costs the memory of a few pages.
class LoadedPdf {
public:
    // Throws Error "Cannot open file <path>" when the file cannot be read or
    // is not a PDF with at least one page.
    explicit LoadedPdf(const QString& path);
    ~LoadedPdf();
    LoadedPdf(const LoadedPdf&) = delete;
    LoadedPdf& operator=(const LoadedPdf&) = delete;

    int pageCount() const;
    QSizeF paperMm(int index) const; // index from 0

    // Page index as one opaque picture covering its sheet, rasterised at dpi
    // (kept within kMinDpi..kMaxDpi) unless that rendering is still cached.
    std::shared_ptr<const page::Page> page(int index, double dpi);

    // The file as it was read, for saving it again unchanged.
    const QByteArray& bytes() const { return bytes_; }

    // How many times a page has been rasterised (cache hits do not count).
    int renderCount() const { return renderCount_; }

    static constexpr double kMinDpi = 24.0;
    // A4 at 400 dpi is about 62 MB of pixels; beyond that a page is enlarged.
    static constexpr double kMaxDpi = 400.0;
    // Rendered pages kept besides the newest one (always kept): at most this
    // many, of at most this many bytes together.
    static constexpr int kCachedPages = 3;
    static constexpr qsizetype kCacheBytes = 64 * 1024 * 1024;

private:
    struct Rendered {
        int index;
        QSize pixels;
        std::shared_ptr<const page::Page> page;
        qsizetype bytes;
    };
    struct Source;

    QByteArray bytes_;
    std::unique_ptr<Source> source_;
    std::list<Rendered> cache_; // most recently used first
    int renderCount_ = 0;
};

} // namespace mailsheet
