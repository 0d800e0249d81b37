#pragma once

#include "pdf/ByteWriter.h"
#include "pdf/Deflate.h"

#include <string>
#include <string_view>
#include <vector>

namespace mailsheet::pdf {

// The body, cross-reference table and trailer of a PDF file whose objects
// 1..objectCount are written in ascending order.
class PdfFile {
public:
    // The header, with a comment of bytes above 127 that marks the file binary.
    // expectedSize reserves the output at once (a guess is fine).
    PdfFile(int objectCount, std::size_t expectedSize, Deflater& deflater);

    ByteWriter& out() { return out_; }
    Deflater& deflater() { return deflater_; }

    ByteWriter& beginObject(int number);
    void endObject() { out_ << "endobj\n"; }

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

    // The finished file; the identifier is a digest of everything before the trailer.
    std::string finish(int catalog, int info);

private:
    ByteWriter out_;
    Deflater& deflater_;
    std::vector<std::size_t> offsets_;
};

} // namespace mailsheet::pdf
