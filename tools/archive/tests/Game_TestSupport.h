// Helpers of the game-loading tests: a scratch folder, a fixture that puts
// the loader, the game module and the tables back to their start state, and
// the messages and exits of a start-up that cannot find its game.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Archive_Description.h"
#include "Archive_TestSupport.h"
#include "Asset/Asset_Game.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "File/Platform_File.h"
#include "Object/Object_Base.h"
#include "Object/Object_Def.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Global.h"

namespace game_test {

namespace fs = std::filesystem;

// A folder of its own under the temporary folder, removed again.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "game-load-XXXXXX").string();
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!m_path.empty()) fs::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        archive::WriteFileBytes(m_path / name, bytes);
        return File(name);
    }
    std::string WriteText(const std::string& name, const std::string& text) const
    {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

private:
    fs::path m_path;
};

// What the start-up showed and how it tried to end.
struct StartupLog {
    std::vector<std::string> messages;
    std::vector<int> exits;
};
inline StartupLog& Startup()
{
    static StartupLog log;
    return log;
}

// The link record the test's "compiled game" hands over.
inline COMPILED_CODE_LINK& TestLink()
{
    static COMPILED_CODE_LINK link = {};
    return link;
}

class GameLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        g_ErrorOptions.headless = true;
        RunnerGameHooks hooks;
        hooks.fillLink = [](COMPILED_CODE_LINK* link) { *link = TestLink(); };
        hooks.message = [](const char* text) { Startup().messages.emplace_back(text); };
        RunnerGame_SetHooks(hooks);
        Error_SetExitHook([](int code) { Startup().exits.push_back(code); });
        RunnerGame_InstallLoaderHooks(GameDataHooks{});
    }
    void TearDown() override { Reset(); }

    static void Reset()
    {
        Object_FreeAll();
        Script_FreeAll();
        Code_FreeAll();
        RunnerGame_Free();
        RunnerGame_SetGameFileName(nullptr);
        RunnerGame_SetHooks(RunnerGameHooks{});
        RunnerIni_SetDefaultServices();
        RunnerIni_ResetSettings();
        Runner_SetPrepareHooks(PrepareHooks{});
        Runner_SetGraphicsHooks(GraphicsStartHooks{});
        Error_SetExitHook(nullptr);
        Error_Reset();
        g_ErrorOptions = ErrorOptions{};
        Platform_SetGameFile(nullptr);
        archive_test::ResetLoader();
        Variable_ResetNames();
        KQObjectBase_FreePool();
        BuiltinVar_FreeAll();
        TestLink() = COMPILED_CODE_LINK{};
        Startup() = StartupLog{};
    }

    // RunnerLoadGame with the console lines it wrote (the log lines too).
    static std::string LoadGame(const char* gameFile)
    {
        RunnerGame_SetGameFileName(gameFile);
        return archive_test::Captured([] { RunnerLoadGame(); }, true);
    }
    // The start-up's loading steps after RunnerLoadGame.
    static bool LoadAndPrepare()
    {
        GameData_PrePass(GameData_Base(), GameData_Size());
        return LoadGameData() && PrepareGame();
    }
};

}  // namespace game_test
