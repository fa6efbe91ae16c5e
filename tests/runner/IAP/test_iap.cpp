/*
 * Tests the iap_ built-ins from the game's call to the event the game receives. A call such as
 * iap_activate goes through CallBuiltin, requests leave through the installed IAPStoreBackend, and
 * answers come back through IAP_PostStatus or IAP_PostJsonEvent. Posted answers reach the game
 * when HandleAsync runs, which Step calls on the test's thread; the handler then copies the map
 * named by g_IapData into events. Tests that need a store call UseFakeStore before iap_activate,
 * and FakeStore then posts from its own thread. TearDown stops that thread before it frees
 * anything the jobs use.
 */
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Function/Function_Data_Structures.h"
#include "Function/Function_IAP.h"
#include "IAP/IAP_Main.h"
#include "IAP/IAP_Product.h"
#include "IAP/IAP_Store.h"
#include "Support/Support_JSON.h"
#include "runner/Function/library_calls.h"
#include "runner/IO/async_game.h"
#include "support/test_deadline.h"

namespace {

// A store that records the requests it gets and posts events from a thread
// of its own, in the order the test queues them.
class FakeStore {
public:
    static FakeStore& Get()
    {
        // One store for the whole test program. The backend's lambdas capture nothing, so they can
        // reach the store only through Get().
        static FakeStore store;
        return store;
    }
    static const IAPStoreBackend& Backend()
    {
        static const IAPStoreBackend backend = {
            [] { Get().Record("activate"); },
            [](const char* product, const char* payload, int32_t index) {
                // One text line per request, so a test can compare the whole sequence: buying
                // "gold" with payload "payload" at index 0 is recorded as "purchase gold payload
                // 0".
                Get().Record("purchase " + Text(product) + " " + Text(payload) + " " + std::to_string(index));
            },
            [](const char* product) { Get().Record("consume " + Text(product)); },
            [](const char* product) { Get().Record("details " + Text(product)); },
            [] { Get().Record("restore"); },
        };
        return backend;
    }

    // Needs a store that was never started or has been stopped: assigning to a std::thread that is
    // still joinable ends the program. stop and requests are reset before the thread exists, so no
    // lock is taken.
    void Start()
    {
        requests.clear();
        stop = false;
        thread = std::thread([this] { Run(); });
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            // Set under the lock, so that Run can't test its wait condition and then miss the
            // notification.
            stop = true;
        }
        wake.notify_all();
        // Not joinable when the test never called Start. TearDown stops the store after each test,
        // so this case is common.
        if (thread.joinable()) thread.join();
        jobs.clear();
    }
    // Runs on the store's thread, after the jobs queued before it.
    void Post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            jobs.push_back(std::move(job));
        }
        wake.notify_all();
    }
    // Waits until every queued job has run.
    void Drain()
    {
        std::unique_lock<std::mutex> hold(lock);
        // An empty queue isn't enough: Run removes a job before calling it, so running covers the
        // time when the last job is still at work.
        idle.wait(hold, [this] { return jobs.empty() && !running; });
    }

    std::vector<std::string> requests;

private:
    static std::string Text(const char* t) { return t ? t : "<none>"; }
    void Record(std::string request) { requests.push_back(std::move(request)); }
    void Run()
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [this] { return stop || !jobs.empty(); });
            // Leaves only when the queue is empty, so jobs queued before Stop still run and Stop
            // waits for them.
            if (jobs.empty() && stop) return;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            running = true;
            // The job runs without the lock, so the test can go on posting meanwhile and a job may
            // itself call Post.
            hold.unlock();
            job();
            hold.lock();
            running = false;
            idle.notify_all();
        }
    }

    // Guards jobs, running and stop once the thread has started. wake tells Run of new jobs or a
    // stop; idle tells Drain that a job has ended.
    std::mutex lock;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> jobs;
    bool running = false;
    bool stop = false;
    std::thread thread;
};

// The tests hand each parsed object straight to IAP_PostJsonEvent and never release it themselves.
json_object* Json(const char* text) { return JSON_Parse(text); }

struct IAPGame : AsyncGame {
    std::vector<SeenMap> events;
    ConsoleCapture console;

    void SetUp() override
    {
        AsyncGame::SetUp();
        IAP_FreeAll();
        IAP_InstallServices();
        // Emptied first, so that the registry holds just what InitIAPFunctions adds; the registry
        // test at the end compares the complete list.
        Builtin_FreeAll();
        InitIAPFunctions();
        Game({Obj("store", {{EVENT_OTHER, 66, 0}})});
        Make(0);
        // The map has to be copied inside the handler, because it no longer exists once the step
        // is over.
        On(0, [this](CInstance*, CInstance*) { events.push_back(ReadMap(g_IapData)); });
    }
    void TearDown() override
    {
        // The thread goes first: Stop lets the remaining jobs finish, and these may still post
        // events, which needs the state freed below.
        FakeStore::Get().Stop();
        IAPStore_Set(nullptr);
        IAP_FreeAll();
        Builtin_FreeAll();
        AsyncGame::TearDown();
    }
    void UseFakeStore()
    {
        IAPStore_Set(&FakeStore::Backend());
        FakeStore::Get().Start();
    }
    // One asynchronous stage, as a step runs it.
    static void Step() { HandleAsync(); }
    // Steps until n events arrived (until the test's deadline).
    void StepUntil(size_t n)
    {
        const auto end = test_support::TestDeadline();
        // Reaching the deadline isn't reported here, and one step may deliver more than one event,
        // so callers check the exact count themselves.
        while (events.size() < n && std::chrono::steady_clock::now() < end) {
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static double Status() { return CallReal("iap_status", {}); }
    std::string Console() { return console.Text(); }
    // A list of product maps; an id of "" leaves that entry -1.
    static int32_t ProductList(const std::vector<std::vector<std::pair<const char*, Val>>>& products)
    {
        const int32_t list = DSList_Create();
        for (const auto& fields : products) {
            // An empty field list, written {}, becomes the number -1 in place of a map. It still
            // takes up a position, so the products after it keep their indices.
            if (fields.empty()) {
                RValue none = RValue_Real(-1);
                DSList_Get(list)->Add(&none);
                continue;
            }
            const int32_t map = DSMap_Create();
            DSLockGuard lock;
            for (const auto& [key, value] : fields) {
                RValue k = RValue_Undefined();
                RValue_SetString(&k, key);
                DSMap_Get(map)->Add(&k, value.p());
                RValue::Free(&k);
            }
            DSList_AddMap(list, map);
        }
        return list;
    }
};

// No store is installed here. The status goes from -2 before activation to 0 while activating,
// then to -1 once the step has delivered the answer.
TEST_F(IAPGame, ActivationOnThisPlatformReportsTheStoreUnavailableInOneStep)
{
    EXPECT_EQ(Status(), -2);
    CallBuiltin("iap_activate", {Str("{\"gold\": {\"title\": \"Gold\"}}")});
    EXPECT_EQ(Status(), 0);
    Step();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Real("type"), 0);
    EXPECT_EQ(events[0].Real("status"), -1);
    // Two entries in total, so the map carries nothing besides type and status.
    EXPECT_EQ(events[0].reals.size() + events[0].texts.size(), 2u);
    EXPECT_EQ(Status(), -1);
    EXPECT_EQ(CallReal("iap_store_status", {}), -1);
    EXPECT_FALSE(MapExists(events[0].index));
    // The variable keeps the old index although the map behind it is gone.
    EXPECT_EQ(g_IapData, events[0].index);

    // A request now is dropped, and so is one before any activation.
    EXPECT_EQ(CallReal("iap_acquire", {Str("gold"), Str("p")}), 0);
    EXPECT_NE(Console().find("BILLING: Request ignored; Store is not available\n"), std::string::npos);
}

TEST_F(IAPGame, RequestsBeforeActivationAreIgnoredWithTheirLine)
{
    CallBuiltin("iap_restore_all", {});
    EXPECT_NE(Console().find("BILLING: Request ignored; Store is not available\n"), std::string::npos);
    Step();
    EXPECT_TRUE(events.empty());
}

TEST_F(IAPGame, ARequestWhileActivatingWaitsForTheStoreAndTheStoreAnswersFromItsThread)
{
    UseFakeStore();
    FakeStore& store = FakeStore::Get();
    CallBuiltin("iap_activate", {Str("{\"gold\": {\"title\": \"Gold\", \"price\": 0.99}}")});
    EXPECT_EQ(store.requests, (std::vector<std::string>{"activate"}));
    // The result is the purchase's index, 0, even though the request is only held back; the store
    // still has just "activate".
    EXPECT_EQ(CallReal("iap_acquire", {Str("gold"), Str("payload")}), 0);
    EXPECT_NE(Console().find("BILLING: Request deferred, store isn't available right now\n"), std::string::npos);
    EXPECT_EQ(store.requests.size(), 1u);

    // Posting only queues the answer. The handler runs on the test's thread, inside a Step of
    // StepUntil.
    store.Post([] { IAP_PostStatus(0); });
    StepUntil(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Real("status"), 0);
    // The store became available, and the waiting purchase went out.
    EXPECT_EQ(store.requests, (std::vector<std::string>{"activate", "purchase gold payload 0"}));
    EXPECT_NE(Console().find("BILLING: Executing deferred request=1\n"), std::string::npos);
    // The status is 2 while a purchase is under way and returns to 1 when its purchase event has
    // been delivered.
    EXPECT_EQ(Status(), 2);

    store.Post([] {
        IAP_PostJsonEvent(kIAPEventPurchase, Json("{\"productId\": \"gold\", \"orderId\": \"o-1\", \"purchaseState\": 0,"
                                                  " \"purchaseTime\": 1234, \"purchaseToken\": \"tok\","
                                                  " \"purchaseIndex\": 0, \"response\": 0}"));
    });
    StepUntil(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].Real("type"), 2);
    EXPECT_EQ(events[1].Real("index"), 0);
    EXPECT_EQ(events[1].Real("response"), 0);
    EXPECT_FALSE(events[1].Has("json"));
    EXPECT_EQ(Status(), 1);

    const int32_t details = DSMap_Create();
    // Looked up by order id, not by index. The details use shorter keys than the store's JSON:
    // purchaseToken becomes token and purchaseTime becomes time.
    EXPECT_EQ(CallReal("iap_purchase_details", {Str("o-1"), Real(details)}), 1);
    const SeenMap purchase = ReadMap(details);
    EXPECT_EQ(purchase.Text("product"), "gold");
    EXPECT_EQ(purchase.Text("order"), "o-1");
    EXPECT_EQ(purchase.Text("token"), "tok");
    EXPECT_EQ(purchase.Real("time"), 1234);
    EXPECT_EQ(purchase.Real("status"), 0);
}

TEST_F(IAPGame, ProductPurchaseAndConsumeEventsPostedWhileStepsRunArriveInOrder)
{
    UseFakeStore();
    FakeStore& store = FakeStore::Get();
    CallBuiltin("iap_activate", {Real(ProductList({{{"id", Str("gold")}}}))});
    store.Post([] { IAP_PostStatus(0); });
    StepUntil(1);
    ASSERT_EQ(Status(), 1);

    constexpr int kRounds = 20;
    std::thread stepper;
    for (int i = 0; i < kRounds; ++i)
        store.Post([i] {
            const std::string order = "o" + std::to_string(i);
            IAP_PostJsonEvent(kIAPEventProduct,
                              Json(("{\"productId\": \"p" + std::to_string(i) + "\", \"price\": \"1.00\"}").c_str()));
            IAP_PostJsonEvent(kIAPEventPurchase, Json(("{\"productId\": \"gold\", \"orderId\": \"" + order +
                                                       "\", \"purchaseState\": 0, \"purchaseToken\": \"t\"}")
                                                          .c_str()));
            IAP_PostJsonEvent(kIAPEventConsume,
                              Json("{\"productId\": \"gold\", \"token\": \"t\", \"consumed\": \"TRUE\"}"));
        });
    // One status event and three events for each of the 20 rounds, 61 in all.
    StepUntil(1 + 3 * kRounds);
    // The last event can arrive before the job that posted it has returned; this waits for the job
    // to end.
    store.Drain();
    ASSERT_EQ(events.size(), 1u + 3 * kRounds);
    for (int i = 0; i < kRounds; ++i) {
        // Event 0 is the status, so round i starts at 1 + 3 * i: round 2 has its product at 7, its
        // purchase at 8 and its consume at 9.
        const SeenMap& product = events[1 + 3 * i];
        const SeenMap& purchase = events[2 + 3 * i];
        const SeenMap& consume = events[3 + 3 * i];
        EXPECT_EQ(product.Text("product"), "p" + std::to_string(i));
        // "gold" from the activation list holds index 0, so p0 gets 1 and p19 gets 20.
        EXPECT_EQ(product.Real("index"), 1 + i);
        // Each purchase takes the slot the consume before it emptied.
        EXPECT_EQ(purchase.Real("index"), 0);
        EXPECT_EQ(consume.Text("product"), "gold");
        EXPECT_EQ(consume.Real("consumed"), 1);
    }
    EXPECT_EQ(IAP_ProductCount(), 1 + kRounds);
    // Index 20 is p19, which the store reported. Products known only from the game's own list stay
    // unverified, as the next test checks.
    EXPECT_TRUE(IAP_GetProduct(kRounds)->verified);
    EXPECT_EQ(IAP_GetPurchase(0), nullptr);
    EXPECT_NE(Console().find("BILLING(R): Invalidating purchase 0\n"), std::string::npos);
}

TEST_F(IAPGame, ProductsFromAListKeepTheirSlotsAndPricesFromNumbersHaveTwoDecimals)
{
    const int32_t list = ProductList({{{"id", Str("a")}, {"price", Real(0.99)}, {"itemType", Str("consumable")}},
                                      {},
                                      {{"id", Str("b")}, {"price", Real(5)}, {"type", Str("durable")}},
                                      {{"id", Str("c")}, {"price", Str("1,99 EUR")}, {"title", Str("C")}}});
    CallBuiltin("iap_activate", {Real(list)});
    // The empty second entry counts too: a, b and c sit at 0, 2 and 3.
    ASSERT_EQ(IAP_ProductCount(), 4);
    struct Case {
        Val product;
        const char* price;
        const char* type;
    };
    const std::vector<Case> cases = {{Real(0), "0.99", "consumable"}, {Str("b"), "5.00", "durable"},
                                     {Real(3), "1,99 EUR", "<none>"}};
    for (const Case& c : cases) {
        const int32_t map = DSMap_Create();
        EXPECT_EQ(CallReal("iap_product_details", {c.product, Real(map)}), 1);
        const SeenMap seen = ReadMap(map);
        EXPECT_EQ(seen.Text("price"), c.price);
        EXPECT_EQ(seen.Text("type"), c.type);
        EXPECT_EQ(seen.Real("verified"), 0);
    }
    const int32_t ids = DSList_Create();
    CallBuiltin("iap_enumerate_products", {Real(ids)});
    // The enumeration skips the empty slot, so b, at index 2 in the table, is entry 1 here.
    ASSERT_EQ(DSList_Get(ids)->Size(), 3);
    EXPECT_EQ(std::string(RValue_StringText(DSList_Get(ids)->Get(1))), "b");

    // The index one past the table names no product, nor does the empty slot.
    const int32_t map = DSMap_Create();
    EXPECT_EQ(CallReal("iap_product_details", {Real(1), Real(map)}), 0);
    EXPECT_EQ(CallReal("iap_acquire", {Real(4), Str("")}), -1);
    EXPECT_NE(Console().find("BILLING(R): Error, product 4 does not exist\n"), std::string::npos);
}

TEST_F(IAPGame, AnInstanceMadeDuringTheDeliveryGetsOnlyLaterEvents)
{
    std::vector<CInstance*> made;
    On(0, [&](CInstance*, CInstance*) {
        events.push_back(ReadMap(g_IapData));
        // Adds an instance during the first delivery only, so exactly two exist when the second
        // event is sent: 1 + 2 makes the 3 events expected below.
        if (made.empty()) made.push_back(Make(0));
    });
    IAP_PostStatus(-1);
    Step();
    EXPECT_EQ(events.size(), 1u);
    IAP_PostStatus(-5);
    Step();
    // The second event reached both instances.
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(IAPGame, AnEventOfAnUnknownTypeStillReachesTheGameAndLetsItsObjectGo)
{
    IAP_PostJsonEvent(9, Json("{\"a\": 1}"));
    Step();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Real("type"), 9);
    EXPECT_EQ(Status(), -2);
}

TEST_F(IAPGame, TheDeprecatedRoutinesEndTheGame)
{
    for (const char* name : {"iap_event_queue", "iap_product_status", "iap_is_downloaded", "iap_product_files",
                             "iap_files_purchased"}) {
        // Starts each name afresh, so the text and flag checked below come from this call and not
        // from the name before.
        Error_Reset();
        g_ErrorOptions.headless = true;
        g_ErrorOptions.displayErrors = false;
        CallBuiltin(name, {Real(0), Real(0)});
        EXPECT_NE(std::string(Error_GetLastErrorText()).find("IAP routine has been deprecated"), std::string::npos) << name;
        EXPECT_TRUE(g_FatalErrorInProgress) << name;
    }
    Error_Reset();
    g_ErrorOptions.headless = true;
}

TEST_F(IAPGame, RegistryHoldsTheFourteenNamesInOrder)
{
    // The first number matches the arguments the working routines get in the tests above, such as
    // 2 for iap_acquire and 0 for iap_status.
    ExpectRegistry({{"iap_activate", 1, 0},         {"iap_status", 0, 0},          {"iap_store_status", 0, 0},
                    {"iap_acquire", 2, 0},          {"iap_consume", 1, 0},         {"iap_enumerate_products", 1, 0},
                    {"iap_restore_all", 0, 0},      {"iap_product_details", 2, 0}, {"iap_purchase_details", 2, 0},
                    {"iap_event_queue", 0, 0},      {"iap_product_status", 1, 0},  {"iap_is_downloaded", 1, 0},
                    {"iap_product_files", 2, 0},    {"iap_files_purchased", 0, 0}});
}

}  // namespace
