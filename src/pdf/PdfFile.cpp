#include "pdf/PdfFile.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>

#include <cstdio>

namespace mailsheet::pdf {
namespace {

constexpr std::size_t kDigestBlock = 4096;

// MD5 over the CRC-32 of every 4 KiB block and the length: an identifier
// that changes with any byte, at a tenth of the cost of hashing the whole
// file (which showed as a tenth of a statement's rendering time).
QByteArray contentDigest(std::string_view bytes)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (std::size_t at = 0; at < bytes.size(); at += kDigestBlock) {
        const std::size_t size = std::min(kDigestBlock, bytes.size() - at);
        const std::uint32_t crc = libdeflate_crc32(0, bytes.data() + at, size);
        const char word[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
        hash.addData(QByteArrayView(word, 4));
    }
    const std::uint64_t length = bytes.size();
    char lengthBytes[8];
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = char(length >> (56 - 8 * i));
    hash.addData(QByteArrayView(lengthBytes, 8));
    return hash.result();
}

} // namespace

PdfFile::PdfFile(int objectCount, std::size_t expectedSize, Deflater& deflater)
    : deflater_(deflater)
    , offsets_(static_cast<std::size_t>(objectCount) + 1, 0)
{
    out_.bytes().reserve(expectedSize);
    out_ << "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
}

ByteWriter& PdfFile::beginObject(int number)
{
    offsets_[static_cast<std::size_t>(number)] = out_.size();
    return out_.integer(number) << " 0 obj\n";
}

std::string PdfFile::finish(int catalog, int info)
{
    const std::size_t xref = out_.size();
    out_ << "xref\n0 ";
    out_.integer(offsets_.size()) << "\n0000000000 65535 f \n";
    char entry[24];
    for (std::size_t i = 1; i < offsets_.size(); ++i) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets_[i]);
        out_ << std::string_view(entry, 20);
    }
    const QByteArray digest = contentDigest(out_.bytes());
    const std::string_view id(digest.constData(), static_cast<std::size_t>(digest.size()));
    out_ << "trailer\n<</Size ";
    out_.integer(offsets_.size()) << "/Root ";
    out_.integer(catalog) << " 0 R/Info ";
    out_.integer(info) << " 0 R/ID[<";
    out_.hexBytes(id) << "><";
    out_.hexBytes(id) << ">]>>\nstartxref\n";
    out_.integer(xref) << "\n%%EOF\n";
    return std::move(out_.bytes());
}

} // namespace mailsheet::pdf
