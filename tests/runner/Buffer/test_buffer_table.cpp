/*
 * Checks the table that hands out buffer indexes, and the asynchronous saves and loads built on
 * it. A request is queued by a save or load call, or by closing a group of them, and nothing
 * touches the disk or the target buffers until Buffer_AsyncStep runs; the outcome then arrives as
 * a posted event whose map the tests read back. Table, queue, hooks and message list are shared by
 * the whole program, so the fixture resets them around each test. Many tests depend on exact
 * indexes and request ids, which makes the order of calls within them matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Buffer/Buffer_Table.h"
#include "Code/Code_Error.h"
#include "Function/Function_Data_Structures.h"
#include "Memory/Memory_Manager.h"
#include "runner/Buffer/buffer_test_files.h"
#include "runner/console_capture.h"

namespace {

std::vector<std::string> g_messages;  // fatal errors and reports alike
// Serves both as the script error handler and as the error reporter, so the order of messages from
// the two is kept.
void Capture(const char* message) { g_messages.emplace_back(message); }

class BufferTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Also done before the test, so that indexes start from 0 even if something else has left
        // buffers in the table.
        Buffer_FreeAll();
        g_messages.clear();
        m_previous = VM_SetScriptErrorHandler(Capture);
        Buffer_SetErrorReporter(Capture);
    }
    void TearDown() override
    {
        // Checks may leave a test early without freeing what they made, so buffers and the maps of
        // posted events are released here. The null arguments put the default reporter and hooks
        // back for the next test.
        Buffer_FreeAll();
        DS_FreeAllPools();
        Buffer_SetErrorReporter(nullptr);
        Buffer_SetAsyncPostHook(nullptr);
        Buffer_SetAsyncIdHook(nullptr);
        VM_SetScriptErrorHandler(m_previous);
    }
    // Hands over the messages and empties the list, so that each check sees only what was raised
    // since the one before.
    std::vector<std::string> TakeMessages()
    {
        std::vector<std::string> m;
        m.swap(g_messages);
        return m;
    }
    ScriptErrorHandler m_previous = nullptr;
};

class BufferAsync : public BufferTable {
protected:
    // As a member of the fixture it is built before SetUp and destroyed after TearDown, so the
    // folders exist as long as buffers and requests do.
    BufferFiles files;

    // A fixed buffer holding the bytes; its index.
    static int32_t BufferOf(const std::string& bytes, int32_t kind = BUFFER_FIXED)
    {
        const int32_t index = Buffer_Create(static_cast<int32_t>(bytes.size()), kind, 1);
        memcpy(Buffer_Get(index)->m_data, bytes.data(), bytes.size());
        return index;
    }
    static std::string Bytes(int32_t index)
    {
        IBuffer* b = Buffer_Get(index);
        return b ? std::string(reinterpret_cast<const char*>(b->m_data), static_cast<size_t>(b->m_size)) : "<none>";
    }
    // Gives -999 for a missing map, a missing key or a value that is not a real, so none of these
    // can pass for the 0 and 1 the tests expect.
    static double MapReal(int32_t map, const char* key)
    {
        CDS_Map* m = DSMap_Get(map);
        if (!m) return -999;
        RValue k = RValue_Undefined();
        RValue_SetString(&k, key);
        CDS_MapEntry* e = m->Find(&k);
        // The key was only needed for the lookup. Its string is released here on both outcomes,
        // before the entry is examined.
        RValue::Free(&k);
        return e && e->value.Kind() == VALUE_REAL ? e->value.val : -999;
    }
    // The posted events as "subtype:id:status:error" texts, oldest first.
    static std::vector<std::string> Posted()
    {
        // A successful first request reads "72:0:1:0": subtype 72, id 0, status 1, error 0. The
        // events stay in the list, so a test that goes on has to call Buffer_ClearPosted or it
        // will see them again.
        std::vector<std::string> out;
        for (int32_t i = 0; i < Buffer_PostedCount(); ++i) {
            const BufferPostedEvent e = Buffer_PostedEvent(i);
            out.push_back(std::to_string(e.eventSubtype) + ":" + std::to_string(int(MapReal(e.mapIndex, "id"))) +
                          ":" + std::to_string(int(MapReal(e.mapIndex, "status"))) + ":" +
                          std::to_string(int(MapReal(e.mapIndex, "error"))));
        }
        return out;
    }
    // Debug-console text written while fn runs.
    template <class Fn>
    static std::string Console(Fn fn)
    {
        // The text has to be fetched while the capture object is still alive, hence the named
        // variable and the return from inside the scope.
        ConsoleCapture capture;
        fn();
        return capture.Text();
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Table

TEST_F(BufferTable, SlotsStartAt32DoubleAndReuseTheLowest)
{
    EXPECT_EQ(Buffer_TableCount(), 0);
    std::vector<int32_t> made;
    for (int i = 0; i < 32; ++i) made.push_back(Buffer_Create(4, BUFFER_FIXED, 1));
    EXPECT_EQ(made.front(), 0);
    EXPECT_EQ(made.back(), 31);
    EXPECT_EQ(Buffer_TableCount(), 32);
    // The 33rd buffer finds all 32 slots taken, so the table doubles to 64 and the new buffer gets
    // the first added slot.
    EXPECT_EQ(Buffer_Create(4, BUFFER_GROW, 1), 32);
    EXPECT_EQ(Buffer_TableCount(), 64);

    // Freed in the order 5, 3 but handed out as 3, 5: the lowest free slot is used, not the one
    // freed last. With both filled again, the next free slot is 33.
    Buffer_Free(5);
    Buffer_Free(3);
    EXPECT_EQ(Buffer_Get(3), nullptr);
    EXPECT_EQ(Buffer_Create(4, BUFFER_FIXED, 1), 3);
    EXPECT_EQ(Buffer_Create(4, BUFFER_FIXED, 1), 5);
    EXPECT_EQ(Buffer_Create(4, BUFFER_FIXED, 1), 33);

    for (int32_t i = 34; i < 64; ++i) EXPECT_EQ(Buffer_Create(1, BUFFER_FIXED, 1), i);
    EXPECT_EQ(Buffer_Create(1, BUFFER_FIXED, 1), 64);
    EXPECT_EQ(Buffer_TableCount(), 128);

    // Out-of-range and free indexes are simply not there.
    EXPECT_EQ(Buffer_Get(-1), nullptr);
    // With 128 slots the last valid index is 127, so 128 is the first one outside. Index 100 lies
    // inside the table but was never given out.
    EXPECT_EQ(Buffer_Get(128), nullptr);
    EXPECT_EQ(Buffer_Get(100), nullptr);
    Buffer_Free(-1);
    Buffer_Free(1000);
    Buffer_Free(100);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(BufferTable, KindsMakeTheirClasses)
{
    for (int32_t kind : {BUFFER_FIXED, BUFFER_GROW, BUFFER_WRAP, BUFFER_FAST, BUFFER_VBUFFER}) {
        IBuffer* b = Buffer_Get(Buffer_Create(8, kind, 4));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_kind, kind);
        EXPECT_EQ(b->m_alignment, 4);
        // BUFFER_FAST is the only kind that may yield a Buffer_Fast; the cast must fail for the
        // other four.
        EXPECT_EQ(dynamic_cast<Buffer_Fast*>(b) != nullptr, kind == BUFFER_FAST);
    }
    EXPECT_EQ(Buffer_Create(8, 5, 1), -1);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"Unknown buffer type, should be one of buffer_fixed, "
                                                       "buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer"});
    // The loop filled slots 0 to 4, and the refused kind took no slot.
    EXPECT_EQ(Buffer_Create(8, 2, 1), 5);
}

TEST_F(BufferTable, WrappedMemoryAndWriteValue)
{
    // Passing true below hands the block over to the buffer, which later frees it, so it has to
    // come from the program's own allocator and must not be freed here.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(4));
    const int32_t index = Buffer_WrapMemory(block, 4, true);
    IBuffer* b = Buffer_Get(index);
    ASSERT_NE(b, nullptr);
    // The buffer works directly on the block and makes no copy, which is why the written bytes can
    // be checked through it.
    EXPECT_EQ(b->m_data, block);
    EXPECT_EQ(b->m_kind, BUFFER_FIXED);
    EXPECT_EQ(b->m_alignment, 1);

    // 513 is 0x0201, stored with its low byte first as 1 and 2.
    RValue v = RValue_Real(513);
    EXPECT_EQ(Buffer_WriteValue(index, BUFFER_U16, &v), 0);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[1], 2);
    // The u16 has used 2 of the 4 bytes, so a u32 no longer fits. That gives -2 without a message,
    // while an index without a buffer gives -1 and reports it.
    EXPECT_EQ(Buffer_WriteValue(index, BUFFER_U32, &v), -2);
    EXPECT_EQ(Buffer_WriteValue(7, BUFFER_U8, &v), -1);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"Illegal Buffer Index"});
    Buffer_Free(index);  // frees the block it owns
}

TEST_F(BufferTable, GenerationsTellReusedSlotsApart)
{
    const int32_t a = Buffer_Create(1, BUFFER_FIXED, 1);
    const uint32_t first = Buffer_Generation(a);
    Buffer_Free(a);
    EXPECT_EQ(Buffer_Create(1, BUFFER_FIXED, 1), a);
    // The index is the same for both buffers, so only the generation shows that the slot now holds
    // another one. A request that outlives its buffer has to notice this, as
    // FailuresOnlyClearTheStatus checks.
    EXPECT_NE(Buffer_Generation(a), first);
    EXPECT_EQ(Buffer_Generation(-1), 0u);
}

// ---------------------------------------------------------------------------
// Asynchronous saves and loads

TEST_F(BufferAsync, GroupedSaveThenLoadDeliverEvent72)
{
    const int32_t a = BufferOf("first file");
    const int32_t b = BufferOf("0123456789");
    ASSERT_TRUE(Buffer_AsyncGroupBegin("slot1"));
    EXPECT_EQ(Buffer_AsyncSave(a, "a.bin", 0, -1), -1);  // inside a group: no id yet
    EXPECT_EQ(Buffer_AsyncSave(b, "b.bin", 2, 5), -1);
    // Closing the group turns both files into a single request with a single id, so one event will
    // report on the two of them.
    const int32_t saveId = Buffer_AsyncGroupEnd();
    EXPECT_EQ(saveId, 0);
    EXPECT_EQ(Buffer_AsyncOpenGroup(), nullptr);

    // Nothing reaches the disk before the asynchronous stage.
    EXPECT_EQ(BufferFiles::Read(files.save + "/slot1/a.bin"), "<none>");
    ASSERT_NE(Buffer_AsyncPending(), nullptr);
    EXPECT_EQ(Buffer_AsyncPending()->groupFlag, 1);
    // The later call's file is first in the request.
    EXPECT_STREQ(Buffer_AsyncPending()->files->fileName, "b.bin");

    Buffer_AsyncStep();
    EXPECT_EQ(Buffer_AsyncPending(), nullptr);
    EXPECT_EQ(BufferFiles::Read(files.save + "/slot1/a.bin"), "first file");
    EXPECT_EQ(BufferFiles::Read(files.save + "/slot1/b.bin"), "23456");
    EXPECT_EQ(Posted(), std::vector<std::string>{"72:0:1:0"});
    // Clears the save event so that the check after the load sees only its own.
    Buffer_ClearPosted();

    // Load both back into other buffers, at offsets, one of them partly.
    const int32_t c = BufferOf("..........");
    const int32_t d = Buffer_Create(1, BUFFER_GROW, 1);
    ASSERT_TRUE(Buffer_AsyncGroupBegin("slot1"));
    // The offset here is a position in the buffer, while the second argument of IBuffer::Load is a
    // position in the file. The first 5 bytes of the file, "first", go to offset 2.
    EXPECT_EQ(Buffer_AsyncLoad(c, "a.bin", 2, 5), -1);
    // The 5 saved bytes go to offset 3, so the 1-byte grow buffer becomes 8 bytes long with three
    // zeros in front.
    EXPECT_EQ(Buffer_AsyncLoad(d, "b.bin", 3, -1), -1);
    const int32_t loadId = Buffer_AsyncGroupEnd();
    EXPECT_EQ(loadId, 1);
    EXPECT_EQ(Bytes(c), "..........");
    Buffer_AsyncStep();
    EXPECT_EQ(Bytes(c), "..first...");
    // The literal is split because "\023" would be read as one octal escape and swallow the digits
    // 2 and 3.
    EXPECT_EQ(Bytes(d), std::string("\0\0\0" "23456", 8));
    EXPECT_EQ(Posted(), std::vector<std::string>{"72:1:1:0"});
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(BufferAsync, RequestsWithoutAGroup)
{
    const int32_t a = BufferOf("abcdef");
    // No group: each call is a request of its own in "default".
    EXPECT_EQ(Buffer_AsyncSave(a, "x.bin", -3, 2), 0);
    EXPECT_EQ(Buffer_AsyncSave(a, "y.bin", 4, 100), 1);
    EXPECT_EQ(Buffer_AsyncSave(a, "z.bin", 0, -1), 2);
    ASSERT_NE(Buffer_AsyncPending(), nullptr);
    EXPECT_STREQ(Buffer_AsyncPending()->groupName, "default");
    EXPECT_EQ(Buffer_AsyncPending()->groupFlag, 0);
    Buffer_AsyncStep();
    // The save asked for 2 bytes from offset -3; the offset counts as 0, giving "ab". In the next
    // one, 100 bytes from offset 4 are cut to the last two.
    EXPECT_EQ(BufferFiles::Read(files.save + "/default/x.bin"), "ab");
    EXPECT_EQ(BufferFiles::Read(files.save + "/default/y.bin"), "ef");
    EXPECT_EQ(BufferFiles::Read(files.save + "/default/z.bin"), "abcdef");
    // Newest request first, as they stand in the list.
    EXPECT_EQ(Posted(), (std::vector<std::string>{"72:2:1:0", "72:1:1:0", "72:0:1:0"}));
    Buffer_ClearPosted();

    // A load looks in "<group>/<file>" first, then "<file>", each in the
    // save area before the bundle.
    BufferFiles::Write(files.game + "/plain.bin", "from the bundle");
    BufferFiles::Write(files.save + "/default/grouped.bin", "grouped");
    BufferFiles::Write(files.save + "/grouped.bin", "ungrouped");
    const int32_t b = Buffer_Create(1, BUFFER_GROW, 1);
    const int32_t c = Buffer_Create(1, BUFFER_GROW, 1);
    // This name exists only at the top of the bundle, the last of the four places searched.
    EXPECT_EQ(Buffer_AsyncLoad(b, "plain.bin", 0, -1), 3);
    EXPECT_EQ(Buffer_AsyncLoad(c, "grouped.bin", 0, -1), 4);
    Buffer_AsyncStep();
    EXPECT_EQ(Bytes(b), "from the bundle");
    EXPECT_EQ(Bytes(c), "grouped");
    EXPECT_EQ(Posted(), (std::vector<std::string>{"72:4:1:0", "72:3:1:0"}));
}

TEST_F(BufferAsync, FailuresOnlyClearTheStatus)
{
    const int32_t a = Buffer_Create(4, BUFFER_FIXED, 1);
    // Queuing does not look at whether the file exists, so the call still gets an id and the
    // failure appears only in the event.
    EXPECT_EQ(Buffer_AsyncLoad(a, "missing.bin", 0, -1), 0);
    Buffer_AsyncStep();
    EXPECT_EQ(Posted(), std::vector<std::string>{"72:0:0:0"});
    Buffer_ClearPosted();

    // A buffer deleted before the stage is not written, nor is the buffer
    // that took its slot.
    BufferFiles::Write(files.save + "/data.bin", "data");
    EXPECT_EQ(Buffer_AsyncLoad(a, "data.bin", 0, -1), 1);
    Buffer_Free(a);
    EXPECT_EQ(Buffer_Create(4, BUFFER_FIXED, 1), a);
    Buffer_AsyncStep();
    // The new buffer has the same index but was not the target of the request. It keeps its zeros,
    // and the request ends with status 0.
    EXPECT_EQ(Bytes(a), std::string(4, '\0'));
    EXPECT_EQ(Posted(), std::vector<std::string>{"72:1:0:0"});
    Buffer_ClearPosted();

    // A save that cannot be written: the name climbs out of the save area.
    EXPECT_EQ(Buffer_AsyncSave(a, "../../../../../../../../x.bin", 0, -1), 2);
    // Run through the console capture only to keep its output out of the test log; the text is not
    // checked.
    Console([] { Buffer_AsyncStep(); });
    EXPECT_EQ(Posted(), std::vector<std::string>{"72:2:0:0"});
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(BufferAsync, InvalidIndexesAreRejected)
{
    // A bad index is reported by the call itself. Nothing is queued, so no event will follow
    // either.
    EXPECT_EQ(Buffer_AsyncSave(3, "x.bin", 0, -1), -1);
    EXPECT_EQ(Buffer_AsyncLoad(-1, "x.bin", 0, -1), -1);
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"Illegal Buffer Index", "Illegal Buffer Index"}));
    EXPECT_EQ(Buffer_AsyncPending(), nullptr);
}

TEST_F(BufferAsync, GroupErrors)
{
    const int32_t a = BufferOf("ab");
    struct Case {
        const char* name;
        bool opens;
    };
    const Case names[] = {{"ok_name", true}, {"has space", false}, {"tab\there", false}, {"cr\r", false},
                          {"lf\n", false},   {"back\\slash", false}, {"for/ward", false}, {"", false}};
    for (const Case& c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Buffer_AsyncGroupBegin(c.name), c.opens);
        if (c.opens) {
            EXPECT_TRUE(TakeMessages().empty());
            EXPECT_STREQ(Buffer_AsyncOpenGroup(), c.name);
            // Only one group at a time.
            EXPECT_FALSE(Buffer_AsyncGroupBegin("another"));
            EXPECT_EQ(TakeMessages(), std::vector<std::string>{"only one buffer group at a time"});
            // An empty group has nothing to save; it is closed all the same.
            EXPECT_EQ(Buffer_AsyncGroupEnd(), -1);
            EXPECT_EQ(TakeMessages(), std::vector<std::string>{"no content in group to save"});
            EXPECT_EQ(Buffer_AsyncOpenGroup(), nullptr);
        } else {
            EXPECT_EQ(TakeMessages(),
                      std::vector<std::string>{"Group name should not contain whitespace or slash characters."});
            EXPECT_EQ(Buffer_AsyncOpenGroup(), nullptr);
        }
    }
    EXPECT_FALSE(Buffer_AsyncGroupBegin(nullptr));
    // Only the refusal of a null name matters here. The messages are thrown away so they do not
    // reach the next check.
    TakeMessages();

    EXPECT_EQ(Buffer_AsyncGroupEnd(), -1);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"no matching buffer_group_begin"});

    // Saves and loads do not mix in one group, in either order; the call
    // that mixes is dropped.
    ASSERT_TRUE(Buffer_AsyncGroupBegin("mixed"));
    EXPECT_EQ(Buffer_AsyncSave(a, "s.bin", 0, -1), -1);
    EXPECT_EQ(Buffer_AsyncLoad(a, "l.bin", 0, -1), -1);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"mixing async save and loads in the same group"});
    // The closings that failed above used up no id, so the first real request gets 0.
    EXPECT_EQ(Buffer_AsyncGroupEnd(), 0);
    ASSERT_NE(Buffer_AsyncPending(), nullptr);
    // The first call in a group fixes its mode; the load that came second is gone without changing
    // it.
    EXPECT_EQ(Buffer_AsyncPending()->mode, BUFFER_ASYNC_SAVE);

    ASSERT_TRUE(Buffer_AsyncGroupBegin("mixed2"));
    EXPECT_EQ(Buffer_AsyncLoad(a, "l.bin", 0, -1), -1);
    EXPECT_EQ(Buffer_AsyncSave(a, "s.bin", 0, -1), -1);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"mixing async save and loads in the same group"});
    EXPECT_EQ(Buffer_AsyncGroupEnd(), 1);
    // The save request is still queued, and the newer load request stands in front of it.
    EXPECT_EQ(Buffer_AsyncPending()->mode, BUFFER_ASYNC_LOAD);
    // Only the load is in the group's file list, so the mixed-in save was dropped and not merely
    // marked.
    EXPECT_EQ(Buffer_AsyncPending()->files->next, nullptr);
}

TEST_F(BufferAsync, LoadsDoNotMixBundleAndSaveArea)
{
    BufferFiles::Write(files.game + "/in_bundle.bin", "b");
    BufferFiles::Write(files.save + "/in_save.bin", "s");
    const int32_t a = Buffer_Create(1, BUFFER_GROW, 1);
    ASSERT_TRUE(Buffer_AsyncGroupBegin("g"));
    Buffer_AsyncLoad(a, "in_bundle.bin", 0, -1);
    Buffer_AsyncLoad(a, "in_save.bin", 0, -1);
    // Starts at 0 so that the -1 has to come from the call.
    int32_t id = 0;
    const std::string log = Console([&] { id = Buffer_AsyncGroupEnd(); });
    EXPECT_EQ(id, -1);
    EXPECT_EQ(TakeMessages(),
              std::vector<std::string>{"Do not mix buffer loads from bundle and savedata in one group."});
    // The log names both files and counts one of the two as bundled, which is the mixture that
    // gets the group refused.
    EXPECT_NE(log.find("LOAD: checking file in_save.bin\n"), std::string::npos) << log;
    EXPECT_NE(log.find("LOAD: checking file in_bundle.bin\n"), std::string::npos) << log;
    EXPECT_NE(log.find("LOAD: numFiles 2, numBundleFiles 1\n"), std::string::npos) << log;
    // The whole group is dropped, including the file that could have been loaded, and it no longer
    // blocks a new one.
    EXPECT_EQ(Buffer_AsyncPending(), nullptr);
    EXPECT_EQ(Buffer_AsyncOpenGroup(), nullptr);
}

TEST_F(BufferAsync, GroupOptions)
{
    RValue text = RValue_Undefined();
    RValue_SetString(&text, "Saving...");
    RValue two = RValue_Real(2);
    RValue yes = RValue_Real(1);
    EXPECT_EQ(Buffer_AsyncGroupOption("subtitle", &text), 1);
    EXPECT_EQ(Buffer_AsyncGroupOption("slottitle", &text), 1);
    EXPECT_EQ(Buffer_AsyncGroupOption("showdialog", &yes), 1);
    // These two options return 0 although their values are stored, as the checks below show. The
    // result therefore does not tell whether an option was accepted.
    EXPECT_EQ(Buffer_AsyncGroupOption("savepadindex", &two), 0);
    EXPECT_EQ(Buffer_AsyncGroupOption("saveslotsize", &two), 0);
    const BufferAsyncGroupOptions& o = Buffer_AsyncGroupOptions();
    EXPECT_STREQ(o.subtitle, "Saving...");
    EXPECT_STREQ(o.slotTitle, "Saving...");
    EXPECT_TRUE(o.showDialog);
    EXPECT_EQ(o.savePadIndex, 2);
    EXPECT_EQ(o.saveSlotSize, 2);

    int32_t r = -1;
    std::string log = Console([&] { r = Buffer_AsyncGroupOption("colour", &two); });
    // An unknown name gives the same 0 as some valid options, so the console line is the only sign
    // of it.
    EXPECT_EQ(r, 0);
    EXPECT_NE(log.find("unknown option colour passed to F_BUFFER_Async_Group_Option\n"), std::string::npos) << log;
    RValue::Free(&text);
}

TEST_F(BufferAsync, TempFolderOnlyInsideTheSaveArea)
{
    RValue inside = RValue_Undefined();
    RValue_SetString(&inside, (files.save + "/tmp").c_str());
    RValue relative = RValue_Undefined();
    RValue_SetString(&relative, "scratch");
    RValue outside = RValue_Undefined();
    RValue_SetString(&outside, "/usr/share/elsewhere");

    EXPECT_EQ(Buffer_AsyncGroupOption("temprloc", &inside), 0);
    EXPECT_EQ(Buffer_AsyncGroupOption("temprloc", &relative), 0);
    ASSERT_NE(SaveWhitelist, nullptr);
    // A relative folder is placed under the save area, and new entries go to the front of the
    // list, so the later "scratch" comes before "tmp".
    EXPECT_EQ(std::string(SaveWhitelist->path), files.save + "/scratch");
    ASSERT_NE(SaveWhitelist->next, nullptr);
    EXPECT_EQ(std::string(SaveWhitelist->next->path), files.save + "/tmp");

    std::string log = Console([&] { EXPECT_EQ(Buffer_AsyncGroupOption("temprloc", &outside), 0); });
    EXPECT_NE(log.find("ignored"), std::string::npos) << log;
    EXPECT_FALSE(FileWhitelist_Allows(SaveWhitelist, "/usr/share/elsewhere/x"));
    // The folder outside got no entry of its own: the list still ends after the two accepted ones.
    EXPECT_EQ(SaveWhitelist->next->next, nullptr);
    for (RValue* v : {&inside, &relative, &outside}) RValue::Free(v);
}

TEST_F(BufferAsync, PostingAndIdHooksAreReplaceable)
{
    // Static so that a lambda without captures can reach it. It also survives a repeated run of
    // the test, which is why it is cleared first.
    static std::vector<std::pair<int32_t, int32_t>> posts;
    posts.clear();
    Buffer_SetAsyncPostHook([](int32_t map, int32_t subtype) { posts.emplace_back(map, subtype); });
    Buffer_SetAsyncIdHook([] { return 500; });
    const int32_t a = BufferOf("x");
    EXPECT_EQ(Buffer_AsyncSave(a, "hooked.bin", 0, -1), 500);
    Buffer_AsyncStep();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].second, 72);
    EXPECT_EQ(MapReal(posts[0].first, "id"), 500);
    // The replaced hook takes the event instead of the built-in list, which stays empty, and the
    // map in it can still be read by the receiver.
    EXPECT_EQ(Buffer_PostedCount(), 0);
}
