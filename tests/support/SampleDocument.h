#pragma once

#include "engine/PageModel.h"

#include <QString>

#include <memory>
#include <vector>

namespace mailsheet {
class LoadedPdf;
} // namespace mailsheet

namespace mailsheet::test {

// Hand-built pages at known places, so that painted pixels and PDF contents
// can be checked against them. Every page carries a fill, a silver frame, a
// picture (2 x 1 pixels, red | blue, stretched to a square) and two Chinese
// texts; the title text names the page ("第N页").
namespace sample {
inline const QRectF kFill{120, 100, 40, 10};
inline const QRectF kFrame{20, 40, 80, 30};
inline const QRectF kPicture{120, 40, 40, 40};
inline const QPointF kTitleOrigin{30, 30};
inline const QPointF kNoteOrigin{30, 60};
inline const QString kNote = QStringLiteral("基金账户余额");
constexpr QRgb kFillColor = qRgb(0, 128, 0);
constexpr QRgb kSilver = qRgb(192, 192, 192);
constexpr QRgb kNoteColor = qRgb(0, 0, 255);
} // namespace sample

QString pageTitle(int pageNumber);
page::Page samplePage(int pageNumber);
page::Document sampleDocument(int pageCount);
// The sample pages as the preview shows a report run: spooled as PDF.
std::shared_ptr<LoadedPdf> samplePdf(int pageCount);

} // namespace mailsheet::test

namespace mailsheet::test {

// At 254 dpi a millimetre is exactly 10 pixels, so the sample's boxes fall on
// pixel edges.
constexpr double kProbeDpi = 254.0;

// An expected pixel colour at a device pixel of a sample page at kProbeDpi.
// onEdge probes sit on the first or last pixel of a box: exact for our
// painter, left out where another renderer may round differently.
struct Probe {
    const char* what;
    QPoint pixel;
    QRgb color;
    bool onEdge;
};

const std::vector<Probe>& sampleProbes();

} // namespace mailsheet::test
