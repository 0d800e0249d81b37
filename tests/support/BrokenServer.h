#pragma once

#include "support/LoopbackListener.h"

#include <atomic>
#include <string>

namespace mailsheet::print_test {

// A TCP listener on 127.0.0.1 that takes connections and is no print server:
// it closes each at once, or answers with bytes that are no HTTP. Stops with
// the object.
class BrokenServer {
public:
    enum class Manner { Close, Garbage };

    explicit BrokenServer(Manner manner);
    ~BrokenServer();
    BrokenServer(const BrokenServer&) = delete;
    BrokenServer& operator=(const BrokenServer&) = delete;

    bool listening() const { return listener_.port() > 0; }
    std::string address() const { return "127.0.0.1:" + std::to_string(listener_.port()); } // for CUPS_SERVER
    int connections() const { return connections_; }

private:
    void answer(int client);

    Manner manner_;
    std::atomic<int> connections_{0};
    LoopbackListener listener_; // last: it stops before the rest goes
};

} // namespace mailsheet::print_test
