// Connections that send their requests slowly or never finish them: a flood
// of them from local processes takes no slot a real request needs, a body
// has a bound on its time, and they do not hold the server's exit.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Backend_Connections.h"
#include "backend/backend_server_fixture.h"
#include "support/test_deadline.h"

namespace backend_test {
namespace {

// A request line without the end of its head: the server waits for more.
const char kHalfSent[] = "GET /api/games/TestGame00000001/time HTTP/1.1\r\nHost: a\r\n";

constexpr size_t kPerPeer = 32;  // the server's limits
constexpr size_t kTotal = 128;

// A post whose head the server has taken, with the first bytes of its body
// and no more; -1 when that fails.
int OpenSlowBody(uint16_t port, const std::string& from) {
    const int fd = OpenConnection(port, from, SlowBodyHead(100));
    if (fd < 0) return -1;
    if (!HeadTaken(fd) || send(fd, "{\"playerN", 9, MSG_NOSIGNAL) != 9) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Flood {
    std::vector<int> fds;  // in the order opened
    ~Flood() {
        for (int fd : fds) close(fd);
    }
    // Half-sent heads, or (`slowBodies`) whole heads with a part of their bodies.
    void Open(uint16_t port, const std::string& from, size_t n, bool slowBodies = false) {
        for (size_t i = 0; i < n; ++i) {
            const int fd = slowBodies ? OpenSlowBody(port, from) : OpenConnection(port, from, kHalfSent);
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

// Bodies that are still arriving count as unfinished: a flood of them at a
// limit loses its oldest to a real request, which is answered at once (before,
// the heads counted as requests being answered, and the real request's new
// connection was the one dropped: it failed for as long as the flood lasted).
TEST_F(BackendServerTest, AFloodOfSlowBodiesLosesItsOldestAndARealRequestIsAnsweredAtOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> peers;  // kPerPeer slow bodies from each
    };
    const Case cases[] = {
        {"one address at its limit", {"127.0.0.1"}},
        {"four addresses at the total", {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}},
    };
    static_assert(4 * kPerPeer == kTotal);
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            ASSERT_EQ(m_server->Stop(SIGTERM), 0);
            StartServer();
        }
        first = false;
        Flood flood;
        for (const std::string& peer : c.peers) flood.Open(m_server->Port(), peer, kPerPeer, true);
        ASSERT_EQ(flood.ClosedCount(), 0u);
        const HttpReply real = Get("time");
        EXPECT_EQ(real.status, 200) << real.body;
        EXPECT_LT(real.seconds, 1.0);
        ASSERT_TRUE(flood.WaitClosed(1));
        EXPECT_TRUE(flood.Closed()[0]);
        EXPECT_TRUE(flood.ClosedArePrefix());
        const HttpReply post = PostScore("b", "a", "9");
        EXPECT_EQ(post.status, 200) << post.body;
        EXPECT_LT(post.seconds, 1.0);
    }
    EXPECT_EQ(Scores(), static_cast<int64_t>(std::size(cases)));
}

// A body has kBodyTime from the end of its head: one that trickles in and
// one that stops both lose their connection then, and store nothing (before,
// a trickle kept its connection for ever, and a quiet one for 30 s).
TEST_F(BackendServerTest, ABodyThatTakesLongerThanItsBoundLosesItsConnection) {
    const int trickle = OpenConnection(m_server->Port(), "127.0.0.1", SlowBodyHead(1000));
    ASSERT_GE(trickle, 0);
    ASSERT_TRUE(HeadTaken(trickle));
    const auto start = std::chrono::steady_clock::now();
    const int quiet = OpenSlowBody(m_server->Port(), "127.0.0.1");
    ASSERT_GE(quiet, 0);
    double closedAfter[2] = {-1, -1};
    const int fds[2] = {trickle, quiet};
    while ((closedAfter[0] < 0 || closedAfter[1] < 0) &&
           std::chrono::steady_clock::now() < test_support::TestDeadline()) {
        if (closedAfter[0] < 0) send(trickle, " ", 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (int i = 0; i < 2; ++i)
            if (closedAfter[i] < 0 && ClosedByPeer(fds[i])) closedAfter[i] = seconds;
    }
    close(trickle);
    close(quiet);
    const double bound = static_cast<double>(backend::kBodyTime.count());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "trickling" : "quiet");
        EXPECT_GE(closedAfter[i], bound - 0.5);
        EXPECT_GE(closedAfter[i], 0) << "still open at the deadline";
    }
    EXPECT_EQ(Scores(), 0);
    EXPECT_EQ(PostScore("b", "a", "9").status, 200);
    EXPECT_NE(FileBytes(m_dir.File("stderr")).find("its body took longer than 10s"), std::string::npos)
        << FileBytes(m_dir.File("stderr"));
}

// A request whose body never comes holds the stop no longer than its bound
// (before, the connection time-out of 30 s and more).
TEST_F(BackendServerTest, AHalfSentBodyDoesNotHoldTheExit) {
    const int fd = OpenSlowBody(m_server->Port(), "127.0.0.1");
    ASSERT_GE(fd, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_server->Stop(SIGTERM), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m_server.reset();
    close(fd);
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(Scores(), 0);
}

// The choice of the connection to drop, on the record alone: a new
// connection past a limit is never the one dropped, whatever the others are
// doing; unfinished ones go before those being answered, the longest waiting
// first.
TEST(BackendConnections, TheNewConnectionIsNeverTheOneDropped) {
    using backend::Connections;
    struct Case {
        const char* name;
        size_t answering;    // of the kPerPeer already open, the first ones whose request has arrived whole
        size_t droppedSlot;  // the one dropped for the new one, in opening order
    };
    const Case cases[] = {
        {"all unfinished", 0, 0},
        {"some answering", 5, 5},
        {"all answering", kPerPeer, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connections connections;
        std::vector<Connections::Connection*> open;
        for (size_t i = 0; i < kPerPeer; ++i) {
            open.push_back(connections.Opened(-1, "peer"));
            if (i < c.answering) connections.RequestArrived(open.back());
        }
        std::vector<const Connections::Connection*> dropped;
        Connections::Connection* added = connections.Opened(-1, "peer", &dropped);
        ASSERT_EQ(dropped.size(), 1u);
        EXPECT_NE(dropped[0], added);
        EXPECT_EQ(dropped[0], open[c.droppedSlot]);
        EXPECT_FALSE(added->dropped);
    }
}

}  // namespace
}  // namespace backend_test
