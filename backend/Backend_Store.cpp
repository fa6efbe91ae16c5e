#include "Backend_Store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include <json-c/json.h>

namespace backend {

namespace {

constexpr int kBusyTimeoutMs = 2000;

const char* const kSchema[] = {
    "CREATE TABLE scores("
    " id INTEGER PRIMARY KEY,"
    " game TEXT NOT NULL,"
    " board TEXT NOT NULL,"
    " player_id TEXT NOT NULL,"
    " player_name TEXT NOT NULL,"
    " value INTEGER NOT NULL,"
    " posted_ms INTEGER NOT NULL)",
    "CREATE INDEX scores_by_time ON scores(game, board, posted_ms)",
    // The board lines: each player's best value and the earliest post of it,
    // kept by the trigger below on every insert, so a board reads in the
    // order of an index.
    "CREATE TABLE lines("
    " game TEXT NOT NULL,"
    " board TEXT NOT NULL,"
    " player_id TEXT NOT NULL,"
    " player_name TEXT NOT NULL,"
    " value INTEGER NOT NULL,"
    " posted_ms INTEGER NOT NULL,"
    " score_id INTEGER NOT NULL,"
    " PRIMARY KEY(game, board, player_id)) WITHOUT ROWID",
    "CREATE INDEX lines_in_order ON lines(game, board, value DESC, posted_ms, score_id)",
    "CREATE TRIGGER scores_line AFTER INSERT ON scores BEGIN"
    " INSERT INTO lines(game, board, player_id, player_name, value, posted_ms, score_id)"
    "  VALUES (new.game, new.board, new.player_id, new.player_name, new.value, new.posted_ms, new.id)"
    "  ON CONFLICT(game, board, player_id) DO UPDATE SET player_name = excluded.player_name,"
    "   value = excluded.value, posted_ms = excluded.posted_ms, score_id = excluded.score_id"
    "  WHERE excluded.value > lines.value"
    "   OR (excluded.value = lines.value AND excluded.posted_ms < lines.posted_ms);"
    " END",
    "CREATE TABLE logs("
    " id INTEGER PRIMARY KEY,"
    " game TEXT NOT NULL,"
    " posted_ms INTEGER NOT NULL,"
    " body TEXT NOT NULL)",
    "PRAGMA user_version = 1",
};

// The whole board, from its lines.
const char* const kLinesSql =
    "SELECT player_id, player_name, value, posted_ms FROM lines"
    " WHERE game = ?1 AND board = ?2 ORDER BY value DESC, posted_ms, score_id LIMIT ?3";

// The lines of some players: ?3 is a JSON array of their ids, each looked
// up by the key.
const char* const kLinesOfSql =
    "SELECT l.player_id, l.player_name, l.value, l.posted_ms"
    " FROM (SELECT DISTINCT value AS id FROM json_each(?3)) AS j"
    " CROSS JOIN lines AS l ON l.game = ?1 AND l.board = ?2 AND l.player_id = j.id"
    " ORDER BY l.value DESC, l.posted_ms, l.score_id LIMIT ?4";

// The lines of the posts since ?3: per player the best value and the
// earliest post of it, then the board order.
const char* const kLinesSinceSql =
    "SELECT player_id, player_name, value, posted_ms FROM ("
    " SELECT id, player_id, player_name, value, posted_ms,"
    "  row_number() OVER (PARTITION BY player_id ORDER BY value DESC, posted_ms, id) AS rank"
    " FROM scores WHERE game = ?1 AND board = ?2 AND posted_ms >= ?3)"
    " WHERE rank = 1 ORDER BY value DESC, posted_ms, id LIMIT ?4";

// Runs a statement that was prepared for one use (the set-up steps).
bool ExecOnce(sqlite3* db, const char* sql, std::string& error) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        do {
            rc = sqlite3_step(stmt);
        } while (rc == SQLITE_ROW);
    }
    if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE;
}

// The first line PRAGMA quick_check answers: "ok" for a sound file.
std::string QuickCheck(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    std::string first;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        first = text ? text : "";
    } else {
        first = sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    return first;
}

bool IsFull(int rc) { return (rc & 0xff) == SQLITE_FULL || rc == SQLITE_IOERR_WRITE || rc == SQLITE_IOERR_FSYNC; }

// The single integer a set-up query answers; false on error (`rc` says which).
bool QueryInt(sqlite3* db, const char* sql, int64_t& out, int& rc) {
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) out = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW;
}

void BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
}

}  // namespace

Store::~Store() { Close(); }

void Store::Close() {
    for (sqlite3_stmt** stmt :
         {&m_begin, &m_commit, &m_rollback, &m_insertScore, &m_insertLog, &m_lines, &m_linesOf, &m_linesSince}) {
        sqlite3_finalize(*stmt);
        *stmt = nullptr;
    }
    if (m_db) sqlite3_close(m_db);
    m_db = nullptr;
}

bool Store::Prepare(sqlite3_stmt*& stmt, const char* sql, std::string& error) {
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) == SQLITE_OK) return true;
    error = sqlite3_errmsg(m_db);
    return false;
}

bool Store::Open(const std::string& path, std::string& error) {
    Close();
    struct stat st{};
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            error = path + ": not a regular file";
            return false;
        }
        // A file this process cannot write is refused before SQLite opens
        // it: SQLite would open it read-only, and its read would leave
        // journal files beside it, made with the file's mode, that no later
        // start could write once the file's own mode is mended.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            error = path + ": cannot be written: " + std::strerror(errno);
            return false;
        }
        ::close(fd);
    } else if (errno == ENOENT) {
        // A new database is private to its user, and so are the journal
        // files SQLite makes beside it (they take the file's mode).
        int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = path + ": cannot create: " + std::strerror(errno);
            return false;
        }
        ::close(fd);
    } else {
        error = path + ": " + std::strerror(errno);
        return false;
    }

    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        error = path + ": cannot open: " + (m_db ? sqlite3_errmsg(m_db) : "out of memory");
        Close();
        return false;
    }
    sqlite3_busy_handler(m_db, &Store::OnBusy, this);
    sqlite3_extended_result_codes(m_db, 1);

    // Read-only checks first: a file that is refused is left as it was.
    int64_t version = 0;
    int64_t objects = 0;
    int rc = SQLITE_OK;
    if (!QueryInt(m_db, "PRAGMA user_version", version, rc) ||
        !QueryInt(m_db, "SELECT count(*) FROM sqlite_schema", objects, rc)) {
        error = path + ((rc & 0xff) == SQLITE_NOTADB    ? std::string(": not a SQLite database")
                        : (rc & 0xff) == SQLITE_CORRUPT ? ": damaged: " + std::string(sqlite3_errmsg(m_db))
                                                        : ": cannot read: " + std::string(sqlite3_errmsg(m_db)));
        Close();
        return false;
    }
    if (version != kSchemaVersion && !(version == 0 && objects == 0)) {
        error = path + ": a database of another kind (user_version " + std::to_string(version) +
                ", this server reads " + std::to_string(kSchemaVersion) + ")";
        Close();
        return false;
    }
    // Damaged pages would fail every write and read that meets them.
    if (std::string check = QuickCheck(m_db); check != "ok") {
        std::replace(check.begin(), check.end(), '\n', ' ');
        error = path + ": damaged, PRAGMA quick_check says: " + check;
        Close();
        return false;
    }
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        error = path + ": cannot be written (the file is read-only to this process)";
        Close();
        return false;
    }

    std::string why;
    bool ok = ExecOnce(m_db, "PRAGMA journal_mode = WAL", why) && ExecOnce(m_db, "PRAGMA synchronous = FULL", why);
    if (!ok) {
        error = path + ": cannot be written: " + why;
        Close();
        return false;
    }
    {
        // A write that changes nothing (the schema version it already has,
        // or the schema itself for a new file): a folder that takes no
        // journal, a full disk or a lock that never ends shows here, not
        // at every post from then on.
        ok = ExecOnce(m_db, "BEGIN IMMEDIATE", why);
        if (version == 0) {
            for (const char* sql : kSchema) ok = ok && ExecOnce(m_db, sql, why);
        } else {
            ok = ok && ExecOnce(m_db, "PRAGMA user_version = 1", why);
        }
        ok = ok && ExecOnce(m_db, "COMMIT", why);
        if (!ok) {
            std::string ignored;
            if (!sqlite3_get_autocommit(m_db)) ExecOnce(m_db, "ROLLBACK", ignored);
            error = path + ": cannot be written: " + why;
            Close();
            return false;
        }
    }
    ok = ok && Prepare(m_begin, "BEGIN IMMEDIATE", why) && Prepare(m_commit, "COMMIT", why) &&
         Prepare(m_rollback, "ROLLBACK", why) &&
         Prepare(m_insertScore,
                 "INSERT INTO scores(game, board, player_id, player_name, value, posted_ms)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                 why) &&
         Prepare(m_insertLog, "INSERT INTO logs(game, posted_ms, body) VALUES (?1, ?2, ?3)", why) &&
         Prepare(m_lines, kLinesSql, why) && Prepare(m_linesOf, kLinesOfSql, why) &&
         Prepare(m_linesSince, kLinesSinceSql, why);
    if (!ok) {
        error = path + ": cannot set up the database: " + why;
        Close();
        return false;
    }
    return true;
}

void Store::NoteError(const char* what) {
    m_lastError = std::string(what) + ": " + (m_db ? sqlite3_errmsg(m_db) : "no database");
}

// Waits in steps of 10 ms for another process's lock, up to the busy
// time-out, or not at all while the server stops.
int Store::OnBusy(void* opaque, int attempts) {
    auto* store = static_cast<Store*>(opaque);
    const auto now = std::chrono::steady_clock::now();
    if (attempts == 0) store->m_busySince = now;
    if (store->m_giveUp && store->m_giveUp->load()) return 0;
    if (now - store->m_busySince >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 1;
}

// One write in a transaction of its own: BEGIN IMMEDIATE takes the write
// lock (waiting up to the busy time-out), the commit is durable before this
// returns, and any failure rolls back so nothing of the write remains.
WriteResult Store::RunWrite(sqlite3_stmt* stmt) {
    if (!m_db) return WriteResult::Failed;
    auto finish = [&](sqlite3_stmt* s) {
        int rc = sqlite3_step(s);
        sqlite3_reset(s);
        return rc;
    };
    m_lastFull = false;
    int rc = finish(m_begin);
    if (rc != SQLITE_DONE) {
        NoteError("begin");
        m_lastFull = IsFull(rc);
        sqlite3_clear_bindings(stmt);
        sqlite3_reset(stmt);
        return ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) ? WriteResult::Busy : WriteResult::Failed;
    }
    rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc == SQLITE_DONE) {
        rc = finish(m_commit);
        if (rc == SQLITE_DONE) return WriteResult::Stored;
        NoteError("commit");
    } else {
        NoteError("write");
    }
    m_lastFull = IsFull(rc);
    if (!sqlite3_get_autocommit(m_db)) finish(m_rollback);
    return ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) ? WriteResult::Busy : WriteResult::Failed;
}

WriteResult Store::PostScore(const std::string& game, const std::string& board, const std::string& playerId,
                             const std::string& playerName, int64_t value, int64_t postedMs) {
    if (!m_insertScore) return WriteResult::Failed;
    BindText(m_insertScore, 1, game);
    BindText(m_insertScore, 2, board);
    BindText(m_insertScore, 3, playerId);
    BindText(m_insertScore, 4, playerName);
    sqlite3_bind_int64(m_insertScore, 5, value);
    sqlite3_bind_int64(m_insertScore, 6, postedMs);
    return RunWrite(m_insertScore);
}

WriteResult Store::PostLog(const std::string& game, int64_t postedMs, const std::string& body) {
    if (!m_insertLog) return WriteResult::Failed;
    BindText(m_insertLog, 1, game);
    sqlite3_bind_int64(m_insertLog, 2, postedMs);
    BindText(m_insertLog, 3, body);
    return RunWrite(m_insertLog);
}

bool Store::ReadBoard(const std::string& game, const std::string& board, std::optional<int64_t> sinceMs,
                      const std::vector<std::string>* players, int limit, std::vector<BoardRow>& out) {
    out.clear();
    sqlite3_stmt* stmt = players ? m_linesOf : sinceMs ? m_linesSince : m_lines;
    if (!stmt) return false;
    BindText(stmt, 1, game);
    BindText(stmt, 2, board);
    if (players) {
        // The ids travel as one bound JSON array, written by the encoder.
        json_object* list = json_object_new_array();
        for (const std::string& id : *players)
            json_object_array_add(list, json_object_new_string_len(id.data(), static_cast<int>(id.size())));
        BindText(stmt, 3, json_object_to_json_string_ext(list, JSON_C_TO_STRING_PLAIN));
        json_object_put(list);
    } else if (sinceMs) {
        sqlite3_bind_int64(stmt, 3, *sinceMs);
    }
    sqlite3_bind_int(stmt, players || sinceMs ? 4 : 3, limit);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        BoardRow row;
        row.playerId = ColumnText(stmt, 0);
        row.playerName = ColumnText(stmt, 1);
        row.value = sqlite3_column_int64(stmt, 2);
        row.postedMs = sqlite3_column_int64(stmt, 3);
        out.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) NoteError("read board");
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc == SQLITE_DONE;
}

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string DateText(int64_t unixMs) {
    time_t seconds = static_cast<time_t>(unixMs / 1000 - (unixMs % 1000 < 0 ? 1 : 0));
    struct tm tm{};
    gmtime_r(&seconds, &tm);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

}  // namespace backend
