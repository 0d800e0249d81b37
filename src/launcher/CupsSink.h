#pragma once

#include "engine/PageSink.h"

#include <string>

namespace mailsheet {

// Prints a document as the very PDF an archive gets: rendered by our writer,
// submitted to the user's default CUPS destination as one job, while the
// "Printing progress" window offers "Cancel".
class CupsSink : public PageSink {
public:
    explicit CupsSink(std::string jobTitle);

    // Finished when CUPS reports the job completed; Cancelled when Cancel
    // removed it unprinted. Throws Error "No default printer is installed"
    // without a destination, and Error for every failure on the way.
    Result send(const page::Document& document) override;

private:
    std::string jobTitle_;
};

} // namespace mailsheet
