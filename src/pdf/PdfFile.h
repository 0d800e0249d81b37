#pragma once

#include "files/Output.h"
#include "pdf/ByteWriter.h"
#include "pdf/Deflate.h"

#include <QCryptographicHash>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mailsheet::pdf {

class Encryption;
class Signer;

// The body, cross-reference table and trailer of a PDF file. Objects are
// numbered by newObject() and may be written in any order. With an output,
// the bytes go to it in large pieces as they are written, so a file of any
// size costs only its cross-reference table in memory; without one, the file
// is kept whole and finish() returns it.
//
// With an encryption, every string and stream written through string(),
// hexString(), stream() and deflatedStream() is encrypted. A file that will
// be signed is hashed as its bytes go out, so the signature needs no second
// pass: its dictionary is the last object, and everything after its
// /Contents is made in memory before the first byte of it leaves.
class PdfFile {
public:
    // The header, with a comment of bytes above 127 that marks the file binary.
    // expectedSize reserves memory at once (a guess is fine). An encrypted or
    // signed file says PDF 1.7 (its catalogue names the extensions), others
    // 1.4; encryption, when given, outlives the file.
    PdfFile(Deflater& deflater, files::Output* output = nullptr, std::size_t expectedSize = 0,
            const Encryption* encryption = nullptr, bool signing = false);
    ~PdfFile();

    ByteWriter& out() { return out_; }
    Deflater& deflater() { return deflater_; }

    // A new object number: 1, 2, ... in order of asking.
    int newObject();
    ByteWriter& beginObject(int number);
    void endObject();

    // A string: bytes as a literal string "(...)" (or "<...>" in hex), or
    // their encryption in hex.
    ByteWriter& string(std::string_view bytes);
    ByteWriter& hexString(std::string_view bytes);

    // A stream object: entries(out) writes the dictionary's own entries, the
    // length (and the filter, when compressed) are added here.
    template<typename Entries>
    void stream(int number, std::string_view data, bool compress, Entries&& entries)
    {
        if (compress) {
            deflatedStream(number, deflater_.compress(data), entries);
            return;
        }
        beginObject(number) << "<<";
        entries(out_);
        streamBody(data);
    }

    // A stream object whose body is zlib data already (compressed once and
    // kept, for parts that many documents share).
    template<typename Entries>
    void deflatedStream(int number, std::string_view body, Entries&& entries)
    {
        beginObject(number) << "<<";
        entries(out_);
        out_ << "/Filter/FlateDecode";
        streamBody(body);
    }

    // What the trailer points to; encrypt is 0 for a file in the clear.
    struct Trailer {
        int catalog = 0;
        int info = 0;
        int encrypt = 0;
    };

    // Ends the file; the identifier is a digest of everything before the
    // trailer. Returns the file when there is no output (else nothing).
    std::string finish(const Trailer& trailer);

    // Ends a file made with signing: the signature dictionary as object
    // `number`, entries(out) writing its entries before /ByteRange and
    // /Contents, which cover the whole file but the signature itself.
    template<typename Entries>
    std::string finishSigned(const Trailer& trailer, int number, const Signer& signer, Entries&& entries)
    {
        beginObject(number) << "<<";
        entries(out_);
        return finish(trailer, &signer);
    }

private:
    std::size_t position() const { return written_ + out_.size(); }
    void streamBody(std::string_view body);
    void digestBlocks(std::string_view bytes);
    void pass(bool everything);
    std::string finish(const Trailer& trailer, const Signer* signer);
    void writeXrefAndTrailer(const Trailer& trailer);
    struct Hash;

    ByteWriter out_;
    Deflater& deflater_;
    files::Output* output_;
    std::size_t written_ = 0;       // bytes handed to the output before out_
    std::vector<std::size_t> offsets_; // by object number; [0] unused
    QCryptographicHash digest_{QCryptographicHash::Md5};
    const Encryption* encryption_;
    std::string sealed_;          // an encrypted string or stream body, reused
    std::unique_ptr<Hash> hash_;  // SHA-256 of the bytes passed on, when signing
};

} // namespace mailsheet::pdf
