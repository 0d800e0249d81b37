#include "jobfile/CommandLine.h"

#include "text/Cp936.h"

namespace mailsheet {

namespace {

constexpr char kQuote = '"';
constexpr std::size_t kSeparatorByte = 16; // counted from 1
constexpr std::size_t kQualifierByte = 15;
constexpr std::string_view kDefaultSeparator = ",";
constexpr std::string_view kQualifierAlias = "@";
constexpr std::string_view kDoubleQuote = "\"";

// Bytes 1 to 32 separate arguments; a NUL ends the command line.
bool isGap(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 1 && b <= 32;
}

// Steps over gap bytes and empty quote pairs standing before an argument.
std::size_t skipGap(std::string_view line, std::size_t i)
{
    while (i < line.size()) {
        if (isGap(line[i]))
            ++i;
        else if (line[i] == kQuote && i + 1 < line.size() && line[i + 1] == kQuote)
            i += 2;
        else
            break;
    }
    return i;
}

// Reads one argument from i; returns the index after it.
std::size_t readArgument(std::string_view line, std::size_t i, std::string& argument)
{
    bool quoted = false;
    while (i < line.size() && (quoted || !isGap(line[i]))) {
        const char c = line[i];
        if (c == kQuote) {
            quoted = !quoted;
            ++i;
        } else {
            const std::size_t length = cp936::isLeadByte(static_cast<unsigned char>(c)) ? 2 : 1;
            argument += line.substr(i, length);
            i += length;
        }
    }
    return i;
}

// The byte at position n (from 1), trimmed; empty when the text is shorter.
std::string byteAt(std::string_view text, std::size_t n)
{
    return text.size() >= n ? cp936::trimmed(text.substr(n - 1, 1)) : std::string{};
}

} // namespace

std::vector<std::string> splitCommandLine(std::string_view commandLine)
{
    const std::string_view line = commandLine.substr(0, commandLine.find('\0'));
    std::vector<std::string> arguments;
    std::size_t i = skipGap(line, 0);
    while (i < line.size()) {
        std::string argument;
        i = skipGap(line, readArgument(line, i, argument));
        // A lone quote at the end reads as nothing and is no argument.
        if (!argument.empty())
            arguments.push_back(std::move(argument));
    }
    return arguments;
}

JobArguments jobArguments(const std::vector<std::string>& arguments)
{
    std::vector<std::string_view> present;
    for (const std::string& argument : arguments)
        if (!argument.empty())
            present.push_back(argument);
    const auto argument = [&present](std::size_t n) {
        return n <= present.size() ? present[n - 1] : std::string_view{};
    };

    JobArguments job;
    job.rawJobPath = std::string(argument(1));
    job.jobPath = cp936::trimmed(job.rawJobPath);
    job.separator = byteAt(argument(2), kSeparatorByte);
    if (job.separator.empty())
        job.separator = kDefaultSeparator;
    job.qualifier = byteAt(argument(3), kQualifierByte);
    if (job.qualifier == kQualifierAlias)
        job.qualifier = kDoubleQuote;
    return job;
}

} // namespace mailsheet
