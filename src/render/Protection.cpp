/*
 * Reads the passwords, the owner password and the signing material of a batch, and hands out the
 * passwords for each statement. Protection::load() does the file reading and throws on the first
 * problem, so bad input shows up before any statement asks for its password. passwordsFor() then
 * only looks accounts up in the PasswordBook, whose map holds views into the bytes the book itself
 * owns.
 */
#include "render/Protection.h"

#include "files/ReadAll.h"
#include "pdf/Signature.h"
#include "render/Manifest.h"
#include "render/Paths.h"
#include "text/Cp936.h"
#include "text/Error.h"

#include <QFile>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mailsheet::render {
namespace {

// A firm's whole customer list fits; a file larger than this is no passwords file.
constexpr std::size_t kMaxPasswordsBytes = std::size_t(256) << 20;
constexpr std::size_t kMaxPemBytes = std::size_t(1) << 20;

std::string_view trimmedBlanks(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A certificate is no secret: any readable regular file.
std::string publicFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw Error("Cannot open file " + path);
    struct stat st {};
    std::optional<std::string> bytes;
    // The check is made on the open descriptor, so the file examined is the file read. Asking for
    // one byte past the limit lets the size test below tell a file of exactly 1048576 bytes from a
    // larger one.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        bytes = files::readAll(fd, kMaxPemBytes + 1, std::size_t(st.st_size));
    ::close(fd);
    if (!bytes)
        throw Error("Cannot read file " + path);
    if (bytes->size() > kMaxPemBytes)
        throw Error("File " + path + " is larger than " + std::to_string(kMaxPemBytes) + " bytes");
    return std::move(*bytes);
}

void noCoreFiles()
{
    // The hard limit is zero as well, so an unprivileged process cannot raise it again, and forked
    // children inherit it.
    const struct rlimit none {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

std::string fileName(const QString& path) { return QFile::encodeName(path).toStdString(); }

} // namespace

PasswordBook PasswordBook::load(const std::string& path)
{
    PasswordBook book;
    // The map's keys and values will point into this buffer, so it has to be in its final place
    // before parsing and must not be changed afterwards.
    book.bytes_ = files::readSecretFile(path, kMaxPasswordsBytes);
    std::string_view text = book.bytes_.view();
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // The number rises for skipped lines too, so messages give the line as an editor shows it.
    for (std::size_t number = 1; !text.empty(); ++number) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline. For a remaining text of 3 bytes without one, end is
        // 3 and min() removes 3 rather than 4, which would run past the end.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (trimmedBlanks(line).empty())
            continue;
        const std::string where = "Passwords file " + path + ", line " + std::to_string(number);
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            throw Error(where + ": no tab between the account and the password");
        const std::string_view account = trimmedBlanks(line.substr(0, tab));
        // The split is at the first tab and only the account is trimmed, so a password may hold
        // tabs and blanks of its own.
        const std::string_view password = line.substr(tab + 1);
        // Called for its refusals alone; the result is dropped and the map keeps the password as
        // written in the file.
        pdf::preparedPassword(password, where + ": the password");
        // emplace() does not overwrite, so a repeated account is refused even when both passwords
        // are the same.
        if (!book.byAccount_.emplace(account, password).second)
            throw Error(where + ": account " + std::string(account) + " is given twice");
    }
    return book;
}

// The view returned points into the book's bytes and is valid only while the book lives.
std::optional<std::string_view> PasswordBook::passwordOf(std::string_view account) const
{
    const auto found = byAccount_.find(account);
    if (found == byAccount_.end())
        return std::nullopt;
    return found->second;
}

Protection Protection::load(const Options& o, const StatementSettings& settings)
{
    Protection protection;
    // The empty object answers false to encrypts() and signs(), and none of the files is opened.
    if (o.png || o.data)
        return protection;
    if (o.passwords) {
        // Comes before the read, so core files are already off when the passwords enter memory.
        noCoreFiles();
        protection.passwordsPath_ = *o.passwords;
        protection.passwords_ = PasswordBook::load(*o.passwords);
    }
    if (o.ownerPasswordFile) {
        const files::Secret file = files::readSecretFile(*o.ownerPasswordFile, 4096);
        // Only the first line counts; without a newline, find() gives npos and substr() takes the
        // whole file.
        std::string_view line = file.view().substr(0, file.view().find('\n'));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        protection.ownerPassword_ =
            pdf::preparedPassword(line, "Owner password file " + *o.ownerPasswordFile + ": the password");
    }

    std::string key, certificate, chain;
    // The options replace the settings as a set: with a key given here, no certificate or chain is
    // taken from the settings. signCertificate must be set whenever signKey is, as it is
    // dereferenced unchecked.
    if (o.signKey) {
        key = *o.signKey;
        certificate = *o.signCertificate;
        chain = o.signChain.value_or(std::string());
    } else if (!settings.signing.key.isEmpty() || !settings.signing.certificate.isEmpty()
               || !settings.signing.chain.isEmpty()) {
        if (settings.signing.key.isEmpty() || settings.signing.certificate.isEmpty())
            throw Error("The settings' [Signing] needs both Key and Certificate");
        key = fileName(settings.signing.key);
        certificate = fileName(settings.signing.certificate);
        chain = fileName(settings.signing.chain);
    }
    if (!key.empty()) {
        noCoreFiles();
        const files::Secret keyPem = files::readSecretFile(key, kMaxPemBytes);
        const std::string certificatePem = publicFile(certificate);
        const std::string chainPem = chain.empty() ? std::string() : publicFile(chain);
        try {
            protection.signer_ = std::make_shared<const pdf::Signer>(keyPem, certificatePem, chainPem);
            protection.signer_->checkValidAt(pdf::signingTime());
        } catch (const Error& e) {
            throw Error("Cannot sign with " + key + " and " + certificate + ": " + e.what());
        }
        // Covers the certificate and the chain, so a change in either changes the value; the
        // private key has no part in it.
        protection.certificateSha256_ = sha256Hex(certificatePem + chainPem);
    }
    return protection;
}

// Call only when encrypts() is true, since passwords_ is dereferenced. The account is trimmed and
// converted to UTF-8 first, because the book's keys are the UTF-8 bytes of its file.
pdf::Passwords Protection::passwordsFor(const std::string& account) const
{
    const QByteArray printed = cp936::toUnicode(cp936::trimmedView(account)).toUtf8();
    if (printed.isEmpty())
        throw Error("The statement shows no fund account, so none of " + passwordsPath_ + "'s passwords is its");
    const std::optional<std::string_view> password = passwords_->passwordOf(printed.toStdString());
    if (!password)
        throw Error("Fund account " + printed.toStdString() + " has no password in " + passwordsPath_);
    return pdf::Passwords{files::Secret(*password), ownerPassword_};
}

} // namespace mailsheet::render
