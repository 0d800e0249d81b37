#pragma once

#include "pdf/ByteWriter.h"

#include <QRectF>
#include <QRgb>

#include <cstdint>
#include <string>
#include <string_view>

namespace mailsheet::pdf {

// A page's content stream, one method per PDF operator. Each writes its
// operands, the operator and then `end` (a line break, or a space where the
// next operator continues the line), so the same calls always give the same
// bytes. Coordinates and widths are written to kCoordinateDecimals places,
// colours to kColorDecimals (enough to give back every 8-bit value).
class ContentStream {
public:
    static constexpr int kCoordinateDecimals = 4;
    static constexpr int kFontSizeDecimals = 6;
    static constexpr int kAdjustmentDecimals = 3;
    static constexpr int kColorDecimals = 3;

    explicit ContentStream(ByteWriter& out) : out_(out) {}

    void clear() { out_.clear(); }
    const std::string& bytes() const { return out_.bytes(); }

    // Graphics state.
    void saveState(char end = '\n');    // q
    void restoreState(char end = '\n'); // Q
    // cm, its six operands to `decimals` places.
    void transform(double a, double b, double c, double d, double e, double f, int decimals, char end = '\n');
    void lineWidth(double width, char end = '\n'); // w
    void lineJoin(int join, char end = '\n');      // j

    // Colour, as DeviceRGB.
    void fillColor(QRgb color, char end = '\n');   // rg
    void strokeColor(QRgb color, char end = '\n'); // RG

    // Paths: a rectangle, then what to do with it.
    void rectangle(const QRectF& box, char end = ' '); // re
    void fill(char end = '\n');                        // f
    void fillAndStroke(char end = '\n');               // B

    // An image of the page's resources, /I<number>.
    void drawImage(int number, char end = '\n'); // Do

    // Text.
    void beginText(char end = '\n');                          // BT
    void endText(char end = '\n');                            // ET
    void font(int number, double size, char end = '\n');      // /F<number> size Tf
    void textRenderMode(int mode, char end = '\n');           // Tr
    void textMatrix(double a, double b, double c, double d, double e, double f, char end = '\n'); // Tm
    // TJ over two-byte character codes: begin, the codes and the adjustments
    // between them (thousandths of a text space unit), end.
    void beginGlyphs();                  // [<
    void glyph(std::uint32_t code);      // four hex digits
    void adjustment(double thousandths); // >n<
    void endGlyphs(char end = '\n');     // >]TJ

    // Marked content, for tagged PDF: a sequence of the structure element
    // type `tag` that the structure tree finds by its MCID, and decoration
    // (artifacts, of a type and subtype when given: /Pagination /Footer).
    void beginMarkedContent(std::string_view tag, int mcid, char end = '\n'); // /tag<</MCID n>>BDC
    void beginArtifact(char end = '\n');                                     // /Artifact BMC
    void beginArtifact(std::string_view type, std::string_view subtype, char end = '\n'); // /Artifact<<...>>BDC
    void endMarkedContent(char end = '\n');                                  // EMC

private:
    void color(QRgb color);

    ByteWriter& out_;
};

} // namespace mailsheet::pdf
