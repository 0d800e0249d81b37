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

    Result send(const page::Document& document) override
    {
        received = document;
        if (answer_ == Answer::Fail)
            throw std::runtime_error("printer gone");
        return answer_ == Answer::Cancel ? Result::Cancelled : Result::Finished;
    }

    std::optional<page::Document> received;

private:
    Answer answer_;
};

} // namespace mailsheet::test
