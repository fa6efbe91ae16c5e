/*
 * Turns the state of the running game into one byte stream and back. Saving writes the sections
 * straight through; loading first queues a buffer index, and the main loop later has
 * Game_ProcessPendingLoad apply it. Applying passes over the stream twice, once to check and once
 * to set, so the write, check and apply sequences must list the sections in the same order. The
 * file-level variables carry the queued load from one call to the next, and the buffer made by
 * Game_Load belongs to this code until the load is applied or reset.
 */
#include "Run/Run_SaveGame.h"

#include <string>

#include "Asset/Asset_Header.h"
#include "Buffer/Buffer_Core.h"
#include "Buffer/Buffer_Record.h"
#include "Buffer/Buffer_Table.h"
#include "Camera/Camera_Main.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Value.h"
#include "IO/IO_LoadSave.h"
#include "Input/Input_VirtualKeys.h"
#include "Memory/Memory_Manager.h"
#include "Room/Room_Def.h"
#include "Room/Room_Run.h"
#include "Room/Room_Save.h"
#include "Run/Run_Main.h"
#include "Variable/Variable_Global.h"
#include "Variable/Variable_Runner.h"

namespace {

constexpr char kNullName[] = "WARNING: Game load failed, null filename passed\n";
constexpr char kNotFound[] = "WARNING: Game load failed, %s not found\n";
constexpr char kAlreadyQueued[] = "WARNING: Load game being ignored due to load game already queued\n";
constexpr char kNoBuffer[] = "WARNING: No buffer available for %d\n";
constexpr char kDamaged[] = "WARNING: Game load failed, %s section damaged\n";
constexpr size_t kPathSize = 1024;

// The queued load: a buffer index and the generation it had when queued (a
// buffer deleted and its slot reused meanwhile is not read), and game_load's
// own buffer, deleted once the load is applied.
int32_t g_pending = -1;
uint32_t g_pendingGeneration = 0;
// Doubles as the busy mark: while it is 0 or more, Game_LoadFromBuffer refuses any further load.
int32_t g_temporary = -1;

// A missing caption is saved as an empty string, so the record has its string field in either
// case.
const char* CaptionText(const CSharedString* caption) { return caption && caption->text ? caption->text : ""; }

// The order and width of these fields are the format. ReadHeader must read the same sequence; a
// field added on one side only shifts everything after it.
void WriteHeader(IBuffer* b)
{
    Record_WriteS32(b, kSaveGameTag);
    Record_WriteS32(b, static_cast<int32_t>(GameHeader_Get().gameId));
    Record_WriteS32(b, Room_CurrentIndex());
    Record_WriteS32(b, RoomChangeRequest);
    Record_WriteS32(b, g_TransitionKind);
    Record_WriteS32(b, g_Score);
    Record_WriteFlag(b, g_ShowScore);
    Record_WriteFlag(b, g_ShowScoreSet);
    Record_WriteString(b, CaptionText(g_CaptionScore));
    Record_WriteS32(b, g_Lives);
    Record_WriteFlag(b, g_ShowLives);
    Record_WriteString(b, CaptionText(g_CaptionLives));
    Record_WriteF64(b, g_Health);
    Record_WriteFlag(b, g_ShowHealth);
    Record_WriteString(b, CaptionText(g_CaptionHealth));
    Record_WriteS32(b, g_CursorSprite);
    Record_WriteS32(b, Run_StepCounter());
    Record_WriteFlag(b, Run_DrawEventEnabled());
}

// Holding place for the header while the rest of the stream is checked. Nothing here reaches the
// runner's globals before ApplyHeader, and the captions are copies of their own.
struct SavedHeader {
    int32_t room = 0;
    int32_t request = ROOM_CHANGE_NONE;
    int32_t transition = 0;
    int32_t score = 0;
    bool showScore = false;
    bool captionFlag = false;
    std::string captionScore;
    int32_t lives = 0;
    bool showLives = false;
    std::string captionLives;
    double health = 0.0;
    bool showHealth = false;
    std::string captionHealth;
    int32_t cursor = -1;
    int32_t steps = 0;
    bool drawEvent = true;
};

// A request the main loop acts on.
bool KnownRequest(int32_t request)
{
    // The special requests are tested first; any other value must be a room index. With 5 rooms, 4
    // passes as a room and 5 does not.
    if (request == ROOM_CHANGE_NONE || request == ROOM_CHANGE_END_GAME || request == ROOM_CHANGE_RESTART ||
        request == ROOM_CHANGE_QUIT)
        return true;
    return request >= 0 && request < Room_Count();
}

// Reads the fields without testing each one and relies on the reader to remember a failure until
// the end. On false the contents of h must not be used.
bool ReadHeader(RecordReader& r, SavedHeader* h)
{
    if (r.S32() != kSaveGameTag) r.Fail();
    r.S32();  // the game id is the running game's own
    h->room = r.S32();
    h->request = r.S32();
    h->transition = r.S32();
    h->score = r.S32();
    h->showScore = r.Flag();
    h->captionFlag = r.Flag();
    h->captionScore = r.String();
    h->lives = r.S32();
    h->showLives = r.Flag();
    h->captionLives = r.String();
    h->health = r.F64();
    h->showHealth = r.Flag();
    h->captionHealth = r.String();
    h->cursor = r.S32();
    h->steps = r.S32();
    h->drawEvent = r.Flag();
    // Only the lower bound of the room is tested here; the number is passed on to Room_CheckSaved
    // together with the room data.
    if (r.ok() && (h->room < 0 || !KnownRequest(h->request))) r.Fail();
    return r.ok();
}

// The variable holds one reference, which is given up before the new string replaces it. The text
// is the header's own copy, so releasing the old caption cannot take it away.
void SetCaption(CSharedString** caption, const std::string& text)
{
    CSharedString::Release(*caption);
    *caption = CSharedString::New(text.c_str());
}

// Has no way to fail, so it may run only after the whole stream has been checked. The saved room
// is not set here; Game_LoadSaved gives it to Room_ApplySaved.
void ApplyHeader(const SavedHeader& h)
{
    RoomChangeRequest = h.request;
    g_TransitionKind = h.transition;
    g_Score = h.score;
    g_ShowScore = h.showScore;
    g_ShowScoreSet = h.captionFlag;
    SetCaption(&g_CaptionScore, h.captionScore);
    g_Lives = h.lives;
    g_ShowLives = h.showLives;
    SetCaption(&g_CaptionLives, h.captionLives);
    g_Health = h.health;
    g_ShowHealth = h.showHealth;
    SetCaption(&g_CaptionHealth, h.captionHealth);
    g_CursorSprite = h.cursor;
    Run_SetStepCounter(h.steps);
    Run_SetDrawEvent(h.drawEvent);
}

// A place in the buffer is kept as both numbers, so that a rewind puts back the pair and not the
// position alone.
struct Position {
    int32_t position;
    int32_t alignOffset;
};
Position Mark(const IBuffer* b) { return {b->m_position, b->m_alignOffset}; }
void Restore(IBuffer* b, Position p)
{
    b->m_position = p.position;
    b->m_alignOffset = p.alignOffset;
}

// Whether the trailing section of that tag follows: its tag and byte count
// are read when it does; otherwise the position stays.
bool SectionFollows(IBuffer* b, int32_t tag, int32_t* byteCount)
{
    const Position at = Mark(b);
    RecordReader r(b);
    // Tag and count take 4 bytes each, so with fewer than 8 left there is no section. If 852 is
    // wanted and 853 comes next, the tag has already been consumed, and the restore below lets the
    // next call read it again.
    if (r.BytesLeft() >= 8 && r.S32() == tag) {
        *byteCount = r.S32();
        if (r.ok()) return true;
    }
    Restore(b, at);
    return false;
}

// Rewinds, reports and returns false, so that each check in Game_LoadSaved can leave in a single
// statement.
bool Damaged(IBuffer* b, Position start, const char* section)
{
    Restore(b, start);
    Console_Debug()->Output(kDamaged, section);
    return false;
}

// Setting the index back to -1 also lets new loads be queued again.
void FreeTemporary()
{
    if (g_temporary >= 0) Buffer_Free(g_temporary);
    g_temporary = -1;
}

// A trailing section: its tag, its byte count, its body.
void WriteSection(IBuffer* buffer, int32_t tag, void (*body)(IBuffer*))
{
    Record_WriteS32(buffer, tag);
    Record_WriteS32(buffer, 0);
    // The count is filled in once the body is written; the body's own
    // alignment padding counts as part of it.
    const int32_t countAt = buffer->m_position - 4;
    body(buffer);
    // With the tag at 100, the count sits at 104 and the body starts at 108; a body that ends at
    // 140 gives 140 - 108 = 32, which replaces the 0 at 104.
    RValue count = RValue_Real(buffer->m_position - (countAt + 4));
    buffer->Poke(countAt, BUFFER_S32, &count);
}

}  // namespace

// The first five parts are written in every save and carry no byte count, so a reader finds each
// one only by reading the one before it to its end. Later additions belong in tagged sections
// behind them.
void Game_WriteSaved(IBuffer* buffer)
{
    if (!buffer) return;
    WriteHeader(buffer);
    Variable_SaveGlobals(buffer);
    Camera_SerialiseAll(buffer);
    Room_WriteSaved(buffer);
    IO_SerialiseVirtualKeys(buffer);
    WriteSection(buffer, kSaveGameExtrasTag, Room_WriteSavedExtras);
    // Only when some instance has them, so that other streams stay as they
    // were (a reader that does not know the section stops before it).
    if (Room_HasSavedProperties()) WriteSection(buffer, kSaveGamePropertiesTag, Room_WriteSavedProperties);
    // Independent of the test above: either section may be present without the other, which is why
    // the reader looks for each by its tag.
    if (Variable_HasSavedProperties())
        WriteSection(buffer, kSaveGameGlobalPropertiesTag, Variable_WriteSavedProperties);
}

void Game_Save(const char* fileName)
{
    const int32_t index = Buffer_Create(kSaveGameBufferSize, BUFFER_GROW, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer) return;
    Game_WriteSaved(buffer);
    // The new buffer was filled from its start, so the position after writing is the length of the
    // file; the buffer itself may be larger.
    LoadSave_WriteSaveFile(fileName, buffer->m_data, static_cast<size_t>(buffer->m_position));
    Buffer_Free(index);
}

// The position is not reset: the sections go where the buffer stands and leave it at their end. It
// has to be moved back to their start before the same buffer can be loaded.
bool Game_SaveBuffer(int32_t index)
{
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer) return false;
    Game_WriteSaved(buffer);
    return true;
}

void Game_Load(const char* fileName)
{
    if (!fileName) {
        Console_Debug()->Output("%s", kNullName);
        return;
    }
    char path[kPathSize] = "";
    // The path stays empty when neither place has the file, and the read below is then skipped.
    if (LoadSave_SaveFileExists(fileName)) LoadSave_SaveFilename(path, sizeof path, fileName);
    else if (LoadSave_BundleFileExists(fileName)) LoadSave_BundleFilename(path, sizeof path, fileName);
    int32_t size = 0;
    void* bytes = path[0] ? LoadSave_ReadWholeFile(path, &size) : nullptr;
    if (!bytes) {
        Console_Debug()->Output(kNotFound, path);
        return;
    }
    const int32_t index = Buffer_Create(size, BUFFER_GROW, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer && size > 0) buffer->LoadData(bytes, size, 0, size, 0);
    MEM_FREE(bytes);
    if (!buffer) return;
    // Reading begins at the buffer's position, so it is put at the start of the file's bytes.
    buffer->m_position = 0;
    // A refusal keeps the load already queued and its buffer.
    if (Game_LoadFromBuffer(index)) g_temporary = index;
    else Buffer_Free(index);
}

// Only a waiting Game_Load buffer blocks the queue; a queued script buffer is simply replaced.
// Game_Load therefore records its buffer in g_temporary after this call succeeds, since recording
// it earlier would make this function refuse that very load.
bool Game_LoadFromBuffer(int32_t index)
{
    if (g_temporary >= 0) {
        Console_Debug()->Output("%s", kAlreadyQueued);
        return false;
    }
    if (!Buffer_Get(index)) {
        Console_Debug()->Output(kNoBuffer, static_cast<int>(index));
        return false;
    }
    g_pending = index;
    g_pendingGeneration = Buffer_Generation(index);
    return true;
}

bool Game_LoadPending() { return g_pending >= 0; }

// Each check has to leave the position at the end of its section, because the next one starts
// reading there.
bool Game_LoadSaved(IBuffer* b)
{
    if (!b) return false;
    const Position start = Mark(b);

    // Everything is read and checked first.
    SavedHeader header;
    RecordReader r(b);
    if (!ReadHeader(r, &header)) return Damaged(b, start, "header");
    if (!Variable_CheckGlobals(b)) return Damaged(b, start, "globals");
    if (!Camera_CheckSaved(b)) return Damaged(b, start, "cameras");
    // Filled by the room check, then used to check the extras and the instance properties against
    // the same rooms.
    SavedRoomsShape shape;
    if (!Room_CheckSaved(b, header.room, &shape)) return Damaged(b, start, "rooms");
    if (!IO_CheckVirtualKeys(b)) return Damaged(b, start, "virtual keys");
    int32_t extrasBytes = 0;
    const bool extras = SectionFollows(b, kSaveGameExtrasTag, &extrasBytes);
    if (extras && !Room_CheckSavedExtras(b, shape, extrasBytes)) return Damaged(b, start, "rooms");
    int32_t propertiesBytes = 0;
    const bool properties = SectionFollows(b, kSaveGamePropertiesTag, &propertiesBytes);
    if (properties && !Room_CheckSavedProperties(b, shape, propertiesBytes)) return Damaged(b, start, "rooms");
    int32_t globalsBytes = 0;
    const bool globals = SectionFollows(b, kSaveGameGlobalPropertiesTag, &globalsBytes);
    if (globals && !Variable_CheckSavedProperties(b, globalsBytes)) return Damaged(b, start, "globals");

    // Then applied, from the start again.
    Restore(b, start);
    RecordReader again(b);
    // The result needs no test, as the same bytes passed in the first pass.
    ReadHeader(again, &header);
    ApplyHeader(header);
    Variable_LoadGlobals(b);
    Camera_DeserialiseAll(b);
    Room_ApplySaved(b, header.room);
    IO_DeserialiseVirtualKeys(b);
    // Asked again instead of reusing the flags from the first pass, because the call also moves
    // the position past the tag and the count to the body.
    if (SectionFollows(b, kSaveGameExtrasTag, &extrasBytes)) Room_ApplySavedExtras(b);
    if (SectionFollows(b, kSaveGamePropertiesTag, &propertiesBytes)) Room_ApplySavedProperties(b);
    if (SectionFollows(b, kSaveGameGlobalPropertiesTag, &globalsBytes)) Variable_ApplySavedProperties(b);
    return true;
}

bool Game_ProcessPendingLoad()
{
    if (g_pending < 0) return false;
    const int32_t index = g_pending;
    // A slot freed and used again since queueing has another generation, and the load is then
    // dropped instead of reading a stranger's data.
    const bool same = Buffer_Generation(index) == g_pendingGeneration;
    // Cleared before the load is tried, so a damaged stream is tried once and not again on every
    // step.
    g_pending = -1;
    IBuffer* buffer = same ? Buffer_Get(index) : nullptr;
    if (!buffer) Console_Debug()->Output(kNoBuffer, static_cast<int>(index));
    const bool loaded = buffer && Game_LoadSaved(buffer);
    // Runs whether or not the load succeeded. A buffer queued by a script is not in g_temporary
    // and stays with the script.
    FreeTemporary();
    return loaded;
}

// A script's queued buffer is only forgotten; the buffer Game_Load made is deleted.
void SaveGame_Reset()
{
    g_pending = -1;
    g_pendingGeneration = 0;
    FreeTemporary();
}

namespace {
GameSaveServices g_services;
}  // namespace

void Game_SetSaveServices(const GameSaveServices& services) { g_services = services; }
const GameSaveServices& Game_SaveServices() { return g_services; }

void SaveGame_Install()
{
    GameSaveServices services;
    services.save = Game_Save;
    // The lambdas drop the bool results, because the service members return nothing.
    services.saveBuffer = [](int32_t buffer) { Game_SaveBuffer(buffer); };
    services.load = Game_Load;
    services.loadBuffer = [](int32_t buffer) { Game_LoadFromBuffer(buffer); };
    Game_SetSaveServices(services);
    // Fetched and set back so that the main loop's other hooks keep their values.
    MainLoopHooks loop = Run_MainLoopHooks();
    loop.pendingLoad = [] { Game_ProcessPendingLoad(); };
    Run_SetMainLoopHooks(loop);
}
