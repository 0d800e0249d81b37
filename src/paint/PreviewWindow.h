#pragma once

#include "engine/PageModel.h"

#include <QDialog>

#include <exception>
#include <functional>
#include <memory>

class QLabel;
class QPrinter;
class QScrollArea;
class QSpinBox;

namespace mailsheet {

class LoadedPdf;
class PageView;

// The "Print Preview" window: pages of a document with zoom, page
// navigation, printer setup, print, save and load (PDF) and close.
class PreviewWindow : public QDialog {
public:
    // Called for each press of Print; the owner makes a further report run to
    // the printer. An exception from it closes the window and leaves showModal.
    using PrintCallback = std::function<void()>;

    PreviewWindow(page::Document document, PrintCallback print, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // Shows the window and returns when it has been closed. Rethrows an
    // exception that the print callback raised.
    static void showModal(page::Document document, PrintCallback print);

    int pageCount() const;
    int currentPage() const; // from 1
    double zoom() const;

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

private:
    void buildToolBar();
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
    PrintCallback print_;
    std::exception_ptr printFailure_;
    std::unique_ptr<QPrinter> printer_;
    PageView* view_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QSpinBox* pageNumber_ = nullptr;
    QLabel* pageTotal_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    int current_ = 0; // index of the shown page
};

} // namespace mailsheet
