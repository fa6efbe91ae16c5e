// The client side of the connect handshake: blocking (network_connect with
// blocking connects) or as a step machine run by PollConnect.

#include <cstring>

#include "Code/Code_Console.h"
#include "Networking/Networking_Socket.h"
#include "Networking/Networking_Table.h"
#include "Networking/Networking_Wire.h"
#include "Support/Support_Clock.h"

namespace {

// Spare room that ReadTimed asks for on top of what it lacks: with a capacity of 65536, nothing
// read and 70000 bytes waiting, it wants 65536 + 4464 + 16384 = 86384.
constexpr int32_t kTimedReadGrowth = 0x4000;

// No length is passed, so the caller must already have read kHandshakeGreetingSize bytes.
bool IsGreeting(const uint8_t* bytes)
{
    return memcmp(bytes, kHandshakeGreeting, static_cast<size_t>(kHandshakeGreetingSize)) == 0;
}

bool IsConfirmation(const uint8_t* bytes)
{
    // Needs 12 bytes. Callers check the count they read first, because the buffer may still hold
    // the greeting from the step before.
    return Wire_ReadU32(bytes) == kHandshakeConfirm1 && Wire_ReadU32(bytes + 4) == kHandshakeConfirm2 &&
           Wire_ReadU32(bytes + 8) == kHandshakeConfirmSize;
}

bool Expired(int64_t since)
{
    // The clock counts microseconds, the setting milliseconds: 5000 ms becomes 5000000. The cast
    // comes before the multiplication so that a large setting cannot overflow 32 bits.
    return Timing_Time() - since > static_cast<int64_t>(Network_Layer().connectTimeoutMs) * 1000;
}

}  // namespace

void Network_WriteHandshakeAnswer(uint8_t answer[16])
{
    Wire_WriteU32(answer, kHandshakeAnswer1);
    Wire_WriteU32(answer + 4, kHandshakeAnswer2);
    Wire_WriteU32(answer + 8, kHandshakeAnswerSize);
    // Fills the answer up to 16 bytes; Network_IsHandshakeAnswer does not look at this word.
    Wire_WriteU32(answer + 12, kHandshakeAnswerPad);
}

void Network_WriteHandshakeConfirmation(uint8_t confirmation[12])
{
    Wire_WriteU32(confirmation, kHandshakeConfirm1);
    Wire_WriteU32(confirmation + 4, kHandshakeConfirm2);
    Wire_WriteU32(confirmation + 8, kHandshakeConfirmSize);
}

bool Network_IsHandshakeAnswer(const uint8_t* bytes, int32_t length)
{
    // The length test comes first so that a short input is not read past its end. Bytes after the
    // twelfth are ignored.
    return length >= 12 && Wire_ReadU32(bytes) == kHandshakeAnswer1 && Wire_ReadU32(bytes + 4) == kHandshakeAnswer2 &&
           Wire_ReadU32(bytes + 8) == kHandshakeAnswerSize;
}

int kqSocket::ConnectHandshake(const char* host, int32_t connectPort)
{
    const int connected = Connect(host, connectPort);
    if (connected != 0) return connected;
    if (Network_Layer().nonBlockingConnect) {
        // Here 0 means only that the connection has begun: the handshake is still to come, one
        // HandshakeStep at a time, and nothing has been read yet.
        handshakeWanted = true;
        return 0;
    }
    // The exchange goes strictly in turn: greeting in, answer out, confirmation in. Both reads
    // start at the front of receiveBuffer, so the greeting must be judged before the second one.
    bool ok = ReadTimed(kHandshakeWaitMs, kHandshakeGreetingSize) == kHandshakeGreetingSize && IsGreeting(receiveBuffer);
    if (ok) {
        uint8_t answer[kHandshakeAnswerSize];
        Network_WriteHandshakeAnswer(answer);
        ok = Send(answer, static_cast<int32_t>(sizeof answer)) == static_cast<int64_t>(sizeof answer) &&
             ReadTimed(kHandshakeWaitMs, kHandshakeConfirmSize) >= static_cast<int32_t>(kHandshakeConfirmSize) &&
             IsConfirmation(receiveBuffer);
    }
    if (!ok) {
        Shutdown();
        return -1;
    }
    Network_LogConsole()->Output("Socket Connected.\n");
    return 0;
}

// Reads to the front of receiveBuffer and returns the bytes read, 0 if none came in time. It ends
// after the first pass that read something, so the result can be below count and the caller has to
// compare it. receivedCount is not moved here, so ProcessTCP is not left these bytes to parse.
int32_t kqSocket::ReadTimed(int32_t milliseconds, int32_t count)
{
    const int64_t start = Timing_Time();
    int32_t total = 0;
    for (;;) {
        bool stop = false;
        while (receiveBuffer && !stop) {
            const int waiting = BytesAvailable();
            if (waiting <= 0) break;
            const int64_t room = static_cast<int64_t>(receiveCapacity) - total;
            if (waiting > room) {
                const int64_t grown = static_cast<int64_t>(receiveCapacity) + (waiting - room) + kTimedReadGrowth;
                // What a handshake reads is small; a peer that sends more is
                // read no further than one packet's limit.
                if (grown > static_cast<int64_t>(kMaxPacketPayload) || !EnsureReceiveCapacity(grown)) break;
            }
            const int32_t left = receiveCapacity - total;
            const int32_t want = count < left ? count : left;
            const int64_t n = Recv(receiveBuffer + total, want);
            // Bytes were reported but none could be read, so stop ends the outer loop too instead
            // of waiting out the time.
            if (n <= 0) {
                stop = true;
                break;
            }
            total += static_cast<int32_t>(n);
            if (n == count) stop = true;
        }
        if (total > 0 || stop) break;
        // The time limit matters only while nothing at all has arrived.
        if (Timing_Time() - start > static_cast<int64_t>(milliseconds) * 1000) break;
        // A server of this runner may be the peer: let it answer.
        Network_PollServers();
        if (handle < 0 && !m_source) break;  // nothing can come
        // Wait a little for the peer instead of spinning.
        SocketPollEntry wait;
        wait.fd = handle;
        wait.wantRead = true;
        if (handle >= 0) PlatformSocket_Poll(&wait, 1, 1);
    }
    return total;
}

// Does one step without waiting. 1 means call again, 2 connected, 0 failed with the socket already
// shut down. The state goes from 0 to 1 to 3, and success leaves it at 3.
int kqSocket::HandshakeStep()
{
    tagIConsole* log = Network_LogConsole();
    switch (handshakeState) {
    case 0:
        handshakeStateTime = Timing_Time();
        log->Output("handshake start %lld\n", static_cast<long long>(handshakeStateTime));
        handshakeState = 1;
        return 1;
    case 1: {
        const int waiting = BytesAvailable();
        log->Output("handshake wait1 peek %d\n", waiting);
        const bool expired = Expired(handshakeStateTime);
        // Taken once so that the tests below agree. Expired with nothing waiting is a plain
        // time-out; expired with part of a greeting passes both tests and ends in the Shutdown
        // below.
        if (expired && waiting == 0) {
            log->Output("handshake wait1 time_expired %lld %lld\n", static_cast<long long>(handshakeStateTime),
                        static_cast<long long>(Timing_Time()));
            Shutdown();
            return 0;
        }
        if (!expired && waiting < kHandshakeGreetingSize) {
            log->Output("handshake wait1 %d < %d\n", waiting, kHandshakeGreetingSize);
            return 1;
        }
        // Exactly the greeting must be waiting: a peer that sends more before it has the answer is
        // refused.
        if (waiting == kHandshakeGreetingSize && receiveBuffer) {
            const int64_t n = Recv(receiveBuffer, kHandshakeGreetingSize);
            log->Output("handshake wait1 read %d\n", static_cast<int>(n));
            if (n == kHandshakeGreetingSize && IsGreeting(receiveBuffer)) {
                uint8_t answer[kHandshakeAnswerSize];
                Network_WriteHandshakeAnswer(answer);
                Send(answer, static_cast<int32_t>(sizeof answer));
                // The clock restarts, so the confirmation gets a full time-out of its own.
                handshakeStateTime = Timing_Time();
                handshakeState = 3;
                return 1;
            }
        }
        Shutdown();
        return 0;
    }
    case 3: {
        const int waiting = BytesAvailable();
        log->Output("handshake wait2 peek %d\n", waiting);
        if (waiting < static_cast<int>(kHandshakeConfirmSize)) {
            // An expired wait fails here as it does for the greeting.
            if (!Expired(handshakeStateTime)) return 1;
            Shutdown();
            return 0;
        }
        // A server may send its first packet right behind the confirmation:
        // only the confirmation is read, the rest is the stream's.
        const int64_t n = receiveBuffer ? Recv(receiveBuffer, static_cast<int32_t>(kHandshakeConfirmSize)) : -1;
        // Without a receive buffer n is -1, so the first test keeps IsConfirmation off a null
        // pointer.
        if (n == static_cast<int64_t>(kHandshakeConfirmSize) && IsConfirmation(receiveBuffer)) {
            log->Output("Socket Connected.\n");
            return 2;
        }
        Shutdown();
        return 0;
    }
    default:
        return 1;
    }
}
