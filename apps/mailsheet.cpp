// mailsheet JOB SEPARATOR-ARG QUALIFIER-ARG
// Prints one statement job (or previews it when its line 1 is "1"), then
// deletes the job file. One process, one job.

#include "launcher/AppEnvironment.h"
#include "launcher/TfrmMailsheet.h"

#include <QApplication>
#include <QFileInfo>

#include <string>
#include <vector>

int main(int argc, char** argv)
{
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
