// Bytes in the statement picture's place: a bitmap file is loaded, within the
// size a picture may have, or refused with "Bitmap image is not valid";
// nothing else.

#include "FuzzCheck.h"

#include "render/BitmapFile.h"
#include "render/JobHandOver.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Error.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The pixels are decoded by Qt, which carries no coverage counters; branching
// on what came out lets the fuzzer tell kinds of bitmap apart past our header
// checks and keep one of each.
void noteKind(const QImage& picture)
{
    static volatile unsigned seen = 0;
    switch (picture.format()) {
    case QImage::Format_Mono: seen = seen + 1; break;
    case QImage::Format_MonoLSB: seen = seen + 2; break;
    case QImage::Format_Indexed8: seen = seen + 3; break;
    case QImage::Format_RGB32: seen = seen + 4; break;
    case QImage::Format_ARGB32: seen = seen + 5; break;
    case QImage::Format_RGB16: seen = seen + 6; break;
    default: seen = seen + 7; break;
    }
    if (picture.colorCount() > 16)
        seen = seen + 8;
    if (picture.width() > 64 || picture.height() > 64)
        seen = seen + 9;
    if (picture.hasAlphaChannel())
        seen = seen + 10;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mailsheet;
    using namespace mailsheet::fuzz;
    static InputFiles files;
    static TfrmBillPrintJJJYDZD form;

    const QString path = files.write(data, size, ".bmp");
    try {
        loadStatementPicture(form, path);
        const QImage& picture = form.QRImage2->picture;
        check(!picture.isNull() && picture.width() > 0 && picture.height() > 0, "a loaded picture without pixels");
        check(qint64(picture.width()) * picture.height() <= kMaxBitmapPixels, "a picture over the pixel limit");
        noteKind(picture);
    } catch (const Error& error) {
        check(error.what() == std::string("Bitmap image is not valid"), std::string("unexpected error: ") + error.what());
        check(form.QRImage2->picture.isNull(), "a refused bitmap left a picture behind");
    }
    QFile::remove(path);
    return 0;
}
