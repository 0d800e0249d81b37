#pragma once

#include <string_view>

namespace mailsheet::files {

// Where the bytes of a PDF written piece by piece go (a file, a spool file).
// write() throws Error when the bytes cannot be kept.
class Output {
public:
    virtual ~Output() = default;
    virtual void write(std::string_view bytes) = 0;
};

} // namespace mailsheet::files
