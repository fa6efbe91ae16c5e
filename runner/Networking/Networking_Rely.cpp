/*
 * Adds acknowledgement, resending and duplicate removal to datagrams, without putting them in
 * order. A sent packet gets an id and a checksum and stays in the pending list until its receiver
 * names that id or the resends run out. A received one is checked, matched to its peer (address,
 * port and socket), and its id is queued there for the next acknowledgement packet. Rely_Process
 * has to be called regularly, as it sends the queued acknowledgements, resends what is overdue and
 * drops idle peers. Peers and pending packets each sit in a linked list and a hash index at once,
 * and must leave both before they are freed.
 */
#include "Networking/Networking_Rely.h"

#include <cstring>

#include "Code/Code_Console.h"
#include "Memory/Memory_Manager.h"
#include "Networking/Networking_Socket.h"
#include "Networking/Networking_Table.h"
#include "Networking/Networking_Wire.h"
#include "Memory/Memory_CRC32.h"
#include "Support/Support_Clock.h"

namespace {

// One remote endpoint as seen by one socket. It keeps ids twice: the ring holds those still to be
// acknowledged and is emptied by each flush, while recent outlives the flush to recognise
// duplicates.
struct RelyPeer {
    char address[16];
    int32_t port;
    int32_t socketId;
    uint32_t ring[kRelyRingSlots];  // ids received, read..write waiting
    // Equal positions mean an empty ring, so it can hold at most kRelyRingSlots - 1 ids.
    int32_t readPos;
    int32_t writePos;
    // The last ids received, oldest overwritten first once full.
    uint32_t* recent;
    int32_t recentCount;
    int32_t recentCapacity;
    // Stays 0 while the window still has free slots; after that it is the slot to overwrite next.
    int32_t recentNext;
    int64_t lastFlush;
    int64_t lastActivity;
    RelyPeer* next;  // creation order
    RelyPeer* prev;
    RelyPeer* bucketNext;
    // Kept so that Chains can move and remove nodes without hashing again, and FindPeer can skip
    // most string compares.
    uint32_t hash;
};

// A packet sent but not yet acknowledged. It owns the finished bytes, so a resend carries the same
// id and checksum and the receiver can tell it is a repeat.
struct RelyPending {
    uint32_t id;
    uint8_t* packet;
    int32_t size;
    char address[16];
    int32_t port;
    int32_t socketId;
    // Time of the last sending, not the first; the list order depends on it.
    int64_t sendTime;
    int32_t resends;
    RelyPending* next;  // order of last sending
    RelyPending* prev;
    RelyPending* bucketNext;
    uint32_t hash;
};

// A chained hash over nodes that carry their hash and bucket link.
template <class T>
struct Chains {
    T** buckets = nullptr;
    uint32_t mask = 0;
    int32_t count = 0;

    // Doubles the table, or makes the first one of 64. The size stays a power of two, so hash &
    // (size - 1) picks the bucket. On failure the old table is left as it was.
    bool Grow()
    {
        const uint32_t size = buckets ? (mask + 1) * 2 : 64;
        auto** grown = static_cast<T**>(MEM_ALLOC(sizeof(T*) * size));
        if (!grown) return false;
        for (uint32_t b = 0; buckets && b <= mask; ++b) {
            for (T* node = buckets[b]; node;) {
                // Read before the node is relinked, which overwrites bucketNext.
                T* following = node->bucketNext;
                node->bucketNext = grown[node->hash & (size - 1)];
                grown[node->hash & (size - 1)] = node;
                node = following;
            }
        }
        MEM_FREE(buckets);
        buckets = grown;
        mask = size - 1;
        return true;
    }
    void Insert(T* node)
    {
        // Grows at two nodes per bucket: 64 buckets grow when the 129th node comes. If growing
        // fails but a table exists, the node still goes in and the chains just get longer.
        if ((!buckets || count >= static_cast<int32_t>(mask + 1) * 2) && !Grow() && !buckets) return;
        node->bucketNext = buckets[node->hash & mask];
        buckets[node->hash & mask] = node;
        ++count;
    }
    void Remove(T* node)
    {
        if (!buckets) return;
        // Walks the links rather than the nodes, so the first node of a bucket needs no special
        // case. A node that is not found leaves count alone.
        for (T** link = &buckets[node->hash & mask]; *link; link = &(*link)->bucketNext) {
            if (*link != node) continue;
            *link = node->bucketNext;
            --count;
            return;
        }
    }
    T* First(uint32_t hash) const { return buckets ? buckets[hash & mask] : nullptr; }
    // Frees the table only; the nodes belong to the lists.
    void Free()
    {
        MEM_FREE(buckets);
        buckets = nullptr;
        mask = 0;
        count = 0;
    }
};

RelyPeer* g_peerHead = nullptr;
RelyPeer* g_peerTail = nullptr;
Chains<RelyPeer> g_peerIndex;
// Indexed by socket id without a check here, so the id must be in range before NewPeer;
// Rely_CheckPeerPacket sees to that.
int32_t g_peersOfSocket[kNetworkSlots];

RelyPending* g_pendingHead = nullptr;
RelyPending* g_pendingTail = nullptr;
Chains<RelyPending> g_pendingIndex;

// One sequence for all sockets and peers, so a single peer sees gaps in the ids and must not take
// them for losses.
uint32_t g_nextId = 1;

tagIConsole* Log() { return Network_LogConsole(); }

float Seconds(int64_t microseconds) { return static_cast<float>(microseconds) / 1000000.0f; }

uint32_t TakeId()
{
    const uint32_t id = g_nextId;
    // Wraps from UINT32_MAX to 1, so 0 is never given out.
    g_nextId = g_nextId == UINT32_MAX ? 1 : g_nextId + 1;
    return id;
}

// Hashes the address as text, so the same endpoint must always be spelled the same way to be
// found.
uint32_t PeerHash(const char* address, int32_t port, int32_t socketId)
{
    uint32_t h = 2166136261u;
    for (const char* p = address; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
    h = (h ^ static_cast<uint32_t>(port)) * 16777619u;
    h = (h ^ static_cast<uint32_t>(socketId)) * 16777619u;
    return h;
}

// The multiplier is odd, so consecutive ids differ in their low bits: 64 ids in a row fill 64
// different buckets of a 64-bucket table.
uint32_t IdHash(uint32_t id) { return id * 2654435761u; }

bool SameEndpoint(const char* a, int32_t aPort, int32_t aSocket, const char* b, int32_t bPort, int32_t bSocket)
{
    return aPort == bPort && aSocket == bSocket && strcmp(a, b) == 0;
}

void CopyAddress(char out[16], const char* address)
{
    memset(out, 0, 16);
    if (address) strncpy(out, address, 15);
}

int32_t Waiting(const RelyPeer* peer)
{
    const int32_t count = peer->writePos - peer->readPos;
    // The difference is negative once writePos has wrapped: with readPos two slots before the end
    // and writePos at 3, adding kRelyRingSlots gives 5.
    return count < 0 ? count + kRelyRingSlots : count;
}

// Finishes a packet whose header words after the check are written.
void Seal(uint8_t* packet, int32_t size)
{
    Wire_WriteU32(packet, CRC32_Compute(packet + 4, static_cast<size_t>(size - 4)));
}

// ---- pending packets ---------------------------------------------------------------------

void LinkPendingAtTail(RelyPending* p)
{
    p->next = nullptr;
    p->prev = g_pendingTail;
    if (g_pendingTail) g_pendingTail->next = p;
    else g_pendingHead = p;
    g_pendingTail = p;
}

void UnlinkPending(RelyPending* p)
{
    if (p->prev) p->prev->next = p->next;
    else g_pendingHead = p->next;
    if (p->next) p->next->prev = p->prev;
    else g_pendingTail = p->prev;
    p->next = p->prev = nullptr;
}

// Frees the node and its packet, so a loop over the list must fetch next beforehand.
void FreePending(RelyPending* p)
{
    UnlinkPending(p);
    g_pendingIndex.Remove(p);
    MEM_FREE(p->packet);
    MEM_FREE(p);
}

// Takes the packet block over.
void AddPending(int32_t socketId, const char* address, int32_t port, uint8_t* packet, int32_t size, uint32_t id)
{
    auto* p = static_cast<RelyPending*>(MEM_ALLOC(sizeof(RelyPending)));
    if (!p) {
        // The packet has already been sent once by now; without a record it is simply not resent.
        MEM_FREE(packet);
        return;
    }
    p->id = id;
    p->packet = packet;
    p->size = size;
    CopyAddress(p->address, address);
    p->port = port;
    p->socketId = socketId;
    p->sendTime = Timing_Time();
    p->hash = IdHash(id);
    // The newest sendTime goes to the tail, which keeps the list sorted for Rely_Process.
    LinkPendingAtTail(p);
    g_pendingIndex.Insert(p);
}

int SendRaw(int32_t socketId, const char* address, int32_t port, const uint8_t* packet, int32_t size)
{
    return Network_SendDatagramFrom(socketId, address, port, packet, size, false);
}

// ---- peers ---------------------------------------------------------------------------------------

RelyPeer* FindPeer(const char* address, int32_t port, int32_t socketId)
{
    const uint32_t hash = PeerHash(address, port, socketId);
    for (RelyPeer* peer = g_peerIndex.First(hash); peer; peer = peer->bucketNext)
        if (peer->hash == hash && SameEndpoint(peer->address, peer->port, peer->socketId, address, port, socketId))
            return peer;
    return nullptr;
}

RelyPeer* NewPeer(const char* address, int32_t port, int32_t socketId, int64_t now)
{
    // The ring positions, the recent window and next are not set below: the code counts on
    // MEM_ALLOC returning zeroed memory.
    auto* peer = static_cast<RelyPeer*>(MEM_ALLOC(sizeof(RelyPeer)));
    if (!peer) return nullptr;
    CopyAddress(peer->address, address);
    peer->port = port;
    peer->socketId = socketId;
    peer->lastFlush = now;
    peer->lastActivity = now;
    // Hashes the stored copy, which equals the caller's string as long as that has at most 15
    // characters.
    peer->hash = PeerHash(peer->address, port, socketId);
    peer->prev = g_peerTail;
    if (g_peerTail) g_peerTail->next = peer;
    else g_peerHead = peer;
    g_peerTail = peer;
    g_peerIndex.Insert(peer);
    ++g_peersOfSocket[socketId];
    return peer;
}

void FreePeer(RelyPeer* peer)
{
    if (peer->prev) peer->prev->next = peer->next;
    else g_peerHead = peer->next;
    if (peer->next) peer->next->prev = peer->prev;
    else g_peerTail = peer->prev;
    g_peerIndex.Remove(peer);
    --g_peersOfSocket[peer->socketId];
    MEM_FREE(peer->recent);
    MEM_FREE(peer);
}

bool SeenRecently(const RelyPeer* peer, uint32_t id)
{
    for (int32_t i = 0; i < peer->recentCount; ++i)
        if (peer->recent[i] == id) return true;
    return false;
}

void RememberId(RelyPeer* peer, uint32_t id)
{
    // The window starts at 256 ids and doubles as needed, so a peer that sends little costs
    // little. If memory runs out, it keeps its size and overwrites old ids instead.
    if (peer->recentCount == peer->recentCapacity && peer->recentCapacity < kRelyDuplicateWindow) {
        const int32_t capacity = peer->recentCapacity ? peer->recentCapacity * 2 : 256;
        auto* grown = static_cast<uint32_t*>(MEM_REALLOC(peer->recent, sizeof(uint32_t) * static_cast<size_t>(capacity)));
        if (grown) {
            peer->recent = grown;
            peer->recentCapacity = capacity;
        }
    }
    if (peer->recentCount < peer->recentCapacity) {
        peer->recent[peer->recentCount++] = id;
    } else if (peer->recentCapacity > 0) {
        peer->recent[peer->recentNext] = id;
        peer->recentNext = (peer->recentNext + 1) % peer->recentCapacity;
    }
}

// Sends the ids as one packet with an id of its own. That packet is pending like any other and is
// resent until the peer acknowledges it, so a lost acknowledgement is made good.
int SendAcks(const RelyPeer* peer, const uint32_t* ids, int32_t count)
{
    const int32_t size = kRelyHeaderSize + 4 * count;
    auto* packet = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(size)));
    if (!packet) return -1;
    const uint32_t id = TakeId();
    Wire_WriteU32(packet + 4, RELY_KIND_ACKS);
    Wire_WriteU32(packet + 8, id);
    for (int32_t i = 0; i < count; ++i) Wire_WriteU32(packet + kRelyHeaderSize + 4 * i, ids[i]);
    Seal(packet, size);
    const int result = SendRaw(peer->socketId, peer->address, peer->port, packet, size);
    // AddPending takes the packet over and may free it, so it must not be used after this.
    AddPending(peer->socketId, peer->address, peer->port, packet, size, id);
    return result;
}

void FlushAcks(RelyPeer* peer, int64_t now)
{
    const int32_t count = Waiting(peer);
    if (count == 0) return;
    uint32_t ids[kRelyRingSlots];
    // Copies the ids into one straight run, as the waiting part may wrap round the end of the
    // ring.
    for (int32_t i = 0; i < count; ++i) ids[i] = peer->ring[(peer->readPos + i) % kRelyRingSlots];
    SendAcks(peer, ids, count);
    // The ids leave the ring even if the send failed; the pending copy carries them from here on.
    peer->readPos = peer->writePos;
    peer->lastFlush = now;
}

void Short(const char* sender, int32_t port)
{
    Log()->Output("RELY: short packet from %s:%d, discarding!\n", sender, port);
}

}  // namespace

// Returns the payload bytes sent or a negative value. Once the packet is built it becomes pending
// even if this first send fails, so a negative result does not rule out a later delivery.
int32_t Rely_SendReliable(int32_t socketId, const char* address, int32_t port, const uint8_t* payload, int32_t size)
{
    // The upper bound keeps size plus header within 32 bits.
    if (size < 0 || size > INT32_MAX - kRelyHeaderSize || (size > 0 && !payload)) return -1;
    const int32_t total = size + kRelyHeaderSize;
    auto* packet = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(total)));
    if (!packet) return -1;
    const uint32_t id = TakeId();
    Wire_WriteU32(packet + 4, RELY_KIND_RELIABLE);
    Wire_WriteU32(packet + 8, id);
    if (size > 0) memcpy(packet + kRelyHeaderSize, payload, static_cast<size_t>(size));
    Seal(packet, total);
    // Acknowledgements come from a dotted address: keep the packet under
    // the one the host resolves to, not the name it was given by.
    char dotted[16];
    SocketAddressV4 resolved;
    if (address && kqSocket::Resolve(address, &resolved)) {
        kqSocket::FormatAddress(resolved, dotted);
        address = dotted;
    }
    const int sent = SendRaw(socketId, address, port, packet, total);
    AddPending(socketId, address, port, packet, total, id);
    if (sent > kRelyHeaderSize) return sent - kRelyHeaderSize;
    return sent < 0 ? sent : -4;
}

// Returns where the payload starts in the datagram, or -1 when there is nothing to deliver, which
// includes acknowledgements that were handled properly.
int32_t Rely_Receive(int32_t socketId, const uint8_t* datagram, int32_t length, const char* sender, int32_t senderPort)
{
    if (!datagram || length < 4) {
        Short(sender, senderPort);
        return -1;
    }
    // The first word covers everything behind it, so no other field is used before it matches.
    if (CRC32_Compute(datagram + 4, static_cast<size_t>(length - 4)) != Wire_ReadU32(datagram)) {
        Log()->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", sender, senderPort);
        return -1;
    }
    if (length < 8) {
        Short(sender, senderPort);
        return -1;
    }
    const uint32_t kind = Wire_ReadU32(datagram + 4) & 0xff;
    // This kind has only the check and the kind word before its payload: no id, no duplicate test,
    // no acknowledgement.
    if (kind == RELY_KIND_UNRELIABLE) return 8;
    if (kind != RELY_KIND_RELIABLE && kind != RELY_KIND_ACKS) {
        Log()->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", sender, senderPort);
        return -1;
    }
    if (length < kRelyHeaderSize) {
        Short(sender, senderPort);
        return -1;
    }
    const uint32_t id = Wire_ReadU32(datagram + 8);
    // Both remaining kinds are recorded here, so acknowledgement packets get acknowledged too, and
    // a repeated one is not worked through again.
    if (!Rely_CheckPeerPacket(socketId, sender, senderPort, id)) return -1;
    if (kind == RELY_KIND_RELIABLE) return kRelyHeaderSize;
    // Bytes that do not fill a whole id are ignored: 10 bytes after the header give 2 ids.
    const int32_t count = (length - kRelyHeaderSize) / 4;
    for (int32_t i = 0; i < count; ++i)
        Rely_Acknowledge(Wire_ReadU32(datagram + kRelyHeaderSize + 4 * i), socketId, sender, senderPort);
    return -1;
}

// True for an id that is new from this peer, which is then queued for acknowledgement and
// remembered. The first packet from an endpoint creates its peer.
bool Rely_CheckPeerPacket(int32_t socketId, const char* sender, int32_t senderPort, uint32_t id)
{
    if (socketId < 0 || socketId >= kNetworkSlots || !sender) return false;
    const int64_t now = Timing_Time();
    RelyPeer* peer = FindPeer(sender, senderPort, socketId);
    if (peer) {
        peer->lastActivity = now;
        // A repeat is not queued again: the acknowledgement packet that named it has resends of
        // its own.
        if (SeenRecently(peer, id)) {
            Log()->Output("Already received packet %u from %s:%d\n", id, sender, senderPort);
            return false;
        }
    } else {
        // Limits what a stream of ever new sender addresses can make one socket hold.
        if (g_peersOfSocket[socketId] >= kRelyMaxPeersPerSocket) {
            Log()->Output("RELY: socket %d has no room for another peer, discarding packet from %s:%d\n", socketId,
                          sender, senderPort);
            return false;
        }
        peer = NewPeer(sender, senderPort, socketId, now);
        if (!peer) return false;
    }
    peer->ring[peer->writePos] = id;
    peer->writePos = (peer->writePos + 1) % kRelyRingSlots;
    RememberId(peer, id);
    // Flushes at the last slot that may be used. One more id would make writePos equal readPos,
    // and the full ring would count as empty.
    if (Waiting(peer) == kRelyRingSlots - 1) FlushAcks(peer, now);
    return true;
}

bool Rely_Acknowledge(uint32_t id, int32_t socketId, const char* sender, int32_t senderPort)
{
    const uint32_t hash = IdHash(id);
    for (RelyPending* p = g_pendingIndex.First(hash); p; p = p->bucketNext) {
        // Ids that share a bucket share a chain, so the id itself has to be compared.
        if (p->id != id) continue;
        // Only the endpoint a packet went to may acknowledge it.
        if (!SameEndpoint(p->address, p->port, p->socketId, sender, senderPort, socketId)) return false;
        FreePending(p);
        return true;
    }
    // An id no longer pending is normal here: it may have been acknowledged before or given up.
    return false;
}

void Rely_Process()
{
    const int64_t now = Timing_Time();
    for (RelyPeer* peer = g_peerHead; peer;) {
        // Fetched first, because FreePeer may release this node.
        RelyPeer* following = peer->next;
        if (Waiting(peer) > 0) {
            // The delay runs from the last flush, not from the id's arrival, so after a quiet
            // spell a new id goes out on the next pass. A peer with ids waiting is not dropped,
            // however idle.
            if (Seconds(now - peer->lastFlush) > kRelyAckSeconds) FlushAcks(peer, now);
        } else if (Seconds(now - peer->lastActivity) > kRelyIdleSeconds) {
            FreePeer(peer);
        }
        peer = following;
    }
    // The list is in order of sending: the first packet not yet due ends the
    // pass.
    while (g_pendingHead && Seconds(now - g_pendingHead->sendTime) > kRelyResendSeconds) {
        RelyPending* p = g_pendingHead;
        // A packet goes out at most 1 + kRelyMaxResends times.
        if (p->resends >= kRelyMaxResends) {
            Log()->Output("RELY: no acknowledgement of packet %u to %s:%d after %d resends, giving up\n", p->id,
                          p->address, p->port, p->resends);
            FreePending(p);
            continue;
        }
        UnlinkPending(p);
        SendRaw(p->socketId, p->address, p->port, p->packet, p->size);
        ++p->resends;
        // With the time set to now and the packet moved to the tail, the list stays sorted and the
        // loop does not meet the packet again as overdue in this pass. A failed send counts as a
        // resend too.
        p->sendTime = now;
        LinkPendingAtTail(p);
    }
}

// Forgets all that belongs to the socket, so that Rely_Process no longer sends under its id and a
// later socket with that id inherits no duplicate window.
void Rely_DropSocket(int32_t socketId)
{
    for (RelyPending* p = g_pendingHead; p;) {
        RelyPending* following = p->next;
        if (p->socketId == socketId) FreePending(p);
        p = following;
    }
    for (RelyPeer* peer = g_peerHead; peer;) {
        RelyPeer* following = peer->next;
        if (peer->socketId == socketId) FreePeer(peer);
        peer = following;
    }
}

void Rely_FreeAll()
{
    while (g_pendingHead) FreePending(g_pendingHead);
    while (g_peerHead) FreePeer(g_peerHead);
    // The tables go last, as freeing the nodes above still takes them out of the index.
    g_pendingIndex.Free();
    g_peerIndex.Free();
    memset(g_peersOfSocket, 0, sizeof g_peersOfSocket);
    g_nextId = 1;
}

// Includes acknowledgement packets that wait to be confirmed, not just payload packets.
int32_t Rely_PendingCount() { return g_pendingIndex.count; }

int32_t Rely_PeerCount() { return g_peerIndex.count; }

// Tells an unknown peer, -1, from a known one with nothing waiting, 0.
int32_t Rely_WaitingCount(int32_t socketId, const char* sender, int32_t senderPort)
{
    const RelyPeer* peer = sender ? FindPeer(sender, senderPort, socketId) : nullptr;
    return peer ? Waiting(peer) : -1;
}

// Shows the next id without using it up.
uint32_t Rely_PeekNextId() { return g_nextId; }
