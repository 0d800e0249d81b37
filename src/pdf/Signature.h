#pragma once

#include "files/Secret.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace mailsheet::pdf {

// A signing key with its certificate and the certificates that lead from it
// to a trusted root, loaded once and shared by every document (and thread)
// that signs with it. Signs as a PAdES baseline B-B signature: a detached CMS
// SignedData over SHA-256 of the file's signed bytes, with the signed
// attributes content-type, message-digest and signing-certificate-v2 (the
// certificate's SHA-256), no signing-time (PAdES puts the time in the
// signature dictionary), and the certificates included. RSA keys of 2048 bits
// and more sign with PKCS#1 v1.5, so their signatures are the same bytes for
// the same document; ECDSA keys on P-256 sign with a random nonce (the
// library here has no deterministic one).
class Signer {
public:
    // PEM texts: the private key (without a passphrase), its certificate and
    // a chain of any number of certificates (may be empty). Throws Error
    // "The signing key is not a PEM private key without a passphrase", "The
    // signing key is RSA of <n> bits; at least 2048 are needed", "The signing
    // key is neither RSA nor ECDSA on P-256", "The signing certificate is not
    // a PEM certificate", "The signing certificate is not the signing key's",
    // "The certificate chain holds no PEM certificate".
    Signer(const files::Secret& keyPem, std::string_view certificatePem, std::string_view chainPem);
    ~Signer();
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    // The most bytes sign() returns.
    std::size_t maxSignatureSize() const { return maxSize_; }
    bool deterministic() const { return deterministic_; }

    // The CMS SignedData (DER) for a file whose signed bytes have this SHA-256.
    std::string sign(const std::array<unsigned char, 32>& digest) const;

    // Throws Error "The signing certificate expired on <date>" or "The
    // signing certificate is valid only from <date>" (dates in UTC) when it
    // is not valid at that time (seconds since 1970): readers report such a
    // signature invalid, so no document is signed with it.
    void checkValidAt(std::int64_t secondsSince1970) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::size_t maxSize_ = 0;
    bool deterministic_ = false;
};

// When a document is signed, seconds since 1970 (UTC): SOURCE_DATE_EPOCH
// when it is set to a number, else the clock.
std::int64_t signingTime();

// A time as a PDF date in UTC: D:YYYYMMDDHHmmSSZ.
std::string pdfDate(std::int64_t secondsSince1970);

} // namespace mailsheet::pdf
