/*
 * Settles the client's endpoint once and owns the server that may stand behind it. Get puts the
 * environment over the ini keys and, when no URL results, chains the database path, its folders
 * and the server start. One mutex guards the cached endpoint and the server pointer, so a slow
 * first Get also holds up EmbeddedPort.
 */
#include "Backend_Setting.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

namespace backend {

namespace {

std::string Trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// The keys of one section of an ini file: "key = value" lines, ";" and "#"
// comment lines, a value in double quotes taken without them. Empty when
// the file cannot be read.
std::map<std::string, std::string> ReadIniSection(const std::string& path, const std::string& section) {
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            // Blanks inside the brackets are allowed. A header without "]" ends the current
            // section, so the keys under it are skipped.
            inSection = close != std::string::npos && Trim(line.substr(1, close - 1)) == section;
            continue;
        }
        size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos) continue;
        std::string value = Trim(line.substr(equals + 1));
        // The size test keeps a lone quote, which is both front and back, from making size() - 2
        // wrap around.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // A key given twice keeps its last value, also when the section itself is repeated.
        keys[Trim(line.substr(0, equals))] = value;
    }
    return keys;
}

std::string Environment(const char* name) {
    // getenv answers null for an unset name, and a std::string must not be built from null.
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string DefaultDatabasePath() {
    std::string data = Environment("XDG_DATA_HOME");
    if (data.empty() || data[0] != '/') {
        std::string home = Environment("HOME");
        if (home.empty()) {
            // The entry lives in storage that getpwuid reuses, so the folder is copied out at
            // once.
            if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) home = entry->pw_dir;
        }
        if (home.empty()) return "";
        data = home + "/.local/share";
    }
    return data + "/pyrel-backend/scores.sqlite";
}

bool MakeDatabaseFolder(const std::string& databasePath, std::string& error) {
    size_t last = databasePath.rfind('/');
    if (last == std::string::npos || last == 0) return true;
    std::string folder = databasePath.substr(0, last);
    // Makes the parents from the top down: for "/a/b/x.sqlite" the passes make "/a", then, with no
    // slash left and `at` at npos, the whole "/a/b".
    for (size_t at = 1; at != std::string::npos;) {
        at = folder.find('/', at + 1);
        std::string part = folder.substr(0, at);
        // A folder that already exists counts as success and keeps its own mode.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = part + ": cannot make the folder: " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

Setting::Setting(std::string saveFolder, LogFn console)
    : m_saveFolder(std::move(saveFolder)), m_console(std::move(console)) {}

Setting::~Setting() {
    std::lock_guard lock(m_mutex);
    if (m_server) m_server->Stop();
}

uint16_t Setting::EmbeddedPort() const {
    std::lock_guard lock(m_mutex);
    return m_server && m_server->Running() ? m_server->Port() : 0;
}

const Endpoint& Setting::Get() {
    std::lock_guard lock(m_mutex);
    if (m_read) return m_endpoint;
    // Set before the work, so a failed start is not tried again by later calls. The endpoint is
    // not written after this first call, which lets the returned reference be read without the
    // lock.
    m_read = true;

    std::string iniPath = m_saveFolder;
    if (!iniPath.empty() && iniPath.back() != '/') iniPath += '/';
    iniPath += "backend.ini";
    std::map<std::string, std::string> ini =
        m_saveFolder.empty() ? std::map<std::string, std::string>{} : ReadIniSection(iniPath, "backend");
    auto pick = [&](const char* variable, const char* key, const char* fallback) {
        std::string value = Environment(variable);
        if (value.empty()) {
            auto found = ini.find(key);
            if (found != ini.end()) value = found->second;
        }
        // An ini key with an empty value gets the fallback too, just like a missing one.
        return value.empty() ? std::string(fallback) : value;
    };
    m_endpoint.gameId = pick("PYREL_GAME_ID", "game_id", kDefaultGameId);
    m_endpoint.gameKey = pick("PYREL_GAME_KEY", "game_key", kDefaultGameKey);
    m_endpoint.url = pick("PYREL_BACKEND_URL", "url", "");
    if (!m_endpoint.url.empty()) return m_endpoint;

    ServerOptions options;
    options.address = kDefaultAddress;
    options.port = 0;
    options.database = DefaultDatabasePath();
    options.games = {{kDefaultGameId, kDefaultGameKey}};
    LogFn console = m_console;
    options.errorLog = [console](const std::string& line) {
        if (console) console("Backend: " + line);
    };
    std::string error;
    auto server = std::make_unique<Server>();
    // The folders come before Start because the store creates the file but not the folders above
    // it.
    if (options.database.empty()) {
        error = "no home folder for the database";
    } else if (MakeDatabaseFolder(options.database, error) && server->Start(options, error)) {
        // Kept only once started; after a failure the local pointer destroys the server and
        // m_server stays null.
        m_server = std::move(server);
        std::string where = std::string(kDefaultAddress) + ":" + std::to_string(m_server->Port());
        m_endpoint.url = "http://" + where;
        if (m_console) m_console("Backend: embedded server on " + where + ", database " + options.database);
        return m_endpoint;
    }
    m_endpoint.url = kFallbackUrl;
    if (m_console) m_console("Backend: embedded server not started: " + error + "; using " + kFallbackUrl);
    return m_endpoint;
}

}  // namespace backend
