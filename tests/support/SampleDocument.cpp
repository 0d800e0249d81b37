/*
 * Builds one hand-made page layout and hands it out in two forms: as page operations in memory and
 * as a PDF written through a page stream. Both forms get their pages from samplePage, so the same
 * expectations apply to either. The boxes come from the header in millimetres, while the probe
 * table repeats them by hand as device pixels at kProbeDpi, so moving a box means moving its
 * probes too.
 */
#include "support/SampleDocument.h"

#include "engine/TFont.h"
#include "engine/TextLine.h"
#include "preview/PdfLoader.h"

namespace mailsheet::test {
namespace {

page::Text line(std::string element, QPointF origin, const QString& text, const TFont& font, QRgb color)
{
    text_line::Line shaped = text_line::wholeLine(text, layoutFont(font));
    return page::Text{std::move(element), {}, origin, std::move(shaped.text), std::move(shaped.runs), color};
}

TFont songti(double points, bool bold) { return TFont{{"宋体", "AR PL UMing CN"}, points, bold}; }

TFont yahei(double points) { return TFont{{"微软雅黑", "WenQuanYi Micro Hei"}, points}; }

// Both pixels are set because a QImage made from a size starts with undefined contents.
QImage redBlue()
{
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 0, 255));
    return image;
}

} // namespace

QString pageTitle(int pageNumber) { return QStringLiteral("对账单第%1页").arg(pageNumber); }

page::Page samplePage(int pageNumber)
{
    using namespace sample;
    page::Page page;
    // The note's origin (30, 60) lies inside the frame, so it follows the frame: a painter going
    // through the list in order would otherwise cover it with silver.
    page.operations = {
        page::Fill{"fill", kFill, kFillColor, {}},
        page::Frame{"frame", kFrame, kSilver, {}},
        line("title", kTitleOrigin, pageTitle(pageNumber), songti(16, true), qRgb(0, 0, 0)),
        line("note", kNoteOrigin, kNote, yahei(9), kNoteColor),
        page::Picture{"picture", kPicture, redBlue(), {}},
    };
    return page;
}

page::Document sampleDocument(int pageCount)
{
    page::Document document;
    // Pages count from 1, as their titles do; a count of 0 gives a document without pages.
    for (int n = 1; n <= pageCount; ++n)
        document.pages.push_back(samplePage(n));
    return document;
}

std::shared_ptr<LoadedPdf> samplePdf(int pageCount)
{
    return LoadedPdf::written([pageCount](PageStream& out) {
        // The page size, A4 in millimetres, is given once before the first page.
        out.begin({210, 297});
        for (int n = 1; n <= pageCount; ++n)
            out.addPage(samplePage(n));
        out.end({});
    });
}

} // namespace mailsheet::test

namespace mailsheet::test {

const std::vector<Probe>& sampleProbes()
{
    constexpr QRgb white = qRgb(255, 255, 255);
    constexpr QRgb black = qRgb(0, 0, 0);
    constexpr QRgb red = qRgb(255, 0, 0);
    constexpr QRgb blue = qRgb(0, 0, 255);
    using namespace sample;
    // Picture columns: 40 mm give 400 pixels for two source pixels, so red takes 1200..1399 and
    // blue 1400..1599; smooth scaling would blend the two at the seam. The probe inside the frame
    // at y 500 keeps clear of the note, whose 9-point text (about 32 pixels high) sits at y 600.
    static const std::vector<Probe> probes = {
        // Fill: 1200..1599 x 1000..1099, no outline.
        {"fill inside", {1400, 1050}, kFillColor, false},
        {"fill first pixel", {1200, 1000}, kFillColor, true},
        {"fill last pixel", {1599, 1099}, kFillColor, true},
        {"left of fill", {1199, 1050}, white, true},
        {"below fill", {1400, 1100}, white, true},
        // Frame: 200..1000 x 400..700, outline one pixel on the box's edge.
        {"frame inside", {500, 500}, kSilver, false},
        {"frame left outline", {200, 550}, black, true},
        {"frame top outline", {500, 400}, black, true},
        {"inside left outline", {201, 550}, kSilver, true},
        {"inside top outline", {500, 401}, kSilver, true},
        {"left of frame", {199, 550}, white, true},
        {"above frame", {500, 399}, white, true},
        // Picture 2 x 1 stretched to 1200..1599 x 400..799: two halves, sharp edge.
        {"picture left half", {1250, 600}, red, false},
        {"picture right half", {1550, 600}, blue, false},
        {"picture last red column", {1399, 600}, red, true},
        {"picture first blue column", {1400, 600}, blue, true},
        {"picture bottom-left", {1200, 799}, red, true},
        {"picture bottom-right", {1599, 799}, blue, true},
        {"below picture", {1400, 800}, white, true},
        {"empty paper", {1000, 2500}, white, false},
    };
    return probes;
}

} // namespace mailsheet::test
