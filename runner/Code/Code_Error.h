// Runtime errors of game code and of the built-ins, and the error report.
//
// Every runtime error ends in one path: the message is formatted (at most
// 1023 characters), wrapped in a report naming the running event (or time
// line, or shader) and the SCRIPT_FRAME chain, shown in the error dialog,
// written to the release console as "ERROR!!! :: <report>\n", kept as the
// last error, and then the process ends, unless the game was started by a
// game change with a return target: game end (-100) is then requested and
// control returns to the caller.
//
// What the report needs from modules that own it (object and time-line names,
// input, the window, the bytecode interpreter, the debugger) comes through
// the hooks below; each has a harmless default, and passing null to a setter
// restores the default. Ending the process goes through one exit hook.
//
// Main thread only; nothing here is locked.
#pragma once

#include <cstdarg>
#include <cstdint>

struct CSharedString;
struct VM_FRAME;  // the running bytecode interpreter's state

// ---------------------------------------------------------------------------
// Raising errors

// Fatal runtime error of compiled code or a built-in. Returns only during a
// debugger watch (the error is muted), when the game has a return target, or
// when a test replaced the handler or the exit hook. Ends the process with
// exit code 1 otherwise.
void VM_ScriptError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VM_ScriptErrorV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The same for the bytecode interpreter's handlers. Always sets the
// runtime-error flag; during a watch it stops the interpreter (through the
// exec-stop hook) and returns. The process exit code is -1 (status 255).
void VM_ExecError(VM_FRAME* vm, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Test seam: a handler receives the formatted message of VM_ScriptError and
// VM_ExecError in place of the report and the end of the game. Installs a
// handler (null restores the default, the full error path) and returns the
// previous one.
using ScriptErrorHandler = void (*)(const char* message);
ScriptErrorHandler VM_SetScriptErrorHandler(ScriptErrorHandler handler);

// ---------------------------------------------------------------------------
// Reporting

// Builds the full report of a message (header, call stack) and shows it
// through Error_Show unless a fatal error is already in progress. Control
// comes back to the caller; a fatal report has asked the game to quit.
// During a watch this and Error_Show only set the runtime-error flag.
void Error_ReportRuntime(const char* message, bool fatal);
// "<what> : out of memory" as a runtime error the game goes on from (what
// null: the built-in being called): what a pool or container that grows on
// the game's demand answers when its memory runs out.
void Error_ReportOutOfMemory(const char* what = nullptr);

// Shows a finished text: the dialog (unless "-noerrors" or headless), the
// console line (a fatal error of a headless run also on standard error), the
// last error and the error-occurred flag. An Abort answer
// to an ignorable error makes it fatal; a fatal error sets the fatal flag,
// requests quit (-400) and posts the quit message.
void Error_Show(const char* text, bool fatal);

// Lays the text out for the dialog (a line of 43 underscores first, CR LF
// line breaks, tabs as 7 spaces) and shows it; true when the answer is Abort.
bool Error_Dialog(const char* text, bool canIgnore);

// The dialog text of Error_Dialog, in a memory-manager block the caller
// frees: at most 2 * strlen(text) + 255 characters.
char* Error_DialogText(const char* text);

// Names for the event line of an error report. Each returns a static buffer
// (or a constant text) that the next call of the same function may replace.
const char* Error_GetEventName(int32_t type, int32_t number);
const char* Error_GetKeyName(int32_t key);
const char* Error_GetMouseEventName(int32_t number);
const char* Error_GetOtherEventName(int32_t number);
const char* Error_GetAsyncEventName(int32_t number);

// ---------------------------------------------------------------------------
// Error state

extern bool g_ErrorWatch;             // set while the debugger evaluates a watch
extern bool g_RuntimeError;           // the code just run raised an error
extern bool g_ErrorOccurred;          // an error was shown (error_occurred)
extern bool g_FatalErrorInProgress;   // a fatal error was shown: show no more

// The last shown error (error_last); null before the first one. Borrowed.
CSharedString* Error_GetLastError();
// "" before the first error.
const char* Error_GetLastErrorText();
// Makes the record the last error, taking one more reference to it (null
// clears it); the old record is released.
void Error_SetLastError(CSharedString* record);

// The runner's options that decide how errors are shown and what ends.
struct ErrorOptions {
    bool displayErrors = true;     // off with "-noerrors"
    bool abortOnAllErrors = false; // archive option: every error is fatal
    bool headless = false;         // "-headless": no dialogs
    bool hasReturnTarget = false;  // started with "-exit": a fatal error ends the game, not the process
};
extern ErrorOptions g_ErrorOptions;

// The room-change request read at the end of every frame: -1 nothing
// pending, a room index, -100 end the game, -200 restart, -400 quit.
extern int32_t RoomChangeRequest;

// Every flag cleared, the last error released, options, event context and
// room-change request back to their start values (hooks are kept). For tests
// and a full restart.
void Error_Reset();

// ---------------------------------------------------------------------------
// Current event context: saved, set and restored around every event handler
// by event dispatch; the report and the inherited-event built-ins read it.

constexpr int32_t EVENT_TYPE_SHADER = -1;         // a shader is being built
constexpr int32_t EVENT_TYPE_TIMELINE = 100000;   // a time-line moment runs

// What runs, for the report's header: an event's handler (or a time-line
// moment, or a shader's build), the creation code of a room or of a placed
// instance, or code outside all of them (a script a scenario calls, global
// initialisation before the first room). The event variables (event_type and
// the others) read only the event fields.
enum class RunningCode : int32_t {
    Outside = 0,
    Event = 1,
    RoomCreation = 2,      // owner: the room's index
    InstanceCreation = 3,  // owner: the instance's object
};

struct EventContext {
    int32_t objectIndex = -1;  // definition whose handler runs; a time line's index for a moment
    int32_t eventType = 0;
    int32_t eventNumber = 0;   // sub-event; the moment's time for a time line
    int32_t actionIndex = 0;   // stays 0: events hold one action
    RunningCode code = RunningCode::Outside;
    int32_t codeOwner = -1;
};
extern EventContext g_CurrentEvent;

inline EventContext Event_GetCurrent() { return g_CurrentEvent; }
// An event's handler runs. Returns the context it replaced, for the caller
// to restore.
inline EventContext Event_SetCurrent(int32_t objectIndex, int32_t type, int32_t number)
{
    EventContext saved = g_CurrentEvent;
    g_CurrentEvent.objectIndex = objectIndex;
    g_CurrentEvent.eventType = type;
    g_CurrentEvent.eventNumber = number;
    g_CurrentEvent.code = RunningCode::Event;
    return saved;
}
// Creation code runs (the event fields stay as they were). Returns the
// context it replaced.
inline EventContext Event_SetRunningCode(RunningCode code, int32_t owner)
{
    EventContext saved = g_CurrentEvent;
    g_CurrentEvent.code = code;
    g_CurrentEvent.codeOwner = owner;
    return saved;
}
inline void Event_RestoreCurrent(const EventContext& saved) { g_CurrentEvent = saved; }

// ---------------------------------------------------------------------------
// Hooks. Each setter returns the previous hook; null restores the default.

// Name of an object definition. Default: "<undefined>" for every index.
using ErrorNameFn = const char* (*)(int32_t index);
ErrorNameFn Error_SetObjectNameHook(ErrorNameFn fn);
// Name of a time line. Default: "<undefined>".
ErrorNameFn Error_SetTimeLineNameHook(ErrorNameFn fn);
// Name of a room. Default: "<undefined>".
ErrorNameFn Error_SetRoomNameHook(ErrorNameFn fn);
// The names as the report uses them (never null).
const char* Error_ObjectName(int32_t index);
const char* Error_TimeLineName(int32_t index);
const char* Error_RoomName(int32_t index);

// The shader being built when the event type is EVENT_TYPE_SHADER.
// Default: name "<unknown>", vertex stage.
struct ShaderErrorContext {
    const char* name;
    bool fragment;  // the failing stage was the fragment stage
};
using ShaderContextFn = ShaderErrorContext (*)();
ShaderContextFn Error_SetShaderContextHook(ShaderContextFn fn);

// The running bytecode code, when there is one. Default: none.
struct BytecodeErrorContext {
    const char* codeName = nullptr;
    int32_t line = -1;
    const char* sourceLine = nullptr;  // text of the source line, null when unknown
    bool hasDebugInfo = false;
};
// Fills the context and returns true while bytecode runs.
using BytecodeContextFn = bool (*)(BytecodeErrorContext* context);
BytecodeContextFn Error_SetBytecodeContextHook(BytecodeContextFn fn);

// Stops the interpreter (pc to the end of the code, call depth 0) when
// VM_ExecError is raised during a watch. Default: nothing.
using ExecStopFn = void (*)(VM_FRAME* vm);
ExecStopFn Error_SetExecStopHook(ExecStopFn fn);

using ErrorActionFn = void (*)();
// Forgets all input state after an error was shown. Default: nothing.
ErrorActionFn Error_SetClearInputHook(ErrorActionFn fn);
// Lets the display prepare for a modal dialog. Default: nothing.
ErrorActionFn Error_SetBeforeDialogHook(ErrorActionFn fn);
// Posts the window system's quit message. Default: Platform_PostQuit.
ErrorActionFn Error_SetPostQuitHook(ErrorActionFn fn);

// While a debugger is connected its pause loop takes the dialog text in
// place of the dialog, and the answer is not to abort. Default: none.
using ErrorTextFn = void (*)(const char* text);
ErrorTextFn Error_SetDebuggerHook(ErrorTextFn fn);

// The error dialog Error_Dialog opens, installed by the module that shows it
// (IO/IO_ErrorDialog.h) at start-up. It shows the text prepared by
// Error_Dialog (CR LF line breaks) and, when canIgnore, lets the player go
// on; it answers 1 for Abort and 0 for Ignore. Default: no dialog can be
// shown, which standard error says, and the answer is Abort.
struct ErrorFormRecord {
    const char* text;
    bool canIgnore;
};
using ErrorDialogFn = int (*)(const ErrorFormRecord& form);
ErrorDialogFn Error_SetDialogHook(ErrorDialogFn fn);

// Ends the process. Default: flush the consoles and standard streams, then
// std::exit(code). A test hook may return; the caller then returns too.
using ErrorExitFn = void (*)(int code);
ErrorExitFn Error_SetExitHook(ErrorExitFn fn);
// Ends the process with the code through the exit hook (start-up failures
// use it too). Returns only when a test hook returns.
void Error_Exit(int code);
