// The error box under a virtual X server shows its message as plain text: a
// job path holding markup is shown as written, never rendered (an image tag
// would load a local file into the box).

#include "e2e/MailsheetSandbox.h"
#include "support/Tool.h"
#include "support/XvfbServer.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace mailsheet::e2e {
namespace {

constexpr int kPaintTimeoutMs = 10'000;
constexpr int kCloseTimeoutMs = 30'000;

// A job folder named with markup, and its look-alike: the same characters
// with parentheses for the angle brackets. As plain text both take about the
// same ink; rendered, the markup's boxes differ from the look-alike's by far.
struct MarkupCase {
    const char* name;
    const char* folder;
    const char* lookAlike;
};

void PrintTo(const MarkupCase& c, std::ostream* os) { *os << c.name; }

const MarkupCase kMarkupCases[] = {
    // Rendered: twelve bold x instead of 96 characters.
    {"BoldTags", "<b>x</b><b>x</b><b>x</b><b>x</b><b>x</b><b>x</b><b>x</b><b>x</b><b>x</b><b>x</b><b>x</b><b>x</b>",
     "(b)x(/b)(b)x(/b)(b)x(/b)(b)x(/b)(b)x(/b)(b)x(/b)(b)x(/b)(b)x(/b)(b)x(/b)(b)x(/b)(b)x(/b)(b)x(/b)"},
    // Rendered: the black square of black.png in the working folder.
    {"ImageTag", "<img src=black.png>", "(img src=black.png)"},
};

// Dark grey to black pixels: text. The icon's red is left out.
int textInk(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int ink = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            const int spread = std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)});
            ink += qGray(p) < 128 && spread < 40 ? 1 : 0;
        }
    }
    return ink;
}

QImage grabWindow(const QString& display, const QString& window)
{
    const ToolResult shot = runTool(QStringLiteral("import"), {QStringLiteral("-display"), display,
                                                                QStringLiteral("-window"), window, QStringLiteral("png:-")});
    return shot.ok() ? QImage::fromData(shot.output, "PNG") : QImage();
}

struct Box {
    QString window;
    int ink = 0;
    RunResult run;
};

// Runs a job that fails with "Cannot open file PATH", reads the ink of its
// box once painted, and closes the box.
Box errorBoxFor(const MailsheetSandbox& sandbox, const XvfbServer& xvfb, const QString& jobPath)
{
    Box box;
    const auto process = sandbox.start({jobPath, QStringLiteral("/FieldSeparator,"), QStringLiteral("/TextQualifier@")},
                                       sandbox.onDisplay(xvfb));
    box.window = xvfb.findWindow(QStringLiteral("单封打印"), kWindowTimeoutMs);
    if (!box.window.isEmpty()) {
        // Mapped may come before painted: the same picture twice is the painted box.
        QImage previous;
        QImage shot = grabWindow(xvfb.display(), box.window);
        for (const QDeadlineTimer painted(kPaintTimeoutMs);
             (shot.isNull() || shot != previous || textInk(shot) == 0) && !painted.hasExpired();) {
            QThread::msleep(200);
            previous = shot;
            shot = grabWindow(xvfb.display(), box.window);
        }
        box.ink = textInk(shot);
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("key"), QStringLiteral("--window"), box.window, QStringLiteral("Return")},
                kCloseTimeoutMs, xvfb.display());
    }
    if (!process->waitForFinished(kCloseTimeoutMs))
        process->kill();
    process->waitForFinished();
    box.run = MailsheetSandbox::resultOf(*process);
    return box;
}

class E2eErrorBoxTest : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(E2eErrorBoxTest, ShowsTheJobPathAsWritten)
{
    const MarkupCase& c = GetParam();
    const XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running()) << "cannot start a virtual X server: " << xvfb.failure().toStdString();
    const MailsheetSandbox sandbox;
    // The program's working folder is the sandbox's.
    QImage black(400, 400, QImage::Format_RGB32);
    black.fill(Qt::black);
    ASSERT_TRUE(black.save(sandbox.outside(QStringLiteral("black.png")), "PNG"));
    const QString markupPath = sandbox.outside(QString::fromUtf8(c.folder) + QStringLiteral("/missing.job"));
    const QString lookAlikePath = sandbox.outside(QString::fromUtf8(c.lookAlike) + QStringLiteral("/missing.job"));

    const Box markup = errorBoxFor(sandbox, xvfb, markupPath);
    const Box lookAlike = errorBoxFor(sandbox, xvfb, lookAlikePath);

    ASSERT_FALSE(markup.window.isEmpty()) << "no box; standard error: [" << markup.run.standardError.toStdString() << "]";
    ASSERT_FALSE(lookAlike.window.isEmpty()) << "no box for the look-alike";
    EXPECT_TRUE(markup.run.finished && markup.run.exitCode == 1) << "exit status " << markup.run.exitCode;
    EXPECT_EQ(markup.run.message().toStdString(), "Cannot open file " + markupPath.toStdString() + ".");
    ASSERT_GT(lookAlike.ink, 0);
    const double ratio = double(markup.ink) / lookAlike.ink;
    EXPECT_TRUE(ratio > 0.8 && ratio < 1.25)
        << "the box with markup has " << markup.ink << " pixels of ink, its look-alike " << lookAlike.ink;
}

INSTANTIATE_TEST_SUITE_P(Paths, E2eErrorBoxTest, ::testing::ValuesIn(kMarkupCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mailsheet::e2e
