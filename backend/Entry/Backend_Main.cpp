// pyrel-backend: the backend server as a program of its own, for tests and
// for servers of one's own.
//
//   pyrel-backend [--listen ADDR:PORT] [--db FILE] [--game ID:KEY]...
//
// The first line on standard output is "listening on <addr>:<port>"; one
// line per request goes to standard error. SIGINT and SIGTERM stop it, once
// the requests in progress are answered, with exit code 0. Bad options exit
// 2 with the usage; a database that cannot be used exits 1.
#include <arpa/inet.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Backend_Server.h"
#include "Backend_Setting.h"

namespace {

const char kUsage[] = "usage: pyrel-backend [--listen ADDR:PORT] [--db FILE] [--game ID:KEY]...\n";

int Usage(const char* problem) {
    std::fprintf(stderr, "pyrel-backend: %s\n%s", problem, kUsage);
    return 2;
}

bool ParseListen(std::string_view text, std::string& address, uint16_t& port) {
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
    address = std::string(text.substr(0, colon));
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    std::string_view digits = text.substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    return ec == std::errc() && end == digits.data() + digits.size();
}

// ID:KEY; the id is one path segment, so it holds no "/".
bool ParseGame(std::string_view text, backend::GameKey& game) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
    game.id = std::string(text.substr(0, colon));
    game.key = std::string(text.substr(colon + 1));
    return game.id.find('/') == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    backend::ServerOptions options;
    options.address = backend::kDefaultAddress;
    options.port = backend::kDefaultPort;
    bool defaultDatabase = true;

    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::string_view name = arg;
        std::string_view value;
        bool hasValue = false;
        if (size_t equals = arg.find('='); arg.substr(0, 2) == "--" && equals != std::string_view::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        if (name != "--listen" && name != "--db" && name != "--game")
            return Usage(("unknown option " + std::string(arg)).c_str());
        if (!hasValue) {
            if (i + 1 >= argc) return Usage((std::string(name) + " needs a value").c_str());
            value = argv[++i];
        }
        if (name == "--listen") {
            if (!ParseListen(value, options.address, options.port))
                return Usage(("--listen takes ADDR:PORT, not " + std::string(value)).c_str());
        } else if (name == "--db") {
            if (value.empty()) return Usage("--db needs a file name");
            options.database = std::string(value);
            defaultDatabase = false;
        } else {
            backend::GameKey game;
            if (!ParseGame(value, game)) return Usage(("--game takes ID:KEY, not " + std::string(value)).c_str());
            options.games.push_back(std::move(game));
        }
    }
    if (options.games.empty()) options.games.push_back({backend::kDefaultGameId, backend::kDefaultGameKey});
    if (defaultDatabase) {
        options.database = backend::DefaultDatabasePath();
        std::string error;
        if (options.database.empty()) {
            std::fprintf(stderr, "pyrel-backend: no home folder for the database; name one with --db\n");
            return 1;
        }
        if (!backend::MakeDatabaseFolder(options.database, error)) {
            std::fprintf(stderr, "pyrel-backend: %s\n", error.c_str());
            return 1;
        }
    }
    options.requestLog = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    options.errorLog = options.requestLog;

    // The server's thread inherits this mask, so the signals reach sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    backend::Server server;
    std::string error;
    if (!server.Start(options, error)) {
        std::fprintf(stderr, "pyrel-backend: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening on %s:%u\n", options.address.c_str(), static_cast<unsigned>(server.Port()));
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
    return 0;
}
