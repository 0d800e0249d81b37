#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mailsheet {

enum class SplitMode {
    Header, // the field after the last separator is never read
    Table,  // the last field is read by the last-field rule
};

// Splits a record line into fields numbered from 1 (element 0 is field 1).
// separator is one byte (never empty); qualifier is one byte or empty.
std::vector<std::string> splitFields(std::string_view line, std::string_view separator,
                                     std::string_view qualifier, SplitMode mode);

} // namespace mailsheet
