/*
 * Implements PDF's password encryption with AES-256 at revision 6. documentKeys checks the
 * passwords, draws a random file key for each document and wraps it under hashes of the passwords;
 * Encryption takes the result, keys one cipher context and encrypts each piece under its own IV,
 * stored ahead of the ciphertext. fileKeyFor goes the other way, from a password and the
 * dictionary's values back to the file key, so the layouts built by checkValue and permsBlock must
 * match what it reads. The const encrypt methods share the context and a pool of IVs, so calls on
 * one Encryption must not overlap.
 */
#include "pdf/Encryption.h"

#include "pdf/Cipher.h"
#include "pdf/MultiBuffer.h"
#include "pdf/PasswordHash.h"
#include "text/Error.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace mailsheet::pdf {
namespace {

using crypto::Algorithms;
using crypto::CipherContext;
using crypto::check;
using crypto::crypt;
using crypto::randomBytes;

constexpr std::size_t kMaxPasswordBytes = 127;

// The next character of strict UTF-8 at `at` (which moves past it), or -1.
long nextCodePoint(std::string_view text, std::size_t& at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    int extra = 0;
    // `least` is the smallest code that needs this many bytes. Anything below it is an overlong
    // form, such as C0 80 for U+0000, and is refused at the end.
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
    // `at + extra` is the index of the last byte needed, so a three-byte lead at index 0 of a
    // two-byte text fails here, before the loop reads past the end.
    if (at + std::size_t(extra) >= text.size())
        return -1;
    for (int i = 1; i <= extra; ++i) {
        if ((byte(at + std::size_t(i)) & 0xC0) != 0x80)
            return -1;
        // Six bits from each further byte: E4 B8 AD starts as 4, becomes 0x138 and ends as 0x4E2D.
        code = (code << 6) | (byte(at + std::size_t(i)) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return -1;
    // Moved only on success; after -1 the position still points at the bad lead, so a caller has
    // to stop there.
    at += std::size_t(extra) + 1;
    return code;
}

// Characters that SASLprep maps to themselves and allows: no mapping, no
// normalisation change, nothing prohibited, no right-to-left category.
bool unchangedBySaslPrep(long c)
{
    // Printable ASCII and the two main blocks of Chinese characters as far as Unicode 3.2 fills
    // them, the version SASLprep is defined on. Widening a range means checking the new characters
    // against its tables.
    return (c >= 0x20 && c <= 0x7E) || (c >= 0x3400 && c <= 0x4DB5) || (c >= 0x4E00 && c <= 0x9FA5);
}

std::string_view bytesOf(const unsigned char* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

const unsigned char* unsignedOf(std::string_view bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }

// The 16 bytes /Perms holds before encryption (algorithm 10).
std::array<unsigned char, 16> permsBlock(std::int32_t permissions, bool encryptMetadata, const unsigned char tail[4])
{
    // Permissions go in low byte first, and the four FF bytes extend them to 64 bits: -4 gives FC
    // FF FF FF FF FF FF FF. The last four bytes are arbitrary filler, so fileKeyFor passes in the
    // ones it decrypted.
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

// The 48-byte hash-and-salts value (/U or /O) of a password's check hash
// and the salts it was made with.
std::string checkValue(const char* hash, const unsigned char salts[16])
{
    // The hash takes bytes 0 to 31, the validation salt 32 to 39 and the key salt 40 to 47;
    // fileKeyFor cuts the value at the same offsets.
    std::string value(hash, 32);
    value.append(bytesOf(salts, 16));
    return value;
}

// /UE or /OE: the file key encrypted under a password's key hash.
std::string encryptedFileKey(EVP_CIPHER_CTX* ctx, const char* hash, const files::Secret& fileKey)
{
    // The format prescribes a zero IV here. The file key must be 32 bytes, two whole blocks, so
    // the result is 32 bytes as well.
    const unsigned char zeroIv[16] = {};
    unsigned char encrypted[32];
    crypt(ctx, Algorithms::get().aes256Cbc, true, reinterpret_cast<const unsigned char*>(hash), zeroIv,
          unsignedOf(fileKey.view()), 32, encrypted);
    return std::string(bytesOf(encrypted, sizeof encrypted));
}

// A random owner password's entries: what algorithm 9 would give for a
// password nobody keeps is bytes nobody can tell from random, and no
// password opens them.
void randomOwnerEntries(SecurityValues& values)
{
    // The same lengths as a real owner's O and OE.
    unsigned char random[48 + 32];
    randomBytes(random, sizeof random);
    values.o.assign(bytesOf(random, 48));
    values.oe.assign(bytesOf(random + 48, 32));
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
    // Counted in bytes, not characters: 42 Chinese characters take 126 bytes and pass, 43 take 129
    // and do not. The check comes after the loop, so a bad character is reported ahead of the
    // length.
    if (utf8.size() > kMaxPasswordBytes)
        throw Error(what + " is longer than 127 bytes");
    return files::Secret(utf8);
}

// Keyed once per document; each string and stream only sets its IV, which
// keeps the key schedule (a fresh one each time cost as much as the
// encryption of a statement's streams).
struct Encryption::Cipher {
    CipherContext ctx;
#ifdef MAILSHEET_MULTI_BUFFER
    // The key schedule for the lanes, made on first use.
    bool expanded = false;
    // AES-256 uses 15 round keys of 16 bytes each.
    alignas(16) unsigned char encryptKeys[16 * 15];
    alignas(16) unsigned char decryptKeys[16 * 15];
    ~Cipher()
    {
        // The file key can be read back from its schedule, so the schedule is wiped like the key
        // itself.
        files::wipe(encryptKeys, sizeof encryptKeys);
        files::wipe(decryptKeys, sizeof decryptKeys);
    }
#endif
    // IVs drawn 32 at a time: a statement encrypts two dozen strings and
    // streams, and each draw of random bytes has its cost.
    unsigned char ivs[16 * 32];
    // Starting as used up makes the first nextIv draw the pool.
    std::size_t ivsUsed = sizeof ivs;

    // Hands out each 16 bytes of a draw once, since CBC needs a fresh unpredictable IV per piece.
    // The pointer is into the pool, which a later call may refill, so callers copy the IV at once.
    const unsigned char* nextIv()
    {
        if (ivsUsed == sizeof ivs) {
            randomBytes(ivs, sizeof ivs);
            ivsUsed = 0;
        }
        ivsUsed += 16;
        return ivs + ivsUsed - 16;
    }
};

// Works in passes over the whole batch so that passwordHashes gets many inputs together: the user
// hashes first, then the owner hashes, which need the finished U. Results keep the order of the
// passwords. One unacceptable password throws for the entire batch.
std::vector<DocumentKeys> documentKeys(std::span<const Passwords> passwords)
{
    struct Prepared {
        files::Secret user, owner;
        unsigned char salts[32]; // the user's validation and key salts, then the owner's
    };
    std::vector<Prepared> prepared(passwords.size());
    std::vector<DocumentKeys> keys(passwords.size());
    std::vector<PasswordHashInput> userInputs, ownerInputs;
    for (std::size_t i = 0; i < passwords.size(); ++i) {
        Prepared& p = prepared[i];
        p.user = preparedPassword(passwords[i].user.view(), "The user password");
        if (!passwords[i].owner.empty())
            p.owner = preparedPassword(passwords[i].owner.view(), "The owner password");
        randomBytes(p.salts, sizeof p.salts);
        keys[i].fileKey = files::Secret(32);
        randomBytes(reinterpret_cast<unsigned char*>(keys[i].fileKey.data()), 32);
        keys[i].values.permissions = kPermissions;
        keys[i].values.encryptMetadata = true;
        // Two inputs per document, with the validation salt and then the key salt. The views point
        // into `prepared`, which has its full size from the start and so does not move them.
        userInputs.push_back({p.user.view(), bytesOf(p.salts, 8), {}});
        userInputs.push_back({p.user.view(), bytesOf(p.salts + 8, 8), {}});
    }
    CipherContext ctx;
    const files::Secret userHashes = passwordHashes(userInputs);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Each document has 64 bytes of hashes, the check hash and then the key hash: for document
        // 1 they start at 64 and 96.
        const char* hashes = userHashes.view().data() + 64 * i;
        keys[i].values.u = checkValue(hashes, prepared[i].salts);
        keys[i].values.ue = encryptedFileKey(ctx.ctx, hashes + 32, keys[i].fileKey);
        if (prepared[i].owner.empty()) {
            randomOwnerEntries(keys[i].values);
        } else {
            // The owner password's hashes take U with them.
            ownerInputs.push_back({prepared[i].owner.view(), bytesOf(prepared[i].salts + 16, 8), keys[i].values.u});
            ownerInputs.push_back({prepared[i].owner.view(), bytesOf(prepared[i].salts + 24, 8), keys[i].values.u});
        }
    }
    const files::Secret ownerHashes = passwordHashes(ownerInputs);
    // `o` counts only documents with an owner password. If documents 0 and 2 have one, document
    // 2's hashes start at 64, not 128.
    for (std::size_t i = 0, o = 0; i < keys.size(); ++i) {
        if (prepared[i].owner.empty())
            continue;
        const char* hashes = ownerHashes.view().data() + 64 * o++;
        keys[i].values.o = checkValue(hashes, prepared[i].salts + 16);
        keys[i].values.oe = encryptedFileKey(ctx.ctx, hashes + 32, keys[i].fileKey);
    }
    // Perms is encrypted under the file key, which lets a reader tell whether the permissions in
    // the dictionary were changed. It is a single block, hence ECB without an IV.
    for (DocumentKeys& k : keys) {
        unsigned char tail[4];
        randomBytes(tail, sizeof tail);
        const std::array<unsigned char, 16> perms = permsBlock(k.values.permissions, k.values.encryptMetadata, tail);
        unsigned char encrypted[16];
        crypt(ctx.ctx, Algorithms::get().aes256Ecb, true, unsignedOf(k.fileKey.view()), nullptr, perms.data(),
              perms.size(), encrypted);
        k.values.perms.assign(bytesOf(encrypted, sizeof encrypted));
    }
    for (Prepared& p : prepared)
        files::wipe(p.salts, sizeof p.salts);
    return keys;
}

Encryption::Encryption(DocumentKeys keys)
    : keys_(std::move(keys))
    , cipher_(std::make_unique<Cipher>())
{
    // Sets cipher and key but no IV; encryptInto adds one for each piece.
    check(EVP_EncryptInit_ex(cipher_->ctx.ctx, Algorithms::get().aes256Cbc, nullptr, unsignedOf(keys_.fileKey.view()),
                             nullptr));
}

DocumentKeys documentKeys(const Passwords& passwords)
{
    return std::move(documentKeys(std::span(&passwords, 1)).front());
}

Encryption::Encryption(const Passwords& passwords)
    : Encryption(documentKeys(passwords))
{
}

Encryption::~Encryption() = default;

void Encryption::encrypt(std::string_view plain, std::string& into) const
{
    // Appends to what is there. The plain text must not lie inside `into`, because resizing may
    // move it.
    const std::size_t at = into.size();
    into.resize(at + encryptedSize(plain.size()));
    encryptInto(plain, into.data() + at);
}

// `into` needs room for the IV and the padded text. Padding is added even to whole blocks, so 16
// and 20 bytes of plain text both take 48.
void Encryption::encryptInto(std::string_view plain, char* into) const
{
    auto* out = reinterpret_cast<unsigned char*>(into);
    std::memcpy(out, cipher_->nextIv(), 16);
    EVP_CIPHER_CTX* ctx = cipher_->ctx.ctx;
    // Null for cipher and key keeps those the constructor set and changes the IV alone.
    check(EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, out));
    int n = 0, last = 0;
    // The length is passed as an int, so a piece must stay below 2 GiB. `n` counts the whole
    // blocks written here; the final call puts the padded last block after them.
    check(EVP_EncryptUpdate(ctx, out + 16, &n, unsignedOf(plain), static_cast<int>(plain.size())));
    check(EVP_EncryptFinal_ex(ctx, out + 16 + n, &last));
}

void Encryption::encryptAll(std::span<const Piece> pieces) const
{
#ifdef MAILSHEET_MULTI_BUFFER
    std::vector<Piece> inLanes, oneByOne;
    for (const Piece& piece : pieces)
        (encryptedSize(piece.plain.size()) - 16 <= multibuffer::kLongestCbcJob ? inLanes : oneByOne).push_back(piece);
    // With fewer than two pieces short enough, or no manager, `m` is null and the full list goes
    // to the loop at the end. Otherwise that loop gets only the long pieces. The order of work
    // does not matter, as each piece has its own IV and target.
    if (IMB_MGR* m = inLanes.size() > 1 ? multibuffer::manager() : nullptr) {
        if (!cipher_->expanded) {
            IMB_AES_KEYEXP_256(m, keys_.fileKey.view().data(), cipher_->encryptKeys, cipher_->decryptKeys);
            cipher_->expanded = true;
        }
        // In place: the plain text and its PKCS#7 padding after the IV.
        std::vector<IMB_JOB> jobs;
        for (const Piece& piece : inLanes) {
            auto* out = reinterpret_cast<unsigned char*>(piece.into);
            const std::size_t padded = encryptedSize(piece.plain.size()) - 16;
            std::memcpy(out, cipher_->nextIv(), 16);
            std::memcpy(out + 16, piece.plain.data(), piece.plain.size());
            // Each padding byte holds the number of padding bytes: 20 bytes of text are filled up
            // to 32 with twelve bytes of 0x0C, as EVP does in encryptInto.
            std::memset(out + 16 + piece.plain.size(), int(padded - piece.plain.size()), padded - piece.plain.size());
            jobs.push_back(multibuffer::cbcEncryption(cipher_->encryptKeys, cipher_->decryptKeys, 32, out + 16,
                                                      out + 16, padded, out));
        }
        multibuffer::encryptAll(m, jobs, IMB_KEY_256_BYTES);
        pieces = oneByOne;
    }
#endif
    for (const Piece& piece : pieces)
        encryptInto(piece.plain, piece.into);
}

void Encryption::writeDictionary(ByteWriter& out) const
{
    // Written straight to the writer, because the strings of the encryption dictionary itself must
    // stay unencrypted: a reader needs them to get at the key. Strings and streams name the same
    // filter and so share the file key.
    out << "<</Filter/Standard/V 5/R 6/Length 256/CF<</StdCF<</AuthEvent/DocOpen/CFM/AESV3/Length 32>>>>"
           "/StmF/StdCF/StrF/StdCF/O<";
    out.hexBytes(keys_.values.o) << ">/U<";
    out.hexBytes(keys_.values.u) << ">/OE<";
    out.hexBytes(keys_.values.oe) << ">/UE<";
    out.hexBytes(keys_.values.ue) << ">/P ";
    out.integer(keys_.values.permissions) << "/Perms<";
    out.hexBytes(keys_.values.perms) << ">/EncryptMetadata " << (keys_.values.encryptMetadata ? "true" : "false") << ">>";
}

std::optional<files::Secret> fileKeyFor(std::string_view password, const SecurityValues& values)
{
    // U and O may be longer and are cut to 48 bytes; the other values must have the exact size
    // that the decryption below reads.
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
        // The first hash, with the validation salt, only tells whether the password fits. The
        // second, with the key salt, is the one that unwraps the file key.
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
        // Rebuilt from the plain dictionary values and compared without the four filler bytes. A
        // difference ends the search with no key, even though the password matched.
        const std::array<unsigned char, 16> expected = permsBlock(values.permissions, values.encryptMetadata, perms + 12);
        if (std::memcmp(perms, expected.data(), 12) != 0)
            return std::nullopt;
        return key;
    }
    return std::nullopt;
}

} // namespace mailsheet::pdf
