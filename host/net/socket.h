// TCP sockets for the design-mode workspace link: a non-blocking listener, the one peer it
// accepts, and a blocking client for tests and tools. IPv4 only, as the link always was.
//
// Every call reports what happened instead of an error number: a receive that would wait is
// NetStatus::WouldBlock, an orderly close by the other side NetStatus::Closed, anything else
// NetStatus::Failed. Sends never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using NetSocket = int;
constexpr NetSocket kNetNoSocket = -1;

// The address the listener binds by default: only this machine can reach it.
constexpr const char *kNetLoopbackAddress = "127.0.0.1";
// Binds every interface: other machines reach the link too.
constexpr const char *kNetAnyAddress = "0.0.0.0";

enum class NetStatus {
    Ok,          // count bytes moved (or a socket was accepted)
    WouldBlock,  // nothing now; try again later
    Closed,      // the other side closed its sending side (receive only)
    Failed,      // the connection is unusable
};

struct NetResult {
    NetStatus status = NetStatus::Failed;
    size_t count = 0;
};

// True for a dotted IPv4 address ("127.0.0.1", "0.0.0.0").
bool NetIsAddressText(const char *text);

// A listening socket bound to the address and port (0: a free port the system picks), with the
// backlog, in non-blocking mode. kNetNoSocket on failure, with the reason in error when given.
NetSocket NetListen(const char *address, uint16_t port, int backlog, std::string *error = nullptr);
// The port a socket is bound to (the listener's, when it was asked for port 0); 0 on failure.
uint16_t NetLocalPort(NetSocket socket);
// The other side of a connection as "address:port" ("127.0.0.1:40312"); "" when unknown.
std::string NetPeerAddressText(NetSocket socket);

// A connection waiting on the listener, or kNetNoSocket with WouldBlock when none waits or
// Failed when the listener is broken. The accepted socket does not block.
NetSocket NetAccept(NetSocket listener, NetStatus *status = nullptr);

bool NetSetBlocking(NetSocket socket, bool blocking);

// At most size bytes; Ok with a count of at least 1, or one of the other states with 0.
NetResult NetReceive(NetSocket socket, void *buffer, size_t size);
// At most size bytes; Ok with the count the system took (at least 1 when size is not 0).
NetResult NetSend(NetSocket socket, const void *buffer, size_t size);

// Bytes the socket has taken to send that the other side has not acknowledged yet: what waits
// in the system for a peer that does not read. 0 when the system cannot tell.
size_t NetUnacknowledgedBytes(NetSocket socket);

// Ends the sending side: the other side receives an orderly close after what was sent.
bool NetShutdownSend(NetSocket socket);
void NetClose(NetSocket socket);

// Blocks until the socket has bytes (or a close) to receive, or the milliseconds pass.
bool NetWaitReadable(NetSocket socket, int timeoutMs);

// At most size bytes of what waits to be received, left waiting: Ok with a count of at least 1,
// WouldBlock when nothing waits yet, Closed when the other side has ended its sending side and
// nothing it sent is left, Failed when the connection is unusable.
NetResult NetPeek(NetSocket socket, void *buffer, size_t size);

// Bytes that wait to be received now, without receiving them; 0 when none or the system cannot
// tell. Once the other side has ended its sending side, all it sent is among them.
size_t NetReceivableBytes(NetSocket socket);

// True when the other side has ended its sending side (also behind bytes not received yet). It
// may still be there to receive: a side that has finished sending has not gone.
bool NetHasEndedSending(NetSocket socket);

// True when the connection has gone: it failed or was reset. A side that only ended its sending
// side has not gone; one that closed its socket is known to have gone once it has refused what
// was sent to it since (with a reset). Tells so without receiving, so what the other side sent
// before stays to be received. A socket that is none counts as gone.
bool NetHasGone(NetSocket socket);

// A blocking connection to the address and port; kNetNoSocket on failure.
NetSocket NetConnect(const char *address, uint16_t port);
// Receive and send buffer sizes in bytes (the system may round them); false on failure.
bool NetSetBufferSizes(NetSocket socket, int receiveBytes, int sendBytes);

// The dotted IPv4 address by which other machines reach this one: the first interface that is
// up and not the loopback, else "127.0.0.1"; "" when the interfaces cannot be listed. Asks no
// name service, so it never waits on the network.
std::string NetMachineAddressText();
