#include "render/Manifest.h"

#include "render/LineReader.h"

#include "files/AtomicFile.h"
#include "files/Sha256.h"
#include "files/WriteAll.h"
#include "text/JsonBytes.h"
#include "text/Error.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <regex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <unistd.h>

namespace mailsheet::render {
namespace {

// A JSON string of characters up to U+00FF back to its bytes.
std::optional<std::string> bytesOf(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    std::string bytes;
    bytes.reserve(std::size_t(text.size()));
    for (const QChar c : text) {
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
    json::appendBytes(line, e.job);
    line += ",\"output\":";
    json::appendBytes(line, e.output);
    line += ",\"status\":";
    json::appendBytes(line, e.status);
    // std::to_chars, unlike printf, ignores the locale, which Qt sets from
    // the environment once the application object exists.
    char seconds[32];
    const auto end = std::to_chars(seconds, seconds + sizeof seconds, e.seconds, std::chars_format::fixed, 3).ptr;
    line += ",\"pages\":" + std::to_string(e.pages) + ",\"bytes\":" + std::to_string(e.bytes) + ",\"sha256\":\""
            + e.sha256 + "\",\"seconds\":" + std::string(seconds, end);
    line += ",\"job_sha256\":\"" + e.jobSha256 + "\",\"options_sha256\":\"" + e.optionsSha256 + '"';
    // A run's identity is hex, written as it is; one read from another line
    // may be anything, and is escaped so the line stays JSON.
    if (!e.runId.empty()) {
        line += ",\"run\":";
        json::appendBytes(line, e.runId);
    }
    if (e.skipped)
        line += ",\"skipped\":true";
    line += std::string(",\"encrypted\":") + (e.encrypted ? "true" : "false");
    line += std::string(",\"signed\":") + (e.isSigned ? "true" : "false");
    if (e.cutsLeftOut > 0)
        line += ",\"cuts_left_out\":" + std::to_string(e.cutsLeftOut);
    if (!e.cuts.empty())
        line += ",\"cuts\":" + e.cuts;
    line += '}';
    return line;
}

namespace {

// The cuts of an entry as they stand in its line, which ends with them: so
// an entry kept from an earlier run keeps them to the byte. Nothing when the
// line holds none, or not where this program writes them.
std::string cutsOf(std::string_view line, const QJsonObject& entry)
{
    const QJsonValue cuts = entry.value(QLatin1String("cuts"));
    if (!cuts.isArray())
        return {};
    static constexpr std::string_view kKey = ",\"cuts\":";
    const std::size_t at = line.rfind(kKey);
    if (at == std::string_view::npos || line.empty() || line.back() != '}')
        return {};
    const std::string_view text = line.substr(at + kKey.size(), line.size() - 1 - at - kKey.size());
    // This program writes them without control bytes, white space included.
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return {};
    // A list by itself: written back, it leaves the line JSON.
    const QJsonDocument parsed = QJsonDocument::fromJson(QByteArray(text.data(), qsizetype(text.size())));
    return parsed.isArray() ? std::string(text) : std::string();
}

} // namespace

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
    // A size beyond what a double holds exactly, negative or not a whole
    // number was not written by a run: the line is no entry.
    const double bytes = o.value(QLatin1String("bytes")).toDouble();
    if (!(bytes >= 0 && bytes <= 9007199254740992.0) || bytes != std::floor(bytes))
        return std::nullopt;
    ManifestEntry e;
    e.job = *job;
    e.output = *output;
    e.status = *status;
    e.pages = o.value(QLatin1String("pages")).toInt();
    e.bytes = std::uint64_t(bytes);
    e.sha256 = o.value(QLatin1String("sha256")).toString().toStdString();
    e.seconds = o.value(QLatin1String("seconds")).toDouble();
    e.jobSha256 = o.value(QLatin1String("job_sha256")).toString().toStdString();
    e.optionsSha256 = o.value(QLatin1String("options_sha256")).toString().toStdString();
    e.runId = o.value(QLatin1String("run")).toString().toStdString();
    e.skipped = o.value(QLatin1String("skipped")).toBool();
    e.encrypted = o.value(QLatin1String("encrypted")).toBool();
    e.isSigned = o.value(QLatin1String("signed")).toBool();
    e.cuts = cutsOf(line, o);
    const double leftOut = o.value(QLatin1String("cuts_left_out")).toDouble();
    e.cutsLeftOut = leftOut >= 1 && leftOut <= 9007199254740992.0 ? std::uint64_t(leftOut) : 0;
    return e;
}

std::string manifestName(Shard shard)
{
    return "manifest-" + std::to_string(shard.index) + "-of-" + std::to_string(shard.count) + ".jsonl";
}

std::vector<ManifestFile> manifestsIn(const std::string& folder)
{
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
        if (shard.index < shard.count)
            found.push_back({shard, prefix + entry->d_name});
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(), [](const ManifestFile& a, const ManifestFile& b) {
        return std::pair(a.shard.count, a.shard.index) < std::pair(b.shard.count, b.shard.index);
    });
    return found;
}

namespace {

// Longer than any line this program writes (paths of 4,096 bytes escaped six
// bytes to one; at most 1,000 cuts of two texts of at most 1,024 bytes each,
// likewise escaped: about 13 MB): what is longer is no entry, and is not kept
// in memory.
constexpr std::size_t kMaxLineBytes = 16 * 1024 * 1024;

std::string refusedManifest(const std::string& path)
{
    return "Cannot use manifest " + path + ": it is not a regular file";
}

// Opens a manifest without following a symbolic link or waiting on a FIFO,
// and only when it is a regular file. -1 when there is none (ENOENT).
int openManifest(const std::string& path, int flags, struct stat& st)
{
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == ENOENT)
            return -1;
        if (errno == ELOOP || errno == ENXIO || errno == EISDIR)
            throw Error(refusedManifest(path));
        throw Error("Cannot open file " + path);
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Error(refusedManifest(path));
    }
    return fd;
}

} // namespace

ManifestContents readManifestContents(const std::string& path)
{
    ManifestContents contents;
    struct stat st {};
    const Descriptor file{openManifest(path, O_RDONLY, st)};
    if (file.fd < 0)
        return contents;
    // The settings each job was written with, by run: only runs with other
    // settings can leave an output that is not what the manifest says.
    std::map<std::string, std::set<std::string>> settingsOf;
    const bool read = readLines(file.fd, kMaxLineBytes, [&](std::string_view line, bool whole) {
        std::optional<ManifestEntry> entry = whole ? fromJsonLine(line) : std::nullopt;
        if (!entry)
            return;
        if (entry->ok()) {
            std::set<std::string>& settings = settingsOf[entry->job];
            settings.insert(entry->optionsSha256);
            if (settings.size() > 1)
                contents.conflicts.insert(entry->job);
        }
        contents.entries.insert_or_assign(entry->job, std::move(*entry));
    });
    if (!read)
        throw Error("Cannot open file " + path);
    return contents;
}

std::map<std::string, ManifestEntry> readManifest(const std::string& path)
{
    return readManifestContents(path).entries;
}

std::string newRunId()
{
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error("Cannot make a run identity");
        got += std::size_t(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::string sha256Hex(std::string_view bytes)
{
    return files::Sha256::hex(bytes);
}

std::optional<std::string> fileSha256(const std::string& path, std::uint64_t* size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::string> digest;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        files::Sha256 hash;
        std::uint64_t total = 0;
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) {
                hash.add(std::string_view(buffer, std::size_t(n)));
                total += std::uint64_t(n);
            }
        }
        if (n == 0) {
            digest = hash.hex();
            if (size)
                *size = total;
        }
    }
    ::close(fd);
    return digest;
}

ManifestLog::ManifestLog(std::string path, std::string runId) : path_(std::move(path)), runId_(std::move(runId))
{
    struct stat st {};
    fd_ = openManifest(path_, O_RDWR | O_CREAT | O_APPEND, st);
    if (fd_ < 0)
        throw Error("Cannot write file " + path_);
    device_ = st.st_dev;
    inode_ = st.st_ino;
    // A line cut short by a kill is ended, so the next line stays whole.
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    char last = '\n';
    if (size > 0 && ::pread(fd_, &last, 1, size - 1) == 1 && last != '\n' && !files::writeAll(fd_, "\n")) {
        ::close(fd_);
        throw Error("Cannot write file " + path_);
    }
    sizeAtOpen_ = ::lseek(fd_, 0, SEEK_END);
}

ManifestLog::~ManifestLog()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void ManifestLog::append(const std::string& jsonLine)
{
    // One write a line: lines of a run that is killed are whole or cut at the end.
    if (!files::writeAll(fd_, jsonLine + '\n'))
        throw Error("Cannot write file " + path_);
}

// The lines other runs wrote to the manifest since this run opened it: after
// this run's start in the same file, or anywhere in a file that replaced it.
std::string ManifestLog::othersSinceOpened() const
{
    struct stat st {};
    const Descriptor file{openManifest(path_, O_RDONLY, st)};
    if (file.fd < 0)
        return {};
    const bool same = st.st_dev == device_ && st.st_ino == inode_;
    std::string others;
    // This run's own lines, which are most of them, are known without reading
    // them as JSON: only toJsonLine writes the member unescaped.
    const std::string ownRun = "\"run\":\"" + runId_ + '"';
    const auto keepOthers = [&](std::string_view line, bool whole) {
        if (!runId_.empty() && line.find(ownRun) != std::string_view::npos)
            return;
        const std::optional<ManifestEntry> entry = whole ? fromJsonLine(line) : std::nullopt;
        if (entry && entry->runId != runId_)
            others.append(line).append(1, '\n');
    };
    if (::lseek(file.fd, same ? sizeAtOpen_ : 0, SEEK_SET) < 0 || !readLines(file.fd, kMaxLineBytes, keepOthers))
        throw Error("Cannot open file " + path_);
    return others;
}

void ManifestLog::finish(const std::vector<std::string>& jsonLines)
{
    std::string text;
    for (const std::string& line : jsonLines)
        if (!line.empty())
            text += line + '\n';
    text += othersSinceOpened();
    files::writeFileAtomically(path_, text);
    if (!files::flushFileSystem(path_))
        throw Error("Cannot write file " + path_);
}

} // namespace mailsheet::render
