// The backend server: a small HTTP service on libmicrohttpd and SQLite that
// answers the game's online client (scores, boards, logs, server time, a key
// login echo) for the games it is given.
//
// Requests go to /api/games/<game id>/<path> and are checked in this order:
// a path or query that decodes to a NUL or to bytes that are not UTF-8
// (400), the game (404), the "X-Flox" identification header (400), the
// game's key (403), the path (404) and method (405), the body's size (413)
// and shape (400); every text the server stores is UTF-8 without NUL. Every
// reply is JSON, an error {"message": ...}. Connections are limited per
// peer and in all, the slowest unfinished dropped first, and a body has a
// bound on its time (Backend_Connections.h).
//
// One internal polling thread serves every connection and alone uses the
// store. Start and Stop are called from one owning thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct MHD_Daemon;

namespace backend {

struct GameKey {
    std::string id;
    std::string key;
};

// A line for the operator; the server never hands it a header or a body.
using LogFn = std::function<void(const std::string& line)>;

struct ServerOptions {
    std::string address = "127.0.0.1";  // IPv4, dotted
    uint16_t port = 47700;              // 0: a free port
    std::string database;               // the SQLite file
    std::vector<GameKey> games;
    LogFn requestLog;  // one line per request (method, path, status, ms); null: none
    LogFn errorLog;    // storage errors; null: none
};

class Store;
class Connections;

class Server {
public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the database and starts listening. False with one line in
    // `error` (the database refused, the address taken ...); nothing runs then.
    // From the first call the process ignores SIGXFSZ, so that a write past
    // the file-size limit fails as on a full disk.
    bool Start(const ServerOptions& options, std::string& error);
    // The port listened on (the chosen one when started with port 0).
    uint16_t Port() const { return m_port; }
    bool Running() const { return m_daemon != nullptr; }
    // Stops taking connections, waits until the requests in progress have
    // been answered (at most 1.5 s: a client that sends slowly holds the
    // exit no longer; a write waiting for another process's lock gives up
    // at once), then stops.
    void Stop();

    struct Request;

private:
    friend struct Handler;
    ServerOptions m_options;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<Connections> m_connections;
    MHD_Daemon* m_daemon = nullptr;
    uint16_t m_port = 0;
    std::atomic<int> m_inProgress{0};
    std::atomic<bool> m_stopping{false};
};

// The 64-bit FNV-1a hash of a reply's bytes, the board replies' entity tag.
uint64_t Fnv1a64(const std::string& bytes);

}  // namespace backend
