/*
 * Turns the process arguments into one line of text, splits that line back into words, and applies
 * the words as options to the runner's settings. The builder and the tokeniser are a pair: what
 * one quotes, the other must read back as the same word. During the parse, words pass through a
 * single shared buffer and are also recorded in the parameter list. Results land in one options
 * object that owns its texts, while some settings are pushed straight to the error, console, start
 * and joystick modules. The first problem found is kept as text for the caller to read after the
 * parse.
 */
#include "Run/Run_CommandLine.h"

#include "IO/IO_Joystick.h"

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Asset/Asset_Header.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "IO/IO_FileSystem.h"
#include "IO/IO_Ini.h"
#include "Memory/Memory_Manager.h"

namespace {

constexpr const char* kFramesVariable = "RUNNER_FRAMES";

RunnerOptions g_options;
RunnerArgumentList g_arguments;
// Shared by all reads: each call of the tokeniser overwrites it, so a text that must outlast the
// next read has to be copied out first.
char g_argument[kArgumentBufferSize];

void ReplaceText(char*& slot, const char* text)
{
    // The copy is made before the old text is freed, so text may be the slot's own current value.
    char* copy = Mem_CopyText(text);
    MEM_FREE(slot);
    slot = copy;
}

// Zero is excluded on purpose: the skipping loop relies on it to stop at the end of the line.
// Bytes above 127, as in UTF-8 names, are ordinary characters.
bool IsBlank(unsigned char c) { return c >= 1 && c <= 32; }

bool StartsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

void SetInAWindow(bool on)
{
    g_options.inAWindow = on;
    // The start settings are read, changed in one field and written back, so their other fields
    // survive; both copies of the flag must stay equal.
    HeaderStartSettings start = Header_GetStartSettings();
    start.inAWindow = on;
    Header_SetStartSettings(start);
}

void SetLaunchText(const char* argument)
{
    const char* text = argument + (StartsWith(argument, "zrplayer://") ? 11 : 9);
    size_t length = strlen(text);
    if (length > 0 && text[length - 1] == '/') --length;
    char* copy = Mem_CopyBytes(text, length);
    MEM_FREE(g_options.launchText);
    g_options.launchText = copy;
}

int32_t ParseCount(const char* text) { return Option_ParseDecimal(text); }

// The first problem the parse found ("" for none).
char g_problem[kArgumentBufferSize + 128];

void SetProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetProblem(const char* format, ...)
{
    // Later problems are dropped until the next parse empties the text again.
    if (g_problem[0] != '\0') return;
    va_list args;
    va_start(args, format);
    vsnprintf(g_problem, sizeof g_problem, format, args);
    va_end(args);
}

}  // namespace

void Runner_SetDebugMode(bool on)
{
    g_options.debugMode = on;
    if (!on) return;
    // An assignment, so the order of options counts: -debug then -audiodebug gives 0x12, the other
    // way round leaves 2.
    g_options.overlayFlags = kOverlayFrameBars;
    g_options.physicsAssertHandler = true;
}

void Runner_SetTraceCalls(bool on) { g_options.traceCalls = on; }

const char* Runner_CommandLineProblem() { return g_problem; }

RunnerOptions& Runner_Options() { return g_options; }

void RunnerOptions_SetGameFile(const char* name) { ReplaceText(g_options.gameFile, name); }

void RunnerOptions_Free()
{
    // Every owned text of the options must be in this list, and be freed before the reset below
    // overwrites the pointers. A new text field has to be added here or it leaks.
    for (char** text : {&g_options.gameFile, &g_options.exitFile, &g_options.inputFile,
                        &g_options.outputFile, &g_options.debugOutputFile,
                        &g_options.profileDumpFile, &g_options.launchText})
        MEM_FREE(*text);
    g_options = RunnerOptions{};
}

const RunnerArgumentList& Runner_Arguments() { return g_arguments; }

void Runner_FreeArguments()
{
    for (int32_t i = 0; i < g_arguments.count; ++i) {
        MEM_FREE(g_arguments.texts[i]);
        g_arguments.texts[i] = nullptr;
    }
    g_arguments.count = 0;
    // The tokeniser hands each kept word to a second list as well, so both are emptied together.
    Runner_ClearArguments();
}

const char* Runner_ArgumentBuffer() { return g_argument; }

size_t Runner_NextArgument(size_t position, const char* line)
{
    // Emptied before anything else, so a read that finds no argument leaves "" and not the
    // previous word.
    g_argument[0] = '\0';
    if (!line) return position;
    const auto* bytes = reinterpret_cast<const unsigned char*>(line);
    while (IsBlank(bytes[position])) ++position;
    // Trailing blanks are no argument (a quoted "" still is one).
    if (bytes[position] == 0) return position;

    size_t length = 0;
    bool quoted = false;
    for (; bytes[position] != 0; ++position) {
        const unsigned char c = bytes[position];
        // Quotes may open and close inside a word: a"b c"d is read as the one argument ab cd. A
        // quote left open takes in the rest of the line.
        if (c == '"') { quoted = !quoted; continue; }
        if (!quoted && IsBlank(c)) break;
        // Bytes beyond the buffer are dropped but the scan goes on, so the returned position still
        // lies after the whole word.
        if (length < kArgumentBufferSize - 1) g_argument[length++] = static_cast<char>(c);
    }
    g_argument[length] = '\0';
    if (g_arguments.count < kMaxParameters) {
        g_arguments.texts[g_arguments.count++] = Mem_CopyText(g_argument);
        // parameter_count and parameter_string read the same words.
        Runner_NextArgument(static_cast<const char*>(g_argument));
    }
    return position;
}

void Runner_ParseCommandLine(const char* line)
{
    g_options.overlayFlags = 0;
    g_options.extensionCallsOff = false;
    g_options.recordInput = false;
    g_options.playbackInput = false;
    Code_SetRunSwitch(true);
    g_options.audioOff = false;
    g_options.microphone = false;
    SetInAWindow(false);
    g_problem[0] = '\0';
    // Without a line the parameter list, the frame limit and the console settings stay as they
    // were.
    if (!line) return;

    Runner_FreeArguments();
    size_t at = 0;
    // The next argument of an option, left in the argument buffer.
    auto next = [&]() -> const char* {
        // The next word is taken whatever it looks like: in "-exit -headless" the second word
        // becomes the file name and is not applied as an option. At the end of the line the buffer
        // is left empty.
        at = Runner_NextArgument(at, line);
        return g_argument;
    };
    while (line[at] != '\0') {
        at = Runner_NextArgument(at, line);
        // An empty quoted word in mid-line passes this test, matches no option and the loop goes
        // on.
        if (g_argument[0] == '\0' && line[at] == '\0') break;  // only blanks were left
        char word[kArgumentBufferSize];
        // An option's own arguments overwrite the shared buffer, so the option word is kept apart.
        memcpy(word, g_argument, sizeof word);
        const auto is = [&](const char* option) { return strcmp(word, option) == 0; };

        if (is("-debug")) {
            // Depends on position: after a -game on the same line this does nothing.
            if (!g_options.gameFile) Runner_SetDebugMode(true);
        } else if (is("-trace")) {
            g_options.traceCalls = true;
        } else if (is("-ext")) {
            g_options.extensionCallsOff = true;
        } else if (is("-noerrors")) {
            g_ErrorOptions.displayErrors = false;
        } else if (is("-oldexec")) {
            Code_SetRunSwitch(false);
        } else if (is("-noaudio")) {
            g_options.audioOff = true;
        } else if (is("-microphone")) {
            g_options.microphone = true;
        } else if (is("-inawindow")) {
            SetInAWindow(true);
        } else if (is("-game")) {
            ReplaceText(g_options.gameFile, next());
            if (g_options.gameFile[0] == '\0')
                SetProblem("The option -game needs the name of the game file to run");
        } else if (is("-exit")) {
            ReplaceText(g_options.exitFile, next());
        } else if (is("-dir")) {
            // Read only to consume the folder, which would otherwise be compared with the options.
            next();
        } else if (is("-record")) {
            ReplaceText(g_options.inputFile, next());
            g_options.recordInput = true;
        } else if (is("-steam")) {
            Header_SetSandboxed(true);
        } else if (is("-software") || is("-intel")) {
        } else if (is("-audiodebug")) {
            g_options.overlayFlags |= kOverlayAudioDebug;
        } else if (is("-networkdebug")) {
            g_options.networkDebug = true;
        } else if (is("-vanillaGFX")) {
        } else if (is("-playback")) {
            ReplaceText(g_options.inputFile, next());
            g_options.playbackInput = true;
        } else if (is("-output")) {
            ReplaceText(g_options.outputFile, next());
        } else if (is("-debugoutput")) {
            ReplaceText(g_options.debugOutputFile, next());
        } else if (is("-headless")) {
            g_options.headless = true;
            g_ErrorOptions.headless = true;
        } else if (is("-profiledump")) {
            // The name must be copied before the second read below reuses the buffer.
            ReplaceText(g_options.profileDumpFile, next());
            g_options.profileDumpInterval = ParseCount(next());
        } else if (is("-debugger")) {
            // Digits only: a port the user mistyped must not open another.
            const char* port = next();
            char* end = nullptr;
            const long value = strtol(port, &end, 10);
            // The first-character test rejects an empty word and the blanks or sign that strtol
            // would accept; *end rejects "8080x". A number too large for long comes back as
            // LONG_MAX and fails the upper limit.
            if (port[0] < '0' || port[0] > '9' || *end != '\0' || value > 65535)
                SetProblem("The option -debugger needs a port number from 0 to 65535");
            else g_options.debuggerPort = static_cast<int32_t>(value);
        } else if (is("-debuggerwait")) {
            g_options.debuggerWait = true;
        } else if (StartsWith(word, "zrplayer:")) {
            SetLaunchText(word);
        } else if (is("-sleepmargin")) {
            SleepMargin_Set(SLEEPMARGIN_COMMAND_LINE, ParseCount(next()));
        } else if (is("-multivb") || is("-novb")) {
            g_WindowsSettings.vertexBufferMethod = is("-novb") ? VB_METHOD_NONE : VB_METHOD_MULTI;
            g_WindowsSettings.vertexBufferMethodFromCommandLine = true;
        } else if (is("-compresstextures")) {
        } else if (is("-manualvsync")) {
            g_WindowsSettings.manualVSyncFromCommandLine = true;
        } else if (is("-nodirectinput")) {
            g_options.noDirectInput = true;
            Joystick_SetNoDirectInput(true);
        }
    }

    // The development aid of unattended runs (tests, benchmarks): the
    // environment's RUNNER_FRAMES=n runs n frames without pacing, then ends.
    g_options.frameLimit = 0;
    g_options.noSync = false;
    // Set but empty is a mistake too (a script that meant to give a number).
    if (const char* frames = getenv(kFramesVariable)) {
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an older error would
        // otherwise spoil a good value.
        errno = 0;
        const long n = strtol(frames, &end, 10);
        // "60" gives a limit of 60; "60fps" fails on *end, an empty value on end != frames, and 0
        // on n > 0. The upper limit matters where long is wider than 32 bits.
        if (errno == 0 && end != frames && *end == '\0' && n > 0 && n <= INT32_MAX) {
            g_options.frameLimit = static_cast<int32_t>(n);
            g_options.noSync = true;
        } else {
            SetProblem("%s=%s is not a number of frames from 1 to %d", kFramesVariable, frames,
                       static_cast<int>(INT32_MAX));
        }
    }

    // Follows the return game, which the restart clears once it is used.
    g_ErrorOptions.hasReturnTarget = g_options.exitFile != nullptr;

    // Filled after the loop, so the console gets the final values wherever their options stood on
    // the line.
    ConsoleSettings console;
    console.outputFile = g_options.outputFile;
    console.debugOutputFile = g_options.debugOutputFile;
    console.headless = g_options.headless;
    Console_Setup(console);
}

char* Runner_BuildCommandLine(int argc, const char* const* argv, char* message, size_t size)
{
    if (message && size) message[0] = '\0';
    // The first pass checks and measures, the second writes. Refusing a word in the first means
    // there is no block to free yet.
    size_t total = 1;
    for (int i = 0; i < argc; ++i) {
        const char* word = argv[i] ? argv[i] : "";
        if (strchr(word, '"')) {
            if (message && size)
                snprintf(message, size,
                         "Command-line argument %d (%s) holds a double quote (\"), which the "
                         "runner's command line cannot carry; leave it out or rename the file.",
                         i, word);
            return nullptr;
        }
        // Room for a separating blank and two quotes, needed or not. The words run and my game.win
        // reserve 1 + 6 + 14 = 21 bytes, and the quoted result uses 18 with its terminator.
        total += strlen(word) + 3;
    }
    char* line = static_cast<char*>(MEM_ALLOC(total));
    size_t at = 0;
    for (int i = 0; i < argc; ++i) {
        const char* word = argv[i] ? argv[i] : "";
        // An empty word needs quotes, or the tokeniser would skip it as blanks and the later
        // parameters would move up by one.
        bool quote = word[0] == '\0';
        for (const char* c = word; *c && !quote; ++c)
            quote = IsBlank(static_cast<unsigned char>(*c));
        if (i > 0) line[at++] = ' ';
        if (quote) line[at++] = '"';
        const size_t length = strlen(word);
        memcpy(line + at, word, length);
        at += length;
        if (quote) line[at++] = '"';
    }
    line[at] = '\0';
    return line;
}
