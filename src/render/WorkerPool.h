#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace mailsheet::render {

// The process name of the workers (ps, /proc/PID/comm).
inline constexpr const char* kWorkerName = "render-worker";

// How one job of a batch ended: ok, or the message to report.
struct JobOutcome {
    bool ok = false;
    std::string text;   // what was written (ok) or the error message
    std::string record; // anything else the caller keeps of the job (its manifest line)
    std::string warning; // a line to tell besides, ok or not (the values it printed cut); empty: none
};

// Jobs a worker takes at once: `most` at a time while there are many left
// (fewer as the batch nears its end, so no worker sits idle while another
// holds several), and ahead(first, end) run in the worker before the first
// of jobs [first, end), to prepare what they can share. A worker that dies
// still takes only its current job with it: the rest of what it took goes to
// its replacement, one at a time.
struct JobWindows {
    std::size_t most = 1;
    std::function<void(std::size_t, std::size_t)> ahead;
};

// Runs job(i) for every i below count on `workers` processes (forked here, so
// each has its own fonts, tables and measuring boxes, and layout and writing
// of different jobs run side by side). Jobs are handed out in order, one at a
// time or a few in a window, so a slow job never holds up the others. done(i, outcome) runs in
// this process, in the order jobs finish, exactly once for every job. A
// worker that dies takes only its current job with it: that job is reported
// failed ("worker ended by signal 9") and not retried; a replacement worker
// takes the jobs nobody has taken. Once workers keep ending before they finish
// a job (or none can be started), no more are started and every job left is
// reported failed. Workers are killed when this process ends. setUp runs once
// in each worker (or here, with one worker) before its first job.
void runJobs(std::size_t count, int workers, const std::function<void()>& setUp,
             const std::function<JobOutcome(std::size_t)>& job,
             const std::function<void(std::size_t, const JobOutcome&)>& done, const JobWindows& windows = {});

} // namespace mailsheet::render
