// The game's online client end to end: the test build's pyrel runs a
// scenario that calls the client's scripts, against a loopback HTTP server
// that records what the client sends and answers as each test says, or
// against the game's own embedded backend server.
//
// Callbacks are the client's own log scripts, so what a game script would
// receive shows on the console: flox_log_info(x) writes "Flox: [Info] x",
// flox_log_error(a, b) "Flox: [Error] a : b".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

#include "OnlineClient_TestSupport.h"

namespace {

using namespace program_test;
using namespace online_test;

// Used with regex_match, so the whole header has to fit, in this order. A guest has an id of 16
// letters or digits and neither authId nor authToken; a login adds those, so this pattern also
// proves that nobody is logged in.
const std::regex kXFlox(R"(\{"player":\{"id":"[0-9A-Za-z]{16}","authType":"guest"\},)"
                        R"("dispatchTime":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ",)"
                        R"("sdk":\{"type":"ksl","version":"0\.5\.3"\},"bodyCompression":"none",)"
                        R"("gameKey":"TestKey012345678"\})");

// ---- wire -------------------------------------------------------------------------------

TEST_F(OnlineClient, ReportsEachStartWithThePreviousRunsSummary)
{
    // Both runs work in the fixture's folder, so the second one finds the state that this one
    // saved. That is where the summary of the previous run comes from.
    ScenarioRun first = Run(Init() + "at 30 end\n");
    ASSERT_EQ(first.run.exitCode, 0) << first.run.output;
    EXPECT_EQ(Count(first.run.output, "Flox: [Info] Game Started"), 1u) << first.run.output;
    EXPECT_EQ(Count(first.run.output, "Flox has been initialized"), 1u) << "by the game's start-up\n" << first.run.output;
    std::vector<LoopbackRequest> logs = To("logs");
    ASSERT_EQ(logs.size(), 1u) << first.run.output;
    EXPECT_EQ(logs[0].method, "POST");
    EXPECT_EQ(logs[0].Header("Content-Type"), "application/json");
    EXPECT_TRUE(std::regex_match(logs[0].Header("X-Flox"), kXFlox)) << logs[0].Header("X-Flox");
    const std::regex firstBody(R"(\{ "[a-zA-Z]+": .* \})");
    EXPECT_TRUE(std::regex_match(logs[0].body, firstBody)) << logs[0].body;
    for (const char* key : {"\"installationId\": \"", "\"startTime\": \"", "\"gameVersion\": \"0.0.9\"",
                            "\"languageCode\": \"", "\"deviceInfo\": { ", "\"os\": \"Windows\"", "\"resolution\": \""})
        EXPECT_NE(logs[0].body.find(key), std::string::npos) << key << " in " << logs[0].body;
    // There is no earlier run to sum up yet, so the first report has no log to pass on.
    EXPECT_EQ(logs[0].body.find("lastLog"), std::string::npos) << logs[0].body;
    std::smatch start;
    // The delimiter re is needed because the pattern itself contains a closing parenthesis
    // followed by a quote, which would end a plain raw string.
    ASSERT_TRUE(std::regex_search(logs[0].body, start, std::regex(R"re("startTime": "([^"]+)")re")));
    const std::string firstStart = start[1].str();

    ScenarioRun second = Run(Init() + "at 30 end\n");
    ASSERT_EQ(second.run.exitCode, 0) << second.run.output;
    logs = To("logs");
    ASSERT_EQ(logs.size(), 2u) << second.run.output;
    const std::string& body = logs[1].body;
    // With a single earlier run, the first start and the last start are the same moment, so both
    // fields have to repeat the time captured from the first report.
    EXPECT_NE(body.find("\"firstStartTime\": \"" + firstStart + "\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"lastStartTime\": \"" + firstStart + "\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"lastDuration\": "), std::string::npos) << body;
    EXPECT_TRUE(std::regex_search(body, std::regex(R"("lastLog": \[ \{ .*"message": "Game Started")"))) << body;
    // The same installation and player in both runs.
    EXPECT_EQ(logs[0].Header("X-Flox").substr(0, 40), logs[1].Header("X-Flox").substr(0, 40));
}

TEST_F(OnlineClient, PostsScoresAsTextAndLoadsByScopeOrPlayers)
{
    // The two posts go to one board and the three loads to three different targets, so To can pick
    // out each load by its address. The lists are made in frame 1 and still exist when the loads
    // of frames 31 and 32 use them.
    const ScenarioRun r = Run(Init() +
                              "at 1 call flox_leaderboard_post args \"ab\" 1234.4 \"ab\"\n"
                              "at 1 call flox_leaderboard_post args \"ab\" -7 \"ab\"\n"
                              "at 1 call ds_list_create as ids\n"
                              "at 1 call ds_list_add args ids \"a\" \"b\"\n"
                              "at 1 call ds_list_create as amp\n"
                              "at 1 call ds_list_add args amp \"a&b\"\n"
                              "at 30 call flox_leaderboard_load self caller args \"lb\" \"allTime\" flox_log_info flox_log_error\n"
                              "at 31 call flox_leaderboard_load self caller args \"lb\" ids flox_log_info flox_log_error\n"
                              "at 32 call flox_leaderboard_load self caller args \"lb\" amp flox_log_info flox_log_error\n"
                              "at 60 end\n");
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
    const std::vector<LoopbackRequest> posts = To("leaderboards/ab");
    ASSERT_EQ(posts.size(), 2u) << r.run.output;
    // The score travels as a string without its fraction: 1234.4 becomes "1234". Rounding and
    // cutting off give the same text here, so this check does not tell them apart.
    EXPECT_EQ(posts[0].body, R"({ "playerName": "ab", "value": "1234" })");
    EXPECT_EQ(posts[1].body, R"({ "playerName": "ab", "value": "-7" })");
    // A scope becomes the parameter t, a list becomes one p for each player. The ampersand inside
    // the id "a&b" has to be written as %26, or the server would read it as the start of another
    // parameter.
    for (const char* target : {"leaderboards/lb?t=allTime", "leaderboards/lb?p=a&p=b", "leaderboards/lb?p=a%26b"}) {
        const std::vector<LoopbackRequest> loads = To(target);
        ASSERT_EQ(loads.size(), 1u) << target << "\n" << r.run.output;
        EXPECT_EQ(loads[0].method, "GET");
        EXPECT_EQ(loads[0].body, "");
        EXPECT_EQ(loads[0].Header("Content-Type"), "application/json");
        // None of these targets was loaded before, so the client has no ETag to offer.
        EXPECT_FALSE(loads[0].Has("If-None-Match"));
    }
}

TEST_F(OnlineClient, SendsLoginsEntitiesAndQueriesInTheirOwnForm)
{
    // The id p1 and the token tok1 appear nowhere in the scenario. Finding them in a later header
    // therefore shows that the client took them over from this reply.
    Answer("authenticate",
           HttpReply(200, R"({"id":"p1","type":".player","authToken":"tok1",)"
                          R"("entity":{"createdAt":"2020-01-02T03:04:05Z","updatedAt":"2020-01-02T03:04:05Z"}})"));
    // The login goes out in frame 1 and the entity calls wait until frame 30, which gives the
    // reply time to arrive before they are sent. The quote in the key is escaped once for C++ and
    // once for the scenario, so the script receives k"ey.
    const ScenarioRun r = Run(Init() +
                              "at 1 call flox_player_login_key self caller args \"k\\\"ey\" flox_log_info flox_log_error\n"
                              "at 30 call flox_entity_create args \"Item\" as item\n"
                              "at 30 call flox_entity_set args item \"name\" \"x/y\"\n"
                              "at 30 call flox_entity_save self caller args item flox_log_info flox_log_error\n"
                              "at 31 call flox_query_begin args \"Item\"\n"
                              "at 31 call flox_query_where args \"level == ? AND name == ?\" \"3\" \"bob\"\n"
                              "at 31 call flox_query_find self caller args flox_log_info flox_log_error\n"
                              "at 32 call ds_list_create as names\n"
                              "at 32 call ds_list_add args names \"a\" \"b\"\n"
                              "at 32 call flox_query_begin args \"Item\"\n"
                              "at 32 call flox_query_where args \"name IN ?\" names\n"
                              "at 32 call flox_query_find self caller args flox_log_info flox_log_error\n"
                              "at 60 end\n");
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
    const std::vector<LoopbackRequest> logins = To("authenticate");
    ASSERT_EQ(logins.size(), 1u) << r.run.output;
    // The login still carries the guest's own id of 16 characters; p1 replaces it when the reply
    // is in. The quote inside the key must arrive escaped, or the body would not be valid JSON.
    EXPECT_TRUE(std::regex_match(logins[0].body,
                                 std::regex(R"(\{"authType":"key","id":"[0-9A-Za-z]{16}","authId":"k\\"ey"\})")))
        << logins[0].body;
    // Later requests carry the key login's identity and token.
    const std::vector<LoopbackRequest> all = server.Requests();
    const LoopbackRequest& last = all.back();
    EXPECT_NE(last.Header("X-Flox").find(R"({"player":{"id":"p1","authType":"key","authId":"k\"ey","authToken":"tok1"})"),
              std::string::npos)
        << last.Header("X-Flox");
    // The requests are recognised by method, target and body and not by position, so the order in
    // which they arrive does not matter. A flag that stays false means that no request had the
    // expected form.
    bool saved = false, query = false, in = false;
    for (const LoopbackRequest& q : all) {
        if (q.method == "PUT" && q.target.rfind(Root() + "entities/Item/", 0) == 0) {
            saved = true;
            // The type is part of the path, entities/Item/, and must not be repeated in the body.
            // The slash in x/y is sent as \/, which JSON reads as a plain slash.
            EXPECT_EQ(q.body.find("\"type\""), std::string::npos) << q.body;
            EXPECT_NE(q.body.find("\"name\": \"x\\/y\""), std::string::npos) << q.body;
            EXPECT_TRUE(std::regex_search(q.body, std::regex(R"("createdAt": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")"))) << q.body;
        }
        if (q.method == "POST" && q.target == Root() + "entities/Item") {
            // The values take the place of the question marks in order and without quotes: "3" and
            // "bob" give level == 3 AND name == bob.
            if (q.body == R"({"offset":0,"limit":8,"where":"level == 3 AND name == bob"})") query = true;
            // A list becomes a JSON array inside the condition. Its brackets, quotes and comma
            // each get a backslash first, and the JSON encoding of the body then escapes those
            // backslashes and quotes again, so one quote ends up behind three backslashes.
            if (q.body == R"({"offset":0,"limit":8,"where":"name IN \\[\\\"a\\\"\\,\\\"b\\\"\\]"})") in = true;
        }
    }
    EXPECT_TRUE(saved) << r.run.output;
    EXPECT_TRUE(query) << r.run.output;
    EXPECT_TRUE(in) << r.run.output;
}

// ---- replies ----------------------------------------------------------------------------

TEST_F(OnlineClient, RepliesReachTheCallerOrItsErrorScript)
{
    // Answers given for one target are used in order: the first load gets the list with its ETag,
    // the second gets the 304 of the next line.
    Answer("leaderboards/lb?t=allTime", HttpReply(200, R"([{"playerName":"A","value":"5"}])", {"ETag: \"v1\""}));
    Answer("leaderboards/lb?t=allTime", HttpReply(304, "", {"ETag: \"v1\""}));
    // This board was never loaded, so its 304 refers to a list the client does not have and has to
    // end in the error script.
    Answer("leaderboards/none?t=allTime", HttpReply(304, ""));
    // The first time reply is valid JSON with status 200 but has no time field. The second one is
    // good, so the last call of the scenario also shows that the client still works after all the
    // errors before it.
    Answer("time", HttpReply(200, R"({"now":"x"})"));
    Answer("time", HttpReply(200, R"({"time":"2017-04-06T09:05:07.5+02:00"})"));
    // The two 500 replies differ in the message field. With it the error script gets the server's
    // text, without it the word Unknown.
    Answer("leaderboards/e1?t=x", HttpReply(500, R"({"message":"m"})"));
    Answer("leaderboards/e2?t=x", HttpReply(500, "{}"));
    LoopbackReply closed;
    closed.raw = "";
    Answer("leaderboards/e3?t=x", closed);
    // Each call after the replies to the one before it (the second load
    // then carries the first one's ETag).
    const ScenarioRun r = Run(Init() +
                              "at 30 call flox_leaderboard_load self caller args \"lb\" \"allTime\" flox_log_info flox_log_error\n"
                              "at 40 settle\n"
                              "at 40 call flox_leaderboard_load self caller args \"lb\" \"allTime\" flox_log_info flox_log_error\n"
                              "at 50 settle\n"
                              "at 50 call flox_leaderboard_load self caller args \"none\" \"allTime\" flox_log_info flox_log_error\n"
                              "at 60 settle\n"
                              "at 60 call flox_get_time self caller args flox_log_info flox_log_error\n"
                              "at 70 settle\n"
                              "at 70 call flox_leaderboard_load self caller args \"e1\" \"x\" flox_log_info flox_log_error\n"
                              "at 80 settle\n"
                              "at 80 call flox_leaderboard_load self caller args \"e2\" \"x\" flox_log_info flox_log_error\n"
                              "at 90 settle\n"
                              "at 90 call flox_leaderboard_load self caller args \"e3\" \"x\" flox_log_info flox_log_error\n"
                              "at 100 settle\n"
                              "at 100 call flox_get_time self caller args flox_log_info flox_log_error\n"
                              "at 130 settle\n"
                              "at 130 end\n");
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
    const std::vector<LoopbackRequest> loads = To("leaderboards/lb?t=allTime");
    ASSERT_EQ(loads.size(), 2u) << r.run.output;
    // The ETag goes back exactly as it came, its quotes included.
    EXPECT_EQ(loads[1].Header("If-None-Match"), "\"v1\"");
    const std::string& out = r.run.output;
    // Both loads give a list, the 304 a fresh copy of the cached one; the
    // good time reply its date (42831.2952 is 2017-04-06 07:05:07 UTC).
    EXPECT_EQ(Lines(out, "Flox: [Info] ").size() - Lines(out, "Game Started").size(), 3u) << out;
    // The time 09:05:07.5 at +02:00 is 07:05:07 UTC, or 25507 of the day's 86400 seconds, about
    // 0.2952. The console shows two decimals, hence 42831.30.
    EXPECT_EQ(Count(out, "Flox: [Info] 42831.30"), 1u) << out;
    // The body of the 304 is empty, so nothing stands between the two spaces in front of the last
    // colon.
    EXPECT_EQ(Count(out, "Flox: [Error] Invalid response from Flox server:  : 304"), 1u) << out;
    // Status 200 is not enough: a reply of the wrong shape goes to the error script with its body
    // and its status.
    EXPECT_EQ(Count(out, "Flox: [Error] Invalid response from Flox server: {\"now\":\"x\"} : 200"), 1u) << out;
    EXPECT_EQ(Count(out, "Flox: [Error] m : 500"), 1u) << out;
    EXPECT_EQ(Count(out, "Flox: [Error] Unknown : 500"), 1u) << out;
    // No status line arrived from the server, so the error script gets 0, which is not an HTTP
    // status.
    EXPECT_EQ(Count(out, "Flox: [Error] Flox server unreachable : 0"), 1u) << out;
    // No reply put the client in its failed state: the last request still went out.
    EXPECT_EQ(To("time").size(), 2u);
    EXPECT_EQ(Count(out, "A fatal error occurred"), 0u) << out;
}

TEST_F(OnlineClient, AFailedLoadPassesTheCachedList)
{
    // The first load fills the cache and the second one fails. The name C occurs in this reply
    // alone, so finding it later proves that the error script was handed the cached list.
    Answer("leaderboards/lb?t=allTime", HttpReply(200, R"([{"playerName":"C","value":"8"}])", {"ETag: \"v\""}));
    // A numeric message, so that i_flox_debug_message as onError writes
    // (message = level 1) the status and the list it is given.
    Answer("leaderboards/lb?t=allTime", HttpReply(500, R"({"message":1})"));
    std::string scenario =
        Init() +
        "at 10 call flox_leaderboard_load self caller args \"lb\" \"allTime\" flox_log_info flox_log_error\n"
        "at 40 call flox_leaderboard_load self caller args \"lb\" \"allTime\" flox_log_info i_flox_debug_message\n";
    // The scenario is written before the client chooses an index for its list. It therefore
    // encodes a copy for each index from 1 to 12, and the test picks the right line afterwards.
    for (int i = 1; i <= 12; ++i)
        scenario += "at 70 call i_flox_leaderboard_scores args " + std::to_string(i) + " as c" + std::to_string(i) +
                    "\nat 70 call list_json_encode args c" + std::to_string(i) + "\n";
    const ScenarioRun r = Run(scenario + "at 71 end\n");
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
    std::smatch given;
    // The debug script writes the status and then the index of the list it was given; the captured
    // number is that index.
    ASSERT_TRUE(std::regex_search(r.run.output, given, std::regex(R"(Flox: 500 (\d+)\n)"))) << r.run.output;
    std::vector<std::string> texts;
    for (const std::string& line : r.lines)
        if (line.find("\"call\":\"list_json_encode\"") != std::string::npos) texts.push_back(line);
    ASSERT_EQ(texts.size(), 12u);
    EXPECT_NE(texts.at(std::stoi(given[1]) - 1).find(R"(\"playerName\": \"C\")"), std::string::npos)
        << texts.at(std::stoi(given[1]) - 1);
}

// ---- the service queue ------------------------------------------------------------------

TEST_F(OnlineClient, QueueKeepsTransientFailuresAndDropsPermanentOnes)
{
    // 503 is a transient failure: the post stays in the queue and is written to the state file for
    // the next run.
    Answer("leaderboards/q", HttpReply(503, "{}"));
    const ScenarioRun first = Run(Init() + "at 1 call flox_leaderboard_post args \"q\" 1 \"a\"\nat 40 end\n");
    ASSERT_EQ(first.run.exitCode, 0) << first.run.output;
    EXPECT_EQ(To("leaderboards/q").size(), 1u);
    EXPECT_EQ(Count(first.run.output, "[Info] Flox server not reachable (device probably offline). HttpStatus: 503"), 1u)
        << first.run.output;
    EXPECT_NE(StateText(folder).find("leaderboards/q"), std::string::npos) << StateText(folder);

    {
        // The answers are shared with the server, so they are changed under the mutex. Assigning a
        // whole list removes the old 503, which would otherwise still be there for the resent
        // post.
        std::lock_guard<std::mutex> lock(mutex);
        answers["leaderboards/q"] = {HttpReply(200, "{}")};
        answers["leaderboards/bad"] = {HttpReply(400, "{}")};
    }
    // The next run's report goes first (it stalls behind nothing), then the
    // kept post once, then the new one is refused for good.
    const ScenarioRun second = Run(Init() + "at 40 call flox_leaderboard_post args \"bad\" 1 \"a\"\nat 90 end\n");
    ASSERT_EQ(second.run.exitCode, 0) << second.run.output;
    // The count covers both runs: one attempt answered 503 in the first, one answered 200 in the
    // second.
    EXPECT_EQ(To("leaderboards/q").size(), 2u) << second.run.output;
    EXPECT_EQ(To("leaderboards/bad").size(), 1u) << second.run.output;
    // 400 is a permanent failure, so the post is dropped with a warning. The reply has no message
    // field, hence Unknown.
    EXPECT_EQ(Count(second.run.output, "[Warning] Flox service queue request failed: Unknown, HttpStatus: 400"), 1u)
        << second.run.output;
    // Neither post may remain: one was delivered, the other refused for good.
    EXPECT_EQ(StateText(folder).find("leaderboards/"), std::string::npos) << StateText(folder);
    // The word struct is required here, because the function stat hides the type of the same name.
    struct stat st {};
    ASSERT_EQ(stat(folder.File(std::string("save/Pyrel/Flox.") + kGame + ".data").c_str(), &st), 0);
    // The mask removes the file type bits. What is left must be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(OnlineClient, HeldRequestsWaitForTheHeadAndLoginsForTheirReply)
{
    // The session report, the head of the queue, answered after 2 s.
    LoopbackReply held = HttpReply(200, "{}");
    // The reply stays back until the test calls Release, so the test decides how long the head of
    // the queue is in flight.
    held.hold = true;
    Answer("logs", held);
    Answer("authenticate", HttpReply(200, R"({"id":"p2","type":".player","authToken":"t2",)"
                                          R"("entity":{"createdAt":"2020-01-02T03:04:05Z","updatedAt":"2020-01-02T03:04:05Z"}})"));
    // At frame 30 the time request of frame 5 still waits among the held
    // ones, and the server has seen the report alone.
    Started run = SpawnRun(Init() +
                           "at 5 call flox_get_time self caller args flox_log_info flox_log_error\n"
                           "at 30 call flox_get as flox\n"
                           "at 30 call variable_instance_get args flox \"_serviceRequestsAwaitingQueueCompletion\" as held\n"
                           "at 30 call ds_list_size args held\n"
                           "at 300 call flox_player_login_key self caller args \"k\" flox_log_info flox_log_error\n"
                           "at 300 call flox_leaderboard_post args \"after\" 1 \"a\"\n");
    // The order of the next steps matters. The report has to be at the server and the time request
    // among the held ones before the requests are counted; counted earlier, a single request would
    // prove nothing.
    ASSERT_TRUE(server.WaitForRequests(1));
    ASSERT_TRUE(WaitForDump(R"({"frame":30,"call":"ds_list_size","result":1})")) << ReadAll(folder.File("dumps.jsonl"));
    EXPECT_EQ(server.RequestCount(), 1u) << "nothing goes out while the head is in flight";
    server.Release();
    // The four are the report, the time request, the login and the post. The scenario has no end
    // command, so the program must be killed; the outcome is stored first and checked after Kill,
    // so that a failure does not leave it running.
    const bool all = server.WaitForRequests(4);
    const ProgramRun r = Kill(run);
    ASSERT_TRUE(all) << r.output;
    const std::vector<LoopbackRequest> requests = server.Requests();
    std::vector<std::string> order;
    // The common root is cut off, which leaves the short names used in the comparison below.
    for (const LoopbackRequest& q : requests) order.push_back(q.target.substr(Root().size()));
    // The two held immediate requests go out in one End Step, on the HTTP
    // layer's worker threads, so they may reach the server in either order.
    ASSERT_EQ(order.size(), 4u) << r.output;
    if (order[1] == "authenticate") std::swap(order[1], order[2]);
    EXPECT_EQ(order, (std::vector<std::string>{"logs", "time", "authenticate", "leaderboards/after"})) << r.output;
    // The post made during the login went out once, with the new player.
    EXPECT_NE(requests.back().Header("X-Flox").find(R"("id":"p2","authType":"key","authId":"k","authToken":"t2")"),
              std::string::npos)
        << requests.back().Header("X-Flox");
}

TEST_F(OnlineClient, APostInTheStateFileWhenTheGameIsKilledGoesOutNextRun)
{
    // The post gets no reply at all, so it is still in flight when the program is killed and the
    // client cannot know whether it was delivered.
    LoopbackReply never;
    never.never = true;
    Answer("leaderboards/k", never);
    Started run = SpawnRun(Init() + "at 1 call flox_leaderboard_post args \"k\" 9 \"a\"\n");
    // Both conditions are needed before the kill: the server has seen the post, and the state file
    // already contains it. Killed before the file was written, the post would be lost.
    const bool saved = WaitUntil(
        [&] { return To("leaderboards/k").size() == 1 && StateText(folder).find("leaderboards/k") != std::string::npos; },
        std::chrono::milliseconds(50));
    Kill(run);
    ASSERT_TRUE(saved);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Replaces the answer that never comes, so that the next run can finish the post and take
        // it out of the queue.
        answers["leaderboards/k"] = {HttpReply(200, "{}")};
    }
    const ScenarioRun next = Run(Init() + "at 60 end\n");
    ASSERT_EQ(next.run.exitCode, 0) << next.run.output;
    // One request from the killed run and one from the next. A post without a reply is repeated,
    // so a server can receive the same score twice.
    EXPECT_EQ(To("leaderboards/k").size(), 2u) << "sent again once";
    EXPECT_EQ(StateText(folder).find("leaderboards/k"), std::string::npos);
}

TEST_F(OnlineClient, AQueuedSaveReplacesTheQueuedOnesOfItsPathButNotTheHead)
{
    LoopbackReply held = HttpReply(200, "{}");
    held.hold = true;
    // The entity's id is made during the run and is part of the path, so the answer is given for a
    // pattern and not for one address.
    Answer("entities/*", held);
    Started run = SpawnRun(Init() +
                                 "at 1 call flox_entity_create args \"Item\" as item\n"
                                 "at 1 call flox_entity_set args item \"n\" 1\n"
                                 "at 1 call flox_entity_save_queued args item\n"
                                 "at 400 call flox_entity_set args item \"n\" 2\n"
                                 "at 400 call flox_entity_save_queued args item\n"
                                 "at 400 call flox_entity_set args item \"n\" 3\n"
                                 "at 400 call flox_entity_save_queued args item\n"
                                 // Each frame waits for the replies to what the one
                                 // before sent: by frame 404 every save has gone out.
                                 "at 401 settle\nat 402 settle\nat 403 settle\n"
                                 "at 404 call flox_get\n");
    ASSERT_TRUE(server.WaitForRequests(2));  // the report, the first save
    // The later saves have to be made while the first one is still in flight. If its reply went
    // out sooner, the save with n = 2 could become the head itself and would then be sent.
    const bool queued = WaitForDump(R"({"frame":400,"call":"flox_entity_save_queued")");
    // Two saves are answered, n = 1 and n = 3. The one with n = 2 never reaches the server.
    server.Release(2);
    const bool sent = WaitForDump(R"({"frame":404,"call":"flox_get")");
    const ProgramRun r = Kill(run);
    ASSERT_TRUE(queued) << r.output;
    ASSERT_TRUE(sent) << r.output;
    std::vector<std::string> puts;
    for (const LoopbackRequest& q : server.Requests())
        if (q.method == "PUT") puts.push_back(q.body.substr(q.body.find("\"n\": "), 13));
    // n = 1 was already on its way and stays as it is. n = 2 was waiting, so n = 3 for the same
    // path takes its place.
    EXPECT_EQ(puts, (std::vector<std::string>{"\"n\": 1.000000", "\"n\": 3.000000"})) << r.output;
}

// ---- failed state, initialisation ---------------------------------------------------------

TEST_F(OnlineClient, FailedStateRefusesEachRequestOnItsOwnStepAndStillSaves)
{
    // The error raised by flox_die is expected, so the scenario has to announce it first. The
    // three time requests are made in one frame to show that each gets its own error call and none
    // is swallowed by another.
    const ScenarioRun r = Run(Init() +
                              "at 30 error ignore\n"
                              "at 30 call flox_die args \"stop\"\n"
                              "at 31 call flox_get_time self caller args flox_log_info flox_log_error\n"
                              "at 31 call flox_get_time self caller args flox_log_info flox_log_error\n"
                              "at 31 call flox_get_time self caller args flox_log_info flox_log_error\n"
                              "at 31 call flox_leaderboard_post args \"kept\" 1 \"a\"\n"
                              "at 40 dump dialogs\n"
                              "at 40 end\n");
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_EQ(Count(r.run.output, "Flox: [Error] A fatal error occurred : 0"), 3u) << r.run.output;
    // The requests are refused inside the client; the server sees none of them.
    EXPECT_EQ(To("time").size(), 0u);
    // A queued post is not refused. It is kept in the state file, where a later run can find it.
    EXPECT_NE(StateText(folder).find("leaderboards/kept"), std::string::npos) << StateText(folder);
}

TEST_F(OnlineClient, InitRefusesBadArgumentsAndASecondCall)
{
    // The game's start-up readied the client it made: the calls go to a new
    // one, as it is before any initialisation.
    const ScenarioRun r = Run("at 0 call flox_get as started\nat 0 call instance_destroy self started\n"
                              "at 0 error ignore\nat 0 error ignore\nat 0 error ignore\nat 0 error ignore\n"
                              "at 0 call flox_init args 5 \"TestKey012345678\" \"0.0.9\"\n"
                              "at 0 call flox_init args \"TestGame01234567\" \"\" \"0.0.9\"\n"
                              "at 0 call flox_init args \"TestGame01234567\" \"TestKey012345678\" 0.4\n"
                              "at 1 call flox_init args \"TestGame01234567\" \"TestKey012345678\" \"\"\n"
                              "at 2 error ignore\n"
                              "at 2 call flox_init args \"TestGame01234567\" \"TestKey012345678\" \"\"\n"
                              "at 3 create con_LevelSelect 0 0 as caller\n"
                              "at 3 call flox_get_time self caller args flox_log_info flox_log_error\n"
                              "at 10 end\n");
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
    std::vector<std::string> results;
    // The marker "result": has nine characters, so the single character behind it is the 0 or 1
    // that flox_init returned.
    for (const std::string& line : r.lines)
        if (line.find("\"call\":\"flox_init\"") != std::string::npos)
            results.push_back(line.substr(line.find("\"result\":") + 9, 1));
    // An id that is a number, an empty key and a version that is a number are refused. The fourth
    // call succeeds although its version is an empty string, and the fifth is refused because the
    // client is initialised by then.
    EXPECT_EQ(results, (std::vector<std::string>{"0", "0", "0", "1", "0"})) << r.run.output;
    // The time request of frame 3 gets the fatal error although the call in frame 1 had succeeded,
    // so the client is in its failed state after the refused second call.
    EXPECT_EQ(Count(r.run.output, "Flox: [Error] A fatal error occurred : 0"), 1u) << r.run.output;
}

// ---- cache, writes, leaks ---------------------------------------------------------------

TEST_F(OnlineClient, CacheRemovesOnlyItsPathAndLoginsFailTheCachedGetsAfterThem)
{
    Answer("authenticate", HttpReply(200, R"({"id":"p4","type":".player",)"
                                          R"("entity":{"createdAt":"2020-01-02T03:04:05Z","updatedAt":"2020-01-02T03:04:05Z"}})"));
    // One board name is the beginning of the other. A removal that compared only the beginning of
    // the path would take the second entry out along with the first.
    Answer("leaderboards/qfsyr?t=allTime", HttpReply(200, "[]", {"ETag: \"a\""}));
    Answer("leaderboards/qfsyr-nvsby?t=allTime", HttpReply(200, "[]", {"ETag: \"b\""}));
    LoopbackReply notModified = HttpReply(304, "");
    notModified.hold = true;
    Answer("leaderboards/qfsyr-nvsby?t=allTime", notModified);
    // The 304 goes once the game has begun on the login's reply, so that
    // reply is in first.
    std::thread releaser([this] {
        // This has to run on a thread of its own, because Run does not return until the game has
        // ended, and the game needs the held reply before that.
        server.WaitForRequests(5);  // logs, two loads, the repeated load, the login
        WaitForText(folder.File("stdout.txt"), "Flox: Processing response for path = authenticate\n");
        server.Release();
    });
    const ScenarioRun r = Run(Init() +
                              "at 10 call flox_leaderboard_load self caller args \"qfsyr\" \"allTime\" flox_log_info flox_log_error\n"
                              "at 10 call flox_leaderboard_load self caller args \"qfsyr-nvsby\" \"allTime\" flox_log_info flox_log_error\n"
                              "at 40 call flox_get as flox\n"
                              "at 40 call i_flox_cache_remove self flox args \"leaderboards/qfsyr?t=allTime\"\n"
                              "at 40 call i_flox_cache_contains self flox args \"leaderboards/qfsyr-nvsby?t=allTime\"\n"
                              "at 41 call flox_leaderboard_load self caller args \"qfsyr-nvsby\" \"allTime\" flox_log_info flox_log_error\n"
                              "at 42 call flox_player_login_key self caller args \"k\" flox_log_info flox_log_error\n"
                              "at 400 end\n");
    // Joined before the first ASSERT: a failing ASSERT leaves the function, and destroying a
    // thread that was not joined ends the whole test program.
    releaser.join();
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
    // The result 1 says that the longer path is still cached after the shorter one was removed.
    EXPECT_NE(std::find(r.lines.begin(), r.lines.end(),
                        R"({"frame":40,"call":"i_flox_cache_contains","result":1})"),
              r.lines.end())
        << r.run.output;
    // The last request for this board is the repeated load, and the ETag "b" shows that it was
    // made from the surviving entry.
    EXPECT_EQ(To("leaderboards/qfsyr-nvsby?t=allTime").back().Header("If-None-Match"), "\"b\"");
    // When that load was sent, the list was in the cache. The login's reply came in before the
    // 304, and after it there is no list left to give, so the 304 ends as an error.
    EXPECT_EQ(Count(r.run.output, "Flox: [Error] Invalid response from Flox server:  : 304"), 1u) << r.run.output;
}

// Renames of the state file into place during a run that logs `entries`
// entries in frame 20, counted by inotify: each write's temporary file
// (".Flox.<id>.data.XXXXXX..." beside it) moved away, a name of its own, so
// no two events merge.
size_t StateWrites(const std::string& backendUrl, int entries)
{
    // A folder for each call, so that no run starts with the state of another and the counts can
    // be compared.
    ScratchFolder folder;
    const std::filesystem::path saves = folder.Path() / "save" / "Pyrel";
    // The folder must exist before it can be watched, and the watch must be in place before the
    // program starts, or its first writes would go uncounted.
    std::filesystem::create_directories(saves);
    // Without IN_NONBLOCK the read loop below would wait forever after the last event. IN_CLOEXEC
    // keeps the descriptor out of the program that is started.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Returns 0 when the watch cannot be set up. The calling test expects more than 0 for one
    // entry, so this does not pass as a count.
    if (fd < 0 || inotify_add_watch(fd, saves.c_str(), IN_MOVED_FROM) < 0) return 0;
    std::string scenario = Init();
    for (int i = 0; i < entries; ++i) scenario += "at 20 call flox_log_info args \"entry\"\n";
    // The kernel collects the events while the program runs; they are read when it has ended.
    const ScenarioRun r = RunScenario(folder, scenario + "at 30 end\n", BackendEnvironment(backendUrl));
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    size_t writes = 0;
    // The bytes are read as inotify_event structures, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            // One read can return several events of different lengths. Each is a fixed header
            // followed by len bytes of name, so the next one starts after both parts.
            const auto* event = reinterpret_cast<inotify_event*>(p);
            // len is 0 for an event without a name. The comparison at position 0 accepts names
            // that begin with the state file's temporary name and ignores other files.
            if (event->len && std::string(event->name).rfind(std::string(".Flox.") + kGame + ".data", 0) == 0) ++writes;
            p += sizeof(inotify_event) + event->len;
        }
    close(fd);
    return writes;
}

TEST_F(OnlineClient, TenLogEntriesInAFrameWriteTheStateAsOftenAsOne)
{
    const size_t one = StateWrites(server.Url(""), 1);
    EXPECT_GT(one, 0u);
    // Ten entries in one frame share one write; a write for each entry would give nine more.
    EXPECT_EQ(StateWrites(server.Url(""), 10), one);
    // Without an entry there is one write fewer, so the entries of the frame cost exactly one
    // write and the rest belongs to starting and ending the run.
    EXPECT_EQ(StateWrites(server.Url(""), 0), one - 1);
}

TEST_F(OnlineClient, LoadsWhoseLoaderIsGoneLeaveNothingBehind)
{
    // Each load's caller is destroyed right after the call; the first load's
    // reply is in before the first dump, the last's before the second.
    std::string scenario = Init();
    // The first load runs in frame 10, the others in frames 61 to 79. The dump of frame 50
    // therefore already includes the cached list, and the 19 later loads must not add anything to
    // it.
    for (int i = 0; i < 20; ++i) {
        const std::string f = std::to_string(i == 0 ? 10 : 60 + i), g = "g" + std::to_string(i);
        scenario += "at " + f + " create con_LevelSelect 0 0 as " + g + "\n";
        scenario += "at " + f + " call flox_leaderboard_load self " + g +
                    " args \"lb\" \"allTime\" flox_log_info flox_log_error\n";
        scenario += "at " + f + " call instance_destroy self " + g + "\n";
    }
    // The registry of map names is read as well, so that its index is known and it can be left out
    // of the comparison.
    scenario += "at 50 dump containers\nat 150 dump containers\nat 150 get global.__mapInfo\n";
    Answer("leaderboards/lb?t=allTime", HttpReply(200, R"([{"playerName":"A","value":"5"}])"));
    const ScenarioRun r = Run(scenario + "at 151 end\n");
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
    // All loads really went out. Without this check, equal dumps could also mean that nothing was
    // loaded.
    EXPECT_EQ(To("leaderboards/lb?t=allTime").size(), 20u);
    std::vector<std::string> dumps;
    for (const std::string& line : r.lines)
        if (line.find("\"containers\"") != std::string::npos) dumps.push_back(line.substr(line.find("\"containers\"")));
    ASSERT_EQ(dumps.size(), 2u) << r.run.output;
    std::string registry;
    // The index is the text between "value": with its eight characters and the closing brace.
    for (const std::string& line : r.lines)
        if (line.find(R"("get":"global.__mapInfo")") != std::string::npos)
            registry = line.substr(line.find("\"value\":") + 8, line.find('}') - line.find("\"value\":") - 8);
    ASSERT_FALSE(registry.empty()) << r.run.output;
    // The same containers of the same sizes (indexes move as the cache's
    // reply is replaced); the map-name registry is left out.
    auto sizes = [&registry](const std::string& dump, const std::string& kind) {
        std::vector<std::string> found;
        // Cuts out the array of one kind, from its name to the first closing bracket. The entries
        // contain no brackets of their own, so that one ends the array.
        const size_t from = dump.find("\"" + kind + "\":[");
        const std::string part = dump.substr(from, dump.find(']', from) - from);
        std::regex entry(R"re(\{"index":(\d+),"size":(\d+)\})re");
        // The registry's index counts among maps. Lists have numbers of their own, so a list with
        // the same number must not be skipped.
        for (std::sregex_iterator it(part.begin(), part.end(), entry), end; it != end; ++it)
            if (kind == "lists" || (*it)[1] != registry) found.push_back((*it)[2]);
        // Sorted because a replaced container may have a different index and so a different place
        // in the dump.
        std::sort(found.begin(), found.end());
        return found;
    };
    EXPECT_EQ(sizes(dumps[0], "lists"), sizes(dumps[1], "lists")) << dumps[0] << "\n" << dumps[1];
    EXPECT_EQ(sizes(dumps[0], "maps"), sizes(dumps[1], "maps")) << dumps[0] << "\n" << dumps[1];
    // The only info lines are those of the game start, so no callback ran for a loader that was
    // gone.
    EXPECT_EQ(Count(r.run.output, "Flox: [Info] "), Count(r.run.output, "[Info] Game Started")) << r.run.output;
}

// ---- secrets ----------------------------------------------------------------------------

TEST_F(OnlineClient, APasswordLoginLeavesThePasswordNowhere)
{
    Answer("authenticate", HttpReply(200, R"({"id":"p3","type":".player",)"
                                          R"("entity":{"createdAt":"2020-01-02T03:04:05Z","updatedAt":"2020-01-02T03:04:05Z"}})"));
    // The log level is set before the login, so whatever the client writes about that request at
    // this level is part of the output searched below. The post and the time request follow the
    // login to show what later headers carry.
    const ScenarioRun r = Run(Init() +
                              "at 1 call flox_get as flox\n"
                              "at 1 set flox.logLevel 5\n"
                              "at 2 call flox_player_login_email_password self caller args \"me@x\" \"Secr3tPw\" 1 flox_log_info flox_log_error\n"
                              "at 30 call flox_leaderboard_post args \"x\" 1 \"a\"\n"
                              "at 31 call flox_get_time self caller args flox_log_info flox_log_error\n"
                              "at 60 end\n");
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
    const std::vector<LoopbackRequest> logins = To("authenticate");
    ASSERT_EQ(logins.size(), 1u) << r.run.output;
    // The login request has to contain the password, and exactly one such request is expected. The
    // argument 1 appears as loginOnly.
    EXPECT_TRUE(std::regex_match(
        logins[0].body,
        std::regex(R"(\{"authType":"emailPwd","id":"[0-9A-Za-z]{16}","authId":"me@x","authToken":"Secr3tPw","loginOnly":true\})")))
        << logins[0].body;
    EXPECT_EQ(r.run.output.find("Secr3tPw"), std::string::npos) << r.run.output;
    EXPECT_EQ(r.run.output.find(kKey), std::string::npos);
    EXPECT_EQ(StateText(folder).find("Secr3tPw"), std::string::npos);
    // The new player's id is in the state file, so the file was written after the login. Without
    // this, an old or empty file would also pass the check before it.
    EXPECT_NE(StateText(folder).find("p3"), std::string::npos);
    for (const LoopbackRequest& q : server.Requests()) {
        if (q.target == Root() + "authenticate") continue;
        EXPECT_EQ(q.Header("X-Flox").find("Secr3tPw"), std::string::npos) << q.target << " " << q.Header("X-Flox");
    }
}

// ---- ids, dates, statuses -----------------------------------------------------------------

TEST_F(OnlineClient, MakesIdsReadsDatesAndClassesStatuses)
{
    // Each failing call has its own error ignore in its own frame. The calls run in the order in
    // which the test reads their results: five ids, one encoding, five decodings, six statuses and
    // three refused dates.
    const ScenarioRun r = Run(Init() +
                              "at 1 call flox_create_uid\n"
                              "at 1 call flox_create_uid args 8\n"
                              "at 1 call flox_create_uid args 0\n"
                              "at 1 call flox_create_uid args -1\n"
                              "at 1 call flox_create_uid args 3.9\n"
                              "at 2 call flox_date_encode args 42831.378553240741\n"
                              "at 2 call flox_date_decode args \"2017-04-06T09:05:07Z\"\n"
                              "at 2 call flox_date_decode args \"2017-04-06T09:05:07.345Z\"\n"
                              "at 2 call flox_date_decode args \"2017-4-6T9:5:7Z\"\n"
                              "at 2 call flox_date_decode args \"2017-04-06T09:05:07+02:00\"\n"
                              "at 2 call flox_date_decode args \"2017-04-06T09:05:07-05:30\"\n"
                              "at 3 call flox_http_status_is_success args 399\n"
                              "at 3 call flox_http_status_is_success args 400\n"
                              "at 3 call flox_http_status_is_success args 304\n"
                              "at 3 call flox_http_status_is_transient_error args 408\n"
                              "at 3 call flox_http_status_is_transient_error args \"503\"\n"
                              "at 3 call flox_http_status_is_transient_error args 0\n"
                              "at 4 error ignore\n"
                              "at 4 call flox_date_decode args \"2017-04-06T09:05:07+0530\"\n"
                              "at 5 error ignore\n"
                              "at 5 call flox_date_decode args \"1969-12-31T23:59:59Z\"\n"
                              "at 6 error ignore\n"
                              "at 6 call flox_date_decode args \"2017-02-30T00:00:00Z\"\n"
                              "at 7 dump dialogs\n"
                              "at 8 end\n");
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
    std::vector<std::string> results;
    for (const std::string& line : r.lines)
        if (line.find("\"call\":\"flox_") != std::string::npos) results.push_back(line.substr(line.find("\"result\":") + 9));
    // 5 + 1 + 5 + 6 + 3 results make 20. The checks below go by position, so a call added to the
    // scenario moves the indexes after it.
    ASSERT_EQ(results.size(), 20u) << r.run.output;
    EXPECT_TRUE(std::regex_match(results[0], std::regex(R"("[0-9a-zA-Z]{16}"\})"))) << results[0];
    EXPECT_TRUE(std::regex_match(results[1], std::regex(R"("[0-9a-zA-Z]{8}"\})"))) << results[1];
    EXPECT_EQ(results[2], "\"\"}");
    EXPECT_EQ(results[3], "\"\"}");
    // The length is cut down to a whole number: 3.9 gives three characters. Zero and -1 give an
    // empty id.
    EXPECT_TRUE(std::regex_match(results[4], std::regex(R"("[0-9a-zA-Z]{3}"\})"))) << results[4];
    // The fraction 0.378553240741 of a day is 32707 seconds, which is 9 hours, 5 minutes and 7
    // seconds.
    EXPECT_EQ(results[5], "\"2017-04-06T09:05:07Z\"}");
    // Decoded: 2017-04-06 09:05:07 UTC as the runner's date_create_datetime
    // makes it (42831.3785590...), the fraction dropped, the offsets taken off.
    const double base = std::stod(results[6]);
    // 0.378559027777 of a day is 32707.5 seconds, half a second more than the value encoded above.
    // The tolerance of 1e-7 days is less than 9 milliseconds, so that half second is part of what
    // is checked.
    EXPECT_NEAR(base, 42831.378559027777, 1e-7);
    EXPECT_NEAR(std::stod(results[7]), base, 1e-9);
    EXPECT_NEAR(std::stod(results[8]), base, 1e-9);
    // A zone ahead of UTC has the later clock, so its offset is subtracted. For -05:30 the next
    // line adds five and a half hours.
    EXPECT_NEAR(std::stod(results[9]), base - 2.0 / 24, 1e-9);
    EXPECT_NEAR(std::stod(results[10]), base + 5.5 / 24, 1e-9);
    // The minus sign has to reach the minutes too. With -5 and +30 the offset would come out as
    // four and a half hours.
    EXPECT_EQ(Count(r.run.output, "-05:30\n-5\n-30\n"), 1u) << r.run.output;
    // Results 11 to 16 in order: 399 and 304 count as success and 400 does not; 408 and 0 are
    // transient, while 503 given as a string is not.
    EXPECT_EQ(std::vector<std::string>(results.begin() + 11, results.begin() + 17),
              (std::vector<std::string>{"1}", "0}", "1}", "1}", "0}", "1}"}));
    // An offset without a colon, a date before 1970 and the 30th of February each raise an error
    // and return 0.
    for (int i : {17, 18, 19}) EXPECT_EQ(results[i], "0}") << i;
    EXPECT_EQ(Count(r.run.output, "Error decoding date string, datetime not valid '"), 3u) << r.run.output;
}

// ---- end to end -------------------------------------------------------------------------

// A post of 4321 as "ZZ", then two loads of the board the game shows: the
// first lists it with the guest's id, the second is answered 304 and gives
// the same list from the cache. The client is the one the game's start-up
// readied with the default setting's game id and key; backendUrl "" is the
// default setting's server: the game's embedded one.
void PostAndLoadTwice(const ScratchFolder& folder, const std::string& backendUrl)
{
    // The post has until frame 300 to reach the server, because the first load must already list
    // it. The second load follows 60 frames later, when the first one's list and ETag can be in
    // the cache.
    std::string scenario = std::string("at 0 seed 7\n") +
                           "at 0 create con_LevelSelect 0 0 as caller\n"
                           "at 1 call flox_leaderboard_post args \"qfsyr-nvsby\" 4321 \"ZZ\"\n"
                           "at 300 call flox_leaderboard_load self caller args \"qfsyr-nvsby\" \"allTime\" flox_log_info flox_log_error\n"
                           "at 360 call flox_leaderboard_load self caller args \"qfsyr-nvsby\" \"allTime\" flox_log_info flox_log_error\n";
    // The loader's lists by index: each index's copy (an empty list where
    // none is) as text.
    for (int i = 1; i <= 12; ++i)
        scenario += "at 420 call i_flox_leaderboard_scores args " + std::to_string(i) + " as c" + std::to_string(i) +
                    "\nat 420 call list_json_encode args c" + std::to_string(i) + "\n";
    scenario += "at 421 end\n";
    std::vector<std::string> setting;
    // With an empty backendUrl the variable is not set at all, so the game falls back to its
    // default setting.
    if (!backendUrl.empty()) setting.push_back("PYREL_BACKEND_URL=" + backendUrl);
    const ScenarioRun r = RunScenario(folder, scenario, setting);
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_EQ(Count(r.run.output, "Flox: [Info] Game Started"), 1u);
    if (backendUrl.empty()) {
        EXPECT_NE(r.run.output.find("Backend: embedded server on 127.0.0.1:"), std::string::npos) << r.run.output;
    }
    const std::vector<std::string> given = Lines(r.run.output, "Flox: [Info] ");
    std::vector<int> lists;
    // The game start line is skipped because it has no number and stoi would throw on it. In the
    // other lines the number after the closing bracket is the index of the list.
    for (const std::string& line : given)
        if (line.find("Game Started") == std::string::npos) lists.push_back(std::stoi(line.substr(line.find("] ") + 2)));
    ASSERT_EQ(lists.size(), 2u) << r.run.output;
    EXPECT_EQ(Count(r.run.output, "Caching response for path = leaderboards/qfsyr-nvsby?t=allTime"), 1u)
        << "the second load is answered 304\n" << r.run.output;
    std::vector<std::string> texts;
    for (const std::string& line : r.lines)
        if (line.find("\"call\":\"list_json_encode\"") != std::string::npos) texts.push_back(line);
    ASSERT_EQ(texts.size(), 12u) << r.run.output;
    std::string guest;
    for (const int list : lists) {
        const std::string& line = texts.at(list - 1);
        EXPECT_NE(line.find(R"(\"playerName\": \"ZZ\")"), std::string::npos) << line;
        // The board gives the score as a number, although a post sends it as a string.
        EXPECT_NE(line.find(R"(\"value\": 4321)"), std::string::npos) << line;
        std::smatch id;
        ASSERT_TRUE(std::regex_search(line, id, std::regex(R"(\\"playerId\\": \\"([0-9A-Za-z]{16})\\")"))) << line;
        // The first list sets the id and the second has to show the same one, as a copy from the
        // cache must.
        if (guest.empty()) guest = id[1];
        EXPECT_EQ(id[1], guest);
    }
}


TEST(OnlineClientEndToEnd, OnTheEmbeddedServerAScoreIsListedThenNotModified)
{
    // A build without the harness cannot run scenarios, so the test is skipped and not counted as
    // a failure.
    if (!HarnessBuiltIn(PYREL_EXE_PATH)) GTEST_SKIP() << "pyrel is built without RUNNER_TEST_HARNESS";
    ScratchFolder folder;
    PostAndLoadTwice(folder, "");
}

TEST(OnlineClientEndToEnd, OnPyrelBackendAScoreIsListedThenNotModified)
{
    if (!HarnessBuiltIn(PYREL_EXE_PATH)) GTEST_SKIP() << "pyrel is built without RUNNER_TEST_HARNESS";
    ScratchFolder folder, serverFolder;
    // Port 0 lets the system choose a free port, so the test cannot collide with another server.
    // The real address has to be read from the program's output.
    Started server = Spawn(PYREL_BACKEND_EXE,
                                 {"--listen", "127.0.0.1:0", "--db", serverFolder.File("scores.sqlite"), "--game",
                                  "PyrelLocalGame01:PyrelLocalKey001"},
                                 serverFolder);
    std::smatch address;
    std::string out;
    // The match keeps iterators into out and no copy of the text, so out is declared outside the
    // lambda and is not changed after the match.
    WaitUntil([&] {
        out = ReadAll(server.outFile);
        return std::regex_search(out, address, std::regex(R"(listening on ([0-9.]+:[0-9]+))"));
    }, std::chrono::milliseconds(25));
    // A failed search leaves the match empty with size 0; a good one holds the whole match and the
    // address, so 2.
    ASSERT_EQ(address.size(), 2u) << out << ReadAll(server.errFile);
    // An ASSERT that fails in there leaves only that function, so the server is still stopped
    // below.
    PostAndLoadTwice(folder, "http://" + address[1].str());
    kill(server.pid, SIGTERM);
    const ProgramRun stopped = Finish(server);
    // Exit code 0 shows that the server handles SIGTERM and ends in order; a process killed by the
    // signal would not return it.
    EXPECT_EQ(stopped.exitCode, 0) << stopped.output;
    // The board's name in this server's log proves that the requests arrived here and not at the
    // embedded server.
    EXPECT_NE(stopped.err.find("qfsyr-nvsby"), std::string::npos) << stopped.err;
}

}  // namespace
