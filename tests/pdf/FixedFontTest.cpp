// The layout's own texts (page::Text::fixed) go to fonts of their own, made
// once per thread and reused by later documents of the layout.

#include "pdf/PdfFont.h"
#include "pdf/PdfTestSupport.h"
#include "pdf/PdfWriter.h"

#include <gtest/gtest.h>

#include <exception>
#include <map>
#include <regex>
#include <thread>

namespace mailsheet::pdf {
namespace {

using namespace pdftest;

// One customer's statement: the layout's captions in UMing and MicroHei, a
// footer note in DejaVu that only the layout prints, and the customer's own
// texts in UMing and MicroHei (sharing some characters with the captions).
// extraCaption is one more caption, as a second layout would have.
struct Statement {
    page::Document document;
    std::vector<std::vector<QString>> strings; // per page, in drawing order

    Statement(const QString& customer, const QString& amount, const QString& extraCaption = {})
    {
        document.info.title = "基金账户对账单";
        page::Page first;
        add(first, textItem(uming(), 21, "基金账户对账单", QPointF(15, 22)), true);
        add(first, textItem(uming(), 16, "客户名称", QPointF(15, 40)), true);
        add(first, textItem(uming(), 16, customer, QPointF(15, 50), true), false);
        add(first, textItem(microHei(), 16, "交易明细 申购 赎回", QPointF(15, 70)), true);
        add(first, textItem(microHei(), 16, "申购 " + amount, QPointF(15, 80)), false);
        if (!extraCaption.isEmpty())
            add(first, textItem(uming(), 16, extraCaption, QPointF(15, 90)), true);
        add(first, textItem(dejaVu(), 12, "Net asset values are not guaranteed.", QPointF(15, 280)), true);
        document.pages.push_back(first);

        page::Page second;
        add(second, textItem(uming(), 16, "合计 " + amount, QPointF(15, 20), true), false);
        add(second, textItem(uming(), 12, "本对账单仅供参考", QPointF(15, 280)), true);
        document.pages.push_back(second);
    }

    void add(page::Page& page, page::Text text, bool fixed)
    {
        text.fixed = fixed;
        strings.resize(document.pages.size() + 1);
        strings.back().push_back(text.text);
        page.operations.push_back(std::move(text));
    }
};

// Runs f on a thread of its own, which starts with an empty font cache.
template<typename F>
auto onNewThread(F f)
{
    decltype(f()) result{};
    std::exception_ptr error;
    std::thread([&] {
        try {
            result = f();
        } catch (...) {
            error = std::current_exception();
        }
    }).join();
    if (error)
        std::rethrow_exception(error);
    return result;
}

struct OutputCase {
    Subsetter subsetter;
    bool pdfa;
};

class FixedFontTest : public ::testing::TestWithParam<OutputCase> {
protected:
    Options options(bool flipPdfa = false) const
    {
        Options o;
        o.pdfa = GetParam().pdfa != flipPdfa ? PdfA::A1b : PdfA::None;
        o.subsetter = GetParam().subsetter;
        return o;
    }
};

// A batch on one thread: each statement's bytes are the ones a fresh process
// gives it, whether its fixed fonts were made for it or taken from the cache.
TEST_P(FixedFontTest, CachedFontsGiveTheBytesOfAFreshRender)
{
    struct Step {
        QString customer, amount, extraCaption;
        bool flipPdfa;
        std::uint64_t hits; // fixed fonts taken from the cache
    };
    const std::vector<Step> batch = {
        {"李四光", "88.00", "", true, 0},             // fills the cache, other PDF/A choice
        {"王五岳", "9,999.99", "", false, 3},         // other customer, same captions: all three reused
        {"张三丰", "1,234.56", "备注：年度", false, 2}, // UMing captions differ: that font is made anew
        {"张三丰", "1,234.56", "", false, 3},
        {"李四光", "88.00", "", true, 3},
    };
    struct Rendered {
        std::vector<std::string> bytes;
        std::vector<std::uint64_t> hits;
    };
    const Rendered rendered = onNewThread([&] {
        Rendered r;
        for (const Step& step : batch) {
            const std::uint64_t before = fixedFontCacheHits();
            r.bytes.push_back(render(Statement(step.customer, step.amount, step.extraCaption).document, options(step.flipPdfa)));
            r.hits.push_back(fixedFontCacheHits() - before);
        }
        return r;
    });
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const Step& step = batch[i];
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(rendered.hits[i], step.hits);
        const std::string fresh = onNewThread([&] {
            return render(Statement(step.customer, step.amount, step.extraCaption).document, options(step.flipPdfa));
        });
        EXPECT_TRUE(rendered.bytes[i] == fresh) << "the bytes differ from a fresh render";
    }
}

// What readers find in a statement whose fixed fonts came from the cache: a
// fixed and an own font for a face both kinds of text use, only a fixed one
// for the face of the footer note, and every text back as it was written.
TEST_P(FixedFontTest, ReadersFindEveryFontAndText)
{
    TempDir dir;
    render(Statement("王五岳", "9,999.99").document, options());
    const std::uint64_t before = fixedFontCacheHits();
    const Statement statement("张三丰", "1,234.56");
    const std::string path = dir.file("statement.pdf");
    writeBytes(path, render(statement.document, options()));
    ASSERT_EQ(fixedFontCacheHits() - before, 3u);

    const CommandResult check = runCommand("qpdf --check " + path);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos) << check.output;

    std::map<std::string, int> fontsPerFace;
    for (const FontListing& font : listFonts(path)) {
        SCOPED_TRACE(font.name);
        EXPECT_TRUE(std::regex_match(font.name, std::regex("[A-Z]{6}\\+.+")));
        EXPECT_EQ(font.type, "CID TrueType");
        EXPECT_EQ(font.flags, "yesyesyes");
        ++fontsPerFace[font.name.substr(7)];
    }
    EXPECT_EQ(fontsPerFace, (std::map<std::string, int>{{"UMingCN", 2}, {"WenQuanYiMicroHei", 2}, {"DejaVuSans", 1}}));

    for (std::size_t p = 0; p < statement.strings.size(); ++p) {
        const std::string number = std::to_string(p + 1);
        const CommandResult text = runCommand("pdftotext -f " + number + " -l " + number + " " + path + " -");
        ASSERT_EQ(text.status, 0) << text.output;
        std::vector<std::string> expected;
        for (const QString& s : statement.strings[p])
            expected.push_back(s.toStdString());
        EXPECT_EQ(nonEmptyLines(text.output), expected) << "page " << number;
    }

    const CommandResult info = runCommand("pdfinfo " + path);
    EXPECT_EQ(info.output.find("PDF subtype:    PDF/A-1b\n") != std::string::npos, GetParam().pdfa) << info.output;
    if (GetParam().pdfa) {
        const std::string qdf = dir.file("qdf.pdf");
        ASSERT_EQ(runCommand("qpdf --qdf --object-streams=disable " + path + " " + qdf).status, 0);
        const std::string body = readBytes(qdf);
        std::size_t cidSets = 0;
        for (std::size_t at = body.find("/CIDSet"); at != std::string::npos; at = body.find("/CIDSet", at + 1))
            ++cidSets;
        EXPECT_EQ(cidSets, 5u);
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, FixedFontTest,
                         ::testing::Values(OutputCase{Subsetter::Minimal, false}, OutputCase{Subsetter::HarfBuzz, false},
                                           OutputCase{Subsetter::Minimal, true}, OutputCase{Subsetter::HarfBuzz, true}),
                         [](const ::testing::TestParamInfo<OutputCase>& info) {
                             return std::string(info.param.subsetter == Subsetter::Minimal ? "Minimal" : "HarfBuzz") +
                                    (info.param.pdfa ? "PdfA" : "");
                         });

} // namespace
} // namespace mailsheet::pdf
