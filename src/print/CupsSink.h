#pragma once

#include "engine/PageSink.h"
#include "print/CupsPrinter.h"

#include <memory>

namespace mailsheet {

namespace files {
class SpoolFile;
} // namespace files
namespace pdf {
class PageWriter;
} // namespace pdf

// Prints a document as the very PDF an archive gets: written by our writer
// page by page as the run finishes them into a spool file, then submitted to
// CUPS as one job as the request says (without a destination: the user's
// default one), while the "Printing progress" window offers "Cancel".
class CupsSink : public PageSink {
public:
    explicit CupsSink(PrintRequest request);
    ~CupsSink() override;

    // Chooses the destination before any page is laid out. Throws Error "No
    // default printer is installed" when no destination is named and there
    // is no default, "Cannot print to the default printer: cannot reach the
    // print server …" when no print server answers to say which it is.
    void begin(const QSizeF& paperMm) override;
    void addPage(page::Page&& page) override;
    void end(const page::Info& info) override;

    // Finished when CUPS reports the job completed, or when an earlier
    // run's job for the same statement did (a request with a statement: the
    // journal in the user's state folder is used); Cancelled when Cancel
    // removed it unprinted. Throws Error for every failure on the way
    // (PrintInterrupted when a signal stopped it).
    Result send() override;

private:
    struct DigestingOutput;

    PrintRequest request_;
    std::unique_ptr<files::SpoolFile> spool_;
    std::unique_ptr<DigestingOutput> output_;
    std::unique_ptr<pdf::PageWriter> writer_;
};

} // namespace mailsheet
