#pragma once

#include "files/Output.h"
#include "pdf/ByteWriter.h"
#include "pdf/Deflate.h"

#include <QCryptographicHash>

#include <string>
#include <string_view>
#include <vector>

namespace mailsheet::pdf {

// The body, cross-reference table and trailer of a PDF file. Objects are
// numbered by newObject() and may be written in any order. With an output,
// the bytes go to it in large pieces as they are written, so a file of any
// size costs only its cross-reference table in memory; without one, the file
// is kept whole and finish() returns it.
class PdfFile {
public:
    // The header, with a comment of bytes above 127 that marks the file binary.
    // expectedSize reserves memory at once (a guess is fine).
    PdfFile(Deflater& deflater, files::Output* output = nullptr, std::size_t expectedSize = 0);

    ByteWriter& out() { return out_; }
    Deflater& deflater() { return deflater_; }

    // A new object number: 1, 2, ... in order of asking.
    int newObject();
    ByteWriter& beginObject(int number);
    void endObject();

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

    ByteWriter out_;
    Deflater& deflater_;
    files::Output* output_;
    std::size_t written_ = 0;       // bytes handed to the output before out_
    std::vector<std::size_t> offsets_; // by object number; [0] unused
    QCryptographicHash digest_{QCryptographicHash::Md5};
};

} // namespace mailsheet::pdf
