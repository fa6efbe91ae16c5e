// The server's open connections, with the limits that keep a flood of slow
// or half-sent requests from taking every slot: at most kPerPeerConnections
// from one peer address and kTotalConnections in all. A new connection that
// passes a limit is taken, and the slowest unfinished connection of that
// peer (or of all) is dropped instead: of those whose request (its head or
// its body) is still arriving, or who wait for their next one, the one that
// has waited longest for it; only when every other connection's request has
// arrived whole does the longest answered one go. The new connection itself
// is never the one dropped, so a real request always gets in while the
// flood's oldest members go. A body has kBodyTime from the end of its head
// to arrive whole.
//
// Used by the server's one polling thread only (its connection callbacks).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace backend {

inline constexpr size_t kPerPeerConnections = 32;
inline constexpr size_t kTotalConnections = 128;
inline constexpr std::chrono::seconds kBodyTime{10};

class Connections {
public:
    using Clock = std::chrono::steady_clock;

    struct Connection {
        int fd = -1;
        std::string peer;         // the peer's address bytes
        Clock::time_point since;         // when it began waiting for its current request
        Clock::time_point bodyDeadline;  // when its body must have arrived (once its head has)
        bool answering = false;          // its request arrived whole and is being answered
        bool dropped = false;     // shut down here; closes at the next poll
        bool badBytes = false;    // its path or query decoded to a NUL or to bytes that are not UTF-8
        size_t slot = 0;          // its place in m_all
    };

    ~Connections();

    // A new connection; drops the slowest where a limit is passed. The
    // record lives until Closed. `dropped` receives the records shut down
    // here (for the operator's log).
    Connection* Opened(int fd, std::string peer, std::vector<const Connection*>* dropped = nullptr);
    void Closed(Connection* connection);
    // The head of its request has arrived: its body's time starts.
    void HeadArrived(Connection* connection);
    // The time its body has left (zero or less: past the bound).
    Clock::duration BodyTimeLeft(const Connection* connection) const;
    // Its request has arrived whole (answering) or has been answered
    // (waiting again).
    void RequestArrived(Connection* connection);
    void RequestDone(Connection* connection);

    size_t Count() const { return m_all.size(); }

private:
    // The slowest connection not yet dropped but `spared`, of the peer or
    // (null) of all.
    Connection* Slowest(const std::string* peer, const Connection* spared) const;
    void Drop(Connection* connection);

    std::vector<Connection*> m_all;
    std::unordered_map<std::string, size_t> m_perPeer;  // live (not dropped) connections per peer
    size_t m_live = 0;                                   // not dropped
};

}  // namespace backend
