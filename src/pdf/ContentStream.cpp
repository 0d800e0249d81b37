/*
 * Appends PDF page operators to a byte buffer, operands first and the operator last, as PDF syntax
 * requires. The end character follows each operator and separates it from the next token. Nesting
 * is not checked: the caller pairs saveState with restoreState, beginText with endText, and each
 * marked content start with endMarkedContent.
 */
#include "pdf/ContentStream.h"

namespace mailsheet::pdf {

void ContentStream::saveState(char end) { out_ << 'q' << end; }

void ContentStream::restoreState(char end) { out_ << 'Q' << end; }

// Multiplies into the current matrix, so the effect lasts until the enclosing restoreState. A move
// by 72, 36 is written as "1 0 0 1 72 36 cm".
void ContentStream::transform(double a, double b, double c, double d, double e, double f, int decimals, char end)
{
    for (const double operand : {a, b, c, d, e, f})
        out_.number(operand, decimals) << ' ';
    out_ << "cm" << end;
}

void ContentStream::lineWidth(double width, char end) { out_.number(width, kCoordinateDecimals) << " w" << end; }

void ContentStream::lineJoin(int join, char end) { out_.integer(join) << " j" << end; }

// Writes the three operands only, "1 0 0 " for pure red; the caller adds the operator. Alpha is
// ignored.
void ContentStream::color(QRgb color)
{
    out_.number(qRed(color) / 255.0, kColorDecimals) << ' ';
    out_.number(qGreen(color) / 255.0, kColorDecimals) << ' ';
    out_.number(qBlue(color) / 255.0, kColorDecimals) << ' ';
}

void ContentStream::fillColor(QRgb rgb, char end)
{
    color(rgb);
    out_ << "rg" << end;
}

void ContentStream::strokeColor(QRgb rgb, char end)
{
    color(rgb);
    out_ << "RG" << end;
}

// Only adds to the path; nothing is visible until fill or fillAndStroke.
void ContentStream::rectangle(const QRectF& box, char end)
{
    for (const double operand : {box.x(), box.y(), box.width(), box.height()})
        out_.number(operand, kCoordinateDecimals) << ' ';
    out_ << "re" << end;
}

void ContentStream::fill(char end) { out_ << 'f' << end; }

void ContentStream::fillAndStroke(char end) { out_ << 'B' << end; }

// An image fills the unit square, so its size and place come from a transform made beforehand. The
// page's resources must list the name, such as /I3 for 3.
void ContentStream::drawImage(int number, char end)
{
    out_ << "/I";
    out_.integer(number) << " Do" << end;
}

void ContentStream::beginText(char end) { out_ << "BT" << end; }

void ContentStream::endText(char end) { out_ << "ET" << end; }

void ContentStream::font(int number, double size, char end)
{
    out_ << "/F";
    out_.integer(number) << ' ';
    out_.number(size, kFontSizeDecimals) << " Tf" << end;
}

void ContentStream::textRenderMode(int mode, char end) { out_.integer(mode) << " Tr" << end; }

// Replaces the text matrix instead of multiplying into it, unlike transform.
void ContentStream::textMatrix(double a, double b, double c, double d, double e, double f, char end)
{
    for (const double operand : {a, b, c, d, e, f})
        out_.number(operand, kCoordinateDecimals) << ' ';
    out_ << "Tm" << end;
}

// Opens an array and a hex string, which glyph fills and endGlyphs closes. Code 0x24, an
// adjustment of -50 and code 0x41 give "[<0024>-50<0041>]TJ".
void ContentStream::beginGlyphs() { out_ << "[<"; }

void ContentStream::glyph(std::uint32_t code) { out_.hex4(code); }

// Ends the hex string, writes the number and opens a new string. In horizontal text a positive
// value moves the next glyph left.
void ContentStream::adjustment(double thousandths)
{
    out_ << '>';
    out_.number(thousandths, kAdjustmentDecimals) << '<';
}

void ContentStream::endGlyphs(char end) { out_ << ">]TJ" << end; }

void ContentStream::beginMarkedContent(std::string_view tag, int mcid, char end)
{
    out_ << '/' << tag << "<</MCID ";
    out_.integer(mcid) << ">>BDC" << end;
}

// BMC takes a tag alone; the overload below needs BDC because it adds a property dictionary.
void ContentStream::beginArtifact(char end) { out_ << "/Artifact BMC" << end; }

void ContentStream::beginArtifact(std::string_view type, std::string_view subtype, char end)
{
    out_ << "/Artifact<</Type/" << type << "/Subtype/" << subtype << ">>BDC" << end;
}

void ContentStream::endMarkedContent(char end) { out_ << "EMC" << end; }

} // namespace mailsheet::pdf
