// Saved running games on a small compiled test game in layer mode: running
// states saved, disturbed, loaded and saved again; the load queue and its
// warnings; hostile streams, which must leave the game exactly as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Asset/Asset_Archive.h"
#include "Buffer/Buffer_Core.h"
#include "Buffer/Buffer_Record.h"
#include "Buffer/Buffer_Table.h"
#include "Camera/Camera_Main.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "File/Platform_File.h"
#include "Function/Function_Interaction.h"
#include "Input/Input_VirtualKeys.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Base.h"
#include "Room/Room_Def.h"
#include "Room/Room_Layer.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"
#include "Room/Room_Save.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Main.h"
#include "Run/Run_SaveGame.h"
#include "Run/Run_Timing.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_ByName.h"
#include "Variable/Variable_Global.h"
#include "Variable/Variable_Runner.h"
#include "runner/Room/room_chunk.h"
#include "runner/Run/event_game.h"
#include "runner/console_capture.h"

using namespace room_test;

namespace {

// The numbers are code units: LoggedEvents ties events to them, and SetUp gives unit u the log
// name names[u], so the two orders must stay the same.
enum Unit { kCreate = 0, kRoomStart, kRoomEnd };

// Every object of the test game gets these events. Their handlers write to GameLog, which is how a
// test can tell that a load ran no Create, Room Start or Room End event.
std::vector<EventSpec> LoggedEvents()
{
    return {{EVENT_CREATE, 0, kCreate}, {EVENT_OTHER, 4, kRoomStart}, {EVENT_OTHER, 5, kRoomEnd}};
}

InstanceSpec Placed(int32_t object, int32_t id, int32_t x = 0)
{
    InstanceSpec s;
    s.object = object;
    s.id = id;
    s.x = x;
    return s;
}

using Bytes = std::vector<uint8_t>;

// A save area of its own in a temporary folder (the real home is never used).
struct ScopedSaveArea {
    std::string root;
    // Empty when the variable was not set at all, so the destructor can tell "unset it" from "set
    // it back to an empty text".
    std::optional<std::string> oldXdg;
    ScopedSaveArea()
    {
        char tmpl[] = "/tmp/savegame.XXXXXX";
        root = mkdtemp(tmpl) ? tmpl : "/tmp";
        if (const char* v = getenv("XDG_DATA_HOME")) oldXdg = v;
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        // The folder is reset after the variable and the name are in place, and once more in the
        // destructor after the variable is restored, so that a folder worked out from the former
        // values is not used again.
        Platform_SetSaveFolderName("Pyrel");
        Platform_ResetSaveFolder();
    }
    ~ScopedSaveArea()
    {
        if (oldXdg) setenv("XDG_DATA_HOME", oldXdg->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        Platform_ResetSaveFolder();
        // The overload with an error code does not throw when something cannot be removed, which
        // matters inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// Takes over the value: it is freed here after the write, so a caller passes a fresh one and does
// not free it. Global k is addressed as 100000 + k.
void SetGlobal(int32_t k, RValue value)
{
    Variable_WriteGlobal(100000 + k, ARRAY_INDEX_NONE, &value);
    RValue::Free(&value);
}
// Gives -1 for a global that is not a real number. Disturb also writes a real -1, so this result
// alone does not tell the two apart; the checks expect other numbers.
double GlobalNumber(int32_t k)
{
    RValue out = RValue_Undefined();
    Variable_ReadGlobal(100000 + k, ARRAY_INDEX_NONE, &out);
    const double d = out.Kind() == VALUE_REAL ? out.val : -1.0;
    RValue::Free(&out);
    return d;
}

// Starts a game of three rooms in room 0: two instances there, one in the persistent room 1 and
// none in room 2. A typical test builds a state, saves it, calls Disturb, loads the bytes and
// saves again; equal bytes mean that whatever the stream holds came back.
struct SaveGame : EventGame {
    RoomArchive arch;
    // Owned by the fixture and freed in TearDown. A test may put another object here, but then has
    // to free the old one itself.
    KQObjectBase* global = nullptr;

    // The archive's major version: 2 and above is layer mode.
    virtual uint32_t Major() const { return 2; }

    void SetUp() override
    {
        EventGame::SetUp();
        // The base fixture has made a room of its own. It is set aside here, and TearDown puts it
        // back so that the base frees the right one.
        RunRoom = nullptr;
        Room_Init();
        Room_SetServices({});
        Room_SetAssetServices({});
        Camera_InstallServices();
        RunnerVarServices variables;
        Rooms_FillVarServices(&variables);
        RunnerVar_SetServices(variables);
        RunnerVar_SetStartValues();
        Run_ResetState();
        Runner_Options().headless = false;
        RoomChangeRequest = ROOM_CHANGE_NONE;
        Camera_Clear();
        IO_CreateVirtualKeys();
        Game({Obj("thing", LoggedEvents()), Obj("other", LoggedEvents())});
        const char* names[] = {"create", "roomstart", "roomend"};
        for (int u = 0; u < 3; ++u) {
            const std::string name = names[u];
            // The handler runs long after this loop, so it holds its own copy of the name. An
            // entry looks like "create 100001".
            On(u, [name](CInstance* self, CInstance*) { GameLog().push_back(name + " " + std::to_string(self->id)); });
        }
        // Two globals.
        global = KQObjectBase_New(2);
        // Scope and count are set before the first SetGlobal, which writes into this object.
        // Global 1 gets no value here.
        Variable_SetGlobalScope(global);
        Variable_SetGlobalCount(2);
        SetGlobal(0, RValue_Real(3));

        RoomSpec first;
        first.instances = {Placed(0, 100001, 10), Placed(1, 100002, 20)};
        // The last list is the layer's data: a count followed by that many instance ids, so 2,
        // 100001, 100002 for this room and a lone 0 for the empty layer of the third.
        first.layers = {LayerSpec{"Instances", 10, ROOM_LAYER_INSTANCES, 0, {2, 100001, 100002}}};
        RoomSpec kept;
        kept.persistent = 1;
        kept.instances = {Placed(0, 100003, 30)};
        kept.layers = {LayerSpec{"Kept", 20, ROOM_LAYER_INSTANCES, 5, {1, 100003}}};
        RoomSpec third;
        third.layers = {LayerSpec{"Third", 30, ROOM_LAYER_INSTANCES, 0, {0}}};
        arch = BuildRooms({first, kept, third});
        // The rooms are loaded from this copy, at the offset where the archive's body begins;
        // GameData_Free releases it in TearDown.
        uint8_t* base = GameData_TakeCopy(arch.a.b.data(), arch.a.b.size());
        // Set before Room_Load, since the version decides whether the rooms load in layer mode.
        // The legacy fixture overrides Major() and reuses the rest of this set-up.
        SetHeader(15, Major());
        Room_Load(base + arch.body, arch.length, base);
        const std::vector<uint8_t> header = OrderHeader(15, {0, 1, 2});
        Room_LoadOrder(header.data(), static_cast<uint32_t>(header.size()));
        Run_StartGame();
        // Starting the game has logged Create and Room Start events. With the log emptied, later
        // entries come from the test itself.
        GameLog().clear();
    }
    void TearDown() override
    {
        SaveGame_Reset();
        Game_SetSaveServices({});
        // The game ends while its rooms, code and globals still exist; these are released in the
        // steps below.
        Run_EndGame();
        Run_FreeCarriedInstances();
        Room_FreeAll();
        Camera_Clear();
        IO_FreeVirtualKeys();
        Buffer_FreeAll();
        // The scope lets go of the object before it is freed, so nothing reaches freed globals
        // through it.
        Variable_SetGlobalScope(nullptr);
        Variable_SetGlobalCount(0);
        KQObjectBase_Free(global);
        Code_FreeAll();
        GameData_Free();
        RunnerVar_SetServices({});
        Room_SetServices({});
        Run_SetMainLoopHooks(MainLoopHooks{});
        Run_ResetState();
        RoomChangeRequest = ROOM_CHANGE_NONE;
        FrameTiming_Reset();
        RunRoom = room;  // the fixture's own, freed by the base
        EventGame::TearDown();
    }

    // The running game saved into a new buffer; its bytes.
    static Bytes Save(int32_t* index = nullptr)
    {
        const int32_t b = Buffer_Create(1024, BUFFER_GROW, 1);
        Game_SaveBuffer(b);
        // The data pointer is read after the save, because a buffer that grows may move its
        // memory. The position then marks the end of the written bytes.
        IBuffer* buffer = Buffer_Get(b);
        Bytes bytes(buffer->m_data, buffer->m_data + buffer->m_position);
        buffer->m_position = 0;
        // A caller that passes index gets the buffer, rewound to 0, and has to free it; otherwise
        // it is freed here.
        if (index) *index = b;
        else Buffer_Free(b);
        return bytes;
    }
    // A buffer holding the bytes, position 0.
    static int32_t BufferOf(const Bytes& bytes)
    {
        const int32_t b = Buffer_Create(static_cast<int32_t>(bytes.size()), BUFFER_GROW, 1);
        // For an empty stream the copy is skipped, so the load gets a buffer without content and
        // not a null source pointer.
        if (!bytes.empty()) Buffer_Get(b)->LoadData(bytes.data(), static_cast<int32_t>(bytes.size()), 0,
                                                   static_cast<int32_t>(bytes.size()), 0);
        Buffer_Get(b)->m_position = 0;
        return b;
    }
    // Queues the bytes and runs the load stage; the console's text.
    static std::string Load(const Bytes& bytes, bool* loaded = nullptr)
    {
        // Made before the load is queued, so it catches warnings from the queueing as well as from
        // the load itself. An empty text means that neither complained.
        ConsoleCapture console;
        const int32_t b = BufferOf(bytes);
        Game_LoadFromBuffer(b);
        // The buffer has to live until this call, because the queue reads it now and not when the
        // load was queued.
        const bool ok = Game_ProcessPendingLoad();
        if (loaded) *loaded = ok;
        Buffer_Free(b);
        return console.Text();
    }
    // A change of most of what a save holds.
    static void Disturb()
    {
        // Added to and not set, so the score differs from the saved one whatever that was.
        g_Score += 7;
        g_Lives = 9;
        SetGlobal(0, RValue_Real(-1));
        Camera_Create();
        if (VirtualKey* k = IO_AddVirtualKey()) k->key = 99;
        // Room 2 has no instances, so the ones of the saved room have to be brought back by the
        // load. The switch logs events, hence the clearing after it.
        SwitchRoom(2);
        GameLog().clear();
    }
};

// Byte offsets of a saved stream's parts, found by writing them one by one.
struct SectionEnds {
    // Each end is also the start of the next part: the rooms begin at cameras, and the room extras
    // begin at keys.
    size_t header, globals, cameras, rooms, keys;
};

// Measures a fresh save of the present state, so it has to be called before Disturb if the offsets
// are to fit bytes saved earlier. Each check function moves the position past its section, and
// that position is the section's end.
SectionEnds EndsOf()
{
    const int32_t index = Buffer_Create(1024, BUFFER_GROW, 1);
    IBuffer* b = Buffer_Get(index);
    SectionEnds ends{};
    Game_WriteSaved(b);
    const size_t total = static_cast<size_t>(b->m_position);
    b->m_position = 0;
    // The header: 15 four-byte values, one f64, three texts.
    RecordReader r(b);
    // The header is read field by field in the order it was written, because its texts make its
    // length differ from state to state.
    for (int i = 0; i < 8; ++i) r.S32();
    r.String();
    r.S32();
    r.S32();
    r.String();
    r.F64();
    r.S32();
    r.String();
    for (int i = 0; i < 3; ++i) r.S32();
    ends.header = static_cast<size_t>(b->m_position);
    Variable_CheckGlobals(b);
    ends.globals = static_cast<size_t>(b->m_position);
    Camera_CheckSaved(b);
    ends.cameras = static_cast<size_t>(b->m_position);
    SavedRoomsShape shape;
    Room_CheckSaved(b, Room_CurrentIndex(), &shape);
    ends.rooms = static_cast<size_t>(b->m_position);
    IO_CheckVirtualKeys(b);
    ends.keys = static_cast<size_t>(b->m_position);
    // The room extras come after the keys in every stream, so the keys cannot be the end.
    EXPECT_LT(ends.keys, total);
    Buffer_Free(index);
    return ends;
}

// Writes over four bytes and leaves the length as it is; at + 4 must not pass the end. memcpy is
// used because the offset may be unaligned.
void PutS32(Bytes* bytes, size_t at, int32_t v) { memcpy(bytes->data() + at, &v, 4); }

// ---- round trips ------------------------------------------------------------------------

struct RunningState {
    const char* name;
    std::function<void()> build;  // on the started game
    std::function<void()> check;  // after the load
};

const std::vector<RunningState>& RunningStates()
{
    static const std::vector<RunningState> states = {
        {"the first room as started", [] {}, [] {
             EXPECT_EQ(Room_CurrentIndex(), 0);
             EXPECT_EQ(RunRoom->instances.count, 2);
             CInstance* a = Instance_FindById(100001);
             ASSERT_NE(a, nullptr);
             EXPECT_EQ(a->x, 10.0f);
             EXPECT_TRUE(a->onLayer);
             // The number is the id that SetUp gave the "Instances" layer, so the instance is back
             // on its own layer.
             EXPECT_EQ(a->layer, 10);
         }},
        {"persistent rooms in their slots", [] {
             // Leaving a persistent room puts it in the store, so the changed x is saved as part
             // of room 1's slot while room 0 is the running one.
             SwitchRoom(1);
             Instance_FindById(100003)->x = 77.0f;
             SwitchRoom(0);
         }, [] {
             EXPECT_EQ(Room_CurrentIndex(), 0);
             ASSERT_NE(Room_StoreGet(1), nullptr);
             // A stored room's instances wait for the room to come back.
             EXPECT_EQ(Instance_FindById(100003), nullptr);
             SwitchRoom(1);
             ASSERT_NE(Instance_FindById(100003), nullptr);
             // The room's definition places this instance at 30, so 77 shows that the stored room
             // came back and not a new one.
             EXPECT_EQ(Instance_FindById(100003)->x, 77.0f);
             EXPECT_TRUE(Instance_FindById(100003)->onLayer);
             SwitchRoom(0);
         }},
        {"a tile with id 5", [] {
             CRunTile tile;
             tile.x = 3.0f;
             const int32_t i = RunRoom->AddRunTile(tile);
             // The id is changed on the room's own tile through the returned index, so it is 5
             // whatever AddRunTile gave it.
             RunRoom->tiles[i].id = 5;
         }, [] {
             ASSERT_EQ(RunRoom->tileCount, 1);
             EXPECT_EQ(RunRoom->tiles[0].id, 5);
             EXPECT_EQ(RunRoom->tiles[0].x, 3.0f);
         }},
        {"layers with ids, names and elements", [] {
             CLayer* layer = CLayerManager::CreateLayer(RunRoom, 100, "Things");
             CLayerSpriteElement* s = CLayerManager::AllocSpriteElement();
             s->sprite = 4;
             s->imageIndex = 2.5f;
             // A literal, so nothing has to free this name; a name that a load makes is counted by
             // Room_SavedNameCount.
             s->name = "spr";
             CLayerManager::AddElement(RunRoom, layer, s, false);
             CLayerSpriteElement* t = CLayerManager::AllocSpriteElement();
             t->sprite = 5;
             CLayerManager::AddElement(RunRoom, layer, t, false);
             CLayerTilemapElement* m = CLayerManager::AllocTilemapElement();
             // Three columns by two rows are six cells, which the loop below fills with 10 to 15.
             uint32_t* cells = CLayerManager::AllocTilemapCells(m, 3, 2);
             for (int k = 0; k < 6; ++k) cells[k] = 10u + static_cast<uint32_t>(k);
             CLayerManager::AddElement(RunRoom, layer, m, false);
             CLayerBackgroundElement* b = CLayerManager::AllocBackgroundElement();
             // The element's data is made separately and has to be there before its index can be
             // set.
             b->data = CLayerManager::NewBackgroundData();
             b->data->index = 2;
             CLayerManager::AddElement(RunRoom, layer, b, false);
             CLayerManager::AddElement(RunRoom, layer, CLayerManager::AllocTileElement(), false);
             RunRoom->clearViewBackground = true;
         }, [] {
             CLayer* layer = Room_LayerFromName(RunRoom, "Things");
             ASSERT_NE(layer, nullptr);
             EXPECT_EQ(Room_LayerFromId(RunRoom, 10), Room_LayerFromName(RunRoom, "Instances"));
             // One named sprite, one without a name, a tilemap, a background and a tile: five
             // elements of four kinds.
             EXPECT_EQ(layer->elements.count, 5);
             auto* s = static_cast<CLayerSpriteElement*>(CLayerManager::FindElementInLayerByName(layer, "spr"));
             ASSERT_NE(s, nullptr);
             EXPECT_EQ(s->imageIndex, 2.5f);
             EXPECT_EQ(s->sprite, 4);
             EXPECT_TRUE(RunRoom->clearViewBackground);
             // A layer made afterwards takes an id of its own.
             EXPECT_NE(CLayerManager::CreateLayer(RunRoom, 0, nullptr)->id, layer->id);
         }},
        {"deactivated instances", [] {
             Instance_FindById(100002)->SetDeactivated(true);
             // Marking the instance is not enough: this call moves it from the room's instance
             // list to the deactivated one, which is why each list counts one after the load.
             RunRoom->ApplyActivation();
         }, [] {
             EXPECT_EQ(RunRoom->instances.count, 1);
             ASSERT_EQ(RunRoom->deactivated.count, 1);
             EXPECT_EQ(RunRoom->deactivated.head->id, 100002);
             EXPECT_TRUE(RunRoom->deactivated.head->deactivated);
         }},
        {"globals and runner values", [] {
             SetGlobal(1, RValue_Real(42));
             g_Score = 1234;
             g_Health = 12.5;
             // The global holds a counted reference: the old text is released first, and the
             // reference to the new one then belongs to the global.
             CSharedString::Release(g_CaptionLives);
             g_CaptionLives = CSharedString::New("Ships: ");
         }, [] {
             // SetUp's 3, which Disturb had replaced by -1.
             EXPECT_EQ(GlobalNumber(0), 3.0);
             EXPECT_EQ(GlobalNumber(1), 42.0);
             EXPECT_EQ(g_Score, 1234);
             EXPECT_EQ(g_Health, 12.5);
             EXPECT_STREQ(g_CaptionLives->text, "Ships: ");
         }},
        {"cameras", [] {
             CCamera* c = Camera_Create();
             c->viewX = 12.0f;
             RunRoom->views[1].camera = c->id;
         }, [] {
             // The id is read from the loaded view and not remembered from the build, so the view
             // and the camera have to match each other. Disturb has made one more camera in the
             // meantime.
             const int32_t id = RunRoom->views[1].camera;
             ASSERT_NE(Camera_Get(id), nullptr);
             EXPECT_EQ(Camera_Get(id)->viewX, 12.0f);
         }},
        {"named properties outside the script object runtime", [] {
             // A name that is no instance variable makes the instance's own
             // list; variables set by name then live in that list by id.
             RValue shield = RValue_Real(5);
             RValue::Assign(Instance_FindById(100001)->FindOrAllocProperty("shield"), &shield);
             RValue tag = RValue_Undefined();
             RValue_SetString(&tag, "leader");
             Variable_InstanceSet(100001, "tag", &tag);
             RValue::Free(&tag);
             RValue hp = RValue_Real(10);
             Variable_InstanceSet(100002, "hp", &hp);
             // The two instances have to differ before the save: 100001 keeps both values in a
             // list of its own, while 100002 has no list and holds hp in a slot.
             ASSERT_NE(Instance_FindById(100001)->properties, nullptr);
             ASSERT_EQ(Instance_FindById(100001)->properties->Count(), 2);
             ASSERT_EQ(Instance_FindById(100002)->properties, nullptr);
         }, [] {
             RValue out = RValue_Undefined();
             Variable_InstanceGet(100001, "shield", &out);
             EXPECT_EQ(out.Kind(), VALUE_REAL);
             EXPECT_EQ(out.val, 5.0);
             Variable_InstanceGet(100001, "tag", &out);
             ASSERT_EQ(out.Kind(), VALUE_STRING);
             EXPECT_STREQ(RValue_StringText(&out), "leader");
             // The instance without a list has none and keeps its slot.
             EXPECT_EQ(Instance_FindById(100002)->properties, nullptr);
             Variable_InstanceGet(100002, "shield", &out);
             EXPECT_EQ(out.Kind(), VALUE_UNDEFINED);
             Variable_InstanceGet(100002, "hp", &out);
             EXPECT_EQ(out.Kind(), VALUE_REAL);
             EXPECT_EQ(out.val, 10.0);
             RValue::Free(&out);
         }},
        {"virtual keys", [] {
             VirtualKey* k = IO_AddVirtualKey();
             k->x1 = 5;
             k->key = 32;
         }, [] {
             int found = 0;
             // Counting finds both faults at once: 0 if the key was lost, 2 if the load added it
             // twice.
             for (int32_t i = 0; i < IO_VirtualKeyCount(); ++i)
                 found += IO_VirtualKeys()[i].x1 == 5 && IO_VirtualKeys()[i].key == 32 ? 1 : 0;
             EXPECT_EQ(found, 1);
         }},
    };
    return states;
}

TEST_F(SaveGame, SaveLoadAndSaveAgainGiveTheSameBytes)
{
    for (const RunningState& state : RunningStates()) {
        SCOPED_TRACE(state.name);
        // Each state begins with a newly started game, without the cameras and keys of the state
        // before it.
        Run_EndGame();
        Camera_Clear();
        IO_CreateVirtualKeys();
        Run_StartGame();
        state.build();
        GameLog().clear();
        const int32_t tileCounter = Room_GetTileIdCounter();
        const Bytes saved = Save();
        Disturb();
        bool loaded = false;
        EXPECT_EQ(Load(saved, &loaded), "");
        EXPECT_TRUE(loaded);
        // No Room End, Room Start or Create event.
        EXPECT_EQ(GameLog(), std::vector<std::string>{});
        EXPECT_EQ(Room_GetTileIdCounter(), tileCounter);
        // The bytes cover more than check does: a field that was not restored, or restored
        // differently, shows up here if the stream holds it.
        EXPECT_EQ(Save(), saved);
        // Comes last because some checks change the game: one switches rooms and another makes a
        // layer, and either would spoil the comparison above.
        state.check();
    }
}

// The element names a load makes are kept while rooms may name them and
// freed with the rooms.
TEST_F(SaveGame, LoadedElementNamesGoWithTheRooms)
{
    CLayer* layer = CLayerManager::CreateLayer(RunRoom, 100, "Things");
    CLayerSpriteElement* s = CLayerManager::AllocSpriteElement();
    s->name = "spr";
    CLayerManager::AddElement(RunRoom, layer, s, false);
    const Bytes saved = Save();
    Disturb();
    bool loaded = false;
    ASSERT_EQ(Load(saved, &loaded), "");
    ASSERT_TRUE(loaded);
    // One name came out of the stream. The literal used before the save does not count, and the
    // layer's own name is not an element name.
    EXPECT_EQ(Room_SavedNameCount(), 1u);
    Room_FreeAll();
    EXPECT_EQ(Room_SavedNameCount(), 0u);
}

TEST_F(SaveGame, AStreamWithoutTheRoomExtrasLoadsWithoutNames)
{
    CLayerManager::CreateLayer(RunRoom, 100, "Things");
    Bytes saved = Save();
    // The extras are the last part: cut them off.
    saved.resize(EndsOf().keys);
    Disturb();
    bool loaded = false;
    EXPECT_EQ(Load(saved, &loaded), "");
    EXPECT_TRUE(loaded);
    // Layer names are stored in the extras, so the layer loads without one; the next line shows
    // that layers can still be found by id.
    EXPECT_EQ(Room_LayerFromName(RunRoom, "Things"), nullptr);
    EXPECT_NE(Room_LayerFromId(RunRoom, 10), nullptr);
}

// The named properties an instance made for itself outside the script object
// runtime follow the extras in a section of their own, written only when
// some instance has them: a stream without it (every stream written before
// it existed) loads as before, and a damaged one is refused whole.
TEST_F(SaveGame, InstancePropertiesFollowTheExtrasInASectionOfTheirOwn)
{
    const Bytes plain = Save();
    const size_t keys = EndsOf().keys;
    int32_t extrasBytes = 0;
    // The extras start with a tag and a byte count of four bytes each, then the body. A count of
    // 40 would put their end 48 bytes after the keys.
    memcpy(&extrasBytes, plain.data() + keys + 4, 4);
    const size_t extrasEnd = keys + 8 + static_cast<size_t>(extrasBytes);
    EXPECT_EQ(plain.size(), extrasEnd);  // nothing after the extras without such properties

    RValue shield = RValue_Real(5);
    RValue::Assign(Instance_FindById(100002)->FindOrAllocProperty("shield"), &shield);
    const Bytes saved = Save();
    // Giving an instance a property must not change a byte of what comes before the new section.
    ASSERT_EQ(Bytes(saved.begin(), saved.begin() + static_cast<long>(extrasEnd)), plain);
    int32_t tag = 0;
    int32_t bytes = 0;
    memcpy(&tag, saved.data() + extrasEnd, 4);
    memcpy(&bytes, saved.data() + extrasEnd + 4, 4);
    EXPECT_EQ(tag, kSaveGamePropertiesTag);
    EXPECT_EQ(saved.size(), extrasEnd + 8 + static_cast<size_t>(bytes));

    {
        SCOPED_TRACE("without the section");
        Disturb();
        bool loaded = false;
        EXPECT_EQ(Load(plain, &loaded), "");
        EXPECT_TRUE(loaded);
        // The instance had a list before this load. A stream that says nothing about it gives an
        // instance without one, not the old list.
        EXPECT_EQ(Instance_FindById(100002)->properties, nullptr);
        EXPECT_EQ(Save(), plain);
    }

    // The body: entry count, the record's number, its property count, then
    // the key's kind word.
    const size_t body = extrasEnd + 8;
    struct Case {
        const char* name;
        size_t at;
        int32_t value;
    };
    // Each row changes one word: the section's byte count at extrasEnd + 4, or the entry count,
    // record number, property count or key kind at body + 0, 4, 8 and 12.
    const Case cases[] = {
        {"a short byte count", extrasEnd + 4, bytes - 1},
        {"a huge byte count", extrasEnd + 4, 0x7fffffff},
        {"a negative entry count", body, -1},
        {"more entries than records", body, 4},
        {"a record number past the records", body + 4, 3},
        {"a negative record number", body + 4, -1},
        {"a huge property count", body + 8, 0x7fffffff},
        {"a key that is a number", body + 12, VALUE_REAL},
    };
    Disturb();
    // The disturbed state differs from the saved one, so even a load applied in part before the
    // refusal would change these bytes.
    const Bytes before = Save();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = saved;
        PutS32(&damaged, c.at, c.value);
        // Starts as true, so the expectation below holds only if the load really reported failure.
        bool loaded = true;
        EXPECT_EQ(Load(damaged, &loaded), "WARNING: Game load failed, rooms section damaged\n");
        EXPECT_FALSE(loaded);
        EXPECT_EQ(Save(), before);
    }

    // The same bytes undamaged are accepted, so the refusals above came from the changed words.
    bool loaded = false;
    EXPECT_EQ(Load(saved, &loaded), "");
    ASSERT_TRUE(loaded);
    RValue out = RValue_Undefined();
    Variable_InstanceGet(100002, "shield", &out);
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    EXPECT_EQ(out.val, 5.0);
    EXPECT_EQ(Instance_FindById(100001)->properties, nullptr);
    EXPECT_EQ(Save(), saved);
}

// Globals set by name at run time (variable_global_set) that the globals
// record has no place for, wherever the global scope keeps them, follow in
// a section of their own, written only when there are such globals: the
// bytes before it are the stream without it, which loads leaving them as
// they are, and a damaged one is refused whole. A value whose saved form
// cannot give it back stays out, and stays as it is.
TEST_F(SaveGame, GlobalsSetByNameFollowInASectionOfTheirOwn)
{
    // The section must come out right for each way the global scope can hold its values, so make
    // builds a global object of one such shape.
    struct Case {
        const char* name;
        std::function<KQObjectBase*()> make;
    };
    // A pooled object keeps its emptied dense array and property list: each
    // shape sets its own.
    auto shaped = [](int32_t slots, bool list) {
        KQObjectBase* g = KQObjectBase_New(slots);
        // A dense array left over from an earlier use is dropped and the capacity set to 0, so
        // that the object really has no slots.
        if (slots == 0 && g->slots) {
            MemoryManager::Free(g->slots);
            g->slots = nullptr;
            g->capacity = 0;
        }
        if (!list) {
            delete g->properties;
            g->properties = nullptr;
        } else if (!g->properties) {
            g->properties = new CVariableList();
        }
        return g;
    };
    const Case cases[] = {
        {"slots past the global count", [&] { return shaped(4, false); }},
        {"slots of the global count only", [&] { return shaped(2, false); }},
        {"a slot map", [&] { return shaped(0, false); }},
        {"a property list by id", [&] { return shaped(0, true); }},
    };
    // Kept so that the name tables can be given their former sizes at the end; later tests in the
    // program share them.
    const int32_t globalNames = g_GlobalVariableNames.capacity;
    const int32_t instanceNames = g_InstanceVariableNames.capacity;
    auto set = [](const char* name, RValue value) {
        Variable_GlobalSet(name, &value);
        RValue::Free(&value);
    };
    auto text = [](const char* t) {
        RValue v = RValue_Undefined();
        RValue_SetString(&v, t);
        return v;
    };
    // Turns a global into text so that kinds can be compared alike: the real 5 becomes "5.000000",
    // and a value that is neither real nor string shows its kind number.
    auto get = [](const char* name) {
        RValue out = RValue_Undefined();
        Variable_GlobalGet(name, &out);
        std::string shown = out.Kind() == VALUE_STRING ? RValue_StringText(&out)
                            : out.Kind() == VALUE_REAL ? std::to_string(out.val)
                                                       : "kind " + std::to_string(out.Kind());
        RValue::Free(&out);
        return shown;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The game's two globals are named; names set at run time follow.
        Variable_ResizeNameTables(0, instanceNames);
        // The table was cut to 0 just before, which drops the names of the previous shape. It
        // needs room for at least the two names set below.
        Variable_ResizeNameTables(std::max(globalNames, 2), instanceNames);
        Variable_SetName("g_score", -5, 0);
        Variable_SetName("g_level", -5, 1);
        // The scope is detached before the old object is freed. The new one takes its place in the
        // fixture's member, so TearDown frees the last shape.
        Variable_SetGlobalScope(nullptr);
        KQObjectBase_Free(global);
        global = c.make();
        Variable_SetGlobalScope(global);
        // The new object starts without SetUp's value, and the check at the end expects 3 here.
        SetGlobal(0, RValue_Real(3));
        const Bytes plain = Save();

        set("bonus", RValue_Real(5));
        set("title", text("Pyrel"));
        set("combo", RValue_Real(7));
        // A pointer, which a load would give back as undefined.
        int target = 0;
        RValue pointer = RValue_Undefined();
        pointer.kind = VALUE_PTR;
        // Points at a local of this pass. Its address is enough to recognise the value later, and
        // it outlives the last check of the pass.
        pointer.ptr = &target;
        set("handle", pointer);
        const Bytes saved = Save();
        ASSERT_GT(saved.size(), plain.size());
        // The globals set by name add a section at the end and leave the bytes before it alone.
        ASSERT_EQ(Bytes(saved.begin(), saved.begin() + static_cast<long>(plain.size())), plain);
        int32_t tag = 0;
        int32_t bytes = 0;
        memcpy(&tag, saved.data() + plain.size(), 4);
        memcpy(&bytes, saved.data() + plain.size() + 4, 4);
        EXPECT_EQ(tag, kSaveGameGlobalPropertiesTag);
        EXPECT_EQ(saved.size(), plain.size() + 8 + static_cast<size_t>(bytes));

        set("bonus", RValue_Real(-1));
        set("title", text("changed"));
        set("combo", RValue_Real(-2));
        {
            SCOPED_TRACE("without the section");
            bool loaded = false;
            EXPECT_EQ(Load(plain, &loaded), "");
            EXPECT_TRUE(loaded);
            // The plain stream does not mention this global, so it keeps the value set just before
            // the load and does not become undefined.
            EXPECT_EQ(get("bonus"), std::to_string(-1.0));
        }
        // The body: entry count, then the first entry's kind and name.
        const size_t body = plain.size() + 8;
        // Three entries are in the body, bonus, title and combo, since the pointer stays out; a
        // count of 4 therefore runs past its end. The word at body + 4 is the first entry's kind,
        // and the one at body + 8 is the length of its name.
        const struct {
            const char* name;
            size_t at;
            int32_t value;
        } damages[] = {
            {"a short byte count", plain.size() + 4, bytes - 1},
            {"a huge byte count", plain.size() + 4, 0x7fffffff},
            {"a negative entry count", body, -1},
            {"more entries than the body holds", body, 4},
            {"an unknown kind", body + 4, 2},
            {"an empty name", body + 8, 0},
        };
        const Bytes before = Save();
        for (const auto& d : damages) {
            SCOPED_TRACE(d.name);
            Bytes damaged = saved;
            PutS32(&damaged, d.at, d.value);
            bool loaded = true;
            // This section is reported under the globals, although it lies at the end of the
            // stream.
            EXPECT_EQ(Load(damaged, &loaded), "WARNING: Game load failed, globals section damaged\n");
            EXPECT_FALSE(loaded);
            EXPECT_EQ(Save(), before);
        }

        bool loaded = false;
        EXPECT_EQ(Load(saved, &loaded), "");
        ASSERT_TRUE(loaded);
        EXPECT_EQ(get("bonus"), std::to_string(5.0));
        EXPECT_EQ(get("title"), "Pyrel");
        EXPECT_EQ(get("combo"), std::to_string(7.0));
        EXPECT_EQ(GlobalNumber(0), 3.0);
        RValue kept = RValue_Undefined();
        Variable_GlobalGet("handle", &kept);
        // The pointer was not written, and the load left it alone: kind and address are those set
        // before the save.
        EXPECT_EQ(kept.Kind(), VALUE_PTR);
        EXPECT_EQ(kept.ptr, &target);
        RValue::Free(&kept);
        EXPECT_EQ(Save(), saved);
    }
    // Cutting the table to 0 first drops the names given here; the second call restores its size.
    Variable_ResizeNameTables(0, instanceNames);
    Variable_ResizeNameTables(globalNames, instanceNames);
}

// A game with no instance variables whose first one is named at run time:
// the instances made before have no slots, a fresh one has them, and the
// records are written as a fresh instance reads them.
TEST_F(SaveGame, InstancesMadeBeforeTheFirstVariableWasNamedLoad)
{
    const int32_t globals = g_GlobalVariableNames.capacity;
    const int32_t instances = g_InstanceVariableNames.capacity;
    // The game is ended before the instance name table is emptied, so the instances of the next
    // start are made while it has no room for a variable.
    Run_EndGame();
    Variable_ResizeNameTables(globals, 0);
    Run_StartGame();
    // The case depends on this: the instance has no slots, and naming hp below makes the table
    // grow after the instance exists.
    ASSERT_EQ(Instance_FindById(100001)->length, 0);
    RValue hp = RValue_Real(10);
    Variable_InstanceSet(100001, "hp", &hp);
    ASSERT_GT(g_InstanceVariableNames.capacity, 0);
    const Bytes saved = Save();
    Disturb();
    bool loaded = false;
    EXPECT_EQ(Load(saved, &loaded), "");
    EXPECT_TRUE(loaded);
    RValue out = RValue_Undefined();
    Variable_InstanceGet(100001, "hp", &out);
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    EXPECT_EQ(out.val, 10.0);
    EXPECT_EQ(Save(), saved);
    // The running instances go before the name tables get their former sizes back.
    Run_EndGame();
    Variable_ResizeNameTables(globals, instances);
}

// ---- the queue ------------------------------------------------------------------------------

TEST_F(SaveGame, TheLoadIsAppliedAtTheStartOfTheNextStep)
{
    const Bytes saved = Save();
    Disturb();
    const int32_t b = BufferOf(saved);
    Game_LoadFromBuffer(b);
    EXPECT_EQ(Room_CurrentIndex(), 2);  // queued only
    MainLoopHooks hooks;
    Rooms_FillMainLoopHooks(&hooks);
    Run_SetMainLoopHooks(hooks);
    // Comes after Run_SetMainLoopHooks, which puts in a whole set of hooks; the load hook has to
    // be added to the set that is in use.
    SaveGame_Install();
    FrameTiming_Get().unpaced = true;
    Run_SetRunning(true);
    Run_Frame();
    // One frame was enough: the pending load ran within it and brought back the saved room.
    EXPECT_EQ(Room_CurrentIndex(), 0);
    EXPECT_FALSE(Game_LoadPending());
    // The game does not free a buffer that it was handed by index, so the test does, and only
    // after the frame that reads it.
    Buffer_Free(b);
}

TEST_F(SaveGame, QueueRulesAndTheirWarnings)
{
    // Declared before the first Game_Save, so slot.sav is written below the temporary folder.
    ScopedSaveArea area;
    const Bytes saved = Save();
    Game_Save("slot.sav");
    const int32_t buffers = Buffer_TableCount();
    // Counts the buffers that exist and not the table's length, since the table can have empty
    // places.
    auto liveBuffers = [] {
        int32_t n = 0;
        for (int32_t i = 0; i < Buffer_TableCount(); ++i) n += Buffer_Get(i) ? 1 : 0;
        return n;
    };
    const int32_t live = liveBuffers();
    (void)buffers;

    {
        SCOPED_TRACE("two game_load calls in one step");
        ConsoleCapture console;
        Disturb();
        Game_Load("slot.sav");
        Game_Load("slot.sav");
        EXPECT_EQ(console.Text(), "WARNING: Load game being ignored due to load game already queued\n");
        // Game_Load reads the file into a buffer of its own. The first call's buffer waits in the
        // queue, and the refused call has released its own.
        EXPECT_EQ(liveBuffers(), live + 1);  // the second's buffer is gone
        EXPECT_TRUE(Game_ProcessPendingLoad());
        EXPECT_FALSE(Game_ProcessPendingLoad());  // applied once
        // The queue's buffer is released once the load has been applied, so the count is back
        // where it began.
        EXPECT_EQ(liveBuffers(), live);
        EXPECT_EQ(Save(), saved);
    }
    {
        SCOPED_TRACE("a game_load_buffer, then a game_load");
        ConsoleCapture console;
        Disturb();
        // Four bytes that are no saved game. If this buffer were still queued the load would fail,
        // so success shows that the later game_load took its place without a warning.
        const int32_t other = BufferOf({1, 2, 3, 4});
        EXPECT_TRUE(Game_LoadFromBuffer(other));
        Game_Load("slot.sav");
        EXPECT_EQ(console.Text(), "");
        EXPECT_TRUE(Game_ProcessPendingLoad());
        EXPECT_EQ(Save(), saved);
        EXPECT_NE(Buffer_Get(other), nullptr);  // the game's own buffer stays
        Buffer_Free(other);
    }
    {
        SCOPED_TRACE("names that find no file, and no buffer");
        ConsoleCapture console;
        Game_Load("missing.sav");
        Game_Load(nullptr);
        EXPECT_FALSE(Game_LoadFromBuffer(12345));
        EXPECT_EQ(console.Text(),
                  "WARNING: Game load failed,  not found\n"
                  "WARNING: Game load failed, null filename passed\n"
                  "WARNING: No buffer available for 12345\n");
        EXPECT_FALSE(Game_LoadPending());
    }
    {
        SCOPED_TRACE("a buffer deleted before the step");
        ConsoleCapture console;
        const int32_t b = BufferOf(saved);
        Game_LoadFromBuffer(b);
        // The queue remembers the buffer by its index and not by its content, so deleting it makes
        // the load fail with a warning when the step comes.
        Buffer_Free(b);
        EXPECT_FALSE(Game_ProcessPendingLoad());
        EXPECT_NE(console.Text().find("WARNING: No buffer available for"), std::string::npos);
    }
    {
        SCOPED_TRACE("a name that climbs out of the save area");
        ConsoleCapture console;
        Game_Save("../outside.sav");
        // Seen from the "Pyrel" save folder under xdg, the name would lead to this path.
        EXPECT_FALSE(std::filesystem::exists(area.root + "/xdg/outside.sav"));
    }
}

// ---- hostile streams ------------------------------------------------------------------------

TEST_F(SaveGame, DamagedStreamsChangeNothing)
{
    SwitchRoom(1);
    SwitchRoom(0);  // a stored room too
    // A layer, a camera and a key are added so that the sections damaged below have real content
    // and counts that are not zero.
    CLayerManager::CreateLayer(RunRoom, 100, "Things");
    Camera_Create();
    IO_AddVirtualKey();
    const Bytes saved = Save();
    // Measured before Disturb, while the game still matches the saved bytes.
    const SectionEnds ends = EndsOf();
    const size_t roomsStart = ends.cameras;
    // Slot count, the id counters, slot 0's flag, then the first record's caption.
    struct Case {
        const char* name;
        Bytes bytes;
        const char* section;
    };
    std::vector<Case> cases;
    // Keeps the first "at" bytes. A cut exactly at the end of a section leaves that section whole,
    // so the next one is blamed.
    auto cut = [&](size_t at) { return Bytes(saved.begin(), saved.begin() + static_cast<long>(at)); };
    auto with = [&](size_t at, int32_t v) {
        Bytes b = saved;
        PutS32(&b, at, v);
        return b;
    };
    cases.push_back({"empty", {}, "header"});
    cases.push_back({"tag 850", with(0, 850), "header"});
    // Two bytes short splits the header's last four-byte value.
    cases.push_back({"cut in the header", cut(ends.header - 2), "header"});
    cases.push_back({"cut after the header", cut(ends.header), "globals"});
    cases.push_back({"cut after the globals", cut(ends.globals), "cameras"});
    cases.push_back({"cut after the cameras", cut(ends.cameras), "rooms"});
    cases.push_back({"cut after the rooms", cut(ends.rooms), "virtual keys"});
    // Ten bytes are the tag, the byte count and two bytes of the body. The extras count as part of
    // the rooms, so the warning names that section.
    cases.push_back({"cut inside the extras", cut(ends.keys + 10), "rooms"});
    cases.push_back({"a room-change request nobody knows", with(12, -300), "header"});
    // The game has rooms 0 to 2. The header alone cannot show that 3 is too high, so the rooms
    // section refuses it, while -1 is already refused in the header.
    cases.push_back({"the room past the store", with(8, 3), "rooms"});
    cases.push_back({"a negative room", with(8, -1), "header"});
    cases.push_back({"a huge global count", with(ends.header, 0x7fffffff), "globals"});
    cases.push_back({"a negative camera count", with(ends.globals, -5), "cameras"});
    cases.push_back({"a huge camera count", with(ends.globals, 0x7fffffff), "cameras"});
    cases.push_back({"a negative slot count", with(roomsStart, -1), "rooms"});
    cases.push_back({"a huge slot count", with(roomsStart, 0x7fffffff), "rooms"});
    cases.push_back({"no slots", with(roomsStart, 0), "rooms"});
    // The key count is the second word of its section, hence the 4 added to the section's start.
    cases.push_back({"a huge key count", with(ends.rooms + 4, 0x7fffffff), "virtual keys"});
    cases.push_back({"a negative key count", with(ends.rooms + 4, -3), "virtual keys"});
    cases.push_back({"a huge extras count", with(ends.keys + 4, 0x7fffffff), "rooms"});
    cases.push_back({"a short extras count", with(ends.keys + 4, 1), "rooms"});

    Disturb();
    const Bytes before = Save();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool loaded = true;
        // The whole console text is compared, so a damaged stream gives one warning and no further
        // output.
        EXPECT_EQ(Load(c.bytes, &loaded), std::string("WARNING: Game load failed, ") + c.section + " section damaged\n");
        EXPECT_FALSE(loaded);
        EXPECT_EQ(Save(), before);
    }
}

// Every count of the rooms section made huge and negative in turn: found by
// scanning the record for the values a count may hold here.
TEST_F(SaveGame, EveryWordOfTheRoomsSectionMadeHugeOrNegativeIsRefusedOrTaken)
{
    CLayerManager::CreateLayer(RunRoom, 100, "Things");
    const Bytes saved = Save();
    const SectionEnds ends = EndsOf();
    Disturb();
    const Bytes before = Save();
    // Moves in steps of four bytes from the start of the rooms section, without knowing which
    // words are counts. The last word tried still ends inside the section.
    for (size_t at = ends.cameras; at + 4 <= ends.rooms; at += 4) {
        for (int32_t v : {0x7fffffff, -2}) {
            Bytes b = saved;
            PutS32(&b, at, v);
            bool loaded = false;
            const std::string text = Load(b, &loaded);
            if (!loaded) {
                // A refusal must leave the game exactly as it was. When the word is accepted
                // nothing is compared: the load only has to come through.
                EXPECT_EQ(Save(), before) << "word at " << at;
                continue;
            }
            // A word that is no count was taken: put the disturbed state back.
            const int32_t again = BufferOf(before);
            Game_LoadFromBuffer(again);
            // Each word has to be tried on the same state. If the disturbed game cannot be put
            // back, the comparisons after it mean nothing, so the test stops here.
            ASSERT_TRUE(Game_ProcessPendingLoad());
            Buffer_Free(again);
        }
    }
}

}  // namespace

namespace {

TEST_F(SaveGame, ARoomWithAPhysicsWorldIsAFatalErrorButStillWritten)
{
    int stand_in = 0;  // never touched: the saver only asks whether there is a world
    RunRoom->physicsWorld = reinterpret_cast<CPhysicsWorld*>(&stand_in);
    const Bytes saved = Save();
    // Cleared straight after the save, before the load or TearDown can take the address for a real
    // world.
    RunRoom->physicsWorld = nullptr;
    ASSERT_NE(Error_GetLastErrorText(), nullptr);
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("ERROR: game_save unavailable for rooms using physics"),
              std::string::npos);
    // Any request raised by the fatal error is withdrawn before the saved bytes are loaded.
    RoomChangeRequest = ROOM_CHANGE_NONE;
    bool loaded = false;
    Load(saved, &loaded);
    // The error did not stop the writing: the bytes are a complete stream that loads.
    EXPECT_TRUE(loaded);
}

}  // namespace

namespace {

// game_save_buffer into a buffer of alignment 8, at a position that is not
// aligned: the values lie padded, and the stream still loads.
TEST_F(SaveGame, AnAlignedBufferAtAnOddPositionRoundTrips)
{
    CLayerManager::CreateLayer(RunRoom, 100, "Things");
    // The same state saved with alignment 1, for the comparison after the load.
    const Bytes plain = Save();
    const int32_t b = Buffer_Create(64, BUFFER_GROW, 8);
    IBuffer* buffer = Buffer_Get(b);
    RValue one = RValue_Real(1);
    // One byte moves the position to 1, so the save begins there and its first aligned value has
    // to be padded.
    buffer->Write(BUFFER_U8, &one);
    ASSERT_TRUE(Game_SaveBuffer(b));
    // Loading starts at the buffer's position, so it is put back to where the save began, just
    // after the single byte.
    buffer->m_position = 1;
    Disturb();
    ASSERT_TRUE(Game_LoadFromBuffer(b));
    EXPECT_TRUE(Game_ProcessPendingLoad());
    EXPECT_NE(Room_LayerFromName(RunRoom, "Things"), nullptr);
    // The padding belongs to the buffer and not to the game: saved again with alignment 1, the
    // state gives the first bytes.
    EXPECT_EQ(Save(), plain);
    Buffer_Free(b);
}

}  // namespace

namespace {

// Without layer mode: legacy backgrounds, views and tiles, no cameras made
// for the views.
struct SaveGameLegacy : SaveGame {
    // Below 2, so the inherited SetUp loads the same three rooms without layer mode.
    uint32_t Major() const override { return 1; }
};

TEST_F(SaveGameLegacy, SaveLoadAndSaveAgainGiveTheSameBytes)
{
    // Sets one thing of each legacy kind, a view, a background and a tile, to values the rooms do
    // not start with, so a field that is not restored can be seen.
    RunRoom->viewsEnabled = true;
    RunRoom->views[0].visible = true;
    RunRoom->views[0].xview = 48.0f;
    RunRoom->backgrounds[2].visible = true;
    RunRoom->backgrounds[2].hspeed = 1.5f;
    CRunTile tile;
    tile.depth = 100.0f;
    RunRoom->AddRunTile(tile);
    RunRoom->clearDisplayBuffer = true;
    Instance_FindById(100002)->SetDeactivated(true);
    // Moves the marked instance to the deactivated list before the save, so the stream has to
    // carry both lists.
    RunRoom->ApplyActivation();
    const Bytes saved = Save();
    Disturb();
    bool loaded = false;
    EXPECT_EQ(Load(saved, &loaded), "");
    EXPECT_TRUE(loaded);
    EXPECT_EQ(GameLog(), std::vector<std::string>{});
    EXPECT_EQ(Save(), saved);
    EXPECT_EQ(RunRoom->views[0].xview, 48.0f);
    EXPECT_EQ(RunRoom->backgrounds[2].hspeed, 1.5f);
    EXPECT_TRUE(RunRoom->clearDisplayBuffer);
    EXPECT_EQ(RunRoom->deactivated.count, 1);
    // The instance that was not deactivated is still found by its id after the load.
    EXPECT_NE(Instance_FindById(100001), nullptr);
}

}  // namespace
