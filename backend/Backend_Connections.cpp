#include "Backend_Connections.h"

#include <sys/socket.h>

namespace backend {

Connections::~Connections() {
    for (Connection* c : m_all) delete c;
}

Connections::Connection* Connections::Opened(int fd, std::string peer, std::vector<const Connection*>* dropped) {
    auto* c = new Connection;
    c->fd = fd;
    c->peer = std::move(peer);
    c->since = Clock::now();
    c->slot = m_all.size();
    m_all.push_back(c);
    ++m_live;
    const size_t fromPeer = ++m_perPeer[c->peer];
    // Never the new one: it has waited least, so a flood's own members go
    // before it.
    if (fromPeer > kPerPeerConnections) {
        if (Connection* slow = Slowest(&c->peer, c)) {
            Drop(slow);
            if (dropped) dropped->push_back(slow);
        }
    }
    if (m_live > kTotalConnections) {
        if (Connection* slow = Slowest(nullptr, c)) {
            Drop(slow);
            if (dropped) dropped->push_back(slow);
        }
    }
    return c;
}

void Connections::Closed(Connection* c) {
    if (!c) return;
    if (!c->dropped) {
        --m_live;
        auto it = m_perPeer.find(c->peer);
        if (it != m_perPeer.end() && --it->second == 0) m_perPeer.erase(it);
    }
    Connection* last = m_all.back();
    m_all[c->slot] = last;
    last->slot = c->slot;
    m_all.pop_back();
    delete c;
}

void Connections::HeadArrived(Connection* c) {
    if (c) c->bodyDeadline = Clock::now() + kBodyTime;
}

Connections::Clock::duration Connections::BodyTimeLeft(const Connection* c) const {
    return c ? c->bodyDeadline - Clock::now() : Clock::duration(kBodyTime);
}

void Connections::RequestArrived(Connection* c) {
    if (c) c->answering = true;
}

void Connections::RequestDone(Connection* c) {
    if (!c) return;
    c->answering = false;
    c->badBytes = false;
    c->since = Clock::now();
}

// A scan of at most kTotalConnections and a few more: bounded by the limit.
// Unfinished ones first, then the longest waiting.
Connections::Connection* Connections::Slowest(const std::string* peer, const Connection* spared) const {
    Connection* best = nullptr;
    for (Connection* c : m_all) {
        if (c->dropped || c == spared || (peer && c->peer != *peer)) continue;
        if (!best || (best->answering && !c->answering) ||
            (best->answering == c->answering && c->since < best->since))
            best = c;
    }
    return best;
}

// Shut down, not closed: the descriptor stays the server's until its poll
// sees the end of the stream and closes the connection itself, so no other
// socket can take the number meanwhile.
void Connections::Drop(Connection* c) {
    c->dropped = true;
    --m_live;
    auto it = m_perPeer.find(c->peer);
    if (it != m_perPeer.end() && --it->second == 0) m_perPeer.erase(it);
    shutdown(c->fd, SHUT_RDWR);
}

}  // namespace backend
