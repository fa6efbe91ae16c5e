/*
 * Turns an error in running game code into a report, shows it and decides whether the game goes
 * on. The raising functions format a message and pass it to the handler. By default that builds
 * the report from the current event, the bytecode context and the call stack, then shows it,
 * records it and logs it. A fatal error also requests the quit, and afterwards the game or the
 * process ends. While g_ErrorWatch is set, errors are muted and leave only g_RuntimeError behind.
 * Windowing, asset names, the dialog and the process exit are reached through replaceable hooks.
 */
#include "Code/Code_Error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Code/Code_Args.h"
#include "Code/Code_Console.h"
#include "Code/Code_Frame.h"
#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"
#include "Window/Platform_Quit.h"

bool g_ErrorWatch = false;
// The raising functions set this and leave it set, so whoever wants to test one piece of code has
// to clear it first.
bool g_RuntimeError = false;
bool g_ErrorOccurred = false;
// Set by the first fatal error. From then on Error_Show ignores further errors, so trouble during
// the shutdown opens no second dialog.
bool g_FatalErrorInProgress = false;
ErrorOptions g_ErrorOptions;
// -1 means that no change is requested. Errors store one of the negative kRoom codes below.
int32_t RoomChangeRequest = -1;
EventContext g_CurrentEvent;

namespace {

constexpr size_t kMessageSize = 1024;    // a raised message, terminator included
constexpr size_t kHeaderSize = 32768;    // the report header, terminator included
constexpr size_t kReportMax = 32767;     // characters of a whole report
constexpr size_t kStreamPiece = 16000;   // below the stream console's 16383 per Output

constexpr char kHashLine[] =
    "############################################################################################";
constexpr char kDashLine[] =
    "--------------------------------------------------------------------------------------------";
constexpr char kUnderscores[] = "___________________________________________";
static_assert(sizeof kHashLine - 1 == 92 && sizeof kDashLine - 1 == 92);
static_assert(sizeof kUnderscores - 1 == 43);

// kRoomEndGame is used when the options name a return target, kRoomQuit for every fatal error that
// Error_Show handles.
constexpr int kRoomEndGame = -100;
constexpr int kRoomQuit = -400;

// Holds one reference to the record of the last error shown; null when there is none.
CSharedString* g_lastError = nullptr;

const char* DefaultName(int32_t) { return "<undefined>"; }
ShaderErrorContext DefaultShaderContext() { return {"<unknown>", false}; }
bool DefaultBytecodeContext(BytecodeErrorContext*) { return false; }
void DefaultExecStop(VM_FRAME*) {}
// Answers 1, which Error_Dialog reads as Abort, so without a dialog even an error that could be
// ignored becomes fatal.
int NoDialog(const ErrorFormRecord&)
{
    fprintf(stderr, "The error dialog cannot be shown (none is installed); the error is treated as Abort.\n");
    return 1;
}
void DoNothing() {}
void DefaultExit(int code)
{
    fflush(nullptr);  // the consoles' standard stream and every other open stream
    std::exit(code);
}

// These slots are never null, because the setters put the default back when given null, so callers
// need no check. The exception is g_debugger, where null means that no debugger is attached.
ErrorNameFn g_objectName = DefaultName;
ErrorNameFn g_timeLineName = DefaultName;
ErrorNameFn g_roomName = DefaultName;
ShaderContextFn g_shaderContext = DefaultShaderContext;
BytecodeContextFn g_bytecodeContext = DefaultBytecodeContext;
ExecStopFn g_execStop = DefaultExecStop;
ErrorActionFn g_clearInput = DoNothing;
ErrorActionFn g_beforeDialog = DoNothing;
ErrorActionFn g_postQuit = Platform_PostQuit;
ErrorTextFn g_debugger = nullptr;
ErrorDialogFn g_dialog = NoDialog;
ErrorExitFn g_exit = DefaultExit;

// Installs fn, or the fallback for null, and returns what was there before so that a caller can
// restore it later.
template <class Fn>
Fn Swap(Fn& slot, Fn fn, Fn fallback)
{
    Fn previous = slot;
    slot = fn ? fn : fallback;
    return previous;
}

// Length of text[0..length) without a UTF-8 sequence that a cut left
// unfinished at its end, so a cut text stays valid UTF-8.
size_t TrimPartialUtf8(const char* text, size_t length)
{
    size_t i = length;
    int continuation = 0;
    // Steps back over at most three continuation bytes, the most a UTF-8 sequence can have, to
    // reach the lead byte.
    while (i > 0 && continuation < 3 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    if (i == 0) return length;
    const auto lead = static_cast<unsigned char>(text[i - 1]);
    size_t need;
    if (lead >= 0xF0) need = 3;
    else if (lead >= 0xE0) need = 2;
    else if (lead >= 0xC0) need = 1;
    else return length;  // ASCII (or stray continuation bytes): nothing to trim
    // Fewer continuation bytes than the lead byte calls for means the sequence was cut, so it is
    // dropped from its lead byte on. For the bytes E2 82 the lead needs 2 and only 1 follows, so
    // both go; E2 82 AC is complete and stays.
    return static_cast<size_t>(continuation) < need ? i - 1 : length;
}

// Formats into a message buffer of kMessageSize bytes, cutting longer text.
void FormatMessage(char* message, const char* format, va_list args)
{
    if (!format) format = "";
    // vsnprintf returns the length the whole text would have had, so a result of kMessageSize or
    // more means the text was cut to 1023 characters.
    const int n = vsnprintf(message, kMessageSize, format, args);
    if (n < 0) {
        message[0] = '\0';
    } else if (static_cast<size_t>(n) >= kMessageSize) {
        message[TrimPartialUtf8(message, kMessageSize - 1)] = '\0';
    }
}

// Appends text of any length to a stream console, which takes at most 16383
// characters per Output.
void AppendLong(TErrStreamConsole& console, const char* text)
{
    size_t length = strlen(text);
    while (length > 0) {
        // A text of 40000 characters goes out as pieces of 16000, 16000 and 8000.
        const int piece = static_cast<int>(length < kStreamPiece ? length : kStreamPiece);
        // The text is passed as an argument and not as the format, so percent signs in a message
        // print as they are.
        console.Output("%.*s", piece, text);
        text += piece;
        length -= static_cast<size_t>(piece);
    }
}

// The decimal number at the end of a code name, or the fallback when the
// name does not end in digits.
int32_t TrailingNumber(const char* name, int32_t fallback)
{
    const size_t length = strlen(name);
    size_t start = length;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    if (start == length) return fallback;
    int64_t value = 0;
    // Stops as soon as the value passes INT32_MAX, so a long run of digits cannot overflow the
    // 64-bit sum; the result is then held at INT32_MAX.
    for (size_t i = start; i < length && value <= INT32_MAX; ++i) value = value * 10 + (name[i] - '0');
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// Declared ahead of its body because g_handler starts with it, and VM_ExecError compares against
// it to see whether a handler was installed.
void DefaultScriptErrorHandler(const char* message);
ScriptErrorHandler g_handler = DefaultScriptErrorHandler;

// Steps after the message: report it as fatal, then end the game or the process.
void RaiseFatal(const char* message, int exitCode)
{
    Error_ReportRuntime(message, true);
    if (g_ErrorOptions.hasReturnTarget) {
        // Has to come after the report: Error_Show stores kRoomQuit for a fatal error, and this
        // replaces it so that the game ends and the process lives on.
        RoomChangeRequest = kRoomEndGame;
        return;
    }
    g_exit(exitCode);
}

void DefaultScriptErrorHandler(const char* message) { RaiseFatal(message, 1); }

}  // namespace

// ---------------------------------------------------------------------------
// Raising

ScriptErrorHandler VM_SetScriptErrorHandler(ScriptErrorHandler handler)
{
    return Swap(g_handler, handler, static_cast<ScriptErrorHandler>(DefaultScriptErrorHandler));
}

void VM_ScriptErrorV(const char* format, va_list args)
{
    // Under the watch the message is not even formatted, which keeps trial runs of failing code
    // cheap.
    if (g_ErrorWatch) {
        g_RuntimeError = true;
        return;
    }
    char message[kMessageSize];
    FormatMessage(message, format, args);
    if (g_ErrorWatch) return;
    // The code that raised it is marked as failed, so a run that goes on
    // after the report (a game with a return target) still reports failure.
    g_RuntimeError = true;
    g_handler(message);
}

void VM_ScriptError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VM_ScriptErrorV(format, args);
    va_end(args);
}

// Unlike VM_ScriptErrorV, this knows the running frame: a muted error calls the stop hook with it.
// Unmuted, an installed handler gets the message, while the default route ends the process with
// code -1 instead of 1.
void VM_ExecError(VM_FRAME* vm, const char* format, ...)
{
    g_RuntimeError = true;
    if (g_ErrorWatch) {
        g_execStop(vm);
        return;
    }
    char message[kMessageSize];
    va_list args;
    va_start(args, format);
    FormatMessage(message, format, args);
    va_end(args);
    if (g_ErrorWatch) {
        g_execStop(vm);
        return;
    }
    if (g_handler != DefaultScriptErrorHandler) {
        g_handler(message);
        return;
    }
    RaiseFatal(message, -1);
}

// ---------------------------------------------------------------------------
// The report

void Error_ReportRuntime(const char* message, bool fatal)
{
    if (!message) message = "";
    if (g_ErrorWatch) {  // muted: only the flag records it
        g_RuntimeError = true;
        return;
    }

    // Without this buffer no report is made, but RaiseFatal still carries on to end the game or
    // the process.
    auto* header = static_cast<char*>(MEM_ALLOC(kHeaderSize));
    if (!header) return;
    const char* prefix = fatal ? "FATAL " : "";

    // The stored index counts from 0 and the report from 1, so index 0 prints as action number 1.
    int32_t action = g_CurrentEvent.actionIndex + 1;
    BytecodeErrorContext bytecode;
    const bool inBytecode = g_bytecodeContext(&bytecode);
    const char* bytecodeName = bytecode.codeName ? bytecode.codeName : "<unknown>";
    // For these code names the digits at the end replace the action number: a name ending in _3
    // reports action 3. A name without such digits keeps the number from the event.
    if (inBytecode && bytecode.hasDebugInfo && strncmp(bytecodeName, "ksl_Object", 10) == 0)
        action = TrailingNumber(bytecodeName, action);

    // Call stack, innermost call first.
    TErrStreamConsole stack;
    stack.Output("%s\n", kDashLine);
    for (const SCRIPT_FRAME* frame = g_pCurrentFrame; frame; frame = frame->previous) {
        const char* name = frame->codeName ? frame->codeName : "<unknown>";
        // A negative line means the line is not known, so it is left out.
        if (frame->line < 0) stack.Output("called from - %s\n", name);
        else stack.Output("called from - %s (line %d)\n", name, frame->line);
    }

    const EventContext& event = g_CurrentEvent;
    // The outermost code of the call stack names code that runs outside
    // every event (the innermost frames are listed below the header).
    // Bytecode names its running unit (a bytecode game's frames name the
    // built-ins it calls).
    const char* outermost = inBytecode ? bytecodeName : nullptr;
    // Runs to the end of the list without stopping at a match, so the last name kept is that of
    // the outermost frame that has one.
    for (const SCRIPT_FRAME* frame = g_pCurrentFrame; frame && !inBytecode; frame = frame->previous)
        if (frame->codeName) outermost = frame->codeName;
    // The order of the tests matters. Creation code is recognised first, whatever the event fields
    // hold, and the branch for code outside events lets shader errors pass on to their own branch.
    if (event.code == RunningCode::RoomCreation) {
        snprintf(header, kHeaderSize, "%sERROR in\naction number %d\nof Room Creation Code\nfor room %s:\n\n\n%s",
                 prefix, action, Error_RoomName(event.codeOwner), message);
    } else if (event.code == RunningCode::InstanceCreation) {
        snprintf(header, kHeaderSize,
                 "%sERROR in\naction number %d\nof Instance Creation Code\nfor object %s:\n\n\n%s", prefix, action,
                 Error_ObjectName(event.codeOwner), message);
    } else if (event.code == RunningCode::Outside && event.eventType != EVENT_TYPE_SHADER) {
        snprintf(header, kHeaderSize, "%sERROR in\naction number %d\nof %s, outside any event:\n\n\n%s", prefix,
                 action, outermost ? outermost : "<unknown code>", message);
    } else if (event.eventType == EVENT_TYPE_SHADER) {
        const ShaderErrorContext shader = g_shaderContext();
        // The shader headings carry their own FATAL, so the prefix is not used here.
        const char* head = shader.fragment
                               ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                               : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
        snprintf(header, kHeaderSize, "%s%s\n\n\n%s\n", head, shader.name ? shader.name : "<unknown>",
                 message);
    } else if (event.eventType == EVENT_TYPE_TIMELINE) {
        snprintf(header, kHeaderSize, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s",
                 prefix, action, event.eventNumber, Error_TimeLineName(event.objectIndex), message);
    } else {
        snprintf(header, kHeaderSize, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s",
                 prefix, action, Error_GetEventName(event.eventType, event.eventNumber),
                 Error_ObjectName(event.objectIndex), message);
    }

    TErrStreamConsole report;
    report.Output("%s\n", kHashLine);
    AppendLong(report, header);
    report.Output("\n");
    if (inBytecode) {
        if (bytecode.hasDebugInfo)
            report.Output(" at %s (line %d) - %s\n", bytecodeName, bytecode.line,
                          bytecode.sourceLine ? bytecode.sourceLine : "<unknown source line>");
        else
            report.Output("at %s\n", bytecodeName);
    }
    report.Output("%s\n", kHashLine);
    AppendLong(report, stack.Text());
    MEM_FREE(header);

    // The report now holds the header and bytecode position between two hash lines, then the call
    // stack. A cut to kReportMax therefore removes the outermost callers first.
    size_t length = report.Length();
    if (length > kReportMax) length = TrimPartialUtf8(report.Text(), kReportMax);
    auto* text = static_cast<char*>(MEM_ALLOC_NOCLEAR(length + 1));
    if (!text) return;
    memcpy(text, report.Text(), length);
    text[length] = '\0';

    if (!g_FatalErrorInProgress) Error_Show(text, fatal);
    MEM_FREE(text);
}

// Formats into a small buffer on the stack. Null names the built-in function now running. The
// error is not fatal in itself, but the abort option or the answer to the dialog can make it so.
void Error_ReportOutOfMemory(const char* what)
{
    char message[160];
    snprintf(message, sizeof message, "%s : out of memory", what ? what : Builtin_GetCurrentName());
    Error_ReportRuntime(message, false);
}

void Error_Show(const char* text, bool fatal)
{
    if (g_FatalErrorInProgress) return;
    if (!text) text = "";
    if (g_ErrorWatch) {  // muted
        g_RuntimeError = true;
        return;
    }
    // Done before the dialog, so that it opens without the choice to ignore the error.
    if (g_ErrorOptions.abortOnAllErrors) fatal = true;

    // A headless run asks nobody, so an error that is not fatal by now stays that way and the game
    // goes on.
    if (!g_ErrorOptions.headless) {
        g_beforeDialog();
        if (g_ErrorOptions.displayErrors) {
            if (fatal) Error_Dialog(text, false);
            else if (Error_Dialog(text, true)) fatal = true;
        }
    }
    // Keys held while the dialog was open are forgotten.
    g_clearInput();

    CSharedString* record = CSharedString::New(text);
    CSharedString::Release(g_lastError);
    // Takes over the reference that New returned, so the count is not raised as it is in
    // Error_SetLastError.
    g_lastError = record;

    Console_Release()->Output("ERROR!!! :: %s\n", text);
    // An unattended run shows no dialog and keeps its console off standard
    // output: the error that ends it still has to reach whoever started it.
    if (fatal && g_ErrorOptions.headless) {
        fprintf(stderr, "ERROR!!! :: %s\n", text);
        fflush(stderr);
    }
    g_ErrorOccurred = true;

    if (fatal) {
        // Set before the quit is posted, so an error raised from within the quit hook is already
        // ignored.
        g_FatalErrorInProgress = true;
        RoomChangeRequest = kRoomQuit;
        g_postQuit();
    }
}

// Lays the report out for the dialog: an underscore rule on top, CR LF line ends and tabs as seven
// blanks. The caller frees the result with MEM_FREE; it is null when memory runs out.
char* Error_DialogText(const char* text)
{
    if (!text) text = "";
    // Line breaks at most double the text and the rule takes 47 characters, so only tabs can
    // exceed this. For 42 tabs the capacity is 340, which leaves 292 characters for the 294 they
    // need, and the text is cut.
    const size_t capacity = 2 * strlen(text) + 256;  // terminator included
    auto* out = static_cast<char*>(MEM_ALLOC_NOCLEAR(capacity));
    if (!out) return nullptr;
    size_t length = 0;
    bool cut = false;
    // Copies as much as fits, always leaving room for the terminator; a short copy sets cut, which
    // ends the loop below.
    auto put = [&](const char* s, size_t n) {
        if (length + n > capacity - 1) {
            n = capacity - 1 - length;
            cut = true;
        }
        memcpy(out + length, s, n);
        length += n;
    };

    put("\r\n", 2);
    put(kUnderscores, sizeof kUnderscores - 1);
    put("\r\n", 2);
    for (const char* p = text; *p && !cut; ++p) {
        const char c = *p;
        if (c == '\t') {
            put("       ", 7);
        } else if (c == '\r' || c == '\n') {
            put("\r\n", 2);
            // Any two neighbouring break characters count as a pair, not just CR LF, so three
            // newlines in a row give two breaks.
            if (p[1] == '\r' || p[1] == '\n') ++p;  // a pair makes one break
        } else {
            put(p, 1);
        }
    }
    if (cut) length = TrimPartialUtf8(out, length);
    out[length] = '\0';
    return out;
}

// Returns true for Abort. An attached debugger takes the place of the dialog and always counts as
// going on; for a fatal error Error_Show does not look at the result.
bool Error_Dialog(const char* text, bool canIgnore)
{
    char* dialogText = Error_DialogText(text);
    bool abort;
    if (g_debugger) {
        g_debugger(dialogText ? dialogText : "");
        abort = false;
    } else {
        const ErrorFormRecord form{dialogText ? dialogText : "", canIgnore};
        abort = g_dialog(form) == 1;
    }
    MEM_FREE(dialogText);
    return abort;
}

// ---------------------------------------------------------------------------
// State

CSharedString* Error_GetLastError() { return g_lastError; }

// Never null. The text belongs to the stored record, so the pointer must not be kept past the next
// error, Error_SetLastError or Error_Reset.
const char* Error_GetLastErrorText()
{
    return g_lastError && g_lastError->text ? g_lastError->text : "";
}

void Error_SetLastError(CSharedString* record)
{
    // The new reference is taken before the old one is released, so storing the current record
    // again cannot free it: its count goes from 1 to 2 and back to 1.
    if (record) ++record->refCount;
    CSharedString::Release(g_lastError);
    g_lastError = record;
}

// Returns the error state and options to their starting values and releases the last record. The
// installed hooks and the script error handler stay in place.
void Error_Reset()
{
    g_ErrorWatch = false;
    g_RuntimeError = false;
    g_ErrorOccurred = false;
    g_FatalErrorInProgress = false;
    Error_SetLastError(nullptr);
    g_ErrorOptions = ErrorOptions{};
    g_CurrentEvent = EventContext{};
    RoomChangeRequest = -1;
}

// ---------------------------------------------------------------------------
// Hooks

ErrorNameFn Error_SetObjectNameHook(ErrorNameFn fn) { return Swap(g_objectName, fn, static_cast<ErrorNameFn>(DefaultName)); }
ErrorNameFn Error_SetTimeLineNameHook(ErrorNameFn fn) { return Swap(g_timeLineName, fn, static_cast<ErrorNameFn>(DefaultName)); }
ErrorNameFn Error_SetRoomNameHook(ErrorNameFn fn) { return Swap(g_roomName, fn, static_cast<ErrorNameFn>(DefaultName)); }

// A hook may return null for an unknown index; the replacement text keeps null out of the %s of
// the report.
const char* Error_ObjectName(int32_t index)
{
    const char* name = g_objectName(index);
    return name ? name : "<undefined>";
}

const char* Error_TimeLineName(int32_t index)
{
    const char* name = g_timeLineName(index);
    return name ? name : "<undefined>";
}

const char* Error_RoomName(int32_t index)
{
    const char* name = g_roomName(index);
    return name ? name : "<undefined>";
}

ShaderContextFn Error_SetShaderContextHook(ShaderContextFn fn)
{
    return Swap(g_shaderContext, fn, static_cast<ShaderContextFn>(DefaultShaderContext));
}

BytecodeContextFn Error_SetBytecodeContextHook(BytecodeContextFn fn)
{
    return Swap(g_bytecodeContext, fn, static_cast<BytecodeContextFn>(DefaultBytecodeContext));
}

ExecStopFn Error_SetExecStopHook(ExecStopFn fn) { return Swap(g_execStop, fn, static_cast<ExecStopFn>(DefaultExecStop)); }
ErrorActionFn Error_SetClearInputHook(ErrorActionFn fn) { return Swap(g_clearInput, fn, static_cast<ErrorActionFn>(DoNothing)); }
ErrorActionFn Error_SetBeforeDialogHook(ErrorActionFn fn) { return Swap(g_beforeDialog, fn, static_cast<ErrorActionFn>(DoNothing)); }
ErrorActionFn Error_SetPostQuitHook(ErrorActionFn fn) { return Swap(g_postQuit, fn, static_cast<ErrorActionFn>(Platform_PostQuit)); }

// Does without Swap because null is a real setting here: it detaches the debugger and brings the
// dialog back.
ErrorTextFn Error_SetDebuggerHook(ErrorTextFn fn)
{
    ErrorTextFn previous = g_debugger;
    g_debugger = fn;
    return previous;
}

ErrorDialogFn Error_SetDialogHook(ErrorDialogFn fn) { return Swap(g_dialog, fn, static_cast<ErrorDialogFn>(NoDialog)); }

ErrorExitFn Error_SetExitHook(ErrorExitFn fn) { return Swap(g_exit, fn, static_cast<ErrorExitFn>(DefaultExit)); }
// Ends the process through the installed hook, so a host that replaced it keeps control; the
// default does not return.
void Error_Exit(int code) { g_exit(code); }
