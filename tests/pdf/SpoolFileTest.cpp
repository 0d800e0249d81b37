/*
 * Checks the spool file as a target for streamed PDF pages and as a source of the same bytes
 * afterwards, along with the messages it gives on failure. The tests steer it through process-wide
 * settings, namely TMPDIR, the file size limit and a signal handler, and put these back when done.
 */
#include "files/SpoolFile.h"

#include "pdf/PdfTestSupport.h"
#include "pdf/PdfWriter.h"
#include "text/Error.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/resource.h>

namespace mailsheet::pdf {
namespace {

using namespace pdftest;

// Points TMPDIR somewhere for one test.
class ScopedTmpDir {
public:
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    explicit ScopedTmpDir(const std::string& folder)
    {
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~ScopedTmpDir()
    {
        // An empty old_ stands for a variable that was not set, so it is removed again.
        if (old_.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", old_.c_str(), 1);
    }

private:
    std::string old_;
};

page::Document twoPages()
{
    page::Document document;
    for (const char* words : {"对账单 第一页", "交易流水 第二页"}) {
        page::Page page;
        const QString text = QString::fromUtf8(words);
        page.operations.push_back(page::Text{"t", QRectF(10, 10, 100, 8), QPointF(10, 16), text,
                                             {shapeRun(uming(), 16, text, 0, int(text.size()))}, qRgb(0, 0, 0)});
        document.pages.push_back(page);
    }
    return document;
}

// The spool file takes the streamed PDF and gives back exactly its bytes,
// and no file of it shows in the temporary folder while it exists.
TEST(SpoolFileTest, GivesBackTheStreamedPdfWithoutANameInTheFolder)
{
    TempDir dir;
    const ScopedTmpDir tmp(dir.path());
    const page::Document document = twoPages();
    // Declared before the writer, which is given its address, so it is also destroyed after it.
    files::SpoolFile spool;
    PageWriter writer(&spool);
    writer.begin(document.paper);
    for (const page::Page& page : document.pages)
        writer.addPage(page::Page(page));
    writer.end(document.info);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    std::string back;
    spool.readBack([&](std::string_view piece) {
        back.append(piece);
        return true;
    });
    EXPECT_EQ(spool.size(), back.size());
    EXPECT_TRUE(back == render(document)) << "spooled bytes differ from the rendered PDF";
}

TEST(SpoolFileTest, FailuresSayWhereAndWhy)
{
    TempDir dir;
    {
        const ScopedTmpDir tmp(dir.file("missing"));
        try {
            files::SpoolFile spool;
            ADD_FAILURE() << "no error without a folder";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create a spool file in " + dir.file("missing") +
                                                 ": No such file or directory");
        }
    }
    // A disk that fills up: the process may write no more than 64 KiB to a file.
    const ScopedTmpDir tmp(dir.path());
    files::SpoolFile spool;
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process; ignored, it lets the write fail with an error
    // instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit drops, so the old one can be restored without privileges.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Kept for checking after the limit is lifted, since test output going to a file would be
    // limited too.
    std::string message;
    try {
        spool.write(std::string(100 * 1024, 'x'));
    } catch (const Error& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(message, "Cannot write the spool file in " + dir.path() + ": File too large");
}

} // namespace
} // namespace mailsheet::pdf
