#pragma once

#include "print/PrintProgress.h"
#include "text/Error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mailsheet {

class PrintJournal;

// One print job: which destination, under which name, and how. The page
// set-up the statement is laid out for goes with every job, whatever the
// destination's defaults: A4 (media iso_a4_210x297mm), portrait, the copies
// asked for, one-sided, no scaling. Sides and media replace those defaults
// when given; the tray (InputSlot) is sent only when given.
struct PrintRequest {
    std::string destination; // a CUPS destination ("queue" or "queue/instance"); empty: the user's default one
    std::string title;       // the document's name; the job's name too, with the statement's tag after it
    int copies = 1;
    std::string sides{};     // one-sided, two-sided-long-edge or two-sided-short-edge; empty: one-sided
    std::string media{};     // a media name as the destination lists it, such as A4; empty: A4
    std::string inputSlot{}; // the tray, as the destination's InputSlot option names it
    // How long the job may wait for the printer to start it (pending or held)
    // before it is cancelled and the print fails; 0: no limit.
    int waitLimitS = 0;
    // What identifies the statement (a digest), for printing it exactly once:
    // a job of an earlier run for the same statement is waited for, or taken
    // as the print when it completed. Empty: every print is a new one (the
    // preview's print button).
    std::string statement{};
};

enum class PrintOutcome {
    Completed,      // CUPS reports the job completed
    Cancelled,      // Cancel was pressed and the job is gone from the queue unprinted
    AlreadyPrinted, // a job of an earlier run for the same statement has completed
};

// The job a print ended with, for what the caller tells the user.
struct PrintedJob {
    std::string destination;
    int job = 0;
};

// The print was stopped by SIGTERM, SIGINT or SIGHUP: the job was cancelled,
// or, when the print server could not be reached, left in the journal for
// the next run to settle. Not a failure to show in a box: the program is
// asked to end.
class PrintInterrupted : public Error {
public:
    using Error::Error;
};

// The destination CUPS prints to when none is named, as the lp command
// chooses it: $LPDEST or $PRINTER, the user's lpoptions default, the server's
// default. Empty when there is none (or no server answers).
std::optional<std::string> defaultDestination();

// The destination the environment names (LPDEST, else PRINTER), whether or
// not it exists.
std::optional<std::string> namedDestination();

// Throws the Error a print to `shownName` ("the default printer", a
// destination's name) fails with when no print server answers: "Cannot print
// to <shownName>: cannot reach the print server <server> (<reason>)" or "…:
// no print server answers at <server>".
void checkPrintServer(const std::string& shownName);

// Prints the PDF as one CUPS job and waits until the job has completed,
// showing its progress and taking Cancel while it sends and waits. Cancel
// removes the job from the queue (and its history) before it prints.
// Throws Error, whose message starts "Cannot print to <destination>: ", when
// the destination is missing, the server cannot be reached or drops the
// connection, refuses the job or the document, or the job ends without
// completing (aborted, stopped, or cancelled by someone else), or waits for
// the printer longer than the request's wait limit. A job left
// behind by a failure is cancelled when the server still answers, so an error
// never leaves a job that prints later. With a statement in the request,
// the journal (when given) records the job, and the queue's jobs of this
// user are looked through by name when the journal knows none. SIGTERM,
// SIGINT and SIGHUP cancel the job and throw PrintInterrupted.
PrintOutcome printPdf(std::string_view pdf, const PrintRequest& request, PrintProgressUi& progress,
                      PrintJournal* journal = nullptr, PrintedJob* printed = nullptr);

// A PDF too long to hold in memory, handed over in pieces: read(take) calls
// take with each piece in order while take returns true.
struct PdfPieces {
    std::uint64_t size = 0;
    std::function<void(const std::function<bool(std::string_view)>& take)> read;
};
PrintOutcome printPdf(const PdfPieces& pdf, const PrintRequest& request, PrintProgressUi& progress,
                      PrintJournal* journal = nullptr, PrintedJob* printed = nullptr);

// The job name under which a statement's job is submitted: the title, then
// the statement's tag.
std::string statementJobName(const std::string& title, const std::string& statement);

} // namespace mailsheet
