// The server's answers over HTTP: each endpoint, each refusal, the board's
// order and matching, and the entity tags of board replies.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "backend/backend_server_fixture.h"

namespace backend_test {
namespace {

const std::regex kDate(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");

bool IsDate(const std::string& text) { return std::regex_match(text, kDate); }

TEST_F(BackendServerTest, EveryEndpointAnswersWithItsShape) {
    ASSERT_EQ(PostScore("b", "a", "\"1234\"").status, 200);

    struct Case {
        const char* method;
        const char* path;
        const char* body;
        long status;
        std::function<void(json_object*)> check;
    };
    auto isEmptyObject = [](json_object* o) {
        ASSERT_TRUE(json_object_is_type(o, json_type_object));
        EXPECT_EQ(json_object_object_length(o), 0);
    };
    auto isBoard = [](size_t rows) {
        return [rows](json_object* o) {
            ASSERT_TRUE(json_object_is_type(o, json_type_array));
            ASSERT_EQ(json_object_array_length(o), rows);
            for (size_t i = 0; i < rows; ++i) {
                json_object* row = json_object_array_get_idx(o, i);
                EXPECT_EQ(json_object_object_length(row), 5);
                json_object* value = nullptr;
                ASSERT_TRUE(json_object_object_get_ex(row, "value", &value));
                EXPECT_TRUE(json_object_is_type(value, json_type_int));
                EXPECT_TRUE(IsDate(Member(row, "date"))) << Member(row, "date");
                EXPECT_EQ(Member(row, "country"), "");
                EXPECT_NE(Member(row, "playerId"), "<missing>");
                EXPECT_NE(Member(row, "playerName"), "<missing>");
            }
        };
    };
    auto notOffered = [](json_object* o) { EXPECT_EQ(Member(o, "message"), "Not offered by this server"); };
    auto login = [](const char* id) {
        return [id](json_object* o) {
            EXPECT_EQ(Member(o, "id"), id);
            EXPECT_EQ(Member(o, "type"), ".player");
            json_object* entity = nullptr;
            ASSERT_TRUE(json_object_object_get_ex(o, "entity", &entity));
            EXPECT_TRUE(IsDate(Member(entity, "createdAt")));
            EXPECT_TRUE(IsDate(Member(entity, "updatedAt")));
            EXPECT_FALSE(json_object_object_get_ex(o, "authToken", nullptr));
        };
    };
    const Case cases[] = {
        {"POST", "leaderboards/b", R"({"playerName":"","value":-7})", 200, isEmptyObject},
        {"POST", "leaderboards/b", R"({"value":"12","playerName":"Z"})", 200, isEmptyObject},
        {"GET", "leaderboards/b?t=allTime", "", 200, isBoard(1)},
        {"GET", "leaderboards/b?t=week", "", 200, isBoard(1)},
        {"GET", "leaderboards/b?t=day", "", 200, isBoard(1)},
        {"GET", "leaderboards/b?p=a", "", 200, isBoard(1)},
        {"GET", "leaderboards/b?p=a&p=nobody", "", 200, isBoard(1)},
        {"GET", "leaderboards/b?p=", "", 200, isBoard(0)},
        {"GET", "leaderboards/empty?t=allTime", "", 200, isBoard(0)},
        {"POST", "logs", R"({"event":"session","n":1})", 200, isEmptyObject},
        {"GET", "time", "", 200, [](json_object* o) { EXPECT_TRUE(IsDate(Member(o, "time"))); }},
        {"POST", "authenticate", R"({"authType":"key","id":"guest0000000001","authId":"k"})", 200,
         login("guest0000000001")},
        {"POST", "authenticate", R"({"authType":"key","authId":"k"})", 200, login("a")},
        {"POST", "authenticate", R"({"authType":"emailPwd","authId":"e","authToken":"p"})", 501, notOffered},
        {"POST", "authenticate", R"({"authType":"email","authId":"e"})", 501, notOffered},
        {"POST", "resetPassword", R"({ "email": "x@y" })", 501, notOffered},
        {"POST", "entities/save", R"({"where":"x"})", 501, notOffered},
        {"GET", "entities/save/e1", "", 501, notOffered},
        {"PUT", "entities/save/e1", R"({"id":"e1"})", 501, notOffered},
        {"DELETE", "entities/save/e1", "", 501, notOffered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        HttpReply reply = Http(c.method, Url(c.path), c.body, {FloxHeader("a"), "Content-Type: application/json"});
        EXPECT_EQ(reply.status, c.status) << reply.body;
        EXPECT_EQ(reply.headers["content-type"], "application/json");
        JsonDoc doc(reply.body);
        ASSERT_NE(doc.obj, nullptr) << reply.body;
        c.check(doc.obj);
    }
    EXPECT_EQ(Scores(), 3);
    EXPECT_EQ(Logs(), 1);
    EXPECT_EQ(QueryCount(m_db, "SELECT count(*) FROM logs WHERE body = '{\"event\":\"session\",\"n\":1}'"), 1);
}

TEST_F(BackendServerTest, RefusalsNameTheFaultAndWriteNothing) {
    ASSERT_EQ(PostScore("x", "a", "5").status, 200);
    std::string big(65 * 1024, 'x');
    std::string bigLog = "{\"text\":\"" + std::string(1100 * 1024, 'y') + "\"}";
    struct Case {
        const char* name;
        std::string method;
        std::string url;
        std::vector<std::string> headers;
        std::string body;
        long status;
        const char* message;
    };
    const Case cases[] = {
        {"unknown game", "POST", Url("leaderboards/x", "NoSuchGame000001"), {FloxHeader("a")},
         R"({"playerName":"A","value":1})", 404, "Unknown game"},
        {"no X-Flox", "POST", Url("leaderboards/x"), {}, R"({"playerName":"A","value":1})", 400, "X-Flox"},
        {"X-Flox {", "POST", Url("leaderboards/x"), {"X-Flox: {"}, R"({"playerName":"A","value":1})", 400,
         "X-Flox"},
        {"player id too long", "POST", Url("leaderboards/x"), {FloxHeader(std::string(65, 'p'))},
         R"({"playerName":"A","value":1})", 400, "player.id"},
        {"no gameKey", "POST", Url("leaderboards/x"), {R"(X-Flox: {"player":{"id":"a"}})"},
         R"({"playerName":"A","value":1})", 403, "gameKey"},
        {"wrong key", "POST", Url("leaderboards/x"), {FloxHeader("a", "WrongKey00000001")},
         R"({"playerName":"A","value":1})", 403, "gameKey"},
        {"value 12a", "POST", Url("leaderboards/x"), {FloxHeader("a")}, R"({"playerName":"A","value":"12a"})", 400,
         "value must be a whole number"},
        {"value 1.5", "POST", Url("leaderboards/x"), {FloxHeader("a")}, R"({"playerName":"A","value":1.5})", 400,
         "value must be a whole number"},
        {"value too big", "POST", Url("leaderboards/x"), {FloxHeader("a")},
         R"({"playerName":"A","value":"99999999999999999999"})", 400, "64-bit range"},
        {"value too big as a number", "POST", Url("leaderboards/x"), {FloxHeader("a")},
         R"({"playerName":"A","value":99999999999999999999})", 400, "64-bit range"},
        {"no playerName", "POST", Url("leaderboards/x"), {FloxHeader("a")}, R"({"value":"3"})", 400,
         "playerName"},
        {"broken JSON", "POST", Url("leaderboards/x"), {FloxHeader("a")}, R"({"playerName":"A","value":)", 400,
         "JSON"},
        {"65 KiB post", "POST", Url("leaderboards/x"), {FloxHeader("a")}, big, 413, "64 KiB"},
        {"1.1 MiB log", "POST", Url("logs"), {FloxHeader("a")}, bigLog, 413, "1024 KiB"},
        {"log not an object", "POST", Url("logs"), {FloxHeader("a")}, "[1]", 400, "JSON object"},
        {"PUT on a board", "PUT", Url("leaderboards/x"), {FloxHeader("a")}, "{}", 405, "PUT"},
        {"unknown path", "POST", Url("scores/x"), {FloxHeader("a")}, "{}", 404, "Unknown path"},
        {"unknown scope", "GET", Url("leaderboards/x?t=month"), {FloxHeader("a")}, "", 400, "allTime"},
        // Bytes that are no UTF-8 text, and NULs, would be stored and echoed
        // into replies that are no JSON (or cut a name where they stand).
        {"name not UTF-8", "POST", Url("leaderboards/x"), {FloxHeader("a")}, "{\"playerName\":\"A\xff\",\"value\":1}",
         400, "JSON"},
        {"name with a NUL", "POST", Url("leaderboards/x"), {FloxHeader("a")},
         R"({"playerName":"A\u0000B","value":1})", 400, "without NUL"},
        {"player id not UTF-8", "POST", Url("leaderboards/x"), {FloxHeader("a\xc3(")},
         R"({"playerName":"A","value":1})", 400, "X-Flox"},
        {"player id with a NUL", "POST", Url("leaderboards/x"), {FloxHeader("a\\u0000b")},
         R"({"playerName":"A","value":1})", 400, "without NUL"},
        {"board with a decoded NUL", "POST", Url("leaderboards/ab%00cd"), {FloxHeader("a")},
         R"({"playerName":"A","value":1})", 400, "NUL"},
        {"board not UTF-8", "POST", Url("leaderboards/ab%FF"), {FloxHeader("a")}, R"({"playerName":"A","value":1})",
         400, "UTF-8"},
        {"overlong form in a board", "POST", Url("leaderboards/%C0%AF"), {FloxHeader("a")},
         R"({"playerName":"A","value":1})", 400, "UTF-8"},
        {"player asked for with a NUL", "GET", Url("leaderboards/x?p=a%00"), {FloxHeader("a")}, "", 400, "NUL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpReply reply = Http(c.method, c.url, c.body, c.headers);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        EXPECT_EQ(reply.headers["content-type"], "application/json");
        JsonDoc doc(reply.body);
        EXPECT_NE(Member(doc.obj, "message").find(c.message), std::string::npos) << reply.body;
        EXPECT_EQ(Scores(), 1);
        EXPECT_EQ(Logs(), 0);
    }

    // A request line that is no HTTP never reaches a handler.
    std::string raw = RawRequest(m_server->Port(), "GARBAGE LINE\r\n\r\n");
    EXPECT_EQ(raw.rfind("HTTP/1.1 400", 0), 0u) << raw;
    EXPECT_EQ(Scores(), 1);
    EXPECT_EQ(Logs(), 0);
    EXPECT_EQ(Get("leaderboards/x?t=allTime").status, 200);
}

TEST_F(BackendServerTest, BoardKeepsEachPlayersBestEarliestPost) {
    ASSERT_EQ(PostScore("b", "a", "30").status, 200);
    ASSERT_EQ(PostScore("b", "b", "50").status, 200);
    ASSERT_EQ(PostScore("b", "c", "50").status, 200);
    ASSERT_EQ(PostScore("b", "a", "\"40\"").status, 200);
    ASSERT_EQ(PostScore("b", "b", "50").status, 200);  // the client sent it again
    ASSERT_EQ(PostScore("other", "z", "99").status, 200);
    EXPECT_EQ(Scores(), 6);

    using Lines = std::vector<std::string>;
    EXPECT_EQ(BoardLines(Get("leaderboards/b?t=allTime").body), (Lines{"b 50", "c 50", "a 40"}));
    EXPECT_EQ(BoardLines(Get("leaderboards/b?p=a&p=c").body), (Lines{"c 50", "a 40"}));
    EXPECT_EQ(BoardLines(Get("leaderboards/b?p=c%20&p=A").body), Lines{});

    // Rows written two days ago count for all time and the week only.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_db.c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        const char* sql =
            "INSERT INTO scores(game, board, player_id, player_name, value, posted_ms)"
            " VALUES ('TestGame00000001', 'b', 'old', 'OLD', 90,"
            " CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER) - 2 * 86400000)";
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    EXPECT_EQ(BoardLines(Get("leaderboards/b?t=allTime").body), (Lines{"old 90", "b 50", "c 50", "a 40"}));
    EXPECT_EQ(BoardLines(Get("leaderboards/b?t=week").body), (Lines{"old 90", "b 50", "c 50", "a 40"}));
    EXPECT_EQ(BoardLines(Get("leaderboards/b?t=day").body), (Lines{"b 50", "c 50", "a 40"}));
}

TEST_F(BackendServerTest, BoardTakesNamesAndIdsByteForByte) {
    const std::string name = "x'); DROP TABLE scores;--";
    const std::string id = "a' OR '1'='1";
    ASSERT_EQ(PostScore("b", id, "7", name).status, 200);
    ASSERT_EQ(PostScore("b", "a", "8", "").status, 200);
    ASSERT_EQ(PostScore("b", "1", "9", "ONE").status, 200);

    HttpReply matched = Get("leaderboards/b?p=" + Escape(id));
    JsonDoc doc(matched.body);
    ASSERT_TRUE(doc.obj && json_object_is_type(doc.obj, json_type_array)) << matched.body;
    ASSERT_EQ(json_object_array_length(doc.obj), 1u) << matched.body;
    json_object* row = json_object_array_get_idx(doc.obj, 0);
    EXPECT_EQ(Member(row, "playerId"), id);
    EXPECT_EQ(Member(row, "playerName"), name);

    // The same id sent plain in the query is decoded the same way.
    EXPECT_EQ(BoardLines(Get("leaderboards/b?p=a'%20OR%20'1'='1").body), std::vector<std::string>{id + " 7"});
    EXPECT_EQ(BoardLines(Get("leaderboards/b?p=" + Escape("a'")).body), std::vector<std::string>{});

    JsonDoc all(Get("leaderboards/b?t=allTime").body);
    ASSERT_TRUE(all.obj && json_object_array_length(all.obj) == 3u);
    EXPECT_EQ(Member(json_object_array_get_idx(all.obj, 1), "playerName"), "");
    EXPECT_EQ(Member(json_object_array_get_idx(all.obj, 2), "playerName"), name);
    EXPECT_EQ(Scores(), 3);
}

TEST_F(BackendServerTest, BoardEntityTagAnswersNotModified) {
    ASSERT_EQ(PostScore("b", "a", "10").status, 200);
    HttpReply first = Get("leaderboards/b?t=allTime");
    ASSERT_EQ(first.status, 200);
    std::string tag = first.headers["etag"];
    ASSERT_EQ(tag.size(), 18u) << tag;
    EXPECT_EQ(tag.front(), '"');

    HttpReply same = Get("leaderboards/b?t=allTime", "a", {"If-None-Match: " + tag});
    EXPECT_EQ(same.status, 304);
    EXPECT_EQ(same.body, "");
    EXPECT_EQ(Get("leaderboards/b?t=allTime", "a", {"If-None-Match: null"}).status, 200);

    ASSERT_EQ(PostScore("b", "c", "20").status, 200);
    HttpReply changed = Get("leaderboards/b?t=allTime", "a", {"If-None-Match: " + tag});
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(changed.headers["etag"], tag);
    EXPECT_EQ(BoardLines(changed.body), (std::vector<std::string>{"c 20", "a 10"}));
}

}  // namespace
}  // namespace backend_test
