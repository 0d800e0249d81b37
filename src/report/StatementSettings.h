#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace mailsheet {

// The two texts of the page-footer notes that come from the issuing firm,
// not from the job. Values are code page 936 bytes, as every printed text.
struct StatementSettings {
    std::string firmWebAddress;
    std::string servicePhone;

    // Receives a warning about the settings file, one line without its end.
    using Warn = std::function<void(const std::string&)>;
    static void warnOnStandardError(const std::string& warning);

    // Built-in values, used where no settings file gives one.
    static StatementSettings defaults();

    // Reads section [Statement] (keys FirmWebAddress, ServicePhone) of an INI
    // file: UTF-8 text, "key=value" lines, blanks around both ignored, a value
    // in double quotes taken without them, lines starting with ";" or "#"
    // ignored, names compared regardless of case. A missing file or key, or
    // anything but a regular file, keeps the built-in value. A value that is
    // not UTF-8, or has characters code page 936 lacks, keeps it too and is
    // warned about, naming the key.
    static StatementSettings fromIniFile(const QString& path, const Warn& warn = warnOnStandardError);

    // The settings file beside a program: <folder>/mailsheet.ini.
    static QString iniPathBeside(const QString& executableFolder);
};

// A face the statement names (with its stand-ins, as the layout lists them)
// and the Debian package that installs the stand-in: the hint of the error
// when none of them is installed.
struct StatementFontPackage {
    QStringList families;
    const char* package;
};

// In the order they are checked.
const std::vector<StatementFontPackage>& statementFontPackages();

} // namespace mailsheet
