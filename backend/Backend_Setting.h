// Where the game's online client finds its backend: the base URL, the game
// id and the game key, each from the environment (PYREL_BACKEND_URL,
// PYREL_GAME_ID, PYREL_GAME_KEY; empty counts as unset), else from "url",
// "game_id" and "game_key" of the section [backend] of "backend.ini" in the
// save area, else the defaults below.
//
// When neither names a URL, the first read starts the embedded server in
// this process on 127.0.0.1, a free port, with the default database and
// game; the URL is then that server's. Should it not start (a refused
// database, no free port), one console line says so and the URL falls back
// to the standalone server's default address, so the game plays on and its
// posts wait in the client's queue. The server stops, after answering the
// requests in progress, when the setting is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Backend_Server.h"

namespace backend {

// The one game of a server started without a game of its own. Public values:
// they open only this server.
inline constexpr const char* kDefaultGameId = "PyrelLocalGame01";
inline constexpr const char* kDefaultGameKey = "PyrelLocalKey001";
inline constexpr uint16_t kDefaultPort = 47700;
inline constexpr const char* kDefaultAddress = "127.0.0.1";
inline constexpr const char* kFallbackUrl = "http://127.0.0.1:47700";

// "$XDG_DATA_HOME/pyrel-backend/scores.sqlite" when XDG_DATA_HOME is an
// absolute path, else under "$HOME/.local/share" (HOME from the password
// database when unset); "" when no home folder can be found.
std::string DefaultDatabasePath();
// Makes the folders above a database file, the last one private (0700).
bool MakeDatabaseFolder(const std::string& databasePath, std::string& error);

struct Endpoint {
    std::string url;
    std::string gameId;
    std::string gameKey;
};

class Setting {
public:
    // `saveFolder` holds "backend.ini"; `console` receives the embedded
    // server's lines (its start, its storage errors).
    Setting(std::string saveFolder, LogFn console);
    ~Setting();
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    // Read at the first call (which may start the embedded server), then
    // the same answer each time. Safe from any thread.
    const Endpoint& Get();
    // The embedded server's port, 0 when none runs.
    uint16_t EmbeddedPort() const;

private:
    std::string m_saveFolder;
    LogFn m_console;
    mutable std::mutex m_mutex;
    bool m_read = false;
    Endpoint m_endpoint;
    std::unique_ptr<Server> m_server;
};

}  // namespace backend
