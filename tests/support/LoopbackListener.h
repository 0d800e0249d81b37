#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace mailsheet::print_test {

// A TCP listener on 127.0.0.1, on a free port, that hands each connection to
// a handler on a thread of its own and stops with the object. The handler
// gets the client socket and the stop flag; the listener closes the socket
// after it.
class LoopbackListener {
public:
    using Handler = std::function<void(int client, const std::atomic<bool>& stop)>;

    explicit LoopbackListener(Handler handler);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; } // 0 when it could not listen

private:
    void serve();

    Handler handler_;
    int socket_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace mailsheet::print_test
