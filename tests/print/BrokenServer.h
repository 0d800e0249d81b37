#pragma once

#include <atomic>
#include <string>
#include <thread>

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

    bool listening() const { return port_ > 0; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); } // for CUPS_SERVER
    int connections() const { return connections_; }

private:
    void serve();

    Manner manner_;
    int socket_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

} // namespace mailsheet::print_test
