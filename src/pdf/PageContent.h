#pragma once

#include "engine/PageModel.h"
#include "pdf/ContentStream.h"
#include "pdf/PaintedArea.h"

#include <memory>
#include <string>
#include <vector>

namespace mailsheet::pdf {

class PdfFont;
class StructureTree;

// PDF points in a millimetre: pages are laid out in millimetres.
inline constexpr double kPtPerMm = 72.0 / 25.4;

// What a page's content names and the document keeps: its fonts and
// pictures, each by the number the content refers to it by (/F1, /I1, ...).
class PageResources {
public:
    virtual ~PageResources() = default;
    // The font of a face (the layout's own texts in a face's fixed font);
    // number is what the content calls it, from 1.
    virtual PdfFont& font(const std::shared_ptr<const fonts::Face>& face, bool fixed, int& number) = 0;
    // The picture's number, from 1.
    virtual int picture(const QImage& image) = 0;
};

// Paints one page of the model as a PDF content stream: each position in
// millimetres from the sheet's top-left corner, nothing set twice, and fills
// that cannot change a pixel left out. The buffers are the caller's, kept
// from page to page for their capacity.
//
// With a structure tree the content is marked as the operations' tags say:
// each text of the structure as a marked-content sequence of its own, inside
// its text object after its first positioning (where it costs the fewest
// bytes), and each run of decoration of one kind as one artifact. Otherwise
// the same bytes in the same order.
class PageContent {
public:
    PageContent(ByteWriter& buffer, PaintedArea& painted) : out_(buffer), painted_(painted) {}

    // The page's content stream, valid until the next call.
    const std::string& write(const page::Page& page, double paperHeightPt, PageResources& resources,
                             StructureTree* structure = nullptr);

private:
    // What the content stream has set so far, so nothing is set twice.
    struct GraphicsState {
        QRgb fill = 0;   // black
        QRgb stroke = 0; // black
        double lineWidth = 1;
        int lineJoin = 0;
        int renderMode = 0;
        int font = -1;
        double fontSize = 0;
    };

    void writeText(const page::Text& text, PageResources& resources, StructureTree* structure);
    // Opens the artifact of kind (a decoration's role) unless it is open.
    void enterArtifact(page::Tag::Role kind);
    void leaveArtifact();
    void setColor(QRgb color, QRgb& current, void (ContentStream::*set)(QRgb, char));
    void setFill(QRgb color) { setColor(color, state_.fill, &ContentStream::fillColor); }
    void setStroke(QRgb color) { setColor(color, state_.stroke, &ContentStream::strokeColor); }
    void setLineWidth(double width);

    ContentStream out_;
    PaintedArea& painted_;
    GraphicsState state_;
    bool tagged_ = false;
    bool inArtifact_ = false;
    page::Tag::Role artifact_ = page::Tag::Role::Layout; // the open artifact's kind
    std::vector<int> clusters_; // of the text being written, for its capacity
};

// value to `decimals` places, as the content and the page objects write it.
double roundedTo(double value, int decimals);

} // namespace mailsheet::pdf
