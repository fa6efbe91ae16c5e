/*
 * Parses the archive's header, options and language bodies into file-level tables that the rest of
 * the program sees through const getters. The header is read first, because the version it stores
 * selects field offsets and decides how Option_Load treats one of its flags. The start settings
 * must also be in place before the reads, since they mask bits while the fields are stored.
 * Changes that belong to other modules, such as id counters, frame rate and colours, go out
 * through the hooks as the values become known. The check functions walk the same layouts through
 * an ArchiveCheck and leave these tables untouched, so a change to a layout has to be made in both
 * the reader and its check.
 */
#include "Asset/Asset_Header.h"

#include "Object/Object_Def.h"

#include <cstring>

#include "Asset/Asset_Current.h"
#include "Asset/Asset_Format.h"
#include "Asset/Asset_Validate.h"
#include "Code/Code_Variable.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Base.h"

namespace {

GameHeader g_header;
GameOptions g_options;
LanguageTable g_languages;
// Consulted while bodies are read; changing it later does not alter a header or options already
// loaded.
HeaderStartSettings g_start;
HeaderHooks g_hooks;
bool g_sandboxed = false;

// Fields past the end of a body are not there: the reads say so and leave
// the target alone.
bool Field32(const uint8_t* body, uint32_t length, uint32_t offset, uint32_t* out)
{
    // The sum is made in 64 bits because an offset near 2^32 would wrap and pass the test:
    // 0xFFFFFFFE + 4 is 2 in 32 bits.
    if (uint64_t{offset} + 4 > length) return false;
    *out = Archive_U32(body + offset);
    return true;
}
bool Field64(const uint8_t* body, uint32_t length, uint32_t offset, uint64_t* out)
{
    if (uint64_t{offset} + 8 > length) return false;
    *out = Archive_U64(body + offset);
    return true;
}
template <class T>
void Read32(const uint8_t* body, uint32_t length, uint32_t offset, T* out)
{
    uint32_t v;
    if (Field32(body, length, offset, &v)) *out = static_cast<T>(v);
}
// Answers 0 for a word past the end, so callers cannot tell a missing word from a stored zero. Use
// Field32 or Read32 where the difference matters.
uint32_t Word(const uint8_t* body, uint32_t length, uint32_t offset)
{
    uint32_t v = 0;
    Field32(body, length, offset, &v);
    return v;
}

// A copy of the string whose reference stands at offset; null for 0.
void CopyString(const uint8_t* body, uint32_t length, uint32_t offset, char** target)
{
    uint32_t reference;
    // A missing field returns before the free, so the copy from an earlier read survives.
    if (!Field32(body, length, offset, &reference)) return;
    MEM_FREE(*target);
    *target = Archive_StringCopy(reference);
}

void ReadWindow(const uint8_t* body, uint32_t length)
{
    Read32(body, length, Gen8::kWindowWidth, &g_header.windowWidth);
    Read32(body, length, Gen8::kWindowHeight, &g_header.windowHeight);
    Read32(body, length, Gen8::kInfoFlags, &g_header.infoFlags);
    // The mask touches only the stored flags, not the body. GEN8_Load reads the flags afresh, so
    // the bit has to be cleared on each call.
    if (g_start.inAWindow) g_header.infoFlags &= ~Gen8::kInfoFullScreen;
}

void ReadRoomOrder(const uint8_t* body, uint32_t length)
{
    // Cleared first so that the early returns leave an empty order instead of a pointer from an
    // earlier body.
    g_header.roomCount = 0;
    g_header.roomOrder = nullptr;
    const uint32_t at = GEN8_RoomOrderOffset(g_header.version);
    uint32_t count;
    if (!Field32(body, length, at, &count)) return;
    // The subtraction cannot go below zero because Field32 has just shown that at + 4 lies within
    // length. For version 14 and a 332-byte body, 332 - 128 - 4 leaves 200 bytes, so at most 50
    // rooms pass.
    if (uint64_t{count} * 4 > length - at - 4) return;  // the validator refuses these
    g_header.roomCount = count;
    // Points into the body rather than at a copy, so it is valid only as long as the archive
    // memory is; Header_ForgetArchive drops it.
    g_header.roomOrder = body + at + 4;
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Null turns into an empty text, so a constant's slot gets a text to copy even when the archive
// has none.
char* CopyText(const char* text) { return Mem_CopyText(text ? text : ""); }

void FreeConstants()
{
    // Relies on constantCount covering only slots whose name and value are both filled;
    // Option_Load raises it pair by pair for this reason.
    for (int32_t i = 0; i < g_options.constantCount; ++i) {
        MEM_FREE(g_options.constantNames[i]);
        MEM_FREE(g_options.constantValues[i]);
    }
    MEM_FREE(g_options.constantNames);
    MEM_FREE(g_options.constantValues);
    g_options.constantNames = nullptr;
    g_options.constantValues = nullptr;
    g_options.constantCount = 0;
}

}  // namespace

// ---------------------------------------------------------------- header

uint32_t GEN8_RoomOrderOffset(int version)
{
    // From version 10 on, the count word moves back by the size of the field each version adds in
    // front of it: the display name (4 bytes) takes 100 to 104, two 64-bit words give 112 and 120,
    // and two 32-bit words give 124 and 128. These steps must agree with the version tests in
    // GEN8_PreRead.
    if (version < 8) return 36;
    if (version <= 9) return 100;
    if (version == 10) return 104;
    if (version == 11) return 112;
    if (version == 12) return 120;
    if (version == 13) return 124;
    return Gen8::kRoomOrder;
}

const GameHeader& GameHeader_Get() { return g_header; }
bool Header_LayerMode() { return g_header.layerMode; }
// The object code keeps its own copy of the flag.
void Header_SetLayerMode(bool on) { g_header.layerMode = g_Version2 = on; }
// The bit is inverted, so a header that has not been read yet, with a flags byte of 0, counts as a
// debug run.
bool Header_DebugMode() { return (g_header.flagsByte & 1) == 0; }
// True for headers before version 12, because GEN8_PreRead sets all group bits when the field does
// not exist.
bool Header_GamepadsUsed() { return (g_header.functionGroups & Gen8::kFunctionGroupGamepad) != 0; }

void Header_SetStartSettings(const HeaderStartSettings& settings) { g_start = settings; }
const HeaderStartSettings& Header_GetStartSettings() { return g_start; }
bool Header_Sandboxed() { return g_sandboxed; }
void Header_SetSandboxed(bool on) { g_sandboxed = on; }
void Header_SetHooks(const HeaderHooks& hooks) { g_hooks = hooks; }
const HeaderHooks& Header_GetHooks() { return g_hooks; }
// Call this after GEN8_PreRead, which writes 800 over whatever was set.
void Header_SetGeneration(int32_t generation) { g_header.generation = generation; }

void GEN8_PreRead(const uint8_t* body, uint32_t length)
{
    g_header.body = body;
    g_header.length = length;
    if (length > Gen8::kFlags) g_header.flagsByte = body[Gen8::kFlags];
    if (length > Gen8::kVersion) g_header.version = body[Gen8::kVersion];
    // Taken from the stored header, not the body, so a body too short to hold a version byte goes
    // on with the version already known.
    const int v = g_header.version;
    // From version 15 messages name variables from the archive's name tables.
    Variable_SetArchiveVersion(v);
    Read32(body, length, Gen8::kFileName, &g_header.fileName);
    CopyString(body, length, Gen8::kConfigName, &g_header.configName);
    CopyString(body, length, Gen8::kProjectName, &g_header.projectName);
    Read32(body, length, Gen8::kGameId, &g_header.gameId);
    Read32(body, length, Gen8::kLastInstanceId, &g_header.lastInstanceId);
    Read32(body, length, Gen8::kLastTileId, &g_header.lastTileId);

    // The info flags exist from version 8 on.
    const uint32_t info = v >= 8 ? Word(body, length, Gen8::kInfoFlags) : 0;
    if ((info & Gen8::kInfoSandboxed) || g_start.hasReturnGame) g_sandboxed = true;

    if (v >= 10) {
        uint32_t reference = 0;
        // A zero reference keeps the present display name here, whereas CopyString would replace
        // it with null.
        if (Field32(body, length, Gen8::kDisplayName, &reference) && reference != 0) {
            MEM_FREE(g_header.displayName);
            g_header.displayName = Archive_StringCopy(reference);
        }
    }
    if (v >= 11) Field64(body, length, Gen8::kWord104, &g_header.word104);
    // Set before the version test so that older headers, and a version 12 body cut off before the
    // field, end up with all groups enabled.
    g_header.functionGroups = ~uint64_t{0};
    if (v >= 12) Field64(body, length, Gen8::kFunctionGroups, &g_header.functionGroups);
    if (v >= 13) Read32(body, length, Gen8::kSteamAppId, &g_header.steamAppId);
    if (v >= 14) Read32(body, length, Gen8::kDebuggerPort, &g_header.debuggerPort);
    if (v >= 8) {
        ReadWindow(body, length);
        // The starting size is recorded only in the pre-read. The window read in GEN8_Load may
        // change windowWidth and windowHeight but leaves these two alone.
        g_header.startWidth = g_header.windowWidth;
        g_header.startHeight = g_header.windowHeight;
        g_header.scriptObjects = (info & Gen8::kInfoScriptObjects) != 0;
    }
    // Read before the global object is made: with the runtime on it gets a
    // property list like every object.
    ObjectRuntimeEnabled = (info & Gen8::kInfoScriptObjects) != 0;
    g_header.generation = 800;
    g_header.newBytecode = v >= kCodeNewFormVersion;
    Read32(body, length, Gen8::kMajor, &g_header.major);
    // Goes through the setter so that g_Version2 changes along with the header's flag. A major
    // version of 1 gives false, 2 gives true.
    Header_SetLayerMode(g_header.major >= 2);
}

bool GEN8_Load(const uint8_t* body, uint32_t length)
{
    g_header.body = body;
    g_header.length = length;
    if (length > Gen8::kVersion) g_header.version = body[Gen8::kVersion];
    const int v = g_header.version;
    Read32(body, length, Gen8::kGameId, &g_header.gameId);
    // The identifier is copied whole or not at all: the body needs at least 24 + 16 = 40 bytes.
    if (uint64_t{Gen8::kGuid} + Gen8::kGuidSize <= length)
        memcpy(g_header.guid, body + Gen8::kGuid, Gen8::kGuidSize);
    Read32(body, length, Gen8::kLastInstanceId, &g_header.lastInstanceId);
    Read32(body, length, Gen8::kLastTileId, &g_header.lastTileId);
    // The hooks run even when the body lacks the fields; they then receive the values kept from
    // the pre-read.
    if (g_hooks.setInstanceIdCounter) g_hooks.setInstanceIdCounter(g_header.lastInstanceId);
    if (g_hooks.setTileIdCounter) g_hooks.setTileIdCounter(g_header.lastTileId);
    if (v >= 8) ReadWindow(body, length);
    ReadRoomOrder(body, length);
    if (g_hooks.loadRoomOrder) g_hooks.loadRoomOrder(body, length);
    // Tests the flags that ReadWindow has just refreshed, so it must stay after that call.
    if (v >= 8 && (g_header.infoFlags & Gen8::kInfoScriptObjects) && g_hooks.setupScriptObjects)
        g_hooks.setupScriptObjects();
    // Depends on the layer mode already fixed by GEN8_PreRead; this function does not work it out
    // again.
    if (v >= 14 && g_header.layerMode) {
        uint32_t count;
        if (Field32(body, length, Gen8::kRoomOrder, &count)) {
            // With 3 rooms the speed lies at 128 + 44 + 12 = 184. The 64-bit sum keeps a huge
            // count from wrapping back into the body. If the value does not fit, the old speed
            // stays and the frame-rate hook is not called.
            const uint64_t at = uint64_t{Gen8::kRoomOrder} + Gen8::kGameSpeedAfterOrder + uint64_t{count} * 4;
            if (at + 4 <= length) {
                g_header.gameSpeed = Archive_F32(body + at);
                if (g_hooks.setFrameRate) g_hooks.setFrameRate(g_header.gameSpeed);
            }
        }
    }
    return true;
}

void Header_Free()
{
    MEM_FREE(g_header.configName);
    MEM_FREE(g_header.projectName);
    MEM_FREE(g_header.displayName);
    // Assigning a fresh header overwrites the owning pointers, so the three copies must be freed
    // before this. The sandbox flag, start settings and hooks are separate variables and survive.
    g_header = GameHeader{};
    g_Version2 = false;
    // The naming scheme came from the freed header's version.
    Variable_SetArchiveVersion(0);
}

void Header_ForgetArchive()
{
    g_header.body = nullptr;
    g_header.length = 0;
    g_header.roomOrder = nullptr;
    // The count goes to zero with the pointer, so a loop over the rooms does not run on a null
    // order.
    g_header.roomCount = 0;
}

bool GEN8_Check(ArchiveCheck& check)
{
    const uint32_t length = check.Length();
    const uint64_t at = check.BodyOffset();
    // The version comes from the body under check, since the stored header may describe a
    // different one.
    const int v = length > Gen8::kVersion ? check.Body()[Gen8::kVersion] : 0;
    struct Named {
        uint32_t offset;
        const char* what;
    };
    const Named strings[] = {{Gen8::kFileName, "header file name"},
                             {Gen8::kConfigName, "header configuration name"},
                             {Gen8::kProjectName, "header project name"},
                             {Gen8::kDisplayName, "header display name"}};
    for (const Named& s : strings) {
        // In versions 8 and 9 offset 100 holds the room order's count, so testing it as a string
        // reference could refuse a good header.
        if (s.offset == Gen8::kDisplayName && v < 10) continue;
        if (uint64_t{s.offset} + 4 <= length && !check.StringAt(at + s.offset, s.what)) return false;
    }
    const uint32_t order = GEN8_RoomOrderOffset(v);
    // A body that ends before the count word passes, matching ReadRoomOrder, which then gives an
    // empty order.
    if (uint64_t{order} + 4 <= length) {
        const uint32_t count = check.U32(at + order);
        if (!check.InChunk(at + order + 4, uint64_t{count} * 4, "header room order")) return false;
    }
    return true;
}

// ---------------------------------------------------------------- options

const GameOptions& Option_Get() { return g_options; }
// With several bits in the argument, one set bit is enough for true.
bool Option_Flag(uint32_t flag) { return (g_options.flags & flag) != 0; }
bool Option_NewAudio() { return Option_Flag(Optn::kNewAudio); }

void Option_SetDefaults()
{
    // Must come before the assignment below, which would otherwise lose the only pointers to the
    // constant arrays.
    FreeConstants();
    g_options = GameOptions{};
    // Resets the margin only if an archive set it; a value from another source is left in force.
    if (SleepMargin_Source() == SLEEPMARGIN_ARCHIVE) SleepMargin_Reset();
}

bool Option_Load(const uint8_t* body, uint32_t length)
{
    // The sign of the first word tells the layouts apart: negative means the current one. An empty
    // body reads as 0 and takes the older path.
    const bool current = static_cast<int32_t>(Word(body, length, 0)) < 0;
    if (current && Word(body, length, Optn::kLayoutVersion) != Optn::kRequiredLayout) return false;

    const int v = g_header.version;
    uint32_t countAt, pairsAt;
    // Starting from the present options lets fields missing from the body keep their values. The
    // constant pointers are cleared in the copy because FreeConstants releases the originals
    // before the copy is stored; otherwise freed pointers would come back.
    GameOptions o = g_options;
    o.constantNames = nullptr;
    o.constantValues = nullptr;
    o.constantCount = 0;
    if (current) {
        uint64_t flags = 0;
        Field64(body, length, Optn::kFlagsWord, &flags);
        o.flags = static_cast<uint32_t>(flags);
        // Below version 5 the bit is taken from the defaults, where it is off, so 0x800010 becomes
        // 0x10.
        if (v < 5) o.flags = (o.flags & ~Optn::kVersion5) | (Optn::kDefaultFlags & Optn::kVersion5);
        Read32(body, length, Optn::kScale, &o.scale);
        Read32(body, length, Optn::kWindowColour, &o.windowColour);
        Read32(body, length, Optn::kColourDepth, &o.colourDepth);
        Read32(body, length, Optn::kResolution, &o.resolution);
        Read32(body, length, Optn::kRefreshRate, &o.refreshRate);
        Read32(body, length, Optn::kWord36, &o.word36);
        Read32(body, length, Optn::kWord40, &o.word40);
        Read32(body, length, Optn::kArchiveOffset, &o.archiveOffset);
        Read32(body, length, Optn::kWord56, &o.word56);
        countAt = Optn::kConstantCount;
        pairsAt = Optn::kConstants;
    } else {
        // Only the words below set flags; 0x80000, 0x1000000 and 0x2000000
        // are off and the collision flags keep their defaults (off).
        o.flags = 0;
        for (const Optn::OldFlagWord& w : Optn::kOldFlagWords) {
            if (w.flag == Optn::kVersion5 && v < 5) continue;
            // A non-zero word of whatever value sets the flag. Flags began at 0, so a skipped or
            // missing word leaves its bit off.
            if (Word(body, length, w.offset) != 0) o.flags |= w.flag;
        }
        Read32(body, length, Optn::kOldScale, &o.scale);
        Read32(body, length, Optn::kOldWindowColour, &o.windowColour);
        Read32(body, length, Optn::kOldColourDepth, &o.colourDepth);
        Read32(body, length, Optn::kOldResolution, &o.resolution);
        Read32(body, length, Optn::kOldRefreshRate, &o.refreshRate);
        Read32(body, length, Optn::kOldWord36, &o.word36);
        Read32(body, length, Optn::kOldWord40, &o.word40);
        Read32(body, length, Optn::kOldArchiveOffset, &o.archiveOffset);
        Read32(body, length, Optn::kOldWord56, &o.word56);
        countAt = Optn::kOldConstantCount;
        pairsAt = Optn::kOldConstants;
    }
    // Placed after both branches because each of them rewrites the flags.
    if (g_start.inAWindow) o.flags &= ~Optn::kFullScreen;
    FreeConstants();
    g_options = o;
    if (g_hooks.setWindowColour) g_hooks.setWindowColour(g_options.windowColour);

    // Only the pairs that lie inside the body are read (the validator
    // refuses a body that does not hold its count).
    uint64_t count = Word(body, length, countAt);
    // Tested first because length - pairsAt would wrap for a shorter body. In the current layout a
    // 90-byte body has (90 - 64) / 8 = 3 whole pairs, so a count of 10 is cut to 3.
    if (length < pairsAt) count = 0;
    else if (count > (length - pairsAt) / 8) count = (length - pairsAt) / 8;
    // A pair is 8 bytes: the name's reference, then the value's. The cast to 32 bits loses nothing
    // because the clamped count keeps i * 8 within length.
    auto nameOf = [&](uint64_t i) { return Archive_String(Word(body, length, static_cast<uint32_t>(pairsAt + i * 8))); };
    auto valueOf = [&](uint64_t i) { return Archive_String(Word(body, length, static_cast<uint32_t>(pairsAt + i * 8 + 4))); };

    // First pass: the two settings among the constants.
    uint64_t special = 0;
    // Runs first because the arrays below are sized from the number of special pairs it finds. If
    // a setting is repeated, the last one wins, but each occurrence is counted.
    for (uint64_t i = 0; i < count; ++i) {
        const char* name = nameOf(i);
        if (!name) continue;
        if (strcmp(name, "@@SleepMargin") == 0) {
            ++special;
            SleepMargin_Set(SLEEPMARGIN_ARCHIVE, Option_ParseDecimal(valueOf(i)));
        } else if (strcmp(name, "@@DrawColour") == 0) {
            ++special;
            g_options.drawColour = Option_ParseUnsignedC(valueOf(i));
            // Nothing here clears this when the archive gives no colour, so a value from an
            // earlier load remains unless Option_SetDefaults ran in between.
            g_options.drawColourSet = true;
            if (g_hooks.setDrawColour) g_hooks.setDrawColour(g_options.drawColour);
        }
    }

    // Second pass: every other pair is a game constant.
    const uint64_t ordinary = count - special;
    if (ordinary > 0) {
        g_options.constantNames = static_cast<char**>(MEM_ALLOC(sizeof(char*) * ordinary));
        g_options.constantValues = static_cast<char**>(MEM_ALLOC(sizeof(char*) * ordinary));
    }
    int32_t n = 0;
    // Without both arrays, whether none were needed or an allocation failed, the loop does not run
    // and constantCount stays 0; the load still reports true.
    for (uint64_t i = 0; i < count && g_options.constantNames && g_options.constantValues; ++i) {
        const char* name = nameOf(i);
        // Must skip exactly the pairs counted in the first pass. If the two tests differed, n
        // could run past the ordinary slots allocated. A pair with a null name is ordinary in both
        // passes and is stored under an empty name.
        if (name && (strcmp(name, "@@SleepMargin") == 0 || strcmp(name, "@@DrawColour") == 0))
            continue;
        const char* value = valueOf(i);
        g_options.constantNames[n] = CopyText(name);
        g_options.constantValues[n] = CopyText(value);
        g_options.constantCount = ++n;
        // The version numbers are picked out in addition to being stored, so both names also
        // remain among the game constants.
        if (name && strcmp(name, "VersionMajor") == 0) g_options.versionMajor = Option_ParseDecimal(value);
        if (name && strcmp(name, "VersionMinor") == 0) g_options.versionMinor = Option_ParseDecimal(value);
    }
    return true;
}

bool Option_Check(ArchiveCheck& check)
{
    const uint64_t at = check.BodyOffset();
    if (!check.InChunk(at, 4, "options layout word")) return false;
    const bool current = check.I32(at) < 0;
    if (current) {
        if (!check.InChunk(at, 8, "options layout version")) return false;
        // Accepted because Option_Load turns such a body away before reading its settings.
        if (check.U32(at + Optn::kLayoutVersion) != Optn::kRequiredLayout) return true;  // not read
    }
    const uint32_t countAt = current ? Optn::kConstantCount : Optn::kOldConstantCount;
    const uint32_t pairsAt = current ? Optn::kConstants : Optn::kOldConstants;
    // pairsAt doubles as the size of the fixed part, count word included: 60 + 4 = 64 in the
    // current layout, 140 + 4 = 144 in the older one. This has to pass before the count is read.
    if (!check.InChunk(at, pairsAt, "options settings")) return false;
    const uint32_t count = check.U32(at + countAt);
    if (!check.InChunk(at + pairsAt, uint64_t{count} * 8, "options constants")) return false;
    for (uint64_t i = 0; i < count; ++i)
        if (!check.StringAt(at + pairsAt + i * 8, "constant name") ||
            !check.StringAt(at + pairsAt + i * 8 + 4, "constant value"))
            return false;
    return true;
}

int32_t Option_ParseDecimal(const char* text)
{
    if (!text) return 0;
    while (IsBlank(*text)) ++text;
    bool negative = false;
    // The comparison uses the sign character and then steps past it, so a '+' is consumed as well.
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    // Once the value exceeds 2^31, further digits are passed over without being added, which keeps
    // it well inside 64 bits. "-99999999999" stops growing at 9999999999, is negated and is
    // clamped to INT32_MIN, while "-2147483648" gets there exactly.
    for (; *text >= '0' && *text <= '9'; ++text)
        if (value <= int64_t{INT32_MAX} + 1) value = value * 10 + (*text - '0');
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint32_t Option_ParseUnsignedC(const char* text)
{
    if (!text) return 0;
    while (IsBlank(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        // 99 is above all the bases used, so any other character, including the terminating zero,
        // ends the digit loop.
        return 99;
    };
    uint32_t base = 10;
    // The prefix counts only when a hexadecimal digit follows. "0x1F" gives 31, while "0xg" falls
    // to the octal branch, reads the 0 and stops at the x.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && digit(text[2]) < 16) {
        base = 16;
        text += 2;
    } else if (text[0] == '0') {
        // The leading 0 is left in place as a harmless octal digit: "010" gives 8, and "09" gives
        // 0 because 9 ends the number.
        base = 8;
    }
    uint32_t value = 0;  // arithmetic modulo 2^32 keeps the low 32 bits
    for (; digit(*text) < static_cast<int>(base); ++text)
        value = value * base + static_cast<uint32_t>(digit(*text));
    // "-1" gives 0xFFFFFFFF.
    return negative ? 0u - value : value;
}

// ---------------------------------------------------------------- languages

const LanguageTable& Language_Get() { return g_languages; }

void Language_Free()
{
    // Only the pointer arrays are released; the texts themselves belong to the archive.
    if (g_languages.languages)
        for (int32_t i = 0; i < g_languages.languageCount; ++i) MEM_FREE(g_languages.languages[i].texts);
    MEM_FREE(g_languages.languages);
    MEM_FREE(g_languages.entryNames);
    g_languages = LanguageTable{};
}

int32_t Language_Load(const uint8_t* body, uint32_t length)
{
    // Dropping the old table first means the early returns below leave an empty one, with current
    // at -1.
    Language_Free();
    const int32_t languages = static_cast<int32_t>(Word(body, length, 4));
    const int32_t entries = static_cast<int32_t>(Word(body, length, 8));
    if (languages < 1 || entries < 1) return 0;
    // After 12 bytes come the entry names, then for each language its name, its region and one
    // text per entry. With 2 languages and 3 entries that is 12 + 12 + 2 * 5 * 4 = 64 bytes.
    const uint64_t need = 12 + uint64_t(entries) * 4 + uint64_t(languages) * (uint64_t(entries) + 2) * 4;
    if (need > length) return 0;  // the validator refuses these

    auto text = [&](uint64_t offset) { return Archive_String(Archive_U32(body + offset)); };
    g_languages.entryNames = static_cast<const char**>(MEM_ALLOC(sizeof(char*) * size_t(entries)));
    g_languages.languages = static_cast<LanguageRecord*>(MEM_ALLOC(sizeof(LanguageRecord) * size_t(languages)));
    if (!g_languages.entryNames || !g_languages.languages) {
        Language_Free();
        return 0;
    }
    for (int32_t e = 0; e < entries; ++e) g_languages.entryNames[e] = text(12 + uint64_t(e) * 4);
    uint64_t at = 12 + uint64_t(entries) * 4;
    // The counts are stored only once both arrays exist. On the failure path above they are still
    // 0, so Language_Free does not walk records that were never filled.
    g_languages.languageCount = languages;
    g_languages.entryCount = entries;
    for (int32_t l = 0; l < languages; ++l) {
        LanguageRecord& record = g_languages.languages[l];
        record.name = text(at);
        record.region = text(at + 4);
        record.texts = static_cast<const char**>(MEM_ALLOC(sizeof(char*) * size_t(entries)));
        // If this allocation fails, the language stays in the table with null texts, so code that
        // uses a record must test for that.
        for (int32_t e = 0; record.texts && e < entries; ++e) record.texts[e] = text(at + 8 + uint64_t(e) * 4);
        // Steps over the name, the region and the texts: 20 bytes for 3 entries.
        at += (uint64_t(entries) + 2) * 4;
    }
    g_languages.current = 0;
    return languages;
}

bool Language_Check(ArchiveCheck& check)
{
    const uint64_t at = check.BodyOffset();
    if (!check.InChunk(at, 12, "language counts")) return false;
    const int32_t languages = check.I32(at + 4);
    const int32_t entries = check.I32(at + 8);
    // Has to match the early return in Language_Load, which reads nothing more from such a body.
    if (languages < 1 || entries < 1) return true;  // read as no languages
    const uint64_t words = uint64_t(entries) + uint64_t(languages) * (uint64_t(entries) + 2);
    if (!check.InChunk(at + 12, words * 4, "language tables")) return false;
    // After the counts, the tables consist solely of string references, so one flat loop covers
    // names, regions and texts alike. With 2 languages and 3 entries it visits 3 + 2 * 5 = 13
    // words.
    for (uint64_t i = 0; i < words; ++i)
        if (!check.StringAt(at + 12 + i * 4, "language text")) return false;
    return true;
}
