// What the network built-ins do, as typed calls (the bindings in
// Function/Function_Network read the arguments and call these).
//
// Sockets and servers are named by their slot in the socket table. Every
// call that makes, connects, resolves or broadcasts starts the socket layer
// first. Errors a script should see are reported through the network's
// error reporter (the runtime error report, not fatal) and the call then
// gives its failure result:
//   "Error: Bluetooth not yet implemented"  type 2, nothing made
//   "Cannot allocate any more sockets"      no free slot for a socket
//   "Cannot allocate anymore sockets"       no free slot for a server
//   "Illegal socket index"                  connecting a slot that holds no
//                                           socket
//   "Illegal Buffer ID"                     broadcasting a missing buffer
// Sizes below 0 or past the buffer's size send nothing and give -1.
//
// Main thread only.
#pragma once

#include <cstdint>

struct RValue;

constexpr int32_t kNetworkMaxServerClients = 1014;

// The slot of a new socket (a UDP socket gets its handle at once), or -1.
int32_t Network_CreateSocket(int32_t type);
// The same with a handle bound to the port on any address; -1 when the bind
// fails.
int32_t Network_CreateSocketExt(int32_t type, int32_t port);
// The slot of a new server listening on the port (UDP: receiving), or -1.
int32_t Network_CreateServer(int32_t type, int32_t port, int32_t maximumClients, bool raw);
// Connects the slot's socket, with the handshake or raw: 0, or negative
// (-1 with the "Illegal socket index" report for a slot without a socket).
int32_t Network_Connect(int32_t slot, const char* host, int32_t port, bool handshake);
// Bytes sent (with the 12-byte header for a packet), or negative.
int64_t Network_SendPacket(int32_t slot, int32_t buffer, int32_t size);
int64_t Network_SendRaw(int32_t slot, int32_t buffer, int32_t size);
// The size, or a negative result.
int32_t Network_SendBroadcast(int32_t slot, int32_t port, int32_t buffer, int32_t size);
// A datagram to host and port: framed, through reliable UDP when the slot's
// socket has it on; the bytes sent or negative.
int32_t Network_SendUDP(int32_t slot, const char* host, int32_t port, int32_t buffer, int32_t size, bool framed);
// The dotted text of the host, a new memory-manager text, or null.
char* Network_Resolve(const char* host);
// 0, or the failing option's result.
int32_t Network_SetTimeout(int32_t slot, int32_t receiveMs, int32_t sendMs);
// Options 0 connect time-out (ms), 1 non-blocking connects, 2 and 3 reliable
// UDP on and off for the socket whose slot is the value: 0, or -1 with the
// "network_set_config : unknown parameter" report.
int32_t Network_SetConfig(int32_t option, RValue* value);

// The network built-ins' error report; null restores the default (the
// runtime error report, not fatal).
using NetworkErrorFn = void (*)(const char* message);
void Network_SetErrorReporter(NetworkErrorFn fn);
void Network_ReportError(const char* message);
