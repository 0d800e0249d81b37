#include "engine/TextLine.h"

#include "engine/TextMeasure.h"

#include <QTextBoundaryFinder>

namespace mailsheet::text_line {

namespace {

// Widths come from floating point sums; a line exactly as wide as its box fits.
constexpr double kToleranceMm = 1e-9;

bool fits(const QString& text, const QFont& font, double widthMm)
{
    return text_measure::widthMm(font, text) <= widthMm + kToleranceMm;
}

bool isLineBreak(QChar c) { return c == u'\r' || c == u'\n'; }
bool isBreakAfter(QChar c) { return c == u' ' || c == u'-'; }

QString withoutTrailingSpaces(QString text)
{
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

QString firstParagraph(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i]))
            return text.left(i);
    }
    return text;
}

// The longest line that ends after a space or hyphen and fits; empty when none.
QString longestWordWrap(const QString& paragraph, const QFont& font, double widthMm)
{
    QString best;
    for (qsizetype i = 0; i < paragraph.size(); ++i) {
        if (!isBreakAfter(paragraph[i]))
            continue;
        const QString candidate = withoutTrailingSpaces(paragraph.left(i + 1));
        if (candidate.isEmpty())
            continue; // leading spaces alone make no line
        if (!fits(candidate, font, widthMm))
            break; // widths only grow from here
        best = candidate;
    }
    return best;
}

} // namespace

QString cutToFit(const QString& text, const QFont& referenceFont, double widthMm)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        if (!fits(text.left(end), referenceFont, widthMm))
            break;
        kept = end;
    }
    return text.left(kept);
}

QString firstLine(const QString& text, const QFont& referenceFont, double widthMm)
{
    const QString paragraph = firstParagraph(text);
    if (fits(paragraph, referenceFont, widthMm))
        return paragraph;
    const QString wrapped = longestWordWrap(paragraph, referenceFont, widthMm);
    if (!wrapped.isEmpty())
        return wrapped;
    // The first word alone is too wide: the cut falls inside it.
    return cutToFit(paragraph, referenceFont, widthMm);
}

} // namespace mailsheet::text_line
