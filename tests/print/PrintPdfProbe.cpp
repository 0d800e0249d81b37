// Prints a PDF file with printPdf and the real "Printing progress" window, for
// the case that presses its Cancel button under Xvfb.
//   print_pdf_probe QUEUE FILE.pdf TITLE
// Writes "waiting JOB X Y" once the job waits in the queue (X Y: the centre of
// the Cancel button in window coordinates), then "completed", "cancelled" or
// "error MESSAGE" (exit status 2).
#include "print/CupsPrinter.h"
#include "print/PrintProgress.h"
#include "text/Error.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>

#include <iostream>

namespace {

using mailsheet::PrintProgress;
using mailsheet::PrintProgressUi;
using mailsheet::PrintStatus;

// The real window, with one line to the test once the job waits.
class AnnouncedProgress : public PrintProgressUi {
public:
    void show(const PrintStatus& status) override
    {
        window_.show(status);
        if (announced_ || status.stage != PrintStatus::Stage::Waiting)
            return;
        if (const QPushButton* cancel = cancelButton()) {
            const QPoint centre = cancel->mapTo(cancel->window(), cancel->rect().center());
            std::cout << "waiting " << status.job << ' ' << centre.x() << ' ' << centre.y() << std::endl;
            announced_ = true;
        }
    }

    bool cancelRequested(std::chrono::milliseconds wait) override { return window_.cancelRequested(wait); }

private:
    static const QPushButton* cancelButton()
    {
        for (const QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->windowTitle() == QLatin1String("Printing progress"))
                for (const QPushButton* button : window->findChildren<QPushButton*>())
                    if (button->text() == QLatin1String("Cancel") && button->isVisible())
                        return button;
        return nullptr;
    }

    PrintProgress window_;
    bool announced_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 4) {
        std::cerr << "usage: print_pdf_probe QUEUE FILE.pdf TITLE\n";
        return 1;
    }
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::cerr << "cannot read " << argv[2] << '\n';
        return 1;
    }
    const QByteArray pdf = file.readAll();
    try {
        AnnouncedProgress progress;
        const auto outcome = mailsheet::printPdf(std::string_view(pdf.constData(), std::size_t(pdf.size())),
                                                 {argv[1], argv[3]}, progress);
        std::cout << (outcome == mailsheet::PrintOutcome::Completed ? "completed" : "cancelled") << std::endl;
        return 0;
    } catch (const mailsheet::Error& e) {
        std::cout << "error " << e.what() << std::endl;
        return 2;
    }
}
