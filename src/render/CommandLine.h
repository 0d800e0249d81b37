#pragma once

#include "report/StatementSettings.h"

#include <optional>
#include <string>
#include <vector>

namespace mailsheet::render {

// One of N equal parts of a job list: the jobs whose position in the sorted
// list is index modulo count.
struct Shard {
    int index = 0;
    int count = 1;

    bool operator==(const Shard&) const = default;
};

// The command line of mailsheet-render. Every path and byte value is kept as
// the bytes given: a file name need not be UTF-8, a separator may be any byte.
struct Options {
    std::string separator = ",";
    std::string qualifier = "\"";
    std::optional<std::string> picture; // --picture
    bool noPicture = false;
    std::optional<std::string> config; // --config
    std::string out;                   // "-": standard output
    bool png = false;
    std::string pdfa;   // --pdfa[=LEVEL]: "1b", "2b", "2u" or "2a"; empty: none
    bool pdfua = false; // --pdfua
    bool tags = true;   // --no-tags: false
    bool data = false;
    bool quiet = false;
    StrictLosses strict = StrictLosses::Off; // --strict[=figures|all]
    bool cutWarnings = true;                 // --no-cut-warnings: not
    int dpi = 150;
    int workers = 0; // 0: one per core
    std::vector<std::string> jobs;      // as given; "-": standard input
    std::vector<std::string> jobLists;  // --jobs-from; "-": standard input
    std::optional<Shard> shard;         // --shard I/N
    int shards = 0;                     // --shards N (0: not given)
    bool skipExisting = false;
    bool manifest = false;
    std::optional<std::string> mergeFolder; // --merge-manifests
    bool verify = true;                     // merge checks each PDF (--no-verify: not)
    std::optional<std::string> passwords;         // --passwords: encrypt for each fund account
    std::optional<std::string> ownerPasswordFile; // --owner-password-file
    std::optional<std::string> signKey;           // --sign-key, with --sign-cert
    std::optional<std::string> signCertificate;
    std::optional<std::string> signChain;
    bool help = false;
    bool version = false;
};

struct UsageError {
    std::string message;
};

// Parses argv (argument 0 is the program). Throws UsageError; checks only
// what the arguments themselves decide (not the job lists' contents).
Options parseCommandLine(int argc, const char* const* argv);

// A one-byte option value: the byte itself, or written as \xHH or \t.
// Empty is allowed only where emptyAllowed (no qualifier).
std::string optionByte(const std::string& value, const char* option, bool emptyAllowed);

extern const char* const kUsage;

} // namespace mailsheet::render
