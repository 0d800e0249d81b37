#pragma once

#include <cstddef>

#include <openssl/evp.h>

namespace mailsheet::pdf::crypto {

// The ciphers and digests of the security handler, fetched once for the
// process: fetching on every use costs more than a statement's strings take
// to encrypt. Throws Error "The cryptographic library has no <name>".
struct Algorithms {
    const EVP_CIPHER* aes128Cbc;
    const EVP_CIPHER* aes256Cbc;
    const EVP_CIPHER* aes256Ecb;
    const EVP_MD* sha[3]; // SHA-256, -384, -512

    static const Algorithms& get();
};

struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    CipherContext();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;
};

// Throws Error "Cannot encrypt the PDF (the cryptographic library failed)"
// unless ok is 1.
void check(int ok);

// One pass of a cipher without padding over whole blocks.
void crypt(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* algorithm, bool encrypt, const unsigned char* key,
           const unsigned char* iv, const unsigned char* in, std::size_t size, unsigned char* out);

// Throws Error "Cannot encrypt the PDF (no random numbers)".
void randomBytes(unsigned char* into, std::size_t size);

} // namespace mailsheet::pdf::crypto
