#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mailsheet {

// Splits a whole command-line string into arguments: blanks and control bytes
// (1 to 32) separate arguments outside double quotes; a double quote toggles
// quoting and is dropped; no escape character; double-byte characters are
// taken whole; an empty quoted pair never makes an argument.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// The job's three arguments, numbered from 1 as the launching program sees
// them; a missing argument reads as empty.
struct JobArguments {
    std::string jobPath;       // argument 1, trimmed of bytes 0 to 32: the file read and deleted
    std::string rawJobPath;    // argument 1 as given
    std::string separator;     // settled: 16th byte of argument 2 trimmed, "," when empty
    std::string qualifier;     // settled: 15th byte of argument 3 trimmed, "@" gives '"'
};

// Builds the job arguments from already-split arguments (argv without the
// program name). Empty arguments are skipped, as an empty quoted pair is.
JobArguments jobArguments(const std::vector<std::string>& arguments);

} // namespace mailsheet
