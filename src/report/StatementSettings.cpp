#include "report/StatementSettings.h"

#include "report/StatementLayout.h"
#include "text/Cp936.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <iostream>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mailsheet {

namespace {

constexpr std::string_view kSection = "Statement";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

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

// The whole of a regular file; nothing for anything else (a pipe would wait
// for a writer, a device might never end), nor for a file that cannot be read.
std::optional<std::string> regularFileBytes(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Not blocking, should a pipe have taken the file's place since.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.emplace();
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                bytes->append(buffer, std::size_t(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                bytes.reset();
                break;
            }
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

} // namespace

void StatementSettings::warnOnStandardError(const std::string& warning)
{
    std::cerr << warning << std::endl;
}

StatementSettings StatementSettings::defaults()
{
    return {"www.example.com.cn", "400-000-0000"};
}

StatementSettings StatementSettings::fromIniFile(const QString& path, const Warn& warn)
{
    StatementSettings settings = defaults();
    const std::optional<std::string> bytes = regularFileBytes(path);
    if (!bytes)
        return settings;

    const std::string where = QFile::encodeName(path).toStdString() + ": [" + std::string(kSection) + "] ";
    const auto read = [&](const char* key, std::string& target) {
        const std::optional<std::string_view> value = iniValue(*bytes, kSection, key);
        if (!value)
            return;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(QByteArrayView(value->data(), qsizetype(value->size())));
        if (utf8.hasError()) {
            warn(where + key + " is not UTF-8 text; the built-in value is used");
            return;
        }
        // Printed text is code page 936: "?" in place of a character would go
        // unnoticed on paper.
        std::string printed = cp936::fromUnicode(text);
        if (cp936::toUnicode(printed) != text) {
            warn(where + key + " has characters that cannot be printed; the built-in value is used");
            return;
        }
        target = std::move(printed);
    };
    read("FirmWebAddress", settings.firmWebAddress);
    read("ServicePhone", settings.servicePhone);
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
