/*
 * Words each page::Loss twice over. For people, describe joins the place, the value, what printed
 * and the cause, and reportLine and refusal string these together and count what goes past their
 * limits. For programs, toJson writes fixed members. The value and the name come as code page 936
 * bytes, decoded for people and left as bytes in the JSON. stops and refusal share one test, so
 * they agree on which losses matter, and no state is kept between calls.
 */
#include "render/LossReport.h"

#include "jobfile/JobLines.h"
#include "report/StatementLayout.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Cp936.h"
#include "text/JsonBytes.h"

#include <QStringList>

#include <algorithm>
#include <initializer_list>

namespace mailsheet::losses {

namespace {

// Longer values are shortened in the lines people read.
constexpr qsizetype kShownCharacters = 60;

std::string utf8(const QString& text) { return text.toStdString(); }
std::string utf8(std::string_view bytes) { return cp936::toUnicode(bytes).toStdString(); }

// The limit counts characters, but the length told is that of the whole value in code page 936
// bytes: 70 Chinese characters of two bytes each show the first 60, then "…" and (140 bytes).
std::string quoted(const QString& text, std::size_t bytes)
{
    if (text.size() <= kShownCharacters)
        return '"' + utf8(text) + '"';
    return '"' + utf8(text.left(kShownCharacters)) + "…\" (" + std::to_string(bytes) + " bytes)";
}

std::string quotedValue(const page::Loss& loss) { return quoted(cp936::toUnicode(loss.value), loss.value.size()); }

// Each printed line is quoted and shortened by itself, so "12\n34" reads "12" / "34". An empty
// line still adds its two quotes, so text is empty before the first line only and no separator is
// lost.
std::string quotedPrinted(const page::Loss& loss)
{
    if (loss.printed.isEmpty())
        return "nothing";
    std::string text;
    for (const QString& line : loss.printed.split(u'\n')) {
        if (!text.empty())
            text += " / ";
        text += quoted(line, cp936::fromUnicode(line).size());
    }
    return text;
}

// The table whose rows a band prints.
const statement_layout::TableSpec* rowTable(const std::string& band)
{
    for (const statement_layout::TableSpec* table :
         {&statement_layout::balanceTable(), &statement_layout::transactionTable()})
        if (band == table->rowBand)
            return table;
    // Any other band has no table; place tests for this before it reads the title.
    return nullptr;
}

bool hasHeading(const statement_layout::TableSpec& table, const std::string& heading)
{
    // The headings are stored as UTF-8 and the loss carries code page 936 bytes, so a heading is
    // converted before the two are compared.
    return std::any_of(table.columns.begin(), table.columns.end(), [&heading](const auto& column) {
        return cp936::fromUnicode(QString::fromUtf8(column.heading)) == heading;
    });
}

// "单位净值 row 2"; where both tables have the heading, the table's title
// follows.
std::string place(const page::Loss& loss)
{
    if (loss.table.empty())
        return utf8(loss.name);
    std::string text = utf8(loss.name) + " row " + std::to_string(loss.row);
    const statement_layout::TableSpec* table = rowTable(loss.band);
    if (table && hasHeading(statement_layout::balanceTable(), loss.name)
        && hasHeading(statement_layout::transactionTable(), loss.name))
        text += std::string(" (") + table->title + ")";
    return text;
}

// Why the page shows less, where the values do not say it.
std::string cause(page::LossKind kind)
{
    // The limits come from the constants of the classes named here, so the message follows when
    // one of them changes.
    switch (kind) {
    case page::LossKind::LineCut:
    case page::LossKind::FieldDropped:
        return " (its line is longer than " + std::to_string(JobLines::kMaxLineRead) + " bytes)";
    case page::LossKind::ColumnCut:
        return " (longer than " + std::to_string(TfrmBillPrintJJJYDZD::kColumnSize) + " bytes)";
    default: return {};
    }
}

bool stopsLoss(const page::Loss& loss, StrictLosses strict)
{
    // All stops on names too, Figures on figure losses alone, and any other setting on nothing.
    return strict == StrictLosses::All || (strict == StrictLosses::Figures && loss.lossClass == page::LossClass::Figure);
}

std::string counted(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

void appendField(std::string& out, const char* key, std::string_view bytes)
{
    out += ",\"";
    out += key;
    out += "\":";
    json::appendBytes(out, bytes);
}

// At most kMostBytesKept of the bytes, and how many there were when more.
void appendKept(std::string& out, const char* key, std::string_view bytes)
{
    // A value of 1,500 bytes gives its first 1,024 and "value_bytes":1500; one of exactly 1,024 is
    // whole and gets no length member. The cut counts bytes, not characters.
    appendField(out, key, bytes.substr(0, kMostBytesKept));
    if (bytes.size() > kMostBytesKept)
        out += ",\"" + std::string(key) + "_bytes\":" + std::to_string(bytes.size());
}

} // namespace

const char* kindWord(page::LossKind kind)
{
    // toJson puts these words between quotes without escaping, so a new one must hold no quote,
    // backslash or control character.
    switch (kind) {
    case page::LossKind::HeaderFromLine0: return "header";
    case page::LossKind::LineCut: return "line";
    case page::LossKind::FieldDropped: return "field";
    case page::LossKind::ColumnCut: return "column";
    case page::LossKind::BeyondLines: return "lines";
    case page::LossKind::TitleCut: return "title";
    case page::LossKind::BoxCut: return "box";
    }
    // Reached only by a value outside the cases above, so the caller still gets a word and not a
    // null pointer.
    return "box";
}

std::string describe(const page::Loss& loss)
{
    if (loss.kind == page::LossKind::HeaderFromLine0)
        return "no header record: line 0 " + quotedValue(loss) + " read in its place";
    return place(loss) + ' ' + quotedValue(loss) + " prints " + quotedPrinted(loss) + cause(loss.kind);
}

std::string reportLine(std::string_view job, const std::vector<page::Loss>& losses)
{
    if (losses.empty())
        return {};
    std::string line(job);
    line += ": ";
    std::size_t names = 0;
    std::size_t figures = 0;
    std::vector<std::string> parts;
    for (const page::Loss& loss : losses) {
        // Every loss that is not a name counts as a figure, and figures goes on counting past the
        // limit: 23 of them give 20 descriptions and "3 more figures cut".
        if (loss.lossClass == page::LossClass::Name)
            ++names;
        else if (++figures <= kMostFiguresTold)
            parts.push_back(describe(loss));
    }
    if (figures > kMostFiguresTold)
        parts.push_back(counted(figures - kMostFiguresTold, "more figure cut", "more figures cut"));
    if (names > 0)
        parts.push_back(counted(names, "name shortened", "names shortened"));
    for (std::size_t i = 0; i < parts.size(); ++i)
        line += (i == 0 ? "" : "; ") + parts[i];
    return line;
}

bool stops(const std::vector<page::Loss>& losses, StrictLosses strict)
{
    return std::any_of(losses.begin(), losses.end(), [strict](const page::Loss& l) { return stopsLoss(l, strict); });
}

// Meant for losses on which stops returns true; with none that stop, the text would begin "0
// values would print cut: ".
std::string refusal(const std::vector<page::Loss>& losses, StrictLosses strict, std::size_t listed)
{
    // Points into losses, which outlives this call's use of it, so no loss is copied.
    std::vector<const page::Loss*> stopping;
    for (const page::Loss& loss : losses)
        if (stopsLoss(loss, strict))
            stopping.push_back(&loss);
    std::string text = counted(stopping.size(), "value would print cut: ", "values would print cut: ");
    const std::size_t shown = listed == 0 ? stopping.size() : std::min(listed, stopping.size());
    for (std::size_t i = 0; i < shown; ++i)
        text += (i == 0 ? "" : "; ") + describe(*stopping[i]);
    // With five stopping losses and listed 2, two are described and "; and 3 more" follows.
    if (shown < stopping.size())
        text += "; and " + counted(stopping.size() - shown, "more", "more");
    return text;
}

std::string toJson(const std::vector<page::Loss>& losses, std::size_t most)
{
    // The reader of manifest lines drops a list holding any byte below 0x20, so no tab or line end
    // may be put between members here.
    std::string out = "[";
    for (std::size_t i = 0; i < losses.size() && i < most; ++i) {
        const page::Loss& loss = losses[i];
        // Longer than the opening bracket means an object is already in, so a comma is due; no
        // losses give "[]".
        if (out.size() > 1)
            out += ',';
        out += "{\"kind\":\"";
        out += kindWord(loss.kind);
        out += loss.lossClass == page::LossClass::Name ? "\",\"class\":\"name\"" : "\",\"class\":\"figure\"";
        out += ",\"page\":" + std::to_string(loss.page);
        appendField(out, "band", loss.band);
        appendField(out, "element", loss.element);
        // A loss outside a table has no row, so its name goes under "label" instead of "column".
        if (!loss.table.empty()) {
            appendField(out, "table", loss.table);
            out += ",\"row\":" + std::to_string(loss.row);
            appendField(out, "column", loss.name);
        } else {
            appendField(out, "label", loss.name);
        }
        appendKept(out, "value", loss.value);
        // Turned back to code page 936 so that value and printed text can be compared byte for
        // byte and are cut by the same limit.
        appendKept(out, "printed", cp936::fromUnicode(loss.printed));
        out += '}';
    }
    return out + ']';
}

} // namespace mailsheet::losses
