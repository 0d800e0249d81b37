/*
 * Runs numbered jobs, either one after another in the calling process or spread over forked
 * workers. Workers draw job numbers from a counter in shared memory and send each outcome through
 * a pipe of their own; the parent polls the pipes, rebuilds the records and hands them to done.
 * Once all pipes are closed it reaps the workers and reports, as failed, a job that a worker still
 * held when it ended. The shared memory must exist before the first fork, and done runs only in
 * the calling process.
 */
#include "WorkerPool.h"

#include "pdf/WriteAll.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mailsheet::render {
namespace {

// A worker's report of one job: index, ok flag, the lengths, then the text
// and the record.
struct RecordHead {
    // The struct travels as raw bytes between processes of the same program, so both ends share
    // its layout and nothing is converted.
    std::uint64_t index;
    std::uint32_t ok;
    std::uint32_t length;
    std::uint32_t recordLength;
    // Fills the struct to 24 bytes, a multiple of the 8 that index is aligned to, so no
    // uninitialised padding is sent.
    std::uint32_t unused;
};

// A job taken from the shared counter and not yet reported.
constexpr std::uint64_t kNone = ~std::uint64_t{0};

// The shared page in which workers take the next job and say what they hold.
struct Shared {
    // Goes past the job count at the end, as each finishing worker draws one number too many.
    std::atomic<std::uint64_t> next{0};
    // Holds the job a worker is busy with, or kNone; the parent reads it after the worker's end to
    // learn what was lost.
    std::atomic<std::uint64_t> current[1]; // one per worker, flexible
};

class SharedCounter {
public:
    explicit SharedCounter(int workers)
    {
        // Shared already contains one slot, so this makes room for workers + 1: with 4 workers
        // there are 5, which is why the loop below may run up to and including workers.
        size_ = sizeof(Shared) + sizeof(std::atomic<std::uint64_t>) * std::size_t(workers);
        // MAP_SHARED keeps the page common after fork; a private mapping would give each worker a
        // counter of its own, and every job would run in every worker.
        void* memory = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            throw std::runtime_error("cannot share memory with the workers");
        shared_ = new (memory) Shared;
        // Slots must not start at zero, since 0 is a valid job number.
        for (int w = 0; w <= workers; ++w)
            new (&shared_->current[w]) std::atomic<std::uint64_t>(kNone);
    }
    ~SharedCounter() { ::munmap(shared_, size_); }
    SharedCounter(const SharedCounter&) = delete;
    SharedCounter& operator=(const SharedCounter&) = delete;

    Shared& operator*() const { return *shared_; }

private:
    Shared* shared_ = nullptr;
    std::size_t size_ = 0;
};

// Leaves through _exit, so the child neither returns into the parent's code nor flushes output
// buffers or runs exit handlers copied from it.
[[noreturn]] void workerMain(int worker, int fd, std::size_t count, Shared& shared,
                             const std::function<void()>& setUp,
                             const std::function<JobOutcome(std::size_t)>& job)
{
    setUp();
    for (;;) {
        // The atomic add gives every number to one worker only, and a worker with quick jobs
        // simply draws more of them.
        const std::uint64_t i = shared.next.fetch_add(1);
        if (i >= count)
            break;
        shared.current[worker].store(i);
        const JobOutcome outcome = job(std::size_t(i));
        const RecordHead head{i, outcome.ok ? 1u : 0u, std::uint32_t(outcome.text.size()),
                              std::uint32_t(outcome.record.size()), 0};
        // One write a job, so the collector wakes once a job rather than once a piece.
        if (!pdf::writeAll(fd, {std::string_view(reinterpret_cast<const char*>(&head), sizeof head), outcome.text,
                           outcome.record}))
            ::_exit(3);
        // Cleared only after the outcome is written, so a worker that dies while rendering or
        // writing still names its job.
        shared.current[worker].store(kNone);
    }
    ::_exit(0);
}

// Collects a worker's records from its pipe as they arrive.
struct WorkerPipe {
    pid_t pid = -1;
    int fd = -1;
    // Bytes received that do not yet make up a whole record.
    std::string pending;
};

// One read may bring part of a record or several, so this delivers the complete ones and leaves
// the rest for the next call. A text of 5 bytes and a record of 10 need 24 + 5 + 10 = 39 bytes.
void deliver(WorkerPipe& worker, const std::function<void(std::size_t, const JobOutcome&)>& done)
{
    while (worker.pending.size() >= sizeof(RecordHead)) {
        RecordHead head;
        // Copied out because the string's data need not be aligned for a RecordHead.
        std::memcpy(&head, worker.pending.data(), sizeof head);
        const std::size_t size = sizeof head + head.length + head.recordLength;
        if (worker.pending.size() < size)
            return;
        done(std::size_t(head.index), {head.ok != 0, worker.pending.substr(sizeof head, head.length),
                                       worker.pending.substr(sizeof head + head.length, head.recordLength)});
        worker.pending.erase(0, size);
    }
}

} // namespace

// With several workers done is called in order of arrival, not of index, and setUp runs once in
// each worker. Whatever job changes in memory there stays in that worker; only its JobOutcome
// comes back.
void runJobs(std::size_t count, int workers, const std::function<void()>& setUp,
             const std::function<JobOutcome(std::size_t)>& job,
             const std::function<void(std::size_t, const JobOutcome&)>& done)
{
    if (workers > int(count))
        workers = int(count);
    // No fork for a single worker: done follows the index order here. With no jobs, setUp still
    // runs.
    if (workers <= 1) {
        setUp();
        for (std::size_t i = 0; i < count; ++i)
            done(i, job(i));
        return;
    }

    SharedCounter shared(workers);
    std::vector<WorkerPipe> pipes(std::size_t(workers), WorkerPipe{});
    // The parent closes its copy of each write end right after the fork, so later workers do not
    // inherit it. Otherwise a pipe would not report its end when its worker exits, and the
    // collecting loop would wait forever.
    for (int w = 0; w < workers; ++w) {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("cannot start the workers");
        const pid_t pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("cannot start the workers");
        if (pid == 0) {
            ::close(fds[0]);
            for (int earlier = 0; earlier < w; ++earlier)
                ::close(pipes[std::size_t(earlier)].fd);
            workerMain(w, fds[1], count, *shared, setUp, job);
        }
        ::close(fds[1]);
        pipes[std::size_t(w)] = {pid, fds[0], {}};
    }

    // The two lists run in parallel: polls[k] watches the pipe of polled[k].
    std::vector<pollfd> polls;
    std::vector<WorkerPipe*> polled;
    for (;;) {
        polls.clear();
        polled.clear();
        for (WorkerPipe& p : pipes) {
            if (p.fd >= 0) {
                polls.push_back({p.fd, POLLIN, 0});
                polled.push_back(&p);
            }
        }
        if (polls.empty())
            break;
        if (::poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("cannot hear from the workers");
        }
        for (std::size_t k = 0; k < polls.size(); ++k) {
            // Any event leads to a read, a hang-up too, because data may still be waiting; only a
            // read of 0 marks the end.
            if (polls[k].revents == 0)
                continue;
            WorkerPipe& p = *polled[k];
            char buffer[65536];
            const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            if (n > 0) {
                p.pending.append(buffer, std::size_t(n));
                deliver(p, done);
            } else if (n == 0 || errno != EINTR) {
                ::close(p.fd); // the worker has ended
                // Takes the pipe out of the next round; the loop ends when none is left.
                p.fd = -1;
            }
        }
    }

    for (int w = 0; w < workers; ++w) {
        int status = 0;
        // Reaps the worker, so no zombie stays behind, and tries again when a signal interrupts
        // the wait.
        while (::waitpid(pipes[std::size_t(w)].pid, &status, 0) < 0 && errno == EINTR) {
        }
        const std::uint64_t lost = (*shared).current[w].load();
        if (lost != kNone && lost < count) {
            // A worker killed by signal 9 gives "signal 9"; one that could not write its outcome
            // gives "exit status 3".
            const std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                        : "exit status " + std::to_string(WEXITSTATUS(status));
            done(std::size_t(lost), {false, "The renderer stopped unexpectedly (" + how + ")", {}});
        }
    }
}

} // namespace mailsheet::render
