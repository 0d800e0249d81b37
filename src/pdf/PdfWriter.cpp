#include "pdf/PdfWriter.h"

#include "files/AtomicFile.h"
#include "pdf/ContentStream.h"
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
// How far a frame's one-device-pixel outline reaches either side of its edge
// at the preview's 96 dpi; finer devices draw it thinner.
constexpr double kHairlineReachMm = kMmPerPx / 2;
// Where a text's glyphs may put ink around its origin and advances, in ems:
// accents and tall ideographs above the baseline, descenders below, and
// overhanging glyphs either side.
constexpr double kInkAboveEm = 1.0;
constexpr double kInkBelowEm = 0.5;
constexpr double kInkSideEm = 0.1;
constexpr QRgb kPaper = qRgb(255, 255, 255) & RGB_MASK;

constexpr int kCoordinateDecimals = ContentStream::kCoordinateDecimals; // mm: a tenth of a micrometre
constexpr int kFontSizeDecimals = ContentStream::kFontSizeDecimals;     // mm
constexpr int kPaperDecimals = 3;                                       // pt
constexpr int kPageMatrixDecimals = 9;

double roundedTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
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

// An axis-aligned box in millimetres, edges in order (left <= right, top <= bottom).
struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;

    static Box of(const QRectF& rect)
    {
        const QRectF r = rect.normalized();
        return {r.left(), r.top(), r.right(), r.bottom()};
    }
    Box grown(double by) const { return {left - by, top - by, right + by, bottom + by}; }
    // Sharing an edge is not overlapping: neither paints the other's area.
    bool overlaps(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
    bool contains(const Box& o) const { return left <= o.left && top <= o.top && o.right <= right && o.bottom <= bottom; }
};

// What an operation written to the page may have painted: ink anywhere in
// its reach, and, for a fill or a frame, one flat colour over flat (a fill's
// box; a frame's brush inside its outline's reach).
struct Painted {
    Box reach;
    Box flat;
    QRgb color = 0;
    bool isFlat = false;
};

// The operations written so far on a page, newest last, to tell a fill that
// cannot change a pixel: a white one on bare paper, or one inside a flat area
// of its own colour that nothing has painted over since.
class PaintedArea {
public:
    void clear() { painted_.clear(); }
    void add(const Painted& painted) { painted_.push_back(painted); }

    bool changesNothing(const Box& box, QRgb color) const
    {
        // The newest operation that reaches the box decides what is under it.
        for (auto it = painted_.rbegin(); it != painted_.rend(); ++it)
            if (it->reach.overlaps(box))
                return it->isFlat && it->color == color && it->flat.contains(box);
        return color == kPaper;
    }

private:
    std::vector<Painted> painted_; // kept from page to page, and document to document, for its capacity
};

// Where a text's glyphs may put ink: its origin, advances and em size, with
// room for what glyphs draw outside their advances and the synthetic bold's stroke.
Box inkReach(const page::Text& text)
{
    double x = text.origin.x();
    double left = x, right = x, em = 0, stroke = 0;
    for (const fonts::GlyphRun& run : text.runs) {
        if (run.glyphs.empty())
            continue;
        em = std::max(em, run.emPx * kMmPerPx);
        if (run.emboldened)
            stroke = std::max(stroke, run.emPx / kEmboldenStrokesPerEm * kMmPerPx);
        for (std::size_t i = 0; i < run.glyphs.size() && i < run.advances.size(); ++i) {
            x += run.advances[i] * kMmPerPx;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    const double side = kInkSideEm * em + stroke;
    return {left - side, text.origin.y() - kInkAboveEm * em - stroke, right + side,
            text.origin.y() + kInkBelowEm * em + stroke};
}

// What one render leaves for the next on the same thread: the compressor's
// tables and the content buffer are large enough that making them anew for
// every statement of a batch costs more than writing the statement.
struct Scratch {
    Deflater deflater;
    ByteWriter content;
    PaintedArea painted;
};

Scratch& scratch()
{
    thread_local Scratch reused;
    return reused;
}

class DocumentWriter {
public:
    DocumentWriter(const Options& options, Scratch& scratch, files::Output* output, std::size_t expectedSize)
        : options_(options)
        , deflater_(scratch.deflater)
        , content_(scratch.content)
        , painted_(scratch.painted)
        , file_(scratch.deflater, output, expectedSize)
    {
    }

    void begin(const QSizeF& paperMm);
    void addPage(const page::Page& page);
    std::string finish(const page::Info& info);
    int pageCount() const { return static_cast<int>(pageObjects_.size()); }

private:
    int fontIndex(const std::shared_ptr<const fonts::Face>& face, bool fixed);
    int pictureIndex(const QImage& image);

    void writeContent(const page::Page& page);
    void writeText(const page::Text& text);
    void setColor(QRgb color, QRgb& current, void (ContentStream::*set)(QRgb, char));
    void setFill(QRgb color) { setColor(color, state_.fill, &ContentStream::fillColor); }
    void setStroke(QRgb color) { setColor(color, state_.stroke, &ContentStream::strokeColor); }
    void setLineWidth(double width);

    const Options& options_;
    Deflater& deflater_;
    ContentStream content_;
    PaintedArea& painted_;
    PdfFile file_;
    int catalog_ = 0, pages_ = 0, info_ = 0, resources_ = 0, metadata_ = 0, outputProfile_ = 0;
    std::vector<PdfFont> fonts_;          // in order of first use
    std::vector<int> fontObjects_;        // each font's first object
    std::vector<qint64> pictureKeys_;     // distinct pictures in order of first use
    std::vector<int> pictureObjects_;
    std::vector<int> pageObjects_;
    std::vector<int> clusterBuffer_;
    GraphicsState state_;
    QSizeF paperMm_;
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
    const int first = file_.newObject();
    for (int i = 1; i < PdfFont::objectCount(options_.pdfa); ++i)
        file_.newObject();
    fontObjects_.push_back(first);
    return static_cast<int>(fonts_.size()) - 1;
}

// A picture is written where it is first drawn; later pages refer to it.
int DocumentWriter::pictureIndex(const QImage& image)
{
    for (std::size_t i = 0; i < pictureKeys_.size(); ++i)
        if (pictureKeys_[i] == image.cacheKey())
            return static_cast<int>(i);
    const int number = file_.newObject();
    file_.stream(number, rgbSamples(image), true, [&](ByteWriter& o) {
        o << "/Type/XObject/Subtype/Image/Width ";
        o.integer(image.width()) << "/Height ";
        o.integer(image.height()) << "/ColorSpace/DeviceRGB/BitsPerComponent 8/Interpolate false";
    });
    pictureKeys_.push_back(image.cacheKey());
    pictureObjects_.push_back(number);
    return static_cast<int>(pictureKeys_.size()) - 1;
}

void DocumentWriter::setColor(QRgb color, QRgb& current, void (ContentStream::*set)(QRgb, char))
{
    color &= RGB_MASK;
    if (color == current)
        return;
    (content_.*set)(color, '\n');
    current = color;
}

void DocumentWriter::setLineWidth(double width)
{
    if (width == state_.lineWidth)
        return;
    content_.lineWidth(width);
    state_.lineWidth = width;
}

// Each glyph lands on its whole-pixel position: the text matrix places a run's
// first glyph, and after every glyph a TJ adjustment turns the font's own
// width into the glyph's advance in the layout. Each glyph is noted with the
// text it stands for: from its cluster up to the next greater cluster of the
// line, or the end of the line.
void DocumentWriter::writeText(const page::Text& text)
{
    ContentStream& out = content_;
    if (std::all_of(text.runs.begin(), text.runs.end(), [](const fonts::GlyphRun& run) { return run.glyphs.empty(); }))
        return;
    std::vector<int>& clusters = clusterBuffer_;
    clusters.clear();
    for (const fonts::GlyphRun& run : text.runs)
        clusters.insert(clusters.end(), run.clusters.begin(), run.clusters.end());
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    const std::u16string_view line(reinterpret_cast<const char16_t*>(text.text.utf16()), std::size_t(text.text.size()));
    int previous = -1;

    setFill(text.color);
    out.beginText();
    double x = text.origin.x();
    for (const fonts::GlyphRun& run : text.runs) {
        if (run.glyphs.empty())
            continue;
        const int fontNumber = fontIndex(run.face, text.fixed);
        PdfFont& font = fonts_[std::size_t(fontNumber)];
        const double size = roundedTo(run.emPx * kMmPerPx, kFontSizeDecimals);
        if (fontNumber != state_.font || size != state_.fontSize) {
            out.font(fontNumber + 1, size);
            state_.font = fontNumber;
            state_.fontSize = size;
        }
        if (run.emboldened) {
            setStroke(text.color);
            setLineWidth(roundedTo(run.emPx / kEmboldenStrokesPerEm * kMmPerPx, kCoordinateDecimals));
            if (state_.lineJoin != 1) {
                out.lineJoin(1);
                state_.lineJoin = 1;
            }
        }
        const int mode = run.emboldened ? 2 : 0;
        if (mode != state_.renderMode) {
            out.textRenderMode(mode);
            state_.renderMode = mode;
        }
        out.textMatrix(1, 0, 0, -1, x, text.origin.y());
        out.beginGlyphs();
        const double thousandthsPerMm = 1000.0 / size;
        const std::size_t count = run.glyphs.size();
        for (std::size_t i = 0; i < count; ++i) {
            std::u16string_view stands;
            const int cluster = i < run.clusters.size() ? run.clusters[i] : -1;
            if (cluster >= 0 && cluster != previous && std::size_t(cluster) < line.size()) {
                const auto next = std::upper_bound(clusters.begin(), clusters.end(), cluster);
                const std::size_t end = next == clusters.end() ? line.size() : std::min(line.size(), std::size_t(*next));
                stands = line.substr(std::size_t(cluster), end - std::size_t(cluster));
            }
            previous = cluster;
            const std::uint32_t id = font.use(run.glyphs[i], stands);
            out.glyph(id);
            const double advance = i < run.advances.size() ? run.advances[i] : 0.0;
            x += advance * kMmPerPx;
            if (i + 1 == count)
                break;
            const double adjustment = font.width(id) - advance * kMmPerPx * thousandthsPerMm;
            if (std::fabs(adjustment) >= 0.0005)
                out.adjustment(adjustment);
        }
        out.endGlyphs();
    }
    if (state_.renderMode != 0) {
        out.textRenderMode(0);
        state_.renderMode = 0;
    }
    out.endText();
}

void DocumentWriter::writeContent(const page::Page& page)
{
    ContentStream& out = content_;
    out.clear();
    state_ = GraphicsState{};
    // Millimetres from the sheet's top-left corner, y downwards.
    out.transform(kPtPerMm, 0, 0, -kPtPerMm, 0, paperHeightPt_, kPageMatrixDecimals);
    painted_.clear();
    for (const page::Operation& operation : page.operations) {
        if (const auto* fill = std::get_if<page::Fill>(&operation)) {
            // A fill that changes no pixel is left out, and with it its colour.
            const Box box = Box::of(fill->box);
            const QRgb color = fill->color & RGB_MASK;
            if (painted_.changesNothing(box, color))
                continue;
            painted_.add({box, box, color, true});
            setFill(fill->color);
            out.rectangle(fill->box);
            out.fill();
        } else if (const auto* frame = std::get_if<page::Frame>(&operation)) {
            const Box box = Box::of(frame->box);
            painted_.add({box.grown(kHairlineReachMm), box.grown(-kHairlineReachMm), frame->brush & RGB_MASK, true});
            // Width 0: the thinnest line the device can show.
            setFill(frame->brush);
            setStroke(0);
            setLineWidth(0);
            out.rectangle(frame->box);
            out.fillAndStroke();
        } else if (const auto* text = std::get_if<page::Text>(&operation)) {
            const auto drawn = [](const fonts::GlyphRun& run) { return !run.glyphs.empty(); };
            if (std::any_of(text->runs.begin(), text->runs.end(), drawn))
                painted_.add({inkReach(*text), {}, 0, false});
            writeText(*text);
        } else if (const auto* picture = std::get_if<page::Picture>(&operation)) {
            if (picture->image.isNull())
                continue;
            painted_.add({Box::of(picture->box), {}, 0, false});
            const int index = pictureIndex(picture->image);
            const QRectF& box = picture->box;
            // The image's unit square onto its box, upright.
            out.saveState(' ');
            out.transform(box.width(), 0, 0, -box.height(), box.x(), box.y() + box.height(), kCoordinateDecimals, ' ');
            out.drawImage(index + 1, ' ');
            out.restoreState();
        }
    }
}

void DocumentWriter::begin(const QSizeF& paperMm)
{
    paperMm_ = paperMm;
    paperHeightPt_ = roundedTo(paperMm.height() * kPtPerMm, kPaperDecimals);
    catalog_ = file_.newObject();
    pages_ = file_.newObject();
    info_ = file_.newObject();
    resources_ = file_.newObject();
    if (options_.pdfa) {
        metadata_ = file_.newObject();
        outputProfile_ = file_.newObject();
    }
    ByteWriter& out = file_.out();
    file_.beginObject(catalog_) << "<</Type/Catalog/Pages ";
    out.integer(pages_) << " 0 R";
    if (options_.pdfa) {
        out << "/Metadata ";
        out.integer(metadata_) << " 0 R/OutputIntents[<</Type/OutputIntent/S/GTS_PDFA1"
                                  "/OutputConditionIdentifier(sRGB IEC61966-2.1)/Info(sRGB IEC61966-2.1)"
                                  "/DestOutputProfile ";
        out.integer(outputProfile_) << " 0 R>>]";
    }
    out << ">>\n";
    file_.endObject();
}

void DocumentWriter::addPage(const page::Page& page)
{
    // The content first: it notes the fonts and writes the pictures it draws.
    writeContent(page);
    const int number = file_.newObject();
    const int contents = file_.newObject();
    pageObjects_.push_back(number);
    ByteWriter& out = file_.out();
    file_.beginObject(number) << "<</Type/Page/Parent ";
    out.integer(pages_) << " 0 R/MediaBox[0 0 ";
    out.number(paperMm_.width() * kPtPerMm, kPaperDecimals) << ' ';
    out.number(paperHeightPt_, kPaperDecimals) << "]/Resources ";
    out.integer(resources_) << " 0 R/Contents ";
    out.integer(contents) << " 0 R>>\n";
    file_.endObject();
    file_.stream(contents, content_.bytes(), true, [](ByteWriter&) {});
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
    writeInfoEntries(out, info, options_.pdfa);
    out << ">>\n";
    file_.endObject();

    file_.beginObject(resources_) << "<<";
    if (!fonts_.empty()) {
        out << "/Font<<";
        for (std::size_t i = 0; i < fonts_.size(); ++i) {
            out << "/F";
            out.integer(i + 1) << ' ';
            out.integer(fontObjects_[i]) << " 0 R";
        }
        out << ">>";
    }
    if (!pictureObjects_.empty()) {
        out << "/XObject<<";
        for (std::size_t i = 0; i < pictureObjects_.size(); ++i) {
            out << "/I";
            out.integer(i + 1) << ' ';
            out.integer(pictureObjects_[i]) << " 0 R";
        }
        out << ">>";
    }
    out << ">>\n";
    file_.endObject();

    if (options_.pdfa) {
        // PDF/A wants the metadata readable without decoding.
        const std::string xmp = pdfaMetadata(info);
        file_.stream(metadata_, xmp, false, [](ByteWriter& o) { o << "/Type/Metadata/Subtype/XML"; });
        file_.stream(outputProfile_, srgbProfile(), true, [](ByteWriter& o) { o << "/N 3"; });
    }

    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        fonts_[i].subset(options_.subsetter, options_.pdfa, deflater_);
        fonts_[i].write(file_, fontObjects_[i], options_.pdfa);
    }
    return file_.finish(catalog_, info_);
}

} // namespace

struct PageWriter::Writer : DocumentWriter {
    using DocumentWriter::DocumentWriter;
};

PageWriter::PageWriter(files::Output* output, const Options& options)
    : options_(options)
    , output_(output)
{
}

PageWriter::~PageWriter() = default;

void PageWriter::begin(const QSizeF& paperMm)
{
    writer_ = std::make_unique<Writer>(options_, scratch(), output_, std::size_t(1) << 16);
    writer_->begin(paperMm);
}

void PageWriter::addPage(page::Page&& page) { writer_->addPage(page); }

void PageWriter::end(const page::Info& info)
{
    pages_ = writer_->pageCount();
    bytes_ = writer_->finish(info);
    writer_.reset();
}

std::string render(const page::Document& document, const Options& options)
{
    // Compressed streams are never much larger than what they hold.
    DocumentWriter writer(options, scratch(), nullptr, 65536 + 8192 * document.pages.size());
    writer.begin(document.paper);
    for (const page::Page& page : document.pages)
        writer.addPage(page);
    return writer.finish(document.info);
}

void writeFile(const page::Document& document, const std::string& path, const Options& options)
{
    files::writeFileAtomically(path, render(document, options));
}

namespace {

// The file's bytes, and a copy of each piece to a second output.
class CopyingOutput : public files::Output {
public:
    CopyingOutput(files::Output& to, files::Output* copy) : to_(to), copy_(copy) {}
    void write(std::string_view bytes) override
    {
        to_.write(bytes);
        if (copy_)
            copy_->write(bytes);
    }

private:
    files::Output& to_;
    files::Output* copy_;
};

} // namespace

int writeFile(const std::string& path, const Options& options, const std::function<void(PageStream&)>& produce,
              files::Output* copy)
{
    files::AtomicFile file(path);
    CopyingOutput out(file, copy);
    PageWriter writer(&out, options);
    produce(writer);
    file.commit();
    return writer.pageCount();
}


void flush(const std::string& path)
{
    if (!files::flushFileSystem(path))
        throw Error("Cannot write file " + path);
}

} // namespace mailsheet::pdf
