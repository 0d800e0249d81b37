#pragma once

#include "engine/PageModel.h"

namespace mailsheet {

// Where a printer run hands its pages (the printer with its progress window).
class PageSink {
public:
    enum class Result { Finished, Cancelled };
    virtual ~PageSink() = default;
    virtual Result send(const page::Document& document) = 0;
};

} // namespace mailsheet
