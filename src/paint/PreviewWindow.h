#pragma once

#include "engine/PageModel.h"

#include <QDialog>

#include <exception>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QToolBar;
class QVBoxLayout;

namespace mailsheet {

class LoadedPdf;
class PageView;

// Where and how Print sends the statement: the choices of the print dialog
// ("Printer setup"), at first those of the settings. Empty or 1 keeps the
// destination's own default.
struct PrintChoices {
    std::string queue; // a CUPS destination; empty: the default destination
    int copies = 1;
    std::string sides; // "", "one-sided", "two-sided-long-edge", "two-sided-short-edge"

    bool operator==(const PrintChoices&) const = default;
};

// The choices as a QPrinter holds them for the print dialog, and back. An
// empty queue leaves the printer on the default destination, empty sides on
// the destination's default duplex mode.
void applyPrintChoices(const PrintChoices& choices, QPrinter& printer);
PrintChoices printChoicesOf(const QPrinter& printer);

// The name Save suggests for a job (its file name, bytes as the job path
// has them): the name with ".pdf" in place of its extension.
QString pdfNameForJob(const std::string& jobName);

// A file name typed in the Save dialog, with ".pdf" added unless it ends so.
QString withPdfSuffix(const QString& path);

// The "Print Preview" window: pages of a document with zoom, page
// navigation, printer setup, print, save and load (PDF) and close. It opens
// at a size that fits the screen, its tool bars wrapping onto more rows
// where the window is too narrow for one.
class PreviewWindow : public QDialog {
    Q_OBJECT

public:
    // Called for each press of Print with the current choices; the owner
    // makes a further report run to the printer. An exception from it closes
    // the window and leaves showModal.
    using PrintCallback = std::function<void(const PrintChoices&)>;

    // jobName: the job file's name, the start of the name Save suggests.
    PreviewWindow(page::Document document, std::string jobName, PrintChoices choices, PrintCallback print,
                  QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // Shows the window and returns when it has been closed. Rethrows an
    // exception that the print callback raised.
    static void showModal(page::Document document, std::string jobName, PrintChoices choices, PrintCallback print);

    int pageCount() const;
    int currentPage() const; // from 1
    double zoom() const;
    const PrintChoices& printChoices() const { return choices_; }

    void showPage(int number); // clamped to the pages there are
    void zoomIn();
    void zoomOut();
    void fitWidth();
    void print();
    // A report's document is written as PDF; a loaded PDF as it was read.
    void save(const QString& path) const; // throws Error
    // Shows a PDF file instead of the document (kept when it fails).
    void load(const QString& path);       // throws Error
    void showPdf(std::shared_ptr<LoadedPdf> pdf);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildToolBars(QVBoxLayout* layout);
    void fitToScreen();
    void setDocument(page::Document document);
    void showDocument();
    void showCurrentPage();
    void setZoom(double zoom);
    void printerSetup();
    void askSave();
    void askLoad();
    void reportError(const std::exception& error);

    // What is shown: the report's document, or a loaded PDF, whose pages are
    // rendered one at a time for the view's resolution (then document_ is empty).
    page::Document document_;
    std::shared_ptr<LoadedPdf> pdf_;
    std::shared_ptr<const page::Page> pdfPage_; // the PDF page the view shows
    std::string jobName_;
    PrintChoices choices_;
    PrintCallback print_;
    std::exception_ptr printFailure_;
    PageView* view_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QList<QToolBar*> bars_;
    QSpinBox* pageNumber_ = nullptr;
    QLabel* pageTotal_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    int current_ = 0; // index of the shown page
    bool shown_ = false;
};

} // namespace mailsheet
