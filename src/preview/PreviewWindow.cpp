#include "preview/PreviewWindow.h"

#include "pdf/PdfWriter.h"
#include "preview/PageView.h"
#include "preview/PdfLoader.h"
#include "preview/PrinterSetupDialog.h"
#include "preview/ToolBarFlow.h"
#include "text/Cp936.h"

#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStringDecoder>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace mailsheet {
namespace {

constexpr std::array kZoomSteps{0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};

// Room left between the window and the edges of the screen's free area, for
// the window manager's frame and a little of the desktop around it.
constexpr int kScreenMargin = 40;
// The height the window asks for when the screen has it: most of an A4 page
// at its real size.
constexpr int kPreferredHeight = 1000;

struct SidesMode {
    const char* sides;
    QPrinter::DuplexMode duplex;
};

constexpr SidesMode kSidesModes[] = {
    {"one-sided", QPrinter::DuplexNone},
    {"two-sided-long-edge", QPrinter::DuplexLongSide},
    {"two-sided-short-edge", QPrinter::DuplexShortSide},
};

QString fromNameBytes(const std::string& bytes)
{
    // A job name is whatever bytes the launching program chose: UTF-8 on
    // this system, or code page 936 from where the jobs come from.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return utf8.hasError() ? cp936::toUnicode(bytes) : text;
}

} // namespace

void applyPrintChoices(const PrintChoices& choices, QPrinter& printer)
{
    if (!choices.queue.empty())
        printer.setPrinterName(QString::fromStdString(choices.queue));
    printer.setCopyCount(std::max(1, choices.copies));
    for (const SidesMode& mode : kSidesModes)
        if (choices.sides == mode.sides)
            printer.setDuplex(mode.duplex);
}

PrintChoices printChoicesOf(const QPrinter& printer)
{
    PrintChoices choices;
    choices.queue = printer.printerName().toStdString();
    choices.copies = printer.copyCount();
    for (const SidesMode& mode : kSidesModes)
        if (printer.duplex() == mode.duplex)
            choices.sides = mode.sides;
    return choices;
}

QString pdfNameForJob(const std::string& jobName)
{
    QString name = QFileInfo(fromNameBytes(jobName)).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    return name.isEmpty() ? QString() : name + QStringLiteral(".pdf");
}

QString withPdfSuffix(const QString& path)
{
    return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".pdf");
}

PreviewWindow::PreviewWindow(std::shared_ptr<LoadedPdf> document, std::string jobName, PrintChoices settings,
                             PrintCallback print, QWidget* parent)
    : QDialog(parent), jobName_(std::move(jobName)), settings_(std::move(settings)), print_(std::move(print))
{
    setWindowTitle(tr("Print Preview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    view_ = new PageView;
    scroll_->setWidget(view_);
    buildToolBars(layout);
    buildLossLine(layout);
    layout->addWidget(scroll_);
    showPdf(std::move(document));
    fitToScreen();
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::showModal(std::shared_ptr<LoadedPdf> document, std::string jobName, PrintChoices settings,
                              PrintCallback print, std::vector<page::Loss> losses)
{
    PreviewWindow window(std::move(document), std::move(jobName), std::move(settings), std::move(print));
    window.showLosses(std::move(losses));
    window.exec();
    if (window.printFailure_)
        std::rethrow_exception(window.printFailure_);
}

void PreviewWindow::buildToolBars(QVBoxLayout* layout)
{
    struct Command {
        QString text;
        QKeySequence key;
        std::function<void()> run;
    };
    const auto newBar = [this] {
        auto* bar = new QToolBar(this);
        bar->setMovable(false);
        bars_.append(bar);
        return bar;
    };
    const auto add = [this](QToolBar* bar, std::initializer_list<Command> commands) {
        for (const Command& command : commands) {
            QAction* action = bar->addAction(command.text);
            action->setShortcut(command.key);
            connect(action, &QAction::triggered, this, command.run);
        }
    };

    QToolBar* pages = newBar();
    add(pages, {{tr("First page"), QKeySequence(Qt::Key_Home), [this] { showPage(1); }},
                {tr("Previous page"), QKeySequence(Qt::Key_PageUp), [this] { showPage(currentPage() - 1); }}});
    pageNumber_ = new QSpinBox(pages);
    pageTotal_ = new QLabel(pages);
    pages->addWidget(pageNumber_);
    pages->addWidget(pageTotal_);
    connect(pageNumber_, &QSpinBox::valueChanged, this, [this](int number) { showPage(number); });
    add(pages, {{tr("Next page"), QKeySequence(Qt::Key_PageDown), [this] { showPage(currentPage() + 1); }},
                {tr("Last page"), QKeySequence(Qt::Key_End), [this] { showPage(pageCount()); }}});

    QToolBar* zoom = newBar();
    add(zoom, {{tr("Zoom in"), QKeySequence::ZoomIn, [this] { zoomIn(); }},
               {tr("Zoom out"), QKeySequence::ZoomOut, [this] { zoomOut(); }},
               {tr("Fit width"), QKeySequence(), [this] { fitWidth(); }}});
    zoomLabel_ = new QLabel(zoom);
    zoom->addWidget(zoomLabel_);

    QToolBar* commands = newBar();
    add(commands, {{tr("Printer setup"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), [this] { printerSetup(); }},
                   {tr("Print"), QKeySequence::Print, [this] { print(); }},
                   {tr("Save"), QKeySequence::Save, [this] { askSave(); }},
                   {tr("Load"), QKeySequence::Open, [this] { askLoad(); }},
                   {tr("Close"), QKeySequence(), [this] { close(); }}});

    auto* flow = new ToolBarFlow;
    for (QToolBar* bar : std::as_const(bars_))
        flow->addWidget(bar);
    layout->addLayout(flow);
}

void PreviewWindow::buildLossLine(QVBoxLayout* layout)
{
    lossLine_ = new QWidget(this);
    auto* line = new QHBoxLayout(lossLine_);
    line->setContentsMargins(6, 2, 6, 2);
    lossCount_ = new QLabel(lossLine_);
    lossCount_->setObjectName(QStringLiteral("lossCount"));
    QPalette warning = lossCount_->palette();
    warning.setColor(QPalette::WindowText, QColor::fromRgb(PageView::kFigureMark));
    lossCount_->setPalette(warning);
    lossList_ = new QComboBox(lossLine_);
    lossList_->setObjectName(QStringLiteral("lossList"));
    lossList_->setToolTip(tr("The values the statement prints cut; choose one to show its page"));
    lossList_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lossList_->setMinimumContentsLength(20);
    line->addWidget(lossCount_);
    line->addWidget(lossList_, 1);
    connect(lossList_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && std::size_t(index) < losses_.size())
            showPage(losses_[std::size_t(index)].page);
    });
    lossLine_->hide();
    layout->addWidget(lossLine_);
}

void PreviewWindow::showLosses(std::vector<page::Loss> losses)
{
    losses_ = std::move(losses);
    lossList_->clear();
    for (const page::Loss& loss : losses_)
        lossList_->addItem(lossText(loss));
    const std::size_t n = losses_.size();
    lossCount_->setText(n == 1 ? tr("1 value cut") : tr("%1 values cut").arg(n));
    lossLine_->setVisible(n > 0);
    showCurrentPage();
}

namespace {

// Long values are shortened in the line: the list is to find them by.
constexpr qsizetype kShownCharacters = 40;

QString shortened(const QString& text)
{
    return text.size() <= kShownCharacters ? text : text.left(kShownCharacters) + QStringLiteral("…");
}

} // namespace

QString PreviewWindow::lossText(const page::Loss& loss) const
{
    const auto quoted = [this](const QString& text) { return tr("\"%1\"").arg(shortened(text)); };
    const QString value = quoted(cp936::toUnicode(loss.value));
    const QString page = QString::number(loss.page);
    if (loss.kind == page::LossKind::HeaderFromLine0)
        return tr("Page %1: no header record, line 0 %2 read in its place").arg(page, value);
    const QString name = cp936::toUnicode(loss.name);
    const QString place = loss.table.empty() ? name : tr("%1 row %2").arg(name, QString::number(loss.row));
    QStringList lines;
    for (const QString& line : loss.printed.split(u'\n', Qt::SkipEmptyParts))
        lines << quoted(line);
    const QString printed = lines.isEmpty() ? tr("nothing") : lines.join(QStringLiteral(" / "));
    return tr("Page %1: %2 %3 prints %4").arg(page, place, value, printed);
}

void PreviewWindow::fitToScreen()
{
    // The screen the window manager is likely to open the window on: the
    // one under the pointer.
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = this->screen();
    // The sizes the style gives the bars, as they will be shown.
    ensurePolished();
    const QRect room = screen->availableGeometry().marginsRemoved(
        QMargins(kScreenMargin, kScreenMargin, kScreenMargin, kScreenMargin));
    // As wide as the page at its real size and the tool bars in one row,
    // where the screen has that room; on a screen narrower than the widest
    // bar the window still fits and that bar is cut short.
    const int pageWidth = view_->sizeHint().width() + scroll_->verticalScrollBar()->sizeHint().width() +
                          2 * scroll_->frameWidth();
    int barsWidth = 0;
    for (const QToolBar* bar : std::as_const(bars_))
        barsWidth += bar->sizeHint().width();
    const QSize wanted(std::max(pageWidth, barsWidth), kPreferredHeight);
    setMinimumSize(layout()->minimumSize().boundedTo(room.size()));
    resize(wanted.boundedTo(room.size()));
    move(room.center() - QPoint(width() / 2, height() / 2));
}

void PreviewWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A page wider than the window opens as wide as the window, the way a
    // small screen shows it best.
    if (!std::exchange(shown_, true) && view_->width() > scroll_->viewport()->width())
        fitWidth();
}

void PreviewWindow::showPdf(std::shared_ptr<LoadedPdf> pdf)
{
    // The view shows a page of the old document until showDocument.
    const std::shared_ptr<LoadedPdf> previous = std::exchange(pdf_, std::move(pdf));
    showDocument();
}

void PreviewWindow::showDocument()
{
    {
        // A page number clamped to the new range is no page to show yet.
        const QSignalBlocker quiet(pageNumber_);
        pageNumber_->setRange(std::min(1, pageCount()), pageCount());
    }
    pageTotal_->setText(QLatin1Char(' ') + tr("of %1").arg(pageCount()) + QLatin1Char(' '));
    current_ = -1;
    showPage(1);
    setZoom(view_->zoom());
}

int PreviewWindow::pageCount() const { return pdf_->pageCount(); }
int PreviewWindow::currentPage() const { return current_ + 1; }
double PreviewWindow::zoom() const { return view_->zoom(); }

void PreviewWindow::showPage(int number)
{
    const int index = std::clamp(number, 1, std::max(1, pageCount())) - 1;
    if (index == current_)
        return;
    current_ = index;
    showCurrentPage();
    pageNumber_->setValue(currentPage());
}

void PreviewWindow::showCurrentPage()
{
    std::vector<PageView::Mark> marks;
    for (const page::Loss& loss : losses_)
        if (loss.page == currentPage())
            marks.push_back({loss.box, loss.lossClass});
    view_->setMarks(std::move(marks));
    if (pageCount() == 0) {
        view_->setPage(nullptr, view_->paperMm());
        pdfPage_.reset();
        return;
    }
    // One image pixel per screen pixel: sharp, and no larger than needed.
    const double dpi = view_->logicalDpiX() * view_->zoom() * view_->devicePixelRatioF();
    pdfPage_ = pdf_->page(current_, dpi);
    view_->setPage(pdfPage_.get(), pdf_->paperMm(current_));
}

void PreviewWindow::setZoom(double zoom)
{
    view_->setZoom(zoom);
    showCurrentPage();
    zoomLabel_->setText(QStringLiteral(" %1% ").arg(std::lround(zoom * 100)));
}

void PreviewWindow::zoomIn()
{
    const auto step = std::upper_bound(kZoomSteps.begin(), kZoomSteps.end(), zoom() + 1e-6);
    setZoom(step == kZoomSteps.end() ? kZoomSteps.back() : *step);
}

void PreviewWindow::zoomOut()
{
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
            print_(printChoices());
    } catch (...) {
        printFailure_ = std::current_exception();
        reject();
    }
}

void PreviewWindow::save(const QString& path) const
{
    const std::string file = QFile::encodeName(path).toStdString();
    pdf_->save(file);
    pdf::flush(file);
}

void PreviewWindow::load(const QString& path)
{
    auto pdf = std::make_shared<LoadedPdf>(path);
    losses_.clear();
    lossLine_->hide();
    showPdf(std::move(pdf));
}

PrintChoices PreviewWindow::printChoices() const
{
    PrintChoices choices = settings_;
    if (changes_.queue) {
        choices.queue = *changes_.queue;
        choices.inputSlot.clear();
    }
    choices.copies = changes_.copies.value_or(choices.copies);
    choices.sides = changes_.sides.value_or(choices.sides);
    return choices;
}

void PreviewWindow::printerSetup()
{
    QPrinter printer(QPrinter::HighResolution);
    applyPrintChoices(printChoices(), printer);
    PrinterSetupDialog dialog(&printer, this);
    dialog.setWindowTitle(tr("Printer setup"));
    // What the dialog starts from, as it names it: only what differs from
    // that afterwards was chosen. Before any change that is the settings'.
    const PrintChoices shown = printChoicesOf(printer);
    if (!settingsQueue_)
        settingsQueue_ = shown.queue;
    if (dialog.exec() != QDialog::Accepted)
        return;
    const PrintChoices chosen = printChoicesOf(printer);
    // A choice back at the settings' value is no change: the print is then
    // again what the settings make it (the tray on their queue included).
    const auto take = [](auto& change, const auto& before, const auto& after, const auto& setting) {
        if (after != before)
            change = after == setting ? std::nullopt : std::make_optional(after);
    };
    take(changes_.queue, shown.queue, chosen.queue, *settingsQueue_);
    take(changes_.copies, shown.copies, chosen.copies, settings_.copies);
    take(changes_.sides, shown.sides, chosen.sides, settings_.sides);
}

void PreviewWindow::askSave()
{
    QFileDialog dialog(this, tr("Save as PDF"), {}, tr("PDF files (*.pdf)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(pdfNameForJob(jobName_));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The dialog adds the suffix only to a name without a dot, and asks
    // before replacing the file it was given: "2024.12" becomes
    // "2024.12.pdf" here, and replacing that is asked about here.
    const QString typed = dialog.selectedFiles().constFirst();
    const QString path = withPdfSuffix(typed);
    if (path != typed && QFileInfo::exists(path) &&
        QMessageBox::question(this, windowTitle(),
                              tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    try {
        save(path);
    } catch (const std::exception& error) {
        reportError(error);
    }
}

void PreviewWindow::askLoad()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open a saved PDF"), {}, tr("PDF files (*.pdf)"));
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
