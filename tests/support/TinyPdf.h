#pragma once

#include <cstddef>
#include <string>

namespace mailsheet::print_test {

// A valid one-page A4 PDF that shows `text` (letters and digits) in
// Helvetica, readable back with pdftotext. `padding` bytes of comment lines
// make it as large as a case needs.
std::string tinyPdf(const std::string& text, std::size_t padding = 0);

} // namespace mailsheet::print_test
