// A debugger client of the runner's remote debugger link, for the tests
// that drive the built programs over loopback: the connect handshake and the
// token, requests, whole replies, a checked reader of the reply layouts, and
// the game-structure and status packets read back.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Debug/Debug_Structure.h"
#include "Debug/Debug_Wire.h"
#include "Networking/Networking_Socket.h"
#include "support/test_deadline.h"

namespace debugger_test {

using Bytes = std::vector<uint8_t>;

// Appends the low byte first whatever the host's order: 0x01020304 becomes 04 03 02 01.
inline void PutU32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Overwrites four bytes that must already exist; the range is not checked.
inline void PatchU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// One value read from a reply. The kind decides whether number, text or handle is filled; the
// others keep their defaults.
struct Value {
    uint32_t kind = 0;  // the kind word's low 28 bits
    double number = 0;
    std::string text;
    uint64_t handle = 0;
};

// Reads a packet with the checks a debugger makes: a read past the end
// fails the reader for good.
class Reader {
public:
    // Keeps a reference, so the packet must outlive the reader. The start must not lie beyond the
    // packet's end, because the remaining length is an unsigned subtraction.
    explicit Reader(const Bytes& bytes, size_t at = 0) : m_bytes(bytes), m_at(at) {}
    // After one failure every later read gives a zero value, so a caller can read a run of fields
    // and test Ok() once. The copy avoids an unaligned load, as fields may start at any byte after
    // a string.
    template <typename T>
    T Get()
    {
        T v{};
        if (!m_ok || m_bytes.size() - m_at < sizeof v) {
            m_ok = false;
            return v;
        }
        memcpy(&v, m_bytes.data() + m_at, sizeof v);
        m_at += sizeof v;
        return v;
    }
    uint32_t U32() { return Get<uint32_t>(); }
    int32_t S32() { return Get<int32_t>(); }
    uint64_t U64() { return Get<uint64_t>(); }
    // The length counts the closing NUL, which must be there: "ab" arrives as 3, 'a', 'b', 0. A
    // length of 0 therefore fails. The bounds test comes before the terminator test, which indexes
    // with the length.
    std::string String()
    {
        const uint32_t n = U32();
        if (!m_ok || n == 0 || n > m_bytes.size() - m_at || m_bytes[m_at + n - 1] != 0) {
            m_ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(m_bytes.data() + m_at), n - 1);
        m_at += n;
        return s;
    }
    Bytes Blob()
    {
        const uint32_t n = U32();
        // The data is padded to four bytes, so 5 bytes take up 8, and the padding is skipped but
        // not returned. Widening first keeps a length near the 32-bit limit from wrapping to a
        // small one.
        const size_t padded = (size_t{n} + 3) / 4 * 4;
        if (!m_ok || padded > m_bytes.size() - m_at) {
            m_ok = false;
            return {};
        }
        Bytes b(m_bytes.begin() + static_cast<ptrdiff_t>(m_at), m_bytes.begin() + static_cast<ptrdiff_t>(m_at + n));
        m_at += padded;
        return b;
    }
    Value ReadValue()
    {
        Value v;
        // The top four bits are masked off before the kind is compared.
        v.kind = U32() & 0x0FFFFFFFu;
        switch (v.kind) {
        case 0:
        case 13: v.number = Get<double>(); break;
        case 1: v.text = String(); break;
        case 2:
        case 3:
        case 6: v.handle = U64(); break;
        case 7: v.number = S32(); break;
        // The 64 bits are taken as signed before the conversion, so all ones gives -1. Beyond 2^53
        // a double may round the number.
        case 10: v.number = static_cast<double>(static_cast<int64_t>(U64())); break;
        // Other kinds consume nothing after the kind word.
        default: break;
        }
        return v;
    }
    // A skip past the end fails the reader and leaves the position where it was.
    void Skip(size_t n) { m_at = m_ok && n <= m_bytes.size() - m_at ? m_at + n : (m_ok = false, m_at); }
    bool Ok() const { return m_ok; }
    // True only when the packet was used up exactly, so leftover bytes count as a layout mismatch.
    bool AtEnd() const { return m_ok && m_at == m_bytes.size(); }

private:
    const Bytes& m_bytes;
    size_t m_at;
    bool m_ok = true;
};

// A request's payload.
struct Payload {
    Bytes bytes;
    // The appenders return the payload itself, so a chain of calls reads in the order of the
    // bytes.
    Payload& U32(uint32_t v)
    {
        PutU32(bytes, v);
        return *this;
    }
    // The low word goes first, which makes the eight bytes little-endian as a whole.
    Payload& U64(uint64_t v) { return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32)); }
    Payload& F64(double v)
    {
        uint64_t bits;
        memcpy(&bits, &v, 8);
        return U64(bits);
    }
    Payload& String(const std::string& text)
    {
        // The length includes the closing NUL, matching what Reader::String expects.
        U32(static_cast<uint32_t>(text.size() + 1));
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return *this;
    }
};

// One debugger connection on loopback.
class Client {
public:
    ~Client() { Close(); }
    // Does not release a descriptor already held, so Close must come before a second Connect.
    // After a failed connect the socket stays in m_fd until Close or the destructor.
    bool Connect(int port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    void Close()
    {
        if (m_fd >= 0) close(m_fd);
        // The reset makes a second Close do nothing, including the one from the destructor.
        m_fd = -1;
    }
    // The engine's connect handshake: its greeting, the answer, its confirmation.
    bool Handshake()
    {
        char greeting[kHandshakeGreetingSize];
        if (!Read(greeting, sizeof greeting) || memcmp(greeting, kHandshakeGreeting, sizeof greeting) != 0) return false;
        Payload answer;
        answer.U32(kHandshakeAnswer1).U32(kHandshakeAnswer2).U32(kHandshakeAnswerSize).U32(kHandshakeAnswerPad);
        SendBytes(answer.bytes);
        uint32_t confirmation[3];
        // Only the first word is compared, but all 12 bytes must be read, or the rest would be
        // taken for the start of the next reply.
        return Read(confirmation, sizeof confirmation) && confirmation[0] == kHandshakeConfirm1;
    }
    // Sends the token as command 0. True means the handshake succeeded and the token was handed to
    // SendBytes; no reply is read here, so it does not say that the token was accepted.
    bool Open(int port, const std::string& token)
    {
        if (!Connect(port) || !Handshake()) return false;
        Send(0, Payload().String(token));
        return true;
    }
    void Send(uint32_t command, const Payload& payload = {})
    {
        Payload packet;
        packet.U32(kDebugMagic).U32(kDebugRequestHeaderWord);
        // The length covers the 16 bytes of the four header words as well: a payload of 7 bytes
        // gives 23.
        packet.U32(static_cast<uint32_t>(16 + payload.bytes.size())).U32(command);
        packet.bytes.insert(packet.bytes.end(), payload.bytes.begin(), payload.bytes.end());
        SendBytes(packet.bytes);
    }
    // The next reply whole (its header included); empty when the link
    // closed or nothing came.
    Bytes Reply()
    {
        uint32_t header[3];
        // The second word is the length of the whole reply with these 12 bytes, so a smaller one
        // is refused; a length of 20 leaves 8 bytes to read.
        if (!Read(header, sizeof header) || header[0] != kDebugMagic || header[1] < 12) return {};
        Bytes reply(header[1]);
        memcpy(reply.data(), header, 12);
        if (header[1] > 12 && !Read(reply.data() + 12, header[1] - 12)) return {};
        return reply;
    }
    // A query and its reply, whose command must be the query's.
    Bytes Ask(uint32_t command, const Payload& payload = {})
    {
        Send(command, payload);
        Bytes reply = Reply();
        uint32_t echoed = 0;
        // The command is the third header word, at byte 8. A mismatched reply has been consumed by
        // then and is dropped.
        if (reply.size() >= 12) memcpy(&echoed, reply.data() + 8, 4);
        return echoed == command ? reply : Bytes{};
    }
    // Everything the runner sends until it closes the link (nullopt: it
    // did not close it in time).
    std::optional<std::string> UntilClosed()
    {
        std::string seen;
        char buffer[256];
        for (const auto end = Deadline(); std::chrono::steady_clock::now() < end;) {
            // Waiting in slices of 50 ms lets the loop look at the deadline again when nothing
            // arrives.
            if (!Readable(50)) continue;
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            // An orderly close gives 0 and a broken link a negative result; both count as closed.
            if (n <= 0) return seen;
            seen.append(buffer, static_cast<size_t>(n));
        }
        return std::nullopt;
    }

    // Bytes as they are (a hostile client's header).
    void SendBytes(const Bytes& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to
            // a closed link into an error instead of a SIGPIPE that would end the test process.
            const ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            // The failure is not reported to the caller, who notices it by the reply that does not
            // come.
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

private:
    // A reply is waited for until the test's deadline.
    static std::chrono::steady_clock::time_point Deadline() { return test_support::TestDeadline(); }
    bool Readable(int ms)
    {
        pollfd entry{m_fd, POLLIN, 0};
        // poll also reports a hang-up or an error here, which the following recv then brings out.
        return poll(&entry, 1, ms) > 0;
    }
    // Gathers exactly n bytes, since TCP may deliver them in pieces. It fails when the link closes
    // or the deadline passes, and bytes taken up to then are not put back.
    bool Read(void* out, size_t n)
    {
        auto* bytes = static_cast<uint8_t*>(out);
        size_t got = 0;
        for (const auto end = Deadline(); got < n && std::chrono::steady_clock::now() < end;) {
            if (!Readable(50)) continue;
            const ssize_t r = recv(m_fd, bytes + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<size_t>(r);
        }
        return got == n;
    }
    int m_fd = -1;
};

// ---- the packets ---------------------------------------------------------------------------

// What the game-structure packet says of this game.
struct Structure {
    // Set at the very end of the parse; while it is false the other fields may be partly filled.
    bool ok = false;
    size_t codeUnits = 0;
    size_t timeLines = 0;
    std::map<std::string, int32_t> codeIndex;  // by unit name
    std::map<int32_t, size_t> codeSize;        // bytecode bytes by code index
    std::map<int32_t, uint32_t> base;          // code-space base by code index
    std::map<int32_t, std::string> variables;  // instance variables by id
    std::map<std::string, uint32_t> emptyRows;  // object name: rows without handlers
    std::vector<uint32_t> roomCode;            // per room: code index or 0xFFFFFFFF
    struct InstanceCode {
        uint32_t codeIndex;
        uint32_t base;
        std::string text;
        uint32_t id;
    };
    std::vector<InstanceCode> instanceCode;
};

// Walks the sections in their fixed order, starting after the 12-byte reply header. Fields without
// a use here are still read, since each one's size is needed to find the next. The tag before a
// section shows whether the one before it was read with the right layout.
inline Structure ReadStructure(const Bytes& packet)
{
    Structure s;
    Reader r(packet, 12);
    if (r.U32() != kDebugTagVersion || r.U32() != 4) return s;
    r.U32();
    if (r.U32() != kDebugTagCode) return s;
    // The count is read once, in the loop's initialiser. Testing Ok() as well stops the loop at
    // the first failed read, so a damaged count cannot keep it spinning.
    for (uint32_t n = r.U32(), i = 0; i < n && r.Ok(); ++i) {
        const auto index = static_cast<int32_t>(r.U32());
        s.codeIndex[r.String()] = index;
        s.codeSize[index] = r.Blob().size();
        ++s.codeUnits;
    }
    if (r.U32() != kDebugTagObjects) return s;
    for (uint32_t n = r.U32(), i = 0; i < n && r.Ok(); ++i) {
        r.Skip(6 * 4);
        const std::string name = r.String();
        uint32_t empty = 0;
        // Each object has 14 rows, present even when they hold no handlers. An object with
        // handlers in two of them is recorded with 12 empty rows.
        for (int type = 0; type < 14; ++type) {
            const uint32_t handlers = r.U32();
            empty += handlers == 0;
            for (uint32_t h = 0; h < handlers && r.Ok(); ++h) {
                r.U32();
                const auto index = static_cast<int32_t>(r.U32());
                // The base is sent as 64 bits; its low 32 are kept.
                s.base[index] = static_cast<uint32_t>(r.U64());
                r.String();
            }
        }
        s.emptyRows[name] = empty;
    }
    if (r.U32() != kDebugTagScripts) return s;
    for (uint32_t n = r.U32(), i = 0; i < n && r.Ok(); ++i) {
        const int32_t index = r.S32();
        // A negative index has no base after it in the packet. Reading one anyway would shift
        // every later field.
        if (index >= 0) s.base[index] = static_cast<uint32_t>(r.U64());
        r.String();
    }
    if (r.U32() != kDebugTagNames) return s;
    // Two lists of plain names come first and are only stepped over. Two lists of id and name
    // follow, of which the second holds the instance variables.
    for (int list = 0; list < 2; ++list)
        for (uint32_t n = r.U32(), i = 0; i < n && r.Ok(); ++i) r.String();
    for (int list = 0; list < 2; ++list)
        for (uint32_t n = r.U32(), i = 0; i < n && r.Ok(); ++i) {
            const int32_t id = r.S32();
            const std::string name = r.String();
            if (list == 1) s.variables[id] = name;
        }
    for (uint32_t n = r.U32(), i = 0; i < n && r.Ok(); ++i) {
        r.String();
        for (uint32_t k = r.U32(), j = 0; j < k && r.Ok(); ++j) {
            r.S32();
            r.String();
        }
    }
    r.U64();
    for (uint32_t n = r.U32(), i = 0; i < n && r.Ok(); ++i) r.String();
    if (r.U32() != kDebugTagRoomCode) return s;
    for (uint32_t n = r.U32(), i = 0; i < n && r.Ok(); ++i) {
        r.String();
        const uint32_t code = r.U32();
        // The base is present only when the room has code. The room is pushed either way, so
        // positions in roomCode match the order of the rooms.
        if (code != 0xFFFFFFFFu) r.U64();
        s.roomCode.push_back(code);
        for (uint32_t m = r.U32(), k = 0; k < m && r.Ok(); ++k) {
            Structure::InstanceCode entry;
            entry.codeIndex = r.U32();
            entry.base = static_cast<uint32_t>(r.U64());
            entry.text = r.String();
            entry.id = r.U32();
            s.instanceCode.push_back(entry);
        }
    }
    if (r.U32() != kDebugTagTimeLines) return s;
    for (uint32_t n = r.U32(), i = 0; i < n && r.Ok(); ++i) {
        r.String();
        for (uint32_t m = r.U32(), k = 0; k < m && r.Ok(); ++k) {
            r.U32();
            r.U32();
            r.U64();
        }
        ++s.timeLines;
    }
    s.ok = r.AtEnd();
    return s;
}

// The status query with the instance list and the globals (flags 1 and 8).
struct Status {
    bool ok = false;
    bool paused = false;
    bool inCode = false;  // stopped inside running code
    uint32_t address = 0;  // the running unit's base
    uint32_t pc = 0;
    uint32_t self = 0;
    std::string output;
    std::string error;  // the runtime error the game stopped for
    std::vector<std::pair<uint32_t, uint32_t>> instances;  // id, object index
};

// Reads the fields in the order sent. The first word decides the layout: a paused game adds its
// position in the code, the output and the error, which a running one leaves out.
inline Status ReadStatus(const Bytes& reply)
{
    Status s;
    Reader r(reply, 12);
    s.paused = r.U32() != 0;
    // Steps over a list of id and value pairs. The values are dropped, but their sizes differ by
    // kind, so each has to be parsed.
    auto entries = [&r]() {
        for (uint32_t n = r.U32(), i = 0; i < n && r.Ok(); ++i) {
            r.S32();
            r.ReadValue();
        }
    };
    if (s.paused) {
        r.U32();
        if (r.U64() != 0) return s;
        const uint64_t address = r.U64();
        // An address of all ones means the game is not stopped inside code; the fields of the code
        // position are then absent.
        s.inCode = address != ~uint64_t{0};
        if (s.inCode) {
            s.address = static_cast<uint32_t>(address);
            s.pc = r.U32();
            s.self = r.U32();
            r.U32();
            if (r.U32() != 0 || r.U32() != 0 || r.U32() != 0xFFFFFFFFu) return s;  // no locals, self or call stack asked for
        }
        entries();
        s.output = r.String();
    } else {
        entries();
    }
    r.Skip(6 * 4);
    for (uint32_t n = r.U32(), i = 0; i < n && r.Ok(); ++i) {
        // The id is read in its own statement because the order in which call arguments are
        // evaluated is not fixed; two reads inside the call could swap id and object index.
        const uint32_t id = r.U32();
        s.instances.emplace_back(id, r.U32());
    }
    if (s.paused) {
        if (r.U32() != 0 || r.U32() != 0) return s;  // no settings or surfaces asked for
        s.error = r.String();
    }
    s.ok = r.AtEnd();
    return s;
}

}  // namespace debugger_test
