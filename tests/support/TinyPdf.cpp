/*
 * Writes a one-page PDF by hand, noting the byte offset of each object as it is appended, because
 * the cross-reference table at the end must point at them exactly.
 */
#include "support/TinyPdf.h"

#include <cstdio>
#include <vector>

namespace mailsheet::print_test {

std::string tinyPdf(const std::string& text, std::size_t padding)
{
    // The text goes into a PDF string unescaped, so callers must keep backslashes and unpaired
    // parentheses out of it.
    const std::string content = "BT /F1 24 Tf 72 720 Td (" + text + ") Tj ET";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    const std::string fill = "%" + std::string(78, 'x') + "\n";
    // Padding grows in whole comment lines of 80 bytes: 100 asks for two, 160 bytes. It comes
    // before the objects, so their offsets include it.
    for (std::size_t added = 0; added < padding; added += fill.size())
        pdf += fill;
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        // An entry must be exactly 20 bytes, line end included; the 21st holds the null.
        char entry[21];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace mailsheet::print_test
