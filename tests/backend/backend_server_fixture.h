// A server program started for one test: loopback, a free port, a database
// in the test's own folder and the test game. Stopped with SIGTERM at the
// end, which must exit 0.
#pragma once

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "backend/backend_support.h"

namespace backend_test {

// A parsed reply body; null when it is no JSON.
struct JsonDoc {
    json_object* obj = nullptr;
    // Text that does not parse gives null, and json_object_put takes null, so the destructor needs
    // no test.
    explicit JsonDoc(const std::string& text) : obj(json_tokener_parse(text.c_str())) {}
    ~JsonDoc() { json_object_put(obj); }
    JsonDoc(const JsonDoc&) = delete;
    JsonDoc& operator=(const JsonDoc&) = delete;
};

// Strings come back without their quotes and other values as compact JSON, so the number 5 gives
// "5". A missing key, or an obj that is null or no object, gives "<missing>", which then shows in
// a failed comparison.
inline std::string Member(json_object* obj, const char* key) {
    json_object* m = nullptr;
    if (!obj || !json_object_object_get_ex(obj, key, &m)) return "<missing>";
    if (json_object_is_type(m, json_type_string)) return json_object_get_string(m);
    return json_object_to_json_string_ext(m, JSON_C_TO_STRING_PLAIN);
}

// A board reply as "playerId value" entries, in reply order.
inline std::vector<std::string> BoardLines(const std::string& body) {
    std::vector<std::string> lines;
    JsonDoc doc(body);
    // The whole body becomes the one entry, so a failed comparison shows what the server answered
    // instead.
    if (!doc.obj || !json_object_is_type(doc.obj, json_type_array)) return {"<not an array: " + body + ">"};
    for (size_t i = 0; i < json_object_array_length(doc.obj); ++i) {
        json_object* row = json_object_array_get_idx(doc.obj, i);
        lines.push_back(Member(row, "playerId") + " " + Member(row, "value"));
    }
    return lines;
}

class BackendServerTest : public ::testing::Test {
protected:
    void SetUp() override { StartServer(); }
    void TearDown() override {
        // A test that stops the server itself must also reset m_server, as a second Stop returns
        // -1.
        if (m_server) {
            EXPECT_EQ(m_server->Stop(SIGTERM), 0) << FileBytes(m_dir.File("stderr"));
        }
    }

    // Can be called again within a test: replacing m_server kills a server that still runs,
    // without the exit check, and the new one gets the same database.
    void StartServer() {
        m_server = std::make_unique<ServerProcess>();
        std::string line;
        ASSERT_TRUE(m_server->Start({"--listen", "127.0.0.1:0", "--db", m_db, "--game",
                                     std::string(kGameId) + ":" + kGameKey},
                                    m_dir.File("stderr"), line))
            << line << FileBytes(m_dir.File("stderr"));
    }

    std::string Url(const std::string& path, const std::string& game = kGameId) const {
        return "http://127.0.0.1:" + std::to_string(m_server->Port()) + "/api/games/" + game + "/" + path;
    }
    HttpReply Post(const std::string& path, const std::string& body, const std::string& player = "a") {
        return Http("POST", Url(path), body, {FloxHeader(player)});
    }
    HttpReply Get(const std::string& path, const std::string& player = "a",
                  std::vector<std::string> extra = {}) {
        extra.push_back(FloxHeader(player));
        return Http("GET", Url(path), "", extra);
    }
    HttpReply PostScore(const std::string& board, const std::string& player, const std::string& value,
                        const std::string& name = "AAA") {
        // The value goes in unquoted, so "5" is sent as the number 5; the name goes in unescaped.
        return Post("leaderboards/" + board, "{\"playerName\":\"" + name + "\",\"value\":" + value + "}", player);
    }
    int64_t Scores() const { return QueryCount(m_db, "SELECT count(*) FROM scores"); }
    int64_t Logs() const { return QueryCount(m_db, "SELECT count(*) FROM logs"); }

    TempDir m_dir;
    // Declared after m_dir, whose path it needs, and before m_server: members are destroyed in
    // reverse, so the server is gone before its folder is removed.
    std::string m_db = m_dir.File("scores.sqlite");
    std::unique_ptr<ServerProcess> m_server;
};

}  // namespace backend_test
