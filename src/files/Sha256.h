#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace mailsheet::files {

// SHA-256 through libcrypto, which uses the processor's SHA instructions:
// a manifest digests every PDF of a batch, and Qt's own SHA-256 took longer
// than writing the files; a signature digests the file it signs.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::string_view bytes);
    // The digest; the hash starts over afterwards.
    std::array<unsigned char, 32> digest();
    // The digest in lower-case hex; the hash starts over afterwards.
    std::string hex();

    static std::string hex(std::string_view bytes);

private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> context_;
};

} // namespace mailsheet::files
