/*
 * Validates, owns and walks a game archive made of a short header and a run of chunks, each with a
 * tag, a length and a body. Archive_Validate runs before both passes, so their walks follow chunk
 * lengths without testing them again. The pre-pass reads the header and notes where strings, code
 * and variables lie; the full load empties the tables and then sends each chunk to a built-in
 * loader or a registered reader. Both leave pointers into the archive block in file-level state,
 * which the getters read, so that state has to be cleared before the block is freed.
 */
#include "Asset/Asset_Archive.h"

#include <cstdio>
#include <cstring>

#include "Asset/Asset_Header.h"
#include "Asset/Asset_Validate.h"
#include "Code/Code_Console.h"
#include "Code/Code_Exec.h"
#include "Code/Code_Main.h"
#include "Memory/Memory_Manager.h"
#include "Script/Script_Main.h"

namespace {

// Compile-time values, because the switches below use them as case labels.
constexpr uint32_t kTagGEN8 = Archive_Tag("GEN8");
constexpr uint32_t kTagGEN7 = Archive_Tag("GEN7");
constexpr uint32_t kTagGENL = Archive_Tag("GENL");
constexpr uint32_t kTagOPTN = Archive_Tag("OPTN");
constexpr uint32_t kTagLANG = Archive_Tag("LANG");
constexpr uint32_t kTagGLOB = Archive_Tag("GLOB");
constexpr uint32_t kTagTPAG = Archive_Tag("TPAG");
constexpr uint32_t kTagCODE = Archive_Tag("CODE");
constexpr uint32_t kTagTXTR = Archive_Tag("TXTR");
constexpr uint32_t kTagSTRG = Archive_Tag("STRG");
constexpr uint32_t kTagVARI = Archive_Tag("VARI");

// Tags the loader reads or skips itself; no reader may be registered for them.
constexpr uint32_t kOwnTags[] = {
    kTagGEN8, kTagGEN7, kTagGENL, kTagOPTN, kTagLANG, kTagGLOB, kTagTPAG, kTagCODE, kTagTXTR,
    kTagSTRG, Archive_Tag("DAFL"), Archive_Tag("HELP"), Archive_Tag("RASP"), Archive_Tag("PSPS"),
    Archive_Tag("STAT"),
};
// Tags whose readers belong to other modules: skipped while none is registered.
constexpr uint32_t kOtherKnownTags[] = {
    Archive_Tag("EXTN"), Archive_Tag("SOND"), Archive_Tag("AGRP"), Archive_Tag("AUDO"),
    Archive_Tag("SPRT"), Archive_Tag("BGND"), Archive_Tag("PATH"), Archive_Tag("SCPT"),
    Archive_Tag("SHDR"), Archive_Tag("FONT"), Archive_Tag("TMLN"), Archive_Tag("OBJT"),
    Archive_Tag("ROOM"), Archive_Tag("EMBI"), Archive_Tag("FUNC"), kTagVARI,
};
// The order in which the full load empties the asset tables.
constexpr uint32_t kResetOrder[] = {
    Archive_Tag("SOND"), Archive_Tag("SPRT"), Archive_Tag("BGND"), Archive_Tag("PATH"),
    Archive_Tag("SCPT"), Archive_Tag("FONT"), Archive_Tag("TMLN"), Archive_Tag("OBJT"),
    Archive_Tag("ROOM"),
};

template <size_t N>
bool Contains(const uint32_t (&tags)[N], uint32_t tag)
{
    for (uint32_t t : tags)
        if (t == tag) return true;
    return false;
}

// A registration that replaces a reader keeps the one it replaced, so that
// unregistering it puts that one back: a register/unregister pair leaves
// the table as it found it (a static registration survives a module that
// registers over it for one game and unregisters when the game is freed).
constexpr int kMaxReplaced = 4;
// One slot stands for one pair of tag and condition. The saved readers work as a stack whose top
// is replaced[replacedCount - 1].
struct Registered {
    uint32_t tag;
    ChunkReader reader;
    ChunkReader replaced[kMaxReplaced];  // oldest first
    int replacedCount;
};
constexpr int kMaxReaders = 64;
// Constant initialisation has the table ready before any static constructor runs, so a
// registration made from one finds it usable and is not overwritten later.
constinit Registered g_readers[kMaxReaders]{};
constinit int g_readerCount = 0;

// Each hook is optional: the passes test it for null before calling it.
GameDataHooks g_hooks;

// The archive.
uint8_t* g_owned = nullptr;  // the private copy
size_t g_ownedSize = 0;
// Holds the text of a refusal, and is empty after a valid archive or one whose length word did not
// match.
char g_error[ArchiveCheck::kMessageSize] = "";

// Pre-pass references.
uint8_t* g_stringList = nullptr;
uint8_t* g_codeList = nullptr;
bool g_hasBytecode = false;
uint8_t* g_variBody = nullptr;
uint32_t g_variWords = 0;

// Full-load references.
uint8_t* g_tpagList = nullptr;
uint8_t* g_globList = nullptr;
TexturePage* g_pages = nullptr;
// Stays 0 while TXTR_Load fills the table, so TXTR_Page gives out no half-filled page.
uint32_t g_pageCount = 0;

// The default service decodes nothing and numbers the pages 0, 1, 2 and so on; ClearFullLoad sets
// the count back so that each load starts from 0 again.
int32_t g_recordedPages = 0;
int32_t DefaultTextureService(const uint8_t*, size_t, bool) { return g_recordedPages++; }
TexturePageFn g_textureService = DefaultTextureService;

uint32_t ListCountOf(const uint8_t* list) { return Archive_ListCount(list); }

// ------------------------------------------------------------ own checks

bool CheckStrings(ArchiveCheck& check)
{
    uint32_t count = 0;
    if (!check.List(check.BodyOffset(), "string table", &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = check.ListEntry(check.BodyOffset(), i);
        // Offset 0 marks an empty slot, which STRG_Get answers with null.
        if (entry == 0) continue;
        if (!check.InChunk(entry, 4, "string table entry")) return false;
        const uint32_t length = check.U32(entry);
        // An entry is a length word, the text and a NUL: a 3-byte text whose entry is at 100 has
        // its NUL at 107. The sums are made in 64 bits so that a length near the 32-bit limit
        // cannot wrap round to a small one.
        if (!check.InChunk(uint64_t{entry} + 4, uint64_t{length} + 1, "string table text"))
            return false;
        if (check.Base()[uint64_t{entry} + 4 + length] != 0)
            return check.Fail("string table entry %u has no NUL after its %u bytes", i, length);
    }
    return true;
}

bool CheckPageEntries(ArchiveCheck& check)
{
    return check.ListOfEntries(check.BodyOffset(), sizeof(TPAG_ENTRY), "texture-page entry", 2);
}

bool CheckPages(ArchiveCheck& check)
{
    uint32_t count = 0;
    if (!check.List(check.BodyOffset(), "texture page list", &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = check.ListEntry(check.BodyOffset(), i);
        // Every page is read: the list has no empty slots.
        if (entry == 0) return check.Fail("texture page %u has no entry", i);
        if (!check.InChunk(entry, kTxtrEntrySize, "texture page entry")) return false;
        const uint32_t png = check.U32(uint64_t{entry} + kTxtrPngOffset);
        if (png == 0) return check.Fail("texture page %u has no image", i);
        // Only the image's first byte is tested here, since the entry's length is not consulted;
        // TXTR_Load limits the decoder by the end of the chunk.
        if (!check.InChunk(png, 1, "texture page image")) return false;
    }
    return true;
}

// How many code units the archive's code indices may name: the compiled
// game's code table, else the entries of the bytecode chunk; -1 when the
// archive is checked without either (by the archive writer), so no index can
// be checked.
int64_t KnownCodeCount(const ArchiveCheck& check)
{
    if (const COMPILED_CODE_LINK* link = Code_Link(); link && link->code) return link->codeCount;
    uint32_t body = 0, length = 0;
    // The length test comes first because a body shorter than 4 bytes has no count word to read.
    if (check.FindChunk(kTagCODE, &body, &length) && length >= 4) return check.U32(body);
    return -1;
}

bool CheckGlobalInit(ArchiveCheck& check)
{
    uint32_t count = 0;
    if (!check.List(check.BodyOffset(), "global-init list", &count)) return false;
    // A unit the list names but nothing holds would leave the game started
    // without its global set-up.
    const int64_t units = KnownCodeCount(check);
    if (units < 0) return true;
    for (uint32_t i = 0; i < count; ++i) {
        // The slots of this list hold code unit numbers, not offsets. They follow the 4-byte
        // count, so entry 2 is read at body + 12.
        const int32_t unit = check.I32(uint64_t{check.BodyOffset()} + 4 + uint64_t{i} * 4);
        if (unit < 0 || unit >= units)
            return check.Fail("global-init entry %u names code unit %d of %lld", i, unit,
                              static_cast<long long>(units));
    }
    return true;
}

bool CheckCode(ArchiveCheck& check)
{
    uint32_t count = 0;
    if (!check.List(check.BodyOffset(), "code list", &count)) return false;
    // The two forms differ in where the bytecode is: the newer entry stores a signed distance to
    // it, while in the older one it follows the entry directly.
    const bool newForm = check.Version() >= kCodeNewFormVersion;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = check.ListEntry(check.BodyOffset(), i);
        if (entry == 0) continue;
        if (!check.InChunk(entry, newForm ? kCodeEntrySize : kCodeEntryOldSize, "code entry") ||
            !check.String(check.U32(entry), "code name"))
            return false;
        const uint32_t length = check.U32(uint64_t{entry} + 4);
        if (newForm) {
            // The distance counts from its own field and may be negative, so the sum is signed and
            // 64 bits wide. An entry at 1000 with a stored -300 starts its bytecode at 700 +
            // kCodeBytecodeField.
            const int64_t start = int64_t{entry} + kCodeBytecodeField +
                                  check.I32(uint64_t{entry} + kCodeBytecodeField);
            // Tested before the cast below, which would turn a negative start into a huge unsigned
            // one.
            if (start < 0) return check.Fail("code entry %u: its bytecode starts before the archive", i);
            if (!check.InChunk(static_cast<uint64_t>(start), length, "bytecode")) return false;
        } else if (!check.InChunk(uint64_t{entry} + kCodeEntryOldSize, length, "bytecode")) {
            return false;
        }
    }
    return true;
}

// ------------------------------------------------------------ registry

bool SameReader(const ChunkReader& a, const ChunkReader& b)
{
    // The tag and the condition are not compared, because the caller found the slot by both of
    // them.
    return a.read == b.read && a.check == b.check && a.prepass == b.prepass && a.reset == b.reset;
}

// The same tag may have a slot for each condition, so a search by tag alone could return the wrong
// reader.
int FindRegistered(uint32_t tag, ChunkCondition when)
{
    for (int i = 0; i < g_readerCount; ++i)
        if (g_readers[i].tag == tag && g_readers[i].reader.when == when) return i;
    return -1;
}

// Asked when a chunk is dispatched, not when its reader is registered, so the audio option's value
// at that moment decides. Conditions other than the two audio ones hold at all times.
bool ConditionHolds(ChunkCondition when)
{
    switch (when) {
    case CHUNK_NEW_AUDIO: return Option_NewAudio();
    case CHUNK_LEGACY_AUDIO: return !Option_NewAudio();
    default: return true;
    }
}

// ------------------------------------------------------------ passes

void ClearPrePass()
{
    // The code units forget the bytecode chunk this loader gave them.
    if (g_hasBytecode) Code_SetBytecodeChunk(nullptr, 0, nullptr, 0, false);
    g_stringList = nullptr;
    g_codeList = nullptr;
    g_hasBytecode = false;
    g_variBody = nullptr;
    g_variWords = 0;
}

// The page table belongs to this file, but the png pointers in it lead into the archive block, so
// freeing the table leaves the image bytes alone.
void ClearFullLoad()
{
    g_tpagList = nullptr;
    g_globList = nullptr;
    MEM_FREE(g_pages);
    g_pages = nullptr;
    g_pageCount = 0;
    g_recordedPages = 0;
}

void SetError(const char* text)
{
    snprintf(g_error, sizeof g_error, "%s", text ? text : "");
}

// Validates before a pass; true when the chunks may be walked. A wrong
// length word leaves *refused false: the pass reads nothing and succeeds.
bool ValidateForPass(uint8_t* base, size_t size, bool* refused)
{
    char message[ArchiveCheck::kMessageSize];
    const ArchiveVerdict verdict = Archive_Validate(base, size, message, sizeof message);
    *refused = verdict == ARCHIVE_REFUSED;
    if (verdict == ARCHIVE_VALID) {
        SetError("");
        return true;
    }
    // This case is printed but not kept as an error, so GameData_Error stays empty for an archive
    // that was merely passed over.
    if (verdict == ARCHIVE_LENGTH_MISMATCH) {
        SetError("");
        Console_Release()->Output("%s: nothing is read from it\n", message);
    } else {
        SetError(message);
        Console_Release()->Output("%s\n", message);
    }
    return false;
}

// Sends one non-empty chunk to its loader. *result is only ever lowered here, so one refusal
// stands to the end of the walk while the later chunks are still loaded. The results of the
// built-in loaders are not looked at; a registered reader's refusal or an unknown tag is what
// lowers it.
void DispatchChunk(uint32_t tag, uint8_t* body, uint32_t length, uint8_t* base, bool* result)
{
    switch (tag) {
    case kTagGEN8: GEN8_Load(body, length); return;
    case kTagGEN7:
    case kTagGENL:
        Header_SetGeneration(700);
        GEN8_Load(body, length);
        return;
    case kTagOPTN: Option_Load(body, length); return;
    case kTagLANG: Language_Load(body, length); return;
    case kTagGLOB:
        // Set before the call so that GLOB_Count and GLOB_Get already answer while the list is
        // being loaded.
        g_globList = body;
        Script_LoadGlobalInit(body, length);
        return;
    // Only remembered here. TXTR_Load rewrites the page numbers through this pointer, so the TPAG
    // chunk has to come before TXTR in the archive.
    case kTagTPAG: g_tpagList = body; return;
    case kTagCODE: CODE_Relocate(body, length, base); return;
    case kTagTXTR: TXTR_Load(body, length); return;
    default: break;
    }
    if (Contains(kOwnTags, tag)) return;  // "STRG" (read by the pre-pass) and the skipped tags

    bool registered = false;
    // The first slot whose condition holds takes the chunk, and the return keeps later slots from
    // reading it again. A tag registered for both new and legacy audio is therefore read once.
    for (int i = 0; i < g_readerCount; ++i) {
        if (g_readers[i].tag != tag) continue;
        registered = true;
        if (!ConditionHolds(g_readers[i].reader.when)) continue;
        // A reader that refuses its chunk refuses the game: it would start
        // without the records it left out.
        if (g_readers[i].reader.read && !g_readers[i].reader.read(body, length, base)) {
            char text[kTagTextSize];
            Archive_TagText(tag, text);
            Console_Release()->Output("Chunk %s refused by its reader\n", text);
            *result = false;
        }
        return;
    }
    // A tag whose readers all had failing conditions is skipped like one that awaits its module,
    // and does not count as unknown.
    if (registered || Contains(kOtherKnownTags, tag)) return;

    char text[kTagTextSize];
    Archive_TagText(tag, text);
    Console_Release()->Output("unknown Chunk %s:%d\n", text, static_cast<int>(tag));
    *result = false;
}

}  // namespace

// ---------------------------------------------------------------- registry

bool GameData_RegisterChunk(const ChunkReader& reader)
{
    // A check is compulsory because validation is what vouches for the records before read or
    // prepass sees them. The read function itself may be null, which DispatchChunk allows for.
    if (!reader.tag || strlen(reader.tag) != 4 || !reader.check) return false;
    const uint32_t tag = Archive_Tag(reader.tag);
    if (Contains(kOwnTags, tag)) return false;
    const int slot = FindRegistered(tag, reader.when);
    if (slot < 0) {
        if (g_readerCount >= kMaxReaders) return false;
        g_readers[g_readerCount++] = Registered{tag, reader, {}, 0};
        return true;
    }
    Registered& r = g_readers[slot];
    // The same reader registered again (a module set up twice) changes nothing.
    if (SameReader(r.reader, reader)) return true;
    // A full history gives up its oldest reader. With readers 1 to 4 saved and 5 active,
    // registering 6 leaves 2 to 5 saved; four unregistrations then lead back to 2, and a fifth
    // removes the slot.
    if (r.replacedCount == kMaxReplaced) {
        for (int i = 0; i + 1 < kMaxReplaced; ++i) r.replaced[i] = r.replaced[i + 1];
        --r.replacedCount;
    }
    r.replaced[r.replacedCount++] = r.reader;
    r.reader = reader;
    return true;
}

bool GameData_UnregisterChunk(const char* tag, ChunkCondition when)
{
    if (!tag || strlen(tag) != 4) return false;
    const int slot = FindRegistered(Archive_Tag(tag), when);
    if (slot < 0) return false;
    Registered& r = g_readers[slot];
    if (r.replacedCount > 0) {
        r.reader = r.replaced[--r.replacedCount];
        return true;
    }
    // The gap is closed by shifting, not by moving the last slot in, which keeps registration
    // order. Dispatch, resets, pre-passes and checks all go through the table in that order.
    for (int i = slot; i + 1 < g_readerCount; ++i) g_readers[i] = g_readers[i + 1];
    --g_readerCount;
    return true;
}

// Collects the checks for a tag, the built-in one first. The result counts all of them, even those
// that did not fit into out, so a caller has to bound its loop by max as well as by the result.
int GameData_ChunkChecks(uint32_t tag, ChunkCheckFn* out, int max)
{
    int n = 0;
    auto add = [&](ChunkCheckFn fn) {
        if (n < max) out[n] = fn;
        ++n;
    };
    switch (tag) {
    case kTagGEN8:
    case kTagGEN7:
    case kTagGENL: add(GEN8_Check); break;
    case kTagOPTN: add(Option_Check); break;
    case kTagLANG: add(Language_Check); break;
    case kTagSTRG: add(CheckStrings); break;
    case kTagTPAG: add(CheckPageEntries); break;
    case kTagTXTR: add(CheckPages); break;
    case kTagGLOB: add(CheckGlobalInit); break;
    case kTagCODE: add(CheckCode); break;
    default: break;
    }
    // Conditions are not asked here: a chunk with readers for new and legacy audio has to pass
    // both checks, though only one of the readers will get it.
    for (int i = 0; i < g_readerCount; ++i)
        if (g_readers[i].tag == tag) add(g_readers[i].reader.check);
    return n;
}

// True for just those tags that DispatchChunk does not report as unknown.
bool GameData_IsKnownTag(uint32_t tag)
{
    if (Contains(kOwnTags, tag) || Contains(kOtherKnownTags, tag)) return true;
    for (int i = 0; i < g_readerCount; ++i)
        if (g_readers[i].tag == tag) return true;
    return false;
}

// Replaces the whole set at once, so a hook left null in the new set is switched off.
void GameData_SetHooks(const GameDataHooks& hooks) { g_hooks = hooks; }

// Returns the former service so that a caller can put it back; null selects the counting default.
TexturePageFn TXTR_SetTextureService(TexturePageFn fn)
{
    TexturePageFn previous = g_textureService;
    g_textureService = fn ? fn : DefaultTextureService;
    return previous;
}

// ---------------------------------------------------------------- archive

uint8_t* GameData_Adopt(uint8_t* block, size_t size)
{
    // Takes ownership of block, which must come from the memory manager because it is later
    // released with MEM_FREE. Adopting the block already owned skips the release, which would
    // destroy the very block being kept, and only updates the size and the current archive.
    if (block != g_owned) {
        // Nothing may keep pointing into the archive that is freed.
        if (g_owned && GameData_Base() == g_owned) {
            // Reached only when the block about to be freed is also the current archive. If a pass
            // has since run over another block, the references belong to that one and stay.
            ClearPrePass();
            ClearFullLoad();
            Language_Free();
            Header_ForgetArchive();
        }
        MEM_FREE(g_owned);
    }
    g_owned = block;
    g_ownedSize = block ? size : 0;
    Archive_SetCurrent(g_owned, g_ownedSize);
    return g_owned;
}

uint8_t* GameData_TakeCopy(const void* data, size_t size)
{
    // Empty input and a failed allocation both end by adopting null, which still releases the
    // former copy; a null result thus means that no archive is owned.
    if (!data || size == 0) return GameData_Adopt(nullptr, 0);
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(size));
    if (!copy) return GameData_Adopt(nullptr, 0);
    // Copied before Adopt releases the old block, so data may even point into the archive owned
    // until now.
    memcpy(copy, data, size);
    return GameData_Adopt(copy, size);
}

const char* GameData_Error() { return g_error; }

bool GameData_IsIFF(const uint8_t* data, size_t size)
{
    // Looks at the first four bytes only, with the letters accepted in either order. The length
    // word is left to Archive_Validate.
    if (!data || size < 4) return false;
    if (memcmp(data, "FORM", 4) != 0 && memcmp(data, "MROF", 4) != 0) return false;
    Console_Progress()->Output("IFF wad found\n");
    return true;
}

// Returns -1 for a refused archive, 0 when the length word did not match and nothing was read, and
// 1 when the chunks were walked.
int GameData_PrePass(uint8_t* base, size_t size)
{
    Archive_SetCurrent(base, size);
    ClearPrePass();
    bool refused = false;
    if (!ValidateForPass(base, size, &refused)) return refused ? -1 : 0;

    // Only the first header chunk is read: it gave the version every record
    // check depended on, and a later one must not change how the readers
    // see records the checks read another way.
    bool headerRead = false;
    for (size_t pos = kArchiveHeaderSize; pos < size;) {
        const uint32_t tag = Archive_U32(base + pos);
        const uint32_t length = Archive_U32(base + pos + 4);
        uint8_t* body = base + pos + kChunkHeaderSize;
        // Moved on before the body is handled, so that the continue below cannot loop on the same
        // chunk. Validation has proved that this ends exactly at size.
        pos += kChunkHeaderSize + uint64_t{length};
        if (length == 0) continue;
        switch (tag) {
        case kTagGEN8:
        case kTagGEN7:
        case kTagGENL:
            if (headerRead) break;
            headerRead = true;
            Console_Progress()->Output("Get Header Information\n");
            GEN8_PreRead(body, length);
            Console_Progress()->Output("InitKSLFunctions\n");
            // Runs after GEN8_PreRead so that the hook can rely on the header just read, and at
            // most once in a pre-pass thanks to headerRead.
            if (g_hooks.registerBuiltins) g_hooks.registerBuiltins();
            break;
        case kTagCODE:
            Console_Progress()->Output("Code_Load()\n");
            g_hasBytecode = true;
            g_codeList = body;
            // The entry form follows the header as it stands at this moment, so the header chunk
            // has to come before CODE in the archive.
            Code_SetBytecodeChunk(base, size, body, length,
                                  GameHeader_Get().version >= kCodeNewFormVersion);
            break;
        case kTagSTRG:
            Console_Progress()->Output("ID_STRG\n");
            g_stringList = body;
            break;
        case kTagVARI:
            Console_Progress()->Output("VARI_Load()\n");
            g_variBody = body;
            // Whole words only: a body of 10 bytes counts as 2.
            g_variWords = length / 4;
            break;
        default: break;
        }
        // Each matching prepass runs whatever its condition, unlike the full load, where the
        // condition picks the reader.
        for (int i = 0; i < g_readerCount; ++i)
            if (g_readers[i].tag == tag && g_readers[i].reader.prepass)
                g_readers[i].reader.prepass(body, length, base);
    }
    return 1;
}

// Empties all tables, walks the chunks, then binds names and verifies code. A refused chunk does
// not stop the later steps except verifyCode. An archive with a wrong length word loads no chunks
// but does not by itself make the result false.
bool GameData_ProcessChunks(uint8_t* base, size_t size)
{
    Archive_SetCurrent(base, size);

    Console_Progress()->Output("initialise everything!\n");
    // Resets ignore the conditions, so records left by the reader for the other audio mode go too.
    // Tags outside kResetOrder follow in the second loop, in registration order.
    for (uint32_t tag : kResetOrder)
        for (int i = 0; i < g_readerCount; ++i)
            if (g_readers[i].tag == tag && g_readers[i].reader.reset) g_readers[i].reader.reset();
    for (int i = 0; i < g_readerCount; ++i)
        if (!Contains(kResetOrder, g_readers[i].tag) && g_readers[i].reader.reset)
            g_readers[i].reader.reset();
    Option_SetDefaults();
    Language_Free();
    ClearFullLoad();
    if (Header_LayerMode() && g_hooks.layerModeCameras) g_hooks.layerModeCameras();

    if (g_hooks.beforeChunks) g_hooks.beforeChunks();

    bool result = true;
    bool refused = false;
    if (ValidateForPass(base, size, &refused)) {
        bool headerRead = false;  // the first header chunk only, as in the pre-pass
        for (size_t pos = kArchiveHeaderSize; pos < size;) {
            const uint32_t tag = Archive_U32(base + pos);
            const uint32_t length = Archive_U32(base + pos + 4);
            uint8_t* body = base + pos + kChunkHeaderSize;
            pos += kChunkHeaderSize + uint64_t{length};

            char text[kTagTextSize];
            Archive_TagText(tag, text);
            Console_Progress()->Output("Process Chunk: %s   %d\n", text, static_cast<int>(length));
            const bool header = tag == kTagGEN8 || tag == kTagGEN7 || tag == kTagGENL;
            // An empty header chunk does not count as the first one. Archive_Validate passes over
            // empty ones in the same way, so both take the version from the same chunk.
            if (length != 0 && header && headerRead) continue;
            if (length != 0 && header) headerRead = true;
            // The repeated-header case leaves the loop body above this push, and empty chunks
            // still reach the pop, so the context stack stays balanced.
            MemoryManager::PushContext(text);
            if (length != 0) DispatchChunk(tag, body, length, base, &result);
            MemoryManager::PopContext();
        }
    } else if (refused) {
        result = false;
    }

    if (GameHeader_Get().scriptObjects && g_hooks.buildResourceObject) g_hooks.buildResourceObject();
    if (g_hooks.bindCompiledNames) g_hooks.bindCompiledNames();
    // No unit runs before the bytecode, patched now, is known to be sound.
    if (result && g_hooks.verifyCode && !g_hooks.verifyCode()) result = false;
    return result;
}

void GameData_Free()
{
    // Cleared here explicitly because GameData_Adopt clears only when the owned block is the
    // current archive. It has to happen before the release below, while the bytecode that the code
    // units point to still exists.
    ClearPrePass();
    ClearFullLoad();
    Option_SetDefaults();
    Language_Free();
    Header_Free();
    GameData_Adopt(nullptr, 0);
    SetError("");
}

// ---------------------------------------------------------------- validation

namespace {

void CopyMessage(char* out, size_t outSize, const char* text)
{
    // A caller that wants only the verdict may pass a null buffer or a size of 0.
    if (out && outSize) snprintf(out, outSize, "%s", text);
}

}  // namespace

// Works in three steps, each resting on the one before: the length word, then the chunk
// boundaries, then the records. The record checks need the version found during the boundary walk,
// and their own walk trusts the lengths that it proved.
ArchiveVerdict Archive_Validate(const uint8_t* base, size_t size, char* message,
                                size_t messageSize)
{
    CopyMessage(message, messageSize, "");
    // The order of these tests matters: the size is known to cover the header before the length
    // word is read and the subtraction made. An archive of 108 bytes must store 100.
    if (!base || size < kArchiveHeaderSize || Archive_U32(base + 4) != size - kArchiveHeaderSize) {
        char text[ArchiveCheck::kMessageSize];
        if (!base || size < kArchiveHeaderSize)
            snprintf(text, sizeof text, "Archive of %zu bytes is too short to hold its header",
                     base ? size : 0);
        else
            snprintf(text, sizeof text,
                     "Archive length word %u does not match the archive size %zu minus 8",
                     Archive_U32(base + 4), size);
        CopyMessage(message, messageSize, text);
        return ARCHIVE_LENGTH_MISMATCH;
    }

    ArchiveCheck check(base, size);
    // The length word has already matched, so only sizes from 4294967296 to 4294967303 get this
    // far and are still too large for a 32-bit offset.
    if (size > UINT32_MAX) {
        check.Fail("the archive of %zu bytes is too large for 32-bit offsets", size);
        CopyMessage(message, messageSize, check.Message());
        return ARCHIVE_REFUSED;
    }

    // The container: every chunk header and body inside the archive. The
    // first header chunk gives the version the record checks depend on.
    const uint8_t* header = nullptr;
    uint32_t headerLength = 0;
    for (size_t pos = kArchiveHeaderSize; pos < size;) {
        if (size - pos < kChunkHeaderSize) {
            check.SetChunk(0, static_cast<uint32_t>(pos + kChunkHeaderSize), 0);
            check.Fail("the chunk header is cut off by the end of the archive (%zu bytes left)",
                       size - pos);
            break;
        }
        const uint32_t tag = Archive_U32(base + pos);
        const uint32_t length = Archive_U32(base + pos + 4);
        check.SetChunk(tag, static_cast<uint32_t>(pos + kChunkHeaderSize), length);
        // Compared with the room left instead of adding length to pos; the test above ensures that
        // the subtraction cannot go below zero. With 20 bytes left and 8 of them taken by the
        // chunk header, a length of 12 passes and 13 fails.
        if (length > size - pos - kChunkHeaderSize) {
            check.Fail("its length %u runs past the end of the archive (%zu bytes left)", length,
                       size - pos - kChunkHeaderSize);
            break;
        }
        if (!header && length > 0 &&
            (tag == Archive_Tag("GEN8") || tag == Archive_Tag("GEN7") || tag == Archive_Tag("GENL"))) {
            header = base + pos + kChunkHeaderSize;
            headerLength = length;
        }
        pos += kChunkHeaderSize + uint64_t{length};
    }
    if (!check.Failed() && header) {
        // A header chunk too short to hold a field gives 0 for it instead of reading into the next
        // chunk.
        const int version = headerLength > Gen8::kVersion ? header[Gen8::kVersion] : 0;
        const uint32_t major = headerLength >= Gen8::kMajor + 4 ? Archive_U32(header + Gen8::kMajor) : 0;
        check.SetHeader(version, major);
    }

    // The records of each chunk that some reader will read.
    for (size_t pos = kArchiveHeaderSize; !check.Failed() && pos < size;) {
        const uint32_t tag = Archive_U32(base + pos);
        const uint32_t length = Archive_U32(base + pos + 4);
        if (length > 0) {
            check.SetChunk(tag, static_cast<uint32_t>(pos + kChunkHeaderSize), length);
            ChunkCheckFn checks[8];
            const int n = GameData_ChunkChecks(tag, checks, 8);
            // A check may return false without giving a reason; the general message then marks the
            // failure, which also ends both loops.
            for (int i = 0; i < n && i < 8 && !check.Failed(); ++i)
                if (!checks[i](check) && !check.Failed()) check.Fail("its records are malformed");
        }
        pos += kChunkHeaderSize + uint64_t{length};
    }

    if (check.Failed()) {
        CopyMessage(message, messageSize, check.Message());
        return ARCHIVE_REFUSED;
    }
    return ARCHIVE_VALID;
}

// ---------------------------------------------------------------- strings

uint32_t STRG_Count() { return ListCountOf(g_stringList); }

const char* STRG_Get(uint32_t index)
{
    const uint32_t entry = Archive_ListOffset(g_stringList, index);
    // Adding 4 steps over the length word. An offset above 4294967291 would wrap round to the
    // start of the archive, so it is turned away first.
    if (entry == 0 || entry > UINT32_MAX - 4) return nullptr;
    return Archive_String(entry + 4);
}

// ---------------------------------------------------------------- pages

uint32_t TPAG_Count() { return ListCountOf(g_tpagList); }

// Points into the archive itself, so a write through it, such as TXTR_Load's, changes the
// archive's bytes. An entry not aligned for the struct gives null, because it could not be
// accessed through this type.
TPAG_ENTRY* TPAG_Get(uint32_t index)
{
    uint8_t* entry = Archive_ListEntry(g_tpagList, index, sizeof(TPAG_ENTRY));
    if (!entry || reinterpret_cast<uintptr_t>(entry) % alignof(TPAG_ENTRY) != 0) return nullptr;
    return reinterpret_cast<TPAG_ENTRY*>(entry);
}

TPAG_ENTRY* TPAG_FromOffset(uint32_t offset)
{
    uint8_t* entry = Archive_Pointer(offset, sizeof(TPAG_ENTRY));
    if (!entry || reinterpret_cast<uintptr_t>(entry) % alignof(TPAG_ENTRY) != 0) return nullptr;
    return reinterpret_cast<TPAG_ENTRY*>(entry);
}

uint32_t TXTR_PageCount() { return g_pageCount; }

const TexturePage* TXTR_Page(uint32_t index)
{
    return index < g_pageCount ? &g_pages[index] : nullptr;
}

// Hands each image to the texture service, then changes the page numbers in the TPAG entries from
// list positions to texture ids. The change is made in place, so it may run only once over the
// same bytes: a second run would take ids for positions.
bool TXTR_Load(uint8_t* body, uint32_t length)
{
    MEM_FREE(g_pages);
    g_pages = nullptr;
    g_pageCount = 0;
    const uint32_t count = Archive_U32(body);
    if (count > 0) {
        g_pages = static_cast<TexturePage*>(MEM_ALLOC(sizeof(TexturePage) * count));
        if (!g_pages) return true;
    }
    const uint8_t* end = body + length;
    for (uint32_t i = 0; i < count; ++i) {
        TexturePage& page = g_pages[i];
        // Set first so that a page skipped below keeps -1 and not a usable id.
        page.textureId = -1;
        const uint8_t* entry = Archive_ListEntry(body, i, kTxtrEntrySize);
        const uint32_t pngOffset = entry ? Archive_U32(entry + kTxtrPngOffset) : 0;
        const uint8_t* png = pngOffset ? Archive_Pointer(pngOffset, 1) : nullptr;
        if (!entry || !png || png < body || png >= end) continue;  // the validator refuses these
        page.flags = Archive_U32(entry + kTxtrFlagOffset);
        page.png = png;
        // The decoder may read up to the end of the chunk, and not past it.
        page.limit = static_cast<size_t>(end - png);
        page.textureId = g_textureService(png, page.limit, (page.flags & 1) != 0);
    }
    g_pageCount = count;

    const uint32_t entries = TPAG_Count();
    for (uint32_t i = 0; i < entries; ++i) {
        TPAG_ENTRY* entry = TPAG_Get(i);
        if (!entry) continue;
        // Read as signed, so a stored 0xFFFF becomes -1, fails the range test and is left as it
        // is.
        const int32_t page = static_cast<int16_t>(entry->texturePage);
        // The id is cut to 16 bits to fit the field: 300 is stored as 300, and -1 as 0xFFFF, which
        // reads back as -1 when taken as signed.
        if (page >= 0 && static_cast<uint32_t>(page) < count)
            entry->texturePage = static_cast<uint16_t>(g_pages[page].textureId & 0xffff);
        else
            Console_Release()->Output("what!!!!\n");
    }
    return true;
}

// ---------------------------------------------------------------- code

uint32_t GLOB_Count() { return ListCountOf(g_globList); }

int32_t GLOB_Get(uint32_t index)
{
    // -1 stands for a position past the end. The offset getter below serves only to fetch the raw
    // word, which in this list is a code unit number.
    if (index >= GLOB_Count()) return -1;
    return static_cast<int32_t>(Archive_ListOffset(g_globList, index));
}

bool GameData_HasBytecode() { return g_hasBytecode; }
uint32_t CODE_Count() { return ListCountOf(g_codeList); }

uint8_t* CODE_Entry(uint32_t index)
{
    // The header is asked on every call, so the entry size is right only while the header belongs
    // to the archive that g_codeList points into.
    const bool newForm = GameHeader_Get().version >= kCodeNewFormVersion;
    return Archive_ListEntry(g_codeList, index, newForm ? kCodeEntrySize : kCodeEntryOldSize);
}

uint8_t* VARI_Body() { return g_variBody; }
uint32_t VARI_WordCount() { return g_variWords; }

// Renumbers the opcodes of older bytecode in place. Like the page numbers, they must be converted
// only once: opcode 4 becomes 8, and a second run would make it 12.
bool CODE_Relocate(uint8_t* body, uint32_t, uint8_t* base)
{
    // Version 15 and above already use the current numbering.
    if (GameHeader_Get().version >= kCodeNewFormVersion) return true;
    const uint32_t count = Archive_U32(body);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* entry = Archive_ListEntry(body, i, kCodeEntryOldSize);
        if (!entry) continue;
        const uint32_t length = Archive_U32(entry + 4);
        // Turns the pointer back into an archive offset so that Archive_Pointer can confirm that
        // all length bytes lie inside the archive before they are rewritten.
        if (!Archive_Pointer(static_cast<uint32_t>(entry + kCodeEntryOldSize - GameData_Base()), length))
            continue;  // the validator refuses these
        CODE_RelocateEntry(entry + kCodeEntryOldSize, base, length);
    }
    return true;
}

// Steps from instruction to instruction, since an inline operand must not be mistaken for an
// opcode. In the top byte the low five bits are the opcode and the high three are carried over
// unchanged.
void CODE_RelocateEntry(uint8_t* bytecode, uint8_t*, uint32_t byteCount)
{
    // Needs a whole word each time, so 1 to 3 bytes left at the end stay untouched.
    for (uint32_t pos = 0; pos < byteCount && byteCount - pos >= 4;) {
        uint8_t* word = bytecode + pos;
        const uint32_t instruction = Archive_U32(word);
        const uint8_t top = static_cast<uint8_t>(instruction >> 24);
        const uint8_t high = top & 0xe0;
        const uint8_t op = top & 0x1f;
        uint8_t next = op;
        if (op == 0) {
            next = 0;
        } else if (op <= 16) {
            // 1 to 16 become 5 to 20, just below the 21 that the comparisons share.
            next = static_cast<uint8_t>(op + 4);
        } else if (op <= 22) {
            next = 21;  // the comparisons: their kind 1 to 6 moves to the second byte
            // With the high bits clear, 0x11 gives kind 1 and 0x16 gives kind 6. Without this byte
            // the six comparisons could no longer be told apart.
            word[1] = static_cast<uint8_t>(top - 16);
        } else if (op <= 30) {
            // 23 to 30 become 22 to 29, closing up behind the single comparison opcode; 31 matches
            // no branch and keeps its number.
            next = static_cast<uint8_t>(op - 1);
        }
        // Byte 3 is the top byte of the little-endian word, the same one that was read as top.
        word[3] = static_cast<uint8_t>(high | next);

        uint32_t operand = 0;
        if (top & 0x40) {
            // Uses the word as read before the rewrite. With the 0x40 bit set, type 3 moves on by
            // 12 bytes and type 2 by 8; without it the step is 4.
            switch ((instruction >> 16) & 0xf) {
            case 0:
            case 3: operand = 8; break;
            case 1:
            case 2:
            case 4:
            case 5:
            case 6: operand = 4; break;
            default: break;
            }
        }
        // Stops when the operand would run past the end, which also keeps pos from passing
        // byteCount. An 8-byte operand at pos 0 fits when byteCount is 12 but not when it is 11.
        if (byteCount - pos - 4 < operand) break;
        pos += 4 + operand;
    }
}
