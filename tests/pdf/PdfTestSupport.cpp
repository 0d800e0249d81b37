/*
 * Builds page documents from the installed fonts, runs command-line PDF tools on written files and
 * turns their output into values a test can compare. shapeRun lays a string out in one face and
 * textItem wraps such a run as a whole text item, from which smallStatement assembles its two
 * pages. On the reading side runCommand collects a tool's output, nonEmptyLines trims it, and
 * listFonts splits pdffonts' table into fields. Files belong in a TempDir, which has to outlive
 * the commands that read them.
 */
#include "pdf/PdfTestSupport.h"

#include <QImage>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace mailsheet::pdftest {

std::shared_ptr<const fonts::Face> uming() { return fonts::Face::open(kUming, 0); }
std::shared_ptr<const fonts::Face> microHei() { return fonts::Face::open(kMicroHei, 0); }
std::shared_ptr<const fonts::Face> dejaVu() { return fonts::Face::open(kDejaVu, 0); }

TempDir::TempDir()
{
    std::string pattern = "/tmp/mailsheet-pdf-XXXXXX";
    // mkdtemp overwrites the six X in place, so it gets the string's own buffer, and path_ is
    // taken from pattern after the call.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    // The default status of -1 stays, a value no exit code can have.
    if (!pipe)
        return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A shell ended by a signal also gives -1; a tool that is not installed shows up as the
    // shell's 127.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::string> nonEmptyLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // pdftotext ends a page with a form feed, hence \f among the blanks. On a line of blanks
        // alone this erase gets npos and empties it; the next one gets npos + 1, which is 0, and
        // leaves the empty string as it is.
        line.erase(0, line.find_first_not_of(" \f"));
        line.erase(line.find_last_not_of(" \f\r") + 1);
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

std::vector<FontListing> listFonts(const std::string& path)
{
    const CommandResult fonts = runCommand("pdffonts " + path);
    std::vector<FontListing> listed;
    if (fonts.status != 0)
        return listed;
    const std::vector<std::string> lines = nonEmptyLines(fonts.output);
    for (std::size_t i = 2; i < lines.size(); ++i) { // after the heading and its rule
        std::istringstream fields(lines[i]);
        FontListing font;
        std::string kind, program, embedded, subset, unicode;
        // Fields are split at blanks, so a two-word type such as "CID TrueType" fills kind and
        // program and is joined again below.
        fields >> font.name >> kind >> program >> font.encoding >> embedded >> subset >> unicode;
        font.type = kind + " " + program;
        font.flags = embedded + subset + unicode;
        listed.push_back(font);
    }
    return listed;
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a command opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

fonts::GlyphRun shapeRun(const std::shared_ptr<const fonts::Face>& face, double emPx, const QString& text, int from,
                         int to, bool emboldened)
{
    fonts::GlyphRun run;
    run.face = face;
    run.emPx = emPx;
    run.emboldened = emboldened;
    for (int i = from; i < to; ++i) {
        char32_t c = text[i].unicode();
        const int cluster = i;
        // A surrogate pair becomes one glyph whose cluster is the index of its high half. A pair
        // cut by to is not joined.
        if (text[i].isHighSurrogate() && i + 1 < to) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const std::uint32_t glyph = face->glyphIndex(c);
        run.glyphs.push_back(glyph);
        // With 2048 units per em, an advance of 1000 at 17 px is 8.3 and rounds to 8, or 9 when
        // emboldened.
        run.advances.push_back(std::round(face->advance(glyph) * emPx / face->unitsPerEm()) + (emboldened ? 1 : 0));
        run.clusters.push_back(cluster);
    }
    return run;
}

page::Text textItem(const std::shared_ptr<const fonts::Face>& face, double emPx, const QString& text, QPointF origin,
                    bool emboldened, QRgb color)
{
    page::Text item;
    item.element = "text";
    item.origin = origin;
    item.box = QRectF(origin.x(), origin.y() - 5, 100, 7);
    item.text = text;
    item.color = color;
    item.runs.push_back(shapeRun(face, emPx, text, 0, int(text.size()), emboldened));
    return item;
}

page::Document smallStatement(bool large)
{
    page::Document document;
    document.paper = QSizeF(210, 297);
    document.info.title = QStringLiteral("基金账户对账单");
    document.info.author = QStringLiteral("某某基金管理有限公司");
    document.info.subject = QStringLiteral("2024-01-01-2024-12-31");
    document.info.keywords = QStringLiteral("880012345678");
    page::Page first;
    first.operations.push_back(textItem(uming(), 21, QStringLiteral("基金账户对账单"), QPointF(15, 22)));
    first.operations.push_back(textItem(uming(), 16, QStringLiteral("客户名称：张三"), QPointF(15, 50), true));
    first.operations.push_back(textItem(dejaVu(), 16, QStringLiteral("Fund account 880012345678"), QPointF(15, 62)));
    page::Page second;
    second.operations.push_back(textItem(microHei(), 16, QStringLiteral("交易明细 申购 赎回"), QPointF(15, 20)));
    if (large) {
        QImage noise(1200, 1000, QImage::Format_RGB888);
        std::uint32_t state = 12345;
        for (int y = 0; y < noise.height(); ++y) {
            uchar* row = noise.scanLine(y);
            for (int x = 0; x < noise.width() * 3; ++x) {
                // The fixed seed makes the noise the same in each run. The product wraps modulo
                // 2^32, and the top byte is used because the low bits of such a generator repeat
                // after short periods.
                state = state * 1664525u + 1013904223u;
                row[x] = static_cast<uchar>(state >> 24);
            }
        }
        second.operations.push_back(page::Picture{"noise", QRectF(20, 100, 120, 100), noise, {}});
    }
    document.pages = {first, second};
    return document;
}

} // namespace mailsheet::pdftest
