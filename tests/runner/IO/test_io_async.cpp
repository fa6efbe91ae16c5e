#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "Buffer/Buffer_Core.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Def.h"
#include "async_game.h"

namespace {

using AsyncStage = AsyncGame;

HTTP_REQ_CONTEXT* MakeRecord(const char* url = nullptr, AsyncProcessFn process = nullptr,
                             AsyncCleanupFn cleanup = nullptr, void* data = nullptr,
                             size_t bufferSize = 0)
{
    return Mem_New<HTTP_REQ_CONTEXT>(url, bufferSize, process, cleanup, data, false);
}

std::vector<HTTP_REQ_CONTEXT*> ListOrder()
{
    std::vector<HTTP_REQ_CONTEXT*> out;
    for (HTTP_REQ_CONTEXT* r = Async_ListHead(); r; r = r->next) out.push_back(r);
    return out;
}

// An object with Other events 60 to 76, each recording "sub:<value of key>"
// of its async_load map, or "sub:-" when async_load names no map.
std::vector<EventSpec> AsyncEvents()
{
    std::vector<EventSpec> events;
    for (int sub = 60; sub <= 76; ++sub) events.push_back({EVENT_OTHER, sub, sub - 60});
    return events;
}

void LogAsyncLoad(const char* key)
{
    for (int sub = 60; sub <= 76; ++sub) {
        EventGame::On(sub - 60, [sub, key](CInstance*, CInstance*) {
            const SeenMap seen = ReadMap(g_AsyncLoad);
            GameLog().push_back(std::to_string(sub) + ":" +
                                (seen.Has(key) ? seen.Text(key) : std::string("-")));
        });
    }
}

// ---- records and the list -----------------------------------------------------------

TEST_F(AsyncStage, RecordsTakeConsecutiveIdsAFreshHeaderMapAndTheirPlaceInTheList)
{
    HTTP_REQ_CONTEXT* a = MakeRecord("http://example.invalid/a", nullptr, nullptr, nullptr, 16);
    const int32_t posted = DSMap_Create();
    HTTP_REQ_CONTEXT* p = Async_PostEvent(posted, 62);
    HTTP_REQ_CONTEXT* b = MakeRecord();
    ASSERT_TRUE(a && p && b);

    EXPECT_EQ(p->id, a->id + 1);
    EXPECT_EQ(b->id, a->id + 2);
    EXPECT_EQ(Async_PeekRequestId(), b->id + 1);
    // New records at the head, posted results at the tail.
    EXPECT_EQ(ListOrder(), (std::vector<HTTP_REQ_CONTEXT*>{b, a, p}));

    EXPECT_EQ(a->state.load(), ASYNC_STATE_RUNNING);
    EXPECT_EQ(p->state.load(), ASYNC_STATE_FINISHED);
    EXPECT_EQ(a->active, 1);
    EXPECT_EQ(a->httpStatus, 200);
    EXPECT_EQ(a->contentLength.load(), -1);
    EXPECT_EQ(a->received.load(), 0u);
    ASSERT_EQ(a->capacity, 16u);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(a->buffer[i], 0xFF);
    EXPECT_STREQ(a->url, "http://example.invalid/a");
    EXPECT_EQ(b->url, nullptr);
    EXPECT_EQ(b->buffer, nullptr);
    for (HTTP_REQ_CONTEXT* r : {a, p, b}) EXPECT_TRUE(MapExists(r->responseHeaders));
    EXPECT_NE(a->responseHeaders, b->responseHeaders);

    // Removal from the middle deletes the record and its headers map.
    const int32_t headers = a->responseHeaders;
    HTTP_RemoveRequest(a);
    EXPECT_EQ(ListOrder(), (std::vector<HTTP_REQ_CONTEXT*>{b, p}));
    EXPECT_FALSE(MapExists(headers));
}

TEST_F(AsyncStage, RequestIdsStartAgainAtZeroInsteadOfTurningNegative)
{
    Async_SetNextRequestId(INT32_MAX);
    HTTP_REQ_CONTEXT* last = MakeRecord();
    HTTP_REQ_CONTEXT* next = MakeRecord();
    EXPECT_EQ(last->id, INT32_MAX);
    EXPECT_EQ(next->id, 0);
    Async_SetNextRequestId(-5);
    EXPECT_EQ(Async_PeekRequestId(), 0);
}

TEST_F(AsyncStage, UserInformationIsStrippedFromTheUrlThatMapsCarry)
{
    struct Case {
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {"http://user:secret@host:8080/path?q=a@b", "http://host:8080/path?q=a@b"},
        {"https://user@host/", "https://host/"},
        {"https://a@b:c@host/x", "https://host/x"},  // the last "@" of the authority ends it
        {"http://host/path@here", "http://host/path@here"},
        {"http://host?mail=a@b", "http://host?mail=a@b"},
        {"http://host#frag@x", "http://host#frag@x"},
        {"http://host", "http://host"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char* out = Async_StripUserInfo(c.url);
        EXPECT_STREQ(out, c.expected) << c.url;
        MEM_FREE(out);
    }
    EXPECT_EQ(Async_StripUserInfo(nullptr), nullptr);

    HTTP_REQ_CONTEXT* r = MakeRecord("http://u:p@host/x");
    EXPECT_STREQ(r->url, "http://u:p@host/x");  // the request itself still needs them
    EXPECT_STREQ(r->publicUrl, "http://host/x");
}

// ---- delivery -------------------------------------------------------------------------

int g_processCalls = 0;
int g_cleanupCalls = 0;

int ProcessWithMap(HTTP_REQ_CONTEXT*, void* data, int32_t* mapIndex)
{
    ++g_processCalls;
    *mapIndex = NewMap({{"key", static_cast<const char*>(data)}});
    return 62;
}

int CountCleanup(HTTP_REQ_CONTEXT*)
{
    ++g_cleanupCalls;
    return 0;
}

TEST_F(AsyncStage, FinishedRecordsNearerTheHeadComeFirstThenPostedResultsInPostingOrder)
{
    Game({Obj("receiver", AsyncEvents())});
    Make(0);
    LogAsyncLoad("key");
    g_processCalls = g_cleanupCalls = 0;

    Async_PostEvent(NewMap({{"key", "first post"}}), 63);
    Async_PostEvent(NewMap({{"key", "second post"}}), 70);
    HTTP_REQ_CONTEXT* running = MakeRecord(nullptr, ProcessWithMap, CountCleanup,
                                           const_cast<char*>("never"));
    HTTP_REQ_CONTEXT* done = MakeRecord(nullptr, ProcessWithMap, CountCleanup,
                                        const_cast<char*>("finished"));
    done->state = ASYNC_STATE_FINISHED;

    HandleAsync();
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"62:finished", "63:first post", "70:second post"}));
    EXPECT_EQ(g_processCalls, 1);
    EXPECT_EQ(g_cleanupCalls, 1);
    EXPECT_EQ(g_AsyncLoad, -1);
    // Only the running record is left; every result map is gone (the
    // running record keeps its headers map).
    EXPECT_EQ(ListOrder(), (std::vector<HTTP_REQ_CONTEXT*>{running}));
    int32_t count = 0;
    DS_GetMapPool(&count);
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(MapExists(i), i == running->responseHeaders) << i;
}

TEST_F(AsyncStage, OnlyTheAsynchronousSubEventsReachInstancesAndEveryMapIsDestroyed)
{
    Game({Obj("receiver", AsyncEvents())});
    Make(0);
    LogAsyncLoad("key");
    std::vector<int32_t> maps;
    std::vector<std::string> expected;
    for (int sub : {0, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76}) {
        const std::string text = "s" + std::to_string(sub);
        maps.push_back(NewMap({{"key", text.c_str()}}));
        Async_PostEvent(maps.back(), sub);
        if (Async_IsDeliveredSubEvent(sub)) expected.push_back(std::to_string(sub) + ":" + text);
    }
    HandleAsync();
    EXPECT_EQ(GameLog(), expected);
    for (int32_t index : maps) EXPECT_FALSE(MapExists(index)) << index;
    EXPECT_EQ(Async_ListCount(), 0);
}

TEST_F(AsyncStage, AMapMadeAtTheDeliveredIndexDuringTheEventSurvives)
{
    Game({Obj("receiver", AsyncEvents())});
    Make(0);
    int32_t replacement = -1;
    On(2, [&](CInstance*, CInstance*) {
        // The handler frees the result map and makes one of its own, which
        // takes the same (lowest free) index.
        const int32_t delivered = g_AsyncLoad;
        DSMap_Destroy(delivered);
        replacement = NewMap({{"mine", "yes"}});
        EXPECT_EQ(replacement, delivered);
    });
    const int32_t posted = NewMap({{"key", "v"}});
    Async_PostEvent(posted, 62);
    HandleAsync();
    ASSERT_EQ(replacement, posted);
    EXPECT_EQ(ReadMap(replacement).Text("mine"), "yes");
}

TEST_F(AsyncStage, ResultsReachInstancesWhileARoomChangeIsPending)
{
    Game({Obj("receiver", AsyncEvents())});
    Make(0);
    LogAsyncLoad("key");
    RoomChangeRequest = 3;
    Async_PostEvent(NewMap({{"key", "through"}}), 62);
    HandleAsync();
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"62:through"}));
}

TEST_F(AsyncStage, AnInstanceMadeDuringAResultEventWaitsForTheNextResult)
{
    Game({Obj("receiver", AsyncEvents())});
    Make(0);
    int calls = 0;
    On(2, [&](CInstance*, CInstance*) {
        if (++calls == 1) Make(0);
    });
    Async_PostEvent(NewMap({}), 62);
    HandleAsync();
    EXPECT_EQ(calls, 1);
    Async_PostEvent(NewMap({}), 62);
    HandleAsync();
    EXPECT_EQ(calls, 3);
}

TEST_F(AsyncStage, RunningRecordsReportProgressOnEveryStepWithoutLeavingTheList)
{
    Game({Obj("receiver", AsyncEvents())});
    Make(0);
    std::vector<SeenMap> seen;
    On(2, [&](CInstance*, CInstance*) { seen.push_back(ReadMap(g_AsyncLoad)); });
    HTTP_REQ_CONTEXT* r = MakeRecord("http://me:pw@host/file", ProcessWithMap, nullptr,
                                     const_cast<char*>("x"));
    HTTP_REQ_CONTEXT* quiet = MakeRecord("http://host/quiet");  // no process callback
    quiet->state = ASYNC_STATE_PROGRESS;
    r->state = ASYNC_STATE_PROGRESS;
    r->contentLength = 1000;
    r->received = 250;
    HandleAsync();
    r->received = 600;
    HandleAsync();

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Real("id"), r->id);
    EXPECT_EQ(seen[0].Real("status"), 1);
    EXPECT_EQ(seen[0].Text("url"), "http://host/file");
    EXPECT_EQ(seen[0].Real("contentLength"), 1000);
    EXPECT_EQ(seen[0].Real("sizeDownloaded"), 250);
    EXPECT_EQ(seen[1].Real("sizeDownloaded"), 600);
    EXPECT_FALSE(MapExists(seen[1].index));
    EXPECT_EQ(Async_ListCount(), 2);
    EXPECT_EQ(g_AsyncLoad, -1);
}

int g_polls = 0;
void PollThenFinish(HTTP_REQ_CONTEXT* record)
{
    if (++g_polls == 2) record->state = ASYNC_STATE_FINISHED;
}

TEST_F(AsyncStage, PollCallbacksRunOncePerStepAndMayFinishTheirRecord)
{
    Game({Obj("receiver", AsyncEvents())});
    Make(0);
    LogAsyncLoad("key");
    g_polls = 0;
    HTTP_REQ_CONTEXT* r = MakeRecord(nullptr, ProcessWithMap, nullptr, const_cast<char*>("polled"));
    r->poll = PollThenFinish;
    // A finished record after it makes the walk start again from the head;
    // the polled record is not polled twice in that step.
    Async_PostEvent(NewMap({{"key", "posted"}}), 62);
    HandleAsync();
    EXPECT_EQ(g_polls, 1);
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"62:posted"}));
    HandleAsync();
    EXPECT_EQ(g_polls, 2);
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"62:posted", "62:polled"}));
    EXPECT_EQ(Async_ListCount(), 0);
}

HTTP_REQ_CONTEXT* g_toRemove = nullptr;
void RemoveOther(HTTP_REQ_CONTEXT*)
{
    if (g_toRemove) HTTP_RemoveRequest(g_toRemove);
    g_toRemove = nullptr;
}

TEST_F(AsyncStage, APollCallbackThatRemovesARecordDoesNotBreakTheWalk)
{
    Game({Obj("receiver", AsyncEvents())});
    Make(0);
    LogAsyncLoad("key");
    Async_PostEvent(NewMap({{"key", "after"}}), 62);
    HTTP_REQ_CONTEXT* victim = MakeRecord();
    HTTP_REQ_CONTEXT* remover = MakeRecord();
    remover->poll = RemoveOther;
    g_toRemove = victim;
    HandleAsync();
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"62:after"}));
    EXPECT_EQ(ListOrder(), (std::vector<HTTP_REQ_CONTEXT*>{remover}));
}

TEST_F(AsyncStage, InactiveRecordsAndOtherStatesStayWhereTheyAre)
{
    HTTP_REQ_CONTEXT* hidden = MakeRecord(nullptr, ProcessWithMap, nullptr, const_cast<char*>("h"));
    hidden->state = ASYNC_STATE_FINISHED;
    hidden->active = 0;
    HTTP_REQ_CONTEXT* waiting = MakeRecord(nullptr, ProcessWithMap, nullptr, const_cast<char*>("w"));
    waiting->state = 9;
    g_processCalls = 0;
    HandleAsync();
    EXPECT_EQ(g_processCalls, 0);
    EXPECT_EQ(Async_ListCount(), 2);
}

// ---- posted results with buffers, stage services, shutdown --------------------------------

TEST_F(AsyncStage, PostedBuffersAreDeletedAfterDeliveryAndPostedMapsInTheCleanUp)
{
    const int32_t posted = Buffer_Create(8, BUFFER_GROW, 1);
    const int32_t reused = Buffer_Create(8, BUFFER_GROW, 1);
    const int32_t a = NewMap({});
    const int32_t b = NewMap({});
    const int32_t c = NewMap({});
    Async_PostEventWithBuffer(a, posted, 70);
    Async_PostEvent(b, 10);  // no event; still freed
    // A buffer deleted and replaced before delivery: the new one stays.
    Async_PostEventWithBuffer(c, reused, 70);
    Buffer_Free(reused);
    ASSERT_EQ(Buffer_Create(8, BUFFER_GROW, 1), reused);
    HandleAsync();
    EXPECT_EQ(Buffer_Get(posted), nullptr);
    EXPECT_NE(Buffer_Get(reused), nullptr);
    for (int32_t index : {a, b, c}) EXPECT_FALSE(MapExists(index));
}

TEST_F(AsyncStage, BufferGroupResultsArriveAsEvent72WithIdsFromTheOneCounter)
{
    Game({Obj("receiver", AsyncEvents())});
    Make(0);
    LogAsyncLoad("id");
    std::vector<SeenMap> seen;
    On(72 - 60, [&](CInstance*, CInstance*) { seen.push_back(ReadMap(g_AsyncLoad)); });
    HTTP_REQ_CONTEXT* before = MakeRecord();
    // A load of a file that does not exist: no disk is touched, the request
    // still finishes with status 0.
    const int32_t buffer = Buffer_Create(16, BUFFER_GROW, 1);
    const int32_t id = Buffer_AsyncLoad(buffer, "no such folder/no such file.bin", 0, -1);
    EXPECT_EQ(id, before->id + 1);
    HandleAsync();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Real("id"), id);
    EXPECT_EQ(seen[0].Real("status"), 0);
    EXPECT_FALSE(MapExists(seen[0].index));
    EXPECT_EQ(Buffer_PostedCount(), 0);  // posted to the request list, not recorded
}

std::vector<std::string> g_serviceOrder;

TEST_F(AsyncStage, StageServicesRunFirstInTheirOrder)
{
    g_serviceOrder.clear();
    AsyncStageServices services;
    services.storeResponses = [] { g_serviceOrder.push_back("store"); };
    services.pushNotifications = [] { g_serviceOrder.push_back("push"); };
    services.deferredCalls = [] {
        g_serviceOrder.push_back("deferred");
        // Results posted by the services are delivered in the same stage.
        Async_PostEvent(NewMap({{"key", "from service"}}), 62);
    };
    Async_SetStageServices(services);
    Game({Obj("receiver", AsyncEvents())});
    Make(0);
    LogAsyncLoad("key");
    HandleAsync();
    EXPECT_EQ(g_serviceOrder, (std::vector<std::string>{"store", "push", "deferred"}));
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"62:from service"}));
}

TEST_F(AsyncStage, ShutdownDeletesEveryRecordAndCallsItsCleanUp)
{
    g_cleanupCalls = 0;
    const int32_t posted = NewMap({});
    Async_PostEvent(posted, 62);
    MakeRecord(nullptr, nullptr, CountCleanup);
    MakeRecord(nullptr, nullptr, CountCleanup)->state = ASYNC_STATE_FINISHED;
    Async_Shutdown();
    EXPECT_EQ(g_cleanupCalls, 2);
    EXPECT_FALSE(MapExists(posted));
    EXPECT_EQ(Async_ListCount(), 0);
    EXPECT_EQ(Async_PeekRequestId(), 0);
    int32_t count = 0;
    CDS_Map** pool = DS_GetMapPool(&count);
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(pool[i], nullptr);
}

}  // namespace
