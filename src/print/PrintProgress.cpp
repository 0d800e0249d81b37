#include "print/PrintProgress.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QTimer>

#include <cups/language.h>

// CUPS's own lookup in its message catalogues (/usr/share/cups/locale):
// exported by libcups, though its header is not installed.
extern "C" const char* _cupsLangString(cups_lang_t* lang, const char* message);

namespace mailsheet {
namespace {

constexpr int kMinimumWidth = 420;
constexpr const char* kServerSays = QT_TRANSLATE_NOOP("mailsheet::PrintProgress", "The print server says: %1");

// What the print server says, in the window's language where CUPS's
// catalogue has the sentence; otherwise as it came, introduced in the
// window's language.
QString serverText(const std::string& detail)
{
    const QString name = QLocale::system().name();
    if (!name.startsWith(QLatin1String("en")) && name != QLatin1String("C")) {
        if (cups_lang_t* language = cupsLangGet(name.toUtf8().constData())) {
            const char* found = _cupsLangString(language, detail.c_str());
            const std::string translated = found ? found : detail;
            cupsLangFree(language);
            if (translated != detail)
                return QString::fromStdString(translated);
        }
    }
    const QString said = QString::fromStdString(detail);
    const QString introduced = QCoreApplication::translate("mailsheet::PrintProgress", kServerSays);
    return introduced == QLatin1String(kServerSays) ? said : introduced.arg(said);
}

} // namespace

QString PrintProgress::statusText(const PrintStatus& status)
{
    const QString printer = QString::fromStdString(status.printer);
    QString text;
    switch (status.stage) {
    case PrintStatus::Stage::Sending:
        text = tr("Sending the document to %1").arg(printer);
        break;
    case PrintStatus::Stage::Waiting:
        text = tr("Waiting for %1 (job %2)").arg(printer).arg(status.job);
        break;
    case PrintStatus::Stage::Printing:
        text = tr("%1 is printing (job %2)").arg(printer).arg(status.job);
        break;
    }
    if (status.stage == PrintStatus::Stage::Waiting && status.printerStopped)
        text += QLatin1Char('\n') + tr("The printer is stopped.");
    else if (status.stage == PrintStatus::Stage::Waiting && status.held && status.detail.empty())
        text += QLatin1Char('\n') + tr("The job is held.");
    if (!status.detail.empty())
        text += QLatin1Char('\n') + serverText(status.detail);
    return text;
}

PrintProgress::PrintProgress()
{
    dialog_.setWindowTitle(tr("Printing progress"));
    dialog_.setCancelButtonText(tr("Cancel"));
    // A range of nothing shows a busy bar until the first status says more.
    dialog_.setRange(0, 0);
    dialog_.setMinimumWidth(kMinimumWidth);
    dialog_.setWindowModality(Qt::ApplicationModal);
    dialog_.setAutoClose(false);
    dialog_.setAutoReset(false);
    dialog_.setValue(0);
    dialog_.show();
}

void PrintProgress::show(const PrintStatus& status)
{
    if (dialog_.wasCanceled())
        return; // the window is gone; the job is being cancelled
    dialog_.setLabelText(statusText(status));
    if (status.stage == PrintStatus::Stage::Sending) {
        dialog_.setRange(0, 100);
        dialog_.setValue(status.percentSent);
    } else {
        dialog_.setRange(0, 0);
    }
}

bool PrintProgress::cancelRequested(std::chrono::milliseconds wait)
{
    if (dialog_.wasCanceled())
        return true;
    if (wait.count() <= 0) {
        QCoreApplication::processEvents();
        return dialog_.wasCanceled();
    }
    // A local loop rather than sleeping: the window repaints and takes the
    // click while the job waits, and the click ends the wait at once.
    QEventLoop loop;
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    QObject::connect(&dialog_, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    loop.exec();
    return dialog_.wasCanceled();
}

} // namespace mailsheet
