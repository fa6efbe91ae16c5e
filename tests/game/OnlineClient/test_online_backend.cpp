// The game's backend setting reads "backend.ini" from the runner's save area
// and announces the embedded server on the runner's console.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Code/Code_Console.h"
#include "File/Platform_File.h"
#include "OnlineClient/Online_Backend.h"

namespace {

std::string MakeTempDir() {
    std::string name = std::filesystem::temp_directory_path().string() + "/online-backend-XXXXXX";
    return mkdtemp(name.data()) ? name : "";
}

// The setting is read once per process, so this is the only read here.
TEST(OnlineBackend, FirstReadUsesTheSaveAreaAndAnnouncesTheEmbeddedServer) {
    std::string save = MakeTempDir();
    std::string data = MakeTempDir();
    ASSERT_FALSE(save.empty() || data.empty());
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    for (const char* name : {"PYREL_BACKEND_URL", "PYREL_GAME_ID", "PYREL_GAME_KEY"}) unsetenv(name);
    std::ofstream(save + "/backend.ini") << "[backend]\ngame_key = IniKey0000000001\n";
    Platform_SetSaveFolderOverride(save.c_str());
    FILE* console = tmpfile();
    FILE* previous = Console_SetStandardStream(console);

    const backend::Endpoint& endpoint = OnlineBackend_Get();
    Console_SetStandardStream(previous);
    EXPECT_EQ(&OnlineBackend_Get(), &endpoint);
    EXPECT_EQ(endpoint.gameId, backend::kDefaultGameId);
    EXPECT_EQ(endpoint.gameKey, "IniKey0000000001");
    const std::string prefix = "http://127.0.0.1:";
    ASSERT_EQ(endpoint.url.rfind(prefix, 0), 0u) << endpoint.url;
    std::string port = endpoint.url.substr(prefix.size());

    std::string text(4096, '\0');
    rewind(console);
    text.resize(fread(text.data(), 1, text.size(), console));
    fclose(console);
    EXPECT_EQ(text, "Backend: embedded server on 127.0.0.1:" + port + ", database " + data +
                        "/pyrel-backend/scores.sqlite\n");
    EXPECT_TRUE(std::filesystem::exists(data + "/pyrel-backend/scores.sqlite"));

    Platform_SetSaveFolderOverride(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(save, ignored);
    // The server keeps its open files until it stops at exit.
    std::filesystem::remove_all(data, ignored);
}

}  // namespace
