#pragma once

#include <chrono>
#include <cstddef>

namespace mailsheet::render {

// A one-line progress bar on standard error (done/total, rate, time left),
// drawn only when standard error is a terminal, so logs stay clean.
class ProgressBar {
public:
    ProgressBar(std::size_t total, bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void advance();
    // Clears the bar's line so a message can be written, then draws it again.
    void clearLine();

private:
    void draw(bool force);

    std::size_t total_;
    std::size_t done_ = 0;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

} // namespace mailsheet::render
