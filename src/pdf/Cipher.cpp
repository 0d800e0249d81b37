/*
 * Wraps the OpenSSL calls needed for PDF encryption, turning each failure into an exception so
 * that callers need not test return codes.
 */
#include "pdf/Cipher.h"

#include "text/Error.h"

#include <openssl/rand.h>

#include <new>
#include <string>

namespace mailsheet::pdf::crypto {
namespace {

const EVP_CIPHER* cipher(const char* name)
{
    const EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!fetched)
        throw Error(std::string("The cryptographic library has no ") + name);
    return fetched;
}

const EVP_MD* digest(const char* name)
{
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, name, nullptr);
    if (!fetched)
        throw Error(std::string("The cryptographic library has no ") + name);
    return fetched;
}

} // namespace

const Algorithms& Algorithms::get()
{
    // Initialised once, even with several threads calling; if a fetch throws, the next call tries
    // again. The fetched objects are kept for the life of the process, so nothing frees them.
    static const Algorithms algorithms{cipher("AES-128-CBC"), cipher("AES-256-CBC"), cipher("AES-256-ECB"),
                                       {digest("SHA256"), digest("SHA384"), digest("SHA512")}};
    return algorithms;
}

CipherContext::CipherContext()
{
    if (!ctx)
        throw std::bad_alloc();
}

void check(int ok)
{
    // OpenSSL reports failure as 0 or as a negative number, so testing for zero would not be
    // enough.
    if (ok != 1)
        throw Error("Cannot encrypt the PDF (the cryptographic library failed)");
}

void crypt(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* algorithm, bool encrypt, const unsigned char* key,
           const unsigned char* iv, const unsigned char* in, std::size_t size, unsigned char* out)
{
    check(EVP_CipherInit_ex(ctx, algorithm, nullptr, key, iv, encrypt ? 1 : 0));
    // Without padding the output is as long as the input, 32 bytes for 32. A size that is not a
    // multiple of the block makes the final call fail, and check throws.
    check(EVP_CIPHER_CTX_set_padding(ctx, 0));
    int n = 0, last = 0;
    check(EVP_CipherUpdate(ctx, out, &n, in, static_cast<int>(size)));
    check(EVP_CipherFinal_ex(ctx, out + n, &last));
}

void randomBytes(unsigned char* into, std::size_t size)
{
    if (RAND_bytes(into, static_cast<int>(size)) != 1)
        throw Error("Cannot encrypt the PDF (no random numbers)");
}

} // namespace mailsheet::pdf::crypto
