/*
 * Feeds bytes into one OpenSSL digest context and reads the result out as 32 raw bytes or 64 hex
 * digits. Taking a result restarts the context, so one object can hash several inputs in turn; a
 * failing OpenSSL call ends in the same Error wherever it happens.
 */
#include "files/Sha256.h"

#include "text/Error.h"

#include <openssl/evp.h>

namespace mailsheet::files {
namespace {

[[noreturn]] void unavailable() { throw Error("SHA-256 is not available"); }

void start(EVP_MD_CTX* context)
{
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
        unavailable();
}

} // namespace

void Sha256::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256()
    : context_(EVP_MD_CTX_new())
{
    if (!context_)
        unavailable();
    start(context_.get());
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes)
{
    if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1)
        unavailable();
}

std::array<unsigned char, 32> Sha256::digest()
{
    std::array<unsigned char, 32> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &size) != 1 || size != digest.size())
        unavailable();
    // A finalised context takes no more data until it is initialised again. Asking twice without
    // add() in between gives the digest of no bytes the second time.
    start(context_.get());
    return digest;
}

std::string Sha256::hex()
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (const unsigned char byte : digest()) {
        // High half first: 0xAF splits into 10 and 15, which gives "af".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

std::string Sha256::hex(std::string_view bytes)
{
    Sha256 hash;
    hash.add(bytes);
    return hash.hex();
}

} // namespace mailsheet::files
