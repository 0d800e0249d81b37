#include "WorkerPool.h"

#include "files/WriteAll.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mailsheet::render {
namespace {

// A worker's report of one job: index, ok flag, the lengths, then the text,
// the record and the warning.
struct RecordHead {
    std::uint64_t index;
    std::uint32_t ok;
    std::uint32_t length;
    std::uint32_t recordLength;
    std::uint32_t warningLength;
};

// A job taken from the shared counter and not yet reported.
constexpr std::uint64_t kNone = ~std::uint64_t{0};

// What a worker holds: the job it runs, and the window of jobs it took.
struct Held {
    std::atomic<std::uint64_t> current{kNone};
    std::atomic<std::uint64_t> first{kNone}, end{kNone};
};

// The shared page in which workers take the next job and say what they hold.
struct Shared {
    std::atomic<std::uint64_t> next{0};
    Held held[1]; // one per worker, flexible
};

class SharedCounter {
public:
    explicit SharedCounter(int workers)
    {
        size_ = sizeof(Shared) + sizeof(Held) * std::size_t(workers);
        void* memory = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            throw std::runtime_error("cannot share memory with the workers");
        shared_ = new (memory) Shared;
        for (int w = 1; w <= workers; ++w)
            new (&shared_->held[w]) Held;
    }
    ~SharedCounter() { ::munmap(shared_, size_); }
    SharedCounter(const SharedCounter&) = delete;
    SharedCounter& operator=(const SharedCounter&) = delete;

    Shared& operator*() const { return *shared_; }

private:
    Shared* shared_ = nullptr;
    std::size_t size_ = 0;
};

// How many jobs to take at once: a worker's share of what is left, at most a
// window, so that the last ones spread over the workers.
std::size_t windowSize(const JobWindows& windows, std::size_t count, int workers, std::uint64_t next)
{
    const std::uint64_t left = next < count ? count - next : 0;
    return std::size_t(std::clamp<std::uint64_t>(left / std::uint64_t(std::max(workers, 1)), 1,
                                                 std::max<std::size_t>(windows.most, 1)));
}

// Runs one job and reports it to the collector.
void runOne(int fd, Held& held, std::uint64_t i, const std::function<JobOutcome(std::size_t)>& job)
{
    held.current.store(i);
    const JobOutcome outcome = job(std::size_t(i));
    const RecordHead head{i, outcome.ok ? 1u : 0u, std::uint32_t(outcome.text.size()),
                          std::uint32_t(outcome.record.size()), std::uint32_t(outcome.warning.size())};
    // One write a job, so the collector wakes once a job rather than once a piece.
    if (!files::writeAll(fd, {std::string_view(reinterpret_cast<const char*>(&head), sizeof head), outcome.text,
                       outcome.record, outcome.warning}))
        ::_exit(3);
    held.current.store(kNone);
}

// leftovers: jobs a worker before this one took and did not run, run first,
// one at a time.
[[noreturn]] void workerMain(int worker, int fd, std::size_t count, int workers, Shared& shared,
                             const std::function<void()>& setUp,
                             const std::function<JobOutcome(std::size_t)>& job, const JobWindows& windows,
                             const std::vector<std::size_t>& leftovers)
{
    setUp();
    Held& held = shared.held[worker];
    for (const std::size_t i : leftovers)
        runOne(fd, held, i, job);
    for (;;) {
        const std::size_t size = windowSize(windows, count, workers, shared.next.load());
        const std::uint64_t first = shared.next.fetch_add(size);
        if (first >= count)
            break;
        const std::uint64_t end = std::min<std::uint64_t>(first + size, count);
        held.first.store(first);
        held.end.store(end);
        if (end - first > 1 && windows.ahead)
            windows.ahead(std::size_t(first), std::size_t(end));
        for (std::uint64_t i = first; i < end; ++i)
            runOne(fd, held, i, job);
        held.end.store(kNone);
        held.first.store(kNone);
    }
    ::_exit(0);
}

// One worker process and what has come of it so far.
struct Worker {
    pid_t pid = -1;
    int fd = -1;          // its pipe; -1 once it has ended
    std::string pending;  // the start of a record not yet whole
    std::size_t reported = 0;
    std::vector<std::size_t> leftovers; // it was started with
};

std::string howItEnded(int status)
{
    return WIFSIGNALED(status) ? "worker ended by signal " + std::to_string(WTERMSIG(status))
                               : "worker ended with exit status " + std::to_string(WEXITSTATUS(status));
}

// Hands the jobs to worker processes and collects what they report. Every
// job is reported exactly once: by its worker, as failed when its worker
// ended while holding it (never retried, so a job that kills its worker
// cannot loop), or as not rendered when no worker is left to take it.
class Pool {
public:
    Pool(std::size_t count, int workers, const std::function<void()>& setUp,
         const std::function<JobOutcome(std::size_t)>& job,
         const std::function<void(std::size_t, const JobOutcome&)>& done, const JobWindows& windows)
        : count_(count), shared_(workers), workers_(std::size_t(workers)), reported_(count, false), setUp_(setUp),
          job_(job), done_(done), windows_(windows),
          // Workers that end before reporting a job, one after another, are
          // killed as they start (or cannot start): a bound on replacing them.
          fruitlessAllowed_(std::max(4, 2 * workers))
    {
    }

    void run()
    {
        for (std::size_t w = 0; w < workers_.size() && stopped_.empty(); ++w)
            start(w, {});
        collect();
        // Taken by a worker that ended before it could say so, or left when no
        // worker could be started any more.
        const std::string why = stopped_.empty() ? "not rendered: its worker ended" : "not rendered: " + stopped_;
        for (std::size_t i = 0; i < count_; ++i)
            if (!reported_[i])
                report(i, {false, why, {}, {}});
    }

private:
    void start(std::size_t w, std::vector<std::size_t> leftovers)
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            stopped_ = std::string("cannot start a worker (") + std::strerror(errno) + ")";
            return;
        }
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) {
            stopped_ = std::string("cannot start a worker (") + std::strerror(errno) + ")";
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        if (pid == 0) {
            // A worker ends with the batch: none goes on writing PDFs that no
            // manifest will hold. The parent may have ended before the signal
            // was asked for.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Told apart from the batch in ps and top, and from other
            // children of it (a sanitizer's helper at exit).
            ::prctl(PR_SET_NAME, kWorkerName);
            if (::getppid() != parent)
                ::_exit(4);
            ::close(fds[0]);
            for (const Worker& other : workers_)
                if (other.fd >= 0)
                    ::close(other.fd);
            workerMain(int(w), fds[1], count_, int(workers_.size()), *shared_, setUp_, job_, windows_, leftovers);
        }
        ::close(fds[1]);
        workers_[w] = {pid, fds[0], {}, 0, std::move(leftovers)};
    }

    void collect()
    {
        std::vector<pollfd> polls;
        std::vector<std::size_t> polled;
        for (;;) {
            polls.clear();
            polled.clear();
            for (std::size_t w = 0; w < workers_.size(); ++w) {
                if (workers_[w].fd >= 0) {
                    polls.push_back({workers_[w].fd, POLLIN, 0});
                    polled.push_back(w);
                }
            }
            if (polls.empty())
                return;
            if (::poll(polls.data(), polls.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                throw std::runtime_error("cannot hear from the workers");
            }
            for (std::size_t k = 0; k < polls.size(); ++k) {
                if (polls[k].revents == 0)
                    continue;
                Worker& worker = workers_[polled[k]];
                char buffer[65536];
                const ssize_t n = ::read(worker.fd, buffer, sizeof buffer);
                if (n > 0) {
                    worker.pending.append(buffer, std::size_t(n));
                    deliver(worker);
                } else if (n == 0 || errno != EINTR) {
                    ended(polled[k]);
                }
            }
        }
    }

    void deliver(Worker& worker)
    {
        while (worker.pending.size() >= sizeof(RecordHead)) {
            RecordHead head;
            std::memcpy(&head, worker.pending.data(), sizeof head);
            const std::size_t size = sizeof head + head.length + head.recordLength + head.warningLength;
            if (worker.pending.size() < size)
                return;
            ++worker.reported;
            if (head.index < count_)
                report(std::size_t(head.index),
                       {head.ok != 0, worker.pending.substr(sizeof head, head.length),
                        worker.pending.substr(sizeof head + head.length, head.recordLength),
                        worker.pending.substr(sizeof head + head.length + head.recordLength, head.warningLength)});
            worker.pending.erase(0, size);
        }
    }

    // The worker's pipe is at its end: so is the worker. Its job, when it
    // held one, failed; a replacement takes what else it had taken and not
    // reported, then the jobs nobody has taken yet.
    void ended(std::size_t w)
    {
        Worker& worker = workers_[w];
        ::close(worker.fd);
        worker.fd = -1;
        int status = 0;
        while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
        Held& held = (*shared_).held[w];
        const std::uint64_t current = held.current.exchange(kNone);
        if (current < count_)
            report(std::size_t(current), {false, howItEnded(status), {}, {}});
        std::vector<std::size_t> leftovers;
        for (const std::size_t i : worker.leftovers)
            if (!reported_[i])
                leftovers.push_back(i);
        const std::uint64_t first = held.first.exchange(kNone), end = held.end.exchange(kNone);
        for (std::uint64_t i = first; i < end && i < count_; ++i)
            if (!reported_[i])
                leftovers.push_back(std::size_t(i));
        fruitless_ = worker.reported == 0 ? fruitless_ + 1 : 0;
        if ((leftovers.empty() && (*shared_).next.load() >= count_) || !stopped_.empty())
            return;
        if (fruitless_ >= fruitlessAllowed_)
            stopped_ = std::to_string(fruitless_) + " workers in a row ended before finishing a job (last: "
                       + howItEnded(status) + ")";
        else
            start(w, std::move(leftovers));
    }

    void report(std::size_t i, const JobOutcome& outcome)
    {
        if (reported_[i])
            return; // its record arrived before its worker ended
        reported_[i] = true;
        done_(i, outcome);
    }

    std::size_t count_;
    SharedCounter shared_;
    std::vector<Worker> workers_;
    std::vector<bool> reported_;
    const std::function<void()>& setUp_;
    const std::function<JobOutcome(std::size_t)>& job_;
    const std::function<void(std::size_t, const JobOutcome&)>& done_;
    const JobWindows& windows_;
    const int fruitlessAllowed_;
    int fruitless_ = 0;
    std::string stopped_; // why no more workers are started
};

} // namespace

void runJobs(std::size_t count, int workers, const std::function<void()>& setUp,
             const std::function<JobOutcome(std::size_t)>& job,
             const std::function<void(std::size_t, const JobOutcome&)>& done, const JobWindows& windows)
{
    if (workers > int(count))
        workers = int(count);
    if (workers <= 1) {
        setUp();
        for (std::size_t first = 0, end; first < count; first = end) {
            end = first + windowSize(windows, count, 1, first);
            if (end - first > 1 && windows.ahead)
                windows.ahead(first, end);
            for (std::size_t i = first; i < end; ++i)
                done(i, job(i));
        }
        return;
    }
    Pool(count, workers, setUp, job, done, windows).run();
}

} // namespace mailsheet::render
