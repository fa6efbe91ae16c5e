// Packet framing of kqSocket: sending framed packets and datagrams, cutting
// a stream back into packets, reading datagrams and delivering data events.

#include <cstring>

#include "Buffer/Buffer_Table.h"
#include "Code/Code_Console.h"
#include "Memory/Memory_Manager.h"
#include "Networking/Networking_Rely.h"
#include "Networking/Networking_Server.h"
#include "Networking/Networking_Socket.h"
#include "Networking/Networking_Table.h"
#include "Networking/Networking_Wire.h"

namespace {

// A stream may hold one step for at most this many bytes; the rest waits
// for the next step, so that a fast peer cannot keep the frame from ending.
constexpr int64_t kStreamBytesPerStep = 2 * static_cast<int64_t>(kMaxPacketPayload);
// Unframed stream data is delivered in pieces of at most this size.
constexpr int32_t kMaxUnframedChunk = static_cast<int32_t>(kMaxPacketPayload);
// Datagrams read from one socket in one step.
constexpr int kDatagramsPerStep = 4096;
constexpr int32_t kDatagramGrowStep = 0x8000;

// Whether n (below 12) bytes could be the start of a framed or debugger
// header, so that the rest of it is waited for.
bool IsHeaderPrefix(const uint8_t* bytes, int32_t n)
{
    uint8_t framed[8];
    uint8_t debug[8];
    Wire_WriteU32(framed, kPacketMagic);
    Wire_WriteU32(framed + 4, kPacketHeaderSize);
    Wire_WriteU32(debug, kDebugPacketMagic);
    Wire_WriteU32(debug + 4, kDebugPacketHeaderSize);
    const size_t compared = static_cast<size_t>(n < 8 ? n : 8);
    return memcmp(bytes, framed, compared) == 0 || memcmp(bytes, debug, compared) == 0;
}

}  // namespace

// ---- sending -------------------------------------------------------------------------------

int64_t kqSocket::SendPacket(const void* payload, int32_t length)
{
    if (length < 0 || (length > 0 && !payload)) return -1;
    if (Network_Layer().debug) {
        Network_LogConsole()->Output("WRI : ");
        Network_HexDump(Network_LogConsole(), static_cast<const uint8_t*>(payload), length);
    }
    const int64_t total = static_cast<int64_t>(length) + kPacketHeaderSize;
    if (total > INT32_MAX || !EnsureSendScratch(static_cast<int32_t>(total))) return -1;
    Wire_WriteU32(sendScratch, kPacketMagic);
    Wire_WriteU32(sendScratch + 4, kPacketHeaderSize);
    Wire_WriteU32(sendScratch + 8, static_cast<uint32_t>(length));
    if (length > 0) memcpy(sendScratch + kPacketHeaderSize, payload, static_cast<size_t>(length));
    return SendWhole(sendScratch, total);
}

int64_t kqSocket::SendStream(const void* bytes, int32_t length)
{
    if (length < 0 || (length > 0 && !bytes)) return -1;
    if (QueuedBytes() == 0) return Send(bytes, length);
    return SendWhole(static_cast<const uint8_t*>(bytes), length);
}

int64_t kqSocket::SendWhole(const uint8_t* bytes, int64_t length)
{
    if (handle < 0) return -1;
    if (QueuedBytes() > 0 && !FlushSendQueue()) return -1;
    int64_t sent = 0;
    if (QueuedBytes() == 0) {
        sent = Send(bytes, static_cast<int32_t>(length));
        if (sent == length) return length;
        // A send time-out with nothing taken is a full queue at the peer,
        // any other failure a broken connection.
        if (sent < 0) {
            if (PlatformSocket_LastError() != SOCKET_ERR_WOULDBLOCK) return -1;
            sent = 0;
        }
    }
    if (!Enqueue(bytes + sent, length - sent)) {
        if (sent > 0) {
            // Part of the frame is out: the rest must follow, or the peer's
            // framing breaks. The queue was empty, so the rest fits it.
            Network_LogConsole()->Output("Send queue of %s:%d cannot hold the rest of a packet\n", address, port);
            return -1;
        }
        Network_LogConsole()->Output(
            "Send queue of %s:%d is full (%lld bytes wait for the peer, at most %lld): %lld bytes not sent\n", address,
            port, static_cast<long long>(QueuedBytes()), static_cast<long long>(kSendQueueLimit),
            static_cast<long long>(length));
        return -1;
    }
    return length;
}

bool kqSocket::Enqueue(const uint8_t* bytes, int64_t length)
{
    if (length <= 0) return true;
    const int64_t held = QueuedBytes();
    if (held + length > kSendQueueLimit) return false;
    if (m_queueStart > 0) {
        if (held > 0) memmove(m_queue, m_queue + m_queueStart, static_cast<size_t>(held));
        m_queueStart = 0;
        m_queueEnd = held;
    }
    if (held + length > m_queueCapacity) {
        int64_t capacity = m_queueCapacity > 0 ? m_queueCapacity : 0x10000;
        while (capacity < held + length) capacity *= 2;
        if (capacity > kSendQueueLimit) capacity = kSendQueueLimit;
        auto* grown = static_cast<uint8_t*>(MEM_REALLOC(m_queue, static_cast<size_t>(capacity)));
        if (!grown) return false;
        m_queue = grown;
        m_queueCapacity = capacity;
    }
    memcpy(m_queue + m_queueEnd, bytes, static_cast<size_t>(length));
    m_queueEnd += length;
    return true;
}

bool kqSocket::FlushSendQueue()
{
    while (QueuedBytes() > 0) {
        if (handle < 0) return false;
        const int64_t n = PlatformSocket_SendNoWait(handle, m_queue + m_queueStart, static_cast<size_t>(QueuedBytes()));
        if (n < 0) {
            Network_LogConsole()->Output("Send to %s:%d failed: %lld queued bytes dropped\n", address, port,
                                         static_cast<long long>(QueuedBytes()));
            m_queueStart = m_queueEnd = 0;
            return false;
        }
        if (n == 0) return true;  // the peer takes nothing now
        m_queueStart += n;
    }
    m_queueStart = m_queueEnd = 0;
    return true;
}

int kqSocket::SendDatagram(const char* host, int32_t toPort, const void* payload, int32_t length, bool framed)
{
    if (length < 0 || (length > 0 && !payload)) return -1;
    const int64_t header = framed ? kPacketHeaderSize : 0;
    const int64_t total = header + length;
    if (total > INT32_MAX || !EnsureSendScratch(static_cast<int32_t>(total > 0 ? total : 1))) return -1;
    if (length > 0) memcpy(sendScratch + header, payload, static_cast<size_t>(length));
    if (framed) {
        Wire_WriteU32(sendScratch, kPacketMagic);
        Wire_WriteU32(sendScratch + 4, kPacketHeaderSize);
        Wire_WriteU32(sendScratch + 8, static_cast<uint32_t>(length));
    }
    const int result = SendTo(host, toPort, sendScratch, static_cast<int32_t>(total));
    return result < 0 ? result : static_cast<int>(total);
}

// ---- the stream --------------------------------------------------------------------------

void kqSocket::ResetReassembly()
{
    expectedLength = 0;
    receivedCount = 0;
    m_packetStart = 0;
}

void kqSocket::Compact()
{
    const int32_t held = receivedCount - m_packetStart;
    if (m_packetStart > 0 && held > 0) memmove(receiveBuffer, receiveBuffer + m_packetStart, static_cast<size_t>(held));
    receivedCount = held;
    m_packetStart = 0;
}

bool kqSocket::ParseHeader()
{
    const int32_t held = receivedCount - m_packetStart;
    const uint8_t* header = receiveBuffer + m_packetStart;
    if (held < static_cast<int32_t>(kPacketHeaderSize)) {
        expectedLength = IsHeaderPrefix(header, held) ? 0 : -1;
        return true;
    }
    const uint32_t magic = Wire_ReadU32(header);
    const uint32_t headerSize = Wire_ReadU32(header + 4);
    const uint32_t length = Wire_ReadU32(header + 8);
    int64_t expected = -1;
    if (magic == kPacketMagic && headerSize == kPacketHeaderSize) {
        if (length > kMaxPacketPayload) {
            Network_LogConsole()->Output("Packet of %u bytes from %s:%d is larger than %u bytes: closing the connection\n",
                                         length, address, port, kMaxPacketPayload);
            return false;
        }
        expected = static_cast<int64_t>(kPacketHeaderSize) + length;
    } else if (magic == kDebugPacketMagic && headerSize == kDebugPacketHeaderSize) {
        // The third word is the whole packet's length, header included. A
        // debugger connection is refused at once, before its token, so that
        // no one can make the runner hold more for it.
        if (debuggerConnection && length > kDebugMaxPacket) {
            Console_Release()->Output("Debugger link closed: a packet header announces %u bytes, more than %u\n",
                                      length, kDebugMaxPacket);
            return false;
        }
        if (length > kMaxPacketPayload + kDebugPacketHeaderSize) {
            Network_LogConsole()->Output("Packet of %u bytes from %s:%d is larger than %u bytes: closing the connection\n",
                                         length, address, port, kMaxPacketPayload);
            return false;
        }
        if (length >= kPacketHeaderSize) expected = length;
    }
    expectedLength = static_cast<int32_t>(expected);
    // The frame's room is made as its bytes arrive (ProcessTCP), never from
    // what the header claims: a peer that sends only headers holds nothing.
    if (expected > 0 && m_packetStart + expected > receiveCapacity) Compact();
    return true;
}

void kqSocket::HandOn(kqServer* server, const uint8_t* bytes, int32_t length)
{
    if (server) server->HandleClient(this, bytes, length);
    else DeliverData(length, bytes);
}

kqSocket::ReadResult kqSocket::ProcessTCP(kqServer* server)
{
    if (!receiveBuffer || receiveCapacity < static_cast<int32_t>(kPacketHeaderSize)) return ReadResult::Nothing;
    // A handler that makes this socket's server poll again reads nothing of
    // it: the outer read goes on where it is.
    if (m_reading) return ReadResult::Read;
    m_reading = true;
    bool readAny = false;
    int64_t budget = kStreamBytesPerStep;
    while (!closing) {
        if (expectedLength == 0 && receivedCount > m_packetStart && !ParseHeader()) {
            ResetReassembly();
            m_reading = false;
            // A server's client leaves through its server's disconnect.
            if (!server) Shutdown();
            return ReadResult::Broken;
        }
        if (expectedLength > 0 && receivedCount - m_packetStart >= expectedLength) {
            const uint8_t* packet = receiveBuffer + m_packetStart;
            const int32_t length = expectedLength;
            m_packetStart += length;
            expectedLength = 0;
            HandOn(server, packet, length);
            continue;
        }
        if (budget <= 0 || BytesAvailable() <= 0) break;
        if (receivedCount == receiveCapacity) {
            if (m_packetStart > 0) {
                Compact();
            } else {
                // The buffer is full of bytes that arrived: it doubles, up to
                // the frame being read or, for unframed data or a header
                // still arriving, the largest piece. So it never holds more
                // than twice what came.
                const int64_t limit = expectedLength > 0 ? expectedLength : kMaxUnframedChunk;
                if (receiveCapacity >= limit) break;
                const int64_t doubled = static_cast<int64_t>(receiveCapacity) * 2;
                if (!EnsureReceiveCapacity(doubled < limit ? doubled : limit)) {
                    if (expectedLength <= 0) break;
                    // A frame that memory cannot hold would stall the
                    // connection for good: it is closed, as an oversized one.
                    Network_LogConsole()->Output("No memory for a packet of %d bytes from %s:%d: closing the connection\n",
                                                 expectedLength, address, port);
                    ResetReassembly();
                    m_reading = false;
                    if (!server) Shutdown();
                    return ReadResult::Broken;
                }
            }
        }
        const int64_t n = Recv(receiveBuffer + receivedCount, receiveCapacity - receivedCount);
        if (n <= 0) break;
        receivedCount += static_cast<int32_t>(n);
        budget -= n;
        readAny = true;
    }
    if (!closing && expectedLength < 0 && receivedCount > m_packetStart) {
        const uint8_t* bytes = receiveBuffer + m_packetStart;
        const int32_t length = receivedCount - m_packetStart;
        m_packetStart = receivedCount;
        expectedLength = 0;
        HandOn(server, bytes, length);
    }
    if (!closing && m_packetStart == receivedCount) ResetReassembly();
    m_reading = false;
    return readAny ? ReadResult::Read : ReadResult::Nothing;
}

// ---- datagrams ---------------------------------------------------------------------------

void kqSocket::ProcessUDP()
{
    if (!receiveBuffer) return;
    for (int budget = kDatagramsPerStep; budget > 0 && !closing; --budget) {
        const int waiting = BytesAvailable();
        if (waiting <= 0) {
            DropEmptyDatagram();
            break;
        }
        while (waiting > receiveCapacity)
            if (!EnsureReceiveCapacity(static_cast<int64_t>(receiveCapacity) + kDatagramGrowStep)) return;
        char from[16] = {};
        int32_t fromPort = 0;
        const int64_t length = RecvFrom(receiveBuffer, receiveCapacity, from, &fromPort);
        if (length <= 0) break;
        memcpy(address, from, sizeof address);
        port = fromPort;
        const int32_t size = static_cast<int32_t>(length);
        if (!reliableUdp) {
            DeliverData(size, receiveBuffer);
            continue;
        }
        const int32_t start = Rely_Receive(id, receiveBuffer, size, address, port);
        if (start >= 0) DeliverData(size - start, receiveBuffer + start);
    }
}

void kqSocket::DropEmptyDatagram()
{
    SocketPollEntry wait;
    wait.fd = handle;
    wait.wantRead = true;
    if (handle < 0 || PlatformSocket_Poll(&wait, 1, 0) <= 0 || !wait.readable) return;
    uint8_t none = 0;
    if (PlatformSocket_BytesAvailable(handle) == 0) PlatformSocket_RecvFrom(handle, &none, 1, nullptr);
}

// ---- delivery ------------------------------------------------------------------------------

void kqSocket::DeliverData(int32_t length, const uint8_t* data)
{
    if (length < 0 || (length > 0 && !data) || closing) return;
    if (Network_Layer().debug) {
        Network_LogConsole()->Output("RCV : ");
        Network_HexDump(Network_LogConsole(), data, length);
    }
    const uint8_t* payload = data;
    int32_t size = length;
    if (length >= static_cast<int32_t>(kPacketHeaderSize) && Wire_ReadU32(data) == kPacketMagic &&
        Wire_ReadU32(data + 4) == kPacketHeaderSize) {
        const uint32_t claimed = Wire_ReadU32(data + 8);
        if (claimed > static_cast<uint32_t>(length) - kPacketHeaderSize) {
            Network_LogConsole()->Output("Packet from %s:%d claims %u bytes, %d arrived: dropped\n", address, port,
                                         claimed, length - static_cast<int32_t>(kPacketHeaderSize));
            return;
        }
        payload = data + kPacketHeaderSize;
        size = static_cast<int32_t>(claimed);
    }
    const int32_t index = Buffer_Create(size, BUFFER_FIXED, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer) return;
    if (size > 0) {
        memcpy(buffer->m_data, payload, static_cast<size_t>(size));
        buffer->m_usedSize = size;
    }
    const uint32_t generation = Buffer_Generation(index);
    Network_PostDataEvent(id, index, size);
    // The buffer lives only while the event runs; a handler that deleted it
    // (and perhaps made another at its index) keeps what it made.
    if (Buffer_Generation(index) == generation) Buffer_Free(index);
}
