#include "launcher/CupsSink.h"

#include "launcher/CupsPrinter.h"
#include "launcher/PrintProgress.h"
#include "pdf/PdfWriter.h"
#include "text/Error.h"

namespace mailsheet {

CupsSink::CupsSink(std::string jobTitle) : jobTitle_(std::move(jobTitle)) {}

PageSink::Result CupsSink::send(const page::Document& document)
{
    // A destination the environment names is used as named, so a wrong name
    // is reported as such. Otherwise the user's or the server's default; with
    // no print server at all there is no printer, and saying so keeps the job
    // file for another try instead of deleting it unprinted.
    std::string destination = namedDestination().value_or(std::string());
    if (destination.empty()) {
        destination = defaultDestination().value_or(std::string());
        if (destination.empty() && !printServerReachable())
            throw Error("No default printer is installed");
    }
    const std::string pdf = pdf::render(document);
    PrintProgress progress;
    const PrintOutcome outcome = printPdf(pdf, PrintRequest{destination, jobTitle_, 1}, progress);
    return outcome == PrintOutcome::Completed ? Result::Finished : Result::Cancelled;
}

} // namespace mailsheet
