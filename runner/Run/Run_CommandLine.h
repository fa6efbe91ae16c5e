// The runner's command line: split into arguments by a quote-toggle
// tokeniser, every argument kept in the parameter list (parameter_count,
// parameter_string), and the options applied to their settings.
//
// Options, compared byte for byte and case-sensitively; the first match
// applies, an option's own arguments are the next arguments (empty when the
// line ends), and any other argument (the program path among them) is only
// kept as a parameter:
//   -debug            overlay flags 2 and the physics assertion handler, only
//                     while no game file is known yet
//   -trace            trace script calls
//   -ext              extension calls return at once
//   -noerrors         no error dialog (until the archive's options reset it)
//   -oldexec          code runs off (Code_SetRunSwitch)
//   -noaudio          audio off
//   -inawindow        full-screen bits of the archive ignored
//   -game <file>      the game file (replaces "data.win" found beside us)
//   -exit <file>      the game to return to when this one ends
//   -dir <folder>     accepted, no effect
//   -record <file>    record the input into the file
//   -steam            the sandbox setting on
//   -software, -intel, -vanillaGFX, -compresstextures   accepted, no effect
//   -audiodebug       overlay flag 0x10
//   -networkdebug     network packets dumped to the console
//   -playback <file>  play the input back (shares the file with -record)
//   -output <file>    release-console lines also appended to the file
//   -debugoutput <file>  progress-console lines written and appended to the file
//   -headless         test mode: no dialogs, no standard output copy, no
//                     splash, exit after the first room's creation code
//   -profiledump <file> <seconds>   profile dump
//   -debugger <port>  the remote debugger link on 127.0.0.1 (0: a free port)
//   -debuggerwait     with -debugger: the first room waits for the debugger
//   zrplayer:...      the launch text (without "zrplayer://" or "zrplayer:"
//                     and without one last "/"); nothing else is taken from it
//   -sleepmargin <ms> the frame pacing's sleep margin (outranks options.ini)
//   -multivb, -novb   vertex-buffer method chosen; options.ini no longer applies
//   -manualvsync      options.ini's "AlternateSyncMethod" no longer applies
//   -nodirectinput    gamepads of the DirectInput kind are not used
//
// Not an option but read with them: the environment variable RUNNER_FRAMES=n
// (n > 0) runs n frames without frame pacing, then ends the game; a
// development aid for tests and benchmarks. An empty value counts as unset;
// any other value that is not such a number is a problem the run stops on.
#pragma once

#include <cstddef>
#include <cstdint>

// Overlay flag bits set from the command line.
constexpr uint32_t kOverlayFrameBars = 2;      // "-debug"
constexpr uint32_t kOverlayAudioDebug = 0x10;  // "-audiodebug"

// The settings of modules that read them later (audio, graphics, debugger,
// input recording, profiler, the main loop). Texts are memory-manager copies
// owned here, null when not given (an option that stands last gives "").
struct RunnerOptions {
    char* gameFile = nullptr;            // the game file name (entry, "-game")
    char* exitFile = nullptr;            // "-exit"
    char* inputFile = nullptr;           // "-record" / "-playback"
    char* outputFile = nullptr;          // "-output"
    char* debugOutputFile = nullptr;     // "-debugoutput"
    char* profileDumpFile = nullptr;     // "-profiledump"
    char* launchText = nullptr;          // "zrplayer:" argument
    int32_t profileDumpInterval = 0;     // seconds
    int32_t debuggerPort = -1;           // "-debugger"; -1: no debugger link
    bool debuggerWait = false;           // "-debuggerwait"
    uint32_t overlayFlags = 0;           // kOverlay* bits
    bool debugMode = false;              // "-debug" applied, or "Debug" of options.ini
    bool physicsAssertHandler = false;   // "-debug" applied
    bool traceCalls = false;             // "-trace"
    bool extensionCallsOff = false;      // "-ext"
    bool audioOff = false;               // "-noaudio"
    bool microphone = false;             // "-microphone": scripts may record
    bool inAWindow = false;              // "-inawindow"
    bool recordInput = false;            // "-record"
    bool playbackInput = false;          // "-playback"
    bool networkDebug = false;           // "-networkdebug"
    bool headless = false;               // "-headless"
    bool noDirectInput = false;          // "-nodirectinput"
    bool noSync = false;                 // RUNNER_FRAMES set: no frame waits
    int32_t frameLimit = 0;              // RUNNER_FRAMES; 0: no limit
};
RunnerOptions& Runner_Options();
// Debug mode as "-debug" (and the key "Debug" of options.ini) turns it on:
// the debug flag, overlay flags 2 and the physics assertion handler. Off
// clears the debug flag only.
void Runner_SetDebugMode(bool on);
// The call trace of "-trace" (and the key "Trace" of options.ini).
void Runner_SetTraceCalls(bool on);
// Replaces the game file name (a copy; null clears it). The entry sets the
// "data.win" found beside the program before the parse.
void RunnerOptions_SetGameFile(const char* name);
// Frees every text and puts every option back to its default (shutdown, tests).
void RunnerOptions_Free();

// The parameter list: at most 100 arguments as memory-manager copies; further
// arguments are still applied as options but not kept.
constexpr int32_t kMaxParameters = 100;
struct RunnerArgumentList {
    int32_t count = 0;
    char* texts[kMaxParameters] = {};
};
const RunnerArgumentList& Runner_Arguments();
// The texts of the list freed and the count set to 0.
void Runner_FreeArguments();

// The argument most recently read (at most 4095 bytes; longer arguments are
// cut there but still end where the line says).
constexpr size_t kArgumentBufferSize = 4096;
const char* Runner_ArgumentBuffer();

// Reads the argument that starts at position: bytes 1 to 32 are skipped, then
// bytes are copied up to a byte from 1 to 32 outside double quotes or the end
// of the line; a double quote toggles quoting and is not copied (there is no
// escape for it). The argument is appended to the parameter list. Returns the
// position after it. With no line, or only blanks left, nothing is read or
// appended and the position returned is the end of what was skipped.
size_t Runner_NextArgument(size_t position, const char* line);

// Splits the line and applies its options (see the top of this file). Before
// anything else the overlay flags, the extension, recording, code-run, audio
// and windowed-start settings go back to their start values; with no line
// nothing more happens. Applies the console settings through Console_Setup.
void Runner_ParseCommandLine(const char* line);

// What the last parse found wrong and cannot run with, "" when nothing: a
// "-game" without a file name, or a RUNNER_FRAMES value that is not a
// number of frames. The restart loop writes it to standard error and exits
// with code 1.
const char* Runner_CommandLineProblem();

// Builds the command line from the process arguments: the program path first,
// each word separated by one blank, words holding a byte from 1 to 32 (or
// empty) between double quotes. A word holding a double quote cannot be told
// apart once joined, so it is refused: null, with a message naming it written
// into message (size bytes). The result is a memory-manager text.
char* Runner_BuildCommandLine(int argc, const char* const* argv, char* message, size_t size);
