#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Buffer/Buffer_Core.h"
#include "Buffer/Buffer_Table.h"
#include "Code/Code_Function.h"
#include "File/Platform_File.h"
#include "Function/Function_File.h"
#include "Function/Function_Http.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Def.h"
#include "async_game.h"
#include "loopback_http_server.h"
#include "loopback_tls_server.h"
#include "runner/console_capture.h"

namespace fs = std::filesystem;

namespace {

// A script value made for an argument list, released at the end.
struct Arg {
    RValue v = RValue_Undefined();
    Arg(const char* text) { RValue_SetString(&v, text); }
    Arg(const std::string& text) { RValue_SetString(&v, text.c_str()); }
    Arg(double d) { RValue_SetReal(&v, d); }
    Arg(int32_t i) { RValue_SetReal(&v, i); }
    Arg(const Arg& o) { RValue::Assign(&v, &o.v); }
    ~Arg() { RValue::Free(&v); }
};

std::string Pattern(size_t n)
{
    std::string s(n, 'a');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// One delivered HTTP result: the result map and, read during the event, the
// map its "response_headers" named.
struct Reply {
    SeenMap map;
    SeenMap headers;
    bool headersLive = false;
};

struct HttpClient : AsyncGame {
    std::vector<Reply> replies;
    std::vector<SeenMap> progress;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv;

    void SetUp() override
    {
        AsyncGame::SetUp();
        // A proxy from the environment must not take the loopback requests.
        for (const char* name : {"no_proxy", "NO_PROXY"}) {
            const char* old = getenv(name);
            savedEnv.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name, "127.0.0.1", 1);
        }
        Builtin_FreeAll();
        InitFileFunctions();
        Http_InstallFileFunctions();
        Http_SetSettings({});
        g_HttpUsed = false;
        Game({Obj("client", {{EVENT_OTHER, EVENT_OTHER_ASYNC_HTTP, 0}})});
        Make(0);
        On(0, [this](CInstance*, CInstance*) {
            SeenMap seen = ReadMap(g_AsyncLoad);
            if (!seen.Has("http_status")) {
                progress.push_back(seen);
                return;
            }
            Reply r;
            const int32_t headers = static_cast<int32_t>(seen.Real("response_headers"));
            r.headersLive = MapExists(headers);
            r.headers = ReadMap(headers);
            r.map = std::move(seen);
            replies.push_back(std::move(r));
        });
    }
    void TearDown() override
    {
        Async_Shutdown();
        File_SetHttpFunctions(FileHttpFunctions{});
        Builtin_FreeAll();
        Http_SetSettings({});
        g_HttpUsed = false;
        for (const auto& [name, value] : savedEnv) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        AsyncGame::TearDown();
    }

    static double Call(const char* name, std::vector<Arg> args)
    {
        int id = -1;
        BuiltinFn fn = nullptr;
        EXPECT_TRUE(Builtin_Find(name, &id) && Builtin_Get(id, nullptr, &fn, nullptr, nullptr)) << name;
        if (!fn) return -2;
        std::vector<RValue> values;
        for (Arg& a : args) values.push_back(a.v);
        RValue result = RValue_Undefined();
        fn(&result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
        const double out = result.Kind() == VALUE_REAL ? result.val : -3;
        RValue::Free(&result);
        return out;
    }

    // Runs asynchronous stages until the condition holds (false once the
    // test's deadline has passed).
    bool PumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = test_support::TestDeadline();
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            HandleAsync();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool AwaitReplies(size_t n)
    {
        return PumpUntil([&] { return replies.size() >= n; });
    }
    const Reply* ReplyFor(double id) const
    {
        for (const Reply& r : replies)
            if (r.map.Real("id") == id) return &r;
        return nullptr;
    }
};

// ---- replies ----------------------------------------------------------------------------------

TEST_F(HttpClient, GetDeliversTheBodyTheStatusAndTheHeadersOfTheReply)
{
    LoopbackServer server([](const LoopbackRequest&) {
        return HttpReply(200, "hello", {"ETag: \"v1\"", "X-Repeated: first", "X-Repeated: second",
                                        "x-lower: kept"});
    });
    const std::string url = server.Url("/greeting?x=1");
    const double id = Call("http_get", {url});
    ASSERT_GE(id, 0);
    ASSERT_TRUE(AwaitReplies(1));
    const Reply& r = replies[0];
    EXPECT_EQ(r.map.Real("id"), id);
    EXPECT_EQ(r.map.Text("url"), url);
    EXPECT_EQ(r.map.Text("result"), "hello");
    EXPECT_EQ(r.map.Real("http_status"), 200);
    EXPECT_EQ(r.map.Real("status"), 0);
    ASSERT_TRUE(r.headersLive);
    EXPECT_EQ(r.headers.Text("ETag"), "\"v1\"");  // names keep their case
    EXPECT_EQ(r.headers.Text("X-Repeated"), "first");
    EXPECT_EQ(r.headers.Text("x-lower"), "kept");
    EXPECT_EQ(r.headers.Text("Content-Length"), "5");
    EXPECT_FALSE(r.headers.Has("HTTP/1.1 200 Status"));

    // Both maps are gone after the event, the record with them.
    EXPECT_FALSE(MapExists(r.map.index));
    EXPECT_FALSE(MapExists(r.headers.index));
    EXPECT_EQ(Async_ListCount(), 0);
    EXPECT_EQ(g_AsyncLoad, -1);

    const std::vector<LoopbackRequest> seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/greeting?x=1");
    EXPECT_EQ(seen[0].Header("User-Agent"), "Orvanta HTTP");
    EXPECT_FALSE(seen[0].Has("Expect"));
}

TEST_F(HttpClient, StatusIsZeroOnceAByteArrivedWhateverTheServerStatus)
{
    struct Case {
        const char* path;
        int status;
        const char* body;
        double expectedStatus;
    };
    const Case cases[] = {
        {"/missing", 404, "not here", 0}, {"/broken", 500, "", -1},
        {"/nothing", 204, "", -1},        {"/empty", 200, "", -1},
        {"/fine", 201, "made", 0},
    };
    LoopbackServer server([&](const LoopbackRequest& q) {
        for (const Case& c : cases)
            if (q.target == c.path) return HttpReply(c.status, c.body);
        return HttpReply(400, "?");
    });
    std::map<double, const Case*> byId;
    for (const Case& c : cases) byId[Call("http_get", {server.Url(c.path)})] = &c;
    ASSERT_TRUE(AwaitReplies(std::size(cases)));
    for (const auto& [id, c] : byId) {
        const Reply* r = ReplyFor(id);
        ASSERT_NE(r, nullptr) << c->path;
        EXPECT_EQ(r->map.Real("http_status"), c->status) << c->path;
        EXPECT_EQ(r->map.Real("status"), c->expectedStatus) << c->path;
        EXPECT_EQ(r->map.Text("result"), c->body) << c->path;
        EXPECT_TRUE(r->headersLive) << c->path;
    }
}

TEST_F(HttpClient, LargeBodiesArriveWholeWithAndWithoutContentLength)
{
    const std::string body = Pattern((1u << 20) + 17);  // past the first block of 0x20000
    LoopbackServer server([&](const LoopbackRequest& q) {
        return HttpReply(200, body, {}, q.target == "/sized");
    });
    const double sized = Call("http_get", {server.Url("/sized")});
    const double unsized = Call("http_get", {server.Url("/unsized")});
    ASSERT_TRUE(AwaitReplies(2));
    for (double id : {sized, unsized}) {
        const Reply* r = ReplyFor(id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->map.Text("result").size(), body.size());
        EXPECT_TRUE(r->map.Text("result") == body);
        EXPECT_EQ(r->map.Real("status"), 0);
    }
    EXPECT_EQ(ReplyFor(unsized)->headers.Has("Content-Length"), false);
}

TEST_F(HttpClient, ABodyBeingReceivedReportsProgressWithItsExpectedLength)
{
    const std::string first = Pattern(1000);
    const std::string rest = Pattern(500);
    LoopbackServer server([&](const LoopbackRequest&) {
        LoopbackReply r = HttpReply(200, first + rest);
        const size_t split = r.raw.size() - rest.size();
        r.prefix = r.raw.substr(0, split);
        r.raw = r.raw.substr(split);
        r.hold = true;
        return r;
    });
    const std::string url = server.Url("/slow");
    const double id = Call("http_get", {url});
    ASSERT_TRUE(PumpUntil([&] {
        return !progress.empty() && progress.back().Real("sizeDownloaded") == first.size();
    }));
    const SeenMap& p = progress.back();
    EXPECT_EQ(p.Real("id"), id);
    EXPECT_EQ(p.Real("status"), 1);
    EXPECT_EQ(p.Text("url"), url);
    EXPECT_EQ(p.Real("contentLength"), 1500);
    EXPECT_FALSE(MapExists(p.index));
    EXPECT_TRUE(replies.empty());
    server.Release();
    ASSERT_TRUE(AwaitReplies(1));
    EXPECT_EQ(replies[0].map.Text("result"), first + rest);
}

TEST_F(HttpClient, RedirectsAreFollowedAndOnlyTheLastReplysHeadersCount)
{
    LoopbackServer server([&](const LoopbackRequest& q) {
        if (q.target == "/old") return HttpReply(302, "", {"Location: /new", "X-Old: 1"});
        return HttpReply(200, "moved here", {"X-New: 1"});
    });
    Call("http_get", {server.Url("/old")});
    ASSERT_TRUE(AwaitReplies(1));
    EXPECT_EQ(replies[0].map.Text("result"), "moved here");
    EXPECT_EQ(replies[0].map.Real("http_status"), 200);
    EXPECT_TRUE(replies[0].headers.Has("X-New"));
    EXPECT_FALSE(replies[0].headers.Has("X-Old"));
    EXPECT_FALSE(replies[0].headers.Has("Location"));
}

// ---- failures -----------------------------------------------------------------------------------

TEST_F(HttpClient, ARefusedConnectionIsDeliveredAsNoReply)
{
    ConsoleCapture console;
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/x";
    const double id = Call("http_get", {url});
    ASSERT_GE(id, 0);
    ASSERT_TRUE(AwaitReplies(1));
    const Reply& r = replies[0];
    EXPECT_EQ(r.map.Real("id"), id);
    EXPECT_EQ(r.map.Real("http_status"), 0);
    EXPECT_EQ(r.map.Real("status"), -1);
    EXPECT_EQ(r.map.Real("response_headers"), -1);
    EXPECT_EQ(r.map.Text("result"), "");
    EXPECT_FALSE(r.headersLive);
    EXPECT_NE(console.Text().find("HttpError:InternetConnect: "), std::string::npos) << console.Text();
}

TEST_F(HttpClient, AServerThatNeverAnswersEndsInTheTimeOut)
{
    Http_SetSettings({1000, 300, ""});
    LoopbackServer server([](const LoopbackRequest&) {
        LoopbackReply r;
        r.never = true;
        return r;
    });
    Call("http_get", {server.Url("/silent")});
    ASSERT_TRUE(AwaitReplies(1));
    EXPECT_EQ(replies[0].map.Real("http_status"), 0);
    EXPECT_EQ(replies[0].map.Real("status"), -1);
    EXPECT_EQ(replies[0].map.Real("response_headers"), -1);
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(HttpClient, AReplyCutShortCountsAsNoReply)
{
    LoopbackServer server([](const LoopbackRequest&) {
        LoopbackReply r = HttpReply(200, "only part");
        r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly part";
        return r;
    });
    Call("http_get", {server.Url("/cut")});
    ASSERT_TRUE(AwaitReplies(1));
    EXPECT_EQ(replies[0].map.Real("http_status"), 0);
    EXPECT_EQ(replies[0].map.Real("status"), -1);
    EXPECT_EQ(replies[0].map.Real("response_headers"), -1);
    EXPECT_EQ(replies[0].map.Text("result"), "only part");  // what came is still there
}

TEST_F(HttpClient, UrlsWithoutAnHttpSchemeAreRefusedWithoutUsingAnId)
{
    const int32_t next = Async_PeekRequestId();
    for (const char* url : {"ftp://host/x", "HTTP://host/x", "Https://host", "", "http:/host"}) {
        EXPECT_EQ(Call("http_get", {url}), -1) << url;
        EXPECT_EQ(Call("http_post_string", {url, "a=b"}), -1) << url;
        EXPECT_EQ(Call("http_get_file", {url, "f.txt"}), -1) << url;
        EXPECT_EQ(Call("http_request", {url, "GET", -1.0, ""}), -1) << url;
    }
    EXPECT_EQ(Async_PeekRequestId(), next);
    EXPECT_EQ(Async_ListCount(), 0);
    EXPECT_TRUE(g_HttpUsed);
}

TEST_F(HttpClient, ASelfSignedCertificateIsRefused)
{
    ConsoleCapture console;
    LoopbackTlsServer server;
    Call("http_get", {server.Url("/private")});
    ASSERT_TRUE(AwaitReplies(1));
    EXPECT_EQ(replies[0].map.Real("http_status"), 0);
    EXPECT_EQ(replies[0].map.Real("status"), -1);
    EXPECT_EQ(replies[0].map.Text("result"), "");
    EXPECT_EQ(server.handshakes.load(), 0);
    EXPECT_NE(console.Text().find("HttpError:InternetConnect: "), std::string::npos) << console.Text();
}

TEST_F(HttpClient, RedirectLoopsAndRedirectsToOtherSchemesEndAsNoReply)
{
    LoopbackServer server([](const LoopbackRequest& q) {
        if (q.target == "/loop") return HttpReply(302, "", {"Location: /loop"});
        if (q.target == "/file") return HttpReply(302, "", {"Location: file:///etc/passwd"});
        return HttpReply(302, "", {"Location: ftp://127.0.0.1/x"});
    });
    const double loop = Call("http_get", {server.Url("/loop")});
    const double file = Call("http_get", {server.Url("/file")});
    const double ftp = Call("http_get", {server.Url("/ftp")});
    ASSERT_TRUE(AwaitReplies(3));
    for (double id : {loop, file, ftp}) {
        const Reply* r = ReplyFor(id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->map.Real("http_status"), 0) << id;
        EXPECT_EQ(r->map.Real("status"), -1) << id;
        EXPECT_EQ(r->map.Text("result"), "") << id;
    }
    // The loop is followed a bounded number of times.
    size_t loops = 0;
    for (const LoopbackRequest& q : server.Requests()) loops += q.target == "/loop";
    EXPECT_GT(loops, 1u);
    EXPECT_LE(loops, 21u);
}

TEST_F(HttpClient, AReplyPastTheSizeCapFails)
{
    ConsoleCapture console;
    ASSERT_EQ(kHttpMaxResponseSize, size_t{256} << 20);
    LoopbackServer server([](const LoopbackRequest&) {
        // No Content-Length: the body ends when the connection closes.
        LoopbackReply r = HttpReply(200, "", {}, false);
        r.streamBytes = kHttpMaxResponseSize + 1;
        return r;
    });
    const double huge = Call("http_get", {server.Url("/huge")});
    ASSERT_TRUE(AwaitReplies(1));
    const Reply* r = ReplyFor(huge);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->map.Real("http_status"), 0);
    EXPECT_EQ(r->map.Real("status"), -1);
    EXPECT_NE(console.Text().find("the response is larger than"), std::string::npos);
}

TEST_F(HttpClient, ABogusContentLengthNeitherSizesTheBufferNorHangs)
{
    struct Case {
        const char* path;
        const char* header;
    };
    const Case cases[] = {
        {"/huge", "Content-Length: 99999999999999999999999"},
        {"/past-cap", "Content-Length: 300000000000"},
        {"/text", "Content-Length: twelve"},
        {"/negative", "Content-Length: -5"},
    };
    LoopbackServer server([&](const LoopbackRequest& q) {
        for (const Case& c : cases)
            if (q.target == c.path) {
                LoopbackReply r;
                r.raw = std::string("HTTP/1.1 200 OK\r\n") + c.header + "\r\nConnection: close\r\n\r\nbody";
                return r;
            }
        return HttpReply(404, "");
    });
    std::map<double, const Case*> byId;
    for (const Case& c : cases) byId[Call("http_get", {server.Url(c.path)})] = &c;
    ASSERT_TRUE(AwaitReplies(std::size(cases)));
    for (const auto& [id, c] : byId) {
        const Reply* r = ReplyFor(id);
        ASSERT_NE(r, nullptr) << c->path;
        const bool delivered = r->map.Real("status") == 0;
        // Either refused as a broken reply, or read to the end as a body of
        // unknown length; never a wait for bytes that do not come.
        if (delivered) EXPECT_EQ(r->map.Text("result"), "body") << c->path;
        else EXPECT_EQ(r->map.Real("http_status"), 0) << c->path;
    }
    // No progress report took a bogus length for the expected size.
    for (const SeenMap& p : progress) EXPECT_LE(p.Real("contentLength"), double(kHttpMaxResponseSize));
}

TEST_F(HttpClient, EmptyHeaderValuesAreSentAsEmptyAndNeverBlankTheHost)
{
    LoopbackServer server([](const LoopbackRequest&) { return HttpReply(200, "ok"); });
    const int32_t headers = DSMap_Create();
    DSMap_AddStringLocked(headers, "Host", "");
    DSMap_AddStringLocked(headers, "X-Empty", "");
    DSMap_AddStringLocked(headers, "Accept", "");
    DSMap_AddStringLocked(headers, "X-Set", "v");
    Call("http_request", {server.Url("/h"), "GET", headers, ""});
    ASSERT_TRUE(AwaitReplies(1));
    EXPECT_EQ(replies[0].map.Real("http_status"), 200);
    const LoopbackRequest q = server.Requests().at(0);
    EXPECT_EQ(q.Header("Host"), "127.0.0.1:" + std::to_string(server.port));
    EXPECT_TRUE(q.Has("X-Empty"));
    EXPECT_EQ(q.Header("X-Empty"), "");
    EXPECT_TRUE(q.Has("Accept"));
    EXPECT_EQ(q.Header("Accept"), "");  // the game's empty value, not libcurl's "*/*"
    EXPECT_EQ(q.Header("X-Set"), "v");
}

// ---- workers ----------------------------------------------------------------------------------

TEST_F(HttpClient, EightRequestsRunAtOnceAndTheRestStartOldestFirst)
{
    LoopbackServer server([](const LoopbackRequest& q) {
        LoopbackReply r = HttpReply(200, "reply " + q.target);
        r.hold = true;
        return r;
    });
    std::vector<double> ids;
    for (int i = 1; i <= 10; ++i) ids.push_back(Call("http_get", {server.Url("/" + std::to_string(i))}));
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1);
    EXPECT_EQ(HTTP_RunningWorkers(), kHttpMaxWorkers);
    // The list has the newest first: the last two wait.
    std::vector<int32_t> states;
    for (HTTP_REQ_CONTEXT* r = Async_ListHead(); r; r = r->next) states.push_back(r->state.load());
    ASSERT_EQ(states.size(), 10u);
    EXPECT_EQ(states[0], HTTP_STATE_WAIT_GET);
    EXPECT_EQ(states[1], HTTP_STATE_WAIT_GET);

    ASSERT_TRUE(server.WaitForRequests(8));
    HandleAsync();
    EXPECT_EQ(HTTP_RunningWorkers(), kHttpMaxWorkers);
    EXPECT_EQ(server.RequestCount(), 8u);

    // One reply frees one worker: the oldest waiting request (9) takes it.
    server.Release(1);
    ASSERT_TRUE(AwaitReplies(1));
    ASSERT_TRUE(server.WaitForRequests(9));
    EXPECT_EQ(server.Requests()[8].target, "/9");
    server.Release(1);
    ASSERT_TRUE(AwaitReplies(2));
    ASSERT_TRUE(server.WaitForRequests(10));
    EXPECT_EQ(server.Requests()[9].target, "/10");

    server.Release(8);
    ASSERT_TRUE(AwaitReplies(10));
    for (size_t i = 0; i < ids.size(); ++i) {
        const Reply* r = ReplyFor(ids[i]);
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(r->map.Text("result"), "reply /" + std::to_string(i + 1));
    }
    EXPECT_EQ(HTTP_RunningWorkers(), 0);
    EXPECT_EQ(Async_ListCount(), 0);
}

// ---- URLs ----------------------------------------------------------------------------------------

TEST_F(HttpClient, UserNameAndPasswordReachTheServerButNotTheResultMap)
{
    LoopbackServer server([](const LoopbackRequest& q) { return HttpReply(200, q.Header("Authorization")); });
    const std::string url = "http://user:pw@127.0.0.1:" + std::to_string(server.port) + "/private";
    Call("http_get", {url});
    ASSERT_TRUE(AwaitReplies(1));
    EXPECT_EQ(replies[0].map.Text("result"), "Basic dXNlcjpwdw==");
    EXPECT_EQ(replies[0].map.Text("url"), server.Url("/private"));
}

TEST_F(HttpClient, TransferUrlsAreCanonicalAndPort443MeansTls)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"http://host:443/x", "https://host:443/x"},
        {"https://host:443/x", "https://host:443/x"},
        {"http://host:8443/x", "http://host:8443/x"},
        {"  http://host/a b?q=c d  ", "http://host/a%20b?q=c%20d"},
        {"http://host/%41|", "http://host/%41%7C"},
    };
    for (const Case& c : cases) {
        char* out = Http_TransferUrl(c.in);
        EXPECT_STREQ(out, c.out) << c.in;
        MEM_FREE(out);
    }
    EXPECT_EQ(Http_TransferUrl("not a url"), nullptr);
}

// ---- POST and full requests ----------------------------------------------------------------------

TEST_F(HttpClient, PostStringSendsFormData)
{
    LoopbackServer server([](const LoopbackRequest&) { return HttpReply(200, "posted"); });
    Call("http_post_string", {server.Url("/form"), "a=1&b=two"});
    ASSERT_TRUE(AwaitReplies(1));
    const LoopbackRequest q = server.Requests().at(0);
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(q.body, "a=1&b=two");
    EXPECT_FALSE(q.Has("Expect"));
    EXPECT_EQ(replies[0].map.Text("result"), "posted");
}

TEST_F(HttpClient, RequestSendsItsMethodHeadersAndTextBody)
{
    LoopbackServer server([](const LoopbackRequest& q) { return HttpReply(200, q.method + " " + q.body); });
    const int32_t headers = DSMap_Create();
    DSMap_AddStringLocked(headers, "Content-Type", "application/json");
    DSMap_AddStringLocked(headers, "X-Flox", "{\"player\":{\"id\":\"p\"}}");
    DSMap_AddRealLocked(headers, "X-Count", 5);
    DSMap_AddStringLocked(headers, "Content-Length", "999");  // the real length is sent
    const double put = Call("http_request", {server.Url("/entities/a"), "PUT", headers, "{\"v\":1}"});
    const double get = Call("http_request", {server.Url("/time"), "GET", headers, ""});
    const double del = Call("http_request", {server.Url("/entities/b"), "DELETE", -1.0, ""});
    ASSERT_TRUE(AwaitReplies(3));
    EXPECT_EQ(ReplyFor(put)->map.Text("result"), "PUT {\"v\":1}");
    EXPECT_EQ(ReplyFor(get)->map.Text("result"), "GET ");
    EXPECT_EQ(ReplyFor(del)->map.Text("result"), "DELETE ");
    for (const LoopbackRequest& q : server.Requests()) {
        if (q.method == "DELETE") {
            EXPECT_FALSE(q.Has("Content-Type"));
            continue;
        }
        EXPECT_EQ(q.Header("Content-Type"), "application/json") << q.method;
        EXPECT_EQ(q.Header("X-Flox"), "{\"player\":{\"id\":\"p\"}}");
        EXPECT_EQ(q.Header("X-Count"), "5");
        EXPECT_EQ(q.Header("Content-Length"), q.method == "PUT" ? "7" : "");
    }
    // The header map is only read during the call.
    EXPECT_TRUE(MapExists(headers));
}

TEST_F(HttpClient, HeadersWithLineBreaksAndBadMethodsAreNeverSent)
{
    ConsoleCapture console;
    LoopbackServer server([](const LoopbackRequest&) { return HttpReply(200, "sent"); });
    const int32_t evil = DSMap_Create();
    DSMap_AddStringLocked(evil, "X-Note", "a\r\nX-Injected: 1");
    const int32_t badName = DSMap_Create();
    DSMap_AddStringLocked(badName, "Bad Name", "v");
    const double a = Call("http_request", {server.Url("/a"), "GET", evil, ""});
    const double b = Call("http_request", {server.Url("/b"), "GE T", -1.0, ""});
    const double c = Call("http_request", {server.Url("/c"), "POST", badName, "x"});
    const double d = Call("http_request", {server.Url("/d"), "POST\r\n", -1.0, "x"});
    for (double id : {a, b, c, d}) EXPECT_GE(id, 0);
    ASSERT_TRUE(AwaitReplies(4));
    for (const Reply& r : replies) {
        EXPECT_EQ(r.map.Real("http_status"), 0);
        EXPECT_EQ(r.map.Real("status"), -1);
        EXPECT_EQ(r.map.Real("response_headers"), -1);
    }
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_NE(console.Text().find("HttpError:HttpOpenRequest: "), std::string::npos);
}

TEST_F(HttpClient, HeaderMapsBecomeHeaderTextInMapOrder)
{
    const int32_t headers = DSMap_Create();
    DSMap_AddStringLocked(headers, "A", "1");
    DSMap_AddRealLocked(headers, "Content-Length", 42);
    int64_t length = 0;
    bool valid = false;
    char* text = HTTP_HeadersFromMap(headers, &length, &valid);
    ASSERT_NE(text, nullptr);
    const std::string s = text;
    MEM_FREE(text);
    EXPECT_TRUE(valid);
    EXPECT_EQ(length, 42);
    EXPECT_NE(s.find("A: 1\r\n"), std::string::npos);
    EXPECT_NE(s.find("Content-Length: 42\r\n"), std::string::npos);
    EXPECT_EQ(s.size(), std::string("A: 1\r\nContent-Length: 42\r\n").size());

    text = HTTP_HeadersFromMap(12345, &length, &valid);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, -1);
    EXPECT_TRUE(valid);
    MEM_FREE(text);
}

// ---- buffers -------------------------------------------------------------------------------------

TEST_F(HttpClient, ABufferAtPositionZeroReceivesTheReplyAndGrows)
{
    const std::string body = Pattern(300000);
    LoopbackServer server([&](const LoopbackRequest&) { return HttpReply(200, body); });
    const int32_t index = Buffer_Create(4, BUFFER_FIXED, 1);
    const double id = Call("http_request", {server.Url("/download"), "GET", -1.0, index});
    ASSERT_GE(id, 0);
    ASSERT_TRUE(AwaitReplies(1));
    const Reply& r = replies[0];
    EXPECT_EQ(r.map.Real("result"), body.size());
    EXPECT_EQ(r.map.Real("contentLength"), body.size());
    EXPECT_EQ(r.map.Real("sizeDownloaded"), body.size());
    EXPECT_EQ(r.map.Real("status"), 0);
    IBuffer* b = Buffer_Get(index);
    ASSERT_GE(b->m_size, static_cast<int32_t>(body.size()));
    EXPECT_EQ(b->m_position, static_cast<int32_t>(body.size()));
    EXPECT_EQ(b->m_usedSize, static_cast<int32_t>(body.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->m_data), body.size()), body);
    EXPECT_TRUE(server.Requests().at(0).body.empty());
}

TEST_F(HttpClient, AReplyForADeletedBufferNeverReachesTheBufferNowInItsSlot)
{
    LoopbackServer server([](const LoopbackRequest&) {
        LoopbackReply r = HttpReply(200, "late data");
        r.hold = true;
        return r;
    });
    const int32_t index = Buffer_Create(16, BUFFER_GROW, 1);
    Call("http_request", {server.Url("/late"), "GET", -1.0, index});
    ASSERT_TRUE(server.WaitForRequests(1));
    Buffer_Free(index);
    ASSERT_EQ(Buffer_Create(16, BUFFER_GROW, 1), index);
    server.Release();
    ASSERT_TRUE(AwaitReplies(1));
    EXPECT_EQ(replies[0].map.Real("status"), -1);
    EXPECT_EQ(replies[0].map.Real("http_status"), 200);
    EXPECT_EQ(Buffer_Get(index)->m_position, 0);
    EXPECT_NE(memcmp(Buffer_Get(index)->m_data, "late", 4), 0);
}

TEST_F(HttpClient, ABufferPastPositionZeroIsSentAndTheReplyComesAsText)
{
    LoopbackServer server([](const LoopbackRequest& q) { return HttpReply(200, "got " + std::to_string(q.body.size())); });
    const int32_t index = Buffer_Create(64, BUFFER_GROW, 1);
    IBuffer* b = Buffer_Get(index);
    const char bytes[] = "abc\0def";
    b->WriteBytes(bytes, 1, 7);  // position 7
    const int32_t withLength = DSMap_Create();
    DSMap_AddStringLocked(withLength, "Content-Length", "5");
    const int32_t tooLong = DSMap_Create();
    DSMap_AddRealLocked(tooLong, "Content-Length", 500);  // never past the used size (64)

    const double exact = Call("http_request", {server.Url("/exact"), "POST", withLength, index});
    const double toZero = Call("http_request", {server.Url("/zero"), "POST", -1.0, index});
    const double capped = Call("http_request", {server.Url("/capped"), "POST", tooLong, index});
    EXPECT_EQ(Call("http_request", {server.Url("/none"), "POST", -1.0, 7.0}), -1);  // no buffer 7
    ASSERT_TRUE(AwaitReplies(3));
    EXPECT_EQ(ReplyFor(exact)->map.Text("result"), "got 5");
    EXPECT_EQ(ReplyFor(toZero)->map.Text("result"), "got 3");
    EXPECT_EQ(ReplyFor(capped)->map.Text("result"), "got 64");
    for (const LoopbackRequest& q : server.Requests()) {
        if (q.target == "/exact") {
            EXPECT_EQ(q.body, std::string("abc\0d", 5));
        }
    }
    EXPECT_EQ(b->m_position, 7);  // a sent buffer is left as it was
}

// ---- files -----------------------------------------------------------------------------------

struct HttpFiles : HttpClient {
    std::string root;
    std::optional<std::string> oldXdg;

    void SetUp() override
    {
        HttpClient::SetUp();
        char tmpl[] = "/tmp/httpfiles.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        if (const char* v = getenv("XDG_DATA_HOME")) oldXdg = v;
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        Platform_SetSaveFolderName("Pyrel");
        Platform_ResetSaveFolder();
    }
    void TearDown() override
    {
        HttpClient::TearDown();
        if (oldXdg) setenv("XDG_DATA_HOME", oldXdg->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        Platform_ResetSaveFolder();
        fs::remove_all(root);
    }
    std::string SavePath(const std::string& name) const { return root + "/xdg/Pyrel/" + name; }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(HttpFiles, GetFileWritesTheBodyIntoTheSaveArea)
{
    const std::string body = Pattern(200000);
    LoopbackServer server([&](const LoopbackRequest&) { return HttpReply(200, body); });
    const double id = Call("http_get_file", {server.Url("/asset"), "downloads/asset.bin"});
    ASSERT_GE(id, 0);
    ASSERT_TRUE(AwaitReplies(1));
    const Reply& r = replies[0];
    EXPECT_EQ(r.map.Real("status"), 0);
    EXPECT_EQ(r.map.Real("http_status"), 200);
    EXPECT_EQ(r.map.Text("result"), SavePath("downloads/asset.bin"));
    EXPECT_TRUE(Read(SavePath("downloads/asset.bin")) == body);
}

TEST_F(HttpFiles, AFailedDownloadLeavesTheOldFileAndARefusedNameMakesNoRequest)
{
    fs::create_directories(SavePath(""));
    std::ofstream(SavePath("keep.txt")) << "old";
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/x";
    Call("http_get_file", {url, "keep.txt"});
    ASSERT_TRUE(AwaitReplies(1));
    EXPECT_EQ(replies[0].map.Real("status"), -1);
    EXPECT_EQ(Read(SavePath("keep.txt")), "old");

    const int32_t next = Async_PeekRequestId();
    EXPECT_EQ(Call("http_get_file", {url, "/etc/outside.txt"}), -1);
    EXPECT_EQ(Call("http_get_file", {url, "../climb.txt"}), -1);
    EXPECT_EQ(Async_PeekRequestId(), next);
}

}  // namespace
