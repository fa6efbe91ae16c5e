/*
 * Wraps POSIX IPv4 socket calls so that callers see plain descriptors, simple results and
 * Winsock-style codes instead of errno. A failing system call goes through Fail, which translates
 * errno and stores the code per thread for PlatformSocket_LastError. Addresses are converted to
 * and from sockaddr_in at the edge by two helpers. Transfer calls and poll restart when a signal
 * interrupts them, so callers don't see that case. Two process-wide atomic hooks can replace name
 * look-up and drop outgoing datagrams.
 */
#include "Socket/Platform_Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// Per thread, so a failure on one thread can't overwrite the code another is about to read.
// Success doesn't reset it: read it only after a call has reported failure.
thread_local int t_lastError = 0;

// Atomic because the hooks may be read by sockets on any thread; null means the default behaviour.
std::atomic<SocketResolverFn> g_resolver{nullptr};
std::atomic<SocketDatagramFilterFn> g_datagramFilter{nullptr};

// Records errno and passes the failing result on.
template <class T>
T Fail(T result)
{
    // errno must still be that of the failed call, so nothing that could change it may run between
    // that call and Fail.
    t_lastError = PlatformSocket_MapErrno(errno);
    return result;
}

sockaddr_in ToSockaddr(const SocketAddressV4& address)
{
    sockaddr_in in = {};
    in.sin_family = AF_INET;
    in.sin_port = htons(address.port);
    // The octets are already in network order, so they are copied as bytes with no swap; only the
    // port needs htons.
    memcpy(&in.sin_addr.s_addr, address.octet, 4);
    return in;
}

void FromSockaddr(const sockaddr_in& in, SocketAddressV4* address)
{
    memcpy(address->octet, &in.sin_addr.s_addr, 4);
    address->port = ntohs(in.sin_port);
}

int SetFlagOption(int fd, int level, int name, bool on)
{
    const int value = on ? 1 : 0;
    return setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : Fail(-1);
}

int SetTimeout(int fd, int name, uint32_t milliseconds)
{
    timeval tv = {};
    tv.tv_sec = static_cast<time_t>(milliseconds / 1000);
    // The remainder goes into microseconds, which must stay below one million: 1500 ms becomes 1 s
    // and 500000 us.
    tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    return setsockopt(fd, SOL_SOCKET, name, &tv, sizeof tv) == 0 ? 0 : Fail(-1);
}

}  // namespace

int PlatformSocket_LastError() { return t_lastError; }

// Several errno values can share one code (EMFILE and ENFILE both give 10024), so the mapping
// can't be reversed.
int PlatformSocket_MapErrno(int error)
{
    switch (error) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
#if EAGAIN != EWOULDBLOCK
    // On Linux both names have the same value, and a second case label with that value would not
    // compile; hence the preprocessor test.
    case EWOULDBLOCK:
#endif
    case EAGAIN: return SOCKET_ERR_WOULDBLOCK;
    case EINPROGRESS: return SOCKET_ERR_INPROGRESS;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    case EPIPE: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return SOCKET_ERR_TIMEDOUT;
    case ECONNREFUSED: return SOCKET_ERR_REFUSED;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    // Keeps unknown errors distinguishable: ENOENT, which is 2 on Linux, becomes 20002.
    default: return SOCKET_ERR_UNMAPPED_BASE + error;
    }
}

bool PlatformSocket_RaiseOpenFileLimit(int wanted)
{
    rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return Fail(false);
    const rlim_t want = static_cast<rlim_t>(wanted);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < want) {
        // An unprivileged process can raise its soft limit only up to the hard one. With soft
        // 1024, hard 4096 and wanted 8192, the soft limit becomes 4096 and the result is false;
        // with wanted 2048 it becomes 2048 and the result is true.
        limit.rlim_cur = (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= want) ? want : limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return Fail(false);
    }
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= want;
}

int PlatformSocket_Create(bool datagram)
{
    const int fd = datagram ? socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)
                            : socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd >= 0 ? fd : Fail(-1);
}

// Not retried on EINTR, unlike the transfers: Linux has already released the descriptor by then,
// and a second close could hit a new one that reused the number.
int PlatformSocket_Close(int fd) { return close(fd) == 0 ? 0 : Fail(-1); }

int PlatformSocket_Shutdown(int fd) { return shutdown(fd, SHUT_RDWR) == 0 ? 0 : Fail(-1); }

int PlatformSocket_SetNoDelay(int fd, bool on) { return SetFlagOption(fd, IPPROTO_TCP, TCP_NODELAY, on); }

int PlatformSocket_SetLingerOff(int fd)
{
    // All zero means l_onoff is 0: close returns at once and the system still tries to deliver
    // queued data in the background.
    linger off = {};
    return setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off) == 0 ? 0 : Fail(-1);
}

int PlatformSocket_SetNonBlocking(int fd, bool on)
{
    // The flags are read first so that only O_NONBLOCK changes and the other status flags survive.
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return Fail(-1);
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(fd, F_SETFL, wanted) == 0 ? 0 : Fail(-1);
}

int PlatformSocket_SetReceiveTimeout(int fd, uint32_t ms) { return SetTimeout(fd, SO_RCVTIMEO, ms); }
int PlatformSocket_SetSendTimeout(int fd, uint32_t ms) { return SetTimeout(fd, SO_SNDTIMEO, ms); }
int PlatformSocket_SetReuseAddress(int fd, bool on) { return SetFlagOption(fd, SOL_SOCKET, SO_REUSEADDR, on); }
int PlatformSocket_SetBroadcast(int fd, bool on) { return SetFlagOption(fd, SOL_SOCKET, SO_BROADCAST, on); }

int PlatformSocket_PendingError(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Fail(-1);
    // The socket's own error is returned as the result and does not touch the thread's last error;
    // only a failed query does.
    return PlatformSocket_MapErrno(error);
}

int PlatformSocket_Bind(int fd, const SocketAddressV4& address)
{
    const sockaddr_in in = ToSockaddr(address);
    return bind(fd, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0 ? 0 : Fail(-1);
}

int PlatformSocket_Listen(int fd, int backlog) { return listen(fd, backlog) == 0 ? 0 : Fail(-1); }

int PlatformSocket_Accept(int fd)
{
    for (;;) {
        // Linux does not pass O_NONBLOCK on from the listening socket, so it is asked for here.
        // Setting both flags in the call also leaves no moment in which another thread's exec
        // could inherit the descriptor.
        const int client = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client >= 0) return client;
        if (errno != EINTR) return Fail(-1);
    }
}

int PlatformSocket_Connect(int fd, const SocketAddressV4& address)
{
    const sockaddr_in in = ToSockaddr(address);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0) return SOCKET_CONNECTED;
    // In both cases the connection attempt goes on in the background, so connect is not called
    // again. The caller can wait for writability with PlatformSocket_Poll and then read the
    // outcome with PlatformSocket_PendingError.
    if (errno == EINPROGRESS || errno == EINTR) {
        t_lastError = PlatformSocket_MapErrno(errno);
        return SOCKET_CONNECT_PENDING;
    }
    return Fail(SOCKET_CONNECT_FAILED);
}

int PlatformSocket_BytesAvailable(int fd)
{
    int count = 0;
    // A failure also yields 0, so the result alone does not tell it from an empty socket.
    if (ioctl(fd, FIONREAD, &count) != 0) return Fail(0);
    return count > 0 ? count : 0;
}

int64_t PlatformSocket_Recv(int fd, void* buffer, size_t size)
{
    for (;;) {
        const ssize_t n = recv(fd, buffer, size, 0);
        if (n >= 0) return n;
        if (errno != EINTR) return Fail(int64_t{-1});
    }
}

int64_t PlatformSocket_Send(int fd, const void* bytes, size_t length)
{
    for (;;) {
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which ends the
        // process by default. The count returned may be less than length, and the caller must send
        // the rest.
        const ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno != EINTR) return Fail(int64_t{-1});
    }
}

int64_t PlatformSocket_SendNoWait(int fd, const void* bytes, size_t length)
{
    for (;;) {
        // MSG_DONTWAIT applies to this call only, so a blocking socket keeps its mode.
        const ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return n;
        // A full send buffer is not a failure here: the result is 0 and the last error stays as it
        // was.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno != EINTR) return Fail(int64_t{-1});
    }
}

int64_t PlatformSocket_RecvFrom(int fd, void* buffer, size_t size, SocketAddressV4* from)
{
    sockaddr_in in = {};
    for (;;) {
        // recvfrom overwrites length with the address size, so it is set afresh for each try.
        socklen_t length = sizeof in;
        const ssize_t n = recvfrom(fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&in), &length);
        if (n >= 0) {
            if (from) FromSockaddr(in, from);
            return n;
        }
        if (errno != EINTR) return Fail(int64_t{-1});
    }
}

int64_t PlatformSocket_SendTo(int fd, const SocketAddressV4& to, const void* bytes, size_t length)
{
    // Loaded once, so the pointer tested is the one called even if another thread swaps the hook
    // in between.
    const SocketDatagramFilterFn filter = g_datagramFilter.load();
    // A dropped datagram reports its full length before the socket is touched, so socket errors
    // don't show up for it either.
    if (filter && !filter(fd, to, bytes, length)) return static_cast<int64_t>(length);
    const sockaddr_in in = ToSockaddr(to);
    for (;;) {
        const ssize_t n = sendto(fd, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&in), sizeof in);
        if (n >= 0) return n;
        if (errno != EINTR) return Fail(int64_t{-1});
    }
}

bool PlatformSocket_PeerAddress(int fd, SocketAddressV4* address)
{
    sockaddr_in in = {};
    socklen_t length = sizeof in;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&in), &length) != 0 || in.sin_family != AF_INET)
        return Fail(false);
    FromSockaddr(in, address);
    return true;
}

bool PlatformSocket_LocalAddress(int fd, SocketAddressV4* address)
{
    sockaddr_in in = {};
    socklen_t length = sizeof in;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length) != 0 || in.sin_family != AF_INET)
        return Fail(false);
    FromSockaddr(in, address);
    return true;
}

int PlatformSocket_Poll(SocketPollEntry* entries, size_t count, int timeoutMs)
{
    // Small sets (every call of a step but the table's) live on the stack.
    constexpr size_t kStackEntries = 64;
    pollfd stackSet[kStackEntries];
    // Up to 64 entries use the stack array; 65 or more are allocated, and a failed allocation
    // gives -1 with the answers left unchanged.
    pollfd* set = count <= kStackEntries ? stackSet : new (std::nothrow) pollfd[count];
    if (!set) {
        t_lastError = 10055;
        return -1;
    }
    for (size_t i = 0; i < count; ++i) {
        set[i].fd = entries[i].fd;
        set[i].events = static_cast<short>((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
        // poll reports POLLERR, POLLHUP and POLLNVAL unasked, so an entry that wants neither
        // reading nor writing can still come back as failed.
        set[i].revents = 0;
    }
    int result;
    do {
        result = poll(set, static_cast<nfds_t>(count), timeoutMs);
    } while (result < 0 && errno == EINTR);
    // Saved before delete[] below, which might change errno.
    if (result < 0) t_lastError = PlatformSocket_MapErrno(errno);
    for (size_t i = 0; i < count; ++i) {
        // On a time-out or failure every answer is cleared, so no stale result from an earlier
        // call remains.
        const short r = result > 0 ? set[i].revents : 0;
        entries[i].failed = (r & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        // Errors and hang-ups count as readable so that a caller waiting only to read wakes up and
        // learns of them from its next recv. For the same reason an error counts as writable,
        // which is how a refused connect shows.
        entries[i].readable = (r & (POLLIN | POLLERR | POLLHUP)) != 0;
        entries[i].writable = (r & (POLLOUT | POLLERR)) != 0;
    }
    if (set != stackSet) delete[] set;
    return result;
}

bool PlatformSocket_ParseDotted(const char* text, SocketAddressV4* address)
{
    if (!text) return false;
    in_addr in = {};
    // The address is written only after a full match, and the port is left as the caller set it.
    if (inet_pton(AF_INET, text, &in) != 1) return false;
    memcpy(address->octet, &in.s_addr, 4);
    return true;
}

bool PlatformSocket_Resolve(const char* host, SocketAddressV4* address, int* status)
{
    int ignored = 0;
    if (!status) status = &ignored;
    // The hook comes before the null check, so it must cope with a null host itself.
    if (const SocketResolverFn resolver = g_resolver.load()) return resolver(host, address, status);
    if (!host) {
        *status = SOCKET_ERR_SERVICE_NOT_FOUND;
        return false;
    }
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host, nullptr, &hints, &found);
    // With EAI_SYSTEM the real reason is in errno, which is read before anything is freed; the
    // other look-up failures share one code.
    if (result != 0 || !found) {
        *status = result == EAI_SYSTEM ? PlatformSocket_MapErrno(errno) : SOCKET_ERR_SERVICE_NOT_FOUND;
        if (found) freeaddrinfo(found);
        return false;
    }
    // Only the first address found is used, and the hints limit results to AF_INET, which makes
    // this cast valid. The port is not changed.
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    memcpy(address->octet, &in->sin_addr.s_addr, 4);
    freeaddrinfo(found);
    *status = 0;
    return true;
}

// Returns the hook that was installed before, so a test can put it back afterwards.
SocketResolverFn PlatformSocket_SetResolver(SocketResolverFn fn) { return g_resolver.exchange(fn); }

SocketDatagramFilterFn PlatformSocket_SetDatagramFilter(SocketDatagramFilterFn fn)
{
    return g_datagramFilter.exchange(fn);
}
