// Speed of the PDF writer: the two font subsetters on glyph sets of a
// statement's size, and rendering a typical two-page statement (about 150 text
// items, two faces, a picture) to PDF bytes, subsetting included.
// Run: build/bench/bench_subset

#include "fonts/Face.h"
#include "pdf/FontSubsetter.h"
#include "pdf/PdfTestSupport.h"
#include "pdf/PdfWriter.h"
#include "text/Cp936.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <string>
#include <vector>

namespace {

using namespace mailsheet;

// Sets the subsetter alone and leaves each other option at its default, so two runs differ in
// nothing but the subsetter.
pdf::Options optionsWith(pdf::Subsetter subsetter)
{
    pdf::Options o;
    o.subsetter = subsetter;
    return o;
}

// The first `count` characters of the common Chinese characters of code page
// 936 (row 16 on), then ASCII letters and digits: a statement's mix.
std::vector<std::uint32_t> glyphSet(const fonts::Face& face, int chinese, int ascii)
{
    std::string bytes;
    // Each row of the code page holds 94 characters, so i / 94 picks the lead byte and i % 94 the
    // trail byte: i = 93 gives B0 FE, i = 94 gives B1 A1, and a count of 210 ends at B2 B6. The
    // lead byte would pass 0xFF from i = 7520 on.
    for (int i = 0; i < chinese; ++i) {
        bytes += static_cast<char>(0xB0 + i / 94);
        bytes += static_cast<char>(0xA1 + i % 94);
    }
    // left() binds to the ASCII literal alone, so the Chinese part is never cut. 40 takes the
    // digits, the capitals and "abcd"; the literal has 69 characters, and a larger count adds no
    // more.
    const QString text = cp936::toUnicode(bytes) + QString("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.,:-()%").left(ascii);
    std::vector<std::uint32_t> glyphs;
    // Goes by code point, not by UTF-16 unit. The glyphs stay in text order, neither sorted nor
    // freed of duplicates.
    for (const char32_t c : text.toUcs4())
        glyphs.push_back(face.glyphIndex(c));
    return glyphs;
}

// Opening the face and looking up glyphs come before the timed loop, so only the subsetting is
// measured. The same faceIndex must go to both open() and subsetFont(), because glyph numbers hold
// only within one face.
void subsetBench(benchmark::State& state, const char* path, int faceIndex, int chinese, int ascii, pdf::Subsetter subsetter)
{
    const auto face = fonts::Face::open(path, faceIndex);
    const std::vector<std::uint32_t> glyphs = glyphSet(*face, chinese, ascii);
    std::size_t bytes = 0, kept = 0;
    for (auto _ : state) {
        const pdf::FontSubset subset = pdf::subsetFont(face->fileData(), faceIndex, glyphs, subsetter);
        bytes = subset.program.size();
        kept = subset.glyphs.size();
        // Keeps the optimizer from dropping work whose result is otherwise barely used.
        benchmark::DoNotOptimize(subset.program.data());
    }
    // The size of the subset's own glyph list from the last pass, not the number of glyphs asked
    // for.
    state.counters["glyphs"] = double(kept);
    state.counters["bytes"] = double(bytes);
}

// Both subsetters get the same 210 + 40 characters, so their times and byte counters can be
// compared directly.
void BM_SubsetUmingMinimal(benchmark::State& s) { subsetBench(s, pdftest::kUming, 0, 210, 40, pdf::Subsetter::Minimal); }
void BM_SubsetUmingHarfBuzz(benchmark::State& s) { subsetBench(s, pdftest::kUming, 0, 210, 40, pdf::Subsetter::HarfBuzz); }
void BM_SubsetMicroHeiMinimal(benchmark::State& s) { subsetBench(s, pdftest::kMicroHei, 0, 100, 20, pdf::Subsetter::Minimal); }
void BM_SubsetMicroHeiHarfBuzz(benchmark::State& s) { subsetBench(s, pdftest::kMicroHei, 0, 100, 20, pdf::Subsetter::HarfBuzz); }
BENCHMARK(BM_SubsetUmingMinimal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubsetUmingHarfBuzz)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubsetMicroHeiMinimal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubsetMicroHeiHarfBuzz)->Unit(benchmark::kMicrosecond);

// A statement as the layout gives it: per page a title, a header block of
// labels and values, a table of transactions with frames, and a logo.
page::Document statement()
{
    using pdftest::textItem;
    const auto uming = pdftest::uming();
    const auto heading = pdftest::microHei();
    // Paired with the values by index: the loop below runs over the labels, so both lists must
    // keep the same length.
    const QStringList labels = {"客户名称：", "基金账号：", "证件号码：", "联系地址：", "邮政编码：", "对账期间："};
    const QStringList values = {"张三丰", "110022334455", "110101198001011234", "北京市西城区金融大街35号",
                                "100033", "2026年11月01日至2026年11月30日"};
    const QString fund = "明远中证海外中国互联网50交易型开放式指数证券投资基金联接基金";
    const QString agency = "上海天天向上基金销售有限公司";
    QImage logo(120, 40, QImage::Format_RGB32);
    // A QImage made from a size and format starts with uninitialised pixels; without the fill the
    // picture's data, and so the output size, could vary between runs.
    logo.fill(qRgb(180, 30, 40));

    page::Document document;
    document.info.title = "基金对账单";
    for (int p = 0; p < 2; ++p) {
        page::Page page;
        page.operations.push_back(page::Picture{"logo", QRectF(15, 10, 30, 10), logo, {}});
        page.operations.push_back(textItem(heading, 21, "基金账户对账单", QPointF(80, 20), true));
        // The baseline runs down the page: six header lines take it from 35 to 71, the column
        // titles sit at 75, and the rows go from 81 to 129, well above the footer at 270.
        double y = 35;
        for (int i = 0; i < labels.size(); ++i, y += 6) {
            page.operations.push_back(textItem(uming, 16, labels[i], QPointF(15, y)));
            page.operations.push_back(textItem(uming, 16, values[i], QPointF(40, y)));
        }
        const QStringList columns = {"确认日期", "业务类型", "基金名称", "确认金额", "确认份额", "手续费", "单位净值"};
        for (int c = 0; c < columns.size(); ++c)
            page.operations.push_back(textItem(uming, 15, columns[c], QPointF(15 + 26 * c, y + 4), true));
        y += 10;
        // Nine rows keep the date at eight digits, 20261101 to 20261109; a tenth would make it
        // nine. Frames are 6 high at a step of 6, so they meet without gaps.
        for (int row = 0; row < 9; ++row, y += 6) {
            page.operations.push_back(page::Frame{"row", QRectF(14, y - 4.5, 182, 6), qRgb(255, 255, 255), {}});
            const QStringList cells = {QString("2026110%1").arg(row + 1), row % 2 ? "赎回" : "申购", fund.left(12),
                                       QString("%1.00").arg(10000 + 37 * row), QString("%1.26").arg(3101 + row),
                                       "15.00", "3.2198"};
            for (int c = 0; c < cells.size(); ++c)
                page.operations.push_back(textItem(uming, 15, cells[c], QPointF(15 + 26 * c, y)));
        }
        // Put ahead of the two footer texts, which lie on it at 277, so that drawing in list order
        // does not cover them.
        page.operations.push_back(page::Fill{"footer", QRectF(10, 270, 190, 12), qRgb(235, 235, 235), {}});
        page.operations.push_back(textItem(uming, 14, "销售机构：" + agency, QPointF(15, 277)));
        page.operations.push_back(textItem(uming, 14, QString("第%1页 共2页").arg(p + 1), QPointF(170, 277)));
        document.pages.push_back(page);
    }
    return document;
}

void renderBench(benchmark::State& state, pdf::Subsetter subsetter)
{
    const page::Document document = statement();
    std::size_t items = 0;
    // Counts text items only: 1 title, 12 header texts, 7 column titles, 63 cells and 2 footer
    // texts make 85 a page, 170 in all.
    for (const page::Page& page : document.pages)
        for (const page::Operation& operation : page.operations)
            items += std::holds_alternative<page::Text>(operation);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string pdf = pdf::render(document, optionsWith(subsetter));
        bytes = pdf.size();
        benchmark::DoNotOptimize(pdf.data());
    }
    state.counters["texts"] = double(items);
    state.counters["bytes"] = double(bytes);
}

void BM_RenderStatementMinimal(benchmark::State& s) { renderBench(s, pdf::Subsetter::Minimal); }
void BM_RenderStatementHarfBuzz(benchmark::State& s) { renderBench(s, pdf::Subsetter::HarfBuzz); }
BENCHMARK(BM_RenderStatementMinimal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderStatementHarfBuzz)->Unit(benchmark::kMicrosecond);

} // namespace

// Defines main(), so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
