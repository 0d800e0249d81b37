#include "launcher/TfrmMailsheet.h"

#include "launcher/AppEnvironment.h"
#include "preview/PdfLoader.h"
#include "preview/PreviewWindow.h"
#include "print/CupsSink.h"
#include "render/BitmapFile.h"
#include "render/JobHandOver.h"
#include "render/LossReport.h"
#include "report/StatementLayout.h"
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
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace mailsheet {

namespace {

constexpr const char* kTitle = "单封打印";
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

// A print job as the settings' [Printer] section, or the preview's printer
// setup from there, describes it.
PrintRequest printRequest(const PrintChoices& printer, const std::string& title, int waitLimitS)
{
    return {printer.queue, title, printer.copies, printer.sides, printer.media, printer.inputSlot, waitLimitS};
}

// Plain text only: the message quotes a job path, which may hold anything,
// markup included (an image tag would load a local file into the box).
void showMessageBox(QMessageBox::Icon icon, const std::string& text, QWidget* parent = nullptr)
{
    QMessageBox box(icon, QString::fromUtf8(kTitle), QString::fromUtf8(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Losses named in the error box of a statement that Strict stops; the rest
// are counted.
constexpr std::size_t kLossesInErrorBox = 5;

// Passes the run's pages on to the printer and keeps what they lost; the
// check may stop the statement before the printer is sent anything.
class CheckedPrint : public PageSink {
public:
    using Check = std::function<void(const std::vector<page::Loss>&)>;

    CheckedPrint(PageSink& printer, Check check) : printer_(printer), collected_(printer), check_(std::move(check)) {}

    void begin(const QSizeF& paperMm) override { collected_.begin(paperMm); }
    void addPage(page::Page&& page) override { collected_.addPage(std::move(page)); }
    void end(const page::Info& info) override { collected_.end(info); }
    Result send() override
    {
        check_(collected_.losses());
        return printer_.send();
    }

private:
    PageSink& printer_;
    LossCollector collected_;
    Check check_;
};

const char* strictWord(StrictLosses strict) { return strict == StrictLosses::All ? "all" : "figures"; }

} // namespace

TfrmMailsheet::TfrmMailsheet(std::vector<std::string> arguments, QString executableFolder)
    : FArguments(jobArguments(arguments)), FExecutableFolder(std::move(executableFolder))
{
    tmrAutoPrint.setInterval(kTimerIntervalMs);
    // A coarse timer may fire up to 5 % late: the job starts after its
    // interval, not later.
    tmrAutoPrint.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tmrAutoPrint, &QTimer::timeout, [this] { tmrAutoPrintTimer(); });
    tmrAutoPrint.start();
    // The font configuration and the font lookups take a good part of a
    // one-page job; on a thread of their own they are done by the time the
    // timer fires, which the job waits for in any case.
    try {
        FFontsResolved = std::async(std::launch::async, statement_layout::resolveFonts);
    } catch (const std::system_error&) {
        // No thread to spare: the report run looks them up itself.
    }
}

void TfrmMailsheet::tmrAutoPrintTimer()
{
    tmrAutoPrint.stop();
    if (FFontsResolved.valid())
        FFontsResolved.wait();
    try {
        runJob();
    } catch (const PrintInterrupted& e) {
        // Asked to end: no box that would wait for someone to close it.
        std::cerr << errorBoxText(e.what()) << std::endl;
        QCoreApplication::exit(1);
        return;
    } catch (const std::exception& e) {
        fail(e.what());
        QCoreApplication::exit(1);
        return;
    }
    DeleteJobFile();
    QCoreApplication::exit(0);
}

bool TfrmMailsheet::FileIdentity::operator==(const FileIdentity& other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::optional<TfrmMailsheet::FileIdentity> TfrmMailsheet::identityOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

void TfrmMailsheet::loadJob()
{
    // Taken on both sides of the reading: the same both times, it is the
    // file that was read.
    const std::optional<FileIdentity> before = identityOf(FArguments.jobPath);
    MemoContent.loadFromFile(FArguments.jobPath);
    const std::optional<FileIdentity> after = identityOf(FArguments.jobPath);
    FLoadedJob = before && after && *before == *after ? before : std::nullopt;
}

void TfrmMailsheet::runJob()
{
    loadJob();
    FSeparator = FArguments.separator;
    FQualifier = FArguments.qualifier;
    const StatementSettings settings =
        StatementSettings::fromIniFile(StatementSettings::findIniFile(FExecutableFolder));
    // A configured folder is the firm's: it is read, never made.
    const QString pictureFolder = settings.pictureFolder.isEmpty() ? makePictureFolder() : settings.pictureFolder;

    TfrmBillPrintJJJYDZD form(settings);
    handOverJob(form, MemoContent, FSeparator, FQualifier);
    loadStatementPicture(form, statementPicturePath(pictureFolder));

    const std::string jobName = FArguments.jobPath.substr(FArguments.jobPath.rfind('/') + 1);
    const PrinterSettings& configured = settings.printer;
    const PrintChoices configuredChoices{configured.queue, configured.copies, configured.sides, configured.media,
                                         configured.inputSlot};
    // What the run lost is told once on standard error; a loss that Strict
    // names stops the statement before anything is printed or shown.
    bool lossesTold = false;
    const auto checkLosses = [this, &settings, &lossesTold](const std::vector<page::Loss>& losses) {
        if (!std::exchange(lossesTold, true))
            if (const std::string line = losses::reportLine(FArguments.jobPath, losses); !line.empty())
                std::cerr << line << std::endl;
        if (losses::stops(losses, settings.strict))
            throw Error(std::string("The statement is not printed (Strict=") + strictWord(settings.strict) + "): "
                        + losses::refusal(losses, settings.strict, kLossesInErrorBox));
    };
    // statement: set, the statement is printed once however often it is run.
    const auto printToDefaultPrinter = [&form, &jobName, &configured, &checkLosses](const PrintChoices& choices,
                                                                                   std::string statement = {}) {
        PrintRequest request = printRequest(choices, jobName, configured.waitLimitS);
        request.statement = std::move(statement);
        CupsSink printer(request);
        CheckedPrint checked(printer, checkLosses);
        form.print(checked);
    };

    if (cp936::trimmed(MemoContent.line(kOutputModeLine)) == "1") {
        if (!hasDisplay())
            throw Error("Print preview needs a display: " + noDisplayReason());
        // The pages go to a PDF as they are laid out, never held all at once.
        std::vector<page::Loss> losses;
        std::shared_ptr<LoadedPdf> pdf = LoadedPdf::written([&form, &losses](PageStream& out) {
            LossCollector collected(out);
            form.prepare(collected);
            losses = collected.losses();
        });
        checkLosses(losses);
        PreviewWindow::showModal(
            std::move(pdf), jobName, configuredChoices,
            [&](const PrintChoices& choices) {
                try {
                    printToDefaultPrinter(choices);
                } catch (const Error& e) {
                    // The preview stays open: the user can set a printer up and try again.
                    showMessageBox(QMessageBox::Warning, errorBoxText(e.what()), QApplication::activeWindow());
                }
            },
            std::move(losses));
    } else {
        // Printed once however often it is run: an earlier run's job for the
        // same statement from this very job file is waited for, or taken as
        // the print. The preview's Print prints each time it is pressed.
        printToDefaultPrinter(configuredChoices, statementOfJobFile());
    }
}

std::string TfrmMailsheet::statementOfJobFile() const
{
    // The file that was read: its path and which file it was then, so that
    // a new job later written under the same name is a new statement.
    std::string statement = FArguments.jobPath;
    if (FLoadedJob)
        statement += '\0' + std::to_string(FLoadedJob->device) + ':' + std::to_string(FLoadedJob->inode) + ':' +
                     std::to_string(FLoadedJob->size) + ':' + std::to_string(FLoadedJob->modified.tv_sec) + '.' +
                     std::to_string(FLoadedJob->modified.tv_nsec);
    return statement;
}

QString TfrmMailsheet::makePictureFolder() const
{
    const QString folder = QDir(FExecutableFolder).filePath(QStringLiteral("pic"));
    const QByteArray path = QFile::encodeName(folder);
    if (QFileInfo(folder).isDir())
        return folder;
    if (::mkdir(path.constData(), 0777) != 0) {
        const int error = errno; // before the check below can overwrite it
        // Another job started at the same time may create it between the check
        // and here; a folder that exists afterwards is all that is needed.
        // Anything else there, a link to nowhere included, is in the way.
        if (!(error == EEXIST && QFileInfo(folder).isDir()))
            throw Error(folderErrorMessage(folderErrorNumber(error)));
    }
    return folder;
}

void TfrmMailsheet::DeleteJobFile() const
{
    // The file that was loaded (argument 1 trimmed, its bytes as given: a
    // code page 936 path is no text in any other encoding) is the one
    // deleted, and only while it is still that file: with the preview open
    // for long, the launching program may have put the next job in its place.
    const std::string& path = FArguments.jobPath;
    const std::optional<FileIdentity> now = identityOf(path);
    if (!now)
        return; // gone already
    if (!FLoadedJob || *now != *FLoadedJob) {
        std::cerr << "The job file " << path << " changed after it was read; it is kept." << std::endl;
        return;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        std::cerr << "Cannot delete the job file " << path << ": " << std::strerror(errno) << std::endl;
}

void TfrmMailsheet::fail(const std::string& message) const
{
    const std::string text = errorBoxText(message);
    std::cerr << text << std::endl;
    // A box nobody can see would wait forever.
    if (hasDisplay())
        showMessageBox(QMessageBox::Critical, text);
}

} // namespace mailsheet
