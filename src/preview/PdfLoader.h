#pragma once

#include "engine/PageModel.h"
#include "engine/PageStream.h"

#include <QSizeF>
#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <string>

namespace mailsheet {

// A PDF for viewing, kept in a spool file (see files::SpoolFile), never in
// memory: a page is rasterised only when it is asked for, at the resolution
// it is shown at, and the last few rendered pages are kept for paging back
// and forth. So a document of any length opens at once and costs the memory
// of a few pages.
class LoadedPdf {
public:
    // A saved PDF, copied as it is now: saving it again writes the same
    // bytes, whatever becomes of the file. Throws Error "Cannot open file
    // <path>" when the file cannot be read or is not a PDF with at least one
    // page.
    explicit LoadedPdf(const QString& path);

    // The pages that produce hands to its stream (a report run), written as
    // the PDF an archive gets, each page as it comes: the page model of a
    // page is gone once it is written. Throws what produce and the PDF
    // writer throw, and Error when the spool file fails.
    static std::shared_ptr<LoadedPdf> written(const std::function<void(PageStream&)>& produce);

    ~LoadedPdf();
    LoadedPdf(const LoadedPdf&) = delete;
    LoadedPdf& operator=(const LoadedPdf&) = delete;

    int pageCount() const;
    QSizeF paperMm(int index) const; // index from 0

    // Page index as one opaque picture covering its sheet, rasterised at dpi
    // (kept within kMinDpi..kMaxDpi) unless that rendering is still cached.
    // Drawn as the page model's painter draws: rules and boxes without
    // anti-aliasing, pictures with pixels dropped or repeated, never blended.
    std::shared_ptr<const page::Page> page(int index, double dpi);

    // Writes the PDF's bytes unchanged to path (bytes), which appears whole
    // or not at all. Throws Error "Cannot create file <path>" or "Cannot
    // write file <path>", or when the spool file cannot be read.
    void save(const std::string& path) const;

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

    LoadedPdf();
    // Opens the spool's PDF; false when it is not one.
    bool open();

    std::unique_ptr<Source> source_;
    std::list<Rendered> cache_; // most recently used first
    int renderCount_ = 0;
};

} // namespace mailsheet
