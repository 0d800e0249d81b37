/*
 * Computes SHA-256 through OpenSSL's EVP interface, throwing when a call that sets up, feeds or
 * finishes the digest fails. Any number of add() calls may come before hex(), which ends the
 * message and starts a new one in the same context.
 */
#include "render/Sha256.h"

#include "text/Error.h"

#include <openssl/evp.h>

namespace mailsheet::render {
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

std::string Sha256::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest, &size) != 1)
        unavailable();
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: the byte 0x4f gives "4", then "f".
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 15];
    }
    // A finished context takes no more data until it is initialised again. A second hex() straight
    // after the first therefore gives the digest of an empty message.
    start(context_.get());
    return text;
}

std::string Sha256::hex(std::string_view bytes)
{
    Sha256 hash;
    hash.add(bytes);
    return hash.hex();
}

} // namespace mailsheet::render
