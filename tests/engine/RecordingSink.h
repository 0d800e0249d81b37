/*
 * Takes the place of a printer in tests: pages pass through to a collector, and when the run calls
 * send, the document is stored and the preset answer given.
 */
#pragma once

#include "engine/PageSink.h"

#include <optional>
#include <stdexcept>

namespace mailsheet::test {

// A sink that keeps what it was sent and answers as it is told.
class RecordingSink : public PageSink {
public:
    enum class Answer { Finish, Cancel, Fail };
    explicit RecordingSink(Answer answer = Answer::Finish) : answer_(answer) {}

    void begin(const QSizeF& paper) override { pages_.begin(paper); }
    void addPage(page::Page&& page) override { pages_.addPage(std::move(page)); }
    void end(const page::Info& info) override { pages_.end(info); }

    Result send() override
    {
        // Stored before the answer, so a cancelled or failed send still leaves the document here;
        // while it is empty, send has not been called.
        received = pages_.take();
        if (answer_ == Answer::Fail)
            throw std::runtime_error("printer gone");
        return answer_ == Answer::Cancel ? Result::Cancelled : Result::Finished;
    }

    std::optional<page::Document> received;

private:
    DocumentCollector pages_;
    Answer answer_;
};

} // namespace mailsheet::test
