#include "files/ReadAll.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace mailsheet::files {
namespace {

// What a stream holding `written` gives back when read to `limit`: all of it,
// or exactly the limit's worth of a larger input (so a caller asking for
// N + 1 bytes tells a too-large input by its size), whatever the size hint.
struct ReadCase {
    const char* name;
    std::size_t written;
    std::size_t limit;
    std::size_t expected; // the size hint
    std::size_t read;
};

const ReadCase kReads[] = {
    {"empty", 0, 100, 0, 0},
    {"whole_input", 1000, 2000, 0, 1000},
    {"cut_at_the_limit", 300000, 70001, 0, 70001},
    {"hint_larger_than_the_input", 10, 100, 50, 10},
    {"hint_beyond_the_limit", 200000, 100000, 1 << 30, 100000},
    {"input_of_exactly_the_limit", 65536, 65536, 65536, 65536},
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadAllTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadAllTest, ReadsToTheEndOrTheLimit)
{
    const ReadCase& c = GetParam();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string input(c.written, '\0');
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = char('a' + i % 26);
    // Written from another thread: the stream holds less than the larger
    // inputs. No SIGPIPE once the reader has stopped at its limit.
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = ::send(fds[1], input.data() + done, input.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                break; // the reader stopped at its limit and closed its end
            done += std::size_t(n);
        }
        ::close(fds[1]);
    });
    const std::optional<std::string> bytes = readAll(fds[0], c.limit, c.expected);
    ::close(fds[0]);
    writer.join();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), c.read);
    EXPECT_TRUE(*bytes == input.substr(0, c.read));
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadAllTest, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadAll, ReadErrorGivesNothingWithItsReason)
{
    errno = 0;
    EXPECT_EQ(readAll(-1, 10), std::nullopt);
    EXPECT_EQ(errno, EBADF);
}

} // namespace
} // namespace mailsheet::files
