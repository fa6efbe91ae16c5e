// The backend setting: environment over "backend.ini" over the defaults, and
// the embedded server that the first read starts when no URL is named.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Backend_Setting.h"
#include "backend/backend_server_fixture.h"

namespace backend_test {
namespace {

// Sets (or, with nullopt, removes) environment variables for one scope.
class ScopedEnv {
public:
    // Remembers a variable's value only on the first call for its name, so after several calls the
    // destructor still restores what was there before the scope, not an intermediate value.
    void Set(const char* name, std::optional<std::string> value) {
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name);
            // The text is copied before setenv or unsetenv runs, because either may invalidate the
            // pointer from getenv. A nullopt records "was not set", which differs from set but
            // empty.
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        for (auto& [name, value] : m_saved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

TEST(BackendSetting, EnvironmentOverIniOverDefaults) {
    struct Case {
        const char* name;
        std::optional<std::string> url, id, key;  // the environment
        const char* ini;                          // "backend.ini", null for none
        backend::Endpoint expected;
    };
    const char* ini = "; the test's own backend\n[other]\nurl = http://wrong.invalid\n"
                      "[backend]\nurl = http://ini.example:8080\ngame_id = IniGame000000001\n"
                      "game_key = \"IniKey0000000001\"\n";
    // The fourth row sets only the game id: the id comes from the environment while URL and key
    // still come from the file, so the three values are resolved separately.
    const Case cases[] = {
        {"environment", "http://env.example:1", "EnvGame000000001", "EnvKey0000000001", ini,
         {"http://env.example:1", "EnvGame000000001", "EnvKey0000000001"}},
        {"backend.ini", std::nullopt, std::nullopt, std::nullopt, ini,
         {"http://ini.example:8080", "IniGame000000001", "IniKey0000000001"}},
        {"empty variables count as unset", "", "", "", ini,
         {"http://ini.example:8080", "IniGame000000001", "IniKey0000000001"}},
        {"each value on its own", std::nullopt, "EnvGame000000001", std::nullopt, ini,
         {"http://ini.example:8080", "EnvGame000000001", "IniKey0000000001"}},
        {"URL only, default game", "http://env.example:2", std::nullopt, std::nullopt, nullptr,
         {"http://env.example:2", backend::kDefaultGameId, backend::kDefaultGameKey}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir save;
        TempDir data;
        // Locals are destroyed in reverse order, so the variables are restored while both folders
        // objects still exist, and after the setting declared further down is gone.
        ScopedEnv env;
        env.Set("XDG_DATA_HOME", data.Path());
        env.Set("PYREL_BACKEND_URL", c.url);
        env.Set("PYREL_GAME_ID", c.id);
        env.Set("PYREL_GAME_KEY", c.key);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the setting is built.
        if (c.ini) std::ofstream(save.File("backend.ini")) << c.ini;
        std::vector<std::string> console;
        // This path ends in a slash and the other tests pass one without, so both forms are
        // exercised.
        backend::Setting setting(save.Path() + "/", [&](const std::string& line) { console.push_back(line); });
        const backend::Endpoint& got = setting.Get();
        EXPECT_EQ(got.url, c.expected.url);
        EXPECT_EQ(got.gameId, c.expected.gameId);
        EXPECT_EQ(got.gameKey, c.expected.gameKey);
        // A named URL starts no server and makes no database.
        EXPECT_EQ(setting.EmbeddedPort(), 0);
        EXPECT_TRUE(console.empty());
        EXPECT_FALSE(std::filesystem::exists(data.File("pyrel-backend")));
    }
}

TEST(BackendSetting, NoUrlStartsOneEmbeddedServer) {
    TempDir save;
    TempDir data;
    ScopedEnv env;
    env.Set("XDG_DATA_HOME", data.Path());
    for (const char* name : {"PYREL_BACKEND_URL", "PYREL_GAME_ID", "PYREL_GAME_KEY"}) env.Set(name, std::nullopt);
    std::vector<std::string> console;
    backend::Setting setting(save.Path(), [&](const std::string& line) { console.push_back(line); });

    // Get comes before EmbeddedPort because the first read starts the server. The URL is copied,
    // so the later comparison with a second Get is between two separate strings.
    std::string url = setting.Get().url;
    uint16_t port = setting.EmbeddedPort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(setting.Get().url, url);
    EXPECT_EQ(setting.Get().gameId, backend::kDefaultGameId);
    std::string database = data.File("pyrel-backend/scores.sqlite");
    // Comparing the whole vector also proves that the repeated reads above reported no second
    // start.
    EXPECT_EQ(console, std::vector<std::string>{"Backend: embedded server on 127.0.0.1:" + std::to_string(port) +
                                                ", database " + database});

    std::string base = url + "/api/games/" + backend::kDefaultGameId + "/";
    std::string flox = FloxHeader("p1", backend::kDefaultGameKey);
    ASSERT_EQ(Http("POST", base + "leaderboards/qfsyr-nvsby", R"({"playerName":"ABC","value":"1234"})", {flox}).status,
              200);
    // The value is posted as the text "1234" and the board lists it under the player id from the
    // header, p1, not under the name ABC.
    EXPECT_EQ(BoardLines(Http("GET", base + "leaderboards/qfsyr-nvsby?t=allTime", "", {flox}).body),
              std::vector<std::string>{"p1 1234"});

    struct stat st{};
    ASSERT_EQ(stat(database.c_str(), &st), 0);
    // The mask drops the file type bits: 0600 lets only the owner read and write, and 0700 below
    // adds the search right a folder needs.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(data.File("pyrel-backend").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(console.size(), 1u);
}

TEST(BackendSetting, RefusedDatabaseFallsBackToTheStandaloneAddress) {
    TempDir save;
    TempDir data;
    ScopedEnv env;
    env.Set("XDG_DATA_HOME", data.Path());
    for (const char* name : {"PYREL_BACKEND_URL", "PYREL_GAME_ID", "PYREL_GAME_KEY"}) env.Set(name, std::nullopt);
    // An ofstream creates a file but no missing folder, so the folder has to exist first.
    std::filesystem::create_directory(data.File("pyrel-backend"));
    std::string database = data.File("pyrel-backend/scores.sqlite");
    std::ofstream(database) << "not a database";
    std::vector<std::string> console;
    backend::Setting setting(save.Path(), [&](const std::string& line) { console.push_back(line); });

    EXPECT_EQ(setting.Get().url, backend::kFallbackUrl);
    EXPECT_EQ(setting.EmbeddedPort(), 0);
    ASSERT_EQ(console.size(), 1u);
    // Only the start of the line, up to the path, is compared; the reason that follows may vary.
    EXPECT_NE(console[0].find("Backend: embedded server not started: " + database), std::string::npos) << console[0];
    // The fallback must leave the unusable file byte for byte as it was, not replace it with a new
    // database.
    EXPECT_EQ(FileBytes(database), "not a database");
}

}  // namespace
}  // namespace backend_test
