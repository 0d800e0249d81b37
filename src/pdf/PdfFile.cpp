#include "pdf/PdfFile.h"

#include "files/Output.h"
#include "pdf/Encryption.h"
#include "pdf/Signature.h"
#include "text/Error.h"

#include <QByteArray>

#include <libdeflate.h>

#include <algorithm>
#include <array>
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

// An object stream is written once it holds this much or this many objects:
// enough for its compression to see the repeats of a page's structure, little
// beside a page in memory.
constexpr std::size_t kPackedSize = 64 * 1024;
constexpr std::size_t kPackedObjects = 2000;

// A cross-reference entry of a packed object: its object stream's number and
// its index there, in place of an offset.
constexpr std::uint64_t kPackedEntry = std::uint64_t(1) << 63;
constexpr int kIndexBits = 16;

// The cross-reference stream's fields: type, offset or object stream, index.
constexpr int kIndexBytes = 2;

// Room for "[0 A B C]" with numbers of up to 20 digits; what the numbers
// leave is spaces.
constexpr std::size_t kByteRangeWidth = 66;

} // namespace

PdfFile::PdfFile(Deflater& deflater, files::Output* output, std::size_t expectedSize, Format format,
                 const Encryption* encryption, bool signing)
    : deflater_(deflater)
    , output_(output)
    , format_(format)
    , offsets_(1, 0)
    , encryption_(encryption)
    , hash_(signing ? std::make_unique<files::Sha256>() : nullptr)
{
    out_.bytes().reserve(output ? kPassSize + kPassSize / 4 : expectedSize);
    out_ << "%PDF-1." << format.version << "\n%\xE2\xE3\xCF\xD3\n";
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
    if (encrypting())
        return hexString(bytes);
    ByteWriter& out = current();
    out << '(';
    for (const char c : bytes) {
        if (c == '(' || c == ')' || c == '\\')
            out << '\\';
        out << c;
    }
    return out << ')';
}

ByteWriter& PdfFile::hexString(std::string_view bytes)
{
    // An object stream is encrypted whole, so what is in it stays plain.
    if (encrypting()) {
        sealed_.clear();
        encryption_->encrypt(bytes, sealed_);
        bytes = sealed_;
    }
    ByteWriter& out = current();
    out << '<';
    return out.hexBytes(bytes) << '>';
}

void PdfFile::streamBody(std::string_view body)
{
    out_ << "/Length ";
    if (encryption_) {
        const std::size_t size = Encryption::encryptedSize(body.size());
        out_.integer(size) << ">>\nstream\n";
        unsealed_.push_back({out_.size(), plainBodies_.size(), body.size()});
        plainBodies_.append(body);
        out_.bytes().append(size, '\0');
    } else {
        out_.integer(body.size()) << ">>\nstream\n" << body;
    }
    out_ << "\nendstream\n";
    endObject();
}

void PdfFile::sealStreams()
{
    if (unsealed_.empty())
        return;
    std::vector<Encryption::Piece> pieces;
    pieces.reserve(unsealed_.size());
    for (const Unsealed& u : unsealed_)
        pieces.push_back({std::string_view(plainBodies_).substr(u.plainAt, u.size), out_.bytes().data() + u.at});
    encryption_->encryptAll(pieces);
    unsealed_.clear();
    plainBodies_.clear();
}

void PdfFile::endObject()
{
    out_ << "endobj\n";
    if (output_ && out_.size() >= kPassSize)
        pass(false);
}

ByteWriter& PdfFile::beginPacked(int number)
{
    if (!format_.compact)
        return beginObject(number);
    packedObjects_.emplace_back(number, packed_.size());
    packing_ = true;
    return packed_;
}

void PdfFile::endPacked()
{
    if (!format_.compact) {
        out_ << '\n';
        endObject();
        return;
    }
    packing_ = false;
    if (packed_.size() >= kPackedSize || packedObjects_.size() >= kPackedObjects)
        writePacked();
}

// The object stream: the objects' numbers and offsets, then the objects.
void PdfFile::writePacked()
{
    if (packedObjects_.empty())
        return;
    const int number = newObject();
    ByteWriter index;
    for (const auto& [object, offset] : packedObjects_) {
        index.integer(object) << ' ';
        index.integer(offset) << ' ';
    }
    for (std::size_t i = 0; i < packedObjects_.size(); ++i)
        offsets_[std::size_t(packedObjects_[i].first)] = kPackedEntry | (std::uint64_t(number) << kIndexBits) | i;
    const std::size_t first = index.size();
    const std::size_t count = packedObjects_.size();
    index << packed_.bytes();
    stream(number, index.bytes(), true, [&](ByteWriter& o) {
        o << "/Type/ObjStm/N ";
        o.integer(count) << "/First ";
        o.integer(first);
    });
    packed_.clear();
    packedObjects_.clear();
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
    sealStreams();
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

std::string PdfFile::finish(const Trailer& trailer)
{
    writePacked();
    return finish(trailer, nullptr);
}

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
    if (format_.compact)
        finishStream(trailer);
    else
        finishTable(trailer);
    if (signer) {
        std::string& bytes = out_.bytes();
        const std::size_t end = written_ + contentsEnd;
        char range[kByteRangeWidth + 1];
        const int length = std::snprintf(range, sizeof range, "[0 %zu %zu %zu]", written_ + contents, end,
                                         position() - end);
        std::copy(range, range + length, bytes.begin() + std::ptrdiff_t(byteRange));
        hash_->add(std::string_view(bytes).substr(0, contents));
        hash_->add(std::string_view(bytes).substr(contentsEnd));
        const std::string signature = signer->sign(hash_->digest());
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

// The identifier: a digest of everything so far and its length.
std::string PdfFile::digestWithLength()
{
    sealStreams();
    // Everything passed on so far was whole blocks, digested on the way.
    digestBlocks(out_.bytes());
    const std::uint64_t length = position();
    char lengthBytes[8];
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = char(length >> (56 - 8 * i));
    digest_.addData(QByteArrayView(lengthBytes, 8));
    return digest_.result().toStdString();
}

// What a trailer holds besides the size: the catalogue, the information, the
// encryption and the identifier.
void PdfFile::writeTrailerEntries(const Trailer& trailer, std::string_view id)
{
    out_ << "/Root ";
    out_.integer(trailer.catalog) << " 0 R/Info ";
    out_.integer(trailer.info) << " 0 R";
    if (trailer.encrypt) {
        out_ << "/Encrypt ";
        out_.integer(trailer.encrypt) << " 0 R";
    }
    out_ << "/ID[<";
    out_.hexBytes(id) << "><";
    out_.hexBytes(id) << ">]";
}

void PdfFile::finishTable(const Trailer& trailer)
{
    const std::size_t xref = position();
    out_ << "xref\n0 ";
    out_.integer(offsets_.size()) << "\n0000000000 65535 f \n";
    char entry[24];
    for (std::size_t i = 1; i < offsets_.size(); ++i) {
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offsets_[i]));
        out_ << std::string_view(entry, 20);
    }
    const std::string id = digestWithLength();
    out_ << "trailer\n<</Size ";
    out_.integer(offsets_.size());
    writeTrailerEntries(trailer, id);
    out_ << ">>\nstartxref\n";
    out_.integer(xref) << "\n%%EOF\n";
}

// The cross-reference stream: one row of type, offset (or object stream) and
// index (or generation) per object, each row given as its difference from the
// row above (the PNG Up predictor), so that runs of like entries compress to
// almost nothing. Never encrypted: a reader needs it to find the encryption.
void PdfFile::finishStream(const Trailer& trailer)
{
    const int self = newObject();
    const std::size_t xref = position();
    offsets_[std::size_t(self)] = xref;
    const std::uint64_t largest = std::max<std::uint64_t>(xref, offsets_.size());
    int fieldBytes = 1;
    while (fieldBytes < 8 && (largest >> (8 * fieldBytes)) != 0)
        ++fieldBytes;
    const std::size_t columns = 1 + std::size_t(fieldBytes) + kIndexBytes;
    std::string rows((columns + 1) * offsets_.size(), '\0');
    std::string previous(columns, '\0');
    std::string row(columns, '\0');
    for (std::size_t i = 0; i < offsets_.size(); ++i) {
        const std::uint64_t entry = offsets_[i];
        const bool packed = (entry & kPackedEntry) != 0;
        const std::uint64_t field = i == 0 ? 0 : packed ? (entry & ~kPackedEntry) >> kIndexBits : entry;
        const unsigned index = i == 0 ? 0xFFFF : packed ? unsigned(entry & 0xFFFF) : 0;
        row[0] = char(i == 0 ? 0 : packed ? 2 : 1);
        for (int b = 0; b < fieldBytes; ++b)
            row[std::size_t(1 + b)] = char(field >> (8 * (fieldBytes - 1 - b)));
        row[columns - 2] = char(index >> 8);
        row[columns - 1] = char(index);
        char* to = rows.data() + i * (columns + 1);
        *to++ = 2; // Up
        for (std::size_t c = 0; c < columns; ++c)
            to[c] = char(row[c] - previous[c]);
        previous.swap(row);
    }
    const std::string id = digestWithLength();
    // Written here rather than as other streams are, so nothing is passed on
    // (and digested) after the digest is taken.
    const std::string_view body = deflater_.compress(rows);
    out_.integer(self) << " 0 obj\n<</Type/XRef/Size ";
    out_.integer(offsets_.size()) << "/W[1 ";
    out_.integer(fieldBytes) << ' ';
    out_.integer(kIndexBytes) << ']';
    writeTrailerEntries(trailer, id);
    out_ << "/Filter/FlateDecode/DecodeParms<</Columns ";
    out_.integer(columns) << "/Predictor 12>>/Length ";
    out_.integer(body.size()) << ">>\nstream\n" << body << "\nendstream\nendobj\n";
    out_ << "startxref\n";
    out_.integer(xref) << "\n%%EOF\n";
}

} // namespace mailsheet::pdf
