// Text output of the runner: its log, error lines, show_debug_message and the
// start-up progress lines all go through a console with printf-style Output.
//
// Three consoles live for the whole process (they exist before any code runs,
// so writing to them is always safe):
//   Console_Debug()     the debug console: the runner's diagnostic log. A
//                       standard console of the debug kind: standard output,
//                       plus the "-debugoutput" file.
//   Console_Release()   the release console: error lines ("ERROR!!! :: %s\n"),
//                       show_debug_message and the messages a player's build
//                       keeps. A standard console of the release kind:
//                       standard output, plus the "-output" file.
//   Console_Progress()  the progress console: start-up progress lines. Drops
//                       them, unless "-debugoutput" was given; it then writes
//                       like the debug console.
// Other modules name these by role: their "log console" is the progress
// console, their "debug console" the debug console, and their "standard
// console" the release console.
//
// Every standard console also hands each line to the debugger hook while one
// is installed. Output never re-reads formatted text as a format: a "%" that
// reaches a console through a "%s" argument is written as it is.
//
// Callers fetch the console through the accessor at each use; Console_Setup
// may change which object the progress accessor returns.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

class tagIConsole {
public:
    constexpr tagIConsole() = default;
    virtual ~tagIConsole() = default;
    // Whether output is possible; every console here answers true.
    virtual bool IsAvailable() { return true; }
    // printf-style output; a null format writes nothing.
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void OutputV(const char* format, va_list args) __attribute__((format(printf, 2, 0))) = 0;

    tagIConsole(const tagIConsole&) = delete;
    tagIConsole& operator=(const tagIConsole&) = delete;
};

// The standard console. Each line goes, in full, to standard output (unless
// headless), cut at 4095 characters to the debugger hook, and cut the same
// way to the output file of its kind, opened for appending and closed again
// for each line so every line reaches the disk even if the process dies.
class TConsole : public tagIConsole {
public:
    constexpr explicit TConsole(bool debugKind) : m_debugKind(debugKind) {}
    void OutputV(const char* format, va_list args) override __attribute__((format(printf, 2, 0)));
    bool IsDebugKind() const { return m_debugKind; }

private:
    bool m_debugKind;
};

// Discards everything.
class DummyConsole : public tagIConsole {
public:
    constexpr DummyConsole() = default;
    void OutputV(const char*, va_list) override {}
};

// Collects its output in one memory-manager text block, a string builder for
// the error report. Starts with room for 102400 bytes and grows as needed;
// one Output appends at most 16383 characters.
class TErrStreamConsole : public tagIConsole {
public:
    static constexpr uint32_t kInitialCapacity = 102400;
    static constexpr int kChunk = 16384;

    TErrStreamConsole();
    ~TErrStreamConsole() override;
    void OutputV(const char* format, va_list args) override __attribute__((format(printf, 2, 0)));

    // The zero-terminated text so far ("" when nothing was written).
    const char* Text() const { return m_text ? m_text : ""; }
    uint32_t Length() const { return m_length; }
    uint32_t Capacity() const { return m_capacity; }

private:
    uint32_t m_capacity;
    char* m_text;
    uint32_t m_length = 0;
};

tagIConsole* Console_Debug();
tagIConsole* Console_Release();
tagIConsole* Console_Progress();

// The output settings of the command line. Empty or null names mean no file.
struct ConsoleSettings {
    const char* outputFile = nullptr;       // "-output": release-kind lines appended here
    const char* debugOutputFile = nullptr;  // "-debugoutput": debug-kind lines appended here;
                                            // also makes the progress console write
    bool headless = false;                  // "-headless": nothing to standard output
};

// Applies the settings (the names are copied). Calling it with default
// settings returns the consoles to their start state.
void Console_Setup(const ConsoleSettings& settings);

// Receives every standard-console line (at most 4095 characters, zero
// terminated). The debugger link installs it while a client is connected.
using ConsoleTextFn = void (*)(const char* text);
// Installs the hook (null removes it) and returns the previous one.
ConsoleTextFn Console_SetDebuggerHook(ConsoleTextFn hook);

// The stream the standard consoles treat as standard output; null restores
// stdout. Returns the previous stream (null for stdout).
FILE* Console_SetStandardStream(FILE* stream);

// Routes the memory manager's own diagnostics into the debug console (true)
// or back to standard error (false).
void Console_RouteMemoryLog(bool toDebugConsole);
