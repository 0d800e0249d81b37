#include "print/CupsSink.h"

#include "files/Sha256.h"
#include "files/SpoolFile.h"
#include "pdf/PdfWriter.h"
#include "print/PrintJournal.h"
#include "print/PrintProgress.h"
#include "text/Error.h"

#include <iostream>
#include <optional>

namespace mailsheet {

// The PDF's bytes go to the spool file and into the digest that, with the
// request's statement, names the statement in the queue and the journal.
struct CupsSink::DigestingOutput : files::Output {
    explicit DigestingOutput(files::Output* to) : target(to) {}
    void write(std::string_view bytes) override
    {
        target->write(bytes);
        digest.add(bytes);
    }

    files::Output* target;
    files::Sha256 digest;
};

CupsSink::CupsSink(PrintRequest request) : request_(std::move(request)) {}

CupsSink::~CupsSink() = default;

void CupsSink::begin(const QSizeF& paperMm)
{
    // A destination the request or the environment names is used as named,
    // so a wrong name is reported as such. Otherwise the user's or the
    // server's default; a print server that cannot be reached is said to be
    // so, and with none installed the print fails before any page is laid
    // out; either way the job file is kept for another try.
    if (request_.destination.empty())
        request_.destination = namedDestination().value_or(std::string());
    if (request_.destination.empty()) {
        request_.destination = defaultDestination().value_or(std::string());
        if (request_.destination.empty()) {
            checkPrintServer("the default printer");
            throw Error("No default printer is installed");
        }
    }
    spool_ = std::make_unique<files::SpoolFile>();
    output_ = std::make_unique<DigestingOutput>(spool_.get());
    writer_ = std::make_unique<pdf::PageWriter>(output_.get());
    writer_->begin(paperMm);
}

void CupsSink::addPage(page::Page&& page) { writer_->addPage(std::move(page)); }

void CupsSink::end(const page::Info& info) { writer_->end(info); }

PageSink::Result CupsSink::send()
{
    const files::SpoolFile& spool = *spool_;
    const PdfPieces pdf{spool.size(), [&spool](const auto& take) { spool.readBack(take); }};
    PrintRequest request = request_;
    std::optional<PrintJournal> journal;
    if (!request.statement.empty()) {
        // The statement is the document as printed, from that job file.
        output_->digest.add(request.statement);
        request.statement = output_->digest.hex();
        journal.emplace(PrintJournal::userFolder());
    }
    PrintProgress progress;
    PrintedJob printed;
    const PrintOutcome outcome = printPdf(pdf, request, progress, journal ? &*journal : nullptr, &printed);
    if (journal && !journal->failure().empty())
        std::cerr << "The print journal cannot be kept (" << journal->failure()
                  << "); another run on this job file relies on the print server's list of jobs alone" << std::endl;
    switch (outcome) {
    case PrintOutcome::Completed: return Result::Finished;
    case PrintOutcome::Cancelled: return Result::Cancelled;
    case PrintOutcome::AlreadyPrinted:
        std::cerr << "The statement was printed by an earlier run (job " << printed.job << " on "
                  << printed.destination << "); it is not printed again" << std::endl;
        return Result::Finished;
    }
    return Result::Finished;
}

} // namespace mailsheet
