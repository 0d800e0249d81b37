// Bytes as a saved PDF opened in the preview (LoadedPdf, on QtPdf): it
// either refuses the file with an Error or has at least one page of a
// positive size and saves the file's bytes unchanged; a first page of paper
// size is rasterised at the lowest resolution, and asked for again it comes
// from the cache.

#include "FuzzCheck.h"

#include "preview/PdfLoader.h"
#include "text/Error.h"

#include <QFile>
#include <QGuiApplication>

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mailsheet;
    using fuzz::check;
    // QtPdf renders through Qt's painting: an application on the offscreen
    // platform, made once.
    static int argc = 1;
    static char name[] = "fuzz_pdf_loader";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    static fuzz::InputFiles files;

    const QString path = files.write(data, size, ".pdf");
    try {
        LoadedPdf pdf(path);
        check(pdf.pageCount() >= 1, "a PDF without pages was opened");
        // What it keeps is the file as it was: saved, it gives back the input.
        const QString copy = path + QLatin1String(".saved");
        pdf.save(QFile::encodeName(copy).toStdString());
        QFile saved(copy);
        check(saved.open(QIODevice::ReadOnly) &&
                  saved.readAll() == QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)),
              "the bytes kept are not the file's");
        saved.close();
        QFile::remove(copy);
        const QSizeF paper = pdf.paperMm(0);
        check(std::isfinite(paper.width()) && std::isfinite(paper.height()), "a page of no finite size");
        // Paper of up to a metre a side: larger pages only cost memory here.
        if (paper.width() > 0 && paper.height() > 0 && paper.width() <= 1000 && paper.height() <= 1000) {
            const auto first = pdf.page(0, LoadedPdf::kMinDpi);
            check(first && pdf.renderCount() == 1, "the first page was not rendered once");
            check(pdf.page(0, LoadedPdf::kMinDpi) == first && pdf.renderCount() == 1,
                  "a page asked for again was rendered again");
        }
    } catch (const Error&) {
    }
    QFile::remove(path);
    return 0;
}
