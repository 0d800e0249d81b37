#include "pdf/Encryption.h"

#include "text/Error.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace mailsheet::pdf {
namespace {

constexpr std::size_t kMaxPasswordBytes = 127;

// The next character of strict UTF-8 at `at` (which moves past it), or -1.
long nextCodePoint(std::string_view text, std::size_t& at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    int extra = 0;
    long code = 0, least = 0;
    if (lead < 0x80)
        return text[at++];
    if ((lead & 0xE0) == 0xC0)
        extra = 1, code = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        extra = 2, code = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        extra = 3, code = lead & 0x07, least = 0x10000;
    else
        return -1;
    if (at + std::size_t(extra) >= text.size())
        return -1;
    for (int i = 1; i <= extra; ++i) {
        if ((byte(at + std::size_t(i)) & 0xC0) != 0x80)
            return -1;
        code = (code << 6) | (byte(at + std::size_t(i)) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return -1;
    at += std::size_t(extra) + 1;
    return code;
}

// Characters that SASLprep maps to themselves and allows: no mapping, no
// normalisation change, nothing prohibited, no right-to-left category.
bool unchangedBySaslPrep(long c)
{
    return (c >= 0x20 && c <= 0x7E) || (c >= 0x3400 && c <= 0x4DB5) || (c >= 0x4E00 && c <= 0x9FA5);
}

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

// Fetched once for the process: fetching on every use costs more than a
// statement's strings take to encrypt.
struct Algorithms {
    const EVP_CIPHER* aes128Cbc = cipher("AES-128-CBC");
    const EVP_CIPHER* aes256Cbc = cipher("AES-256-CBC");
    const EVP_CIPHER* aes256Ecb = cipher("AES-256-ECB");
    const EVP_MD* sha[3] = {digest("SHA256"), digest("SHA384"), digest("SHA512")};

    static const Algorithms& get()
    {
        static const Algorithms algorithms;
        return algorithms;
    }
};

struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    CipherContext()
    {
        if (!ctx)
            throw std::bad_alloc();
    }
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;
};

void check(int ok)
{
    if (ok != 1)
        throw Error("Cannot encrypt the PDF (the cryptographic library failed)");
}

// One pass of a cipher without padding over whole blocks.
void crypt(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* algorithm, bool encrypt, const unsigned char* key,
           const unsigned char* iv, const unsigned char* in, std::size_t size, unsigned char* out)
{
    check(EVP_CipherInit_ex(ctx, algorithm, nullptr, key, iv, encrypt ? 1 : 0));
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

std::string_view bytesOf(const unsigned char* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Copies bytes to `to` (nothing for none) and returns where they end.
char* put(char* to, std::string_view bytes) { return std::copy(bytes.begin(), bytes.end(), to); }

const unsigned char* unsignedOf(std::string_view bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }

// The 16 bytes /Perms holds before encryption (algorithm 10).
std::array<unsigned char, 16> permsBlock(std::int32_t permissions, bool encryptMetadata, const unsigned char tail[4])
{
    std::array<unsigned char, 16> block{};
    const auto p = static_cast<std::uint32_t>(permissions);
    for (int i = 0; i < 4; ++i)
        block[std::size_t(i)] = static_cast<unsigned char>(p >> (8 * i));
    for (int i = 4; i < 8; ++i)
        block[std::size_t(i)] = 0xFF;
    block[8] = encryptMetadata ? 'T' : 'F';
    block[9] = 'a', block[10] = 'd', block[11] = 'b';
    std::memcpy(block.data() + 12, tail, 4);
    return block;
}

// Algorithms 8 and 9: a password's 48-byte hash-and-salts value and its
// encrypted copy of the file key.
void passwordEntries(std::string_view password, std::string_view u, const std::array<unsigned char, 32>& key,
                     std::string& value, std::string& encryptedKey)
{
    unsigned char salts[16];
    randomBytes(salts, sizeof salts);
    const std::string_view validationSalt = bytesOf(salts, 8), keySalt = bytesOf(salts + 8, 8);
    std::array<unsigned char, 32> hash = passwordHash(password, validationSalt, u);
    value.assign(bytesOf(hash.data(), hash.size()));
    value.append(bytesOf(salts, sizeof salts));
    hash = passwordHash(password, keySalt, u);
    const unsigned char zeroIv[16] = {};
    unsigned char encrypted[32];
    CipherContext ctx;
    crypt(ctx.ctx, Algorithms::get().aes256Cbc, true, hash.data(), zeroIv, key.data(), key.size(), encrypted);
    encryptedKey.assign(bytesOf(encrypted, sizeof encrypted));
    files::wipe(hash.data(), hash.size());
}

} // namespace

files::Secret preparedPassword(std::string_view utf8, const std::string& what)
{
    if (utf8.empty())
        throw Error(what + " is empty");
    for (std::size_t at = 0; at < utf8.size();) {
        const long c = nextCodePoint(utf8, at);
        if (c < 0)
            throw Error(what + " is not UTF-8 text");
        if (!unchangedBySaslPrep(c))
            throw Error(what + " holds a character other than ASCII letters, digits, punctuation, spaces and Chinese"
                               " characters");
    }
    if (utf8.size() > kMaxPasswordBytes)
        throw Error(what + " is longer than 127 bytes");
    return files::Secret(utf8);
}

std::array<unsigned char, 32> passwordHash(std::string_view password, std::string_view salt, std::string_view u)
{
    const Algorithms& algorithms = Algorithms::get();
    unsigned char k[64];
    unsigned int kSize = 0;
    {
        files::Secret input(password.size() + salt.size() + u.size());
        put(put(put(input.data(), password), salt), u);
        if (EVP_Digest(input.data(), input.size(), k, &kSize, algorithms.sha[0], nullptr) != 1)
            throw Error("Cannot encrypt the PDF (the cryptographic library failed)");
    }
    // Each round: K1 is 64 copies of password, K and u; E is K1 encrypted
    // with AES-128-CBC under K's first half and IV its second; the first 16
    // bytes of E taken as a number modulo 3 pick SHA-256, -384 or -512 for
    // the next K. At least 64 rounds, until E's last byte is at most the
    // round number less 32.
    const std::size_t piece = password.size() + 64 + u.size();
    files::Secret k1(piece * 64), e(piece * 64);
    auto* k1Bytes = reinterpret_cast<unsigned char*>(k1.data());
    auto* eBytes = reinterpret_cast<unsigned char*>(e.data());
    CipherContext ctx;
    for (unsigned round = 0;; ++round) {
        const std::size_t size = password.size() + kSize + u.size();
        unsigned char* to = k1Bytes;
        put(put(put(k1.data(), password), bytesOf(k, kSize)), u);
        for (int i = 1; i < 64; ++i)
            std::memcpy(to + std::size_t(i) * size, to, size);
        crypt(ctx.ctx, algorithms.aes128Cbc, true, k, k + 16, k1Bytes, size * 64, eBytes);
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i)
            sum += eBytes[i]; // 256 is 1 modulo 3, so the bytes' sum has the number's remainder
        if (EVP_Digest(eBytes, size * 64, k, &kSize, algorithms.sha[sum % 3], nullptr) != 1)
            throw Error("Cannot encrypt the PDF (the cryptographic library failed)");
        if (round >= 63 && eBytes[size * 64 - 1] <= round + 1 - 32)
            break;
    }
    std::array<unsigned char, 32> hash{};
    std::memcpy(hash.data(), k, hash.size());
    files::wipe(k, sizeof k);
    return hash;
}

// Keyed once per document; each string and stream only sets its IV, which
// keeps the key schedule (a fresh one each time cost as much as the
// encryption of a statement's streams).
struct Encryption::Cipher {
    CipherContext ctx;
};

Encryption::Encryption(const Passwords& passwords)
    : cipher_(std::make_unique<Cipher>())
{
    const files::Secret user = preparedPassword(passwords.user.view(), "The user password");
    files::Secret owner;
    if (passwords.owner.empty()) {
        // Random and never shown, so nobody can lift the restrictions: 96
        // bits as 16 characters, as short as is safe, since the owner
        // password's two hashes take a third of an encrypted statement's
        // time and grow with its length.
        static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        unsigned char random[16];
        randomBytes(random, sizeof random);
        owner = files::Secret(sizeof random);
        for (std::size_t i = 0; i < sizeof random; ++i)
            owner.data()[i] = kDigits[random[i] & 63];
        files::wipe(random, sizeof random);
    } else {
        owner = preparedPassword(passwords.owner.view(), "The owner password");
    }
    randomBytes(key_.data(), key_.size());
    values_.permissions = kPermissions;
    values_.encryptMetadata = true;
    passwordEntries(user.view(), {}, key_, values_.u, values_.ue);
    passwordEntries(owner.view(), values_.u, key_, values_.o, values_.oe);
    unsigned char tail[4];
    randomBytes(tail, sizeof tail);
    const std::array<unsigned char, 16> perms = permsBlock(values_.permissions, values_.encryptMetadata, tail);
    unsigned char encrypted[16];
    {
        CipherContext ctx;
        crypt(ctx.ctx, Algorithms::get().aes256Ecb, true, key_.data(), nullptr, perms.data(), perms.size(), encrypted);
    }
    values_.perms.assign(bytesOf(encrypted, sizeof encrypted));
    check(EVP_EncryptInit_ex(cipher_->ctx.ctx, Algorithms::get().aes256Cbc, nullptr, key_.data(), nullptr));
}

Encryption::~Encryption() { files::wipe(key_.data(), key_.size()); }

void Encryption::encrypt(std::string_view plain, std::string& into) const
{
    const std::size_t at = into.size();
    into.resize(at + encryptedSize(plain.size()));
    auto* out = reinterpret_cast<unsigned char*>(into.data() + at);
    randomBytes(out, 16);
    EVP_CIPHER_CTX* ctx = cipher_->ctx.ctx;
    check(EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, out));
    int n = 0, last = 0;
    check(EVP_EncryptUpdate(ctx, out + 16, &n, unsignedOf(plain), static_cast<int>(plain.size())));
    check(EVP_EncryptFinal_ex(ctx, out + 16 + n, &last));
}

void Encryption::writeDictionary(ByteWriter& out) const
{
    out << "<</Filter/Standard/V 5/R 6/Length 256/CF<</StdCF<</AuthEvent/DocOpen/CFM/AESV3/Length 32>>>>"
           "/StmF/StdCF/StrF/StdCF/O<";
    out.hexBytes(values_.o) << ">/U<";
    out.hexBytes(values_.u) << ">/OE<";
    out.hexBytes(values_.oe) << ">/UE<";
    out.hexBytes(values_.ue) << ">/P ";
    out.integer(values_.permissions) << "/Perms<";
    out.hexBytes(values_.perms) << ">/EncryptMetadata " << (values_.encryptMetadata ? "true" : "false") << ">>";
}

std::optional<files::Secret> fileKeyFor(std::string_view password, const SecurityValues& values)
{
    if (values.u.size() < 48 || values.o.size() < 48 || values.ue.size() != 32 || values.oe.size() != 32
        || values.perms.size() != 16)
        return std::nullopt;
    const std::string_view u = std::string_view(values.u).substr(0, 48);
    const std::string_view o = std::string_view(values.o).substr(0, 48);
    // The owner password first, as readers try it: it hashes with U.
    struct Try {
        std::string_view value, udata, encryptedKey;
    };
    const Try tries[] = {{o, u, values.oe}, {u, {}, values.ue}};
    const unsigned char zeroIv[16] = {};
    CipherContext ctx;
    for (const Try& t : tries) {
        std::array<unsigned char, 32> hash = passwordHash(password, t.value.substr(32, 8), t.udata);
        const bool matches = std::memcmp(hash.data(), t.value.data(), 32) == 0;
        files::wipe(hash.data(), hash.size());
        if (!matches)
            continue;
        hash = passwordHash(password, t.value.substr(40, 8), t.udata);
        files::Secret key(32);
        crypt(ctx.ctx, Algorithms::get().aes256Cbc, false, hash.data(), zeroIv, unsignedOf(t.encryptedKey), 32,
              reinterpret_cast<unsigned char*>(key.data()));
        files::wipe(hash.data(), hash.size());
        unsigned char perms[16];
        crypt(ctx.ctx, Algorithms::get().aes256Ecb, false, unsignedOf(key.view()), nullptr, unsignedOf(values.perms),
              16, perms);
        const std::array<unsigned char, 16> expected = permsBlock(values.permissions, values.encryptMetadata, perms + 12);
        if (std::memcmp(perms, expected.data(), 12) != 0)
            return std::nullopt;
        return key;
    }
    return std::nullopt;
}

} // namespace mailsheet::pdf
