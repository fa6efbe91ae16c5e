// A small threaded HTTP/1.1 server on 127.0.0.1 for the client's tests. It
// listens on a free port, reads each request (head and Content-Length body),
// records it and answers with what the test's handler returns: a reply sent
// at once, a reply held until the test releases it, or no reply at all.
// Every connection is closed after its one reply.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_deadline.h"

struct LoopbackRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of a header (names without regard to case); "" when absent.
    std::string Header(const std::string& name) const
    {
        for (const auto& [n, v] : headers)
            if (Lower(n) == Lower(name)) return v;
        return "";
    }
    bool Has(const std::string& name) const
    {
        for (const auto& h : headers)
            if (Lower(h.first) == Lower(name)) return true;
        return false;
    }
    static std::string Lower(std::string s)
    {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    }
};

struct LoopbackReply {
    std::string raw;     // the bytes sent, status line included
    std::string prefix;  // sent at once, before a held reply's raw bytes
    bool hold = false;   // wait for Release before sending
    bool never = false;  // never answer (the connection stays open until the server stops)
    size_t streamBytes = 0;  // after raw: this many bytes of 'x', sent until the peer stops reading
};

// A complete reply. Without Content-Length the body ends when the connection
// closes.
inline LoopbackReply HttpReply(int status, const std::string& body,
                               const std::vector<std::string>& headers = {},
                               bool withLength = true)
{
    std::string raw = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    for (const std::string& h : headers) raw += h + "\r\n";
    if (withLength) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    raw += "Connection: close\r\n\r\n";
    raw += body;
    LoopbackReply r;
    r.raw = std::move(raw);
    return r;
}

class LoopbackServer {
public:
    using Handler = std::function<LoopbackReply(const LoopbackRequest&)>;

    // On 127.0.0.1, or on ::1 (`ipv6`; `listening` false when this machine
    // has no IPv6 loopback).
    explicit LoopbackServer(Handler handler, bool ipv6 = false) : m_handler(std::move(handler)), m_ipv6(ipv6)
    {
        m_listen = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (ipv6) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            listening = bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            socklen_t length = sizeof address;
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
            port = ntohs(address.sin6_port);
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = 0;
            listening = bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            socklen_t length = sizeof address;
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
            port = ntohs(address.sin_port);
        }
        listen(m_listen, 64);
        m_acceptor = std::thread([this] { AcceptLoop(); });
    }

    ~LoopbackServer() { Stop(); }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped) return;
            m_stopped = true;
        }
        m_cv.notify_all();
        m_acceptor.join();
        close(m_listen);
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            threads.swap(m_threads);
        }
        for (std::thread& t : threads) t.join();
    }

    std::string Url(const std::string& path) const
    {
        return std::string(m_ipv6 ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port) + path;
    }

    // Lets n held replies go.
    void Release(int n = 1)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released += n;
        }
        m_cv.notify_all();
    }

    std::vector<LoopbackRequest> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    size_t RequestCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests.size();
    }
    // Waits until at least n requests have arrived (false once the test's
    // deadline has passed).
    bool WaitForRequests(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_until(lock, test_support::TestDeadline(), [&] { return m_requests.size() >= n; });
    }

    int port = 0;
    bool listening = false;

private:
    bool Stopped()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopped;
    }

    void AcceptLoop()
    {
        while (!Stopped()) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int client = accept(m_listen, nullptr, nullptr);
            if (client < 0) continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_threads.emplace_back([this, client] { Serve(client); });
        }
    }

    // Reads into data until the predicate holds; false when the peer closed
    // or the server stops.
    bool ReadUntil(int fd, std::string& data, const std::function<bool()>& done)
    {
        char chunk[16384];
        while (!done()) {
            if (Stopped()) return false;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            data.append(chunk, static_cast<size_t>(n));
        }
        return true;
    }

    void Serve(int fd)
    {
        std::string data;
        LoopbackRequest request;
        size_t headEnd = std::string::npos;
        if (ReadUntil(fd, data, [&] { return (headEnd = data.find("\r\n\r\n")) != std::string::npos; })) {
            std::string head = data.substr(0, headEnd);
            size_t lineEnd = head.find("\r\n");
            const std::string first = head.substr(0, lineEnd);
            const size_t sp1 = first.find(' ');
            const size_t sp2 = first.find(' ', sp1 + 1);
            request.method = first.substr(0, sp1);
            request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
            while (lineEnd != std::string::npos) {
                const size_t start = lineEnd + 2;
                lineEnd = head.find("\r\n", start);
                const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
                const size_t colon = line.find(':');
                if (colon == std::string::npos) continue;
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                request.headers.emplace_back(line.substr(0, colon), value);
            }
            const size_t length = request.Has("Content-Length")
                                      ? std::stoul(request.Header("Content-Length"))
                                      : 0;
            const size_t bodyStart = headEnd + 4;
            ReadUntil(fd, data, [&] { return data.size() >= bodyStart + length; });
            request.body = data.substr(bodyStart, length);
            LoopbackReply reply = m_handler(request);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
            m_cv.notify_all();
            if (!reply.prefix.empty()) Send(fd, reply.prefix);
            if (Wait(reply)) {
                Send(fd, reply.raw);
                Stream(fd, reply.streamBytes);
            }
        }
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }

    // True when the reply may be sent now.
    bool Wait(const LoopbackReply& reply)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (reply.never) {
            m_cv.wait(lock, [&] { return m_stopped; });
            return false;
        }
        if (!reply.hold) return true;
        m_cv.wait(lock, [&] { return m_stopped || m_released > 0; });
        if (m_stopped) return false;
        --m_released;
        return true;
    }

    void Send(int fd, const std::string& raw)
    {
        size_t sent = 0;
        while (sent < raw.size()) {
            const ssize_t n = send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    void Stream(int fd, size_t bytes)
    {
        const std::string chunk(size_t{1} << 16, 'x');
        while (bytes > 0 && !Stopped()) {
            const size_t n = bytes < chunk.size() ? bytes : chunk.size();
            const ssize_t sent = send(fd, chunk.data(), n, MSG_NOSIGNAL);
            if (sent <= 0) return;
            bytes -= static_cast<size_t>(sent);
        }
    }

    Handler m_handler;
    bool m_ipv6 = false;
    int m_listen = -1;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::thread> m_threads;
    std::vector<LoopbackRequest> m_requests;
    int m_released = 0;
    bool m_stopped = false;
};

// A port on 127.0.0.1 where nothing listens: bound once, then closed.
inline int ClosedLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}
