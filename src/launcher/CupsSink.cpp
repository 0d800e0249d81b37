#include "launcher/CupsSink.h"

#include "launcher/PrintProgress.h"
#include "pdf/PdfWriter.h"
#include "pdf/SpoolFile.h"
#include "text/Error.h"

namespace mailsheet {

CupsSink::CupsSink(PrintRequest request) : request_(std::move(request)) {}

CupsSink::~CupsSink() = default;

void CupsSink::begin(const QSizeF& paperMm)
{
    // A destination the request or the environment names is used as named,
    // so a wrong name is reported as such. Otherwise the user's or the
    // server's default; with no print server at all there is no printer, and
    // saying so keeps the job file for another try instead of deleting it
    // unprinted.
    if (request_.destination.empty())
        request_.destination = namedDestination().value_or(std::string());
    if (request_.destination.empty()) {
        request_.destination = defaultDestination().value_or(std::string());
        if (request_.destination.empty() && !printServerReachable())
            throw Error("No default printer is installed");
    }
    spool_ = std::make_unique<pdf::SpoolFile>();
    writer_ = std::make_unique<pdf::PageWriter>(spool_.get());
    writer_->begin(paperMm);
}

void CupsSink::addPage(page::Page&& page) { writer_->addPage(std::move(page)); }

void CupsSink::end(const page::Info& info) { writer_->end(info); }

PageSink::Result CupsSink::send()
{
    const pdf::SpoolFile& spool = *spool_;
    const PdfPieces pdf{spool.size(), [&spool](const auto& take) { spool.readBack(take); }};
    PrintProgress progress;
    const PrintOutcome outcome = printPdf(pdf, request_, progress);
    return outcome == PrintOutcome::Completed ? Result::Finished : Result::Cancelled;
}

} // namespace mailsheet
