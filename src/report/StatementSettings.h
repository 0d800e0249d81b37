#pragma once

#include <QString>

#include <string>

namespace mailsheet {

// The two texts of the page-footer notes that come from the issuing firm,
// not from the job. Values are code page 936 bytes, as every printed text.
struct StatementSettings {
    std::string firmWebAddress;
    std::string servicePhone;

    // Built-in values, used where no settings file gives one.
    static StatementSettings defaults();

    // Reads section [Statement] (keys FirmWebAddress, ServicePhone, UTF-8)
    // of an INI file; a missing file or key keeps the built-in value.
    static StatementSettings fromIniFile(const QString& path);

    // The settings file beside a program: <folder>/mailsheet.ini.
    static QString iniPathBeside(const QString& executableFolder);
};

} // namespace mailsheet
