// The online client against hosts, replies and state it must not trust: plain
// http goes only to this machine (by the host the transfer parses, on every
// hop), a bad reply is quoted in part, an unreadable state file is kept, and
// a server that stays down gathers one session report, not one a start.
//
// Every other host is a name the run's resolver entries give a listener on
// this machine (RUNNER_SCENARIO_RESOLVE): nothing leaves it, and the
// listener must see no request.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <regex>

#include "OnlineClient_TestSupport.h"

namespace {

using namespace program_test;
using namespace online_test;

// The client's verdict on the start's session report, as it logs it.
bool ReportFailed(const std::string& output)
{
    return Count(output, "[Info] Flox server not reachable (device probably offline). HttpStatus: 0") > 0;
}

// Every proxy variable names `proxy`, which must see nothing of a plain
// request: this machine is reached directly, whatever the variables say.
// Over https the proxy is used as usual, and sees only the tunnel's CONNECT,
// never the request's headers.
TEST_F(OnlineClient, PlainHttpGoesOnlyToThisMachineOnEveryHop)
{
    LoopbackServer other{[](const LoopbackRequest&) { return HttpReply(200, "{}"); }};
    LoopbackServer v6{[](const LoopbackRequest&) { return HttpReply(200, "{}"); }, true};
    LoopbackServer proxy{[](const LoopbackRequest&) { return HttpReply(403, ""); }};
    const std::string otherPort = std::to_string(other.port);
    const std::string resolve = "RUNNER_SCENARIO_RESOLVE=other.example:" + otherPort +
                                ":127.0.0.1,127.evil.example:" + otherPort + ":127.0.0.1,secure.example:" +
                                otherPort + ":127.0.0.1";
    const std::string logs = Root() + "logs";
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port);
    const std::string toOther = "http://other.example:" + otherPort + logs;
    const std::string toThisMachine = "http://127.0.0.1:" + otherPort + logs;
    struct Row {
        const char* name;
        std::string url;                      // PYREL_BACKEND_URL
        std::vector<std::string> locations;   // the loopback server answers the report with a 307 of these
        bool toServer, toOther, toV6;         // which listener gets the report in plain http
        int failed;                           // 1: the report ends without a reply; -1: either
        std::vector<std::string> env = {};    // proxy variables
        bool toProxy = false;                 // the proxy gets the tunnel's CONNECT
    };
    const std::vector<Row> rows = {
        {"this machine", server.Url(""), {}, true, false, false, 0},
        {"user-info before another host", "http://127.0.0.1@other.example:" + otherPort, {}, false, false, false, 1},
        // Over TLS to a listener that speaks none: the handshake waits.
        {"a name that begins 127.", "http://127.evil.example:" + otherPort, {}, false, false, false, -1},
        {"the IPv6 loopback", v6.Url(""), {}, false, false, true, 0},
        {"an IPv4-mapped loopback address", "http://[::ffff:127.0.0.1]:" + std::to_string(server.port), {}, false,
         false, false, -1},
        {"a redirect to another host", server.Url(""), {toOther}, true, false, false, 1},
        {"a redirect to user-info", server.Url(""), {"http://127.0.0.1@other.example:" + otherPort + logs}, true,
         false, false, 1},
        {"a redirect on this machine", server.Url(""), {toThisMachine}, true, true, false, 0},
        // libcurl follows the first: neither is taken.
        {"two Locations, another host first", server.Url(""), {toOther, "http://127.0.0.1:1/"}, true, false, false, 1},
        {"two Locations, this machine first", server.Url(""), {toThisMachine, toOther}, true, false, false, 1},
        {"http_proxy", server.Url(""), {}, true, false, false, 0, {"http_proxy=" + proxyUrl}},
        {"HTTP_PROXY", server.Url(""), {}, true, false, false, 0, {"HTTP_PROXY=" + proxyUrl}},
        {"ALL_PROXY", server.Url(""), {}, true, false, false, 0, {"ALL_PROXY=" + proxyUrl}},
        {"all_proxy", server.Url(""), {}, true, false, false, 0, {"all_proxy=" + proxyUrl}},
        {"NO_PROXY naming another host", server.Url(""), {}, true, false, false, 0,
         {"http_proxy=" + proxyUrl, "ALL_PROXY=" + proxyUrl, "NO_PROXY=other.example"}},
        {"a redirect on this machine under a proxy", server.Url(""), {toThisMachine}, true, true, false, 0,
         {"http_proxy=" + proxyUrl, "ALL_PROXY=" + proxyUrl}},
        {"https through the proxy", "https://secure.example:" + otherPort, {}, false, false, false, 1,
         {"HTTPS_PROXY=" + proxyUrl, "http_proxy=" + proxyUrl}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.toV6 && !v6.listening) {
            std::cout << "[ NOTE     ] no IPv6 loopback here: " << row.name << " not run\n";
            continue;
        }
        const size_t before[] = {To("logs").size(), other.RequestCount(), v6.RequestCount(), proxy.RequestCount()};
        {
            std::lock_guard<std::mutex> lock(mutex);
            answers.erase("logs");
            std::vector<std::string> headers;
            for (const std::string& location : row.locations) headers.push_back("Location: " + location);
            if (!headers.empty()) answers["logs"] = {HttpReply(307, "{}", headers)};
        }
        ScratchFolder runFolder;
        std::vector<std::string> env = BackendEnvironment(row.url);
        env.push_back(resolve);
        env.insert(env.end(), row.env.begin(), row.env.end());
        const ScenarioRun r = RunScenario(runFolder, Init() + "at 120 end\n", env);
        ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
        EXPECT_EQ(To("logs").size() - before[0], row.toServer ? 1u : 0u) << r.run.output;
        EXPECT_EQ(other.RequestCount() - before[1], row.toOther ? 1u : 0u) << r.run.output;
        EXPECT_EQ(v6.RequestCount() - before[2], row.toV6 ? 1u : 0u) << r.run.output;
        EXPECT_EQ(proxy.RequestCount() - before[3], row.toProxy ? 1u : 0u) << r.run.output;
        if (row.failed >= 0) {
            EXPECT_EQ(ReportFailed(r.run.output), row.failed == 1) << r.run.output;
        }
        for (const LoopbackRequest& q : other.Requests()) EXPECT_EQ(q.target, logs);
        const std::vector<LoopbackRequest> toProxy = proxy.Requests();
        for (size_t i = before[3]; i < toProxy.size(); ++i) {
            EXPECT_EQ(toProxy[i].method, "CONNECT");
            EXPECT_FALSE(toProxy[i].Has("X-Flox"));
        }
    }
}

TEST_F(OnlineClient, ABadReplyIsQuotedInPart)
{
    // 199 bytes, then a two-byte character across the cut, then 400 kB.
    const std::string body = std::string(199, 'x') + "\xc3\xa9" + std::string(400000, 'y');
    Answer("leaderboards/lb?t=allTime", HttpReply(200, body));
    Answer("leaderboards/err?t=allTime", HttpReply(500, "{\"message\":\"" + std::string(300000, 'm') + "\"}"));
    const ScenarioRun r = Run(Init() +
                              "at 30 call flox_leaderboard_load self caller args \"lb\" \"allTime\" flox_log_info flox_log_error\n"
                              "at 31 call flox_leaderboard_load self caller args \"err\" \"allTime\" flox_log_info flox_log_error\n"
                              "at 90 end\n");
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output.substr(0, 2000);
    const std::vector<std::string> bad = Lines(r.run.output, "Flox: [Error] Invalid response from Flox server: ");
    ASSERT_EQ(bad.size(), 1u) << r.run.output.substr(0, 2000);
    EXPECT_EQ(bad[0], "Flox: [Error] Invalid response from Flox server: " + std::string(199, 'x') + "... : 200");
    const std::vector<std::string> refused = Lines(r.run.output, "Flox: [Error] mmm");
    ASSERT_EQ(refused.size(), 1u) << r.run.output.substr(0, 2000);
    EXPECT_EQ(refused[0], "Flox: [Error] " + std::string(200, 'm') + "... : 500");
    EXPECT_EQ(r.run.output.find(std::string(300, 'y')), std::string::npos);
}

// Each damaged state file is kept under a name of its own: a later one
// never takes the place of a copy kept before.
TEST_F(OnlineClient, AnUnreadableStateFileIsKeptAsideBeforeANewGuest)
{
    const std::string state = folder.File(std::string("save/Pyrel/Flox.") + kGame + ".data");
    std::filesystem::create_directories(folder.Path() / "save" / "Pyrel");
    const std::string kept[] = {state + ".unreadable", state + ".unreadable.2", state + ".unreadable.3"};
    for (size_t start = 0; start < std::size(kept); ++start) {
        SCOPED_TRACE(kept[start]);
        const std::string damaged = "not a state file of this machine, but the player's scores may be in it, start " +
                                    std::to_string(start);
        std::ofstream(state, std::ios::binary) << damaged;
        const ScenarioRun r = Run(Init() + "at 30 end\n");
        ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
        for (size_t before = 0; before <= start; ++before)
            EXPECT_EQ(ReadAll(kept[before]),
                      "not a state file of this machine, but the player's scores may be in it, start " +
                          std::to_string(before));
        // The new guest's state is the file now, and its report went out.
        EXPECT_NE(StateText(folder).find("installationID"), std::string::npos);
        EXPECT_EQ(To("logs").size(), start + 1) << r.run.output;
    }
}

TEST_F(OnlineClient, AServerThatStaysDownGathersOneSessionReport)
{
    const std::string down = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
    for (int start = 0; start < 3; ++start) {
        const ScenarioRun r = RunScenario(folder, Init() + "at 60 end\n", BackendEnvironment(down));
        ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
        ASSERT_TRUE(ReportFailed(r.run.output)) << r.run.output;
    }
    const std::string text = StateText(folder);
    EXPECT_EQ(Count(text, "\"path\": \"logs\""), 1u) << text;
    // Back up: the one report carries the latest run; it goes out once.
    const ScenarioRun r = Run(Init() + "at 60 end\n");
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_EQ(To("logs").size(), 1u) << r.run.output;
}

// The game's embedded server takes a write past the file-size limit as a
// full disk, as pyrel-backend does (BackendStorage): once it runs, the
// process ignores the signal that limit raises, whose default would end the
// game.
TEST_F(OnlineClient, TheGameIgnoresTheFileSizeSignalOnceItsEmbeddedServerRuns)
{
    const std::string file = folder.WriteText("scenario.txt", Init() + "at 1000000 end\n");
    Started run = Spawn(PYREL_EXE_PATH, {}, folder, "",
                              {"RUNNER_SCENARIO=" + file, "RUNNER_SCENARIO_OUTPUT=" + folder.File("dumps.jsonl"),
                               "ALSOFT_DRIVERS=null", std::string("PYREL_GAME_ID=") + kGame,
                               std::string("PYREL_GAME_KEY=") + kKey});
    ASSERT_TRUE(WaitForText(run.outFile, "Backend: embedded server on 127.0.0.1:")) << Kill(run).output;
    const std::string status = ReadAll("/proc/" + std::to_string(run.pid) + "/status");
    const ProgramRun ended = Kill(run);
    std::smatch ignored;
    ASSERT_TRUE(std::regex_search(status, ignored, std::regex("SigIgn:\\s*([0-9a-f]+)"))) << status;
    EXPECT_TRUE((std::stoull(ignored[1].str(), nullptr, 16) >> (SIGXFSZ - 1)) & 1) << status;
    EXPECT_EQ(ended.output.find("embedded server not started"), std::string::npos) << ended.output;
}

// A board reply whose rows are not all maps: the others are left out, and
// the board screen lists the rows that are.
TEST_F(OnlineClient, BoardRowsThatAreNotMapsAreLeftOut)
{
    Answer("leaderboards/qfsyr-nvsby?t=allTime",
           HttpReply(200, R"(["x",null,{"playerId":"p","playerName":"A","value":"5"},[1]])"));
    const ScenarioRun r = Run("at 30 room rm_Leaderboard_AllTime\nat 230 dump draws\nat 230 end\n");
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_EQ(r.run.output.find("ERROR!!!"), std::string::npos) << r.run.output;
    EXPECT_EQ(To("leaderboards/qfsyr-nvsby?t=allTime").size(), 1u) << r.run.output;
    std::string draws;
    for (const std::string& line : r.lines)
        if (line.rfind("{\"frame\":230,\"draws\"", 0) == 0) draws = line;
    EXPECT_NE(draws.find(R"({"text":"1.")"), std::string::npos) << draws;
    EXPECT_NE(draws.find(R"({"text":"5")"), std::string::npos) << draws;
    EXPECT_EQ(draws.find(R"({"text":"2.")"), std::string::npos) << draws;
}

}  // namespace
