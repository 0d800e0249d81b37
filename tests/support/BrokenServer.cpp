/*
 * Hands each accepted connection to answer, which counts it and then returns without a word or
 * sends bytes that are no HTTP.
 */
#include "support/BrokenServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace mailsheet::print_test {
namespace {

// Upper bound, not a delay: a client that stays silent this long still gets the garbage.
constexpr int kRequestWaitMs = 2'000;

} // namespace

BrokenServer::BrokenServer(Manner manner)
    : manner_(manner), listener_([this](int client, const std::atomic<bool>&) { answer(client); })
{
}

BrokenServer::~BrokenServer() = default;

void BrokenServer::answer(int client)
{
    ++connections_;
    if (manner_ != Manner::Garbage)
        return;
    // Let the request arrive first, so the answer is read as one.
    pollfd request{client, POLLIN, 0};
    char buffer[4096];
    if (::poll(&request, 1, kRequestWaitMs) > 0) {
        [[maybe_unused]] const auto got = ::read(client, buffer, sizeof buffer);
    }
    static const char kGarbage[] = "\x01\x02 this is no print server \xff\xfe\r\n\r\n";
    // Without MSG_NOSIGNAL, a client already gone could end the process by SIGPIPE.
    [[maybe_unused]] const auto sent = ::send(client, kGarbage, sizeof kGarbage - 1, MSG_NOSIGNAL);
}

} // namespace mailsheet::print_test
