// Running the built programs on a scenario of the whole-game test harness
// and reading its dumps; the fixture of the scenarios on the game's own
// archive (the test build's pyrel, unpaced).
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Program_TestSupport.h"

#if !defined(RUNNER_EXE_PATH) || !defined(PYREL_EXE_PATH)
#error "the build names the programs under test"
#endif

namespace harness_test {

using program_test::ProgramRun;
using program_test::ScratchFolder;

struct ScenarioRun {
    ProgramRun run;
    std::vector<std::string> lines;  // the dumps
};

// Runs the program on the scenario (its text) with the dumps into a file.
inline ScenarioRun RunScenario(const std::string& program, const std::vector<std::string>& args,
                               const ScratchFolder& folder, const std::string& scenario,
                               const std::vector<std::string>& extraEnv = {})
{
    const std::string file = folder.WriteText("scenario.txt", scenario);
    const std::string out = folder.File("dumps.jsonl");
    std::vector<std::string> env = {"RUNNER_SCENARIO=" + file, "RUNNER_SCENARIO_OUTPUT=" + out};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    ScenarioRun result;
    result.run = program_test::Finish(program_test::Spawn(program, args, folder, "", env));
    std::istringstream in(program_test::ReadAll(out));
    for (std::string line; std::getline(in, line);) result.lines.push_back(line);
    return result;
}

// The dump lines that hold the member.
inline std::vector<std::string> With(const ScenarioRun& r, const std::string& member)
{
    std::vector<std::string> found;
    for (const std::string& line : r.lines)
        if (line.find("\"" + member + "\":") != std::string::npos) found.push_back(line);
    return found;
}

// The ten key bindings of a fresh "controls.dat", set at the frame: the
// ship's Step reads them every step, and nothing sets them until the save
// data is loaded.
inline std::string DefaultBindings(int frame)
{
    static const char* const kBindings[][2] = {
        {"white_button", "32"}, {"green_button", "97"}, {"yellow_button", "98"}, {"red_button", "99"},
        {"up_button", "87"},    {"down_button", "83"},  {"left_button", "65"},   {"right_button", "68"},
        {"laser_button", "70"}, {"powerup_button", "101"},
    };
    std::string lines;
    for (const auto& b : kBindings)
        lines += "at " + std::to_string(frame) + " set global." + b[0] + " \"" + b[1] + "\"\n";
    return lines;
}

// The online client's start-up report (the save data readies the client as
// the game starts) failed at once, not sent: no request is in flight across
// the scenario's frames, so the containers its dumps compare are the game's
// own at any machine load.
inline std::string NoClientTraffic() { return "at 0 set objFlox.forceServiceFailure 1\n"; }

// Scenarios on the game's own archive, in the test build's pyrel.
class GameHarness : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool built = program_test::HarnessBuiltIn(RUNNER_EXE_PATH);
        if (!built) GTEST_SKIP() << "the programs are built without RUNNER_TEST_HARNESS";
    }
    ScenarioRun Run(const std::string& scenario) { return RunScenario(PYREL_EXE_PATH, {}, folder, scenario); }
    ScratchFolder folder;
};

}  // namespace harness_test
