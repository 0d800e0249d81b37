/*
 * Runs a loopback listener on its own thread that accepts connections and then drops them or
 * answers with bytes that are no HTTP. The constructor binds, listens and stores the port before
 * it starts the thread, so a client can connect as soon as the object exists. The destructor
 * raises the stop flag, joins the thread and only then closes the socket that the thread polls.
 */
#include "print/BrokenServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace mailsheet::print_test {
namespace {

// The loop looks at stop_ after each poll, so an idle listener lets the destructor go within about
// 100 ms.
constexpr int kPollMs = 100;
constexpr int kRequestWaitMs = 2'000;

} // namespace

BrokenServer::BrokenServer(Manner manner) : manner_(manner)
{
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // any free port
    socklen_t length = sizeof address;
    // On failure port_ stays 0 and no thread starts; listening() then returns false.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 8) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

BrokenServer::~BrokenServer()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (socket_ >= 0)
        ::close(socket_);
}

void BrokenServer::serve()
{
    while (!stop_) {
        pollfd waiting{socket_, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Counted before the answer and the close, so a client that has seen either finds itself
        // in connections().
        ++connections_;
        if (manner_ == Manner::Garbage) {
            // Let the request arrive first, so the answer is read as one.
            pollfd request{client, POLLIN, 0};
            char buffer[4096];
            if (::poll(&request, 1, kRequestWaitMs) > 0) {
                [[maybe_unused]] const auto got = ::read(client, buffer, sizeof buffer);
            }
            static const char kGarbage[] = "\x01\x02 this is no print server \xff\xfe\r\n\r\n";
            // The size less one leaves out the string's closing NUL. MSG_NOSIGNAL turns a client
            // that has already gone into an error return; SIGPIPE would end the whole test
            // process.
            [[maybe_unused]] const auto sent = ::send(client, kGarbage, sizeof kGarbage - 1, MSG_NOSIGNAL);
        }
        ::close(client);
    }
}

} // namespace mailsheet::print_test
