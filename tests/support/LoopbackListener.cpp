/*
 * Accepts TCP connections on the loopback address and runs the handler on them one after another,
 * on a single background thread. The constructor starts that thread only once the socket listens
 * and its port is known; the destructor sets the stop flag, joins the thread and only then closes
 * the listening socket, which the thread polls until its end.
 */
#include "support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mailsheet::print_test {
namespace {

constexpr int kPollMs = 100;

} // namespace

LoopbackListener::LoopbackListener(Handler handler) : handler_(std::move(handler))
{
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // any free port
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 8) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackListener::~LoopbackListener()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (socket_ >= 0)
        ::close(socket_);
}

void LoopbackListener::serve()
{
    while (!stop_) {
        pollfd waiting{socket_, POLLIN, 0};
        // The bounded wait lets the loop look at stop_ about every 100 ms while idle; a timeout
        // and a poll error both go round again.
        if (::poll(&waiting, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        handler_(client, stop_);
        ::close(client);
    }
}

} // namespace mailsheet::print_test
