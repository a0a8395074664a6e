// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/Connect.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tamsel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
// Opens a TCP connection under one deadline that covers both name lookup and connection attempts.
// Connect has Resolve produce an address list, then tries the entries in turn through ConnectOne
// until one succeeds or time or the caller ends it. Both stages wait in WaitUntil, which sleeps in
// slices of at most this length, so that a cancel or a finished step is noticed soon.
constexpr milliseconds kSlice{20};

enum class Waited { Ready, TimedOut, Cancelled };

// Waits until `ready()`, the deadline or the caller's cancel; `fd` (when >= 0) is slept on for
// writability between looks when there is no wait callback.
template <class Ready>
Waited WaitUntil(Ready ready, int fd, Clock::time_point deadline, const ConnectWait& wait) {
    for (;;) {
        // Looked at before the deadline, so a step that has just finished counts even when no time
        // is left.
        if (ready()) return Waited::Ready;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return Waited::TimedOut;
        const milliseconds slice = std::min(left, kSlice);
        if (wait) {
            if (!wait(slice)) return Waited::Cancelled;
        } else if (fd >= 0) {
            // The result of poll is not needed: after an event, a timeout or a signal, the loop
            // looks again.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(slice.count()));
        } else {
            std::this_thread::sleep_for(slice);
        }
    }
}

// One name lookup, shared with the thread that makes it: a lookup given up on ends on its own.
struct Lookup {
    std::mutex mutex;
    bool done = false;
    int rc = 0, systemError = 0;
    addrinfo* list = nullptr;
    // Runs when the last shared_ptr goes, in the caller or in the lookup thread, so the list is
    // freed after both are done with it.
    ~Lookup() {
        if (list) ::freeaddrinfo(list);
    }
};

addrinfo Hints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV requires the service to be a port number, so no service name is looked up.
    hints.ai_flags = flags | AI_NUMERICSERV;
    return hints;
}

ConnectResult LookupFailed(const NetAddress& address, int rc, int systemError) {
    // EAI_SYSTEM means the cause is in errno; other codes have their own text and leave the error
    // at 0.
    if (rc == EAI_SYSTEM) return {-1, systemError, "Looking up the name " + address.host + " failed."};
    return {-1, 0, "The name " + address.host + " could not be resolved: " + ::gai_strerror(rc) + "."};
}

// The addresses of the host: an address at once, a name from a lookup thread.
std::shared_ptr<Lookup> Resolve(const NetAddress& address, Clock::time_point deadline,
                                const ConnectWait& wait, ConnectResult& failure) {
    auto lookup = std::make_shared<Lookup>();
    const addrinfo numeric = Hints(AI_NUMERICHOST);
    lookup->rc = ::getaddrinfo(address.host.c_str(), address.service.c_str(), &numeric, &lookup->list);
    if (lookup->rc == 0) return lookup;
    // EAI_NONAME here means that the host is not a numeric address, so it is tried as a name.
    if (lookup->rc != EAI_NONAME) {
        failure = LookupFailed(address, lookup->rc, errno);
        return nullptr;
    }
    // The thread may outlive this call, so it holds copies of the strings and its own share of the
    // Lookup.
    std::thread([lookup, host = address.host, service = address.service] {
        const addrinfo hints = Hints(0);
        // The result goes into locals first: holding the mutex during getaddrinfo would block the
        // caller's check for done, and with it timeout and cancel.
        addrinfo* list = nullptr;
        const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        const int systemError = errno;
        std::lock_guard lock(lookup->mutex);
        lookup->rc = rc;
        lookup->systemError = systemError;
        lookup->list = list;
        lookup->done = true;
    }).detach();
    const auto done = [&lookup] {
        std::lock_guard lock(lookup->mutex);
        return lookup->done;
    };
    switch (WaitUntil(done, -1, deadline, wait)) {
    case Waited::TimedOut:
        failure = {-1, ETIMEDOUT, "Looking up the name " + address.host + " took too long."};
        return nullptr;
    case Waited::Cancelled:
        failure = {-1, ECANCELED, {}};
        return nullptr;
    case Waited::Ready:
        break;
    }
    std::lock_guard lock(lookup->mutex);
    if (lookup->rc != 0) {
        failure = LookupFailed(address, lookup->rc, lookup->systemError);
        return nullptr;
    }
    return lookup;
}

void SetSocketOptions(int fd) {
    // A silent peer is given up after about 60 seconds: 30 idle, then 3 probes 10 seconds apart.
    const int on = 1, idle = 30, interval = 10, count = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

ConnectResult ConnectOne(const addrinfo& ai, Clock::time_point deadline, const ConnectWait& wait) {
    // Non-blocking, so connect returns at once with EINPROGRESS and the wait stays under the
    // deadline. The descriptor is still non-blocking when handed to the caller.
    const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
    if (fd < 0) return {-1, errno, {}};
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0 && errno != EINPROGRESS) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(fd);
        return {-1, error, {}};
    }
    // A socket also polls as ready when its connection has failed, so this tells only that the
    // attempt is over.
    const auto connected = [fd] {
        pollfd p{fd, POLLOUT, 0};
        return ::poll(&p, 1, 0) > 0;
    };
    const Waited waited = WaitUntil(connected, fd, deadline, wait);
    int error = waited == Waited::TimedOut ? ETIMEDOUT : waited == Waited::Cancelled ? ECANCELED : 0;
    socklen_t size = sizeof error;
    // SO_ERROR holds the outcome of the attempt: 0 when connected, else the reason it failed.
    if (waited == Waited::Ready && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) {
        ::close(fd);
        return {-1, error, {}};
    }
    SetSocketOptions(fd);
    return {fd, 0, {}};
}

} // namespace

// With a limit of 5 seconds, a lookup that takes 2 leaves 3 for all addresses together. On success
// the caller owns the descriptor.
ConnectResult Connect(const NetAddress& address, std::chrono::milliseconds limit, const ConnectWait& wait) {
    const auto deadline = Clock::now() + limit;
    ConnectResult result;
    const std::shared_ptr<Lookup> lookup = Resolve(address, deadline, wait, result);
    if (!lookup) return result;
    // Stands as the result if the list has no entries.
    result = {-1, EHOSTUNREACH, {}};
    for (const addrinfo* ai = lookup->list; ai; ai = ai->ai_next) {
        result = ConnectOne(*ai, deadline, wait);
        // A refused address leads on to the next one; a cancel or timeout ends the whole attempt.
        if (result.fd >= 0 || result.error == ECANCELED || result.error == ETIMEDOUT) break;
    }
    return result;
}

} // namespace tamsel
