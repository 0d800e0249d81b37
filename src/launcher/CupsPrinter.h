#pragma once

#include "launcher/PrintProgress.h"

#include <optional>
#include <string>
#include <string_view>

namespace mailsheet {

// One print job: which destination, under which name, how many copies.
struct PrintRequest {
    std::string destination; // a CUPS destination; empty: the user's default one
    std::string title;       // the job's name in the queue
    int copies = 1;
};

enum class PrintOutcome {
    Completed, // CUPS reports the job completed
    Cancelled, // Cancel was pressed and the job is gone from the queue unprinted
};

// The destination CUPS prints to when none is named, as the lp command
// chooses it: $LPDEST or $PRINTER, the user's lpoptions default, the server's
// default. Empty when there is none (or no server answers).
std::optional<std::string> defaultDestination();

// The destination the environment names (LPDEST, else PRINTER), whether or
// not it exists.
std::optional<std::string> namedDestination();

// Whether a print server accepts a connection at all: without one the machine
// has no printing system and so no printer.
bool printServerReachable();

// Prints the PDF as one CUPS job and waits until the job has completed,
// showing its progress and taking Cancel while it sends and waits. Cancel
// removes the job from the queue (and its history) before it prints.
// Throws Error, whose message starts "Cannot print to <destination>: ", when
// the destination is missing, the server cannot be reached or drops the
// connection, refuses the job or the document, or the job ends without
// completing (aborted, stopped, or cancelled by someone else). A job left
// behind by a failure is cancelled when the server still answers, so an error
// never leaves a job that prints later.
PrintOutcome printPdf(std::string_view pdf, const PrintRequest& request, PrintProgressUi& progress);

} // namespace mailsheet
