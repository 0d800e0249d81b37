/*
 * Shows either a report's document or a loaded PDF in one scrollable page view, with a tool bar
 * for paging, zooming, printing, saving and loading. pdf_ decides the source: while it is set,
 * page count, page pictures and saved bytes come from it, otherwise from document_. A new source
 * goes through showDocument, which resets the number box, the page and the zoom label; later page
 * changes go through showPage and zoom changes through setZoom. The view is handed plain pointers,
 * so document_ or pdfPage_ has to keep the shown page alive.
 */
#include "paint/PreviewWindow.h"

#include "paint/PageView.h"
#include "paint/PdfLoader.h"
#include "pdf/AtomicFile.h"
#include "pdf/PdfWriter.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace mailsheet {
namespace {

// Must stay in ascending order: zoomIn and zoomOut find their step by binary search. Fit width can
// leave the zoom between two steps.
constexpr std::array kZoomSteps{0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
const QString kPdfFilter = QStringLiteral("PDF files (*.pdf)");

} // namespace

PreviewWindow::PreviewWindow(page::Document document, PrintCallback print, QWidget* parent)
    : QDialog(parent), print_(std::move(print))
{
    setWindowTitle(QStringLiteral("Print Preview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    view_ = new PageView;
    scroll_->setWidget(view_);
    // Needs the layout to exist, since the bar is added to it, and has to run before setDocument,
    // which fills the number box and labels created there.
    buildToolBar();
    layout->addWidget(scroll_);
    resize(900, 1000);
    setDocument(std::move(document));
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::showModal(page::Document document, PrintCallback print)
{
    PreviewWindow window(std::move(document), std::move(print));
    window.exec();
    if (window.printFailure_)
        std::rethrow_exception(window.printFailure_);
}

void PreviewWindow::buildToolBar()
{
    auto* bar = new QToolBar(this);
    struct Command {
        const char* text;
        QKeySequence key;
        std::function<void()> run;
    };
    const Command first[] = {
        {"First page", QKeySequence(Qt::Key_Home), [this] { showPage(1); }},
        {"Previous page", QKeySequence(Qt::Key_PageUp), [this] { showPage(currentPage() - 1); }},
    };
    const Command next[] = {
        {"Next page", QKeySequence(Qt::Key_PageDown), [this] { showPage(currentPage() + 1); }},
        {"Last page", QKeySequence(Qt::Key_End), [this] { showPage(pageCount()); }},
    };
    const Command rest[] = {
        {"Zoom in", QKeySequence::ZoomIn, [this] { zoomIn(); }},
        {"Zoom out", QKeySequence::ZoomOut, [this] { zoomOut(); }},
        {"Fit width", QKeySequence(), [this] { fitWidth(); }},
        {"Printer setup", QKeySequence(), [this] { printerSetup(); }},
        {"Print", QKeySequence::Print, [this] { print(); }},
        {"Save", QKeySequence::Save, [this] { askSave(); }},
        {"Load", QKeySequence::Open, [this] { askLoad(); }},
        {"Close", QKeySequence(), [this] { close(); }},
    };
    const auto add = [bar, this](const auto& commands) {
        for (const Command& command : commands) {
            QAction* action = bar->addAction(QString::fromLatin1(command.text));
            action->setShortcut(command.key);
            // The connection stores its own copy of command.run, so the command arrays may be
            // local to this function.
            connect(action, &QAction::triggered, this, command.run);
        }
    };
    add(first);
    pageNumber_ = new QSpinBox(bar);
    pageTotal_ = new QLabel(bar);
    bar->addWidget(pageNumber_);
    bar->addWidget(pageTotal_);
    connect(pageNumber_, &QSpinBox::valueChanged, this, [this](int number) { showPage(number); });
    add(next);
    bar->addSeparator();
    add(rest);
    zoomLabel_ = new QLabel(bar);
    bar->addWidget(zoomLabel_);
    layout()->addWidget(bar);
}

void PreviewWindow::setDocument(page::Document document)
{
    document_ = std::move(document);
    pdf_.reset();
    showDocument();
    pdfPage_.reset(); // only now: the view showed it until here
}

void PreviewWindow::showPdf(std::shared_ptr<LoadedPdf> pdf)
{
    pdf_ = std::move(pdf);
    // The view shows a page of the old document until showDocument.
    const page::Document previous = std::exchange(document_, {});
    showDocument();
}

void PreviewWindow::showDocument()
{
    {
        // A page number clamped to the new range is no page to show yet.
        const QSignalBlocker quiet(pageNumber_);
        // A source with 12 pages gives the range 1..12, an empty one 0..0.
        pageNumber_->setRange(std::min(1, pageCount()), pageCount());
    }
    pageTotal_->setText(QStringLiteral(" of %1 ").arg(pageCount()));
    // No page has index -1, so showPage(1) draws the new first page even if index 0 was showing
    // before.
    current_ = -1;
    showPage(1);
    // Keeps the zoom and brings the label up to date. A PDF page is requested a second time here,
    // at the same dpi, which the loader can answer from its cache.
    setZoom(view_->zoom());
}

int PreviewWindow::pageCount() const { return pdf_ ? pdf_->pageCount() : int(document_.pages.size()); }
int PreviewWindow::currentPage() const { return current_ + 1; }
double PreviewWindow::zoom() const { return view_->zoom(); }

void PreviewWindow::showPage(int number)
{
    // With 12 pages, 15 becomes index 11 and 0 becomes index 0. The inner max is for an empty
    // source: std::clamp needs its lower bound not above the upper one. Index 0 then stands for no
    // page, and showCurrentPage passes a null pointer.
    const int index = std::clamp(number, 1, std::max(1, pageCount())) - 1;
    if (index == current_)
        return;
    // Has to be set before setValue below, whose signal calls showPage again; that nested call
    // then finds its index already current and returns.
    current_ = index;
    showCurrentPage();
    pageNumber_->setValue(currentPage());
}

void PreviewWindow::showCurrentPage()
{
    if (!pdf_) {
        view_->setPage(pageCount() > 0 ? &document_.pages[current_] : nullptr, document_.paper);
        return;
    }
    // One image pixel per screen pixel: sharp, and no larger than needed.
    const double dpi = view_->logicalDpiX() * view_->zoom() * view_->devicePixelRatioF();
    // At 96 dpi, zoom 1.5 and a pixel ratio of 2 this asks for 288 dpi; at zoom 4 it would be 768,
    // which the loader lowers to kMaxDpi. Holding a share in pdfPage_ keeps the picture alive even
    // after the loader drops it from its cache.
    pdfPage_ = pdf_->page(current_, dpi);
    view_->setPage(pdfPage_.get(), pdf_->paperMm(current_));
}

void PreviewWindow::setZoom(double zoom)
{
    // Comes first because showCurrentPage derives its dpi from the view's zoom. A PDF page is a
    // picture made for one resolution, so it is requested anew.
    view_->setZoom(zoom);
    if (pdf_)
        showCurrentPage();
    zoomLabel_->setText(QStringLiteral(" %1% ").arg(std::lround(zoom * 100)));
}

void PreviewWindow::zoomIn()
{
    // The first step above the current zoom: 1.0 and 1.1 both go to 1.25, and 4.0 stays. The small
    // margin makes a zoom a rounding error below a step count as that step, so a press does not
    // appear to do nothing.
    const auto step = std::upper_bound(kZoomSteps.begin(), kZoomSteps.end(), zoom() + 1e-6);
    setZoom(step == kZoomSteps.end() ? kZoomSteps.back() : *step);
}

void PreviewWindow::zoomOut()
{
    // Finds the first step not below the current zoom and takes the one before it: 1.1 goes to
    // 1.0, 1.0 to 0.75, and 0.25 stays. The margin here absorbs a rounding error above a step.
    const auto step = std::lower_bound(kZoomSteps.begin(), kZoomSteps.end(), zoom() - 1e-6);
    setZoom(step == kZoomSteps.begin() ? kZoomSteps.front() : *std::prev(step));
}

void PreviewWindow::fitWidth()
{
    setZoom(view_->zoomForWidth(scroll_->viewport()->width()));
}

void PreviewWindow::print()
{
    // An exception must not cross Qt's event loop: keep it for showModal.
    try {
        if (print_)
            print_();
    } catch (...) {
        // reject() ends exec(), after which showModal rethrows what is stored here.
        printFailure_ = std::current_exception();
        reject();
    }
}

void PreviewWindow::save(const QString& path) const
{
    const std::string file = QFile::encodeName(path).toStdString();
    if (pdf_)
        pdf::writeFileAtomically(file, std::string_view(pdf_->bytes().constData(), std::size_t(pdf_->bytes().size())));
    else
        pdf::writeFile(document_, file);
    pdf::flush(file);
}

// The PDF is read completely before showPdf changes any member, so a file that cannot be loaded
// leaves the current pages on show.
void PreviewWindow::load(const QString& path) { showPdf(std::make_shared<LoadedPdf>(path)); }

void PreviewWindow::printerSetup()
{
    // Created on first use and then kept, so the dialog opens again with the setup chosen earlier.
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPageSetupDialog(printer_.get(), this).exec();
}

void PreviewWindow::askSave()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save"), {}, kPdfFilter);
    try {
        // A cancelled dialog returns an empty path. Errors become a message box here because this
        // runs as a slot inside the event loop.
        if (!path.isEmpty())
            save(path);
    } catch (const std::exception& error) {
        reportError(error);
    }
}

void PreviewWindow::askLoad()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Load"), {}, kPdfFilter);
    try {
        if (!path.isEmpty())
            load(path);
    } catch (const std::exception& error) {
        reportError(error);
    }
}

void PreviewWindow::reportError(const std::exception& error)
{
    // Messages quote paths and job text: shown as written, never as markup.
    QMessageBox box(QMessageBox::Critical, windowTitle(), QString::fromStdString(error.what()), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace mailsheet
