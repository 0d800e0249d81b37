/*
 * Redraws one terminal line from a count of finished jobs and a steady clock. advance() raises the
 * count and asks for a throttled redraw, and the destructor draws the final state and ends the
 * line.
 */
#include "ProgressBar.h"

#include <cstdio>
#include <string>

#include <unistd.h>

namespace mailsheet::render {
namespace {

constexpr int kBarWidth = 30;
// The terminal is redrawn at most this often.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string clock(double seconds)
{
    // Rounds to the nearest second: 3661.4 becomes 3661 and prints as 1:01:01.
    const long s = long(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

} // namespace

ProgressBar::ProgressBar(std::size_t total, bool enabled)
    : total_(total), enabled_(enabled && ::isatty(STDERR_FILENO)), start_(std::chrono::steady_clock::now())
{
}

ProgressBar::~ProgressBar()
{
    if (!enabled_)
        return;
    draw(true);
    std::fputc('\n', stderr);
}

void ProgressBar::advance()
{
    ++done_;
    draw(false);
}

void ProgressBar::clearLine()
{
    if (enabled_ && drawn_) {
        std::fputs("\r\033[K", stderr);
        // With drawn_ reset, the next advance() redraws at once instead of waiting for the
        // interval.
        drawn_ = false;
    }
}

void ProgressBar::draw(bool force)
{
    if (!enabled_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawn_ && now - lastDraw_ < kRedrawInterval && done_ < total_)
        return;
    lastDraw_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double rate = elapsed > 0 ? double(done_) / elapsed : 0.0;
    // done_ must not pass total_, as the subtraction is unsigned. With 10 of 40 jobs done in 5
    // seconds, the rate is 2, 15 seconds are left and 7 of the 30 cells are filled.
    const double left = rate > 0 ? double(total_ - done_) / rate : 0.0;
    const int filled = total_ ? int(double(kBarWidth) * double(done_) / double(total_)) : kBarWidth;
    std::string bar(std::size_t(filled), '#');
    bar.resize(kBarWidth, '.');
    std::fprintf(stderr, "\r\033[K[%s] %zu/%zu  %.1f jobs/s  %s left", bar.c_str(), done_, total_, rate,
                 clock(left).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

} // namespace mailsheet::render
