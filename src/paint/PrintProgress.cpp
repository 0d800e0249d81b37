/*
 * Shows a modal dialog counting finished pages; a click on Cancel registers only while events are
 * processed, so cancelled() does that before it reads the flag.
 */
#include "paint/PrintProgress.h"

#include <QCoreApplication>

namespace mailsheet {

PrintProgress::PrintProgress(int pageCount)
{
    dialog_.setWindowTitle(QStringLiteral("Printing progress"));
    dialog_.setCancelButtonText(QStringLiteral("Cancel"));
    dialog_.setRange(0, pageCount);
    dialog_.setWindowModality(Qt::ApplicationModal);
    // With these on, reaching the last page would reset and hide the dialog.
    dialog_.setAutoClose(false);
    dialog_.setAutoReset(false);
    dialog_.setValue(0);
    dialog_.show();
}

void PrintProgress::pageDone(int pagesDone)
{
    dialog_.setValue(pagesDone);
}

bool PrintProgress::cancelled()
{
    QCoreApplication::processEvents();
    return dialog_.wasCanceled();
}

} // namespace mailsheet
