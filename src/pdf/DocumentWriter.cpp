#include "pdf/DocumentWriter.h"

#include "pdf/DocumentInfo.h"
#include "pdf/Signature.h"
#include "pdf/SrgbProfile.h"
#include "text/Error.h"

#include <algorithm>

namespace mailsheet::pdf {
namespace {

constexpr int kPaperDecimals = 3; // pt

// What a screen reader calls the signature field of a tagged file: the
// statement's own language, as its /Lang says.
const QString kSignatureName = QStringLiteral("电子签名");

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

std::unique_ptr<Encryption> encryptionFor(const Options& options)
{
    if (!options.encryption && !options.keys)
        return nullptr;
    if (options.archival())
        throw Error("PDF/A forbids encryption");
    if (options.keys)
        return std::make_unique<Encryption>(*options.keys);
    return std::make_unique<Encryption>(*options.encryption);
}

// A tagged file is PDF 1.7, and compact (object streams, a cross-reference
// stream) unless it is PDF/A-1, which is PDF 1.4. AES-256 at revision 6 and
// PAdES signatures are extensions to PDF 1.7, so an encrypted or signed
// file says 1.7 whatever else it is.
PdfFile::Format formatOf(const Options& options, bool encrypted)
{
    const bool extended = encrypted || options.signer != nullptr;
    if (!options.tagged())
        return {extended ? '7' : '4', false};
    const bool pdf14 = options.pdfa == PdfA::A1b;
    return {pdf14 && !extended ? '4' : '7', !pdf14};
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
    , encryption_(encryptionFor(options))
    , file_(scratch.deflater, output, expectedSize, formatOf(options, encryption_ != nullptr), encryption_.get(),
            options.signer != nullptr)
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
    if (encryption_)
        encrypt_ = file_.newObject();
    if (options_.signer) {
        form_ = file_.newObject();
        signatureField_ = file_.newObject();
        signature_ = file_.newObject();
    }
    if (options_.tagged())
        structure_ = std::make_unique<StructureTree>(file_);
    // A tagged file's catalogue names the document's language, which comes
    // with the last page.
    else
        writeCatalog({});
    // Direct, and ahead of everything it encrypts.
    if (encryption_) {
        encryption_->writeDictionary(file_.beginObject(encrypt_));
        file_.out() << '\n';
        file_.endObject();
    }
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
        out << "/OutputIntents[<</Type/OutputIntent/S/GTS_PDFA1/OutputConditionIdentifier";
        file_.string("sRGB IEC61966-2.1") << "/Info";
        file_.string("sRGB IEC61966-2.1") << "/DestOutputProfile ";
        out.integer(outputProfile_) << " 0 R>>]";
    }
    if (structure_) {
        out << "/StructTreeRoot ";
        out.integer(structure_->root()) << " 0 R/MarkInfo<</Marked true>>";
        if (!info.language.isEmpty()) {
            out << "/Lang";
            file_.string(info.language.toLatin1().toStdString());
        }
        out << "/ViewerPreferences<</DisplayDocTitle true>>";
    }
    if (options_.signer) {
        out << "/AcroForm ";
        out.integer(form_) << " 0 R";
    }
    if (encryption_ || options_.signer) {
        out << "/Extensions<<";
        if (encryption_)
            out << "/ADBE<</BaseVersion/1.7/ExtensionLevel 8>>";
        if (options_.signer)
            out << "/ESIC<</BaseVersion/1.7/ExtensionLevel 2>>";
        out << ">>";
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
    if (options_.signer && pageObjects_.size() == 1) {
        out << "/Annots[";
        out.integer(signatureField_) << " 0 R]";
        // A tagged page with annotations is read in the order of its structure.
        if (structure_)
            out << "/Tabs/S";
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
    writeInfoEntries(file_, info, conformanceOf(options_));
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
    // The signature's widget is a Form element of the structure, last in
    // reading order.
    const int widgetParent =
        structure_ && options_.signer && !pageObjects_.empty() ? structure_->form(signatureField_, pageObjects_.front())
                                                               : -1;
    if (structure_) {
        structure_->finish();
        writeCatalog(info);
    }
    const PdfFile::Trailer trailer{catalog_, info_, encrypt_};
    if (!options_.signer)
        return file_.finish(trailer);
    writeSignatureField(widgetParent);
    const std::int64_t time = options_.signingTime ? *options_.signingTime : signingTime();
    return file_.finishSigned(trailer, signature_, *options_.signer, [&](ByteWriter& o) {
        o << "/Type/Sig/Filter/Adobe.PPKLite/SubFilter/ETSI.CAdES.detached/M";
        file_.string(pdfDate(time));
    });
}

// An invisible field: no area, but printed (PDF/A wants every annotation
// printable), so a reader lists the signature without drawing anything. In a
// tagged file it has its place in the structure (structParent, not -1) and a
// name a screen reader speaks. Both objects may be packed; the signature
// dictionary may not.
void DocumentWriter::writeSignatureField(int structParent)
{
    ByteWriter& form = file_.beginPacked(form_) << "<</Fields[";
    form.integer(signatureField_) << " 0 R]/SigFlags 3>>";
    file_.endPacked();
    ByteWriter& out = file_.beginPacked(signatureField_) << "<</Type/Annot/Subtype/Widget/FT/Sig/T";
    file_.string("Signature1") << "/V ";
    out.integer(signature_) << " 0 R/Rect[0 0 0 0]/F 4";
    if (!pageObjects_.empty()) {
        out << "/P ";
        out.integer(pageObjects_.front()) << " 0 R";
    }
    if (structParent >= 0) {
        out << "/StructParent ";
        out.integer(structParent) << "/TU";
        writeTextString(file_, kSignatureName);
    }
    out << ">>";
    file_.endPacked();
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
