#pragma once

#include "files/Output.h"
#include "pdf/ByteWriter.h"
#include "pdf/Deflate.h"

#include <QCryptographicHash>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mailsheet::pdf {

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
    // expectedSize reserves memory at once (a guess is fine).
    PdfFile(Deflater& deflater, files::Output* output = nullptr, std::size_t expectedSize = 0,
            FileFormat format = FileFormat());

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
        out_ << "/Length ";
        out_.integer(data.size()) << ">>\nstream\n" << data << "\nendstream\n";
        endObject();
    }

    // A stream object whose body is zlib data already (compressed once and
    // kept, for parts that many documents share).
    template<typename Entries>
    void deflatedStream(int number, std::string_view body, Entries&& entries)
    {
        beginObject(number) << "<<";
        entries(out_);
        out_ << "/Filter/FlateDecode/Length ";
        out_.integer(body.size()) << ">>\nstream\n" << body << "\nendstream\n";
        endObject();
    }

    // Ends the file; the identifier is a digest of everything before the
    // trailer. Returns the file when there is no output (else nothing).
    std::string finish(int catalog, int info);

private:
    std::size_t position() const { return written_ + out_.size(); }
    void digestBlocks(std::string_view bytes);
    void pass(bool everything);
    void writePacked();
    std::string digestWithLength();
    void writeTrailerEntries(int catalog, int info, std::string_view id);
    void finishTable(int catalog, int info);
    void finishStream(int catalog, int info);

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
    QCryptographicHash digest_{QCryptographicHash::Md5};
};

} // namespace mailsheet::pdf
