#include "pdf/PdfWriter.h"

#include "pdf/AtomicFile.h"
#include "pdf/DocumentInfo.h"
#include "pdf/PdfFile.h"
#include "pdf/PdfFont.h"
#include "pdf/SrgbProfile.h"
#include "text/Error.h"

#include <algorithm>
#include <cmath>

namespace mailsheet::pdf {
namespace {

constexpr double kPtPerMm = 72.0 / 25.4;
constexpr double kMmPerPx = 25.4 / 96.0;
// Synthetic bold strokes the outline with a pen of 1/24 em, as the screen painter does.
constexpr double kEmboldenStrokesPerEm = 24.0;

constexpr int kCoordinateDecimals = 4;  // mm: a tenth of a micrometre
constexpr int kFontSizeDecimals = 6;    // mm
constexpr int kAdjustmentDecimals = 3;  // thousandths of a text space unit
constexpr int kColorDecimals = 3;       // enough to give back every 8-bit value
constexpr int kPaperDecimals = 3;       // pt

// Fixed object numbers; pages, pictures and fonts follow.
constexpr int kCatalog = 1;
constexpr int kPages = 2;
constexpr int kInfo = 3;
constexpr int kResources = 4;
constexpr int kMetadata = 5;
constexpr int kOutputProfile = 6;

double roundedTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

void writeColor(ByteWriter& out, QRgb color)
{
    out.number(qRed(color) / 255.0, kColorDecimals) << ' ';
    out.number(qGreen(color) / 255.0, kColorDecimals) << ' ';
    out.number(qBlue(color) / 255.0, kColorDecimals);
}

void writeRect(ByteWriter& out, const QRectF& box)
{
    out.number(box.x(), kCoordinateDecimals) << ' ';
    out.number(box.y(), kCoordinateDecimals) << ' ';
    out.number(box.width(), kCoordinateDecimals) << ' ';
    out.number(box.height(), kCoordinateDecimals) << " re ";
}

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

// What one render leaves for the next on the same thread: the compressor's
// tables and the content buffer are large enough that making them anew for
// every statement of a batch costs more than writing the statement.
struct Scratch {
    Deflater deflater;
    ByteWriter content;
};

Scratch& scratch()
{
    thread_local Scratch reused;
    return reused;
}

class DocumentWriter {
public:
    DocumentWriter(const page::Document& document, const Options& options, Scratch& scratch)
        : document_(document)
        , options_(options)
        , deflater_(scratch.deflater)
        , content_(scratch.content)
    {
    }

    std::string render();

private:
    void collect();
    void collectText(const page::Text& text);
    int fontIndex(const std::shared_ptr<const fonts::Face>& face, bool fixed);
    int pictureIndex(const QImage& image) const;

    void writePage(PdfFile& file, const page::Page& page, int number);
    void writeContent(const page::Page& page);
    void writeText(const page::Text& text);
    void setFill(QRgb color);
    void setStroke(QRgb color);
    void setLineWidth(double width);

    int firstPageObject() const { return options_.pdfa ? kOutputProfile + 1 : kResources + 1; }
    int firstPictureObject() const { return firstPageObject() + 2 * static_cast<int>(document_.pages.size()); }
    int firstFontObject() const { return firstPictureObject() + static_cast<int>(pictures_.size()); }
    int objectCount() const
    {
        return firstFontObject() - 1 + static_cast<int>(fonts_.size()) * PdfFont::objectCount(options_.pdfa);
    }

    const page::Document& document_;
    const Options& options_;
    std::vector<PdfFont> fonts_;                 // in order of first use
    std::vector<const QImage*> pictures_;        // distinct pictures in order of first use
    std::vector<std::uint32_t> glyphSlots_;      // every glyph drawn, in drawing order
    std::size_t nextGlyph_ = 0;
    std::vector<int> clusterBuffer_;
    Deflater& deflater_;
    ByteWriter& content_;
    GraphicsState state_;
    double paperHeightPt_ = 0;
};

// The layout's own texts go to a face's fixed font, so that font is the same
// in every document of the layout; a glyph drawn by both kinds of text is in
// both fonts.
int DocumentWriter::fontIndex(const std::shared_ptr<const fonts::Face>& face, bool fixed)
{
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (&fonts_[i].face() == face.get() && fonts_[i].fixed() == fixed)
            return static_cast<int>(i);
    fonts_.emplace_back(face, fixed);
    return static_cast<int>(fonts_.size()) - 1;
}

int DocumentWriter::pictureIndex(const QImage& image) const
{
    for (std::size_t i = 0; i < pictures_.size(); ++i)
        if (pictures_[i]->cacheKey() == image.cacheKey())
            return static_cast<int>(i);
    return -1;
}

void DocumentWriter::collect()
{
    for (const page::Page& page : document_.pages)
        for (const page::Operation& operation : page.operations) {
            if (const auto* text = std::get_if<page::Text>(&operation))
                collectText(*text);
            else if (const auto* picture = std::get_if<page::Picture>(&operation))
                if (!picture->image.isNull() && pictureIndex(picture->image) < 0)
                    pictures_.push_back(&picture->image);
        }
}

// Notes each glyph with the text it stands for: from its cluster up to the
// next greater cluster of the line, or the end of the line.
void DocumentWriter::collectText(const page::Text& text)
{
    std::vector<int>& clusters = clusterBuffer_;
    clusters.clear();
    for (const fonts::GlyphRun& run : text.runs)
        clusters.insert(clusters.end(), run.clusters.begin(), run.clusters.end());
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());

    const std::u16string_view line(reinterpret_cast<const char16_t*>(text.text.utf16()), std::size_t(text.text.size()));
    int previous = -1;
    for (const fonts::GlyphRun& run : text.runs) {
        PdfFont& font = fonts_[std::size_t(fontIndex(run.face, text.fixed))];
        for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
            std::u16string_view stands;
            const int cluster = i < run.clusters.size() ? run.clusters[i] : -1;
            if (cluster >= 0 && cluster != previous && std::size_t(cluster) < line.size()) {
                const auto next = std::upper_bound(clusters.begin(), clusters.end(), cluster);
                const std::size_t end = next == clusters.end() ? line.size() : std::min(line.size(), std::size_t(*next));
                stands = line.substr(std::size_t(cluster), end - std::size_t(cluster));
            }
            previous = cluster;
            glyphSlots_.push_back(font.use(run.glyphs[i], stands));
        }
    }
}

void DocumentWriter::setFill(QRgb color)
{
    color &= RGB_MASK;
    if (color == state_.fill)
        return;
    writeColor(content_, color);
    content_ << " rg\n";
    state_.fill = color;
}

void DocumentWriter::setStroke(QRgb color)
{
    color &= RGB_MASK;
    if (color == state_.stroke)
        return;
    writeColor(content_, color);
    content_ << " RG\n";
    state_.stroke = color;
}

void DocumentWriter::setLineWidth(double width)
{
    if (width == state_.lineWidth)
        return;
    content_.number(width, kCoordinateDecimals) << " w\n";
    state_.lineWidth = width;
}

// Each glyph lands on its whole-pixel position: the text matrix places a run's
// first glyph, and after every glyph a TJ adjustment turns the font's own
// width into the glyph's advance in the layout.
void DocumentWriter::writeText(const page::Text& text)
{
    ByteWriter& out = content_;
    if (std::all_of(text.runs.begin(), text.runs.end(), [](const fonts::GlyphRun& run) { return run.glyphs.empty(); }))
        return;
    setFill(text.color);
    out << "BT\n";
    double x = text.origin.x();
    for (const fonts::GlyphRun& run : text.runs) {
        if (run.glyphs.empty())
            continue;
        const int fontNumber = fontIndex(run.face, text.fixed);
        const PdfFont& font = fonts_[std::size_t(fontNumber)];
        const double size = roundedTo(run.emPx * kMmPerPx, kFontSizeDecimals);
        if (fontNumber != state_.font || size != state_.fontSize) {
            out << "/F";
            out.integer(fontNumber + 1) << ' ';
            out.number(size, kFontSizeDecimals) << " Tf\n";
            state_.font = fontNumber;
            state_.fontSize = size;
        }
        if (run.emboldened) {
            setStroke(text.color);
            setLineWidth(roundedTo(run.emPx / kEmboldenStrokesPerEm * kMmPerPx, kCoordinateDecimals));
            if (state_.lineJoin != 1) {
                out << "1 j\n";
                state_.lineJoin = 1;
            }
        }
        const int mode = run.emboldened ? 2 : 0;
        if (mode != state_.renderMode) {
            out.integer(mode) << " Tr\n";
            state_.renderMode = mode;
        }
        out << "1 0 0 -1 ";
        out.number(x, kCoordinateDecimals) << ' ';
        out.number(text.origin.y(), kCoordinateDecimals) << " Tm\n[<";
        const double thousandthsPerMm = 1000.0 / size;
        const std::size_t count = run.glyphs.size();
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t id = font.characterId(glyphSlots_[nextGlyph_++]);
            out.hex4(id);
            const double advance = i < run.advances.size() ? run.advances[i] : 0.0;
            x += advance * kMmPerPx;
            if (i + 1 == count)
                break;
            const double adjustment = font.width(id) - advance * kMmPerPx * thousandthsPerMm;
            if (std::fabs(adjustment) >= 0.0005) {
                out << '>';
                out.number(adjustment, kAdjustmentDecimals) << '<';
            }
        }
        out << ">]TJ\n";
    }
    if (state_.renderMode != 0) {
        out << "0 Tr\n";
        state_.renderMode = 0;
    }
    out << "ET\n";
}

void DocumentWriter::writeContent(const page::Page& page)
{
    ByteWriter& out = content_;
    out.clear();
    state_ = GraphicsState{};
    // Millimetres from the sheet's top-left corner, y downwards.
    out.number(kPtPerMm, 9) << " 0 0 ";
    out.number(-kPtPerMm, 9) << " 0 ";
    out.number(paperHeightPt_, kPaperDecimals) << " cm\n";
    for (const page::Operation& operation : page.operations) {
        if (const auto* fill = std::get_if<page::Fill>(&operation)) {
            setFill(fill->color);
            writeRect(out, fill->box);
            out << "f\n";
        } else if (const auto* frame = std::get_if<page::Frame>(&operation)) {
            // Width 0: the thinnest line the device can show.
            setFill(frame->brush);
            setStroke(0);
            setLineWidth(0);
            writeRect(out, frame->box);
            out << "B\n";
        } else if (const auto* text = std::get_if<page::Text>(&operation)) {
            writeText(*text);
        } else if (const auto* picture = std::get_if<page::Picture>(&operation)) {
            const int index = picture->image.isNull() ? -1 : pictureIndex(picture->image);
            if (index < 0)
                continue;
            const QRectF& box = picture->box;
            out << "q ";
            out.number(box.width(), kCoordinateDecimals) << " 0 0 ";
            out.number(-box.height(), kCoordinateDecimals) << ' ';
            out.number(box.x(), kCoordinateDecimals) << ' ';
            out.number(box.y() + box.height(), kCoordinateDecimals) << " cm /I";
            out.integer(index + 1) << " Do Q\n";
        }
    }
}

void DocumentWriter::writePage(PdfFile& file, const page::Page& page, int number)
{
    ByteWriter& out = file.out();
    file.beginObject(number) << "<</Type/Page/Parent ";
    out.integer(kPages) << " 0 R/MediaBox[0 0 ";
    out.number(document_.paper.width() * kPtPerMm, kPaperDecimals) << ' ';
    out.number(paperHeightPt_, kPaperDecimals) << "]/Resources ";
    out.integer(kResources) << " 0 R/Contents ";
    out.integer(number + 1) << " 0 R>>\n";
    file.endObject();
    writeContent(page);
    file.stream(number + 1, content_.bytes(), true, [](ByteWriter&) {});
}

std::string DocumentWriter::render()
{
    collect();
    for (PdfFont& font : fonts_)
        font.subset(options_.subsetter, options_.pdfa, deflater_);
    paperHeightPt_ = roundedTo(document_.paper.height() * kPtPerMm, kPaperDecimals);

    // Compressed streams are never much larger than what they hold.
    std::size_t expected = 16384 + 8192 * document_.pages.size();
    for (const PdfFont& font : fonts_)
        expected += font.streamSize() + 4096;
    for (const QImage* picture : pictures_)
        expected += std::size_t(picture->width()) * std::size_t(picture->height()) * 3 + 1024;
    PdfFile file(objectCount(), expected, deflater_);
    ByteWriter& out = file.out();
    const int pageCount = static_cast<int>(document_.pages.size());

    file.beginObject(kCatalog) << "<</Type/Catalog/Pages ";
    out.integer(kPages) << " 0 R";
    if (options_.pdfa) {
        out << "/Metadata ";
        out.integer(kMetadata) << " 0 R/OutputIntents[<</Type/OutputIntent/S/GTS_PDFA1"
                                  "/OutputConditionIdentifier(sRGB IEC61966-2.1)/Info(sRGB IEC61966-2.1)"
                                  "/DestOutputProfile ";
        out.integer(kOutputProfile) << " 0 R>>]";
    }
    out << ">>\n";
    file.endObject();

    file.beginObject(kPages) << "<</Type/Pages/Count ";
    out.integer(pageCount) << "/Kids[";
    for (int i = 0; i < pageCount; ++i) {
        if (i)
            out << ' ';
        out.integer(firstPageObject() + 2 * i) << " 0 R";
    }
    out << "]>>\n";
    file.endObject();

    file.beginObject(kInfo) << "<<";
    writeInfoEntries(out, document_.info, options_.pdfa);
    out << ">>\n";
    file.endObject();

    file.beginObject(kResources) << "<<";
    if (!fonts_.empty()) {
        out << "/Font<<";
        for (std::size_t i = 0; i < fonts_.size(); ++i) {
            out << "/F";
            out.integer(i + 1) << ' ';
            out.integer(firstFontObject() + static_cast<int>(i) * PdfFont::objectCount(options_.pdfa)) << " 0 R";
        }
        out << ">>";
    }
    if (!pictures_.empty()) {
        out << "/XObject<<";
        for (std::size_t i = 0; i < pictures_.size(); ++i) {
            out << "/I";
            out.integer(i + 1) << ' ';
            out.integer(firstPictureObject() + static_cast<int>(i)) << " 0 R";
        }
        out << ">>";
    }
    out << ">>\n";
    file.endObject();

    if (options_.pdfa) {
        // PDF/A wants the metadata readable without decoding.
        const std::string xmp = pdfaMetadata(document_.info);
        file.stream(kMetadata, xmp, false, [](ByteWriter& o) { o << "/Type/Metadata/Subtype/XML"; });
        file.stream(kOutputProfile, srgbProfile(), true, [](ByteWriter& o) { o << "/N 3"; });
    }

    for (int i = 0; i < pageCount; ++i)
        writePage(file, document_.pages[std::size_t(i)], firstPageObject() + 2 * i);

    for (std::size_t i = 0; i < pictures_.size(); ++i) {
        const QImage& image = *pictures_[i];
        file.stream(firstPictureObject() + static_cast<int>(i), rgbSamples(image), true, [&](ByteWriter& o) {
            o << "/Type/XObject/Subtype/Image/Width ";
            o.integer(image.width()) << "/Height ";
            o.integer(image.height()) << "/ColorSpace/DeviceRGB/BitsPerComponent 8/Interpolate false";
        });
    }

    for (std::size_t i = 0; i < fonts_.size(); ++i)
        fonts_[i].write(file, firstFontObject() + static_cast<int>(i) * PdfFont::objectCount(options_.pdfa), options_.pdfa);

    return file.finish(kCatalog, kInfo);
}

} // namespace

std::string render(const page::Document& document, const Options& options)
{
    return DocumentWriter(document, options, scratch()).render();
}

void writeFile(const page::Document& document, const std::string& path, const Options& options)
{
    writeFileAtomically(path, render(document, options));
}

void flush(const std::string& path)
{
    if (!flushFileSystem(path))
        throw Error("Cannot write file " + path);
}

} // namespace mailsheet::pdf
