/*
 * Formats printf-style text and sends it to whichever outputs are switched on, with process-wide
 * state choosing them. Output packs its arguments into a va_list and passes them to the virtual
 * OutputV, so a console type changes behaviour by overriding that one method. TConsole writes to a
 * stream, a hook and a file, DummyConsole drops the text, and TErrStreamConsole gathers it in
 * memory. Console_Setup owns the file names and picks the object behind Console_Progress.
 */
#include "Code/Code_Console.h"

#include <cstring>
#include <new>

#include "Memory/Memory_Manager.h"

namespace {

constexpr int kLineBuffer = 4096;

// Holds a console for the whole process and never destroys it, so lines
// written from other static destructors at exit still land somewhere valid.
template <class T>
union Immortal {
    T value;
    template <class... Args>
    constexpr explicit Immortal(Args... args) : value(args...) {}
    // A union does not destroy its member by itself, so with this empty body the console's own
    // destructor is not run at exit.
    ~Immortal() {}
};

constinit Immortal<TConsole> g_debugConsole{true};
constinit Immortal<TConsole> g_releaseConsole{false};
constinit Immortal<DummyConsole> g_dummyConsole{};

constinit tagIConsole* g_progress = &g_dummyConsole.value;

char* g_outputFile = nullptr;
char* g_debugOutputFile = nullptr;
bool g_headless = false;
ConsoleTextFn g_debuggerHook = nullptr;
FILE* g_standardStream = nullptr;  // null: stdout

FILE* StandardStream() { return g_standardStream ? g_standardStream : stdout; }

// A copy of a file name; null for none or an empty one.
char* CopyName(const char* name) { return name && *name ? Mem_CopyText(name) : nullptr; }

void AppendToFile(const char* name, const char* text, size_t length)
{
    FILE* file = fopen(name, "a");
    if (!file) return;  // skipped for this line
    fwrite(text, 1, length, file);
    fclose(file);
}

void MemoryLogToDebugConsole(const char* text) { Console_Debug()->Output("%s", text); }

}  // namespace

void tagIConsole::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

void TConsole::OutputV(const char* format, va_list args)
{
    if (!format) return;

    char line[kLineBuffer];
    // The first vsnprintf uses up args, so formatting a long line a second time needs its own
    // copy.
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(line, sizeof line, format, args);
    if (length < 0) {
        va_end(again);
        return;
    }
    // vsnprintf returns the length the whole text would need, not what it stored: 5000 gives a cut
    // of 4095, while 300 stays 300.
    const size_t cut = length < kLineBuffer ? static_cast<size_t>(length) : kLineBuffer - 1;

    if (!g_headless) {
        FILE* out = StandardStream();
        char* full = nullptr;
        if (static_cast<size_t>(length) > cut) {
            // The heap is used only for a line that did not fit. If the allocation fails, the cut
            // text in line is written instead.
            full = static_cast<char*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(length) + 1));
            if (full) vsnprintf(full, static_cast<size_t>(length) + 1, format, again);
        }
        if (full) {
            fwrite(full, 1, static_cast<size_t>(length), out);
            MEM_FREE(full);
        } else {
            fwrite(line, 1, cut, out);
        }
    }
    va_end(again);

    if (g_debuggerHook) g_debuggerHook(line);

    const char* file = m_debugKind ? g_debugOutputFile : g_outputFile;
    if (file) AppendToFile(file, line, cut);

    if (!g_headless) fflush(StandardStream());
}

TErrStreamConsole::TErrStreamConsole()
    : m_capacity(kInitialCapacity), m_text(static_cast<char*>(MEM_ALLOC(kInitialCapacity)))
{
    if (!m_text) m_capacity = 0;
}

TErrStreamConsole::~TErrStreamConsole() { MEM_FREE(m_text); }

void TErrStreamConsole::OutputV(const char* format, va_list args)
{
    if (!format || !m_text) return;
    char chunk[kChunk];
    if (vsnprintf(chunk, sizeof chunk, format, args) < 0) return;
    // Measured on the stored chunk, because vsnprintf's result also counts what was cut off: a
    // 20000-character text gives n = 16383.
    const size_t n = strlen(chunk);

    // The sum is done in 64 bits so it cannot wrap. With 102300 bytes held and n = 200, 102502
    // reaches the capacity of 102400, and the block grows to 102400 + 200 + 1024 = 103624.
    if (uint64_t{m_length} + n + 2 >= m_capacity) {
        const uint64_t grown = uint64_t{m_capacity} + n + 1024;
        if (grown > UINT32_MAX) return;
        auto* text = static_cast<char*>(MEM_REALLOC(m_text, static_cast<size_t>(grown)));
        if (!text) return;
        m_text = text;
        m_capacity = static_cast<uint32_t>(grown);
    }
    // Writing starts on the old terminator, and n + 1 brings the new one along.
    memcpy(m_text + m_length, chunk, n + 1);
    m_length += static_cast<uint32_t>(n);
}

tagIConsole* Console_Debug() { return &g_debugConsole.value; }
tagIConsole* Console_Release() { return &g_releaseConsole.value; }
tagIConsole* Console_Progress() { return g_progress; }

void Console_Setup(const ConsoleSettings& settings)
{
    MEM_FREE(g_outputFile);
    MEM_FREE(g_debugOutputFile);
    g_outputFile = CopyName(settings.outputFile);
    // CopyName turns an empty name into null, and g_progress is chosen from this result, so the
    // copy has to come first.
    g_debugOutputFile = CopyName(settings.debugOutputFile);
    g_headless = settings.headless;
    // With "-debugoutput" the progress lines are written like debug lines.
    g_progress = g_debugOutputFile ? static_cast<tagIConsole*>(&g_debugConsole.value)
                                   : &g_dummyConsole.value;
}

ConsoleTextFn Console_SetDebuggerHook(ConsoleTextFn hook)
{
    ConsoleTextFn previous = g_debuggerHook;
    g_debuggerHook = hook;
    return previous;
}

FILE* Console_SetStandardStream(FILE* stream)
{
    FILE* previous = g_standardStream;
    g_standardStream = stream;
    return previous;
}

void Console_RouteMemoryLog(bool toDebugConsole)
{
    MemoryManager_SetLogSink(toDebugConsole ? MemoryLogToDebugConsole : nullptr);
}
