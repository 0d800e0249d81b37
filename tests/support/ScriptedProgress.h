#pragma once

#include "print/PrintProgress.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace mailsheet::print_test {

// The progress window's part played by the test: it records every status and,
// at the first status that `when` picks, runs `action` and presses Cancel if
// asked to. Past its deadline it presses Cancel and says so, so that a job
// that never ends fails the case instead of hanging it.
class ScriptedProgress : public PrintProgressUi {
public:
    using Pick = std::function<bool(const PrintStatus&)>;
    using Action = std::function<void(const PrintStatus&)>;

    static constexpr std::chrono::seconds kDeadline{120};

    ScriptedProgress() = default;
    ScriptedProgress(Pick when, bool pressCancel, Action action = {})
        : when_(std::move(when)), pressCancel_(pressCancel), action_(std::move(action))
    {
    }

    void show(const PrintStatus& status) override
    {
        statuses.push_back(status);
        if (fired || !when_ || !when_(status))
            return;
        fired = true;
        if (action_)
            action_(status);
        cancel_ = cancel_ || pressCancel_;
    }

    bool cancelRequested(std::chrono::milliseconds wait) override
    {
        if (cancel_)
            return true;
        if (std::chrono::steady_clock::now() >= deadline_) {
            overran = true;
            return cancel_ = true;
        }
        std::this_thread::sleep_for(wait);
        return false;
    }

    std::vector<PrintStatus> statuses;
    bool fired = false;   // the picked status came
    bool overran = false; // Cancel was pressed because the deadline passed

private:
    Pick when_;
    bool pressCancel_ = false;
    Action action_;
    bool cancel_ = false;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kDeadline;
};

inline ScriptedProgress::Pick atStage(PrintStatus::Stage stage)
{
    return [stage](const PrintStatus& status) { return status.stage == stage; };
}

} // namespace mailsheet::print_test
