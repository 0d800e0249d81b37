#pragma once

#include "engine/PageStream.h"

namespace mailsheet {

// Where a printer run hands its pages (the printer with its progress window):
// the pages stream in as the run finishes them, and after the run's end
// send() hands the document on.
class PageSink : public PageStream {
public:
    enum class Result { Finished, Cancelled };
    virtual Result send() = 0;
};

} // namespace mailsheet
