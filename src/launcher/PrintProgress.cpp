#include "launcher/PrintProgress.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace mailsheet {
namespace {

constexpr int kMinimumWidth = 420;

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
    // What the print server says comes as it says it.
    if (!status.detail.empty())
        text += QLatin1Char('\n') + QString::fromStdString(status.detail);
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
