#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace mailsheet {

// How printed statements go out ([Printer]); every member empty or 1 keeps
// the destination's own default.
struct PrinterSettings {
    std::string queue;     // a CUPS destination; empty: the default destination
    int copies = 1;
    std::string sides;     // empty, one-sided, two-sided-long-edge or two-sided-short-edge
    std::string media;     // a CUPS media name, e.g. A4
    std::string inputSlot; // the tray
    // Seconds a job may wait for the printer to start it before it is
    // cancelled and the print fails; 0: no limit.
    int waitLimitS = kDefaultWaitLimitS;

    // Five minutes: longer than a printer takes to wake up, warm up or get
    // through a few jobs of others, short enough that a stopped queue does
    // not hold the launching program for good.
    static constexpr int kDefaultWaitLimitS = 300;
};

// The firm's signing key for the PDFs it sends ([Signing]): PEM files,
// absolute or relative to the settings file's folder; all empty: no
// signature.
struct SigningSettings {
    QString key;
    QString certificate;
    QString chain; // may stay empty
};

// What the issuing firm configures: the two texts of the page-footer notes
// (code page 936 bytes, as every printed text), the firm's name for the
// documents' information, printing, the picture folder and the signing key.
struct StatementSettings {
    std::string firmWebAddress;
    std::string servicePhone;
    QString firmName;          // empty: not recorded
    PrinterSettings printer;
    QString pictureFolder;     // empty: pic beside the program
    SigningSettings signing;

    // Receives a warning about the settings file, one line without its end.
    using Warn = std::function<void(const std::string&)>;
    static void warnOnStandardError(const std::string& warning);

    // Built-in values, used where no settings file gives one.
    static StatementSettings defaults();

    // Reads an INI file: UTF-8 text, "key=value" lines, blanks around both
    // ignored, a value in double quotes taken without them, lines starting
    // with ";" or "#" ignored, section and key names compared regardless of
    // case, the last line of a key counting. Only a regular file is read.
    //   [Statement] FirmWebAddress, ServicePhone, FirmName
    //   [Printer]   Queue, Copies, Sides, Media, InputSlot, WaitLimit
    //   [Picture]   Path (a folder; relative to the file's folder)
    //   [Signing]   Key, Certificate, Chain (files; relative to the file's folder)
    // A value that cannot be used (not UTF-8; a firm text code page 936
    // cannot print; Copies not a positive whole number; WaitLimit not a
    // whole number of seconds; Sides not one of its three words) is warned about, naming the key, and the default is
    // kept. When the file (missing, or no regular file) or its [Statement]
    // section leaves FirmWebAddress or ServicePhone unset, one warning names
    // the file and the keys whose built-in values are printed; a program
    // reads its settings once, so that is once a run. A file larger than
    // 1 MiB is no settings file: throws Error "Cannot read settings file
    // PATH: it is larger than 1 MiB", without reading more than that.
    static StatementSettings fromIniFile(const QString& path, const Warn& warn = warnOnStandardError);

    // The settings file beside a program: <folder>/mailsheet.ini.
    static QString iniPathBeside(const QString& executableFolder);

    // The settings file a program reads: the one beside it when that exists,
    // else the system-wide one.
    static QString findIniFile(const QString& executableFolder);
    static constexpr const char* systemIniPath = "/etc/mailsheet/mailsheet.ini";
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
