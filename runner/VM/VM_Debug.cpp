/*
 * Keeps breakpoints as words patched into the bytecode, maps code positions to source lines, and
 * runs the instruction loop that pauses for a debugger. A breakpoint is first recorded in a slot
 * with the word it covers; arming writes the break words and disarming puts the saved words back.
 * The loop compares the raw code with the decoded instruction to notice a break word, and asks the
 * step state whether a new line is a stop. Line tables are built once per code unit and serve
 * stepping as well as the error hooks, which report the current line and stop a run.
 */
#include "VM/VM_Debug.h"

#include <time.h>

#include <cstring>

#include "Asset/Asset_Format.h"
#include "Asset/Asset_Game.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Memory/Memory_Manager.h"
#include "VM/VM_Internal.h"

namespace {

// One slot; savedWord is the instruction the break word covers, needed both to restore the code
// and to measure that instruction while it is covered.
struct Breakpoint {
    bool used;
    int32_t codeIndex;
    int32_t offset;
    uint32_t savedWord;
};
Breakpoint g_breakpoints[VM_BREAKPOINT_SLOTS + 1];
int32_t g_breakpointCount = 0;
bool g_armed = false;  // break words lie in the code

DebugStepState g_step;
VMDebuggerLink g_link;
uint32_t g_instructions = 0;
const char* const* g_debugStrings = nullptr;
uint32_t g_debugStringCount = 0;

// The clock is looked at only after more than this many instructions, which keeps its cost out of
// the normal path.
constexpr uint32_t kTickInstructions = 20000;
constexpr int64_t kTickInterval = 500000;  // microseconds

// The monotonic clock does not jump when the system time is set. 2 s and 500000 ns give 2000500.
int64_t MonotonicMicros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

// Removal leaves holes between used slots, so the search goes through all of them rather than
// stopping at the breakpoint count.
int32_t FindBreakpoint(int32_t codeIndex, int32_t offset)
{
    for (int32_t i = 0; i < VM_BREAKPOINT_SLOTS; ++i)
        if (g_breakpoints[i].used && g_breakpoints[i].codeIndex == codeIndex && g_breakpoints[i].offset == offset)
            return i;
    return -1;
}

// The address of the instruction at an offset of a code unit, null when the
// offset is no instruction start of it. An armed breakpoint's word stands
// for the instruction it covers.
uint8_t* InstructionAt(int32_t codeIndex, int32_t offset)
{
    CODE_ENTRY_INFO info;
    if (!Code_ReadBytecodeEntry(codeIndex, &info, nullptr) || offset < 0 || offset % 4 != 0) return nullptr;
    const auto length = static_cast<int64_t>(info.length);
    // Instructions differ in length, so their starts are found only by walking from the beginning.
    // With sizes 4, 8 and 4 the starts are 0, 4 and 12; offset 8 is passed over and gives null.
    for (int64_t o = 0; o + 4 <= length;) {
        if (o == offset) return const_cast<uint8_t*>(info.words) + o;
        if (o > offset) break;
        uint32_t word = Archive_U32(info.words + o);
        // The break word's own size may differ from that of the instruction under it; stepping by
        // it would lose the instruction boundaries after an armed breakpoint.
        if (word == VM_BREAK_WORD) {
            const int32_t armed = FindBreakpoint(codeIndex, static_cast<int32_t>(o));
            if (armed >= 0) word = g_breakpoints[armed].savedWord;
        }
        o += VM_InstructionSize(word);
    }
    return nullptr;
}

// A byte position from a character position of a UTF-8 text.
size_t BytesOfCharacters(const char* text, int64_t characters)
{
    size_t p = 0;
    for (int64_t c = 0; c < characters && text[p]; ++c) {
        ++p;
        while ((static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) ++p;
    }
    return p;
}

int64_t CharacterCount(const char* text)
{
    int64_t n = 0;
    for (const char* p = text; *p; ++p)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++n;
    return n;
}

// False without a running frame. The line is -1 when no table entry or source is known, and
// sourceLine points into the static buffer of Debug_SourceLineText, so it holds only until the
// next call of that.
bool ErrorContext(BytecodeErrorContext* context)
{
    VM_FRAME* f = VM_CurrentFrame();
    if (!f) return false;
    context->codeName = f->Name();
    context->hasDebugInfo = f->LineTable() && f->Source();
    const VMLineEntry* entry = VM_LineTableFind(f->LineTable(), VM_FramePc(f));
    context->line = Debug_SourceLineOf(entry, f->Source(), nullptr);
    context->sourceLine = entry && f->Source() ? Debug_SourceLineText(entry, f->Source()) : nullptr;
    return true;
}

// Only raises a flag: the instruction under way finishes, then VM_DispatchDebug sees the flag and
// lets VM_AfterStop pick what follows. Null means the current frame.
void StopRun(VM_FRAME* frame)
{
    VM_FRAME* f = frame ? frame : VM_CurrentFrame();
    if (f) f->stop = true;
}

}  // namespace

// ---- line tables and source lines ---------------------------------------------------

void VM_PrepareDebugInfo(CCode* code)
{
    if (!code || code->lineTable || code->index < 0 || !code->code) return;
    // Once per unit: calls reach here at every call.
    auto* decoded = const_cast<VMDecoded*>(VM_Decoded(code->code));
    if (decoded) {
        // The mark is set before the work, so a unit without a usable table is not tried again at
        // each call.
        if (decoded->debugPrepared) return;
        decoded->debugPrepared = true;
    }
    if (!code->text || !*code->text) {
        if (const char* source = DebugInfo_CodeText(code->index)) code->text = code->textCopy = source;
    }
    // The map is pairs of code offset and source offset, so an odd count cannot be one.
    const uint32_t words = DebugInfo_CodeMapCount(code->index);
    if (words == 0 || words % 2 != 0) return;
    const int32_t size = code->code->size;
    auto* table = static_cast<VMLineEntry*>(MEM_ALLOC(sizeof(VMLineEntry) * (words / 2)));
    if (!table) return;
    int32_t previous = -1;
    for (uint32_t i = 0; i < words / 2; ++i) {
        const auto codeOffset = static_cast<int32_t>(DebugInfo_CodeMapWord(code->index, 2 * i));
        const auto sourceOffset = static_cast<int32_t>(DebugInfo_CodeMapWord(code->index, 2 * i + 1));
        // Code offsets may repeat but not fall, since VM_LineTableFind searches by halves. One bad
        // pair discards the whole table.
        if (codeOffset < previous || codeOffset < 0 || codeOffset % 4 != 0 || codeOffset >= size ||
            sourceOffset < 0) {
            MEM_FREE(table);  // not a table of this unit: ignored
            return;
        }
        previous = codeOffset;
        table[i] = VMLineEntry{codeOffset, sourceOffset};
    }
    // The buffer takes over the table through ownsWords. Its size is in bytes: 3 pairs are 6
    // words, 24 bytes, which the lookup divides by 8 to get 3 entries again.
    auto* buffer = new VMBuffer();
    buffer->words = reinterpret_cast<const uint8_t*>(table);
    buffer->ownsWords = true;
    buffer->size = static_cast<int32_t>(words * 4);
    code->lineTable = buffer;
}

// Finds the last entry at or before the position, as an entry covers the code up to the next one.
// With offsets 0, 8 and 20, position 12 gives the entry at 8; a position before the first entry
// gives null.
const VMLineEntry* VM_LineTableFind(const VMBuffer* lineTable, int32_t codePosition)
{
    if (!lineTable || !lineTable->words || lineTable->size < 8) return nullptr;
    const auto* entries = reinterpret_cast<const VMLineEntry*>(lineTable->words);
    const int32_t count = lineTable->size / 8;
    if (entries[0].codeOffset > codePosition) return nullptr;
    int32_t lo = 0, hi = count - 1;
    while (lo < hi) {
        // The middle is rounded up because lo may be set to mid: with lo 0 and hi 1, rounding down
        // would give 0 again and never end.
        const int32_t mid = lo + (hi - lo + 1) / 2;
        if (entries[mid].codeOffset <= codePosition) lo = mid;
        else hi = mid - 1;
    }
    return &entries[lo];
}

// Counts line starts backwards from the entry's position until a "#line" directive or the start of
// the text. A name returned through partName is allocated here and is the caller's to free; it
// stays null without a directive.
int32_t Debug_SourceLineOf(const VMLineEntry* entry, const char* source, char** partName)
{
    if (partName) *partName = nullptr;
    if (!entry || !source) return -1;
    int64_t b = entry->sourceOffset;
    // Source offsets count characters, not bytes. One past the end is moved to the last character,
    // and an empty source gives -1.
    const int64_t length = CharacterCount(source);
    if (b >= length) b = length - 1;
    if (b < 0) return -1;
    const size_t at = BytesOfCharacters(source, b);
    static const char kDirective[] = "#line ";
    int32_t count = 0;
    // The scan begins one byte before the position, so a newline at the position itself still
    // belongs to the line it ends.
    for (size_t q = at; q-- > 0;) {
        if (source[q] != '\n') continue;
        const char* next = source + q + 1;
        if (strncmp(next, kDirective, sizeof kDirective - 1) != 0) {
            ++count;
            continue;
        }
        // "#line <part> <number>": the line after it is line <number> of the part.
        const char* p = next + sizeof kDirective - 1;
        while (*p == ' ') ++p;
        const char* nameStart = p;
        while (*p && *p != ' ' && *p != '\n' && *p != '\r') ++p;
        const size_t nameLength = static_cast<size_t>(p - nameStart);
        while (*p == ' ') ++p;
        // The limit in the digit loop keeps the number at nine digits, within 32 bits.
        int64_t number = 0;
        while (*p >= '0' && *p <= '9' && number < 100000000) number = number * 10 + (*p++ - '0');
        if (partName) {
            *partName = static_cast<char*>(MEM_ALLOC(nameLength + 1));
            if (*partName) {
                memcpy(*partName, nameStart, nameLength);
                (*partName)[nameLength] = '\0';
            }
        }
        // The newline before the directive is not counted, but the one ending it is. On the first
        // line after "#line part 10" count is 1, giving 1 + 10 - 1 = 10.
        return static_cast<int32_t>(count + number - 1);
    }
    return count + 1;
}

// The text is cut to 255 bytes and lies in one static buffer that the next call overwrites; copy
// it to keep it.
const char* Debug_SourceLineText(const VMLineEntry* entry, const char* source)
{
    static char buffer[256];
    if (!entry || !source) return "<unknown source line>";
    int64_t b = entry->sourceOffset;
    const int64_t characters = CharacterCount(source);
    if (b > characters - 1) b = characters - 1;
    if (b < 0) b = 0;
    const size_t at = BytesOfCharacters(source, b);
    size_t start = 0;
    for (size_t q = 0; q < at; ++q)
        if (source[q] == '\n') start = q + 1;
    size_t n = 0;
    for (size_t q = start; source[q] && source[q] != '\r' && source[q] != '\n';) {
        size_t length = 1;
        while ((static_cast<unsigned char>(source[q + length]) & 0xC0) == 0x80) ++length;
        // With 254 bytes copied, a two-byte character would reach 256, over the 255 available, so
        // the copy ends before it.
        if (n + length > sizeof buffer - 1) break;  // whole characters only
        memcpy(buffer + n, source + q, length);
        n += length;
        q += length;
    }
    buffer[n] = '\0';
    return buffer;
}

// ---- breakpoints ---------------------------------------------------------------------

bool Debug_InsertBreakpoint(int32_t codeIndex, int32_t offset)
{
    // Only records the breakpoint; the code changes at the next Debug_ArmBreakpoints. An offset
    // inside an instruction, a duplicate or a full table gives false. Refusing duplicates also
    // ensures that savedWord is never the break word of an existing breakpoint.
    uint8_t* word = InstructionAt(codeIndex, offset);
    if (!word || FindBreakpoint(codeIndex, offset) >= 0) return false;
    for (int32_t i = 0; i < VM_BREAKPOINT_SLOTS; ++i) {
        if (g_breakpoints[i].used) continue;
        g_breakpoints[i] = Breakpoint{true, codeIndex, offset, Archive_U32(word)};
        ++g_breakpointCount;
        return true;
    }
    return false;
}

// Frees the slot without touching the code. Call it while disarmed, as during the debugger's
// pause: once the slot is gone, its saved word is no longer there to restore.
void VM_RemoveBreakpoint(int32_t codeIndex, int32_t offset)
{
    const int32_t i = FindBreakpoint(codeIndex, offset);
    if (i < 0) return;
    g_breakpoints[i] = Breakpoint{false, -1, -1, 0};
    --g_breakpointCount;
}

// Arming twice is harmless, because InstructionAt sees through break words by their saved words.
void Debug_ArmBreakpoints()
{
    g_armed = g_breakpointCount > 0;
    for (int32_t i = 0; i < VM_BREAKPOINT_SLOTS; ++i) {
        const Breakpoint& b = g_breakpoints[i];
        if (!b.used) continue;
        if (uint8_t* word = InstructionAt(b.codeIndex, b.offset)) Archive_PutU32(word, VM_BREAK_WORD);
    }
}

// The slots stay filled, so the same breakpoints can be armed again.
void VM_DisarmBreakpoints()
{
    g_armed = false;
    for (int32_t i = VM_BREAKPOINT_SLOTS - 1; i >= 0; --i) {
        const Breakpoint& b = g_breakpoints[i];
        if (!b.used) continue;
        if (uint8_t* word = InstructionAt(b.codeIndex, b.offset)) Archive_PutU32(word, b.savedWord);
    }
}

bool VM_BreakpointsArmed() { return g_armed; }

void VM_ClearBreakpoints()
{
    // The code must be restored before the slots are wiped, as they hold the saved words.
    if (g_armed) VM_DisarmBreakpoints();
    for (Breakpoint& b : g_breakpoints) b = Breakpoint{false, -1, -1, 0};
    g_breakpointCount = 0;
}

int32_t VM_BreakpointCount() { return g_breakpointCount; }

void VM_Init()
{
    VM_ClearBreakpoints();
    g_instructions = 0;
}

// ---- stepping and the debugger loop -------------------------------------------------

DebugStepState& Debug_StepState() { return g_step; }
void VM_SetDebuggerLink(const VMDebuggerLink& link) { g_link = link; }
uint32_t VM_DebugInstructionCount() { return g_instructions; }
bool VM_DebuggerConnected() { return g_link.connected && g_link.connected(); }

// The table is not copied, so it must outlive its use here. A null table counts as empty, which
// lets the index test alone guard VM_DebugString.
void VM_SetDebugStrings(const char* const* strings, uint32_t count)
{
    g_debugStrings = strings;
    g_debugStringCount = strings ? count : 0;
}
const char* VM_DebugString(uint32_t index) { return index < g_debugStringCount ? g_debugStrings[index] : nullptr; }
uint32_t VM_DebugStringCount() { return g_debugStringCount; }

namespace {

// Whether stepping stops before the instruction.
bool StepStops(VM_FRAME* f, const VMInsn* in)
{
    DebugStepState& s = g_step;
    // A break request stops at once, even in code without source or in the middle of a line.
    if (s.breakRequest) return true;
    if (s.kind < 0 || !f->Source()) return false;
    const int32_t line = Debug_SourceLineOf(VM_LineTableFind(f->LineTable(), in->pc), f->Source(), nullptr);
    const bool moved = f->Source() != s.source || line != s.line;
    if (!moved) return false;
    switch (s.kind) {
    case 0: return true;
    case 1: return f->depth <= s.depth;
    case 2: return f->depth <= s.depth && f->Source() != s.source;
    default: return false;
    }
}

}  // namespace

void VM_DispatchDebug(VM_FRAME* f, const VMInsn* in)
{
    while (in) {
        f->current = in;
        if (++g_instructions > kTickInstructions) {
            // A long script keeps the link alive.
            g_instructions = 0;
            const int64_t now = g_link.now ? g_link.now() : MonotonicMicros();
            // Without a lastTick callback the difference is 0 and no tick is sent.
            const int64_t last = g_link.lastTick ? g_link.lastTick() : now;
            if (now - last > kTickInterval && g_link.tick) g_link.tick();
        }
        // An instruction at or past the code size has no word in the buffer to read, so its
        // decoded word stands in and it cannot trap.
        const bool inCode = in->pc < f->CodeSize();
        const uint32_t raw = inCode ? Archive_U32(f->Buffer()->words + in->pc) : in->word;
        // The decoded instruction keeps its own word while arming changes just the raw code, so a
        // difference reveals a breakpoint. A break word that belongs to the program equals its
        // decoded word and is no trap.
        bool trap = inCode && raw != in->word && raw == VM_BREAK_WORD;
        if (inCode && StepStops(f, in)) {
            trap = true;
            // The request is used up before the pause, so that a new step chosen during pauseLoop
            // is not wiped.
            g_step.breakRequest = false;
            g_step.kind = -1;
        }
        if (trap) {
            // The breakpoint trap: the code as it was, a pause, the real instruction.
            const VMServices& services = VM_GetServices();
            if (services.profilerSuspend) services.profilerSuspend();
            VM_DisarmBreakpoints();
            // This place becomes the starting point StepStops measures the next step from.
            g_step.source = f->Source();
            g_step.line = Debug_SourceLineOf(VM_LineTableFind(f->LineTable(), in->pc), f->Source(), nullptr);
            g_step.depth = f->depth;
            if (VM_DebuggerConnected() && g_link.pauseLoop) g_link.pauseLoop();
            in = in->plain(f, in);
            // Arming again after the instruction has run lets the run get past this breakpoint,
            // and puts in those added during the pause.
            Debug_ArmBreakpoints();
        } else {
            // One instruction at a time: a breakpoint may lie inside a fused run.
            in = in->plain(f, in);
        }
        if (f->stop) in = VM_AfterStop(f, in);
    }
}

void VM_InstallErrorHooks()
{
    Error_SetBytecodeContextHook(ErrorContext);
    Error_SetExecStopHook(StopRun);
}
