#pragma once

#include "engine/PageModel.h"

#include <QDialog>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QToolBar;
class QVBoxLayout;

namespace mailsheet {

class LoadedPdf;
class PageView;

// Where and how Print sends the statement: at first what the settings'
// [Printer] section says, as a print without the preview sends it; then
// with what the user changed in the print dialog ("Printer setup"). An empty
// text or 1 copy keeps the destination's own default.
struct PrintChoices {
    std::string queue; // a CUPS destination; empty: the default destination
    int copies = 1;
    std::string sides;     // "", "one-sided", "two-sided-long-edge", "two-sided-short-edge"
    std::string media;     // the dialog offers no paper: the statement is laid out for it
    std::string inputSlot; // the tray: only on the queue it was set for

    bool operator==(const PrintChoices&) const = default;
};

// The dialog's part of the choices (queue, copies, sides) as a QPrinter
// holds them for the print dialog, and back. An empty queue leaves the
// printer on the default destination, empty sides on the destination's
// default duplex mode. printChoicesOf leaves media and tray empty.
void applyPrintChoices(const PrintChoices& choices, QPrinter& printer);
PrintChoices printChoicesOf(const QPrinter& printer);

// The name Save suggests for a job (its file name, bytes as the job path
// has them): the name with ".pdf" in place of its extension.
QString pdfNameForJob(const std::string& jobName);

// A file name typed in the Save dialog, with ".pdf" added unless it ends so.
QString withPdfSuffix(const QString& path);

// The "Print Preview" window: the pages of a PDF (see LoadedPdf) with zoom,
// page navigation, printer setup, print, save and load (PDF) and close. It
// opens at a size that fits the screen, its tool bars wrapping onto more rows
// where the window is too narrow for one.
class PreviewWindow : public QDialog {
    Q_OBJECT

public:
    // Called for each press of Print with the current choices; the owner
    // makes a further report run to the printer. An exception from it closes
    // the window and leaves showModal.
    using PrintCallback = std::function<void(const PrintChoices&)>;

    // jobName: the job file's name, the start of the name Save suggests.
    // settings: the choices of a print without the preview.
    PreviewWindow(std::shared_ptr<LoadedPdf> document, std::string jobName, PrintChoices settings,
                  PrintCallback print, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // Shows the window and returns when it has been closed. Rethrows an
    // exception that the print callback raised. losses: what the statement
    // shown lost (see showLosses).
    static void showModal(std::shared_ptr<LoadedPdf> document, std::string jobName, PrintChoices settings,
                          PrintCallback print, std::vector<page::Loss> losses = {});

    // What the statement shown lost, in a line under the tool bars (how
    // many values were cut, and a list of them; choosing one shows its
    // page), and as a mark about each cut value on the page. On the screen
    // only: Save and Print give the statement as it is. None hides the line;
    // a PDF loaded afterwards shows none, as they are the statement's.
    void showLosses(std::vector<page::Loss> losses);
    const std::vector<page::Loss>& losses() const { return losses_; }

    int pageCount() const;
    int currentPage() const; // from 1
    double zoom() const;
    // The settings, with each of queue, copies and sides that the print
    // dialog changed as it was chosen there, and no tray once another queue
    // than the settings' is chosen.
    PrintChoices printChoices() const;

    void showPage(int number); // clamped to the pages there are
    void zoomIn();
    void zoomOut();
    void fitWidth();
    void print();
    // The PDF shown, as it was written or read.
    void save(const QString& path) const; // throws Error
    // Shows a PDF file instead of the document (kept when it fails).
    void load(const QString& path);       // throws Error
    void showPdf(std::shared_ptr<LoadedPdf> pdf);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildToolBars(QVBoxLayout* layout);
    void buildLossLine(QVBoxLayout* layout);
    QString lossText(const page::Loss& loss) const;
    void fitToScreen();
    void showDocument();
    void showCurrentPage();
    void setZoom(double zoom);
    void printerSetup();
    void askSave();
    void askLoad();
    void reportError(const std::exception& error);

    std::shared_ptr<LoadedPdf> pdf_;
    std::shared_ptr<const page::Page> pdfPage_; // the page the view shows, rendered for its resolution
    std::string jobName_;
    // What the print dialog changed: a value equal to the settings' is none.
    struct PrintChanges {
        std::optional<std::string> queue;
        std::optional<int> copies;
        std::optional<std::string> sides;
    };
    PrintChoices settings_;
    PrintChanges changes_;
    // The settings' queue as the print dialog names it (the default
    // destination's name when they name none), known once it has opened.
    std::optional<std::string> settingsQueue_;
    PrintCallback print_;
    std::exception_ptr printFailure_;
    PageView* view_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QList<QToolBar*> bars_;
    QSpinBox* pageNumber_ = nullptr;
    QLabel* pageTotal_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QWidget* lossLine_ = nullptr;
    QLabel* lossCount_ = nullptr;
    QComboBox* lossList_ = nullptr;
    std::vector<page::Loss> losses_;
    int current_ = 0; // index of the shown page
    bool shown_ = false;
};

} // namespace mailsheet
