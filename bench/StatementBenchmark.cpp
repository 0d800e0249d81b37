// Speed of the stages of a statement job, on jobs of growing size:
// preparation (tables from job lines), a whole report run (layout with cell
// fitting), and a PDF. Run: build/bench/bench_statement

#include "boxes/TMeasuringForm.h"
#include "jobfile/JobLines.h"
#include "pdf/PdfWriter.h"
#include "render/JobHandOver.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Cp936.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace mailsheet;

std::string gbk(const char* utf8) { return cp936::fromUnicode(QString::fromUtf8(utf8)); }

// A job with the given number of balance and of transaction records.
std::string job(int records)
{
    // The texts are turned into code page 936 once, before the record loop, so building a job of
    // 1000 records does not repeat the conversion of the two long names.
    const std::string fund = gbk("明远中证海外中国互联网50交易型开放式指数证券投资基金联接基金");
    const std::string agency = gbk("上海天天向上基金销售有限公司");
    std::string text = "x\r\n0\r\n20261101\r\n20261130\r\n\"1\"";
    // With the leading "1" this makes a record of 35 fields, numbers 2 to 35 all holding the same
    // name. BM_PdfBatch relies on finding that name here to replace it.
    for (int f = 2; f <= 35; ++f)
        text += ",\"" + gbk("张三丰") + "\"";
    text += "\r\n";
    for (int i = 0; i < records; ++i) {
        // The amounts fit together: 12345.67 times 3.2150, rounded, is 39691.33.
        text += "\"2\",\"110022\",\"" + fund + "\",\"a\",\"b\",\"12345.67\",\"\",\"\",\"\",\"3.2150\",\"\",\"39691.33\",\"" +
                agency + "\"\r\n";
        text += "\"3\",\"\",\"\",\"\",\"\",\"\",\"20261103\",\"\",\"" + gbk("申购") + "\",\"\",\"" + fund +
                "\",\"\",\"10000.00\",\"3101.26\",\"15.00\",\"3.2198\",\"" + agency + "\"\r\n";
    }
    return text;
}

struct Fixture {
    explicit Fixture(int records)
    {
        // The lines must be filled before the hand-over. Since members are destroyed in reverse
        // order, the form goes before the lines it was given.
        lines.setText(job(records));
        handOverJob(form, lines, ",", "\"");
    }
    JobLines lines;
    TfrmBillPrintJJJYDZD form;
};

void BM_Prepare(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Set to true afresh, so that no pass starts with what an earlier one left in it.
        bool print = true;
        f.form.QuickRepBeforePrint(f.form, print);
    }
    // Each record number stands for two lines, one of type 2 and one of type 3: with Arg(10) a
    // pass counts as 20 items. The type 1 line is not counted.
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

void BM_ReportRun(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(f.form.prepare());
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

void BM_Pdf(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)));
    // The layout runs once, outside the timed loop, so only the writing of the PDF is measured.
    const page::Document document = f.form.prepare();
    for (auto _ : state)
        benchmark::DoNotOptimize(pdf::render(document));
    state.counters["pages"] = static_cast<double>(document.pages.size());
}

// From 10 to 1000 the records grow a hundredfold, so a time that grows much more than that shows a
// stage whose cost is not linear.
BENCHMARK(BM_Prepare)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReportRun)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pdf)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// A batch as mailsheet-render writes it: statements of different customers
// and amounts in turn, so the layout's own texts repeat from document to
// document while the job's texts change. Counts the share of glyphs drawn
// by texts the engine marks fixed.
void BM_PdfBatch(benchmark::State& state)
{
    const int records = static_cast<int>(state.range(0));
    const char* const names[] = {"张三丰", "李四光", "王五岳", "赵六合", "孙七星", "周八方", "吴九州", "郑十全"};
    std::vector<page::Document> documents;
    for (const char* name : names) {
        std::string text = job(records);
        const std::string from = gbk("张三丰"), to = gbk(name);
        // The search goes on behind the inserted name. For the first customer the new name equals
        // the old one, so searching again from the same place would never end.
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        // The number of documents made so far sets the amount: 10000.00 for the first, 10137.00
        // for the second, 10959.00 for the eighth.
        const std::string amount = std::to_string(10000 + 137 * documents.size()) + ".00";
        for (std::size_t at = text.find("10000.00"); at != std::string::npos; at = text.find("10000.00", at + amount.size()))
            text.replace(at, 8, amount);
        JobLines lines;
        lines.setText(text);
        TfrmBillPrintJJJYDZD form;
        handOverJob(form, lines, ",", "\"");
        documents.push_back(form.prepare());
    }
    // The share is taken from the first document alone and stands for the whole batch.
    std::size_t glyphs = 0, fixedGlyphs = 0;
    for (const page::Page& page : documents.front().pages)
        for (const page::Operation& operation : page.operations)
            if (const auto* text = std::get_if<page::Text>(&operation))
                for (const fonts::GlyphRun& run : text->runs) {
                    glyphs += run.glyphs.size();
                    fixedGlyphs += text->fixed ? run.glyphs.size() : 0;
                }
    // Runs on across passes, so neighbouring passes render different customers and the ninth comes
    // back to the first. The time reported is that of one document, not of all eight.
    std::size_t next = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pdf::render(documents[next++ % documents.size()]));
    state.counters["pages"] = static_cast<double>(documents.front().pages.size());
    state.counters["fixedGlyphShare"] = glyphs ? double(fixedGlyphs) / double(glyphs) : 0.0;
}

BENCHMARK(BM_PdfBatch)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// What encryption adds to one statement: the keys and salts of a document
// (the user password's two hashes), made for that many documents at once,
// each with a password of its own; the time is per document. Then the same
// PDF encrypted.
void BM_EncryptionKeys(benchmark::State& state)
{
    std::vector<pdf::Passwords> passwords;
    for (int i = 0; i < state.range(0); ++i)
        passwords.push_back({files::Secret("Pw-" + std::to_string(100000 + i)), {}});
    for (auto _ : state)
        benchmark::DoNotOptimize(pdf::documentKeys(passwords).back().values.u);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["perDocument"] =
        benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_PdfEncrypted(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)));
    const page::Document document = f.form.prepare();
    pdf::Options options;
    options.encryption = pdf::Passwords{files::Secret(std::string_view("19800101")), {}};
    for (auto _ : state)
        benchmark::DoNotOptimize(pdf::render(document, options));
}

BENCHMARK(BM_EncryptionKeys)->Arg(1)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfEncrypted)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TMeasuringForm boxes;
    // Must be set before the benchmarks run, as the layout's cell fitting measures in these boxes.
    // It is cleared again below because the boxes end with main.
    frmMailsheet = &boxes;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    frmMailsheet = nullptr;
    return 0;
}
