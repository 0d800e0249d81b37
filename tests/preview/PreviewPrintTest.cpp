// Print from the preview sends what a print without the preview sends, the
// settings' [Printer] section, until the user changes something in "Printer
// setup"; then each value changed there replaces the settings' own, and the
// settings' tray goes when another queue than theirs is chosen. The dialog is
// Qt's, on the tests' own CUPS scheduler, with its test printer (the default
// destination) and a second queue.

#include "preview/PreviewWindow.h"

#include "paint/WindowActions.h"
#include "support/TestQueue.h"
#include "support/SampleDocument.h"
#include "support/TestCups.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace mailsheet {

void PrintTo(const PrintChoices& c, std::ostream* os)
{
    *os << "{queue \"" << c.queue << "\", copies " << c.copies << ", sides \"" << c.sides << "\", media \"" << c.media
        << "\", tray \"" << c.inputSlot << "\"}";
}

namespace {

using test::action;

const std::string kJob = "statement.job";
// Stands for a queue in the cases below: the second queue's name is made per
// run, and the default destination is the test printer.
const std::string kSecond = "<second>";
const std::string kDefault = "<default>";

// Runs `inDialog` on the print dialog that "Printer setup" opens.
void inPrinterSetup(PreviewWindow& window, const std::function<void(QPrintDialog&)>& inDialog)
{
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "Printer setup opened no print dialog";
        seen = true;
        inDialog(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    action(window, "Printer setup")->trigger();
    EXPECT_TRUE(seen);
}

// One opening of Printer setup: what is changed in it, and how it is left.
struct DialogStep {
    std::string printer; // empty: not touched
    int copies = 0;      // 0: not touched
    const char* duplex = nullptr; // the dialog's radio button; nullptr: not touched
    bool accept = true;
};

// The dialog's two-sided buttons (Qt's names for them).
constexpr const char* kOneSided = "noDuplex";
constexpr const char* kLongEdge = "duplexLong";
constexpr const char* kShortEdge = "duplexShort";

struct Case {
    const char* name;
    PrintChoices settings;
    std::vector<DialogStep> setups;
    PrintChoices sent;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    // No queue named: the default destination, and the tray with it.
    {"NoSetup", {"", 1, "", "A4", "Tray2"}, {}, {"", 1, "", "A4", "Tray2"}},
    {"SetupLeftAsItWas", {"", 1, "", "A4", "Tray2"}, {{}}, {"", 1, "", "A4", "Tray2"}},
    {"DefaultPickedAgain", {"", 1, "", "A4", "Tray2"}, {{kDefault}}, {"", 1, "", "A4", "Tray2"}},
    {"CopiesChanged", {"", 2, "one-sided", "A4", "Tray2"}, {{"", 3}}, {"", 3, "one-sided", "A4", "Tray2"}},
    {"SidesChanged", {kSecond, 1, "", "", "Tray1"}, {{"", 0, kLongEdge}}, {kSecond, 1, "two-sided-long-edge", "", "Tray1"}},
    {"Cancelled", {kSecond, 2, "two-sided-long-edge", "A4", "Tray2"}, {{"", 5, kShortEdge, false}},
     {kSecond, 2, "two-sided-long-edge", "A4", "Tray2"}},
    // Another queue: the copies and sides stay chosen, the paper stays, the
    // tray was the settings' queue's.
    {"OtherQueue", {"", 2, "two-sided-long-edge", "A4", "Tray2"}, {{kSecond}}, {kSecond, 2, "two-sided-long-edge", "A4", ""}},
    {"OtherQueueThenBack", {kSecond, 1, "", "A4", "Tray2"}, {{kDefault, 3}, {kSecond}}, {kSecond, 3, "", "A4", "Tray2"}},
    {"BackToTheSettingsValue", {"", 2, "", "A4", "Tray2"}, {{"", 4, kLongEdge}, {"", 2, kOneSided}}, {"", 2, "one-sided", "A4", "Tray2"}},
};

class PreviewPrintTest : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { second_ = new print_test::TestQueue("Preview", print_test::TestQueue::Setup{}); }
    static void TearDownTestSuite()
    {
        delete second_;
        second_ = nullptr;
    }

    static std::string queue(const std::string& role)
    {
        return role == kSecond ? second_->name() : role == kDefault ? test_cups::kQueue : role;
    }
    static PrintChoices resolved(PrintChoices choices)
    {
        choices.queue = queue(choices.queue);
        return choices;
    }

    static print_test::TestQueue* second_;
};

print_test::TestQueue* PreviewPrintTest::second_ = nullptr;

void change(QPrintDialog& dialog, const DialogStep& setup, const std::string& printer)
{
    if (!printer.empty()) {
        auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers"));
        ASSERT_NE(printers, nullptr);
        const int index = printers->findText(QString::fromStdString(printer));
        ASSERT_GE(index, 0) << printer << " is not listed";
        printers->setCurrentIndex(index);
        QCoreApplication::processEvents(); // the dialog takes up the printer's options
    }
    if (setup.copies > 0)
        dialog.findChild<QSpinBox*>(QStringLiteral("copies"))->setValue(setup.copies);
    if (setup.duplex) {
        auto* button = dialog.findChild<QRadioButton*>(QLatin1String(setup.duplex));
        ASSERT_NE(button, nullptr) << "no button " << setup.duplex;
        ASSERT_TRUE(button->isEnabled()) << setup.duplex << " is not offered";
        button->click();
    }
    setup.accept ? dialog.accept() : dialog.reject();
}

TEST_P(PreviewPrintTest, SendsTheSettingsAndWhatTheDialogChanged)
{
    ASSERT_EQ(second_->failure(), "");
    const Case& c = GetParam();
    std::vector<PrintChoices> sent;
    PreviewWindow window(test::samplePdf(1), kJob, resolved(c.settings),
                         [&sent](const PrintChoices& choices) { sent.push_back(choices); });
    for (const DialogStep& setup : c.setups)
        inPrinterSetup(window, [&](QPrintDialog& dialog) { change(dialog, setup, queue(setup.printer)); });
    for (int press = 1; press <= 2; ++press) {
        action(window, "Print")->trigger();
        ASSERT_EQ(sent.size(), std::size_t(press));
        EXPECT_EQ(sent.back(), resolved(c.sent)) << "press " << press;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewPrintTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The dialog chooses and the preview's Print prints, so it says OK; what a
// print of the statement does not take is not offered (Qt's names for those
// controls: a Qt that renames them shows them). It starts from the settings.
TEST(PreviewPrinterSetup, OffersOnlyWhatIsApplied)
{
    PreviewWindow window(test::samplePdf(1), kJob, {"", 2, "", "", ""}, {});
    inPrinterSetup(window, [](QPrintDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Printer setup");
        EXPECT_EQ(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text(), "OK");
        for (const char* ignored : {"gbPrintRange", "reverse", "colorMode"}) {
            const auto* control = dialog.findChild<QWidget*>(ignored);
            EXPECT_TRUE(control && control->isHidden()) << ignored << (control ? " is shown" : " is not found");
        }
        const auto* copies = dialog.findChild<QSpinBox*>(QStringLiteral("copies"));
        ASSERT_NE(copies, nullptr);
        EXPECT_EQ(copies->value(), 2);
        const auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers"));
        ASSERT_NE(printers, nullptr);
        EXPECT_EQ(printers->currentText().toStdString(), test_cups::kQueue) << "the default destination";
    });
}

} // namespace
} // namespace mailsheet
