// What the server keeps: posts survive a kill, a locked database refuses
// writes with 503 and keeps nothing, and bad start-up input touches nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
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

// A post the server has begun (its head taken, its body sent) while the
// database is locked by another process: the stop answers it, 503, before the
// server ends.
TEST_F(BackendServerTest, StopAnswersTheRequestInProgressFirst) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_db.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string body = "{\"playerName\":\"AAA\",\"value\":5}";
    const int fd = OpenConnection(m_server->Port(), "127.0.0.1", SlowBodyHead(body.size()));
    ASSERT_GE(fd, 0);
    const bool taken = HeadTaken(fd) && send(fd, body.data(), body.size(), MSG_NOSIGNAL) ==
                                            static_cast<ssize_t>(body.size());
    const int exitCode = m_server->Stop(SIGTERM);
    m_server.reset();
    std::string reply;
    char buffer[512];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
    close(fd);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_TRUE(taken);
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(reply.find("HTTP/1.1 503"), std::string::npos) << reply;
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

// A database of the server's own with a few scores, closed again.
void MakeServersDatabase(const TempDir& dir, const std::string& file) {
    ServerProcess server;
    std::string line;
    ASSERT_TRUE(server.Start({"--listen", "127.0.0.1:0", "--db", file}, dir.File("make.stderr"), line)) << line;
    ASSERT_EQ(server.Stop(SIGTERM), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    for (int i = 0; i < 200; ++i) {
        const std::string sql = "INSERT INTO scores(game, board, player_id, player_name, value, posted_ms) VALUES"
                                " ('g', 'b', 'p" + std::to_string(i) + "', 'name', " + std::to_string(i) + ", 0)";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    }
    sqlite3_close(db);
}

// Each file the server cannot use is refused at start-up with one line that
// names the file and why, exit code 1, the file's bytes as they were; before,
// a read-only or damaged database started and then answered every write
// with 503 for ever.
TEST(BackendStartup, RefusesADatabaseItCannotUseAndLeavesItAsItWas) {
    struct Row {
        const char* name;
        std::function<std::string(const TempDir&)> make;  // the --db file
        const char* reason;
        ChildLimits limits;
        bool filesBeside = false;  // SQLite may leave its empty -wal and -shm beside it
    };
    const Row rows[] = {
        {"a text file",
         [](const TempDir& dir) {
             std::ofstream(dir.File("notes.txt")) << "These are not the scores you are looking for.\n";
             return dir.File("notes.txt");
         },
         "not a SQLite database", {}},
        {"another user_version",
         [](const TempDir& dir) {
             sqlite3* db = nullptr;
             sqlite3_open(dir.File("other.sqlite").c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1); PRAGMA user_version = 99", nullptr,
                          nullptr, nullptr);
             sqlite3_close(db);
             return dir.File("other.sqlite");
         },
         "user_version 99", {}},
        {"damaged pages",
         [](const TempDir& dir) {
             const std::string file = dir.File("damaged.sqlite");
             MakeServersDatabase(dir, file);
             // Page 3 on (the tables' pages) overwritten; the header and
             // schema page still read, so only the check finds it.
             std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(2 * 4096);
             const std::string junk(4096, '\x5a');
             f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
             return file;
         },
         "damaged", {}},
        {"a read-only file",
         [](const TempDir& dir) {
             const std::string file = dir.File("readonly.sqlite");
             MakeServersDatabase(dir, file);
             std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
             std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                    std::filesystem::perms::others_read);
             return file;
         },
         "cannot be written", {true, -1}},
        {"a read-only folder",
         [](const TempDir& dir) {
             const std::string folder = dir.File("sealed");
             std::filesystem::create_directory(folder);
             const std::string file = folder + "/scores.sqlite";
             sqlite3* db = nullptr;  // the rollback journal: it reads without files beside it
             sqlite3_open(file.c_str(), &db);
             sqlite3_close(db);
             std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
             std::filesystem::permissions(file, std::filesystem::perms::all);
             std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                                      std::filesystem::perms::others_read |
                                                      std::filesystem::perms::others_exec);
             return file;
         },
         "cannot be written", {true, -1}},
        {"a full disk",
         [](const TempDir& dir) {
             const std::string file = dir.File("full.sqlite");
             MakeServersDatabase(dir, file);
             return file;
         },
         // Room for the line on standard error, none for the index of the
         // write-ahead log that even a read of the file makes beside it.
         "disk I/O error", {false, 512}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string file = row.make(dir);
        const std::string before = FileBytes(file);
        ASSERT_FALSE(before.empty() && std::string(row.name) != "a read-only folder");
        RunResult run = RunProgram({"--listen", "127.0.0.1:0", "--db", file}, dir.Path(), row.limits);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out, "");
        // One line: the program's name, the file, the reason.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.rfind("pyrel-backend: " + file + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(row.reason), std::string::npos) << run.err;
        EXPECT_EQ(FileBytes(file), before);
        EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
        if (!row.filesBeside) {
            EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
            EXPECT_FALSE(std::filesystem::exists(file + "-shm"));
        }
    }
}

// A refused start leaves nothing that stops the next one: refused for the
// file's mode, the mode mended, the next start works and has the scores
// (before, the refused start's read left read-only -shm and -wal files
// beside the file, and every later start failed with "attempt to write a
// readonly database" until the -shm file was deleted by hand).
TEST(BackendStartup, ARefusedReadOnlyStartThenTheModeMendedStarts) {
    TempDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);  // the unprivileged user's folder
    const std::string file = dir.File("scores.sqlite");
    const ChildLimits asUser{true, -1};
    const std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--db", file, "--game",
                                           std::string(kGameId) + ":" + kGameKey};
    auto post = [](const ServerProcess& server, const std::string& player) {
        return Http("POST",
                    "http://127.0.0.1:" + std::to_string(server.Port()) + "/api/games/" + kGameId + "/leaderboards/b",
                    R"({"playerName":"A","value":5})", {FloxHeader(player)});
    };
    {
        ServerProcess server;
        std::string line;
        ASSERT_TRUE(server.Start(args, dir.File("first.stderr"), line, asUser)) << line;
        ASSERT_EQ(post(server, "a").status, 200);
        ASSERT_EQ(server.Stop(SIGTERM), 0);
    }
    using std::filesystem::perms;
    std::filesystem::permissions(file, perms::owner_read | perms::group_read | perms::others_read);
    const RunResult refused = RunProgram(args, dir.Path(), asUser);
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("cannot be written"), std::string::npos) << refused.err;
    for (const char* beside : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(std::filesystem::exists(file + beside)) << beside;

    std::filesystem::permissions(file, perms::owner_read | perms::owner_write);
    ServerProcess server;
    std::string line;
    ASSERT_TRUE(server.Start(args, dir.File("second.stderr"), line, asUser)) << line << FileBytes(dir.File("second.stderr"));
    EXPECT_EQ(post(server, "b").status, 200);
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    EXPECT_EQ(QueryCount(file, "SELECT count(*) FROM scores"), 2);
}

// A write the disk cannot take is refused with 503 (the client keeps it
// queued), stores nothing and names the fault; once there is room again the
// same post is stored, once.
TEST(BackendStorage, AFullDiskRefusesTheWriteUntilThereIsRoom) {
    TempDir dir;
    const std::string db = dir.File("scores.sqlite");
    ServerProcess server;
    std::string line;
    ASSERT_TRUE(server.Start({"--listen", "127.0.0.1:0", "--db", db, "--game", std::string(kGameId) + ":" + kGameKey},
                             dir.File("stderr"), line, ChildLimits{false, 1LL << 30}))
        << line;
    const std::string url =
        "http://127.0.0.1:" + std::to_string(server.Port()) + "/api/games/" + kGameId + "/leaderboards/b";
    auto post = [&](const std::string& player) {
        return Http("POST", url, R"({"playerName":"A","value":5})", {FloxHeader(player)});
    };
    ASSERT_EQ(post("a").status, 200);
    // No file the server writes may grow now: the write-ahead log cannot
    // take the next commit.
    const auto wal = static_cast<long long>(std::filesystem::file_size(db + "-wal"));
    ASSERT_TRUE(server.SetFileSizeLimit(wal));
    HttpReply full = post("b");
    EXPECT_EQ(full.status, 503) << full.body;
    EXPECT_EQ(Member(JsonDoc(full.body).obj, "message"), "Storage full, try again later");
    ASSERT_TRUE(server.SetFileSizeLimit(-1));
    EXPECT_EQ(QueryCount(db, "SELECT count(*) FROM scores WHERE player_id = 'b'"), 0);
    EXPECT_EQ(post("b").status, 200);
    EXPECT_EQ(QueryCount(db, "SELECT count(*) FROM scores WHERE player_id = 'b'"), 1);
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    EXPECT_NE(FileBytes(dir.File("stderr")).find("storage error: "), std::string::npos) << FileBytes(dir.File("stderr"));
}

}  // namespace
}  // namespace backend_test
