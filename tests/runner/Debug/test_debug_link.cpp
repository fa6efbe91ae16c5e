/*
 * Exercises the runner's debugger link from the outside, over a real loopback socket, and checks
 * its wire helpers directly on in-memory buffers. A link test opens the listener on a free port,
 * connects a client through greeting, answer, confirmation and token, then sends requests and
 * checks replies by byte offset. The runner's side moves only when it is polled, so the client's
 * reads poll it between waits in the same thread; the dialog test is the exception. Hooks,
 * services, the profiler, frame timing and the room change request are process-wide, so the tests
 * put back what they change.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../console_capture.h"
#include "Buffer/Buffer_Table.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "IO/IO_InputQuery.h"
#include "Debug/Debug_Commands.h"
#include "Debug/Debug_Link.h"
#include "Profiler/Profiler_Main.h"
#include "Debug/Debug_Structure.h"
#include "Debug/Debug_Wire.h"
#include "Memory/Memory_Manager.h"
#include "Networking/Networking_Server.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Variable/Variable_Access.h"
#include "Networking/Networking_Socket.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Main.h"
#include "Run/Run_Modules.h"
#include "Run/Run_Timing.h"
#include "Socket/Platform_Socket.h"
#include "Support/Support_DSGrid.h"
#include "Support/Support_DSList.h"
#include "Support/Support_DSMap.h"
#include "Support/Support_DSPool.h"
#include "VM/VM_Debug.h"
#include "VM/VM_Exec.h"

namespace {

// A debugger on loopback: the connect handshake, packets and replies. The
// runner's side is polled by the test between reads, in this thread.
class DebugClient {
public:
    // A test that stops early at a failed assertion still gives its socket back here.
    ~DebugClient() { Close(); }
    bool Connect(int32_t port)
    {
        m_fd = PlatformSocket_Create(false);
        SocketAddressV4 address;
        address.octet[0] = 127;
        address.octet[3] = 1;
        address.port = static_cast<uint16_t>(port);
        return m_fd >= 0 && PlatformSocket_Connect(m_fd, address) == SOCKET_CONNECTED;
    }
    void Close()
    {
        // The descriptor goes back to -1, so the destructor may follow an explicit Close without
        // closing a number that has since been reused.
        if (m_fd >= 0) PlatformSocket_Close(m_fd);
        m_fd = -1;
    }
    // Reads exactly n bytes while the runner is polled; false when the
    // runner closed the link (or nothing came in time).
    bool Read(void* out, size_t n, bool pollRunner = true)
    {
        // Each of the 400 rounds waits at most 5 ms, so a silent runner costs about two seconds
        // and then gives false. Rounds that bring only part of the data count too, and the loop
        // carries on from the bytes already stored.
        auto* bytes = static_cast<uint8_t*>(out);
        size_t got = 0;
        for (int round = 0; got < n && round < 400; ++round) {
            // Nothing else in this thread drives the runner, so without this poll a request would
            // stay unread and the wait below would run out. It is skipped when another thread is
            // expected to answer.
            if (pollRunner) Debug_Poll();
            SocketPollEntry entry;
            entry.fd = m_fd;
            entry.wantRead = true;
            if (PlatformSocket_Poll(&entry, 1, 5) <= 0 || !entry.readable) continue;
            const int64_t r = PlatformSocket_Recv(m_fd, bytes + got, n - got);
            // Zero means the peer closed and a negative value means an error; both end the read as
            // a failure, even when part of the data arrived.
            if (r <= 0) return false;
            got += static_cast<size_t>(r);
        }
        return got == n;
    }
    // Whether the runner closed the connection (after polling it a while).
    bool ClosedByRunner()
    {
        // Bytes that were still on their way are read one at a time and dropped, so only the end
        // of the stream or an error counts as closed. Running out of rounds means the link is
        // still open.
        uint8_t byte;
        for (int round = 0; round < 400; ++round) {
            Debug_Poll();
            SocketPollEntry entry;
            entry.fd = m_fd;
            entry.wantRead = true;
            if (PlatformSocket_Poll(&entry, 1, 5) <= 0 || !entry.readable) continue;
            const int64_t r = PlatformSocket_Recv(m_fd, &byte, 1);
            if (r <= 0) return true;
        }
        return false;
    }
    void Send(const std::vector<uint8_t>& bytes) { PlatformSocket_Send(m_fd, bytes.data(), bytes.size()); }
    // Three steps in a fixed order: the runner's greeting, the client's four-word answer, the
    // runner's three-word confirmation. Success here does not yet make a debugger connected; the
    // token packet must follow.
    bool Handshake()
    {
        char greeting[kHandshakeGreetingSize];
        // The greeting is read at its full fixed size, but the comparison stops at the first NUL,
        // so what follows the text does not matter.
        if (!Read(greeting, sizeof greeting) || strcmp(greeting, "ZR:Studio-Connect") != 0) return false;
        const uint32_t answer[4] = {kHandshakeAnswer1, kHandshakeAnswer2, kHandshakeAnswerSize, kHandshakeAnswerPad};
        Send(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(answer), reinterpret_cast<const uint8_t*>(answer) + 16));
        uint32_t confirmation[3];
        return Read(confirmation, sizeof confirmation) && confirmation[0] == kHandshakeConfirm1;
    }
    // Words go out in the host's byte order, the same way Word reads them back.
    static void Put32(std::vector<uint8_t>& out, uint32_t v)
    {
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        out.insert(out.end(), b, b + 4);
    }
    // The count includes the closing NUL: "x + 1" is sent as 6 and then six bytes.
    static void PutString(std::vector<uint8_t>& out, const std::string& text)
    {
        Put32(out, static_cast<uint32_t>(text.size() + 1));
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    // A request: the header, then the payload.
    void Request(uint32_t command, const std::vector<uint8_t>& payload = {}, int32_t lengthDelta = 0)
    {
        // The length word covers the 16 header bytes as well as the payload, so a request with a
        // four-byte payload says 20. A nonzero lengthDelta makes it disagree with the bytes really
        // sent.
        std::vector<uint8_t> packet;
        Put32(packet, kDebugMagic);
        Put32(packet, kDebugRequestHeaderWord);
        Put32(packet, static_cast<uint32_t>(16 + payload.size() + lengthDelta));
        Put32(packet, command);
        packet.insert(packet.end(), payload.begin(), payload.end());
        Send(packet);
    }
    void SendToken(const std::string& token)
    {
        // The token travels as a counted string under command 0, and must be the first packet
        // after the handshake.
        std::vector<uint8_t> payload;
        PutString(payload, token);
        Request(0, payload);
    }
    // A whole reply (its header included); empty when none came.
    std::vector<uint8_t> Reply(bool pollRunner = true)
    {
        uint32_t header[3];
        // A reply header is three words: magic, total length, command. The length includes these
        // 12 bytes, so a smaller one is refused; the copy below would otherwise overrun the
        // vector.
        if (!Read(header, sizeof header, pollRunner) || header[0] != kDebugMagic || header[1] < 12) return {};
        std::vector<uint8_t> reply(header[1]);
        memcpy(reply.data(), header, 12);
        if (header[1] > 12 && !Read(reply.data() + 12, header[1] - 12, pollRunner)) return {};
        return reply;
    }

private:
    int m_fd = -1;
};

// Reading past the end gives 0, which looks the same as a real 0. Callers therefore check the size
// of the reply before they trust a zero field.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t v = 0;
    if (at + 4 <= bytes.size()) memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Sets up the link in a private runtime directory and restores the process-wide hooks, services
// and environment afterwards, so that tests can run in any order in one process.
class DebugLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_loop = Run_MainLoopHooks();
        m_modules = Runner_GetModuleHooks();
        m_rooms = Room_GetServices();
        m_vm = VM_GetServices();
        // The process id keeps test processes that run side by side out of each other's directory.
        m_runtime = testing::TempDir() + "debug_link_" + std::to_string(getpid());
        mkdir(m_runtime.c_str(), 0700);
        const char* old = getenv("XDG_RUNTIME_DIR");
        // The text is copied before setenv, which may invalidate the pointer from getenv. The
        // separate flag tells an unset variable from one set to nothing, so TearDown can restore
        // either.
        m_oldRuntime = old ? old : "";
        m_hadRuntime = old != nullptr;
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        Debug_Install();
        FrameTiming_Reset();
    }
    void TearDown() override
    {
        // The link goes down while its own hooks are still installed. This also removes the token
        // file, which has to be gone before the rmdir at the end, since rmdir only takes an empty
        // directory.
        Debug_ShutdownRemoteInterface();
        VM_ClearBreakpoints();
        Profiler_Get().Free();
        RunnerOptions_Free();
        Run_SetMainLoopHooks(m_loop);
        Runner_SetModuleHooks(m_modules);
        Room_SetServices(m_rooms);
        VM_SetServices(m_vm);
        VM_SetDebuggerLink(VMDebuggerLink{});
        Network_SetDebuggerLink(NetworkDebuggerLink{});
        FrameTiming_Reset();
        if (m_hadRuntime) setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
        rmdir(m_runtime.c_str());
    }
    void StartLink()
    {
        // Port 0 lets the system choose a free port, so parallel runs do not collide. Debug_Port
        // then gives the real number, which the clients connect to.
        Runner_Options().debuggerPort = 0;
        ASSERT_TRUE(Debug_InitRemoteInterface());
        ASSERT_TRUE(Debug_IsActive());
        ASSERT_GT(Debug_Port(), 0);
    }
    // A client past the token check.
    void Connect(DebugClient& client)
    {
        // A failed ASSERT in a helper returns from the helper only; the calling test goes on with
        // its next line.
        ASSERT_TRUE(client.Connect(Debug_Port()));
        ASSERT_TRUE(client.Handshake());
        client.SendToken(Debug_Token());
        // The runner sends nothing the client could wait for after the token, so the state itself
        // is polled, up to 50 times.
        for (int i = 0; i < 50 && !Debug_IsConnected(); ++i) Debug_Poll();
        ASSERT_TRUE(Debug_IsConnected());
    }

    // What SetUp found in the process, handed back by TearDown.
    MainLoopHooks m_loop;
    ModuleHooks m_modules;
    RoomServices m_rooms;
    VMServices m_vm;
    std::string m_runtime;
    std::string m_oldRuntime;
    bool m_hadRuntime = false;
};

TEST_F(DebugLinkTest, OffWithoutTheSwitch)
{
    // With no debugger port given, initialising still succeeds but leaves everything off: no token
    // file, no profiler, and ticks that count no frames.
    ASSERT_TRUE(Debug_InitRemoteInterface());
    EXPECT_FALSE(Debug_IsActive());
    Debug_Tick();
    EXPECT_EQ(Debug_State().fpsCount, 0);
    EXPECT_TRUE(Debug_TokenPath().empty());
    EXPECT_FALSE(Profiler_Get().Initialised());
}

TEST_F(DebugLinkTest, TokenFileIsPrivateNamedButNeverPrintedAndRemovedAtShutdown)
{
    std::string text;
    {
        // The capture lasts just for the start, so the text holds the listening line and anything
        // else printed by it.
        ConsoleCapture capture;
        StartLink();
        text = capture.Text();
    }
    const std::string path = m_runtime + "/debugger-" + std::to_string(getpid()) + ".token";
    EXPECT_EQ(Debug_TokenPath(), path);
    ASSERT_EQ(Debug_Token().size(), 32u);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Only the owner may read or write the file, since whoever knows the token can control the
    // game.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(path);
    std::string stored;
    std::getline(in, stored);
    EXPECT_EQ(stored, Debug_Token());
    const std::string expected =
        "Debugger listening on 127.0.0.1:" + std::to_string(Debug_Port()) + ", token in " + path + "\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    // The console names the path of the file but must not show its content.
    EXPECT_EQ(text.find(Debug_Token()), std::string::npos);
    EXPECT_TRUE(Profiler_Get().HistoryMode());
    // A copy is kept because the second StartLink replaces the token.
    const std::string first = Debug_Token();
    Debug_ShutdownRemoteInterface();
    EXPECT_NE(stat(path.c_str(), &st), 0);
    // A new run, a new token.
    StartLink();
    EXPECT_NE(Debug_Token(), first);
}

TEST_F(DebugLinkTest, FirstPacketMustCarryTheToken)
{
    StartLink();
    // One way of failing the token check; each gets a fresh connection that completes the
    // handshake first.
    struct Case {
        const char* name;
        int kind;  // 0 wrong token, 1 another command first, 2 a token cut short, 3 no packet at all (just close)
    };
    for (const Case& c : {Case{"wrong token", 0}, Case{"another command", 1}, Case{"short", 2}}) {
        SCOPED_TRACE(c.name);
        DebugClient client;
        ASSERT_TRUE(client.Connect(Debug_Port()));
        ASSERT_TRUE(client.Handshake());
        if (c.kind == 0) {
            std::string wrong = Debug_Token();
            // One character is changed and the length stays at 32, so only a comparison of the
            // content can refuse it.
            wrong[5] = wrong[5] == 'a' ? 'b' : 'a';
            client.SendToken(wrong);
        } else if (c.kind == 1) {
            // A valid command sent too early must close the link without taking effect, which is
            // why the paused state is checked below.
            client.Request(DEBUG_CMD_PAUSE);
        } else {
            std::vector<uint8_t> payload;
            // The string claims 33 bytes, the 32 of a token and its NUL, but only 8 follow. The
            // packet's own length is right (16 + 4 + 8 = 28), so the refusal has to come from the
            // string's count.
            DebugClient::Put32(payload, 33);
            payload.insert(payload.end(), Debug_Token().begin(), Debug_Token().begin() + 8);
            client.Request(0, payload);
        }
        EXPECT_TRUE(client.ClosedByRunner());
        EXPECT_FALSE(Debug_IsConnected());
        EXPECT_FALSE(Debug_IsPaused());
    }
    // After the refusals the right token still gets in; command 0 is then
    // an unknown command like any other.
    DebugClient client;
    Connect(client);
    // Sent again on a link already past the check. The next reply read is the 16-byte one of the
    // batch, so the repeated token neither answers nor disconnects.
    client.SendToken(Debug_Token());
    client.Request(DEBUG_CMD_BATCH, {0, 0, 0, 0});
    const std::vector<uint8_t> reply = client.Reply();
    EXPECT_EQ(reply.size(), 16u);
    EXPECT_TRUE(Debug_IsConnected());
}

TEST_F(DebugLinkTest, OneClientAtATime)
{
    StartLink();
    DebugClient first;
    Connect(first);
    DebugClient second;
    // The connection itself succeeds; the refusal comes as a message in place of the greeting, and
    // the first client keeps its link.
    ASSERT_TRUE(second.Connect(Debug_Port()));
    char refusal[kHandshakeRefusalSize] = {};
    ASSERT_TRUE(second.Read(refusal, sizeof refusal));
    EXPECT_EQ(memcmp(refusal, "ZR:BYE", 6), 0);
    EXPECT_TRUE(Debug_IsConnected());
}

TEST_F(DebugLinkTest, ControlCommandsAndReplies)
{
    StartLink();
    DebugClient client;
    Connect(client);

    // Batch of nothing: the header and u32 0.
    client.Request(DEBUG_CMD_BATCH, {0, 0, 0, 0});
    std::vector<uint8_t> reply = client.Reply();
    ASSERT_EQ(reply.size(), 16u);
    EXPECT_EQ(Word(reply, 8), static_cast<uint32_t>(DEBUG_CMD_BATCH));
    EXPECT_EQ(Word(reply, 12), 0u);

    // Running status: paused 0, then the globals, pool sizes and instances blocks.
    std::vector<uint8_t> flags;
    DebugClient::Put32(flags, 0x7f);
    client.Request(DEBUG_CMD_STATUS, flags);
    reply = client.Reply();
    // 48 bytes: the 12-byte header, the paused word, an empty globals count, 24 bytes of pool
    // sizes and an empty instances count.
    ASSERT_EQ(reply.size(), 12u + 4 + 4 + 24 + 4);
    EXPECT_EQ(Word(reply, 12), 0u);

    // Pause sends no reply of its own, so the next one read belongs to the status request.
    // Requests are handled in order, so that status already shows the pause.
    client.Request(DEBUG_CMD_PAUSE);
    client.Request(DEBUG_CMD_STATUS, flags);
    reply = client.Reply();
    ASSERT_GE(reply.size(), 12u + 4 + 4 + 8 + 8);
    EXPECT_TRUE(Debug_IsPaused());
    EXPECT_TRUE(Profiler_Get().Suspended());
    EXPECT_EQ(Word(reply, 12), 1u);
    // No code runs: the u64 -1 in place of the code position.
    EXPECT_EQ(Word(reply, 28), 0xFFFFFFFFu);
    EXPECT_EQ(Word(reply, 32), 0xFFFFFFFFu);

    // Paused frames are not counted.
    Debug_Tick();
    EXPECT_EQ(Debug_State().fpsCount, 0);

    client.Request(DEBUG_CMD_SELECTED);
    reply = client.Reply();
    ASSERT_EQ(reply.size(), 16u);
    EXPECT_EQ(Word(reply, 4), 16u);
    // With nothing selected the single payload word is -1.
    EXPECT_EQ(Word(reply, 12), 0xFFFFFFFFu);

    client.Request(DEBUG_CMD_RESUME);
    // Resume has no reply to wait for, so the test polls until the state changes, and gives up
    // after 20 tries.
    for (int i = 0; i < 20 && Debug_IsPaused(); ++i) Debug_Poll();
    EXPECT_FALSE(Debug_IsPaused());
    Debug_Tick();
    EXPECT_EQ(Debug_State().fpsCount, 1);

    // Profile with the profiler on and pacing off; no frame sampled yet, so
    // the average is 0 and the records are a lone s32 0.
    std::vector<uint8_t> profile;
    // The 77 comes back at offset 16 of the reply, which lets a debugger match an answer to its
    // request.
    DebugClient::Put32(profile, 77);
    DebugClient::Put32(profile, 3);
    // The tick after the resume left a count of 1; both fields are cleared so that the average
    // covers no frames and must come out as 0.
    Debug_State().fpsCount = 0;
    Debug_State().fpsTotal = 0;
    client.Request(DEBUG_CMD_PROFILE, profile);
    reply = client.Reply();
    ASSERT_GE(reply.size(), 12u + 24 + 5 + 4);
    EXPECT_EQ(Word(reply, 16), 77u);
    EXPECT_EQ(Word(reply, 20), 0u);
    EXPECT_TRUE(Profiler_Get().Enabled());
    EXPECT_FALSE(FrameTiming_Get().frameSync);
    EXPECT_EQ(Word(reply, reply.size() - 4), 0u);

    client.Request(DEBUG_CMD_RESTART);
    for (int i = 0; i < 20 && RoomChangeRequest != ROOM_CHANGE_RESTART; ++i) Debug_Poll();
    EXPECT_EQ(RoomChangeRequest, ROOM_CHANGE_RESTART);
    // The request is a global that the main loop would act on, so it is cleared before any later
    // test runs a frame.
    RoomChangeRequest = ROOM_CHANGE_NONE;

    // A disconnect resumes, sets frame sync again and turns the profiler off.
    client.Request(DEBUG_CMD_PAUSE);
    for (int i = 0; i < 20 && !Debug_IsPaused(); ++i) Debug_Poll();
    client.Close();
    // The runner learns of the closed socket only by polling it.
    for (int i = 0; i < 50 && Debug_IsConnected(); ++i) Debug_Poll();
    EXPECT_FALSE(Debug_IsConnected());
    EXPECT_FALSE(Debug_IsPaused());
    EXPECT_TRUE(FrameTiming_Get().frameSync);
    EXPECT_FALSE(Profiler_Get().Enabled());
}

TEST_F(DebugLinkTest, ShortOrOversizedPacketsCloseTheLink)
{
    StartLink();
    // A request whose outer length is correct but whose payload holds less than its command needs.
    struct Case {
        const char* name;
        uint32_t command;
        std::vector<uint8_t> payload;
    };
    // The batch count reads as 0x0000FFFF, 65535 entries with none following; the breakpoint count
    // of 2 is followed by just 3 bytes.
    const std::vector<Case> cases = {
        {"a step without its kind", DEBUG_CMD_STEP, {}},
        {"a batch counting more than it holds", DEBUG_CMD_BATCH, {0xff, 0xff, 0, 0}},
        {"breakpoints counting past the end", DEBUG_CMD_BREAKPOINTS, {2, 0, 0, 0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebugClient client;
        // The case before has closed its link, so each one connects anew. That this works shows
        // the listener outlives a client that broke the format.
        Connect(client);
        client.Request(c.command, c.payload);
        EXPECT_TRUE(client.ClosedByRunner());
        EXPECT_FALSE(Debug_IsConnected());
    }
}

TEST_F(DebugLinkTest, OutputKeepsAtMost32766Bytes)
{
    StartLink();
    // 32760 bytes and the 6 after them fill the store exactly to 32766. The single "7" that
    // follows is dropped and the earlier text stays.
    const std::string big(32760, 'x');
    Debug_AppendOutput(big.c_str());
    Debug_AppendOutput("123456");
    EXPECT_EQ(Debug_OutputLength(), 32766);
    Debug_AppendOutput("7");
    EXPECT_EQ(Debug_OutputLength(), 32766);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    Debug_SendOutput(&buffer);
    // The count is 32767, the text and its NUL, so the buffer ends at 4 + 32767 = 32771. Sending
    // also empties the store.
    EXPECT_EQ(Word(std::vector<uint8_t>(buffer.m_data, buffer.m_data + 4), 0), 32767u);
    EXPECT_EQ(buffer.m_position, 4 + 32767);
    EXPECT_EQ(Debug_OutputLength(), 0);
}

TEST_F(DebugLinkTest, PagedDataStructuresAndBufferBlocks)
{
    StartLink();
    DebugClient client;
    Connect(client);
    CDS_List* list = Mem_New<CDS_List>();
    // 51 values are one more than a page of 50, the smallest list that has to be split.
    for (int i = 0; i < 51; ++i) {
        RValue v = RValue_Real(i);
        list->Add(&v);
    }
    const int32_t listIndex = DS_AddList(list);
    const int32_t bufferIndex = Buffer_Create(3000, BUFFER_FIXED, 1);

    struct Page {
        int32_t start;
        uint32_t count;
    };
    // Start -1 asks for everything if it fits on one page: 51 values do not, so only the size
    // comes back. Start 0 then gives 50 values and start 50 the last one.
    for (const Page& page : {Page{-1, 0}, Page{0, 50}, Page{50, 1}}) {
        SCOPED_TRACE(page.start);
        std::vector<uint8_t> payload;
        DebugClient::Put32(payload, 1);
        DebugClient::Put32(payload, 0);
        DebugClient::Put32(payload, static_cast<uint32_t>(listIndex));
        DebugClient::Put32(payload, static_cast<uint32_t>(page.start));
        client.Request(DEBUG_CMD_DS, payload);
        const std::vector<uint8_t> reply = client.Reply();
        ASSERT_GE(reply.size(), 12u + 4 + 12 + 8);
        EXPECT_EQ(Word(reply, 28), 51u);
        EXPECT_EQ(Word(reply, 32), page.count);
        // Each value is a kind word and an f64.
        EXPECT_EQ(reply.size(), 36u + page.count * 12);
        if (page.count == 1) {
            double v;
            memcpy(&v, reply.data() + 40, 8);
            EXPECT_EQ(v, 50.0);
        }
    }

    std::vector<uint8_t> payload;
    DebugClient::Put32(payload, 2);
    DebugClient::Put32(payload, static_cast<uint32_t>(bufferIndex));
    // A 3000-byte buffer has blocks 0 to 2 of 1024 bytes, so block 5 is brought back to block 2.
    // It starts at 2048 and holds 3000 - 2048 = 952 bytes, as checked below.
    DebugClient::Put32(payload, 5);
    DebugClient::Put32(payload, 9999);  // no such buffer
    DebugClient::Put32(payload, 0);
    client.Request(DEBUG_CMD_BUFFERS, payload);
    const std::vector<uint8_t> reply = client.Reply();
    ASSERT_EQ(reply.size(), 12u + 4 + 4 + 24 + 952 + 4 + 4);
    EXPECT_EQ(Word(reply, 20), 3000u);
    EXPECT_EQ(Word(reply, 36), 2048u);
    EXPECT_EQ(Word(reply, 40), 952u);
    // An index with no buffer behind it gets -1 where the size would be and nothing more, so the
    // items around it can still be read.
    EXPECT_EQ(Word(reply, reply.size() - 4), 0xFFFFFFFFu);
    Buffer_Free(bufferIndex);
    DS_FreeAllPools();
}

TEST(DebugWire, CountHeaderPaging)
{
    // Sizes and starts around the page limit of 50, with the count expected in the header and the
    // start expected back through the pointer.
    struct Case {
        int32_t size, start;
        int32_t count, usedStart;
    };
    // With start -1, 50 values are all sent from 0, while 51 give a count of 0. A start of 60 in
    // 51 writes 51 - 60 = -9 to the header, yet the returned count is 0, so a caller looping over
    // it sends nothing.
    for (const Case& c : {Case{51, -1, 0, 0}, Case{50, -1, 50, 0}, Case{51, 0, 50, 0}, Case{51, 50, 1, 50},
                          Case{51, 60, -9, 60}}) {
        Buffer_Standard buffer(16, BUFFER_GROW, 1);
        int32_t start = c.start;
        const int32_t sent = Debug_WriteCountHeader(&buffer, c.size, &start);
        int32_t words[2];
        memcpy(words, buffer.m_data, 8);
        EXPECT_EQ(words[0], c.size);
        EXPECT_EQ(words[1], c.count);
        EXPECT_EQ(sent, std::max(0, c.count));
        EXPECT_EQ(start, c.usedStart);
    }
}

TEST(DebugWire, RequestReadsStopAtTheEnd)
{
    // A count of 5, then "abcd" with its NUL, then one spare byte. The tests shorten the length
    // they pass in to cut this at different places.
    const uint8_t bytes[] = {5, 0, 0, 0, 'a', 'b', 'c', 'd', 0, 7};
    DebugRequest ok(bytes, 9);
    EXPECT_EQ(ok.String(), "abcd");
    EXPECT_TRUE(ok.Ok());
    // Eight bytes leave four after the count, too few for the five it promises.
    DebugRequest noNul(bytes, 8);
    noNul.String();
    EXPECT_FALSE(noNul.Ok());
    // Three bytes cannot make a word: the read gives 0, and only Ok tells that from a real 0.
    DebugRequest shortWord(bytes, 3);
    EXPECT_EQ(shortWord.U32(), 0u);
    EXPECT_FALSE(shortWord.Ok());
    DebugRequest huge(bytes, 10);
    EXPECT_EQ(huge.Count(1), 5u);  // 5 items of a byte fit in the 6 left
    DebugRequest tooMany(bytes, 10);
    // Five items of two bytes need 10 and 6 are left, so the count becomes 0 and the request is
    // marked as failed. A loop over the count then does nothing.
    EXPECT_EQ(tooMany.Count(2), 0u);
    EXPECT_FALSE(tooMany.Ok());
}

TEST(DebugWire, BlobPadsToFourAndReferencesGetHandles)
{
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Debug_WriteBlob(&buffer, ten, 10);
    // The 4-byte count and ten bytes end at 14, and two zero bytes bring the position to 16.
    EXPECT_EQ(buffer.m_position, 16);
    EXPECT_EQ(buffer.m_data[14], 0);
    EXPECT_EQ(buffer.m_data[15], 0);

    DebugReferenceTable table;
    int a = 0, b = 0;
    RValue pa;
    pa.ptr = &a;
    pa.flags = 0;
    pa.kind = VALUE_PTR;
    RValue pb = pa;
    pb.ptr = &b;
    const RValue number = RValue_Real(1);
    // Handles count up from 1 in the order values are first seen, and the same pointer gets the
    // same handle again. A plain number gets 0, so 0 can stand for no reference and Find must
    // refuse it.
    EXPECT_EQ(table.HandleOf(&pa), 1u);
    EXPECT_EQ(table.HandleOf(&pb), 2u);
    EXPECT_EQ(table.HandleOf(&pa), 1u);
    EXPECT_EQ(table.HandleOf(&number), 0u);
    ASSERT_NE(table.Find(2), nullptr);
    EXPECT_EQ(table.Find(2)->ptr, &b);
    EXPECT_EQ(table.Find(3), nullptr);
    EXPECT_EQ(table.Find(0), nullptr);
}

}  // namespace

namespace {

// Walks a reply field by field. It refers to the vector and does not copy it, so the reply must
// outlive the cursor.
struct Cursor {
    const std::vector<uint8_t>& bytes;
    size_t at;
    uint32_t U32()
    {
        const uint32_t v = Word(bytes, at);
        at += 4;
        return v;
    }
    std::string String()
    {
        const uint32_t n = U32();
        // The count includes the NUL, which is left out of the text; a count of 0 has no NUL to
        // leave out.
        std::string text(reinterpret_cast<const char*>(bytes.data() + at), n ? n - 1 : 0);
        at += n;
        return text;
    }
    void Blob()
    {
        const uint32_t n = U32();
        // Blobs are padded to whole words: 10 bytes take (10 + 3) / 4 * 4 = 12.
        at += (n + 3) / 4 * 4;
    }
};

TEST_F(DebugLinkTest, GameStructureParsesBack)
{
    Object_Init();
    // An object without events, added before the request, gives the walk a record it can
    // recognise.
    const int32_t object = Object_Add();
    StartLink();
    DebugClient client;
    Connect(client);
    client.Request(DEBUG_CMD_GAME_STRUCTURE);
    const std::vector<uint8_t> reply = client.Reply();
    ASSERT_GE(reply.size(), 24u);
    // Starts behind the 12-byte reply header.
    Cursor c{reply, 12};
    EXPECT_EQ(c.U32(), kDebugTagVersion);
    EXPECT_EQ(c.U32(), 4u);
    EXPECT_EQ(c.U32(), 0u);  // os_type as the game sees it
    EXPECT_EQ(c.U32(), kDebugTagCode);
    // The unit count is read once, in the initialiser, and each unit is then passed over. A wrong
    // size anywhere would move the cursor and make the next tag check fail.
    for (uint32_t units = c.U32(), i = 0; i < units; ++i) {
        c.U32();
        c.String();
        c.Blob();
    }
    EXPECT_EQ(c.U32(), kDebugTagObjects);
    const uint32_t objects = c.U32();
    bool found = false;
    for (uint32_t i = 0; i < objects && c.at < reply.size(); ++i) {
        const uint32_t index = c.U32();
        for (int w = 0; w < 5; ++w) c.U32();
        c.String();
        uint32_t handlers = 0;
        // Only the 14 row counts are read, not the handlers that would follow a nonzero one. The
        // walk stays in step only while the objects have no handlers.
        for (int row = 0; row < 14; ++row) handlers += c.U32();
        if (static_cast<int32_t>(index) == object) {
            found = true;
            EXPECT_EQ(handlers, 0u);  // 14 empty rows
        }
    }
    EXPECT_TRUE(found);
    // Finding the next tag exactly here shows that the object records were read to their end.
    EXPECT_EQ(c.U32(), kDebugTagScripts);
    Object_FreeAll();
}

}  // namespace

namespace {

// The dialog function takes no context argument, so the test passes the client in and gets the
// reply back through these globals.
DebugClient* g_dialogClient = nullptr;
std::vector<uint8_t> g_dialogReply;

// A dialog that stays up while the debugger asks for the status: only the
// poll thread can answer it.
void SlowDialog(const DialogRequest&, DialogAnswer* answer)
{
    std::vector<uint8_t> flags;
    DebugClient::Put32(flags, 0);
    g_dialogClient->Request(DEBUG_CMD_STATUS, flags);
    // Read without polling: the main thread is held inside the dialog, and polling from here would
    // answer the request itself and hide a poll thread that does not work.
    g_dialogReply = g_dialogClient->Reply(false);
    answer->ok = true;
}

TEST_F(DebugLinkTest, AModalDialogKeepsTheLinkServed)
{
    StartLink();
    DebugClient client;
    Connect(client);
    g_dialogClient = &client;
    g_dialogReply.clear();
    DialogBackend backend;
    backend.modal = SlowDialog;
    InputQuery_SetBackend(backend);
    InputQuery_ShowMessage("caption", "text");
    // The default backend returns before the first assertion, so a failure cannot leave the slow
    // dialog installed for later tests.
    InputQuery_SetBackend(InputQuery_DefaultBackend());
    ASSERT_EQ(g_dialogReply.size(), 12u + 4 + 4 + 24 + 4);
    EXPECT_EQ(Word(g_dialogReply, 8), static_cast<uint32_t>(DEBUG_CMD_STATUS));
    // The thread has ended: the main thread polls again.
    client.Request(DEBUG_CMD_BATCH, {0, 0, 0, 0});
    EXPECT_EQ(client.Reply().size(), 16u);
}

}  // namespace

namespace {

TEST(DebugWire, CodeSpaceGivesEachUnitItsOwnRange)
{
    std::vector<CCode*> units;
    // A size that is not a whole number of words, a unit with no bytecode, and a plain one. Their
    // ranges start at 0x10000, 0x1000C and 0x10010.
    const int32_t sizes[] = {10, 0, 8};
    for (int32_t i = 0; i < 3; ++i) {
        CCode* unit = new CCode(i, 0);
        if (sizes[i] > 0) {
            unit->code = new VMBuffer();
            unit->code->size = sizes[i];
        }
        units.push_back(unit);
    }
    DebugCodeSpace space;
    EXPECT_EQ(space.BaseOf(units[0]), 0x10000u);
    EXPECT_EQ(space.BaseOf(units[1]), 0x1000Cu);  // 10 bytes rounded up to a word
    EXPECT_EQ(space.BaseOf(units[2]), 0x10010u);  // a unit without bytecode still takes a word
    const CCode* code = nullptr;
    int32_t offset = -1;
    // 0x10008 is 8 bytes into the first unit and within its 10. 0x1000A would be offset 10, which
    // lies in the rounding gap before the next unit and belongs to none.
    ASSERT_TRUE(space.Locate(0x10008, &code, &offset));
    EXPECT_EQ(code, units[0]);
    EXPECT_EQ(offset, 8);
    EXPECT_FALSE(space.Locate(0x1000A, &code, &offset));  // past the unit's bytes
    EXPECT_FALSE(space.Locate(0x1000C, &code, &offset));  // no bytecode there
    // 0x10014 - 0x10010 = 4, inside the third unit's 8 bytes.
    ASSERT_TRUE(space.Locate(0x10014, &code, &offset));
    EXPECT_EQ(code, units[2]);
    EXPECT_EQ(offset, 4);
    EXPECT_FALSE(space.Locate(0xFFFF, &code, &offset));
    // An address goes out as 64 bits with its top bit extended, so 0x80000000 fills the upper half
    // with ones.
    EXPECT_EQ(DebugCodeSpace::Wire(0x80000000u), 0xFFFFFFFF80000000ull);
    for (CCode* unit : units) delete unit;
}

}  // namespace

namespace {

TEST_F(DebugLinkTest, DataStructureWritesStayInside)
{
    StartLink();
    DebugClient client;
    Connect(client);
    CDS_List* list = Mem_New<CDS_List>();
    CDS_Map* map = Mem_New<CDS_Map>();
    for (int i = 0; i < 3; ++i) {
        RValue v = RValue_Real(i);
        list->Add(&v);
        RValue k = RValue_Real(100 + i);
        map->Add(&k, &v);
    }
    const int32_t listIndex = DS_AddList(list);
    const int32_t mapIndex = DS_AddMap(map);
    const int32_t gridIndex = DS_CreateGrid(2, 2);
    const int32_t stackIndex = DS_CreateStack();
    // One write request and whether it should be stored. The last two numbers are the place: a
    // list or map uses the position only, a grid uses position and row.
    struct Case {
        uint32_t kind;
        int32_t index, position, row;
        uint32_t stored;
    };
    // The list and the map hold 3 entries, so position 2 is the last valid one and 3 is just
    // outside; the 2 by 2 grid refuses 2 in either direction. An unknown index, an empty stack and
    // an unknown kind are refused as well.
    const Case cases[] = {
        {0, listIndex, 1, 0, 1},  {0, listIndex, 3, 0, 0},  {0, listIndex, -1, 0, 0}, {0, 777, 0, 0, 0},
        {1, mapIndex, 2, 0, 1},   {1, mapIndex, 3, 0, 0},   {5, gridIndex, 1, 1, 1},  {5, gridIndex, 2, 0, 0},
        {5, gridIndex, 0, 2, 0},  {2, stackIndex, 0, 0, 0}, {9, listIndex, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.position << "," << c.row);
        std::vector<uint8_t> payload;
        for (uint32_t w : {c.kind, static_cast<uint32_t>(c.index), static_cast<uint32_t>(c.position),
                           static_cast<uint32_t>(c.row), 0u})
            DebugClient::Put32(payload, w);
        const double value = 42.0;
        payload.insert(payload.end(), reinterpret_cast<const uint8_t*>(&value),
                       reinterpret_cast<const uint8_t*>(&value) + 8);
        client.Request(DEBUG_CMD_DS_WRITE, payload);
        const std::vector<uint8_t> reply = client.Reply();
        // A refused write still gets a reply, with 0 in its only word, and the link stays open for
        // the next case.
        ASSERT_EQ(reply.size(), 16u);
        EXPECT_EQ(Word(reply, 12), c.stored);
    }
    // The reply alone does not prove the write, so the values are read back from the structures.
    EXPECT_EQ(list->Get(1)->val, 42.0);
    EXPECT_EQ(DSGrid_Get(gridIndex)->Cell(1, 1)->val, 42.0);
    DS_FreeAllPools();
}

}  // namespace

namespace {

TEST_F(DebugLinkTest, ArraysByTheHandlesSentOnly)
{
    StartLink();
    DebugClient client;
    Connect(client);
    RValue array = RValue_Undefined();
    RValue_SetNewArray(&array);
    // Row 0 gets three values and row 1 a single one, so the reply has to carry a length for each
    // row.
    for (int32_t j = 0; j < 3; ++j) {
        const RValue v = RValue_Real(j + 10);
        ASSERT_TRUE(CSharedArray_StoreInPlace(array.pArr, &v, 0, j));
    }
    const RValue last = RValue_Real(99);
    ASSERT_TRUE(CSharedArray_StoreInPlace(array.pArr, &last, 1, 0));
    CDS_List* list = Mem_New<CDS_List>();
    list->Add(&array);
    // The test gives up its own reference; from here on the list is what keeps the array for the
    // requests below.
    RValue::Free(&array);
    const int32_t listIndex = DS_AddList(list);

    std::vector<uint8_t> payload;
    for (uint32_t w : {1u, 0u, static_cast<uint32_t>(listIndex), 0xFFFFFFFFu}) DebugClient::Put32(payload, w);
    client.Request(DEBUG_CMD_DS, payload);
    std::vector<uint8_t> reply = client.Reply();
    ASSERT_EQ(reply.size(), 36u + 12);
    // The upper four bits of the kind word are masked off before comparing.
    EXPECT_EQ(Word(reply, 36) & 0x0FFFFFFF, static_cast<uint32_t>(VALUE_ARRAY));
    // A handle is valid for a request only after the runner has sent it, so the list is fetched
    // first and the arrays second.
    const uint32_t handle = Word(reply, 40);
    EXPECT_GE(handle, 1u);
    EXPECT_EQ(Word(reply, 44), 0u);  // a handle, no address

    payload.clear();
    DebugClient::Put32(payload, 2);
    // The second reference is 100 above the one received and was not handed out, so it must be
    // answered as an array without rows.
    for (uint64_t reference : {uint64_t{handle}, uint64_t{handle + 100}}) {
        DebugClient::Put32(payload, static_cast<uint32_t>(reference));
        DebugClient::Put32(payload, 0);
        DebugClient::Put32(payload, 0xFFFFFFFFu);  // start -1
    }
    client.Request(DEBUG_CMD_ARRAYS, payload);
    reply = client.Reply();
    // rows 2, start 0, sent 2; a row of 3 values, a row of 1; then the
    // unknown handle: no rows.
    ASSERT_EQ(reply.size(), 12u + 4 + (8 + 12 + 4 + 36 + 4 + 12) + (8 + 12));
    EXPECT_EQ(Word(reply, 24), 2u);
    EXPECT_EQ(Word(reply, 28), 0u);
    EXPECT_EQ(Word(reply, 32), 2u);
    EXPECT_EQ(Word(reply, 36), 3u);
    // The last 12 bytes belong to the unknown handle, and its row count comes first among them.
    EXPECT_EQ(Word(reply, reply.size() - 12), 0u);
    DS_FreeAllPools();
}

}  // namespace

namespace {

TEST_F(DebugLinkTest, WatchesWithFixUpsOutsideTheirCodeAreNotEvaluated)
{
    StartLink();
    DebugClient client;
    Connect(client);
    std::vector<uint8_t> payload;
    DebugClient::Put32(payload, 2);
    struct W {
        uint32_t id;
        uint32_t exitOffset;
    };
    // The code is 8 bytes long: offset 4000 lies far beyond it, and offset 2 lies inside but not
    // on a word. Both must be caught before anything is patched or run.
    for (const W& w : {W{7, 4000}, W{8, 2}}) {
        DebugClient::Put32(payload, w.id);
        DebugClient::PutString(payload, "x + 1");
        DebugClient::Put32(payload, 8);  // two words of code
        for (int i = 0; i < 8; ++i) payload.push_back(0);
        DebugClient::Put32(payload, 0);  // no variables
        DebugClient::Put32(payload, 0);  // no functions
        DebugClient::Put32(payload, 0);  // no strings
        DebugClient::Put32(payload, 1);
        DebugClient::Put32(payload, w.exitOffset);
    }
    client.Request(DEBUG_CMD_WATCHES, payload);
    const std::vector<uint8_t> reply = client.Reply();
    const std::string unable = "Unable to evaluate";
    // n, then per watch: id, kind 1, counted string.
    ASSERT_EQ(reply.size(), 12u + 4 + 2 * (4 + 4 + 4 + unable.size() + 1));
    EXPECT_EQ(Word(reply, 16), 7u);
    EXPECT_EQ(Word(reply, 20), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data() + 28)), unable);
}

}  // namespace

namespace {

TEST(DebugWire, InstanceRecordHasItsSeventyNineFields)
{
    Object_Init();
    CInstance* instance = new CInstance(12.0f, 34.0f, 100007, 0, false);
    instance->alarm[11] = 5;
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    Debug_WriteInstance(&buffer, instance);
    // 79 words make 316 bytes, and a variable count of 0 brings the record to 320.
    ASSERT_EQ(buffer.m_position, 79 * 4 + 4);
    const std::vector<uint8_t> bytes(buffer.m_data, buffer.m_data + buffer.m_position);
    EXPECT_EQ(Word(bytes, 0), 100007u);
    float x;
    memcpy(&x, bytes.data() + 8, 4);
    EXPECT_EQ(x, 12.0f);
    // Fields are counted from 1 and words from 0, so field 34 sits at word 33.
    EXPECT_EQ(Word(bytes, 33 * 4), 5u);       // alarm 11 is field 34
    EXPECT_EQ(Word(bytes, 56 * 4), 0u);       // no body: phy_active 0
    EXPECT_EQ(Word(bytes, 79 * 4), 0u);       // no variables
    delete instance;
    Object_FreeAll();
}

TEST(DebugWire, InstanceVariablesHeldByTheObjectRuntimeAreSent)
{
    // With script objects on, an instance keeps its variables in its
    // variable map by id, not in slots: the record lists them from there.
    Object_Init();
    // The constructor decides where the instance keeps its variables, so the switch is on just for
    // that call. It goes off before the first assertion, which could end the test early.
    ObjectRuntimeEnabled = true;
    CInstance* instance = new CInstance(0.0f, 0.0f, 100008, 0, false);
    ObjectRuntimeEnabled = false;
    ASSERT_NE(instance->properties, nullptr);
    ASSERT_EQ(instance->slots, nullptr);
    RValue seven = RValue_Real(7.0);
    ASSERT_TRUE(Variable_WriteById(instance, kVariableIdBase + 3, ARRAY_INDEX_NONE, &seven));
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    Debug_WriteInstance(&buffer, instance);
    // The 316 bytes of fields, then a count, an id, a kind and an f64: 316 + 4 + 4 + 4 + 8 = 336.
    // The value therefore starts at 82 * 4 = 328.
    ASSERT_EQ(buffer.m_position, 79 * 4 + 4 + 4 + 4 + 8);
    const std::vector<uint8_t> bytes(buffer.m_data, buffer.m_data + buffer.m_position);
    EXPECT_EQ(Word(bytes, 79 * 4), 1u);
    EXPECT_EQ(Word(bytes, 80 * 4), 100003u);
    EXPECT_EQ(Word(bytes, 81 * 4), static_cast<uint32_t>(VALUE_REAL));
    double value = 0;
    memcpy(&value, bytes.data() + 82 * 4, 8);
    EXPECT_EQ(value, 7.0);
    delete instance;
    Object_FreeAll();
}

}  // namespace

namespace {

// Globals, because the hooks below are lambdas without captures.
int g_ticks = 0;
bool g_paused = true;

TEST(DebugPausedFrame, PacesAndTicksButDoesNotStep)
{
    const MainLoopHooks saved = Run_MainLoopHooks();
    // Starts from a fresh set, not from the saved one, so the only hooks the test supplies are the
    // two it watches.
    MainLoopHooks hooks;
    hooks.debugPaused = [] { return g_paused; };
    hooks.debugTick = [] { ++g_ticks; };
    Run_SetMainLoopHooks(hooks);
    FrameTiming_Reset();
    FrameTiming_Get().unpaced = true;
    Run_SetRunning(true);
    Run_SetStepCounter(0);
    g_ticks = 0;
    g_paused = true;
    // Two paused frames tick the debugger twice and leave the step counter at 0.
    Run_Frame();
    Run_Frame();
    EXPECT_EQ(Run_StepCounter(), 0);
    EXPECT_EQ(g_ticks, 2);
    // A restart asked for while paused waits for the resume.
    RoomChangeRequest = ROOM_CHANGE_RESTART;
    Run_Frame();
    EXPECT_EQ(RoomChangeRequest, ROOM_CHANGE_RESTART);
    // Cleared before the resume, so that the running frame below steps normally instead of acting
    // on the restart.
    RoomChangeRequest = ROOM_CHANGE_NONE;
    g_paused = false;
    Run_Frame();
    EXPECT_EQ(Run_StepCounter(), 1);
    // Three paused frames and one running frame: the tick comes in both states, the step only in
    // the last.
    EXPECT_EQ(g_ticks, 4);
    Run_SetRunning(false);
    Run_SetMainLoopHooks(saved);
    FrameTiming_Reset();
    Run_ResetState();
}

}  // namespace

namespace {

TEST_F(DebugLinkTest, ALargeReplyArrivesWholeOverSeveralSends)
{
    StartLink();
    DebugClient client;
    Connect(client);
    const int32_t bufferIndex = Buffer_Create(3000, BUFFER_FIXED, 1);
    IBuffer* buffer = Buffer_Get(bufferIndex);
    // The bytes follow a known pattern, so the end of the reply can be checked for content as well
    // as for size.
    for (int32_t i = 0; i < 3000; ++i) buffer->m_data[i] = static_cast<uint8_t>(i * 7);
    constexpr uint32_t kItems = 5000;
    std::vector<uint8_t> payload;
    DebugClient::Put32(payload, kItems);
    for (uint32_t i = 0; i < kItems; ++i) {
        DebugClient::Put32(payload, static_cast<uint32_t>(bufferIndex));
        // The items ask for blocks 0, 1 and 2 in turn; the first two are full at 1024 bytes.
        DebugClient::Put32(payload, i % 3);
    }
    client.Request(DEBUG_CMD_BUFFERS, payload);
    // A batch after it must come after all of it.
    client.Request(DEBUG_CMD_BATCH, {0, 0, 0, 0});
    const std::vector<uint8_t> reply = client.Reply();
    // Every third item asks for block 2, which holds 952 bytes.
    ASSERT_EQ(reply.size(), 12u + 4 + kItems * (4 + 24 + 1024) - (kItems / 3) * (1024 - 952));
    // The last item: block 4999 % 3 = 1, bytes 1024 on.
    EXPECT_EQ(reply[reply.size() - 1], static_cast<uint8_t>((2047) * 7));
    // Had the two replies been mixed, the header check in Reply would fail here or the size would
    // differ.
    const std::vector<uint8_t> next = client.Reply();
    EXPECT_EQ(next.size(), 16u);
    Buffer_Free(bufferIndex);
}

}  // namespace

namespace {

TEST(DebugCommands, SurfacesWithoutADeviceCannotBeRead)
{
    std::vector<uint8_t> packet;
    // Built by hand because no link is open: the packet goes straight to the handler. The 20
    // payload bytes are a count of 2 and two pairs of words.
    for (uint32_t w : {kDebugMagic, kDebugRequestHeaderWord, 16u + 20u, static_cast<uint32_t>(DEBUG_CMD_SURFACES), 2u,
                       0u, 0u, 5u, 1u})
        DebugClient::Put32(packet, w);
    Buffer_Standard reply(64, BUFFER_GROW, 1);
    ASSERT_TRUE(ProcessDebugPacket(nullptr, &reply, packet.data(), static_cast<int32_t>(packet.size())));
    const std::vector<uint8_t> bytes(reply.m_data, reply.m_data + reply.m_position);
    ASSERT_EQ(bytes.size(), 12u + 4 + 4 + 4);
    // Each surface that cannot be read takes a single -1, so the reply is 12 + 4 + 4 + 4 = 24
    // bytes, and the header must state that same length.
    EXPECT_EQ(Word(bytes, 4), 24u);
    EXPECT_EQ(Word(bytes, 12), 2u);
    EXPECT_EQ(Word(bytes, 16), 0xFFFFFFFFu);
    EXPECT_EQ(Word(bytes, 20), 0xFFFFFFFFu);
}

}  // namespace
