#include "pdf/PageContent.h"

#include "pdf/PdfFont.h"
#include "pdf/StructureTree.h"

#include <algorithm>
#include <cmath>

namespace mailsheet::pdf {
namespace {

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

constexpr int kCoordinateDecimals = ContentStream::kCoordinateDecimals; // mm: a tenth of a micrometre
constexpr int kFontSizeDecimals = ContentStream::kFontSizeDecimals;     // mm
constexpr int kPageMatrixDecimals = 9;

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

} // namespace

double roundedTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

void PageContent::setColor(QRgb color, QRgb& current, void (ContentStream::*set)(QRgb, char))
{
    color &= RGB_MASK;
    if (color == current)
        return;
    (out_.*set)(color, '\n');
    current = color;
}

void PageContent::enterArtifact(page::Tag::Role kind)
{
    if (!tagged_)
        return;
    // What a page band repeats is pagination; everything else plain layout.
    if (kind != page::Tag::Role::PageHeader && kind != page::Tag::Role::PageFooter)
        kind = page::Tag::Role::Layout;
    if (inArtifact_ && kind == artifact_)
        return;
    leaveArtifact();
    if (kind == page::Tag::Role::Layout)
        out_.beginArtifact();
    else
        out_.beginArtifact("Pagination", kind == page::Tag::Role::PageHeader ? "Header" : "Footer");
    inArtifact_ = true;
    artifact_ = kind;
}

void PageContent::leaveArtifact()
{
    if (!inArtifact_)
        return;
    out_.endMarkedContent();
    inArtifact_ = false;
}

void PageContent::setLineWidth(double width)
{
    if (width == state_.lineWidth)
        return;
    out_.lineWidth(width);
    state_.lineWidth = width;
}

// Each glyph lands on its whole-pixel position: the text matrix places a run's
// first glyph, and after every glyph a TJ adjustment turns the font's own
// width into the glyph's advance in the layout. Each glyph is noted with the
// text it stands for: from its cluster up to the next greater cluster of the
// line, or the end of the line.
void PageContent::writeText(const page::Text& text, PageResources& resources, StructureTree* structure)
{
    ContentStream& out = out_;
    if (std::all_of(text.runs.begin(), text.runs.end(), [](const fonts::GlyphRun& run) { return run.glyphs.empty(); }))
        return;
    const bool marked = structure && !text.tag.artifact();
    if (marked)
        leaveArtifact();
    else
        enterArtifact(text.tag.role);
    bool markOpen = false;
    std::vector<int>& clusters = clusters_;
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
        int fontNumber = 0;
        PdfFont& font = resources.font(run.face, text.fixed, fontNumber);
        const double size = roundedTo(run.emPx * kMmPerPx, kFontSizeDecimals);
        if (fontNumber != state_.font || size != state_.fontSize) {
            out.font(fontNumber, size);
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
        if (marked && !markOpen) {
            // Tagged as the structure element it belongs to is called.
            out.beginMarkedContent(structureType(text.tag.role), structure->mark(text.tag));
            markOpen = true;
        }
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
    if (markOpen)
        out.endMarkedContent();
    if (state_.renderMode != 0) {
        out.textRenderMode(0);
        state_.renderMode = 0;
    }
    out.endText();
}

const std::string& PageContent::write(const page::Page& page, double paperHeightPt, PageResources& resources,
                                      StructureTree* structure)
{
    ContentStream& out = out_;
    out.clear();
    state_ = GraphicsState{};
    tagged_ = structure != nullptr;
    inArtifact_ = false;
    // Millimetres from the sheet's top-left corner, y downwards.
    out.transform(kPtPerMm, 0, 0, -kPtPerMm, 0, paperHeightPt, kPageMatrixDecimals);
    painted_.clear();
    for (const page::Operation& operation : page.operations) {
        if (const auto* fill = std::get_if<page::Fill>(&operation)) {
            // A fill that changes no pixel is left out, and with it its colour.
            const Box box = Box::of(fill->box);
            const QRgb color = fill->color & RGB_MASK;
            if (painted_.changesNothing(box, color))
                continue;
            painted_.add({box, box, color, true});
            enterArtifact(fill->tag.role);
            setFill(fill->color);
            out.rectangle(fill->box);
            out.fill();
        } else if (const auto* frame = std::get_if<page::Frame>(&operation)) {
            const Box box = Box::of(frame->box);
            painted_.add({box.grown(kHairlineReachMm), box.grown(-kHairlineReachMm), frame->brush & RGB_MASK, true});
            enterArtifact(frame->tag.role);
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
            writeText(*text, resources, structure);
        } else if (const auto* picture = std::get_if<page::Picture>(&operation)) {
            if (picture->image.isNull())
                continue;
            painted_.add({Box::of(picture->box), {}, 0, false});
            enterArtifact(picture->tag.role);
            const int number = resources.picture(picture->image);
            const QRectF& box = picture->box;
            // The image's unit square onto its box, upright.
            out.saveState(' ');
            out.transform(box.width(), 0, 0, -box.height(), box.x(), box.y() + box.height(), kCoordinateDecimals, ' ');
            out.drawImage(number, ' ');
            out.restoreState();
        }
    }
    leaveArtifact();
    return out.bytes();
}


} // namespace mailsheet::pdf
