#include "pdf/DocumentWriter.h"

#include "pdf/DocumentInfo.h"
#include "pdf/SrgbProfile.h"

#include <algorithm>

namespace mailsheet::pdf {
namespace {

constexpr double kPtPerMm = 72.0 / 25.4;
constexpr int kPaperDecimals = 3; // pt

// The picture's pixels as 8-bit RGB rows; transparent parts show the white
// paper, since a PDF/A file may hold no transparency.
std::string rgbSamples(const QImage& image)
{
    const QImage source = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    const int width = source.width();
    const int height = source.height();
    std::string samples(std::size_t(width) * std::size_t(height) * 3, '\0');
    char* to = samples.data();
    for (int y = 0; y < height; ++y) {
        if (source.format() == QImage::Format_RGB888) {
            const auto* row = source.constScanLine(y);
            std::copy(row, row + std::size_t(width) * 3, to);
            to += std::size_t(width) * 3;
            continue;
        }
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const int alpha = qAlpha(row[x]);
            const auto over = [alpha](int c) { return static_cast<char>((c * alpha + 255 * (255 - alpha) + 127) / 255); };
            *to++ = over(qRed(row[x]));
            *to++ = over(qGreen(row[x]));
            *to++ = over(qBlue(row[x]));
        }
    }
    return samples;
}

// A tagged file is PDF 1.7, and compact (object streams, a cross-reference
// stream) unless it is PDF/A-1, which is PDF 1.4.
PdfFile::Format formatOf(const Options& options)
{
    if (!options.tagged())
        return {};
    const bool pdf14 = options.pdfa == PdfA::A1b;
    return {pdf14 ? '4' : '7', !pdf14};
}

Conformance conformanceOf(const Options& options)
{
    Conformance c;
    c.pdfua = options.pdfua;
    switch (options.pdfa) {
    case PdfA::None: break;
    case PdfA::A1b: c.pdfaPart = 1; c.pdfaLevel = 'B'; break;
    case PdfA::A2b: c.pdfaPart = 2; c.pdfaLevel = 'B'; break;
    case PdfA::A2u: c.pdfaPart = 2; c.pdfaLevel = 'U'; break;
    case PdfA::A2a: c.pdfaPart = 2; c.pdfaLevel = 'A'; break;
    }
    return c;
}

void writeTextString(ByteWriter& out, const QString& text)
{
    out << '(';
    for (const char c : text.toLatin1()) {
        if (c == '(' || c == ')' || c == '\\')
            out << '\\';
        out << c;
    }
    out << ')';
}

} // namespace

Scratch& Scratch::ofThisThread()
{
    thread_local Scratch reused;
    return reused;
}

DocumentWriter::DocumentWriter(const Options& options, Scratch& scratch, files::Output* output,
                               std::size_t expectedSize)
    : options_(options)
    , deflater_(scratch.deflater)
    , content_(scratch.content, scratch.painted)
    , file_(scratch.deflater, output, expectedSize, formatOf(options))
{
}

// The layout's own texts go to a face's fixed font, so that font is the same
// in every document of the layout; a glyph drawn by both kinds of text is in
// both fonts.
PdfFont& DocumentWriter::font(const std::shared_ptr<const fonts::Face>& face, bool fixed, int& number)
{
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (&fonts_[i].face() == face.get() && fonts_[i].fixed() == fixed) {
            number = static_cast<int>(i) + 1;
            return fonts_[i];
        }
    fonts_.emplace_back(face, fixed);
    const int first = file_.newObject();
    for (int i = 1; i < PdfFont::objectCount(options_.archival()); ++i)
        file_.newObject();
    fontObjects_.push_back(first);
    number = static_cast<int>(fonts_.size());
    return fonts_.back();
}

// A picture is written where it is first drawn; later pages refer to it.
int DocumentWriter::picture(const QImage& image)
{
    for (std::size_t i = 0; i < pictureKeys_.size(); ++i)
        if (pictureKeys_[i] == image.cacheKey())
            return static_cast<int>(i) + 1;
    const int number = file_.newObject();
    file_.stream(number, rgbSamples(image), true, [&](ByteWriter& o) {
        o << "/Type/XObject/Subtype/Image/Width ";
        o.integer(image.width()) << "/Height ";
        o.integer(image.height()) << "/ColorSpace/DeviceRGB/BitsPerComponent 8/Interpolate false";
    });
    pictureKeys_.push_back(image.cacheKey());
    pictureObjects_.push_back(number);
    return static_cast<int>(pictureKeys_.size());
}

void DocumentWriter::begin(const QSizeF& paperMm)
{
    paperMm_ = paperMm;
    paperHeightPt_ = roundedTo(paperMm.height() * kPtPerMm, kPaperDecimals);
    catalog_ = file_.newObject();
    pages_ = file_.newObject();
    info_ = file_.newObject();
    resources_ = file_.newObject();
    if (options_.archival() || options_.pdfua)
        metadata_ = file_.newObject();
    if (options_.archival())
        outputProfile_ = file_.newObject();
    if (options_.tagged())
        structure_ = std::make_unique<StructureTree>(file_);
    // A tagged file's catalogue names the document's language, which comes
    // with the last page.
    else
        writeCatalog({});
}

void DocumentWriter::writeCatalog(const page::Info& info)
{
    ByteWriter& out = file_.out();
    file_.beginObject(catalog_) << "<</Type/Catalog/Pages ";
    out.integer(pages_) << " 0 R";
    if (metadata_) {
        out << "/Metadata ";
        out.integer(metadata_) << " 0 R";
    }
    if (options_.archival()) {
        out << "/OutputIntents[<</Type/OutputIntent/S/GTS_PDFA1"
               "/OutputConditionIdentifier(sRGB IEC61966-2.1)/Info(sRGB IEC61966-2.1)"
               "/DestOutputProfile ";
        out.integer(outputProfile_) << " 0 R>>]";
    }
    if (structure_) {
        out << "/StructTreeRoot ";
        out.integer(structure_->root()) << " 0 R/MarkInfo<</Marked true>>";
        if (!info.language.isEmpty()) {
            out << "/Lang";
            writeTextString(out, info.language);
        }
        out << "/ViewerPreferences<</DisplayDocTitle true>>";
    }
    out << ">>\n";
    file_.endObject();
}

void DocumentWriter::addPage(const page::Page& page)
{
    // The content first: it notes the fonts and writes the pictures it draws.
    const std::string& content = content_.write(page, paperHeightPt_, *this, structure_.get());
    const int number = file_.newObject();
    const int contents = file_.newObject();
    pageObjects_.push_back(number);
    const int structParents = structure_ ? structure_->endPage(number) : -1;
    ByteWriter& out = file_.out();
    file_.beginObject(number) << "<</Type/Page/Parent ";
    out.integer(pages_) << " 0 R/MediaBox[0 0 ";
    out.number(paperMm_.width() * kPtPerMm, kPaperDecimals) << ' ';
    out.number(paperHeightPt_, kPaperDecimals) << "]/Resources ";
    out.integer(resources_) << " 0 R/Contents ";
    out.integer(contents) << " 0 R";
    if (structParents >= 0) {
        out << "/StructParents ";
        out.integer(structParents);
    }
    out << ">>\n";
    file_.endObject();
    file_.stream(contents, content, true, [](ByteWriter&) {});
}

std::string DocumentWriter::finish(const page::Info& info)
{
    ByteWriter& out = file_.out();
    file_.beginObject(pages_) << "<</Type/Pages/Count ";
    out.integer(pageObjects_.size()) << "/Kids[";
    for (std::size_t i = 0; i < pageObjects_.size(); ++i) {
        if (i)
            out << ' ';
        out.integer(pageObjects_[i]) << " 0 R";
    }
    out << "]>>\n";
    file_.endObject();

    file_.beginObject(info_) << "<<";
    writeInfoEntries(out, info, conformanceOf(options_));
    out << ">>\n";
    file_.endObject();

    writeResources();

    if (metadata_) {
        // PDF/A wants the metadata readable without decoding.
        const std::string xmp = xmpMetadata(info, conformanceOf(options_));
        file_.stream(metadata_, xmp, false, [](ByteWriter& o) { o << "/Type/Metadata/Subtype/XML"; });
    }
    if (outputProfile_)
        file_.stream(outputProfile_, srgbProfile(), true, [](ByteWriter& o) { o << "/N 3"; });

    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        fonts_[i].subset(options_.subsetter, options_.archival(), deflater_);
        fonts_[i].write(file_, fontObjects_[i], options_.archival());
    }
    if (structure_) {
        structure_->finish();
        writeCatalog(info);
    }
    return file_.finish(catalog_, info_);
}

void DocumentWriter::writeResources()
{
    ByteWriter& out = file_.out();
    // /F1, /F2, ... and /I1, ...: the names the page contents use.
    const auto names = [&out](std::string_view kind, char prefix, const std::vector<int>& objects) {
        if (objects.empty())
            return;
        out << kind << "<<";
        for (std::size_t i = 0; i < objects.size(); ++i) {
            out << '/' << prefix;
            out.integer(i + 1) << ' ';
            out.integer(objects[i]) << " 0 R";
        }
        out << ">>";
    };
    file_.beginObject(resources_) << "<<";
    names("/Font", 'F', fontObjects_);
    names("/XObject", 'I', pictureObjects_);
    out << ">>\n";
    file_.endObject();
}

} // namespace mailsheet::pdf
