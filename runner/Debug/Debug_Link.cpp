#include "Debug/Debug_Link.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Debug/Debug_Commands.h"
#include "Debug/Debug_Wire.h"
#include "Graphics/Graphics_ViewPort.h"
#include "Graphics/Graphics_Window.h"
#include "IO/IO_InputQuery.h"
#include "IO/IO_LoadSave.h"
#include "Input/Input_State.h"
#include "Networking/Networking_Server.h"
#include "Networking/Networking_Socket.h"
#include "Networking/Networking_Table.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Instance.h"
#include "Object/Object_InstanceState.h"
#include "Profiler/Profiler_Main.h"
#include "Room/Room_Def.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"
#include "Support/Support_Clock.h"
#include "Thread/Platform_Thread.h"
#include "VM/VM_Debug.h"
#include "VM/VM_Exec.h"

namespace {

// A client goes from AwaitingToken to Connected when its token matches. Closed means its stream
// was shut down but the socket object still exists: packets are ignored until Debug_Poll or OnLeft
// forgets the client and the state returns to None.
enum class ClientState { None, AwaitingToken, Connected, Closed };

constexpr int32_t kOutputCapacity = 32768;
// Limit on the kept text itself. Debug_SendOutput adds a terminating zero, so at most 32767 bytes
// of text and terminator go out.
constexpr int32_t kOutputKept = 32766;
constexpr int64_t kTokenWaitMicros = 10 * 1000000;  // a silent client gives the link back
constexpr size_t kMaxQueued = 256u * 1024u * 1024u;  // a client that never reads is dropped
constexpr int kPauseNapMicros = 2000;
constexpr int kPollThreadNapMicros = 16000;

kqServer* g_server = nullptr;
// The current client, also kept while it is Closed. Calls that name another socket are ignored, so
// this must be reset before the object is freed.
kqSocket* g_client = nullptr;
ClientState g_clientState = ClientState::None;
int64_t g_handshakeTime = 0;
// True only between an accepted token and the end of that session, unlike g_client, which is set
// from the handshake on.
bool g_connected = false;
bool g_paused = false;
// Set at start together with g_paused; the first tick that finds the pause lifted clears it and
// starts the first room.
bool g_waitForDebugger = false;
int64_t g_lastTickTime = 0;
// Last seen button state, so that PickInstance acts once per press and not on each pass while the
// button is held.
bool g_mouseWasDown = false;
std::string g_token;
std::string g_tokenPath;
bool g_outputAllocated = false;
std::string g_output;
std::string g_queue;      // reply bytes the socket has not taken yet
// Sent bytes stay at the front of g_queue and only this offset moves; both are reset once
// everything has gone out.
size_t g_queueStart = 0;  // of what is left in g_queue
CThread* g_pollThread = nullptr;
DebugLinkState g_state;
bool g_polling = false;  // a poll is running (a command must not start another)

DebugLoopServices g_loop;

// ---- the token ------------------------------------------------------------------------

bool MakeToken()
{
    uint8_t bytes[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until all 16 are there. Any other error means no token, and the debugger does not start.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    g_token.clear();
    for (uint8_t b : bytes) {
        // High half first: the byte 0x3f becomes "3f", and 16 bytes give 32 characters.
        g_token += kHex[b >> 4];
        g_token += kHex[b & 15];
    }
    return true;
}

// The token file: $XDG_RUNTIME_DIR (private to the user) when set and
// absolute, else the save area. Its name holds the process id, so that two
// debugged runs never share one (each removes only its own).
bool WriteTokenFile()
{
    char name[64];
    snprintf(name, sizeof name, "debugger-%ld.token", static_cast<long>(getpid()));
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        g_tokenPath = runtime;
        if (g_tokenPath.back() != '/') g_tokenPath += '/';
        g_tokenPath += name;
    } else {
        char path[kLoadSavePathSize];
        if (!LoadSave_SaveFilename(path, sizeof path, name)) return false;
        File_CreateDirectoryFor(path);
        g_tokenPath = path;
    }
    // A token left by an earlier process of this id that ended abnormally is
    // replaced, never written through (it could be a link placed there).
    unlink(g_tokenPath.c_str());
    // O_EXCL makes the open fail if something appeared at the path since the unlink, and mode 0600
    // leaves the file readable by its owner only.
    const int fd = open(g_tokenPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        g_tokenPath.clear();
        return false;
    }
    const std::string line = g_token + "\n";
    // A short write counts as a failure, so no partial token stays on disk and g_tokenPath is
    // empty again.
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    if (!written) {
        unlink(g_tokenPath.c_str());
        g_tokenPath.clear();
    }
    return written;
}

// An empty g_token matches nothing, so no client can get in with an empty string while no token is
// set.
bool TokenMatches(const std::string& offered)
{
    // Compared in constant time: the time taken says nothing of how much matched.
    if (offered.size() != g_token.size() || g_token.empty()) return false;
    // Collects the differing bits of all positions: 'a' against 'b' gives 0x61 ^ 0x62 = 0x03, and
    // later equal characters cannot clear it.
    unsigned char difference = 0;
    for (size_t i = 0; i < g_token.size(); ++i)
        difference |= static_cast<unsigned char>(offered[i] ^ g_token[i]);
    return difference == 0;
}

// ---- sending -----------------------------------------------------------------------------

void ForgetClient()
{
    // Only the pointer is dropped; the socket object is freed elsewhere. The unsent bytes and the
    // connection tables go too, so nothing carries over to the next client.
    g_client = nullptr;
    g_clientState = ClientState::None;
    g_queue.clear();
    g_queueStart = 0;
    Debug_ResetConnectionTables();
}

// Sends what is queued as far as the socket takes it.
void FlushQueue()
{
    if (!g_client || g_clientState == ClientState::Closed) return;
    while (g_queueStart < g_queue.size()) {
        const size_t left = g_queue.size() - g_queueStart;
        // At most 1 MiB is offered per call: a queue of 2.5 MiB goes out in three sends if the
        // socket takes each in full.
        const auto chunk = static_cast<int32_t>(std::min<size_t>(left, 1u << 20));
        const int64_t sent = g_client->Send(g_queue.data() + g_queueStart, chunk);
        // The socket takes nothing more now, or failed. The rest stays queued for the next flush.
        if (sent <= 0) break;
        g_queueStart += static_cast<size_t>(sent);
    }
    if (g_queueStart >= g_queue.size()) {
        g_queue.clear();
        g_queueStart = 0;
    }
}

// ---- the networking layer's calls --------------------------------------------------------

void OnHandshake(kqSocket* client)
{
    // One client at a time (the server takes no second): the token decides
    // whether this one is the debugger.
    g_client = client;
    g_clientState = ClientState::AwaitingToken;
    // Starts the ten seconds that Debug_Poll allows for the token.
    g_handshakeTime = Timing_Time();
}

// Ends the session when the client goes by itself. The state is read before ForgetClient resets
// it. Breakpoints and pause are lifted so that the game does not stay stopped with nobody to
// resume it. After Debug_CloseLink the state is Closed and that work is already done, so it is not
// repeated.
void OnLeft(kqSocket* client)
{
    if (client != g_client) return;
    const bool wasConnected = g_clientState == ClientState::Connected;
    ForgetClient();
    if (!wasConnected) return;
    VM_ClearBreakpoints();
    Debug_SetPaused(false);
    Debug_SetConnected(false);
}

// Checks the header of each packet, then treats it by state. The first two words are skipped here;
// the third is the total size and must equal the received length, so a packet of 100 bytes that
// claims 96 closes the link.
void OnPacket(kqSocket* client, IBuffer* reply, const uint8_t* bytes, int32_t length)
{
    if (client != g_client || g_clientState == ClientState::Closed || g_clientState == ClientState::None) return;
    DebugRequest header(bytes, length);
    header.U32();
    header.U32();
    const uint32_t total = header.U32();
    const uint32_t command = header.U32();
    if (!header.Ok() || total != static_cast<uint32_t>(length) || length < kDebugRequestHeaderSize ||
        length > kDebugMaxRequest) {
        Debug_CloseLink(client, "a packet of a bad length");
        return;
    }
    // Until the token is accepted, only command 0 with the token string is allowed; nothing else
    // reaches ProcessDebugPacket.
    if (g_clientState == ClientState::AwaitingToken) {
        if (command != 0) {
            Debug_CloseLink(client, "the first packet did not carry the token");
            return;
        }
        const std::string offered = header.String();
        if (!header.Ok() || !TokenMatches(offered)) {
            Debug_CloseLink(client, "a wrong token");
            return;
        }
        g_clientState = ClientState::Connected;
        Debug_SetConnected(true);
        return;
    }
    if (!ProcessDebugPacket(client, reply, bytes, length)) Debug_CloseLink(client, "a malformed packet");
}

// ---- the poll thread ----------------------------------------------------------------

uint32_t BackgroundThreadProc(CThread* thread)
{
    // Polls once before looking at the stop request, so even a dialog that closes at once gets one
    // poll.
    Debug_Poll();
    while (!thread->StopRequested()) {
        usleep(kPollThreadNapMicros);
        Debug_Poll();
    }
    return 0;
}

// ---- the pick ---------------------------------------------------------------------------

void PickInstance()
{
    // Selects the instance under the mouse at the moment the left button goes down; holding and
    // releasing change nothing.
    const bool down = IO_PendingInput.mouseHeld[0] != 0;
    if (down == g_mouseWasDown) return;
    g_mouseWasDown = down;
    if (!down) return;
    // Cleared before the search, so a click that hits no instance leaves the selection at -1.
    g_state.selectedInstance = -1;
    int32_t x = 0;
    int32_t y = 0;
    ViewPort_WindowToRoomAny(static_cast<float>(IO_PendingInput.mouseX), static_cast<float>(IO_PendingInput.mouseY),
                             &x, &y);
    if (!RunRoom) return;
    // The first live instance in list order that contains the point wins, even if others overlap
    // it.
    for (CInstance* instance = RunRoom->instances.head; instance; instance = instance->listNext) {
        if (!Instance_IsLive(instance)) continue;
        if (Collision_Point(instance, static_cast<float>(x), static_cast<float>(y), true)) {
            g_state.selectedInstance = instance->id;
            return;
        }
    }
}

void ConsoleLine(const char* text) { Debug_AppendOutput(text); }

// A runtime error while connected: the debugger sees it in the status, the
// game waits in the pause loop instead of a dialog.
void ErrorText(const char* text)
{
    // The error must be in g_state before the pause loop starts, because commands are served
    // inside that loop. The call returns when the pause ends, and the error is then cleared.
    g_state.pendingErrorText = text ? text : "";
    g_state.hasPendingError = true;
    Debug_PauseLoop();
    g_state.pendingErrorText.clear();
    g_state.hasPendingError = false;
}

}  // namespace

// ---- start and end ---------------------------------------------------------------------

bool Debug_InitRemoteInterface()
{
    const DebugLinkOptions options = g_loop.options ? g_loop.options() : DebugLinkOptions{};
    // A negative port means no debugger was asked for. That and a server already open both count
    // as success.
    if (options.debuggerPort < 0 || g_server) return true;
    if (!MakeToken()) {
        Console_Release()->Output("Debugger not started: no random token\n");
        return false;
    }
    g_server = new kqServer(false);
    // Listens for one client on the loopback address only, so other machines cannot reach the
    // port.
    if (g_server->Open(NETWORK_TCP, options.debuggerPort, 1, true, "127.0.0.1") < 0) {
        Console_Release()->Output("Debugger not started: cannot listen on 127.0.0.1:%d\n",
                                  static_cast<int>(options.debuggerPort));
        delete g_server;
        g_server = nullptr;
        g_token.clear();
        return false;
    }
    if (!WriteTokenFile()) {
        Console_Release()->Output("Debugger not started: cannot write the token file\n");
        delete g_server;
        g_server = nullptr;
        g_token.clear();
        return false;
    }
    // The port is read back from the listening socket and not taken from the options.
    Console_Release()->Output("Debugger listening on 127.0.0.1:%d, token in %s\n",
                              static_cast<int>(g_server->mainSocket->port), g_tokenPath.c_str());
    g_waitForDebugger = options.debuggerWait;
    g_paused = false;
    g_state = DebugLinkState{};
    g_lastTickTime = 0;
    // The debugger reads the profile through its own buffer, not a dump.
    if (!options.profileDumped) Profiler_Get().Start(nullptr, 0);
    if (g_waitForDebugger) {
        // The game starts out paused; Debug_Tick does the start of the first room once a resume
        // arrives.
        g_paused = true;
        Console_Release()->Output("...Waiting for debugger to connect...\n");
    }
    return true;
}

// The order matters: the poll thread uses g_server and is stopped first, and
// Debug_StopBackgroundThread does nothing once g_server is null. The client is forgotten before
// the server is deleted, so g_client never points into a deleted server's clients.
void Debug_ShutdownRemoteInterface()
{
    Debug_StopBackgroundThread();
    if (g_connected) {
        VM_ClearBreakpoints();
        Debug_SetConnected(false);
    }
    ForgetClient();
    delete g_server;
    g_server = nullptr;
    if (!g_tokenPath.empty()) unlink(g_tokenPath.c_str());
    g_tokenPath.clear();
    g_token.clear();
    g_paused = false;
    g_waitForDebugger = false;
    g_output.clear();
    g_outputAllocated = false;
}

bool Debug_IsActive() { return g_server != nullptr; }
bool Debug_IsConnected() { return g_connected; }
bool Debug_IsPaused() { return g_paused; }
bool Debug_WaitingForDebugger() { return g_waitForDebugger; }
const std::string& Debug_Token() { return g_token; }
const std::string& Debug_TokenPath() { return g_tokenPath; }
int32_t Debug_Port() { return g_server && g_server->mainSocket ? g_server->mainSocket->port : 0; }
DebugLinkState& Debug_State() { return g_state; }

// Switches everything that depends on a debugger being there. On a disconnect, frame pacing and
// frame sync are restored and the profiler is disabled, so settings the debugger changed do not
// outlast it.
void Debug_SetConnected(bool connected)
{
    g_connected = connected;
    Console_Release()->Output(connected ? "Debugger connected\n" : "Debugger disconnected\n");
    // Console text and runtime errors reach the debugger while it is there.
    Console_SetDebuggerHook(connected ? ConsoleLine : nullptr);
    Error_SetDebuggerHook(connected ? ErrorText : nullptr);
    if (!connected) {
        g_state.framePacing = true;
        if (g_loop.restoreFrameSync) g_loop.restoreFrameSync();
        Profiler_Get().SetEnabled(false);
    }
}

// Also forgets the step position (line -1, no source). Debug_PauseLoop sets g_paused directly
// instead, and so keeps that position.
void Debug_SetPaused(bool paused)
{
    Profiler_Get().SetSuspended(paused);
    g_paused = paused;
    DebugStepState& step = Debug_StepState();
    step.line = -1;
    step.source = nullptr;
    if (!paused) Window_BringToTop();
}

// Shuts the stream down but does not free the socket, since the caller may still be handling a
// packet of this client, as OnPacket is. Debug_Poll removes and deletes it later.
void Debug_CloseLink(kqSocket* client, const char* why)
{
    if (!client || client != g_client) return;
    Console_Release()->Output("Debugger link closed: %s\n", why);
    // The server sees the closed stream at its next poll and lets the client go.
    if (client->handle >= 0) PlatformSocket_Shutdown(client->handle);
    const bool wasConnected = g_clientState == ClientState::Connected;
    g_clientState = ClientState::Closed;
    g_queue.clear();
    g_queueStart = 0;
    if (wasConnected) {
        VM_ClearBreakpoints();
        Debug_SetPaused(false);
        Debug_SetConnected(false);
    }
}

// Returns true when the packet was sent or queued, false when it was refused. If the socket takes
// 600 bytes of a 1000-byte reply, the other 400 are queued.
bool Debug_SendPacket(kqSocket* client, const uint8_t* bytes, int32_t length)
{
    if (!client || client != g_client || g_clientState != ClientState::Connected || length < 0) return false;
    size_t sent = 0;
    // Sends directly only when nothing is waiting; otherwise the new bytes would overtake the
    // older ones.
    if (g_queueStart >= g_queue.size()) {
        const int64_t n = client->Send(bytes, length);
        if (n > 0) sent = static_cast<size_t>(n);
    }
    if (sent < static_cast<size_t>(length)) {
        // Counts only unsent bytes, old and new. Past the limit the link is closed and the packet
        // dropped.
        if (g_queue.size() - g_queueStart + (static_cast<size_t>(length) - sent) > kMaxQueued) {
            Debug_CloseLink(client, "the debugger does not read its replies");
            return false;
        }
        g_queue.append(reinterpret_cast<const char*>(bytes) + sent, static_cast<size_t>(length) - sent);
    }
    return true;
}

// ---- the tick and the pause loop ---------------------------------------------------------

void Debug_Poll()
{
    if (!g_server || g_polling) return;
    g_polling = true;
    // Commands see every instruction word as it is, never a break word.
    const bool armed = VM_BreakpointsArmed();
    if (armed) VM_DisarmBreakpoints();
    // Older replies go out first; the second flush takes what the packets just handled have
    // queued.
    FlushQueue();
    g_server->Process();
    FlushQueue();
    if (g_clientState == ClientState::AwaitingToken && Timing_Time() - g_handshakeTime > kTokenWaitMicros)
        Debug_CloseLink(g_client, "no token came");
    // A refused client leaves the server at once, so the debugger can come
    // in without waiting for the refused one to go.
    if (g_clientState == ClientState::Closed && g_client && g_server->RemoveClient(g_client)) {
        // Reached only after the server has let go of the client, so the socket can be deleted
        // here and its pointer forgotten.
        g_client->Shutdown();
        Network_DeleteDetachedSocket(g_client);
        ForgetClient();
    }
    // Arms again if breakpoints were armed before, or if a command of this poll set the first one.
    if (armed || VM_BreakpointCount() > 0) Debug_ArmBreakpoints();
    g_polling = false;
}

// One pass of the main loop with a debugger: serve the link, then run a frame unless paused. While
// paused, only the link and the instance pick are served.
void Debug_Tick()
{
    if (!g_server) return;
    g_lastTickTime = Timing_Time();
    Debug_Poll();
    if (g_waitForDebugger && !g_paused) {
        // The first resume: the first room starts now, as the game start would have.
        g_waitForDebugger = false;
        const int32_t first = Room_First();
        if (first >= 0 && first < Room_Count()) {
            RoomChangeRequest = first;
            StartRoom(first, true);
        }
        g_paused = false;
    }
    if (g_paused) {
        PickInstance();
        if (g_paused) return;
    }
    const int64_t micros = g_loop.frameWork ? g_loop.frameWork() : 0;
    // Adds the rate this frame's work would allow: 16000 microseconds add 62.5. A time of zero or
    // less adds 0, which avoids a division by zero.
    g_state.fpsTotal += micros > 0 ? static_cast<float>(1000000.0 / static_cast<double>(micros)) : 0.0f;
    g_state.fpsCount += 1;
}

// Holds the game inside this call while the link, the window messages and the pick are still
// served. Returns 1 when a step was asked for, and 0 when the game was resumed, the run ended or
// there is no server.
int Debug_PauseLoop()
{
    if (!g_server) return 0;
    // Clears a pending break request on entry, so it does not outlive the pause.
    Debug_StepState().breakRequest = false;
    g_paused = true;
    Profiler_Get().SetSuspended(true);
    for (;;) {
        PickInstance();
        // Kept fresh during the pause, because the interpreter reads this time through its
        // lastTick hook.
        g_lastTickTime = Timing_Time();
        if (g_loop.processMessages) g_loop.processMessages();
        Debug_Poll();
        if (Debug_StepState().kind >= 0) return 1;
        // A closed window or a quit signal ends the pause with the run.
        if (!g_paused || !g_loop.running || !g_loop.running()) break;
        usleep(kPauseNapMicros);
    }
    return 0;
}

// ---- console output ------------------------------------------------------------------------

void Debug_AppendOutput(const char* text)
{
    if (!text) return;
    if (!g_outputAllocated) {
        g_output.reserve(kOutputCapacity);
        g_outputAllocated = true;
    }
    const size_t length = strlen(text);
    // A text that does not fit is dropped whole, never cut. With 32760 bytes kept, 10 more are
    // dropped, while a later text of 6 still fits.
    if (g_output.size() + length > static_cast<size_t>(kOutputKept)) return;
    g_output.append(text, length);
}

int32_t Debug_OutputLength() { return static_cast<int32_t>(g_output.size()); }

// Writes the length with the terminating zero counted, then the text and the zero: "abc" gives 4
// and four bytes, no text gives 1 and a single zero. The text is then cleared, so each line is
// sent once.
void Debug_SendOutput(IBuffer* buffer)
{
    Debug_WriteU32(buffer, static_cast<uint32_t>(g_output.size() + 1));
    if (!g_output.empty()) buffer->WriteBytes(g_output.data(), 1, static_cast<int32_t>(g_output.size()));
    Debug_WriteU8(buffer, 0);
    g_output.clear();
}

// ---- the poll thread ---------------------------------------------------------------------

void Debug_StartBackgroundThread()
{
    if (!g_server) return;
    Profiler_Get().SetSuspended(true);
    // A thread already running is kept; a second one would poll the same link.
    if (g_pollThread) return;
    Debug_StepState().breakRequest = false;
    g_pollThread = new CThread();
    if (!g_pollThread->Start(BackgroundThreadProc, nullptr)) {
        delete g_pollThread;
        g_pollThread = nullptr;
    }
}

void Debug_StopBackgroundThread()
{
    if (!g_server) return;
    // Returns the profiler to what the pause state asks for: it stays suspended if the game is
    // paused.
    Profiler_Get().SetSuspended(g_paused);
    if (!g_pollThread) return;
    g_pollThread->RequestStop();
    // The thread reads its CThread object in its loop, so it must have ended before the object is
    // deleted. The wait can last the rest of a 16 ms nap.
    g_pollThread->WaitForExit();
    delete g_pollThread;
    g_pollThread = nullptr;
}

// ---- wiring ------------------------------------------------------------------------------

void Debug_SetLoopServices(const DebugLoopServices& services) { g_loop = services; }

void Debug_InstallLink()
{
    NetworkDebuggerLink network;
    network.connected = OnHandshake;
    network.left = OnLeft;
    network.packet = OnPacket;
    Network_SetDebuggerLink(network);

    VMDebuggerLink vm;
    vm.connected = Debug_IsConnected;
    // Wrapped to drop the result; the interpreter's hook does not receive whether a step or a
    // resume ended the pause.
    vm.pauseLoop = [] { Debug_PauseLoop(); };
    vm.tick = Debug_Tick;
    vm.lastTick = [] { return g_lastTickTime; };
    vm.now = Timing_Time;
    VM_SetDebuggerLink(vm);
    // The current services are fetched, one entry is changed and the set is put back, so the other
    // entries keep their values. The room services below are handled the same way.
    VMServices services = VM_GetServices();
    services.profilerSuspend = [] { Profiler_Get().SetSuspended(true); };
    VM_SetServices(services);

    // A modal dialog blocks the main thread: the poll thread serves the link meanwhile.
    DialogModalHooks dialogs;
    dialogs.before = [] {
        if (Debug_IsConnected()) Debug_StartBackgroundThread();
    };
    // Tests for the thread and not for a connection, since the debugger may have left during the
    // dialog and the thread must still be stopped.
    dialogs.after = [] {
        if (g_pollThread) Debug_StopBackgroundThread();
    };
    InputQuery_SetModalHooks(dialogs);

    RoomServices rooms = Room_GetServices();
    rooms.debuggerWaiting = Debug_WaitingForDebugger;
    Room_SetServices(rooms);

}
