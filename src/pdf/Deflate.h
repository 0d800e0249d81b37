#pragma once

#include <memory>
#include <string>
#include <string_view>

struct libdeflate_compressor;

namespace mailsheet::pdf {

// zlib streams (/FlateDecode) at the fastest level: PDF streams are written
// once per document, and a statement's streams are small.
class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Compressed data; the view stays valid until the next call.
    std::string_view compress(std::string_view data);

private:
    struct Free {
        void operator()(libdeflate_compressor* c) const;
    };
    std::unique_ptr<libdeflate_compressor, Free> compressor_;
    std::string buffer_;
};

} // namespace mailsheet::pdf
