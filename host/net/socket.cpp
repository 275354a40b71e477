/*
 * Wraps Linux IPv4 TCP sockets in small calls that report through a status, a bool or a plain
 * value instead of throwing. A server goes from listening to accepting, a client connects, and
 * both then send and receive on the descriptor they were given, which stays theirs until they
 * close it. No state is kept between calls, so whatever a caller must remember, such as the unsent
 * rest of a buffer, is its own concern. Transfers and polls cut short by a signal are repeated
 * here, so callers don't see EINTR from them.
 */
#include "host/net/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Takes dotted-decimal text only: inet_pton looks up no host names. Family and port are filled in
// even when the text is bad, so only the result tells whether the address can be used; null text
// gives false.
bool ParseAddress(const char *text, uint16_t port, sockaddr_in &out)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    return text && inet_pton(AF_INET, text, &out.sin_addr) == 1;
}

// A receive with the flags: what arrived, or why nothing did.
NetResult Receive(NetSocket socket, void *buffer, size_t size, int flags)
{
    if (socket < 0 || (!buffer && size))
        return {NetStatus::Failed, 0};
    // Must come before recv: a zero-length read may return 0, which would be taken below for the
    // other side's end of sending.
    if (size == 0)
        return {NetStatus::Ok, 0};
    for (;;) {
        const ssize_t got = ::recv(socket, buffer, size, flags);
        if (got > 0)
            return {NetStatus::Ok, size_t(got)};
        if (got == 0)
            return {NetStatus::Closed, 0};
        if (errno == EINTR)
            continue;
        // errno is read straight after the failed recv, before another call can change it.
        return {WouldBlock(errno) ? NetStatus::WouldBlock : NetStatus::Failed, 0};
    }
}

// The poll events of the socket now among those asked for (the hang-up and error events always
// count); a socket that is none shows as invalid.
short PollNow(NetSocket socket, short events)
{
    if (socket < 0)
        return POLLNVAL;
    pollfd entry = {socket, events, 0};
    for (;;) {
        // A timeout of 0 makes poll look and return at once, so the state queries built on this
        // never wait.
        const int ready = ::poll(&entry, 1, 0);
        if (ready > 0)
            return entry.revents;
        // Nothing to report and a failed poll both give 0, so callers read a failure here as no
        // event.
        if (ready == 0 || errno != EINTR)
            return 0;
    }
}

void SetError(std::string *error, const char *what)
{
    if (error)
        *error = std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

bool NetIsAddressText(const char *text)
{
    sockaddr_in address;
    return ParseAddress(text, 0, address);
}

// With port 0 the system picks a free port, which NetLocalPort then tells. The error text is
// written only on failure and may be null.
NetSocket NetListen(const char *address, uint16_t port, int backlog, std::string *error)
{
    sockaddr_in where;
    if (!ParseAddress(address, port, where)) {
        if (error)
            *error = std::string("not an IPv4 address: '") + (address ? address : "") + "'";
        return kNetNoSocket;
    }
    const NetSocket s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        SetError(error, "socket");
        return kNetNoSocket;
    }
    // A restarted game takes its port back at once rather than after the old connections'
    // wait time has run out.
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(s, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0) {
        // The text is made before the close, since close may overwrite the errno it is built from.
        SetError(error, "bind");
        ::close(s);
        return kNetNoSocket;
    }
    if (::listen(s, backlog) != 0) {
        SetError(error, "listen");
        ::close(s);
        return kNetNoSocket;
    }
    // Makes accept return at once with WouldBlock when no connection waits, so a frame loop can
    // poll the listener.
    if (!NetSetBlocking(s, false)) {
        SetError(error, "non-blocking mode");
        ::close(s);
        return kNetNoSocket;
    }
    return s;
}

uint16_t NetLocalPort(NetSocket socket)
{
    sockaddr_in where;
    socklen_t size = sizeof where;
    if (socket < 0 || ::getsockname(socket, reinterpret_cast<sockaddr *>(&where), &size) != 0 ||
        where.sin_family != AF_INET)
        return 0;
    // The port is stored in network byte order: 8080 (0x1F90) would read as 36895 (0x901F) on a
    // little-endian machine without the conversion.
    return ntohs(where.sin_port);
}

// Gives "address:port", or an empty string when the socket has no connected IPv4 peer.
std::string NetPeerAddressText(NetSocket socket)
{
    sockaddr_in where;
    socklen_t size = sizeof where;
    char text[INET_ADDRSTRLEN] = {};
    if (socket < 0 || ::getpeername(socket, reinterpret_cast<sockaddr *>(&where), &size) != 0 ||
        where.sin_family != AF_INET || !::inet_ntop(AF_INET, &where.sin_addr, text, sizeof text))
        return "";
    return std::string(text) + ":" + std::to_string(ntohs(where.sin_port));
}

NetSocket NetAccept(NetSocket listener, NetStatus *status)
{
    if (listener < 0) {
        if (status)
            *status = NetStatus::Failed;
        return kNetNoSocket;
    }
    for (;;) {
        // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
        // asked for here; close-on-exec keeps the socket out of programs the process starts.
        const NetSocket s = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (s >= 0) {
            // Small packets (a transform, a debug line) go out at once.
            const int on = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            if (status)
                *status = NetStatus::Ok;
            return s;
        }
        if (errno == EINTR)
            continue;
        // A connection that was reset while it waited is gone; the next one may be fine.
        const bool waiting = WouldBlock(errno) || errno == ECONNABORTED || errno == EPROTO;
        if (status)
            *status = waiting ? NetStatus::WouldBlock : NetStatus::Failed;
        return kNetNoSocket;
    }
}

bool NetSetBlocking(NetSocket socket, bool blocking)
{
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return false;
    // Only the one bit changes and the other status flags are kept; when it already stands as
    // wanted, the second fcntl is skipped.
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return wanted == flags || ::fcntl(socket, F_SETFL, wanted) == 0;
}

NetResult NetReceive(NetSocket socket, void *buffer, size_t size) { return Receive(socket, buffer, size, 0); }

NetResult NetSend(NetSocket socket, const void *buffer, size_t size)
{
    if (socket < 0 || (!buffer && size))
        return {NetStatus::Failed, 0};
    if (size == 0)
        return {NetStatus::Ok, 0};
    for (;;) {
        // Without MSG_NOSIGNAL, sending on a connection the other side has closed would raise
        // SIGPIPE, which by default ends the process; now it comes back as Failed.
        const ssize_t sent = ::send(socket, buffer, size, MSG_NOSIGNAL);
        // A send may take only part of the buffer: 10000 bytes offered and 4096 taken gives Ok
        // with 4096, and the caller offers the rest from there.
        if (sent >= 0)
            return {sent > 0 ? NetStatus::Ok : NetStatus::WouldBlock, size_t(sent)};
        if (errno == EINTR)
            continue;
        return {WouldBlock(errno) ? NetStatus::WouldBlock : NetStatus::Failed, 0};
    }
}

// Counts what the send queue still holds, both unsent bytes and those sent but not yet
// acknowledged. A failed query also gives 0, so 0 alone does not prove delivery.
size_t NetUnacknowledgedBytes(NetSocket socket)
{
    int unacknowledged = 0;
    if (socket < 0 || ::ioctl(socket, TIOCOUTQ, &unacknowledged) != 0 || unacknowledged < 0)
        return 0;
    return size_t(unacknowledged);
}

// Ends only this side's sending: receiving still works, and the descriptor still needs NetClose.
bool NetShutdownSend(NetSocket socket) { return socket >= 0 && ::shutdown(socket, SHUT_WR) == 0; }

void NetClose(NetSocket socket)
{
    if (socket >= 0)
        ::close(socket);
}

bool NetWaitReadable(NetSocket socket, int timeoutMs)
{
    pollfd entry = {socket, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, timeoutMs);
        // poll also reports hang-ups and errors unasked, so true can mean that the next receive
        // will return Closed or Failed rather than bytes.
        if (ready >= 0)
            return ready > 0;
        if (errno != EINTR)
            return false;
    }
}

NetResult NetPeek(NetSocket socket, void *buffer, size_t size)
{
    // The bytes stay queued for the next NetReceive, and MSG_DONTWAIT keeps the look from waiting
    // even on a blocking socket.
    return Receive(socket, buffer, size, MSG_PEEK | MSG_DONTWAIT);
}

// Gives 0 for a quiet connection, an ended one and a failed query alike; NetHasEndedSending or a
// receive tells them apart.
size_t NetReceivableBytes(NetSocket socket)
{
    int waiting = 0;
    if (socket < 0 || ::ioctl(socket, FIONREAD, &waiting) != 0 || waiting < 0)
        return 0;
    return size_t(waiting);
}

bool NetHasEndedSending(NetSocket socket)
{
    // The read hang-up is raised by the other side's end of sending even while its bytes wait
    // unread, which neither a readable socket nor a receive that peeks can tell apart from more
    // bytes.
    return (PollNow(socket, POLLRDHUP) & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool NetHasGone(NetSocket socket)
{
    // A hang-up shows only once neither side can send (a reset, or both ends of sending), an
    // error once the connection failed; the other side's end of sending alone raises neither.
    return (PollNow(socket, 0) & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

NetSocket NetConnect(const char *address, uint16_t port)
{
    sockaddr_in where;
    if (!ParseAddress(address, port, where))
        return kNetNoSocket;
    const NetSocket s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return kNetNoSocket;
    int result;
    do {
        result = ::connect(s, reinterpret_cast<const sockaddr *>(&where), sizeof where);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(s);
        return kNetNoSocket;
    }
    // Unlike an accepted socket, this one is left in blocking mode; NetSetBlocking changes that.
    return s;
}

bool NetSetBufferSizes(NetSocket socket, int receiveBytes, int sendBytes)
{
    // The send size is tried only once the receive size was taken, so false can leave the receive
    // size already changed.
    return ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes) == 0 &&
           ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes) == 0;
}

std::string NetMachineAddressText()
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return "";
    std::string found;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        // An interface may have no address at all, so the null test must come before the family is
        // read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP) ||
            (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *const address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) {
            // Copies the text out, so it outlives both the loop's buffer and the freed list; the
            // first match in the system's order wins.
            found = text;
            break;
        }
    }
    ::freeifaddrs(list);
    return found.empty() ? kNetLoopbackAddress : found;
}
