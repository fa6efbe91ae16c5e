// What the server keeps: posts survive a kill, a locked database refuses
// writes with 503 and keeps nothing, and bad start-up input touches nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "backend/backend_server_fixture.h"

namespace backend_test {
namespace {

TEST_F(BackendServerTest, PostSurvivesKillRightAfterItsReply) {
    ASSERT_EQ(PostScore("b", "a", "77").status, 200);
    EXPECT_EQ(m_server->Stop(SIGKILL), 128 + SIGKILL);
    StartServer();
    EXPECT_EQ(BoardLines(Get("leaderboards/b?t=allTime").body), std::vector<std::string>{"a 77"});
}

TEST_F(BackendServerTest, BusyDatabaseRefusesThePostAndKeepsNothing) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_db.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);

    HttpReply busy = PostScore("b", "a", "5");
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(Member(JsonDoc(busy.body).obj, "message"), "Storage busy, try again");
    EXPECT_GT(busy.seconds, 1.5);
    EXPECT_LT(busy.seconds, 10.0);

    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(BoardLines(Get("leaderboards/b?t=allTime").body), std::vector<std::string>{});
    EXPECT_EQ(Scores(), 0);

    EXPECT_EQ(PostScore("b", "a", "5").status, 200);
    EXPECT_EQ(BoardLines(Get("leaderboards/b?t=allTime").body), std::vector<std::string>{"a 5"});
    EXPECT_EQ(Scores(), 1);
}

TEST_F(BackendServerTest, StopAnswersTheRequestInProgressFirst) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_db.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    HttpReply reply;
    std::thread post([&] { reply = PostScore("b", "a", "5"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int exitCode = m_server->Stop(SIGTERM);
    post.join();
    m_server.reset();
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(reply.status, 503);
}

TEST(BackendStartup, BadOptionsPrintTheUsage) {
    TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"--listen", "nowhere"},
        {"--listen", "127.0.0.1"},
        {"--listen", "127.0.0.1:99999"},
        {"--game", "NoKeyGiven"},
        {"--game", ":key"},
        {"--frobnicate"},
        {"--db"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        RunResult run = RunProgram(args, dir.Path());
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("usage: pyrel-backend"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(BackendStartup, RefusesADatabaseItCannotUseAndLeavesItAsItWas) {
    TempDir dir;
    std::string text = dir.File("notes.txt");
    std::ofstream(text) << "These are not the scores you are looking for.\n";
    std::string other = dir.File("other.sqlite");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1); PRAGMA user_version = 99",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    for (const std::string& file : {text, other}) {
        SCOPED_TRACE(file);
        std::string before = FileBytes(file);
        RunResult run = RunProgram({"--listen", "127.0.0.1:0", "--db", file}, dir.Path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(file), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(FileBytes(file), before);
        EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
        EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
    }
}

}  // namespace
}  // namespace backend_test
