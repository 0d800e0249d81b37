/*
 * Exercises readSecretFile on real files with chosen permission bits, and Secret's copying, moving
 * and truncating in memory. The fixture gives each file test its own temporary folder and removes
 * it afterwards. Refusals are compared by their full message, so a changed wording fails here too.
 */
#include "files/Secret.h"

#include "text/Error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace mailsheet::files {
namespace {

class SecretFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = "/tmp/mailsheet-secret-XXXXXX";
        // mkdtemp fills in the X's in place, so pattern holds the real folder name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string write(const std::string& name, const std::string& bytes, mode_t mode)
    {
        const std::string path = folder_ + "/" + name;
        // The temporary stream closes at the end of this statement, before chmod sets the exact
        // mode whatever the umask.
        std::ofstream(path, std::ios::binary) << bytes;
        ::chmod(path.c_str(), mode);
        return path;
    }

    std::string folder_;
};

std::string messageOf(const std::string& path, std::size_t limit)
{
    try {
        readSecretFile(path, limit);
    } catch (const Error& e) {
        return e.what();
    }
    // No error gives an empty string, which matches none of the expected messages.
    return {};
}

TEST_F(SecretFileTest, ReadsAFilePrivateToItsOwnerWhole)
{
    // 0620 passes: group write is accepted, only reading by others matters.
    for (const mode_t mode : {0600, 0400, 0700, 0620}) {
        // The explicit length keeps the zero byte; 6 + 1 + 1 + 6 = 14 bytes, exactly the limit.
        const std::string path = write("key", std::string("line 1\n\0line 2", 14), mode);
        EXPECT_EQ(readSecretFile(path, 14).view(), std::string_view("line 1\n\0line 2", 14)) << std::oct << mode;
    }
    EXPECT_TRUE(readSecretFile(write("empty", "", 0600), 10).empty());
}

TEST_F(SecretFileTest, RefusesFilesOthersCanReadOrThatAreTooLargeOrMissing)
{
    for (const mode_t mode : {0640, 0604, 0644, 0666}) {
        const std::string path = write("passwords", "880012345678\tsecret\n", mode);
        EXPECT_EQ(messageOf(path, 1000),
                  "File " + path + " can be read by others than its owner; make it private: chmod 600 " + path)
            << std::oct << mode;
    }
    const std::string large = write("large", std::string(101, 'x'), 0600);
    EXPECT_EQ(messageOf(large, 100), "File " + large + " is larger than 100 bytes");
    EXPECT_EQ(messageOf(folder_ + "/missing", 100), "Cannot open file " + folder_ + "/missing");
    // A folder opens but cannot be read, hence the different message.
    EXPECT_EQ(messageOf(folder_, 100), "Cannot read file " + folder_);
}

TEST(Secret, CopiesAndMovesKeepTheBytesAndTruncateKeepsThePrefix)
{
    Secret secret(std::string_view("password"));
    Secret copy = secret;
    Secret moved = std::move(secret);
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(copy.view(), "password");
    EXPECT_EQ(moved.view(), "password");
    moved.truncate(4);
    EXPECT_EQ(moved.view(), "pass");
    copy = moved;
    EXPECT_EQ(copy.view(), "pass");
}

} // namespace
} // namespace mailsheet::files
