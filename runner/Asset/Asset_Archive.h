// The asset archive loader: the container walk, the two passes over the
// chunks, the dispatch of every chunk to its reader, and the small chunks the
// loader reads itself ("STRG", "TPAG", "TXTR", "GLOB", "CODE"). The byte form
// is in Asset_Format.h; the header and options chunks are Asset_Header.h's.
//
// The archive memory. Readers keep pointers into the archive, and two of them
// rewrite it in place ("TXTR" turns each texture-page entry's page index into
// a texture id; the room reader stores code positions), so the loader never
// works on bytes it was handed. Each run of the restart loop gives it a fresh
// private copy:
//   - a linked archive (the compiled game's link record): GameData_TakeCopy
//     (address, length) copies it into a memory-manager block;
//   - a game file: read it whole into a memory-manager block nobody else
//     holds, and hand that block over with GameData_Adopt.
// Both make the block the current archive (freeing the one before, and
// forgetting the loader's, the header's and the language tables' pointers
// into it) and return its address; pass that address and GameData_Size() to
// GameData_PrePass and GameData_ProcessChunks. GameData_Free releases it.
// The copy lives for the whole run, as the readers' pointers need.
//
// Before each pass the whole archive is validated (Asset_Validate.h). An
// archive whose "FORM" length word is wrong is read as empty: nothing is
// read and the pass succeeds, after a line on the error console that says
// why. An archive that fails validation is refused: nothing is read, the
// reason goes to the error console and stays in GameData_Error(), and
// GameData_ProcessChunks returns false.
//
// Consoles: the pass lines ("Process Chunk: %s   %d\n", ...) go to the log
// console (Console_Progress); "unknown Chunk %s:%d\n", "what!!!!\n" and
// refusals to the error console (Console_Release).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Asset/Asset_Current.h"
#include "Asset/Asset_Format.h"
#include "Asset/Asset_Validate.h"

// ---------------------------------------------------------------- readers

// A chunk reader: the body (the byte after the chunk header), its length and
// the archive base against which its offsets resolve. False refuses the
// chunk: the full load then fails ("Chunk %s refused by its reader" on the
// error console), so a game never starts without records its reader left
// out. A reader's check should refuse whatever the reader would, first.
using ChunkReadFn = bool (*)(uint8_t* body, uint32_t length, uint8_t* base);
// Checks the chunk's structure with the helpers of ArchiveCheck (the chunk
// being checked is check.Body() / check.Length()); false refuses the archive.
using ChunkCheckFn = bool (*)(ArchiveCheck& check);
// Empties the reader's table before the full load reads any chunk.
using ChunkResetFn = void (*)();

// Which audio system a reader belongs to: the sound chunks go to one reader
// or the other by the options chunk's new-audio flag (0x4).
enum ChunkCondition : uint8_t {
    CHUNK_ALWAYS = 0,
    CHUNK_NEW_AUDIO = 1,     // only while the new audio system is on
    CHUNK_LEGACY_AUDIO = 2,  // only while it is off
};

struct ChunkReader {
    const char* tag = nullptr;       // four letters
    ChunkReadFn read = nullptr;      // full load; null leaves the chunk unread there
    ChunkCheckFn check = nullptr;    // required
    ChunkCondition when = CHUNK_ALWAYS;
    ChunkReadFn prepass = nullptr;   // also run by the pre-pass ("VARI")
    ChunkResetFn reset = nullptr;    // run in the full load's first step
};

// Registers the reader of a chunk; a second registration of the same tag and
// condition replaces the first until it is unregistered, which puts the
// first back (registering the same reader again changes nothing). Refused (false) for a tag the loader reads
// itself, a tag that is not four characters, a missing check, or a full
// table. The reader of each asset kind registers itself from its own module,
// either by calling this at start-up or with ARCHIVE_REGISTER_CHUNK below.
bool GameData_RegisterChunk(const ChunkReader& reader);
bool GameData_UnregisterChunk(const char* tag, ChunkCondition when = CHUNK_ALWAYS);

// Static registration from a reader's own source file. The runner is a
// static library: the file must also define something the program uses (its
// table's getters do), or the linker leaves it, and its registration, out.
#define ARCHIVE_REGISTER_CHUNK_JOIN2(a, b) a##b
#define ARCHIVE_REGISTER_CHUNK_JOIN(a, b) ARCHIVE_REGISTER_CHUNK_JOIN2(a, b)
#define ARCHIVE_REGISTER_CHUNK(...)                                                        \
    [[maybe_unused]] static const bool ARCHIVE_REGISTER_CHUNK_JOIN(g_chunkRegistered_,     \
                                                                   __LINE__) =             \
        GameData_RegisterChunk(ChunkReader{__VA_ARGS__})

// The checks that apply to a tag (the loader's own, then every registered
// reader's, whichever audio system will read the chunk); fills at most max
// and returns how many there are.
int GameData_ChunkChecks(uint32_t tag, ChunkCheckFn* out, int max);

// Whether the dispatch knows the tag: read by the loader itself, registered,
// or one of the tags that are skipped on purpose (the known tags whose reader
// has not been registered are skipped too).
bool GameData_IsKnownTag(uint32_t tag);

// ---------------------------------------------------------------- validation

// Validates a whole archive (Asset_Validate.h): the container, then each
// chunk that has a check (the loader's own chunks and every registered
// reader's). The message (at most messageSize - 1 characters, may be null)
// says what is wrong, or is empty for a valid archive.
ArchiveVerdict Archive_Validate(const uint8_t* base, size_t size, char* message,
                                size_t messageSize);

// ---------------------------------------------------------------- hooks

// What the two passes call in other modules; a null hook is skipped.
struct GameDataHooks {
    void (*registerBuiltins)() = nullptr;    // pre-pass, after the header: InitKSLFunctions
    void (*beforeChunks)() = nullptr;        // full load: size the variable-name tables,
                                             // make the global scope object
    void (*layerModeCameras)() = nullptr;    // full load, layer mode: clear the cameras,
                                             // make the default camera
    void (*buildResourceObject)() = nullptr; // after the chunks, script object runtime on
    void (*bindCompiledNames)() = nullptr;   // after the chunks: bind variable and built-in names
    bool (*verifyCode)() = nullptr;          // then: false refuses the archive's bytecode
};
void GameData_SetHooks(const GameDataHooks& hooks);

// Creates the texture of one page from its PNG bytes; limit is how many bytes
// may be read from png (they run to the end of the "TXTR" chunk). Returns the
// texture id. The GPU layer installs the real one; the default records the
// page and answers its position among the recorded pages.
using TexturePageFn = int32_t (*)(const uint8_t* png, size_t limit, bool flag0);
// Installs a service (null: the default) and returns the previous one.
TexturePageFn TXTR_SetTextureService(TexturePageFn fn);

// ---------------------------------------------------------------- passes

// Makes a private copy of the archive bytes the current archive; returns it
// (null when size is 0 or the copy cannot be made).
uint8_t* GameData_TakeCopy(const void* data, size_t size);
// Makes a memory-manager block the current archive (the loader frees it).
uint8_t* GameData_Adopt(uint8_t* block, size_t size);
// The current archive: GameData_Base and GameData_Size (Asset_Current.h).

// Logs "IFF wad found\n" when the data begins with "FORM" in either byte
// order and answers whether it did; other data passes on unchecked.
bool GameData_IsIFF(const uint8_t* data, size_t size);

// The start-up pre-pass: header fields, built-in registration, the string
// table, the code list and the variable chunk. Returns 1 when the chunks were
// walked, 0 when nothing was read (wrong "FORM" length), -1 when the archive
// was refused. The caller may ignore it.
int GameData_PrePass(uint8_t* base, size_t size);
// The full load: resets every table, reads all chunks, binds the compiled
// game's names. False when a tag is unknown, a reader refused its chunk or
// the archive was refused.
bool GameData_ProcessChunks(uint8_t* base, size_t size);
// Why the last pass refused the archive ("" when it did not).
const char* GameData_Error();
// Forgets every table of the loader and releases the archive copy.
void GameData_Free();

// ---------------------------------------------------------------- strings

// The string table of the pre-pass: its count and the text of entry i (null
// outside the table or for an empty slot).
uint32_t STRG_Count();
const char* STRG_Get(uint32_t index);

// ---------------------------------------------------------------- pages

// The texture-page entries of "TPAG" (null outside the list or for an empty slot).
uint32_t TPAG_Count();
TPAG_ENTRY* TPAG_Get(uint32_t index);
// The entry at an archive offset (as sprite and background records hold
// them); null when the offset is 0 or odd or the entry does not lie inside
// the archive. (The check of a chunk whose records hold such offsets makes
// sure they point into "TPAG": ArchiveCheck::FindChunk.)
TPAG_ENTRY* TPAG_FromOffset(uint32_t offset);

// The texture pages read by TXTR_Load.
struct TexturePage {
    uint32_t flags;
    const uint8_t* png;  // the page's PNG bytes, inside the archive
    size_t limit;        // bytes from png to the end of the chunk
    int32_t textureId;
};
uint32_t TXTR_PageCount();
const TexturePage* TXTR_Page(uint32_t index);
// Reads the texture pages: creates one texture per page, then turns the page
// field of every remembered texture-page entry into the page's texture id.
bool TXTR_Load(uint8_t* body, uint32_t length);

// ---------------------------------------------------------------- code

// The global-init code units of "GLOB" (also handed to the script table,
// Script_LoadGlobalInit).
uint32_t GLOB_Count();
int32_t GLOB_Get(uint32_t index);

// The code list remembered by the pre-pass (a list body inside "CODE"); the
// pre-pass also hands the chunk to the code units (Code_SetBytecodeChunk).
bool GameData_HasBytecode();
uint32_t CODE_Count();
uint8_t* CODE_Entry(uint32_t index);
// Renumbers the opcodes of an archive older than version 15.
bool CODE_Relocate(uint8_t* body, uint32_t length, uint8_t* base);
void CODE_RelocateEntry(uint8_t* bytecode, uint8_t* base, uint32_t byteCount);

// The variable chunk remembered by the pre-pass: its body and its length in words.
uint8_t* VARI_Body();
uint32_t VARI_WordCount();
