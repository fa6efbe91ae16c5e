// The online client's end-to-end tests share these: the test build's pyrel
// run on a scenario with the backend setting in its environment, against a
// loopback HTTP server that records what the client sends and answers as
// each test says; the client's state file read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

#include "../../../tests/runner/IO/loopback_http_server.h"
#include "Program_TestSupport.h"

namespace online_test {

using namespace program_test;

constexpr const char* kGame = "TestGame01234567";
constexpr const char* kKey = "TestKey012345678";

struct ScenarioRun {
    ProgramRun run;
    std::vector<std::string> lines;  // the dumps
};

// The game's own start-up (con_SaveData) readies the client with the
// backend setting's game id and key, which the runs name in the
// environment, and the game's version "0.0.9". Then a fixed seed, and an
// instance "caller" for the calls that take their caller as the context of
// the reply.
inline std::string Init()
{
    return "at 0 seed 7\nat 0 create con_LevelSelect 0 0 as caller\n";
}

// The backend setting of the runs: the server's URL, the test game's id and key.
inline std::vector<std::string> BackendEnvironment(const std::string& backendUrl)
{
    std::vector<std::string> env = {std::string("PYREL_GAME_ID=") + kGame, std::string("PYREL_GAME_KEY=") + kKey};
    if (!backendUrl.empty()) env.push_back("PYREL_BACKEND_URL=" + backendUrl);
    return env;
}

inline ScenarioRun RunScenario(const ScratchFolder& folder, const std::string& scenario,
                        const std::vector<std::string>& setting)
{
    const std::string file = folder.WriteText("scenario.txt", scenario);
    const std::string out = folder.File("dumps.jsonl");
    std::vector<std::string> env = {"RUNNER_SCENARIO=" + file, "RUNNER_SCENARIO_OUTPUT=" + out,
                                    "ALSOFT_DRIVERS=null"};
    env.insert(env.end(), setting.begin(), setting.end());
    ScenarioRun result;
    result.run = Start(PYREL_EXE_PATH, {}, folder, 0, env);
    std::istringstream in(ReadAll(out));
    for (std::string line; std::getline(in, line);) result.lines.push_back(line);
    return result;
}

// The JSON text the state file holds (its container's JSON: the state as a
// string under the game key), from the secure map file's Base64.
inline std::string StateText(const ScratchFolder& folder)
{
    const std::string file = ReadAll(folder.File(std::string("save/Pyrel/Flox.") + kGame + ".data"));
    if (file.size() < 80) return "";
    std::string out;
    int bits = 0, value = 0;
    for (size_t i = 80; i < file.size(); ++i) {
        const char c = file[i];
        const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* p = c ? strchr(table, c) : nullptr;
        if (!p) break;
        value = (value << 6) | static_cast<int>(p - table);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    if (!out.empty() && out.back() == '\0') out.pop_back();
    // The state is a JSON string inside the container's JSON: read its
    // escapes twice, so paths read as they are sent.
    for (int pass = 0; pass < 2; ++pass) {
        std::string plain;
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] == '\\' && i + 1 < out.size()) ++i;
            plain += out[i];
        }
        out = plain;
    }
    return out;
}

// Lines of the output holding the text.
inline std::vector<std::string> Lines(const std::string& output, const std::string& text)
{
    std::vector<std::string> found;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

// A server whose answers a test gives by request path (after the game's
// root), 200 "{}" otherwise.
class OnlineClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HarnessBuiltIn(PYREL_EXE_PATH)) GTEST_SKIP() << "pyrel is built without RUNNER_TEST_HARNESS";
    }
    void Answer(const std::string& target, LoopbackReply reply)
    {
        std::lock_guard<std::mutex> lock(mutex);
        answers[target].push_back(std::move(reply));
    }
    ScenarioRun Run(const std::string& scenario)
    {
        return RunScenario(folder, scenario, BackendEnvironment(server.Url("")));
    }
    // A run the test acts in while it goes on; it ends when the test kills it.
    Started SpawnRun(const std::string& scenario)
    {
        const std::string file = folder.WriteText("scenario.txt", scenario + "at 1000000 end\n");
        std::vector<std::string> env = {"RUNNER_SCENARIO=" + file, "RUNNER_SCENARIO_OUTPUT=" + folder.File("dumps.jsonl"),
                                        "ALSOFT_DRIVERS=null"};
        for (const std::string& setting : BackendEnvironment(server.Url(""))) env.push_back(setting);
        return Spawn(PYREL_EXE_PATH, {}, folder, "", env);
    }
    // Waits (until the test's deadline) until the run's dumps hold the text.
    bool WaitForDump(const std::string& text) { return WaitForText(folder.File("dumps.jsonl"), text); }
    static ProgramRun Kill(Started& started)
    {
        if (started.pid > 0 && !started.ended) kill(started.pid, SIGKILL);
        return Finish(started);
    }
    std::vector<LoopbackRequest> To(const std::string& target)
    {
        std::vector<LoopbackRequest> found;
        for (const LoopbackRequest& r : server.Requests())
            if (r.target == Root() + target) found.push_back(r);
        return found;
    }
    static std::string Root() { return std::string("/api/games/") + kGame + "/"; }

    std::mutex mutex;
    std::map<std::string, std::vector<LoopbackReply>> answers;
    LoopbackServer server{[this](const LoopbackRequest& r) {
        std::lock_guard<std::mutex> lock(mutex);
        const std::string target = r.target.substr(std::min(r.target.size(), Root().size()));
        auto it = answers.find(target);
        if (it == answers.end())  // a key ending in "*" answers every path it begins
            for (it = answers.begin(); it != answers.end(); ++it)
                if (it->first.back() == '*' && target.rfind(it->first.substr(0, it->first.size() - 1), 0) == 0) break;
        if (it == answers.end() || it->second.empty()) return HttpReply(200, "{}");
        LoopbackReply reply = it->second.front();
        if (it->second.size() > 1) it->second.erase(it->second.begin());
        return reply;
    }};
    ScratchFolder folder;
};

}  // namespace online_test
