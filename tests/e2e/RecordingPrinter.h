#pragma once

#include "support/LoopbackListener.h"

#include <QByteArray>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mailsheet::e2e {

// A raw CUPS queue of the test's own whose device is a socket on 127.0.0.1
// that the object listens on: the scheduler passes a raw queue's documents to
// the device unchanged, so the bytes that arrive are the bytes the program
// sent. The queue goes with the object; it is never the default printer.
class RecordingPrinter {
public:
    RecordingPrinter();
    ~RecordingPrinter();
    RecordingPrinter(const RecordingPrinter&) = delete;
    RecordingPrinter& operator=(const RecordingPrinter&) = delete;

    const std::string& name() const { return name_; }
    // Empty when the queue is there; otherwise why it is not.
    const std::string& failure() const { return failure_; }
    // The scheduler takes no raw queues at all (they are deprecated).
    bool rawUnsupported() const { return rawUnsupported_; }

    // The documents received so far, each one connection of the backend's.
    std::vector<QByteArray> documents() const;

private:
    void record(int client, const std::atomic<bool>& stop);

    std::string name_;
    std::string failure_;
    bool rawUnsupported_ = false;
    bool queueAdded_ = false;
    mutable std::mutex mutex_;
    std::vector<QByteArray> documents_;
    print_test::LoopbackListener listener_; // last: it stops before the rest goes
};

} // namespace mailsheet::e2e
