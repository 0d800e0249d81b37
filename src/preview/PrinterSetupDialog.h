#pragma once

#include "preview/PreviewWindow.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPushButton>

namespace mailsheet {

// The print dialog of "Printer setup". A print of the statement takes the
// printer, the copies and two-sided printing from it, nothing else: the
// statement prints whole, first page first, on the A4 portrait sheets it is
// laid out for, in the queue's colour mode, and never to a file (Save writes
// the PDF). So the dialog offers no more: no page ranges, page sets, reverse
// order or colour mode, which Qt's dialog shows under these names (a control
// not found stays shown; mailsheet(1) says they are not applied).
class PrinterSetupDialog : public QPrintDialog {
public:
    PrinterSetupDialog(QPrinter* printer, QWidget* parent) : QPrintDialog(printer, parent)
    {
        setOptions({});
        // The dialog chooses; the Print button of the preview prints.
        if (const auto* buttons = findChild<QDialogButtonBox*>())
            if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok))
                ok->setText(PreviewWindow::tr("OK"));
        // The dialog shows or hides controls for each printer chosen.
        if (const auto* printers = findChild<QComboBox*>(QStringLiteral("printers")))
            connect(printers, &QComboBox::currentIndexChanged, this, [this] { hideWhatIsNotApplied(); },
                    Qt::QueuedConnection);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        // Showing the dialog sets up its controls: only then can they be hidden.
        QPrintDialog::showEvent(event);
        hideWhatIsNotApplied();
    }

private:
    void hideWhatIsNotApplied()
    {
        for (const char* name : {"gbPrintRange", "reverse", "colorMode"})
            if (auto* control = findChild<QWidget*>(QLatin1String(name)))
                control->hide();
    }
};

} // namespace mailsheet
