#include "pdf/PdfFile.h"

#include "files/Output.h"

#include <QByteArray>

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace mailsheet::pdf {
namespace {

// The identifier is MD5 over the CRC-32 of every 4 KiB block and the length:
// it changes with any byte, at a tenth of the cost of hashing the whole file
// (which showed as a tenth of a statement's rendering time).
constexpr std::size_t kDigestBlock = 4096;

// Bytes gathered before they go to the output: large enough that writes are
// few, small enough not to matter beside a page.
constexpr std::size_t kPassSize = 256 * kDigestBlock;

} // namespace

PdfFile::PdfFile(Deflater& deflater, files::Output* output, std::size_t expectedSize)
    : deflater_(deflater)
    , output_(output)
    , offsets_(1, 0)
{
    out_.bytes().reserve(output ? kPassSize + kPassSize / 4 : expectedSize);
    out_ << "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
}

int PdfFile::newObject()
{
    offsets_.push_back(0);
    return static_cast<int>(offsets_.size()) - 1;
}

ByteWriter& PdfFile::beginObject(int number)
{
    offsets_[static_cast<std::size_t>(number)] = position();
    return out_.integer(number) << " 0 obj\n";
}

void PdfFile::endObject()
{
    out_ << "endobj\n";
    if (output_ && out_.size() >= kPassSize)
        pass(false);
}

void PdfFile::digestBlocks(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size(); at += kDigestBlock) {
        const std::size_t size = std::min(kDigestBlock, bytes.size() - at);
        const std::uint32_t crc = libdeflate_crc32(0, bytes.data() + at, size);
        const char word[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
        digest_.addData(QByteArrayView(word, 4));
    }
}

// Hands whole digest blocks to the output, digested on the way, so the
// digest is the same however the file was passed on; at the end (everything)
// the rest, whose digest finish() has taken.
void PdfFile::pass(bool everything)
{
    std::string& bytes = out_.bytes();
    const std::size_t size = everything ? bytes.size() : bytes.size() / kDigestBlock * kDigestBlock;
    if (!everything)
        digestBlocks(std::string_view(bytes).substr(0, size));
    output_->write(std::string_view(bytes).substr(0, size));
    written_ += size;
    bytes.erase(0, size);
}

std::string PdfFile::finish(int catalog, int info)
{
    const std::size_t xref = position();
    out_ << "xref\n0 ";
    out_.integer(offsets_.size()) << "\n0000000000 65535 f \n";
    char entry[24];
    for (std::size_t i = 1; i < offsets_.size(); ++i) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets_[i]);
        out_ << std::string_view(entry, 20);
    }
    // Everything passed on so far was whole blocks, digested on the way.
    digestBlocks(out_.bytes());
    const std::uint64_t length = position();
    char lengthBytes[8];
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = char(length >> (56 - 8 * i));
    digest_.addData(QByteArrayView(lengthBytes, 8));
    const QByteArray digest = digest_.result();
    const std::string_view id(digest.constData(), static_cast<std::size_t>(digest.size()));
    out_ << "trailer\n<</Size ";
    out_.integer(offsets_.size()) << "/Root ";
    out_.integer(catalog) << " 0 R/Info ";
    out_.integer(info) << " 0 R/ID[<";
    out_.hexBytes(id) << "><";
    out_.hexBytes(id) << ">]>>\nstartxref\n";
    out_.integer(xref) << "\n%%EOF\n";
    if (!output_)
        return std::move(out_.bytes());
    pass(true);
    return {};
}

} // namespace mailsheet::pdf
