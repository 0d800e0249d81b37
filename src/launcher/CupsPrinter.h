#pragma once

#include "launcher/PrintProgress.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mailsheet {

// One print job: which destination, under which name, and how. The options
// go to CUPS as its standard job options (copies, sides, media, InputSlot);
// an empty one is not sent, so the destination's own default holds.
struct PrintRequest {
    std::string destination; // a CUPS destination ("queue" or "queue/instance"); empty: the user's default one
    std::string title;       // the job's name in the queue
    int copies = 1;
    std::string sides{};     // one-sided, two-sided-long-edge or two-sided-short-edge
    std::string media{};     // a media name as the destination lists it, such as A4
    std::string inputSlot{}; // the tray, as the destination's InputSlot option names it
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

// A PDF too long to hold in memory, handed over in pieces: read(take) calls
// take with each piece in order while take returns true.
struct PdfPieces {
    std::uint64_t size = 0;
    std::function<void(const std::function<bool(std::string_view)>& take)> read;
};
PrintOutcome printPdf(const PdfPieces& pdf, const PrintRequest& request, PrintProgressUi& progress);

} // namespace mailsheet
