#include "files/WriteAll.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace mailsheet::files {
namespace {

// A pipe takes 64 KiB at a time, so pieces this large come through in many
// short writes, some ending inside a piece and some between two; more pieces
// than one call passes on, and empty ones among them, must all arrive in order.
TEST(WriteAll, EveryPieceArrivesWholeAndInOrderThroughShortWrites)
{
    std::vector<std::string> pieces;
    for (int i = 0; i < 11; ++i)
        pieces.push_back(i % 4 == 1 ? std::string() : std::string(std::size_t(40000 + 777 * i), char('a' + i)));
    std::string expected;
    for (const std::string& piece : pieces)
        expected += piece;

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string received;
    std::thread reader([&] {
        char buffer[5000];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            received.append(buffer, std::size_t(n));
    });
    const bool ok = writeAll(ends[1], {pieces[0], pieces[1], pieces[2], pieces[3], pieces[4], pieces[5], pieces[6],
                                       pieces[7], pieces[8], pieces[9], pieces[10]});
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);

    EXPECT_TRUE(ok);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

// A failed write is false with errno saying why, for the caller's message.
TEST(WriteAll, FailureKeepsItsReason)
{
    struct Case {
        const char* what;
        int fd;
        int error;
    };
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    for (const Case& c : {Case{"a full device", full, ENOSPC}, Case{"a file open for reading", readOnly, EBADF},
                          Case{"no file", -1, EBADF}}) {
        errno = 0;
        EXPECT_FALSE(writeAll(c.fd, "statement")) << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
    }
    ::close(full);
    ::close(readOnly);
}

} // namespace
} // namespace mailsheet::files
