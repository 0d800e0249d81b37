#pragma once

#include "files/Secret.h"
#include "pdf/Encryption.h"
#include "render/CommandLine.h"
#include "report/StatementSettings.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mailsheet::pdf {
class Signer;
}

namespace mailsheet::render {

// The customers' passwords of a --passwords file: UTF-8 lines
// ACCOUNT<TAB>PASSWORD (a CR before the line end and blanks around the
// account are dropped, empty lines skipped; the password is everything after
// the tab). The file's bytes stay in one secret, wiped when the book goes.
class PasswordBook {
public:
    // Throws Error: what readSecretFile() throws, "Passwords file FILE, line
    // N: no tab between the account and the password", "..., line N: account
    // ACCOUNT is given twice", "..., line N: the password is empty" (and the
    // other refusals of pdf::preparedPassword()).
    static PasswordBook load(const std::string& path);

    PasswordBook(PasswordBook&&) = default;
    PasswordBook& operator=(PasswordBook&&) = default;

    std::optional<std::string_view> passwordOf(std::string_view account) const;
    std::size_t size() const { return byAccount_.size(); }

private:
    PasswordBook() = default;
    files::Secret bytes_;
    std::unordered_map<std::string_view, std::string_view> byAccount_; // into bytes_
};

// What makes a batch's PDFs e-statements: the customers' passwords, the
// owner password and the signing key, read once before the workers start
// (which inherit them). Loading any of them also turns core files off, so a
// crash leaves no copy of them on disk.
class Protection {
public:
    Protection() = default;
    // From --passwords, --owner-password-file and --sign-key/--sign-cert/
    // --sign-chain, else [Signing] of the settings (not for --png or --data).
    // Throws Error "Cannot sign with KEY: <why>", what PasswordBook::load()
    // throws, ...
    static Protection load(const Options& o, const StatementSettings& settings);

    bool encrypts() const { return passwords_.has_value(); }
    bool signs() const { return signer_ != nullptr; }
    const std::shared_ptr<const pdf::Signer>& signer() const { return signer_; }
    // Names the certificate in the options' digest; empty when not signing.
    const std::string& certificateSha256() const { return certificateSha256_; }

    // The passwords of the statement of a fund account (code page 936 bytes,
    // as printed). Throws Error "Fund account ACCOUNT has no password in
    // FILE" or "The statement shows no fund account, so none of FILE's
    // passwords is its".
    pdf::Passwords passwordsFor(const std::string& account) const;

private:
    std::string passwordsPath_;
    std::optional<PasswordBook> passwords_;
    files::Secret ownerPassword_;
    std::shared_ptr<const pdf::Signer> signer_;
    std::string certificateSha256_;
};

} // namespace mailsheet::render
