// IPv4 sockets over POSIX: the only way the runner reaches the network.
//
// A socket is a plain descriptor (int, -1 = none), made close-on-exec. Every
// call that fails records why as a Winsock-style error code (the numbers the
// runner's error texts are keyed by: 10035 would block, 10061 refused ...),
// read back with PlatformSocket_LastError; errno values without a Winsock
// counterpart give their own number plus 20000. Sends never raise SIGPIPE.
// Addresses are four bytes in the order they are written ("127.0.0.1" is
// {127, 0, 0, 1}) and a port in host order.
//
// Readiness is asked with poll(), never select(), so descriptors above 1023
// work. Nothing here blocks unless the socket was left blocking by its
// owner, or PlatformSocket_Poll is given a time-out.
//
// Test seams: the resolver (host names that must not reach DNS) and the
// datagram filter (losing datagrams on purpose). Both are process-wide.
//
// Any thread; the seams are set by tests before sockets are used.
#pragma once

#include <cstddef>
#include <cstdint>

struct SocketAddressV4 {
    uint8_t octet[4] = {0, 0, 0, 0};
    uint16_t port = 0;
};

// Winsock-style codes of PlatformSocket_LastError.
constexpr int SOCKET_ERR_INTR = 10004;
constexpr int SOCKET_ERR_WOULDBLOCK = 10035;
constexpr int SOCKET_ERR_INPROGRESS = 10036;
constexpr int SOCKET_ERR_TIMEDOUT = 10060;
constexpr int SOCKET_ERR_REFUSED = 10061;
constexpr int SOCKET_ERR_SERVICE_NOT_FOUND = 10108;  // every failed name look-up
constexpr int SOCKET_ERR_UNMAPPED_BASE = 20000;

// The code of the last failed call on this thread (0 before any).
int PlatformSocket_LastError();
// The code an errno value maps to.
int PlatformSocket_MapErrno(int error);

// Raises the soft limit of open descriptors to at least `wanted` (or the
// hard limit when that is lower). True when the limit allows `wanted`.
bool PlatformSocket_RaiseOpenFileLimit(int wanted);

// A new TCP (datagram false) or UDP socket, blocking, close-on-exec; -1 on
// failure.
int PlatformSocket_Create(bool datagram);
// close(); 0 or -1.
int PlatformSocket_Close(int fd);
// shutdown() in both directions; 0 or -1.
int PlatformSocket_Shutdown(int fd);

// Options; each returns 0 or -1.
int PlatformSocket_SetNoDelay(int fd, bool on);
int PlatformSocket_SetLingerOff(int fd);
int PlatformSocket_SetNonBlocking(int fd, bool on);
int PlatformSocket_SetReceiveTimeout(int fd, uint32_t milliseconds);  // 0: none
int PlatformSocket_SetSendTimeout(int fd, uint32_t milliseconds);
int PlatformSocket_SetReuseAddress(int fd, bool on);
int PlatformSocket_SetBroadcast(int fd, bool on);
// The pending error of the socket (SO_ERROR) as a code; 0 when none, -1 when
// it cannot be read. Reading it clears it.
int PlatformSocket_PendingError(int fd);

int PlatformSocket_Bind(int fd, const SocketAddressV4& address);
int PlatformSocket_Listen(int fd, int backlog);
// The accepted socket, non-blocking and close-on-exec, or -1.
int PlatformSocket_Accept(int fd);

constexpr int SOCKET_CONNECTED = 0;
constexpr int SOCKET_CONNECT_PENDING = 1;  // a non-blocking connect goes on
constexpr int SOCKET_CONNECT_FAILED = -1;
int PlatformSocket_Connect(int fd, const SocketAddressV4& address);

// Bytes waiting to be read (for UDP: the size of the next datagram); 0 when
// none or when the query fails.
int PlatformSocket_BytesAvailable(int fd);
// Bytes moved, 0 at an orderly close (recv), -1 on failure.
int64_t PlatformSocket_Recv(int fd, void* buffer, size_t size);
int64_t PlatformSocket_Send(int fd, const void* bytes, size_t length);
// As PlatformSocket_Send, but never waits: 0 when the peer's side takes
// nothing now.
int64_t PlatformSocket_SendNoWait(int fd, const void* bytes, size_t length);
// One datagram; its length (cut to size) and its sender, or -1.
int64_t PlatformSocket_RecvFrom(int fd, void* buffer, size_t size, SocketAddressV4* from);
int64_t PlatformSocket_SendTo(int fd, const SocketAddressV4& to, const void* bytes, size_t length);
// The connected peer's address; false when unknown.
bool PlatformSocket_PeerAddress(int fd, SocketAddressV4* address);
// The locally bound address (tests learn an ephemeral port this way).
bool PlatformSocket_LocalAddress(int fd, SocketAddressV4* address);

struct SocketPollEntry {
    int fd = -1;
    bool wantRead = false;
    bool wantWrite = false;
    // Answers:
    bool readable = false;  // data, a closed peer or an error waits
    bool writable = false;
    bool failed = false;    // an error or hang-up was reported
};
// poll() on the entries with a time-out in milliseconds (0: none, -1: for
// ever). The number of entries with an answer, or -1 (interrupted calls are
// retried).
int PlatformSocket_Poll(SocketPollEntry* entries, size_t count, int timeoutMs);

// Dotted text of four decimal numbers ("10.0.0.1"), nothing else.
bool PlatformSocket_ParseDotted(const char* text, SocketAddressV4* address);
// Name look-up for IPv4 addresses only; false with *status set to the code
// of the failure. Goes to the resolver hook when one is installed.
bool PlatformSocket_Resolve(const char* host, SocketAddressV4* address, int* status);

// Test seams. A resolver answers as PlatformSocket_Resolve does. A datagram
// filter sees every datagram about to be sent and returns false to lose it
// (the send then reports success, as a datagram lost on the way would).
// Null restores the default.
using SocketResolverFn = bool (*)(const char* host, SocketAddressV4* address, int* status);
using SocketDatagramFilterFn = bool (*)(int fd, const SocketAddressV4& to, const void* bytes, size_t length);
SocketResolverFn PlatformSocket_SetResolver(SocketResolverFn fn);
SocketDatagramFilterFn PlatformSocket_SetDatagramFilter(SocketDatagramFilterFn fn);
