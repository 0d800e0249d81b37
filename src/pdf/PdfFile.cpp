#include "pdf/PdfFile.h"

#include "files/Output.h"
#include "pdf/Encryption.h"
#include "pdf/Signature.h"
#include "text/Error.h"

#include <QByteArray>

#include <libdeflate.h>
#include <openssl/evp.h>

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

// Room for "[0 A B C]" with numbers of up to 20 digits; what the numbers
// leave is spaces.
constexpr std::size_t kByteRangeWidth = 66;

} // namespace

struct PdfFile::Hash {
    EVP_MD_CTX* context = EVP_MD_CTX_new();

    Hash()
    {
        if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
            throw Error("Cannot sign the PDF (SHA-256)");
    }
    ~Hash() { EVP_MD_CTX_free(context); }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    void add(std::string_view bytes)
    {
        if (EVP_DigestUpdate(context, bytes.data(), bytes.size()) != 1)
            throw Error("Cannot sign the PDF (SHA-256)");
    }
    std::array<unsigned char, 32> result()
    {
        std::array<unsigned char, 32> digest{};
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(context, digest.data(), &size) != 1 || size != digest.size())
            throw Error("Cannot sign the PDF (SHA-256)");
        return digest;
    }
};

PdfFile::PdfFile(Deflater& deflater, files::Output* output, std::size_t expectedSize, const Encryption* encryption,
                 bool signing)
    : deflater_(deflater)
    , output_(output)
    , offsets_(1, 0)
    , encryption_(encryption)
    , hash_(signing ? std::make_unique<Hash>() : nullptr)
{
    out_.bytes().reserve(output ? kPassSize + kPassSize / 4 : expectedSize);
    out_ << (encryption || signing ? "%PDF-1.7" : "%PDF-1.4") << "\n%\xE2\xE3\xCF\xD3\n";
}

PdfFile::~PdfFile() = default;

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

ByteWriter& PdfFile::string(std::string_view bytes)
{
    if (encryption_)
        return hexString(bytes);
    out_ << '(';
    for (const char c : bytes) {
        if (c == '(' || c == ')' || c == '\\')
            out_ << '\\';
        out_ << c;
    }
    return out_ << ')';
}

ByteWriter& PdfFile::hexString(std::string_view bytes)
{
    if (encryption_) {
        sealed_.clear();
        encryption_->encrypt(bytes, sealed_);
        bytes = sealed_;
    }
    out_ << '<';
    return out_.hexBytes(bytes) << '>';
}

void PdfFile::streamBody(std::string_view body)
{
    if (encryption_) {
        sealed_.clear();
        encryption_->encrypt(body, sealed_);
        body = sealed_;
    }
    out_ << "/Length ";
    out_.integer(body.size()) << ">>\nstream\n" << body << "\nendstream\n";
    endObject();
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
    if (!everything) {
        digestBlocks(std::string_view(bytes).substr(0, size));
        if (hash_)
            hash_->add(std::string_view(bytes).substr(0, size));
    }
    output_->write(std::string_view(bytes).substr(0, size));
    written_ += size;
    bytes.erase(0, size);
}

std::string PdfFile::finish(const Trailer& trailer) { return finish(trailer, nullptr); }

std::string PdfFile::finish(const Trailer& trailer, const Signer* signer)
{
    // Positions in out_, which from here on holds everything not yet passed.
    std::size_t byteRange = 0, contents = 0, contentsEnd = 0;
    if (signer) {
        out_ << "/ByteRange";
        byteRange = out_.size();
        out_.bytes().append(kByteRangeWidth, ' ');
        out_ << "/Contents ";
        contents = out_.size();
        out_ << '<';
        out_.bytes().append(2 * signer->maxSignatureSize(), '0');
        out_ << '>';
        contentsEnd = out_.size();
        out_ << ">>\nendobj\n"; // not endObject(): nothing may pass before it is signed
    }
    writeXrefAndTrailer(trailer);
    if (signer) {
        std::string& bytes = out_.bytes();
        const std::size_t end = written_ + contentsEnd;
        char range[kByteRangeWidth + 1];
        const int length = std::snprintf(range, sizeof range, "[0 %zu %zu %zu]", written_ + contents, end,
                                         position() - end);
        std::copy(range, range + length, bytes.begin() + std::ptrdiff_t(byteRange));
        hash_->add(std::string_view(bytes).substr(0, contents));
        hash_->add(std::string_view(bytes).substr(contentsEnd));
        const std::string signature = signer->sign(hash_->result());
        if (signature.size() > signer->maxSignatureSize())
            throw Error("Cannot sign the PDF (the signature is larger than its place)");
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (std::size_t i = 0; i < signature.size(); ++i) {
            const auto b = static_cast<unsigned char>(signature[i]);
            bytes[contents + 1 + 2 * i] = kDigits[b >> 4];
            bytes[contents + 2 + 2 * i] = kDigits[b & 15];
        }
    }
    if (!output_)
        return std::move(out_.bytes());
    pass(true);
    return {};
}

void PdfFile::writeXrefAndTrailer(const Trailer& trailer)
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
    out_.integer(trailer.catalog) << " 0 R/Info ";
    out_.integer(trailer.info) << " 0 R";
    if (trailer.encrypt) {
        out_ << "/Encrypt ";
        out_.integer(trailer.encrypt) << " 0 R";
    }
    out_ << "/ID[<";
    out_.hexBytes(id) << "><";
    out_.hexBytes(id) << ">]>>\nstartxref\n";
    out_.integer(xref) << "\n%%EOF\n";
}

} // namespace mailsheet::pdf
