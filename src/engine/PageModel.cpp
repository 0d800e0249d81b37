/*
 * Turns a finished document into plain text, one line for the paper, then for each page its
 * number, its band placements and its drawing operations in stored order. The entry point visits
 * every operation with a function object that has an overload per operation kind; these build
 * their lines from shared helpers for boxes, colours, fonts, quoted text and tags. Nothing here
 * changes the document or keeps state, so equal documents give equal text.
 */
#include "engine/PageModel.h"

#include "engine/Units.h"

#include <cmath>
#include <string>

namespace mailsheet::page {

namespace {

// Numbers are written in the C locale and rounded first, so a dump reads the
// same on every machine and never shows "-0.00".
QString number(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    // Rounding -0.004 to two decimals gives -0.0, which compares equal to 0.0; the assignment
    // drops the sign that would otherwise be printed.
    if (rounded == 0.0)
        rounded = 0.0;
    return QString::number(rounded, 'f', decimals);
}

QString boxText(const QRectF& box)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(number(box.left(), 2), number(box.top(), 2), number(box.width(), 2), number(box.height(), 2));
}

QString colorText(QRgb color)
{
    // Opaque colours read #rrggbb; any other alpha is put in front, as #aarrggbb.
    return QColor::fromRgba(color).name(qAlpha(color) == 255 ? QColor::HexRgb : QColor::HexArgb);
}

QString quoted(QString text)
{
    // The backslash goes first, or the backslashes added by the later replacements would be
    // doubled. Escaped line breaks keep each operation on one line.
    text.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'\r', QStringLiteral("\\r"))
        .replace(u'\n', QStringLiteral("\\n"));
    return u'"' + text + u'"';
}

// The faces that draw the line, its size in points and how it is bold.
QString fontText(const std::vector<fonts::GlyphRun>& runs)
{
    QStringList faces;
    for (const fonts::GlyphRun& run : runs) {
        const QString face = QString::fromStdString(run.face->familyName());
        if (!faces.contains(face))
            faces << face;
    }
    // Needs at least one run, since front() on an empty vector is undefined. Size and boldness are
    // taken from the first run for the whole line; an em of 11 px at 96 pixels per inch would give
    // 8.25pt.
    const double points = runs.front().emPx * 72.0 / units::kLayoutDpi;
    QString text = faces.join(u',') + u' ' + QString::number(points, 'g', 4) + QStringLiteral("pt");
    if (runs.front().face->isBold())
        text += QStringLiteral(" bold");
    else if (runs.front().emboldened)
        text += QStringLiteral(" emboldened");
    return text;
}

// Where each glyph starts, in layout pixels from the line's origin: the
// whole-pixel advances show in the dump.
QString advancesText(const std::vector<fonts::GlyphRun>& runs)
{
    // Sums over all runs into one total: advances 6, 6 and 12 give w=24.00px.
    double width = 0;
    for (const fonts::GlyphRun& run : runs)
        for (const double advance : run.advances)
            width += advance;
    return QStringLiteral(" w=%1px").arg(number(width, 2));
}

// The tag as the dump shows it: nothing for plain decoration.
QString tagText(const Tag& tag)
{
    using Role = Tag::Role;
    switch (tag.role) {
    case Role::Layout: return {};
    case Role::PageHeader: return QStringLiteral(" [header]");
    case Role::PageFooter: return QStringLiteral(" [footer]");
    default: break;
    }
    // Indexed by the role's numeric value, so the order must follow the enum. A data cell with
    // item 3, row 0, column 2 gives " [TD 3 r0 c2]"; a header cell has no row.
    static const char* const kNames[] = {"", "", "", "H1", "P", "Caption", "TH", "TD"};
    QString text = QStringLiteral(" [%1 %2").arg(QLatin1String(kNames[int(tag.role)])).arg(tag.item);
    if (tag.role == Role::DataCell)
        text += QStringLiteral(" r%1").arg(tag.row);
    if (tag.role == Role::DataCell || tag.role == Role::HeaderCell)
        text += QStringLiteral(" c%1").arg(tag.column);
    return text + u']';
}

QString head(const char* kind, const std::string& element, const QRectF& box)
{
    // One arg call fills all places in a single pass, so a "%1" within an element name stays as it
    // is.
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(kind), QString::fromStdString(element), boxText(box));
}

struct OperationLine {
    QString operator()(const Fill& fill) const
    {
        return head("fill", fill.element, fill.box) + u' ' + colorText(fill.color) + tagText(fill.tag);
    }
    QString operator()(const Frame& frame) const
    {
        return head("frame", frame.element, frame.box) + QStringLiteral(" brush ") + colorText(frame.brush)
               + tagText(frame.tag);
    }
    QString operator()(const Text& text) const
    {
        // The quoted text is appended, not passed through arg, so percent signs in it are
        // harmless. Unlike the other operations, a text with the Layout role is marked, as
        // [artifact].
        return head("text", text.element, text.box)
               + QStringLiteral(" at %1,%2 ").arg(number(text.origin.x(), 2), number(text.origin.y(), 2))
               + quoted(text.text) + advancesText(text.runs) + QStringLiteral(" font ") + fontText(text.runs)
               + u' ' + colorText(text.color) + (text.tag.role == Tag::Role::Layout ? QStringLiteral(" [artifact]") : tagText(text.tag));
    }
    QString operator()(const Picture& picture) const
    {
        return head("picture", picture.element, picture.box)
               + QStringLiteral(" image %1x%2").arg(picture.image.width()).arg(picture.image.height())
               + tagText(picture.tag);
    }
};

QString bandLine(const BandPlacement& band)
{
    return QStringLiteral("band %1 top=%2 h=%3")
        .arg(QString::fromStdString(band.name), number(band.top, 1), number(band.height, 1));
}

} // namespace

std::string dump(const Document& document)
{
    QString out = QStringLiteral("paper %1x%2 pages=%3\n")
                      .arg(number(document.paper.width(), 1), number(document.paper.height(), 1))
                      .arg(document.pages.size());
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        const Page& page = document.pages[i];
        out += QStringLiteral("page %1\n").arg(i + 1);
        for (const BandPlacement& band : page.bands)
            out += bandLine(band) + u'\n';
        // A page's losses are not written.
        for (const Operation& operation : page.operations)
            out += std::visit(OperationLine{}, operation) + u'\n';
    }
    return out.toStdString();
}

} // namespace mailsheet::page
