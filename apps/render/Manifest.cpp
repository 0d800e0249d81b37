/*
 * Keeps the record of a rendering run as one JSON object per line and reads it back. toJsonLine
 * turns an entry into a line, ManifestLog appends lines to a file, and its finish replaces that
 * file with a final set of lines. Readers go the other way: manifestsIn finds the files of a
 * folder by name, and readManifest parses one into a map keyed by job. Both directions must agree
 * on the key names and on how bytes are written as characters, and manifestName must keep giving
 * names that manifestsIn accepts.
 */
#include "render/Manifest.h"

#include "render/Sha256.h"

#include "pdf/AtomicFile.h"
#include "pdf/WriteAll.h"
#include "text/Error.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <regex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mailsheet::render {
namespace {

void appendJsonString(std::string& out, std::string_view bytes)
{
    out += '"';
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            // A backslash, the u, four hex digits and the closing zero take 7 bytes.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(byte));
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

// A JSON string of characters up to U+00FF back to its bytes.
std::optional<std::string> bytesOf(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    std::string bytes;
    bytes.reserve(std::size_t(text.size()));
    for (const QChar c : text) {
        // appendJsonString cannot produce such a character, so the whole string is refused rather
        // than cut to its low byte.
        if (c.unicode() > 0xFF)
            return std::nullopt;
        bytes += char(c.unicode());
    }
    return bytes;
}

} // namespace

std::string toJsonLine(const ManifestEntry& e)
{
    std::string line = "{\"job\":";
    appendJsonString(line, e.job);
    line += ",\"output\":";
    appendJsonString(line, e.output);
    line += ",\"status\":";
    appendJsonString(line, e.status);
    // std::to_chars, unlike printf, ignores the locale, which Qt sets from
    // the environment once the application object exists.
    char seconds[32];
    // Three decimals whatever the value, so 1.5 is written 1.500. to_chars adds no closing zero;
    // the returned pointer marks the end.
    const auto end = std::to_chars(seconds, seconds + sizeof seconds, e.seconds, std::chars_format::fixed, 3).ptr;
    // The digests go in without escaping, so they must hold no quotes, backslashes or control
    // characters; hex digits meet that.
    line += ",\"pages\":" + std::to_string(e.pages) + ",\"bytes\":" + std::to_string(e.bytes) + ",\"sha256\":\""
            + e.sha256 + "\",\"seconds\":" + std::string(seconds, end);
    line += ",\"job_sha256\":\"" + e.jobSha256 + "\",\"options_sha256\":\"" + e.optionsSha256 + '"';
    if (e.skipped)
        line += ",\"skipped\":true";
    line += '}';
    return line;
}

// Only job, output and status are required, and a line lacking one of them is refused. For the
// others a missing number reads as 0, a missing text as empty and a missing flag as false, which
// is why toJsonLine may leave out "skipped".
std::optional<ManifestEntry> fromJsonLine(std::string_view line)
{
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(line.data(), qsizetype(line.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    const std::optional<std::string> job = bytesOf(o.value(QLatin1String("job")));
    const std::optional<std::string> output = bytesOf(o.value(QLatin1String("output")));
    const std::optional<std::string> status = bytesOf(o.value(QLatin1String("status")));
    if (!job || !output || !status)
        return std::nullopt;
    ManifestEntry e;
    e.job = *job;
    e.output = *output;
    e.status = *status;
    e.pages = o.value(QLatin1String("pages")).toInt();
    // The number is read as a double, which is exact for sizes up to 2^53 bytes.
    e.bytes = std::uint64_t(o.value(QLatin1String("bytes")).toDouble());
    e.sha256 = o.value(QLatin1String("sha256")).toString().toStdString();
    e.seconds = o.value(QLatin1String("seconds")).toDouble();
    e.jobSha256 = o.value(QLatin1String("job_sha256")).toString().toStdString();
    e.optionsSha256 = o.value(QLatin1String("options_sha256")).toString().toStdString();
    e.skipped = o.value(QLatin1String("skipped")).toBool();
    return e;
}

// The index counts from 0: shard 0 of 4 gives manifest-0-of-4.jsonl. A change here needs the same
// change in the pattern of manifestsIn.
std::string manifestName(Shard shard)
{
    return "manifest-" + std::to_string(shard.index) + "-of-" + std::to_string(shard.count) + ".jsonl";
}

std::vector<ManifestFile> manifestsIn(const std::string& folder)
{
    // At most seven digits keep std::stoi within int. Leading zeros are refused, so a shard has
    // one possible name: manifest-01-of-4.jsonl does not match.
    static const std::regex name("manifest-(0|[1-9][0-9]{0,6})-of-([1-9][0-9]{0,6})\\.jsonl");
    std::vector<ManifestFile> found;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return found;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    while (const dirent* entry = ::readdir(dir)) {
        std::cmatch m;
        if (!std::regex_match(entry->d_name, m, name))
            continue;
        const Shard shard{std::stoi(m[1].str()), std::stoi(m[2].str())};
        // With indexes from 0, manifest-4-of-4.jsonl names no shard and is passed over.
        if (shard.index < shard.count)
            found.push_back({shard, prefix + entry->d_name});
    }
    ::closedir(dir);
    // readdir promises no order; sorting by count, then index, makes the result repeatable.
    std::sort(found.begin(), found.end(), [](const ManifestFile& a, const ManifestFile& b) {
        return std::pair(a.shard.count, a.shard.index) < std::pair(b.shard.count, b.shard.index);
    });
    return found;
}

// A later line for the same job replaces the earlier one, and a line that does not parse, such as
// one cut short, is skipped. A file that cannot be opened gives an empty map, just as an empty
// file does.
std::map<std::string, ManifestEntry> readManifest(const std::string& path)
{
    std::map<std::string, ManifestEntry> entries;
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return entries;
    std::string line;
    const auto take = [&] {
        if (std::optional<ManifestEntry> entry = fromJsonLine(line))
            entries.insert_or_assign(entry->job, std::move(*entry));
        line.clear();
    };
    for (int c; (c = std::getc(file)) != EOF;) {
        if (c == '\n')
            take();
        else
            line += char(c);
    }
    // Takes a last line that has no newline. After a file that ends properly the text is empty
    // here, which does not parse and adds nothing.
    take();
    std::fclose(file);
    return entries;
}

std::string sha256Hex(std::string_view bytes)
{
    return Sha256::hex(bytes);
}

// Gives no digest when the file cannot be opened, is not a regular file or fails while being read;
// *size is set only together with a digest.
std::optional<std::string> fileSha256(const std::string& path, std::uint64_t* size)
{
    // Without O_NONBLOCK, opening a named pipe would wait for a writer; this way the open returns
    // and the S_ISREG test turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::string> digest;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        Sha256 hash;
        std::uint64_t total = 0;
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) {
                hash.add(std::string_view(buffer, std::size_t(n)));
                total += std::uint64_t(n);
            }
        }
        // The loop ends with 0 at the end of the file and with a negative number on a real error,
        // when the partial hash must not be returned.
        if (n == 0) {
            digest = hash.hex();
            if (size)
                *size = total;
        }
    }
    ::close(fd);
    return digest;
}

ManifestLog::ManifestLog(std::string path) : path_(std::move(path))
{
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0)
        throw Error("Cannot write file " + path_);
    // A line cut short by a kill is ended, so the next line stays whole.
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    // Starts as a newline so that an empty file, where nothing is read, gets no blank first line.
    char last = '\n';
    if (size > 0 && ::pread(fd_, &last, 1, size - 1) == 1 && last != '\n' && !pdf::writeAll(fd_, "\n"))
        throw Error("Cannot write file " + path_);
}

ManifestLog::~ManifestLog()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void ManifestLog::append(const std::string& jsonLine)
{
    // One write a line: lines of a run that is killed are whole or cut at the end.
    if (!pdf::writeAll(fd_, jsonLine + '\n'))
        throw Error("Cannot write file " + path_);
}

// The given lines become the whole content, so any appended line that should stay must be among
// them.
void ManifestLog::finish(const std::vector<std::string>& jsonLines)
{
    std::string text;
    for (const std::string& line : jsonLines)
        text += line + '\n';
    pdf::writeFileAtomically(path_, text);
    if (!pdf::flushFileSystem(path_))
        throw Error("Cannot write file " + path_);
}

} // namespace mailsheet::render
