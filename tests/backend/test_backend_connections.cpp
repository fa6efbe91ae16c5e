// Connections that send their requests slowly or never finish them: a flood
// of them from local processes takes no slot a real request needs, and they
// do not hold the server's exit.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_server_fixture.h"
#include "support/test_deadline.h"

namespace backend_test {
namespace {

// A request line without the end of its head: the server waits for more.
const char kHalfSent[] = "GET /api/games/TestGame00000001/time HTTP/1.1\r\nHost: a\r\n";

constexpr size_t kPerPeer = 32;  // the server's limits
constexpr size_t kTotal = 128;

struct Flood {
    std::vector<int> fds;  // in the order opened
    ~Flood() {
        for (int fd : fds) close(fd);
    }
    void Open(uint16_t port, const std::string& from, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const int fd = OpenConnection(port, from, kHalfSent);
            ASSERT_GE(fd, 0) << from << " #" << i;
            fds.push_back(fd);
        }
    }
    std::vector<bool> Closed() const {
        std::vector<bool> closed;
        for (int fd : fds) closed.push_back(ClosedByPeer(fd));
        return closed;
    }
    size_t ClosedCount() const {
        size_t n = 0;
        for (bool c : Closed()) n += c;
        return n;
    }
    // Waits until at least n are closed (false once the test's deadline has passed).
    bool WaitClosed(size_t n) const {
        const auto deadline = test_support::TestDeadline();
        while (ClosedCount() < n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // The closed ones are the oldest: no open one before a closed one.
    bool ClosedArePrefix() const {
        const std::vector<bool> closed = Closed();
        bool open = false;
        for (bool c : closed) {
            if (c && open) return false;
            open = open || !c;
        }
        return true;
    }
};

TEST_F(BackendServerTest, AFloodOfHalfSentRequestsLosesItsOldestAndARealRequestGetsIn) {
    Flood flood;
    // One peer past its limit: its oldest go, exactly as many as it passed by.
    flood.Open(m_server->Port(), "127.0.0.1", kPerPeer + 8);
    ASSERT_TRUE(flood.WaitClosed(8)) << flood.ClosedCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(flood.ClosedCount(), 8u);
    EXPECT_TRUE(flood.ClosedArePrefix());
    HttpReply real = Get("time");
    EXPECT_EQ(real.status, 200) << real.body;

    // Other peers fill the server past its total: the oldest of all go.
    for (int peer = 2; peer <= 5; ++peer) flood.Open(m_server->Port(), "127.0.0." + std::to_string(peer), 30);
    const size_t opened = flood.fds.size();
    ASSERT_TRUE(flood.WaitClosed(opened - kTotal)) << flood.ClosedCount();
    real = Get("time");
    EXPECT_EQ(real.status, 200) << real.body;
    EXPECT_TRUE(flood.ClosedArePrefix());
    // Every peer's newest are still waiting: none of the later peers' lost.
    const std::vector<bool> closed = flood.Closed();
    for (size_t i = kPerPeer + 8; i < opened; ++i) EXPECT_FALSE(closed[i]) << i;
    EXPECT_EQ(PostScore("b", "a", "9").status, 200);
    EXPECT_EQ(Scores(), 1);
}

// A request whose body never comes holds the stop no longer than its bound
// (before, the connection time-out of 30 s and more).
TEST_F(BackendServerTest, AHalfSentBodyDoesNotHoldTheExit) {
    const std::string head = "POST /api/games/TestGame00000001/leaderboards/b HTTP/1.1\r\nHost: a\r\n" +
                             FloxHeader("a") + "\r\nContent-Length: 100\r\nExpect: 100-continue\r\n\r\n";
    const int fd = OpenConnection(m_server->Port(), "127.0.0.1", head);
    ASSERT_GE(fd, 0);
    // "100 Continue" comes once the handler has taken the head: from then on
    // the request is in progress. Then a part of the body, and no more.
    std::string seen;
    const auto deadline = test_support::TestDeadline();
    while (seen.find("100 Continue") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        char buffer[256];
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) seen.append(buffer, static_cast<size_t>(n));
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(seen.find("100 Continue"), std::string::npos) << seen;
    ASSERT_EQ(send(fd, "{\"playerN", 9, MSG_NOSIGNAL), 9);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_server->Stop(SIGTERM), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m_server.reset();
    close(fd);
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(Scores(), 0);
}

}  // namespace
}  // namespace backend_test
