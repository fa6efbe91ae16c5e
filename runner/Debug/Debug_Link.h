// The remote debugger link: an outside debugger watches and steers the
// running game over one TCP connection.
//
// Off unless the command line asks for it ("-debugger <port>"): then one
// debugger-mode `kqServer` listens on 127.0.0.1 only, for one client (port 0
// takes a free port). Each run makes a new 128-bit random token, written as
// 32 hex digits to a new mode-0600 file "debugger-<process id>.token" in
// $XDG_RUNTIME_DIR (else the save area) and removed at shutdown, so that
// runs debugged side by side each keep their own; the console names the port
// and the file, never the token. "-debuggerwait" also holds the first room
// until the debugger first resumes the game.
//
// States: inactive (no server: Debug_Tick returns at once) -> listening ->
// handshaken (the connect handshake done; the first debugger packet must be
// command 0 carrying the token as a counted string, else the link closes
// with a log line) -> connected ("Debugger connected") -> paused / running;
// a disconnect frees the breakpoints, resumes the game, turns frame pacing
// and the profiler back to their defaults.
//
// Every later packet is checked before anything is applied: a length word
// outside 16 .. 1 MiB or a short read closes the link; a header announcing
// more than 1 MiB closes it as soon as the header arrives, before any of the
// rest is held (kDebugMaxPacket, Networking_Socket.h). Replies that do not
// go out in one send are queued and sent as the socket takes them.
//
// Main thread, and the poll thread while the main thread waits in a modal
// dialog (Debug_StartBackgroundThread .. Debug_StopBackgroundThread).
#pragma once

#include <cstdint>
#include <string>

class IBuffer;
class kqSocket;

// The start-up step "Debug Init Remote Interface": nothing without
// "-debugger" (Runner_Options().debuggerPort below 0); else the server, the
// token and its file, and the profiler in history mode. False when the
// switch was given and the link could not be opened (the console says why).
bool Debug_InitRemoteInterface();
// Shutdown: the client and the server closed, the token file removed.
void Debug_ShutdownRemoteInterface();

bool Debug_IsActive();      // a debugger server exists
bool Debug_IsConnected();   // a client passed the token check
bool Debug_IsPaused();
void Debug_SetConnected(bool connected);
// Pause and resume as the commands do (the profiler suspended while paused);
// resuming brings the main window to the front.
void Debug_SetPaused(bool paused);
// Whether the first room waits for the debugger's first resume.
bool Debug_WaitingForDebugger();

// The per-frame tick, after the profiler's end of frame.
void Debug_Tick();
// Serves the debugger while the game is paused: 1 when it asked for a step,
// 0 when it resumed (or the run ends).
int Debug_PauseLoop();
// Polls the server once: accepts, reads and answers; sends what is queued.
void Debug_Poll();

// Console text for the debugger (at most 32766 bytes are kept; a line that
// does not fit is dropped whole), and its counted-string form for a reply
// (which empties it).
void Debug_AppendOutput(const char* text);
void Debug_SendOutput(IBuffer* buffer);
int32_t Debug_OutputLength();

// The poll thread around a modal dialog.
void Debug_StartBackgroundThread();
void Debug_StopBackgroundThread();

// The token of this run (tests; never printed) and the file holding it.
const std::string& Debug_Token();
const std::string& Debug_TokenPath();
// The port the server listens on (0 when none).
int32_t Debug_Port();

// Link state the commands share.
struct DebugLinkState {
    float fpsTotal = 0.0f;
    int32_t fpsCount = 0;
    int32_t selectedInstance = -1;
    bool framePacing = true;
    std::string pendingErrorText;
    bool hasPendingError = false;
};
DebugLinkState& Debug_State();

// Sends a reply to the client: what the socket does not take now is queued
// and goes out before anything sent later. False when the link is closed.
bool Debug_SendPacket(kqSocket* client, const uint8_t* bytes, int32_t length);
// Closes the client's link (a refused token, a bad packet): logged, nothing
// more is read from it.
void Debug_CloseLink(kqSocket* client, const char* why);

// What the link reads of the start-up options: the port of "-debugger"
// (below 0: no link), "-debuggerwait", and whether a profile dump file was
// named (then the profiler is not started in history mode).
struct DebugLinkOptions {
    int32_t debuggerPort = -1;
    bool debuggerWait = false;
    bool profileDumped = false;
};
// What the link needs of the main loop, which the loop installs
// (Debug_Install, Run_Modules.h). Null members: the options are the
// defaults above, the last frame took no work, frame pacing and messages
// are left alone, and the run counts as over (a pause loop ends at once).
struct DebugLoopServices {
    DebugLinkOptions (*options)() = nullptr;
    int64_t (*frameWork)() = nullptr;         // microseconds the last frame worked
    void (*restoreFrameSync)() = nullptr;     // frame pacing back on (a disconnect)
    void (*processMessages)() = nullptr;      // the window's events (the pause loop)
    bool (*running)() = nullptr;              // Run_IsRunning
};
void Debug_SetLoopServices(const DebugLoopServices& services);

// Installs the link's hooks into the rooms, the networking layer, the
// interpreter, the modal dialogs, the consoles and the error report.
void Debug_InstallLink();
