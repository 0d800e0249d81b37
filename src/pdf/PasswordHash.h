#pragma once

#include "files/Secret.h"

#include <array>
#include <span>
#include <string_view>

namespace mailsheet::pdf {

// Algorithm 2.B of the standard security handler (revision 6): the hash of a
// prepared password with an 8-byte salt and, for the owner password, the
// 48-byte U value (empty for the user password). At least 64 rounds of
// AES-128 and SHA-2 over 64 copies of the password and the last hash, made
// slow on purpose so that passwords cannot be guessed fast.
std::array<unsigned char, 32> passwordHash(std::string_view password, std::string_view salt, std::string_view u);

struct PasswordHashInput {
    std::string_view password, salt, u;
};

// The same hash of each input, bytes [32 i, 32 i + 32) for input i. One round
// of every input runs side by side in the lanes of the multi-buffer library
// (AES-128-CBC, SHA-256, -384, -512) when it is built in and there are enough
// inputs to fill them: a document's two hashes alone would cost more that
// way than one after the other.
files::Secret passwordHashes(std::span<const PasswordHashInput> inputs);

} // namespace mailsheet::pdf
