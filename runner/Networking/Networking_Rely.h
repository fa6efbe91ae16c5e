// Reliable UDP: a per-socket mode (network_set_config 2 and 3) in which
// every network_send_udp payload goes out as a numbered packet behind a
// checksummed header and is sent again every 3 s until the receiver
// acknowledges it; the receiver drops damaged packets and duplicates and
// acknowledges what came, in batches, about once a second.
//
// Packet (one unframed datagram, little-endian words):
//   0  u32 check  CRC-32 of every byte after it
//   4  u32 kind   0 unreliable (payload at 8), 1 reliable, 2 acknowledgements
//   8  u32 id     kinds 1 and 2
//   12 body       kind 1 the payload, kind 2 a list of u32 ids
// Ids come from one counter of the runner, starting at 1. Acknowledgement
// packets are numbered and acknowledged like any reliable packet, as peers
// of this protocol expect.
//
// A peer is a remote endpoint (address, port) that sent reliable packets to
// a socket. It keeps the ids waiting to be acknowledged (a ring of 255, sent
// at once when 254 wait) and the last 4096 ids it sent, against which
// duplicates are caught. A socket has at most 1024 peers; a peer with
// nothing waiting that sent nothing for 60 s is forgotten.
//
// A pending packet is acknowledged only by the endpoint it was sent to,
// through the socket it was sent from. It is given up after 10 resends, and
// dropped when its socket is destroyed.
//
// Lengths are checked before anything is read: a datagram shorter than its
// header (4, 8 or 12 bytes) is dropped with a "RELY:" line.
//
// Main thread only; everything runs inside the network poll.
#pragma once

#include <cstdint>

constexpr int32_t kRelyHeaderSize = 12;
constexpr uint32_t RELY_KIND_UNRELIABLE = 0;
constexpr uint32_t RELY_KIND_RELIABLE = 1;
constexpr uint32_t RELY_KIND_ACKS = 2;

constexpr int32_t kRelyRingSlots = 255;
constexpr int32_t kRelyDuplicateWindow = 4096;
constexpr int32_t kRelyMaxResends = 10;
constexpr int32_t kRelyMaxPeersPerSocket = 1024;
constexpr float kRelyAckSeconds = 1.0f;
constexpr float kRelyResendSeconds = 3.0f;
constexpr float kRelyIdleSeconds = 60.0f;

// Sends the payload as a reliable packet from the slot's socket: the payload
// bytes sent, -4 when not more than the header went out, or the negative
// send result.
int32_t Rely_SendReliable(int32_t socketId, const char* address, int32_t port, const uint8_t* payload, int32_t size);
// A received datagram of a socket in this mode: where its payload starts, or
// -1 when nothing is to be delivered.
int32_t Rely_Receive(int32_t socketId, const uint8_t* datagram, int32_t length, const char* sender, int32_t senderPort);
// Records a received id; false for a duplicate (or a sender the socket has
// no room for).
bool Rely_CheckPeerPacket(int32_t socketId, const char* sender, int32_t senderPort, uint32_t id);
// Removes the pending packet of that id when it was sent to this sender
// through this socket; true when one was removed.
bool Rely_Acknowledge(uint32_t id, int32_t socketId, const char* sender, int32_t senderPort);
// The timers, once per step after the slots were polled: acknowledgement
// flushes, forgetting idle peers, resends and giving up.
void Rely_Process();
// Drops the pending packets and peers of a socket (it is destroyed).
void Rely_DropSocket(int32_t socketId);
// Forgets everything; the id counter starts again at 1.
void Rely_FreeAll();

// State, for tests.
int32_t Rely_PendingCount();
int32_t Rely_PeerCount();
// Ids received from the peer and not yet acknowledged; -1 without a peer.
int32_t Rely_WaitingCount(int32_t socketId, const char* sender, int32_t senderPort);
uint32_t Rely_PeekNextId();
