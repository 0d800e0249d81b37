#include "engine/TextLine.h"

#include <QTextBoundaryFinder>

namespace mailsheet::text_line {

namespace {

bool isLineBreak(QChar c) { return c == u'\r' || c == u'\n'; }
bool isBreakAfter(QChar c) { return c == u' ' || c == u'-'; }

QString firstParagraph(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i]))
            return text.left(i);
    }
    return text;
}

// A paragraph shaped once; the width of any prefix comes from its glyphs'
// advances, so trying many cuts never shapes again. Advances are whole
// pixels without kerning: a prefix is exactly as wide as its glyphs.
class ShapedParagraph {
public:
    ShapedParagraph(const QString& text, const fonts::Font& font) : shaped_(font.shape(text))
    {
        // prefixWidth_[k]: width of the glyphs whose text starts before k.
        prefixWidth_.assign(std::size_t(text.size()) + 1, 0.0);
        for (const fonts::GlyphRun& run : shaped_.runs) {
            for (std::size_t g = 0; g < run.glyphs.size(); ++g)
                prefixWidth_[std::size_t(run.clusters[g]) + 1] += run.advances[g];
        }
        for (std::size_t k = 1; k < prefixWidth_.size(); ++k)
            prefixWidth_[k] += prefixWidth_[k - 1];
    }

    const QString& text() const { return shaped_.text; }
    qsizetype size() const { return shaped_.text.size(); }
    double width(qsizetype end) const { return prefixWidth_[std::size_t(end)]; }
    bool fits(qsizetype end, double widthPx) const { return width(end) <= widthPx; }

    // The first `end` code units as a line: the glyphs whose text starts there.
    Line take(qsizetype end) &&
    {
        if (end == size())
            return Line{std::move(shaped_.text), std::move(shaped_.runs), width(end)};
        Line result{shaped_.text.left(end), {}, width(end)};
        for (const fonts::GlyphRun& run : shaped_.runs) {
            fonts::GlyphRun kept{run.face, run.emPx, run.emboldened, {}, {}, {}};
            for (std::size_t g = 0; g < run.glyphs.size(); ++g) {
                if (run.clusters[g] >= end)
                    continue;
                kept.glyphs.push_back(run.glyphs[g]);
                kept.advances.push_back(run.advances[g]);
                kept.clusters.push_back(run.clusters[g]);
            }
            if (!kept.glyphs.empty())
                result.runs.push_back(std::move(kept));
        }
        return result;
    }

private:
    fonts::ShapedText shaped_;
    std::vector<double> prefixWidth_;
};

// Whether the text from `from` on holds anything a reader would miss.
bool leavesOutText(const QString& text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i)
        if (text[i] != u' ' && !isLineBreak(text[i]))
            return true;
    return false;
}

qsizetype withoutTrailingSpaces(const QString& text, qsizetype end)
{
    while (end > 0 && text[end - 1] == u' ')
        --end;
    return end;
}

// The longest line that ends after a space or hyphen and fits; 0 when none.
qsizetype longestWordWrap(const ShapedParagraph& paragraph, double widthPx)
{
    qsizetype best = 0;
    const QString& text = paragraph.text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isBreakAfter(text[i]))
            continue;
        const qsizetype end = withoutTrailingSpaces(text, i + 1);
        if (end == 0)
            continue; // leading spaces alone make no line
        if (!paragraph.fits(end, widthPx))
            break; // widths only grow from here
        best = end;
    }
    return best;
}

// The longest prefix ending on a grapheme boundary that fits; 0 when not even
// the first character does.
qsizetype cutToFit(const ShapedParagraph& paragraph, double widthPx)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, paragraph.text());
    qsizetype kept = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        if (!paragraph.fits(end, widthPx))
            break;
        kept = end;
    }
    return kept;
}

// The first `end` code units of text, shaped in paragraph, as a line.
Line lineOf(ShapedParagraph&& paragraph, const QString& text, qsizetype end)
{
    Line line = std::move(paragraph).take(end);
    line.cut = end < text.size() && leavesOutText(text, end);
    return line;
}

} // namespace

Line wholeLine(const QString& text, const fonts::Font& font)
{
    ShapedParagraph paragraph(firstParagraph(text), font);
    const qsizetype end = paragraph.size();
    return lineOf(std::move(paragraph), text, end);
}

Line firstLine(const QString& text, const fonts::Font& font, double widthPx)
{
    ShapedParagraph paragraph(firstParagraph(text), font);
    qsizetype end = paragraph.size();
    if (!paragraph.fits(end, widthPx)) {
        end = longestWordWrap(paragraph, widthPx);
        if (end == 0) // the first word alone is too wide: the cut falls inside it
            end = cutToFit(paragraph, widthPx);
    }
    return lineOf(std::move(paragraph), text, end);
}

} // namespace mailsheet::text_line
