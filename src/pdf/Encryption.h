#pragma once

#include "files/Secret.h"
#include "pdf/ByteWriter.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mailsheet::pdf {

// A password as the standard security handler hashes it: UTF-8 after
// SASLprep, at most 127 bytes. We take the characters for which SASLprep
// changes nothing and prohibits nothing, and refuse the rest rather than
// guess: the ASCII letters, digits, punctuation and space, and the CJK
// unified ideographs (U+3400 to U+4DB5, U+4E00 to U+9FA5). `what` names the
// password in the messages, which never show it: Error "<what> is empty",
// "<what> is not UTF-8 text", "<what> is longer than 127 bytes", "<what>
// holds a character other than ASCII letters, digits, punctuation, spaces
// and Chinese characters".
files::Secret preparedPassword(std::string_view utf8, const std::string& what);

struct Passwords {
    files::Secret user;  // opens the document
    files::Secret owner; // empty: a random one for each document
};

// Printing (also at high quality) and text extraction for accessibility,
// nothing else: the user access permissions of the /P entry, with the
// reserved bits as the standard sets them.
inline constexpr std::int32_t kPermissions = -1340; // 0xFFFFFAC4: bits 3, 10, 12

// The values of an AES-256 /Encrypt dictionary (revision 6).
struct SecurityValues {
    std::string o, u, oe, ue, perms; // 48, 48, 32, 32, 16 bytes
    std::int32_t permissions = 0;
    bool encryptMetadata = true;
};

// The standard security handler at AES-256, revision 6, for one document:
// a new random file key and salts, so no two documents share them even
// under the same passwords. Strings and streams are encrypted with AES-256
// in CBC mode, a random IV before each, PKCS#7 padding. The key and the
// passwords are wiped when it goes.
class Encryption {
public:
    // Throws Error as preparedPassword() does ("The user password ...").
    explicit Encryption(const Passwords& passwords);
    ~Encryption();
    Encryption(const Encryption&) = delete;
    Encryption& operator=(const Encryption&) = delete;

    // The IV and the ciphertext of plain, appended to `into`.
    void encrypt(std::string_view plain, std::string& into) const;
    static std::size_t encryptedSize(std::size_t plainSize) { return 16 + (plainSize / 16 + 1) * 16; }

    // The dictionary, << >> included; its strings are in the clear, as they
    // must be.
    void writeDictionary(ByteWriter& out) const;

    const SecurityValues& values() const { return values_; }

private:
    struct Cipher;
    std::array<unsigned char, 32> key_{};
    SecurityValues values_;
    std::unique_ptr<Cipher> cipher_;
};

// Algorithm 2.B: the hash of a prepared password with an 8-byte salt and,
// for the owner password, the 48-byte U value (empty for the user password).
std::array<unsigned char, 32> passwordHash(std::string_view password, std::string_view salt, std::string_view u);

// Algorithm 2.A: the file key that a prepared password opens (as the user's
// or the owner's), checked against /Perms; nothing when it opens nothing.
std::optional<files::Secret> fileKeyFor(std::string_view password, const SecurityValues& values);

} // namespace mailsheet::pdf
