#pragma once

#include "files/Secret.h"
#include "pdf/ByteWriter.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// What one document is encrypted with: a random file key, and the
// dictionary's values that let its passwords open it.
struct DocumentKeys {
    files::Secret fileKey; // 32 bytes
    SecurityValues values;
};

// Keys for documents, one for each passwords given: a new random file key
// and salts each, so no two documents share them even under the same
// passwords. The user password's two hashes (algorithm 8) of all documents
// run side by side (passwordHashes()), which is what makes many documents at
// once cheaper each than one. A random owner password (Passwords::owner
// empty) is one nobody knows: its /O and /OE are random bytes, which is
// what algorithm 9 gives for a password never kept, without its two hashes;
// a named owner password is hashed by algorithm 9. Throws Error as
// preparedPassword() does ("The user password ...", "The owner password
// ...").
std::vector<DocumentKeys> documentKeys(std::span<const Passwords> passwords);
// The keys of one document (its hashes one after the other).
DocumentKeys documentKeys(const Passwords& passwords);

// The standard security handler at AES-256, revision 6, for one document.
// Strings and streams are encrypted with AES-256 in CBC mode, a random IV
// before each, PKCS#7 padding. The key and the passwords are wiped when it
// goes.
class Encryption {
public:
    explicit Encryption(DocumentKeys keys);
    // Keys made for these passwords alone; throws as documentKeys() does.
    explicit Encryption(const Passwords& passwords);
    ~Encryption();
    Encryption(const Encryption&) = delete;
    Encryption& operator=(const Encryption&) = delete;

    // The IV and the ciphertext of plain, appended to `into`.
    void encrypt(std::string_view plain, std::string& into) const;
    static std::size_t encryptedSize(std::size_t plainSize) { return 16 + (plainSize / 16 + 1) * 16; }

    // The same for many at once, each written to its `into`, which has room
    // for encryptedSize() bytes: side by side in the lanes of the
    // multi-buffer library when it is there. A statement's streams, one
    // chain after another, cost more than anything else in its encryption
    // but the keys.
    struct Piece {
        std::string_view plain;
        char* into;
    };
    void encryptAll(std::span<const Piece> pieces) const;

    // The dictionary, << >> included; its strings are in the clear, as they
    // must be.
    void writeDictionary(ByteWriter& out) const;

    const SecurityValues& values() const { return keys_.values; }

private:
    // encrypt() into encryptedSize() bytes at `into`.
    void encryptInto(std::string_view plain, char* into) const;

    struct Cipher;
    DocumentKeys keys_;
    std::unique_ptr<Cipher> cipher_;
};

// Algorithm 2.A: the file key that a prepared password opens (as the user's
// or the owner's), checked against /Perms; nothing when it opens nothing.
std::optional<files::Secret> fileKeyFor(std::string_view password, const SecurityValues& values);

} // namespace mailsheet::pdf
