#pragma once

#include "files/Output.h"
#include "files/Sha256.h"
#include "pdf/ByteWriter.h"
#include "pdf/Deflate.h"

#include <QCryptographicHash>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
// A compact file (PDF 1.5 and later) packs the small objects written with
// beginPacked() into compressed object streams and ends with a
// cross-reference stream instead of the table and trailer: many thousands of
// small dictionaries (a structure tree) then cost a few bytes each.
//
// With an encryption, every string and stream written through string(),
// hexString(), stream() and deflatedStream() is encrypted, an object stream
// as a whole: the strings of packed objects stay as they are inside it. The
// cross-reference stream is never encrypted, and what must be read before
// the file is decrypted or must not be encrypted (the encryption and
// signature dictionaries) is never packed. A file that will be signed is
// hashed as its bytes go out, so the signature needs no second pass: its
// dictionary is the last object, and everything after its /Contents (the
// cross-reference table or stream and the trailer) is made in memory before
// the first byte of it leaves.
class PdfFile;

// What kind of file a PdfFile writes.
struct FileFormat {
    char version = '4'; // the header's "%PDF-1.<version>"
    bool compact = false;
};

class PdfFile {
public:
    using Format = FileFormat;

    // The header, with a comment of bytes above 127 that marks the file binary.
    // expectedSize reserves memory at once (a guess is fine). Encryption,
    // when given, outlives the file.
    PdfFile(Deflater& deflater, files::Output* output = nullptr, std::size_t expectedSize = 0,
            FileFormat format = FileFormat(), const Encryption* encryption = nullptr, bool signing = false);
    ~PdfFile();

    ByteWriter& out() { return out_; }
    Deflater& deflater() { return deflater_; }

    // A new object number: 1, 2, ... in order of asking.
    int newObject();
    ByteWriter& beginObject(int number);
    void endObject();

    // An object without a stream that a compact file packs into an object
    // stream (written when enough are gathered, and at the end); any other
    // file writes it at once, as beginObject() does. The object is written
    // without a line break of its own.
    ByteWriter& beginPacked(int number);
    void endPacked();

    // A string, in the object being written (packed or not): bytes as a
    // literal string "(...)" (or "<...>" in hex), or their encryption in hex
    // where the file is encrypted and the object is not in an object stream.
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

    // Ends the file (the packed objects left, the cross-reference table or
    // stream, the trailer); the identifier is a digest of everything before
    // the cross-reference data of a compact file, before the trailer of
    // another. Returns the file when there is no output (else nothing).
    std::string finish(const Trailer& trailer);

    // Ends a file made with signing: the signature dictionary as object
    // `number`, entries(out) writing its entries before /ByteRange and
    // /Contents, which cover the whole file but the signature itself.
    template<typename Entries>
    std::string finishSigned(const Trailer& trailer, int number, const Signer& signer, Entries&& entries)
    {
        writePacked(); // ahead of the signature, which is last
        beginObject(number) << "<<";
        entries(out_);
        return finish(trailer, &signer);
    }

private:
    std::size_t position() const { return written_ + out_.size(); }
    void streamBody(std::string_view body);
    void sealStreams();
    void digestBlocks(std::string_view bytes);
    void pass(bool everything);
    void writePacked();
    bool encrypting() const { return encryption_ && !packing_; }
    ByteWriter& current() { return packing_ ? packed_ : out_; }
    std::string finish(const Trailer& trailer, const Signer* signer);
    std::string digestWithLength();
    void writeTrailerEntries(const Trailer& trailer, std::string_view id);
    void finishTable(const Trailer& trailer);
    void finishStream(const Trailer& trailer);

    ByteWriter out_;
    Deflater& deflater_;
    files::Output* output_;
    Format format_;
    std::size_t written_ = 0;       // bytes handed to the output before out_
    // By object number ([0] unused): the offset, or for a packed object its
    // object stream and index in it, marked by kPackedEntry.
    std::vector<std::uint64_t> offsets_;
    ByteWriter packed_;                              // the packed objects not yet written
    std::vector<std::pair<int, std::size_t>> packedObjects_; // their numbers and offsets in packed_
    bool packing_ = false;                           // between beginPacked() and endPacked()
    QCryptographicHash digest_{QCryptographicHash::Md5};
    const Encryption* encryption_;
    std::string sealed_;          // an encrypted string, reused
    // Stream bodies whose place in out_ waits for their encryption, all at
    // once before any of out_ is passed on or digested: where each goes in
    // out_, and its bytes in plainBodies_.
    struct Unsealed {
        std::size_t at, plainAt, size;
    };
    std::vector<Unsealed> unsealed_;
    std::string plainBodies_;
    std::unique_ptr<files::Sha256> hash_;  // SHA-256 of the bytes passed on, when signing
};

} // namespace mailsheet::pdf
