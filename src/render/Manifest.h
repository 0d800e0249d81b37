#pragma once

#include "render/CommandLine.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace mailsheet::render {

// One job of a manifest: what was rendered from what, and how it ended.
// Paths and the status are bytes; in the JSON line every byte is one
// character U+0000 to U+00FF (bytes from 0x80 and control bytes written as
// \u00XX), so a path that is not UTF-8 comes back exactly: decode the string
// and take each character's code as a byte (Latin-1).
struct ManifestEntry {
    std::string job;
    std::string output;
    std::string status = "ok"; // or the error message
    int pages = 0;
    std::uint64_t bytes = 0;
    std::string sha256;        // of the PDF, lower-case hex; empty when it failed
    double seconds = 0;        // taken by the job (or by checking it, when skipped)
    std::string jobSha256;     // of the job file's bytes
    std::string optionsSha256; // of what else shapes the PDF (see renderOptionsDigest)
    std::string runId;         // the run that wrote the line (see newRunId)
    bool skipped = false;      // kept from an earlier run (--skip-existing)
    bool encrypted = false;    // the PDF opens only with its account's password
    bool isSigned = false;     // the PDF carries the firm's signature

    bool ok() const { return status == "ok"; }
};

// One line of JSON, without its line end.
std::string toJsonLine(const ManifestEntry& entry);
// Nothing for a line that is not an entry (a line cut short by a kill).
std::optional<ManifestEntry> fromJsonLine(std::string_view line);

// "manifest-I-of-N.jsonl"
std::string manifestName(Shard shard);

struct ManifestFile {
    Shard shard;
    std::string path;
};

// The manifests in a folder, by shard count and index.
std::vector<ManifestFile> manifestsIn(const std::string& folder);

// What a manifest holds: its entries by job, a later line for a job
// replacing an earlier one (a run appends to the manifest of an interrupted
// one); and the jobs that runs with other settings recorded in it too, which
// wrote the same outputs, so that the file in place may be either's.
struct ManifestContents {
    std::map<std::string, ManifestEntry> entries;
    std::set<std::string> conflicts;
};

// Reads a manifest; nothing when there is no file. Throws Error naming the
// file when it is anything but a regular file (a symbolic link, a FIFO, a
// folder) or cannot be read: a manifest is never followed elsewhere or
// waited on.
ManifestContents readManifestContents(const std::string& path);
std::map<std::string, ManifestEntry> readManifest(const std::string& path);

// A new run's identity: 128 random bits in hex.
std::string newRunId();

// SHA-256 of bytes, lower-case hex.
std::string sha256Hex(std::string_view bytes);
// SHA-256 of a file's bytes; nothing when it cannot be read.
std::optional<std::string> fileSha256(const std::string& path, std::uint64_t* size = nullptr);

// A shard's manifest while its run goes on: each finished job is appended
// as one line, so a run that is killed leaves the jobs it finished; at the
// end the manifest is replaced (written beside it and renamed) by exactly the
// run's jobs in list order, followed by the lines that other runs wrote to
// it meanwhile (another run of the same shard at the same time), which merge
// needs to see.
class ManifestLog {
public:
    // Opens path for appending as the manifest of run runId; throws Error
    // naming the file when it cannot be written or is not a regular file.
    ManifestLog(std::string path, std::string runId);
    ~ManifestLog();
    ManifestLog(const ManifestLog&) = delete;
    ManifestLog& operator=(const ManifestLog&) = delete;

    // Appends one line; throws Error "Cannot write file PATH".
    void append(const std::string& jsonLine);
    // Replaces the manifest by these lines and brings it to the disk.
    void finish(const std::vector<std::string>& jsonLines);

private:
    std::string othersSinceOpened() const;

    std::string path_;
    std::string runId_;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t sizeAtOpen_ = 0;
};

} // namespace mailsheet::render
