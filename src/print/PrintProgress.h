#pragma once

#include <QCoreApplication>
#include <QProgressDialog>

#include <chrono>
#include <string>

namespace mailsheet {

// Where a print job stands, as the progress window tells it.
struct PrintStatus {
    enum class Stage {
        Sending,  // the document goes to the print server
        Waiting,  // the job is queued: the printer is busy, stopped, or the job is held
        Printing, // the printer works on the job
    };
    Stage stage = Stage::Sending;
    std::string printer; // the destination's name
    int job = 0;         // the job's number in the print server's queue
    int percentSent = 0; // Sending: how much of the document the server has
    std::string detail;  // what the server says about the job or the printer, if anything, as it says it
    bool held = false;           // Waiting: the job is held
    bool printerStopped = false; // Waiting: the printer is stopped (disabled)
};

// What a print job needs of its progress window: a place to show where the
// job stands, and the Cancel button. An interface, so that printing can run
// with a scripted Cancel and no window.
class PrintProgressUi {
public:
    virtual ~PrintProgressUi() = default;

    virtual void show(const PrintStatus& status) = 0;

    // Keeps the window responsive for up to `wait` (zero: only the input that
    // is pending now) and tells whether Cancel has been pressed. Returns at
    // once when Cancel is pressed.
    virtual bool cancelRequested(std::chrono::milliseconds wait) = 0;
};

// The "Printing progress" window with its "Cancel" button (closing the
// window or Escape cancels too). Application modal: the program waits for the
// job and nothing else.
class PrintProgress : public PrintProgressUi {
    Q_DECLARE_TR_FUNCTIONS(mailsheet::PrintProgress)

public:
    // A busy bar while the job waits and prints; the share sent while sending.
    PrintProgress();

    void show(const PrintStatus& status) override;
    bool cancelRequested(std::chrono::milliseconds wait) override;

    // The window's text for a status.
    static QString statusText(const PrintStatus& status);

private:

    QProgressDialog dialog_;
};

} // namespace mailsheet
