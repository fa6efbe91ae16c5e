// The backend's storage: one SQLite file holding the score posts and the
// analytics logs of every game the server answers for.
//
// One connection, owned by whoever opened it (the server's polling thread
// uses it alone): WAL journal, synchronous FULL, a busy time-out of 2 s so
// two processes may share the file. Every statement is prepared once at
// Open, with bound parameters; no text of a request is ever SQL.
//
// Writes are one transaction each and are committed (on disk) before the
// call returns Stored; a busy or failing commit rolls back and stores
// nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace backend {

// The schema this code reads and writes, kept in the file's user_version.
constexpr int kSchemaVersion = 1;

enum class WriteResult { Stored, Busy, Failed };

// One line of a board: a player's best value and the earliest post of it.
struct BoardRow {
    std::string playerId;
    std::string playerName;
    int64_t value = 0;
    int64_t postedMs = 0;  // Unix time of the post, milliseconds, UTC
};

class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens (or makes, mode 0600) the database file. A file that is no
    // SQLite database, or holds another user_version, or a database of
    // user_version 0 that already has tables of its own, or one that fails
    // SQLite's quick check (damaged pages), is refused before anything is
    // written to it; so is one this process cannot write: a read-only file
    // before SQLite opens it (so no journal file is left beside it), a
    // read-only folder by a write that changes nothing. False with the
    // file and the reason in `error`.
    bool Open(const std::string& path, std::string& error);
    void Close();

    WriteResult PostScore(const std::string& game, const std::string& board, const std::string& playerId,
                          const std::string& playerName, int64_t value, int64_t postedMs);
    WriteResult PostLog(const std::string& game, int64_t postedMs, const std::string& body);

    // The board's lines, highest value first, ties by the earlier post, at
    // most `limit`: of every player, of the `players` given, or of the posts
    // at or after `sinceMs`. All time and players read the lines table by
    // its indexes; a time scope reads the posts of that time. False on a
    // storage error.
    bool ReadBoard(const std::string& game, const std::string& board, std::optional<int64_t> sinceMs,
                   const std::vector<std::string>* players, int limit, std::vector<BoardRow>& out);

    // The last storage error, for the operator's log.
    const std::string& LastError() const { return m_lastError; }
    // Whether the last failed write failed for want of room (the disk, or
    // the file size the system allows, is full) rather than a lock.
    bool LastWriteFull() const { return m_lastFull; }

    // A wait for another process's lock ends at once, as busy, while the
    // flag is set (the server is stopping); null: only the busy time-out.
    void GiveUpWaitingWhen(const std::atomic<bool>* flag) { m_giveUp = flag; }

private:
    bool Prepare(sqlite3_stmt*& stmt, const char* sql, std::string& error);
    static int OnBusy(void* store, int attempts);
    WriteResult RunWrite(sqlite3_stmt* stmt);
    void NoteError(const char* what);

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_commit = nullptr;
    sqlite3_stmt* m_rollback = nullptr;
    sqlite3_stmt* m_insertScore = nullptr;
    sqlite3_stmt* m_insertLog = nullptr;
    sqlite3_stmt* m_lines = nullptr;
    sqlite3_stmt* m_linesOf = nullptr;
    sqlite3_stmt* m_linesSince = nullptr;
    std::string m_lastError;
    bool m_lastFull = false;
    const std::atomic<bool>* m_giveUp = nullptr;
    std::chrono::steady_clock::time_point m_busySince;
};

// The current time, Unix milliseconds.
int64_t NowMs();
// "YYYY-MM-DDTHH:MM:SSZ" of a Unix time in milliseconds (the fraction dropped).
std::string DateText(int64_t unixMs);

}  // namespace backend
