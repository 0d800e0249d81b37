#include "launcher/TfrmMailsheet.h"

#include "launcher/AppEnvironment.h"
#include "launcher/JobHandOver.h"
#include "paint/PreviewWindow.h"
#include "launcher/CupsSink.h"
#include "report/StatementSettings.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Cp936.h"
#include "text/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QMessageBox>

#include <cerrno>
#include <iostream>
#include <sys/stat.h>

namespace mailsheet {

namespace {

constexpr const char* kTitle = "单封打印";
constexpr const char* kPictureFile = "JJJYDZD.bmp";
constexpr int kOutputModeLine = 1;

// Folder errors by the numbers the launching programs know them by.
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kAlreadyExists = 183;

struct FolderErrorText {
    int number;
    const char* text;
};

constexpr FolderErrorText kFolderErrorTexts[] = {
    {2, "File not found"},
    {kPathNotFound, "Invalid filename"},
    {kTooManyOpenFiles, "Too many open files"},
    {kAccessDenied, "File access denied"},
};

int folderErrorNumber(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS: return kAccessDenied;
    case EEXIST: return kAlreadyExists;
    default: return error;
    }
}

std::string folderErrorMessage(int number)
{
    for (const FolderErrorText& t : kFolderErrorTexts)
        if (t.number == number)
            return t.text;
    return "I/O error " + std::to_string(number);
}

} // namespace

TfrmMailsheet::TfrmMailsheet(std::vector<std::string> arguments, QString executableFolder)
    : FArguments(jobArguments(arguments)), FExecutableFolder(std::move(executableFolder))
{
    tmrAutoPrint.setInterval(kTimerIntervalMs);
    QObject::connect(&tmrAutoPrint, &QTimer::timeout, [this] { tmrAutoPrintTimer(); });
    tmrAutoPrint.start();
}

void TfrmMailsheet::tmrAutoPrintTimer()
{
    tmrAutoPrint.stop();
    try {
        runJob();
    } catch (const std::exception& e) {
        fail(e.what());
        QCoreApplication::exit(1);
        return;
    }
    DeleteJobFile();
    QCoreApplication::exit(0);
}

void TfrmMailsheet::runJob()
{
    MemoContent.loadFromFile(FArguments.jobPath);
    FSeparator = FArguments.separator;
    FQualifier = FArguments.qualifier;
    const QString pictureFolder = makePictureFolder();

    TfrmBillPrintJJJYDZD form(
        StatementSettings::fromIniFile(StatementSettings::iniPathBeside(FExecutableFolder)));
    handOverJob(form, MemoContent, FSeparator, FQualifier);
    loadStatementPicture(form, QDir(pictureFolder).filePath(kPictureFile));

    const std::string jobName = FArguments.jobPath.substr(FArguments.jobPath.rfind('/') + 1);
    const auto printToDefaultPrinter = [&form, &jobName] {
        CupsSink printer(jobName);
        form.print(printer);
    };

    if (cp936::trimmed(MemoContent.line(kOutputModeLine)) == "1") {
        if (!hasDisplay())
            throw Error("Print preview needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set");
        PreviewWindow::showModal(form.prepare(), [&] {
            try {
                printToDefaultPrinter();
            } catch (const Error& e) {
                // The preview stays open: the user can set a printer up and try again.
                QMessageBox::warning(QApplication::activeWindow(), kTitle, QString::fromUtf8(errorBoxText(e.what())));
            }
        });
    } else {
        printToDefaultPrinter();
    }
}

QString TfrmMailsheet::makePictureFolder() const
{
    const QString folder = QDir(FExecutableFolder).filePath(QStringLiteral("pic"));
    const QByteArray path = QFile::encodeName(folder);
    if (QFileInfo(folder).isDir())
        return folder;
    // Another job started at the same time may create it between the check
    // and here; a folder that exists afterwards is all that is needed.
    if (::mkdir(path.constData(), 0777) != 0 && !(errno == EEXIST && QFileInfo(folder).isDir()))
        throw Error(folderErrorMessage(folderErrorNumber(errno)));
    return folder;
}

void TfrmMailsheet::DeleteJobFile() const
{
    // The file that was loaded (argument 1 trimmed) is the one deleted.
    const QString path = QString::fromLocal8Bit(FArguments.jobPath.c_str());
    if (QFileInfo(path).isFile())
        QFile::remove(path);
}

void TfrmMailsheet::fail(const std::string& message) const
{
    const std::string text = errorBoxText(message);
    std::cerr << text << std::endl;
    // A box nobody can see would wait forever.
    if (hasDisplay())
        QMessageBox(QMessageBox::Critical, kTitle, QString::fromUtf8(text), QMessageBox::Ok).exec();
}

} // namespace mailsheet
