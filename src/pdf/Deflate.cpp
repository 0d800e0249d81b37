/*
 * Turns byte strings into zlib streams with one libdeflate compressor, created up front and
 * reused. Output goes to a member buffer that only grows, so later calls seldom allocate.
 */
#include "pdf/Deflate.h"

#include "text/Error.h"

#include <libdeflate.h>

namespace mailsheet::pdf {

constexpr int kFastestLevel = 1;

void Deflater::Free::operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }

Deflater::Deflater()
    : compressor_(libdeflate_alloc_compressor(kFastestLevel))
{
    if (!compressor_)
        throw std::bad_alloc();
}

Deflater::~Deflater() = default;

std::string_view Deflater::compress(std::string_view data)
{
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor_.get(), data.size());
    if (buffer_.size() < bound)
        buffer_.resize(bound);
    const std::size_t size = libdeflate_zlib_compress(compressor_.get(), data.data(), data.size(), buffer_.data(), bound);
    if (size == 0)
        throw std::bad_alloc(); // cannot happen with a buffer of the bound's size
    // The buffer may be longer than this stream, so the view ends at size.
    return {buffer_.data(), size};
}

} // namespace mailsheet::pdf
