#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mailsheet::print_test {

// A queue of the test's own on the test scheduler, by default of its test
// printer (same PPD and PDF folder as MailsheetPDF), removed again with its
// jobs when the object goes. Never the default printer.
class TestQueue {
public:
    struct Setup {
        bool enabled = true; // false: jobs stay pending (cupsdisable)
        std::string deviceUri; // empty: the test printer
        std::string errorPolicy; // printer-error-policy, such as abort-job
        std::vector<std::string> defaults; // lpadmin -o settings, such as PageSize=Letter or copies-default=2

        static Setup disabled()
        {
            Setup setup;
            setup.enabled = false;
            return setup;
        }
        // A device the backend gives up on, with the queue's reaction to that.
        static Setup failingDevice(std::string uri, std::string policy)
        {
            Setup setup;
            setup.deviceUri = std::move(uri);
            setup.errorPolicy = std::move(policy);
            return setup;
        }
    };

    // The name is "Mailsheet<role>TEST<process id>", so that cases run side by side keep apart.
    TestQueue(const std::string& role, const Setup& setup);
    ~TestQueue();
    TestQueue(const TestQueue&) = delete;
    TestQueue& operator=(const TestQueue&) = delete;

    const std::string& name() const { return name_; }
    // Empty when the queue is there; otherwise why it is not.
    const std::string& failure() const { return failure_; }

    bool enable() const;
    // The job ids that lpstat -o lists: pending, held, processing or stopped.
    std::vector<int> activeJobs() const;
    // The job ids that lpstat -W completed lists: ended jobs still in the
    // history (a purged job is gone).
    std::vector<int> endedJobs() const;
    bool inHistory(int job) const;

private:
    std::string name_;
    std::string failure_;
};

// "QUEUE-12" as lpstat and cancel name job 12.
std::string jobName(const std::string& queue, int job);

// The ids of the jobs of any queue that lpstat -W WHICH (not-completed,
// completed) lists.
std::vector<int> jobsOf(const std::string& queue, const char* which);

} // namespace mailsheet::print_test
