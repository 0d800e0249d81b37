#include "report/StatementSettings.h"

#include "files/ReadAll.h"
#include "report/StatementLayout.h"
#include "text/Cp936.h"
#include "text/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStringDecoder>

#include <charconv>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mailsheet {

namespace {

constexpr std::string_view kStatement = "Statement";
constexpr std::string_view kPrinter = "Printer";
constexpr std::string_view kPicture = "Picture";
constexpr std::string_view kSigning = "Signing";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

constexpr std::string_view kSidesValues[] = {"one-sided", "two-sided-long-edge", "two-sided-short-edge"};

std::string_view trimmedBlanks(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool sameName(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// No settings file is this large: a larger one is refused, not read into memory.
constexpr off_t kMaxSettingsBytes = 1 << 20;

[[noreturn]] void refuseLargeFile(const QByteArray& name)
{
    throw Error("Cannot read settings file " + name.toStdString() + ": it is larger than 1 MiB");
}

// The whole of a regular file; nothing for anything else (a pipe would wait
// for a writer, a device might never end), nor for a file that cannot be
// read, and then why not in `whyNot`. Throws Error for a file larger than
// kMaxSettingsBytes, found by its size or, should it grow, by reading.
std::optional<std::string> regularFileBytes(const QString& path, std::string& whyNot)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        whyNot = errno == ENOENT || errno == ENOTDIR ? "there is no such file" : std::strerror(errno);
        return std::nullopt;
    }
    whyNot = "it is not a regular file";
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    // Not blocking, should a pipe have taken the file's place since.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        whyNot = std::strerror(errno);
        return std::nullopt;
    }
    std::optional<std::string> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_size > kMaxSettingsBytes) {
            ::close(fd);
            refuseLargeFile(name);
        }
        bytes = files::readAll(fd, std::size_t(kMaxSettingsBytes) + 1, std::size_t(st.st_size));
        if (!bytes) {
            whyNot = std::strerror(errno);
        } else if (bytes->size() > std::size_t(kMaxSettingsBytes)) {
            ::close(fd);
            refuseLargeFile(name);
        }
    }
    ::close(fd);
    return bytes;
}

// The value of key in section, as bytes (the last line that gives one), or
// nothing.
std::optional<std::string_view> iniValue(std::string_view text, std::string_view section, std::string_view key)
{
    if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark)
        text.remove_prefix(kUtf8Mark.size());
    std::optional<std::string_view> found;
    bool inSection = false;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = trimmedBlanks(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            inSection = sameName(trimmedBlanks(line.substr(1, line.size() - 2)), section);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inSection || equals == std::string_view::npos || !sameName(trimmedBlanks(line.substr(0, equals)), key))
            continue;
        std::string_view value = trimmedBlanks(line.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        found = value;
    }
    return found;
}

// The values of one settings file, each warned about once when it cannot
// be used.
class IniReader {
public:
    IniReader(const QString& path, std::string_view text, const StatementSettings::Warn& warn)
        : path_(QFile::encodeName(path).toStdString()), text_(text), warn_(warn)
    {
    }

    void warn(std::string_view section, std::string_view key, const std::string& problem) const
    {
        warn_(path_ + ": [" + std::string(section) + "] " + std::string(key) + " " + problem);
    }

    std::optional<std::string_view> bytes(std::string_view section, std::string_view key) const
    {
        return iniValue(text_, section, key);
    }

    // The value as text; nothing when the key is not there, or (warned,
    // with what happens instead) when it is not UTF-8.
    std::optional<QString> text(std::string_view section, std::string_view key, std::string_view instead) const
    {
        const std::optional<std::string_view> value = bytes(section, key);
        if (!value)
            return std::nullopt;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString decoded = utf8(QByteArrayView(value->data(), qsizetype(value->size())));
        if (utf8.hasError()) {
            warn(section, key, "is not UTF-8 text; " + std::string(instead));
            return std::nullopt;
        }
        return decoded;
    }

    // A text printed on the statement, as code page 936 bytes. Whether the
    // key is there at all, usable or not.
    bool printedText(std::string_view key, std::string& target) const
    {
        constexpr std::string_view kInstead = "the built-in value is used";
        const std::optional<QString> value = text(kStatement, key, kInstead);
        if (!value)
            return bytes(kStatement, key).has_value();
        // "?" in place of a character would go unnoticed on paper.
        std::string printed = cp936::fromUnicode(*value);
        if (cp936::toUnicode(printed) != *value) {
            warn(kStatement, key, "has characters that cannot be printed; " + std::string(kInstead));
            return true;
        }
        target = std::move(printed);
        return true;
    }

    void utf8Text(std::string_view section, std::string_view key, std::string& target) const
    {
        if (const std::optional<QString> value = text(section, key, "it is ignored"))
            target = value->toStdString();
    }

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string_view text_;
    const StatementSettings::Warn& warn_;
};

// A whole number of at least `minimum` in [Printer]; the target keeps its
// value when the key is not set, and when it is not such a number ("is
// <what>; <fallback> is used" is warned about).
void readWholeNumber(const IniReader& ini, const char* key, int minimum, const char* what, int& target)
{
    const std::optional<std::string_view> value = ini.bytes(kPrinter, key);
    if (!value || value->empty())
        return;
    int number = 0;
    const char* end = value->data() + value->size();
    const auto [stop, error] = std::from_chars(value->data(), end, number);
    if (error != std::errc() || stop != end || number < minimum) {
        ini.warn(kPrinter, key, std::string("is not ") + what + "; " + std::to_string(target) + " is used");
        return;
    }
    target = number;
}

void readSides(const IniReader& ini, std::string& sides)
{
    const std::optional<std::string_view> value = ini.bytes(kPrinter, "Sides");
    if (!value || value->empty())
        return;
    for (const std::string_view known : kSidesValues) {
        if (sameName(*value, known)) {
            sides = known;
            return;
        }
    }
    ini.warn(kPrinter, "Sides",
             "is not one-sided, two-sided-long-edge or two-sided-short-edge; one-sided is used");
}

// A relative path is taken from the settings file's folder, wherever the
// program was started.
void readPath(const IniReader& ini, const QString& path, std::string_view section, std::string_view key,
              QString& target)
{
    const std::optional<QString> value = ini.text(section, key, "it is ignored");
    if (!value || value->isEmpty())
        return;
    target = QDir::cleanPath(QDir(QFileInfo(path).absolutePath()).filePath(*value));
}

std::string joinedKeys(const std::vector<const char*>& keys)
{
    std::string text;
    for (std::size_t i = 0; i < keys.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == keys.size() ? " and " : ", ") + keys[i];
    return text;
}

} // namespace

void StatementSettings::warnOnStandardError(const std::string& warning)
{
    std::cerr << warning << std::endl;
}

StatementSettings StatementSettings::defaults()
{
    StatementSettings settings;
    settings.firmWebAddress = "www.example.com.cn";
    settings.servicePhone = "400-000-0000";
    return settings;
}

StatementSettings StatementSettings::fromIniFile(const QString& path, const Warn& warn)
{
    StatementSettings settings = defaults();
    std::string whyNot;
    const std::optional<std::string> bytes = regularFileBytes(path, whyNot);
    const IniReader ini(path, bytes ? std::string_view(*bytes) : std::string_view(), warn);

    std::vector<const char*> unset;
    for (const auto& [key, target] : {std::pair{"FirmWebAddress", &settings.firmWebAddress},
                                      std::pair{"ServicePhone", &settings.servicePhone}})
        if (!ini.printedText(key, *target))
            unset.push_back(key);
    if (const std::optional<QString> name = ini.text(kStatement, "FirmName", "it is ignored"))
        settings.firmName = *name;

    PrinterSettings& printer = settings.printer;
    ini.utf8Text(kPrinter, "Queue", printer.queue);
    readWholeNumber(ini, "Copies", 1, "a positive whole number", printer.copies);
    readSides(ini, printer.sides);
    readWholeNumber(ini, "WaitLimit", 0, "a whole number of seconds", printer.waitLimitS);
    ini.utf8Text(kPrinter, "Media", printer.media);
    ini.utf8Text(kPrinter, "InputSlot", printer.inputSlot);
    readPath(ini, path, kPicture, "Path", settings.pictureFolder);
    readPath(ini, path, kSigning, "Key", settings.signing.key);
    readPath(ini, path, kSigning, "Certificate", settings.signing.certificate);
    readPath(ini, path, kSigning, "Chain", settings.signing.chain);

    // Statements printed with the sample firm's texts would go out unnoticed.
    if (!unset.empty()) {
        const bool one = unset.size() == 1;
        warn(ini.path() + ": [" + std::string(kStatement) + "] " + joinedKeys(unset) + (one ? " is" : " are") +
             " not set" + (bytes ? std::string() : " (" + whyNot + ")") + "; the built-in value" +
             (one ? " is" : "s are") + " used");
    }
    return settings;
}

QString StatementSettings::iniPathBeside(const QString& executableFolder)
{
    return QDir(executableFolder).filePath(QStringLiteral("mailsheet.ini"));
}

QString StatementSettings::findIniFile(const QString& executableFolder)
{
    const QString beside = iniPathBeside(executableFolder);
    return QFileInfo::exists(beside) ? beside : QString::fromLatin1(systemIniPath);
}

const std::vector<StatementFontPackage>& statementFontPackages()
{
    static const std::vector<StatementFontPackage> packages{
        {statement_layout::songTi(), "fonts-arphic-uming"},
        {statement_layout::yaHei(), "fonts-wqy-microhei"},
    };
    return packages;
}

} // namespace mailsheet
