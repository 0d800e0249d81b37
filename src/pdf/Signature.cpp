/*
 * Makes detached CMS signatures for PDF files with OpenSSL, and the dates that go with them. The
 * Signer constructor reads and checks the key and certificates, prepares the certificate attribute
 * and signs once to learn how much room a signature needs. After that sign() takes the SHA-256
 * digest of a document and builds a new CMS structure around it from the stored keys, and
 * checkValidAt() compares a time with the certificate's validity. Failures in OpenSSL calls while
 * signing go through fail(), which throws.
 */
#include "pdf/Signature.h"

#include "text/Error.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace mailsheet::pdf {
namespace {

// The freeing function is part of the type, so an Owned pointer is made from the raw pointer
// alone.
template<typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
template<typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using Bio = Owned<BIO, BIO_free_all>;
using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using Certificate = Owned<X509, X509_free>;
using Cms = Owned<CMS_ContentInfo, CMS_ContentInfo_free>;
using DigestContext = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using SigningCertificate = Owned<ESS_SIGNING_CERT_V2, ESS_SIGNING_CERT_V2_free>;

// Receives a buffer that an i2d function allocates because data starts out null. It must not be
// copied, as both copies would free the same buffer.
struct OpenSslBytes {
    unsigned char* data = nullptr;
    ~OpenSslBytes() { OPENSSL_free(data); }
};

// Does not return, and callers rely on that. The error queue belongs to the thread, so it is
// emptied first to keep old entries from showing up in later OpenSSL calls.
void fail(const char* what)
{
    ERR_clear_error();
    throw Error(std::string("Cannot sign the PDF (") + what + ")");
}

// The BIO reads straight from bytes without copying them, so they must outlive it.
Bio memoryOf(std::string_view bytes)
{
    Bio bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio)
        throw std::bad_alloc();
    return bio;
}

// No passphrase: a key file that asks for one is refused instead of
// prompting on the terminal.
int noPassphrase(char*, int, int, void*) { return 0; }

// Gives the certificates in the order of the text. An empty result is not an error here; the
// constructor decides what it means.
std::vector<Certificate> certificatesIn(std::string_view pem)
{
    std::vector<Certificate> certificates;
    const Bio bio = memoryOf(pem);
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr))
        certificates.emplace_back(certificate);
    ERR_clear_error(); // the end of the text reads as an error
    return certificates;
}

// Returns an empty name when the key has no named group, which then fails the comparison with the
// accepted curve.
std::string curveOf(const EVP_PKEY* key)
{
    char name[64] = {};
    std::size_t size = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &size) != 1)
        return {};
    return std::string(name, size);
}

// The DER of ESS SigningCertificateV2 for a certificate: its SHA-256 (the
// default hash, so not named) and its issuer and serial number.
std::string signingCertificateOf(const X509* certificate)
{
    const SigningCertificate value(OSSL_ESS_signing_cert_v2_new_init(EVP_sha256(), certificate, nullptr, 1));
    if (!value)
        fail("signing-certificate-v2");
    OpenSslBytes der;
    const int size = i2d_ESS_SIGNING_CERT_V2(value.get(), &der.data);
    if (size <= 0)
        fail("signing-certificate-v2");
    return std::string(reinterpret_cast<const char*>(der.data), std::size_t(size));
}

// DER of a length.
void appendLength(std::string& der, std::size_t length)
{
    // Below 128 the length is its own single byte. Above that, the first byte holds 0x80 plus the
    // number of length bytes, which follow with the highest first: 300 is 0x012C and becomes 82 01
    // 2C.
    if (length < 0x80) {
        der += static_cast<char>(length);
        return;
    }
    char bytes[sizeof length];
    int count = 0;
    for (std::size_t rest = length; rest; rest >>= 8)
        bytes[count++] = static_cast<char>(rest & 0xFF);
    der += static_cast<char>(0x80 | count);
    while (count)
        der += bytes[--count];
}

// What the signature signs: the signed attributes as a DER SET OF, whose
// elements stand in the order of their encodings.
std::string signedAttributesDer(CMS_SignerInfo* signer)
{
    std::vector<std::string> attributes;
    for (int i = 0; i < CMS_signed_get_attr_count(signer); ++i) {
        OpenSslBytes der;
        const int size = i2d_X509_ATTRIBUTE(CMS_signed_get_attr(signer, i), &der.data);
        if (size <= 0)
            fail("signed attributes");
        attributes.emplace_back(reinterpret_cast<const char*>(der.data), std::size_t(size));
    }
    // A verifier hashes the attributes in this order, so another order would give a signature that
    // does not match. Where one encoding is the start of another, the shorter comes first.
    std::sort(attributes.begin(), attributes.end(), [](const std::string& a, const std::string& b) {
        const int order = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
        return order != 0 ? order < 0 : a.size() < b.size();
    });
    std::size_t length = 0;
    for (const std::string& a : attributes)
        length += a.size();
    // The signature covers the attributes under the SET OF tag 0x31, although the message itself
    // carries them under a different, implicit tag.
    std::string set(1, '\x31');
    appendLength(set, length);
    for (const std::string& a : attributes)
        set += a;
    return set;
}

} // namespace

struct Signer::Keys {
    Key key;
    Certificate certificate;
    std::vector<Certificate> chain;
    std::string signingCertificate; // the attribute's value, DER
};

Signer::Signer(const files::Secret& keyPem, std::string_view certificatePem, std::string_view chainPem)
    : keys_(std::make_unique<Keys>())
{
    {
        const Bio bio = memoryOf(keyPem.view());
        keys_->key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
        ERR_clear_error();
    }
    if (!keys_->key)
        throw Error("The signing key is not a PEM private key without a passphrase");
    const EVP_PKEY* key = keys_->key.get();
    if (EVP_PKEY_is_a(key, "RSA")) {
        const int bits = EVP_PKEY_get_bits(key);
        if (bits < 2048)
            throw Error("The signing key is RSA of " + std::to_string(bits) + " bits; at least 2048 are needed");
        // RSA with the default PKCS #1 v1.5 padding gives the same value for the same input, while
        // ECDSA draws a random number for each signature, so the flag stays unset for P-256.
        deterministic_ = true;
    } else if (!EVP_PKEY_is_a(key, "EC") || curveOf(key) != "prime256v1") {
        throw Error("The signing key is neither RSA nor ECDSA on P-256");
    }

    std::vector<Certificate> certificates = certificatesIn(certificatePem);
    if (certificates.empty())
        throw Error("The signing certificate is not a PEM certificate");
    // The first certificate in the text has to be the signer's own; it is the one checked against
    // the key.
    keys_->certificate = std::move(certificates.front());
    if (X509_check_private_key(keys_->certificate.get(), keys_->key.get()) != 1) {
        ERR_clear_error();
        throw Error("The signing certificate is not the signing key's");
    }
    // Further certificates in the certificate's file count as its chain.
    for (std::size_t i = 1; i < certificates.size(); ++i)
        keys_->chain.push_back(std::move(certificates[i]));
    if (!chainPem.empty()) {
        std::vector<Certificate> chain = certificatesIn(chainPem);
        if (chain.empty())
            throw Error("The certificate chain holds no PEM certificate");
        for (Certificate& c : chain)
            keys_->chain.push_back(std::move(c));
    }
    // Must be set before the trial signature below, because sign() puts it into the attributes.
    keys_->signingCertificate = signingCertificateOf(keys_->certificate.get());

    // Sized by signing once: only the signature value's length can differ
    // from one document to the next (an ECDSA value by a few bytes), and
    // the longest the key can make is known.
    const std::string trial = sign({});
    // The trial already contains one signature value, so adding the largest possible value and 16
    // bytes leaves ample room. For a 2048-bit RSA key that is 256 + 16 = 272 bytes more than the
    // trial.
    maxSize_ = trial.size() + std::size_t(EVP_PKEY_get_size(key)) + 16;
}

Signer::~Signer() = default;

namespace {

// An ASN.1 time as "YYYY-MM-DD HH:MM:SS UTC".
std::string utcText(const ASN1_TIME* time)
{
    std::tm utc{};
    if (ASN1_TIME_to_tm(time, &utc) != 1)
        return "an unreadable date";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

} // namespace

// X509_cmp_time also gives -1 for equal times. A certificate is therefore accepted at the very
// second its validity begins and refused at the second it ends.
void Signer::checkValidAt(std::int64_t secondsSince1970) const
{
    time_t at = static_cast<time_t>(secondsSince1970);
    const X509* certificate = keys_->certificate.get();
    // X509_cmp_time: -1 when the certificate's time is before `at`, 1 after.
    if (X509_cmp_time(X509_get0_notAfter(certificate), &at) < 0)
        throw Error("The signing certificate expired on " + utcText(X509_get0_notAfter(certificate)));
    if (X509_cmp_time(X509_get0_notBefore(certificate), &at) > 0)
        throw Error("The signing certificate is valid only from " + utcText(X509_get0_notBefore(certificate)));
}

// digest must already be the SHA-256 of the bytes to be signed; it goes into the message-digest
// attribute as it is. What the key signs is the set of attributes, which ties the digest to the
// certificate.
std::string Signer::sign(const std::array<unsigned char, 32>& digest) const
{
    // CMS_PARTIAL keeps the structure open so that attributes can still be added, and CMS_DETACHED
    // leaves the content out. CMS_BINARY prevents line-ending conversion, and CMS_NOSMIMECAP omits
    // an attribute about mail capabilities.
    const unsigned flags = CMS_PARTIAL | CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP;
    const Cms cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    if (!cms || CMS_set_detached(cms.get(), 1) != 1)
        fail("CMS");
    CMS_SignerInfo* signer = CMS_add1_signer(cms.get(), keys_->certificate.get(), keys_->key.get(), EVP_sha256(),
                                             flags);
    if (!signer)
        fail("CMS signer");
    for (const Certificate& c : keys_->chain)
        if (CMS_add1_cert(cms.get(), c.get()) != 1)
            fail("CMS certificates");

    // The value is DER already, so it is wrapped as a ready-made SEQUENCE. With a length of -1 the
    // call takes an ASN1_STRING and copies it, which is why the string is freed here on success
    // and failure alike.
    ASN1_STRING* certificateId = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    if (!certificateId
        || ASN1_STRING_set(certificateId, keys_->signingCertificate.data(), int(keys_->signingCertificate.size())) != 1
        || CMS_signed_add1_attr_by_NID(signer, NID_id_smime_aa_signingCertificateV2, V_ASN1_SEQUENCE, certificateId, -1)
               != 1) {
        ASN1_STRING_free(certificateId);
        fail("signing-certificate-v2");
    }
    ASN1_STRING_free(certificateId);
    // CMS requires these two attributes whenever there are signed attributes. They have to be in
    // place before signedAttributesDer() collects the set below.
    if (CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data), -1) != 1
        || CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest.data(),
                                       int(digest.size()))
               != 1)
        fail("signed attributes");

    // Signed here rather than by the library, which would add a
    // signing-time attribute.
    const std::string attributes = signedAttributesDer(signer);
    const DigestContext context(EVP_MD_CTX_new());
    std::size_t size = 0;
    // The call without a buffer asks for the largest size the signature can have. The second call
    // lowers size to the length really used, which for ECDSA can be shorter.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, keys_->key.get()) != 1
        || EVP_DigestSign(context.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(attributes.data()),
                          attributes.size())
               != 1)
        fail("signature");
    auto* value = static_cast<unsigned char*>(OPENSSL_malloc(size));
    if (!value
        || EVP_DigestSign(context.get(), value, &size, reinterpret_cast<const unsigned char*>(attributes.data()),
                          attributes.size())
               != 1) {
        OPENSSL_free(value);
        fail("signature");
    }
    // The signer info takes over the buffer here, so value must not be freed afterwards.
    ASN1_STRING_set0(CMS_SignerInfo_get0_signature(signer), value, int(size));

    OpenSslBytes der;
    const int length = i2d_CMS_ContentInfo(cms.get(), &der.data);
    if (length <= 0)
        fail("CMS encoding");
    return std::string(reinterpret_cast<const char*>(der.data), std::size_t(length));
}

std::int64_t signingTime()
{
    // An empty variable is skipped up front, because strtoll would read it as 0 and date the
    // signature to 1970.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        char* end = nullptr;
        // strtoll reports overflow through errno but does not reset it on success. A value of
        // 1700000000 is used as given; 12x, -5 or a number too large falls back to the clock.
        errno = 0;
        const long long seconds = std::strtoll(epoch, &end, 10);
        if (errno == 0 && *end == '\0' && seconds >= 0)
            return seconds;
    }
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Written in UTC, hence the closing Z: 0 becomes D:19700101000000Z.
std::string pdfDate(std::int64_t secondsSince1970)
{
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &utc);
    return text;
}

} // namespace mailsheet::pdf
