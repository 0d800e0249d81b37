// mailsheet JOB SEPARATOR-ARG QUALIFIER-ARG
// Prints one statement job (or previews it when its line 1 is "1"), then
// deletes the job file. One process, one job.

#include "launcher/AppEnvironment.h"
#include "launcher/TfrmMailsheet.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr const char* kUsage =
    "usage: mailsheet JOB SEPARATOR-ARG QUALIFIER-ARG\n"
    "       mailsheet --help | --version\n"
    "\n"
    "Prints the fund account statement of JOB, a job file written by the\n"
    "launching program, to the default printer (or opens the print preview\n"
    "when the job's line 1 is 1), then deletes JOB.\n"
    "\n"
    "  JOB            the job file (code page 936 text)\n"
    "  SEPARATOR-ARG  its 16th byte is the field separator, e.g. /FieldSeparator,\n"
    "                 (\",\" when missing or blank)\n"
    "  QUALIFIER-ARG  its 15th byte is the text qualifier, e.g. /TextQualifier@\n"
    "                 (@ stands for the double quote; missing: none)\n"
    "\n"
    "Values the statement prints cut (a figure changed, a name shortened) are\n"
    "told on standard error; with [Statement] Strict=figures (or all) in the\n"
    "settings such a statement is not printed and the job fails.\n"
    "\n"
    "Exit status: 0 after a finished job (the job file is deleted); 1 on an\n"
    "error, with the message on standard error and the job file kept.\n"
    "Settings: mailsheet.ini beside the program, else /etc/mailsheet/mailsheet.ini.\n"
    "See mailsheet(1), mailsheet.ini(5) and mailsheet-render(1).\n";

// --help and --version are answered only as the sole argument and only when
// no file of that name exists: the launching program's "mailsheet JOB SEP
// QUAL" always runs the job, whatever the job file is called.
bool answersOption(int argc, char** argv)
{
    if (argc != 2)
        return false;
    const bool help = std::strcmp(argv[1], "--help") == 0;
    const bool version = std::strcmp(argv[1], "--version") == 0;
    struct stat st {};
    if ((!help && !version) || ::lstat(argv[1], &st) == 0)
        return false;
    if (help)
        std::fputs(kUsage, stdout);
    else
        std::fputs("mailsheet " MAILSHEET_VERSION "\n", stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (answersOption(argc, argv))
        return std::fflush(stdout) == 0 ? 0 : 1;

    // Printing needs no screen: without one, failures go to standard error only.
    mailsheet::prepareApplicationEnvironment();

    // Qt takes options of its own from the arguments it is given (-platform,
    // -platformpluginpath, -reverse, -style ...) and removes them. Every
    // argument belongs to the job, so Qt gets the program name alone.
    char programName[] = "mailsheet";
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : programName, nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("mailsheet"));
    // The title "单封打印" is given to the error box itself: as the display
    // name Qt would append it to every window caption ("Print Preview").
    // The preview window closing must not end the program before the job does.
    QApplication::setQuitOnLastWindowClosed(false);

    // applicationFilePath() is the running executable with links resolved.
    const QString executableFolder = QFileInfo(QApplication::applicationFilePath()).canonicalPath();
    const std::vector<std::string> arguments = argc > 1 ? std::vector<std::string>(argv + 1, argv + argc)
                                                        : std::vector<std::string>();
    mailsheet::TfrmMailsheet launcher(arguments, executableFolder);
    mailsheet::frmMailsheet = &launcher;
    const int status = QApplication::exec();
    mailsheet::frmMailsheet = nullptr;
    return status;
}
