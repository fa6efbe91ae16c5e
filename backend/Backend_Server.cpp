/*
 * Serves leaderboard, log, time and login requests as JSON over HTTP from one libmicrohttpd
 * daemon. OnConnection files each new socket with Connections, Unescape marks badly encoded
 * requests, and Access is then called several times per request: for the head, for the pieces of
 * the body, and once more when it is whole. A Request object carries the state between those
 * calls, until Completed logs and frees it. CheckHeaders refuses what it can before the body, and
 * Answer turns the rest into a Reply that Send queues. Start must build the store and the
 * connection table before the daemon, and Stop takes them down after it.
 */
#include "Backend_Server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

#include <json-c/json.h>

#include "Backend_Connections.h"
#include "Backend_Store.h"

namespace backend {

namespace {

constexpr size_t kBodyLimit = 64 * 1024;
constexpr size_t kLogBodyLimit = 1024 * 1024;
constexpr unsigned kConnectionTimeoutS = 30;
// How long Stop waits for the requests in progress: an answer in the works
// is quick (a busy database gives up as soon as the stop begins), while a
// client that sends slowly could hold the exit for the whole time-out.
constexpr auto kStopWait = std::chrono::milliseconds(1500);
// The row limit Board hands to ReadBoard, for both the time-span query and the list of players.
constexpr int kBoardLimit = 50;
// 86,400,000 ms. The LL suffix makes the whole product 64-bit, so multiplying it by 7 for a week
// stays in range too.
constexpr int64_t kDayMs = 24LL * 60 * 60 * 1000;
// Counted in bytes, not characters: an id of 33 two-byte letters is 66 bytes and is refused.
constexpr size_t kPlayerIdMax = 64;

enum class RouteKind { None, Board, Logs, Time, Authenticate, ResetPassword, EntityType, EntityItem };

// Holds its own copy of the board name, so it does not depend on the text it was parsed from.
struct Route {
    RouteKind kind = RouteKind::None;
    std::string board;
};

// What each path accepts; "Allow" of a 405 lists it.
const char* AllowedMethods(RouteKind kind) {
    // The lists are parsed again by MethodAllowed, so the separator has to stay exactly ", ". With
    // no default label, a compiler can warn when a new RouteKind has no list here.
    switch (kind) {
        case RouteKind::Board: return "GET, POST";
        case RouteKind::Time: return "GET";
        case RouteKind::EntityItem: return "GET, PUT, DELETE";
        case RouteKind::Logs:
        case RouteKind::Authenticate:
        case RouteKind::ResetPassword:
        case RouteKind::EntityType: return "POST";
        case RouteKind::None: break;
    }
    return "";
}

// Compares whole list items, so a method that is just a part of another never matches. For "GET,
// POST" the items are cut at 0..3 and 5..9; the next start, 11, lies past the end and stops the
// loop. The empty list of None allows nothing.
bool MethodAllowed(RouteKind kind, std::string_view method) {
    std::string_view allowed = AllowedMethods(kind);
    size_t start = 0;
    while (start < allowed.size()) {
        size_t end = allowed.find(", ", start);
        if (end == std::string_view::npos) end = allowed.size();
        if (allowed.substr(start, end - start) == method) return true;
        start = end + 2;
    }
    return false;
}

// The path below the game: one of the fixed names, or a board or entity
// path whose parts are non-empty and hold no "/".
Route ParseRoute(std::string_view path) {
    // Stays None until a path matches in full, so an early return means "unknown path" to
    // CheckHeaders.
    Route route;
    // Splits at each "/" and keeps empty parts, so that "leaderboards/" gives "leaderboards" and
    // "" and is refused below rather than taken as a shorter path. The parts are views into the
    // caller's text.
    auto segments = [](std::string_view text) {
        std::vector<std::string_view> parts;
        size_t start = 0;
        for (;;) {
            size_t end = text.find('/', start);
            parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        return parts;
    };
    // The path was percent-decoded before it came here, so a "%2F" in a board name is already a
    // "/": "leaderboards/a%2Fb" has three parts and matches no route.
    std::vector<std::string_view> parts = segments(path);
    for (std::string_view part : parts)
        if (part.empty()) return route;
    if (parts.size() == 1) {
        if (parts[0] == "logs") route.kind = RouteKind::Logs;
        else if (parts[0] == "time") route.kind = RouteKind::Time;
        else if (parts[0] == "authenticate") route.kind = RouteKind::Authenticate;
        else if (parts[0] == "resetPassword") route.kind = RouteKind::ResetPassword;
    } else if (parts.size() == 2 && parts[0] == "leaderboards") {
        route.kind = RouteKind::Board;
        route.board = std::string(parts[1]);
    } else if (parts.size() == 2 && parts[0] == "entities") {
        route.kind = RouteKind::EntityType;
    } else if (parts.size() == 3 && parts[0] == "entities") {
        route.kind = RouteKind::EntityItem;
    }
    return route;
}

// Owns one json-c object for the length of a scope.
struct Json {
    json_object* obj = nullptr;
    explicit Json(json_object* o = nullptr) : obj(o) {}
    // json_object_put accepts null, so a failed parse needs no special case.
    ~Json() { json_object_put(obj); }
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;
};

// Strict JSON of the whole text (only white space may follow the value).
json_object* ParseJson(std::string_view text) {
    // On success the caller owns the returned object; on failure nothing is left to free. A text
    // that stops in the middle of a value also yields null, since the tokener would still be
    // waiting for more.
    json_tokener* tok = json_tokener_new();
    if (!tok) return nullptr;
    json_tokener_set_flags(tok, JSON_TOKENER_STRICT | JSON_TOKENER_VALIDATE_UTF8);
    json_object* obj = json_tokener_parse_ex(tok, text.data(), static_cast<int>(text.size()));
    bool ok = obj && json_tokener_get_error(tok) == json_tokener_success;
    if (ok) {
        // The tokener stops where the value ends, so the text after it is looked at separately.
        for (size_t i = json_tokener_get_parse_end(tok); i < text.size(); ++i)
            if (!std::strchr(" \t\r\n", text[i])) ok = false;
    }
    json_tokener_free(tok);
    if (!ok) {
        json_object_put(obj);
        return nullptr;
    }
    return obj;
}

std::string JsonText(json_object* obj) {
    // The text json-c returns lives in the object's own buffer, so it is copied into the string
    // here before the object can be freed. The plain form has no added white space, which
    // ParseValue's comparison and the ETag of a board rely on being the same each time.
    return json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
}

json_object* JsonString(const std::string& text) {
    // The length is passed on its own, so a NUL inside the text does not cut it short.
    return json_object_new_string_len(text.data(), static_cast<int>(text.size()));
}

// A text member of an object, or null when absent or not text.
json_object* TextMember(json_object* obj, const char* key) {
    // The result is borrowed from obj: it must not be put, nor used once obj is gone.
    json_object* member = nullptr;
    if (!json_object_object_get_ex(obj, key, &member) || !json_object_is_type(member, json_type_string))
        return nullptr;
    return member;
}

std::string TextOf(json_object* text) {
    return std::string(json_object_get_string(text), static_cast<size_t>(json_object_get_string_len(text)));
}

// Whether the bytes are UTF-8 text without a NUL: what the server stores and
// echoes in its JSON replies. (The JSON it parses is already UTF-8; "\u0000"
// still decodes to a NUL.)
bool IsCleanText(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        uint32_t code = 0;
        // Each lead byte tells how many bytes follow and gives the top bits of the code point. C0
        // and C1 are left out because they could only begin overlong forms, and F5 and above would
        // go past U+10FFFF. For E2 82 AC, extra is 2 and code goes 0x2, 0x82, 0x20AC.
        if (c >= 0xC2 && c <= 0xDF) extra = 1, code = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) extra = 2, code = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) extra = 3, code = c & 0x07;
        else return false;
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + extra >= bytes.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(bytes[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = (code << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// A score's value: a JSON integer, or a text of digits with an optional
// leading "-", in the 64-bit range.
bool ParseValue(json_object* value, int64_t& out, std::string& why) {
    static const char* const kNotWhole = "value must be a whole number";
    static const char* const kRange = "value must be a whole number in the 64-bit range";
    // A number written with a fraction or an exponent, such as 12.0, is a double to json-c and
    // falls through to kNotWhole.
    if (json_object_is_type(value, json_type_int)) {
        out = json_object_get_int64(value);
        // json-c saturates; the written form shows whether the number fitted.
        if (JsonText(value) != std::to_string(out)) {
            why = kRange;
            return false;
        }
        return true;
    }
    if (!json_object_is_type(value, json_type_string)) {
        why = kNotWhole;
        return false;
    }
    std::string text = TextOf(value);
    // Checked by hand so that what from_chars can still fail on is the range alone. "" and "-"
    // have no digits, "+5" and " 5" hold a byte that is not a digit; all get kNotWhole. "-5"
    // passes and becomes -5, while "9223372036854775808" is one too large and gets kRange.
    size_t digitsFrom = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (text.size() == digitsFrom || text.find_first_not_of("0123456789", digitsFrom) != std::string::npos) {
        why = kNotWhole;
        return false;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || end != text.data() + text.size()) {
        why = kRange;
        return false;
    }
    return true;
}

// The one shape of an error body, {"message": "..."}. Building it through json-c escapes quotes
// and control characters in the message.
std::string MessageBody(const std::string& message) {
    Json obj(json_object_new_object());
    json_object_object_add(obj.obj, "message", JsonString(message));
    return JsonText(obj.obj);
}

// Bytes of a request path as the operator's log shows them: control and
// non-ASCII bytes escaped, so a decoded path cannot forge log lines.
std::string Printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        // The backslash is escaped as well, so an escape in the log can't be confused with text
        // the client sent: a line feed shows as \x0a, a typed backslash as \x5c.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

// 64-bit FNV-1a: the byte is mixed in first, then the hash is multiplied, with the product
// wrapping modulo 2^64. It is not a cryptographic hash; Board uses it to tell one reply body from
// another.
uint64_t Fnv1a64(const std::string& bytes) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The state of one request between the library's callbacks. Access creates it on its first call
// and stores it in the library's context pointer; Completed deletes it.
struct Server::Request {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::string method;
    std::string path;
    // Set by Send together with answered, and read by Completed for the log line, which shows "-"
    // when no reply was sent.
    unsigned status = 0;
    bool answered = false;
    // Points into the server's m_options.games, so that list must not change while requests are
    // running. Start replaces the options only after its call to Stop.
    const GameKey* game = nullptr;
    std::string playerId;
    Route route;
    // The default until CheckHeaders has found the route; the logs route raises it to
    // kLogBodyLimit.
    size_t limit = kBodyLimit;
    std::string body;
    // Once set, body stays empty and further pieces are discarded, until the whole request has
    // been read and the 413 can go out.
    bool tooLarge = false;
};

namespace {

// What a handler decides, before anything is given to the library. Left as it is, it means success
// with an empty JSON object. The allow text is not owned and has to outlive Send; AllowedMethods
// returns string literals, which do.
struct Reply {
    unsigned status = 200;
    std::string body = "{}";
    std::string etag;
    const char* allow = nullptr;
};

Reply Error(unsigned status, const std::string& message) {
    Reply reply;
    reply.status = status;
    reply.body = MessageBody(message);
    return reply;
}

}  // namespace

// The access and completion callbacks, with the server's private parts.
struct Handler {
    static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char* uploadData, size_t* uploadSize, void** context);
    static void Completed(void* cls, MHD_Connection* connection, void** context,
                          MHD_RequestTerminationCode code);

    static bool CheckHeaders(Server& server, MHD_Connection* connection, Server::Request& request, Reply& refusal);
    static Reply Answer(Server& server, MHD_Connection* connection, Server::Request& request);
    static Reply Board(Server& server, MHD_Connection* connection, Server::Request& request);
    static Reply PostScore(Server& server, Server::Request& request);
    static Reply StorageFailed(Server& server, WriteResult result);
    static MHD_Result Send(MHD_Connection* connection, Server::Request& request, const Reply& reply);
    static void OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code);
    static size_t Unescape(void* cls, MHD_Connection* connection, char* text);
};

namespace {

// The record OnConnection stored for this socket. It belongs to Connections and may be null, which
// the Connections methods taking it accept.
Connections::Connection* RecordOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Connections::Connection*>(info->socket_context) : nullptr;
}

// The peer's address: its bytes as the key, and its text for the log.
std::string PeerKey(const sockaddr* address) {
    // The port is left out, so that all connections from one address count against the same limit.
    // An address of another family, or none, gives the empty key, and such connections share one
    // count.
    if (!address) return "";
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        return std::string(reinterpret_cast<const char*>(&in->sin_addr), sizeof in->sin_addr);
    }
    if (address->sa_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(address);
        return std::string(reinterpret_cast<const char*>(&in->sin6_addr), sizeof in->sin6_addr);
    }
    return "";
}

std::string PeerText(const std::string& key) {
    char text[INET6_ADDRSTRLEN] = "?";
    // The length of the key tells the family: 4 bytes are IPv4, 16 are IPv6. A key of any other
    // length shows as "?".
    if (key.size() == 4) inet_ntop(AF_INET, key.data(), text, sizeof text);
    else if (key.size() == 16) inet_ntop(AF_INET6, key.data(), text, sizeof text);
    return text;
}

// The library closes the connection once it has been quiet this long (whole
// seconds, rounded up; never 0, which would mean no limit).
void BoundTheWait(MHD_Connection* connection, Connections::Clock::duration wait) {
    // With 9.2 s left the bound becomes 10, and with nothing left it becomes 1. Rounding up keeps
    // the library from closing a connection before its time has really run out.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
    const unsigned bound = seconds < 1 ? 1u : static_cast<unsigned>(seconds);
    MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, bound);
}

}  // namespace

void Handler::OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code) {
    Server& server = *static_cast<Server*>(cls);
    // The record is freed here, so the pointer is cleared in the same step.
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        server.m_connections->Closed(static_cast<Connections::Connection*>(*socketContext));
        *socketContext = nullptr;
        return;
    }
    const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    // Opened has shut these sockets down but not freed their records. They are freed at their own
    // CLOSED notice, which comes later on this same thread, so reading them below is valid.
    std::vector<const Connections::Connection*> dropped;
    *socketContext = server.m_connections->Opened(fd ? fd->connect_fd : -1,
                                                  PeerKey(peer ? peer->client_addr : nullptr), &dropped);
    if (!server.m_options.requestLog) return;
    const auto now = Connections::Clock::now();
    for (const Connections::Connection* c : dropped) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - c->since).count();
        server.m_options.requestLog("dropped the slowest connection, from " + PeerText(c->peer) + ", " +
                                    (c->answering ? "answering" : "waiting for its request") + " for " +
                                    std::to_string(ms) + "ms");
    }
}

// The library's own decoding of %XX, which also marks the request when the
// result holds a NUL (a C string would end there: "ab%00cd" would reach the
// handler as "ab") or bytes that are not UTF-8.
size_t Handler::Unescape(void*, MHD_Connection* connection, char* text) {
    // Decodes in place and returns the decoded length, which also counts what follows a NUL.
    // Checking that full length, not the C string, is what makes the NUL visible. This runs while
    // the head is being parsed, so the mark is set before Access first sees the request.
    const size_t length = MHD_http_unescape(text);
    if (!IsCleanText(std::string_view(text, length)))
        if (Connections::Connection* record = RecordOf(connection)) record->badBytes = true;
    return length;
}

MHD_Result Handler::Send(MHD_Connection* connection, Server::Request& request, const Reply& reply) {
    // Set before the response is queued, so that later Access calls for this request don't answer
    // a second time.
    request.answered = true;
    request.status = reply.status;
    // The library copies the body, because the Reply is usually a temporary that is gone before
    // the bytes are sent.
    MHD_Response* response = MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()),
                                                              MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json");
    if (!reply.etag.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, reply.etag.c_str());
    if (reply.allow) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, reply.allow);
    MHD_Result queued = MHD_queue_response(connection, reply.status, response);
    // Gives up this function's own reference; a queued response is kept alive by the library until
    // it is sent.
    MHD_destroy_response(response);
    return queued;
}

// Everything that can be judged before the body: game, identification,
// key, path and method, and a declared length past the limit.
bool Handler::CheckHeaders(Server& server, MHD_Connection* connection, Server::Request& request, Reply& refusal) {
    static constexpr std::string_view kPrefix = "/api/games/";
    // The views below all point into request.path, which stays unchanged for the life of the
    // request.
    std::string_view url = request.path;
    if (url.substr(0, kPrefix.size()) != kPrefix) {
        refusal = Error(404, "Unknown path");
        return false;
    }
    url.remove_prefix(kPrefix.size());
    // For "/api/games/g1/leaderboards/top" the rest is "g1/leaderboards/top": slash is 2, the game
    // is "g1" and ParseRoute gets "leaderboards/top". With no slash the whole rest is the game id,
    // and the missing route ends in a 404 below.
    size_t slash = url.find('/');
    std::string_view gameId = url.substr(0, slash);
    for (const GameKey& game : server.m_options.games)
        if (game.id == gameId) request.game = &game;
    if (!request.game) {
        refusal = Error(404, "Unknown game");
        return false;
    }

    // The game had to be found first, since the gameKey in this header is compared with that
    // game's key.
    const char* header = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Flox");
    if (!header) {
        refusal = Error(400, "X-Flox header is missing");
        return false;
    }
    Json flox(ParseJson(header));
    if (!flox.obj || !json_object_is_type(flox.obj, json_type_object)) {
        refusal = Error(400, "X-Flox header is not a JSON object");
        return false;
    }
    json_object* player = nullptr;
    json_object* id = nullptr;
    // The order of the tests matters: player is looked into only once it is known to be an object,
    // and id is set inside the condition before its length is read.
    if (!json_object_object_get_ex(flox.obj, "player", &player) ||
        !json_object_is_type(player, json_type_object) || !(id = TextMember(player, "id")) ||
        json_object_get_string_len(id) < 1 || static_cast<size_t>(json_object_get_string_len(id)) > kPlayerIdMax) {
        refusal = Error(400, "X-Flox player.id must be a text of 1 to 64 bytes");
        return false;
    }
    request.playerId = TextOf(id);
    if (!IsCleanText(request.playerId)) {
        refusal = Error(400, "X-Flox player.id must be UTF-8 text without NUL");
        return false;
    }
    json_object* key = TextMember(flox.obj, "gameKey");
    if (!key) {
        refusal = Error(403, "X-Flox gameKey is missing");
        return false;
    }
    if (TextOf(key) != request.game->key) {
        refusal = Error(403, "gameKey is not this game's key");
        return false;
    }

    // The route is judged only after the key, so a caller without the right key gets a 403 whether
    // or not the path exists.
    request.route = slash == std::string_view::npos ? Route{} : ParseRoute(url.substr(slash + 1));
    if (request.route.kind == RouteKind::None) {
        refusal = Error(404, "Unknown path");
        return false;
    }
    if (!MethodAllowed(request.route.kind, request.method)) {
        refusal = Error(405, "Method " + request.method + " is not allowed here");
        refusal.allow = AllowedMethods(request.route.kind);
        return false;
    }
    // Set before any of the body is read, as Access measures each piece against it.
    request.limit = request.route.kind == RouteKind::Logs ? kLogBodyLimit : kBodyLimit;
    // An early refusal that spares reading the body. For a board, 65536 passes and 65537 gets the
    // 413. A missing length, as in a chunked body, or one that does not parse is not refused here:
    // Access counts the bytes that really arrive.
    if (const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length")) {
        uint64_t declared = 0;
        auto [end, ec] = std::from_chars(length, length + std::strlen(length), declared);
        if (ec == std::errc() && declared > request.limit) {
            refusal = Error(413, "Body is larger than " + std::to_string(request.limit / 1024) + " KiB");
            return false;
        }
    }
    return true;
}

// A 503 either way, so the client keeps the request queued; the message
// says which: a lock held elsewhere, or a write the storage did not take.
Reply Handler::StorageFailed(Server& server, WriteResult result) {
    // Busy is an ordinary, passing state and is not written to the error log; other failures are.
    if (result == WriteResult::Busy) return Error(503, "Storage busy, try again");
    if (server.m_options.errorLog) server.m_options.errorLog("storage error: " + server.m_store->LastError());
    return Error(503, server.m_store->LastWriteFull() ? "Storage full, try again later"
                                                      : "Storage failed the write, try again later");
}

// Checks the body one field at a time and stops at the first fault, so the store sees only a
// complete, valid score. The player comes from the X-Flox header and the time from the server's
// clock, not from the body.
Reply Handler::PostScore(Server& server, Server::Request& request) {
    Json body(ParseJson(request.body));
    if (!body.obj) return Error(400, "body is not JSON");
    if (!json_object_is_type(body.obj, json_type_object)) return Error(400, "body must be a JSON object");
    json_object* name = TextMember(body.obj, "playerName");
    if (!name) return Error(400, "playerName must be a text");
    if (!IsCleanText(TextOf(name))) return Error(400, "playerName must be UTF-8 text without NUL");
    json_object* value = nullptr;
    // json-c represents a JSON null as a null pointer, so {"value": null} is found by the lookup
    // and still has to be caught by the second test.
    if (!json_object_object_get_ex(body.obj, "value", &value) || !value) return Error(400, "value is missing");
    int64_t number = 0;
    std::string why;
    if (!ParseValue(value, number, why)) return Error(400, why);
    WriteResult result = server.m_store->PostScore(request.game->id, request.route.board, request.playerId,
                                                   TextOf(name), number, NowMs());
    if (result != WriteResult::Stored) return StorageFailed(server, result);
    return Reply{};
}

Reply Handler::Board(Server& server, MHD_Connection* connection, Server::Request& request) {
    // The library's callback is a plain C function pointer, so the lambda can't capture; what it
    // gathers goes through cls into this struct. Repeated "p" keys add up, while of repeated "t"
    // keys the first one counts.
    struct Query {
        std::vector<std::string> players;
        bool hasPlayers = false;
        const char* scope = nullptr;
        bool hasScope = false;
    } query;
    // Every pair, repeated keys included, already percent-decoded.
    MHD_get_connection_values(
        connection, MHD_GET_ARGUMENT_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
            auto& q = *static_cast<Query*>(cls);
            // Values were decoded by the server's unescaper, which marks the
            // request when one holds a NUL or bytes that are not UTF-8.
            if (std::strcmp(key, "p") == 0) {
                q.hasPlayers = true;
                q.players.emplace_back(value ? value : "");
            } else if (std::strcmp(key, "t") == 0 && !q.hasScope) {
                q.hasScope = true;
                q.scope = value;
            }
            return MHD_YES;
        },
        &query);

    // Stays empty for allTime and for a list of players, so no time bound is passed on. When "p"
    // is present, "t" is not even checked; without "p", a missing or empty "t" gets a 400.
    std::optional<int64_t> since;
    if (!query.hasPlayers) {
        std::string_view scope = query.scope ? query.scope : "";
        if (scope == "week") since = NowMs() - 7 * kDayMs;
        else if (scope == "day") since = NowMs() - kDayMs;
        else if (scope != "allTime") return Error(400, "t must be allTime, week or day");
    }
    std::vector<BoardRow> rows;
    if (!server.m_store->ReadBoard(request.game->id, request.route.board, since,
                                   query.hasPlayers ? &query.players : nullptr, kBoardLimit, rows)) {
        if (server.m_options.errorLog) server.m_options.errorLog("storage error: " + server.m_store->LastError());
        return Error(503, "Storage busy, try again");
    }
    Json list(json_object_new_array());
    for (const BoardRow& row : rows) {
        // No Json wrapper is needed: the array takes the item over at the end of the loop, and the
        // item its members.
        json_object* item = json_object_new_object();
        json_object_object_add(item, "playerId", JsonString(row.playerId));
        json_object_object_add(item, "playerName", JsonString(row.playerName));
        json_object_object_add(item, "value", json_object_new_int64(row.value));
        json_object_object_add(item, "date", JsonString(DateText(row.postedMs)));
        json_object_object_add(item, "country", json_object_new_string(""));
        json_object_array_add(list.obj, item);
    }
    Reply reply;
    reply.body = JsonText(list.obj);
    // Two quotes, 16 hex digits and the terminator take 19 bytes. The quotes are part of the ETag
    // syntax.
    char tag[24];
    std::snprintf(tag, sizeof tag, "\"%016llx\"", static_cast<unsigned long long>(Fnv1a64(reply.body)));
    reply.etag = tag;
    const char* match = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH);
    // An exact comparison with the tag this server sent before. The board has been read by then,
    // so a 304 saves sending the rows, not the query. The tag still goes out with it.
    if (match && reply.etag == match) {
        reply.status = 304;
        reply.body.clear();
    }
    return reply;
}

// Runs once the body is whole and CheckHeaders has passed the request, so the route is known, its
// method is allowed and request.game is set.
Reply Handler::Answer(Server& server, MHD_Connection* connection, Server::Request& request) {
    switch (request.route.kind) {
        case RouteKind::Board:
            // The allowed methods for a board are GET and POST, so whatever is not GET is a post.
            return request.method == "GET" ? Board(server, connection, request) : PostScore(server, request);
        case RouteKind::Logs: {
            // Parsed only to check that it is a JSON object; the store is given the text as it
            // came.
            Json body(ParseJson(request.body));
            if (!body.obj || !json_object_is_type(body.obj, json_type_object))
                return Error(400, "body must be a JSON object");
            WriteResult result = server.m_store->PostLog(request.game->id, NowMs(), request.body);
            if (result != WriteResult::Stored) return StorageFailed(server, result);
            return Reply{};
        }
        case RouteKind::Time: {
            // Taken from the same clock and written in the same date form as the rows of a board.
            Json obj(json_object_new_object());
            json_object_object_add(obj.obj, "time", JsonString(DateText(NowMs())));
            Reply reply;
            reply.body = JsonText(obj.obj);
            return reply;
        }
        case RouteKind::Authenticate: {
            Json body(ParseJson(request.body));
            if (!body.obj || !json_object_is_type(body.obj, json_type_object))
                return Error(400, "body must be a JSON object");
            json_object* type = TextMember(body.obj, "authType");
            if (!type || TextOf(type) != "key") return Error(501, "Not offered by this server");
            // A key login is answered as the player it names; nothing is kept.
            json_object* id = TextMember(body.obj, "id");
            std::string now = DateText(NowMs());
            Json reply(json_object_new_object());
            // A body without a text id falls back on the player named in the X-Flox header.
            json_object_object_add(reply.obj, "id", JsonString(id ? TextOf(id) : request.playerId));
            json_object_object_add(reply.obj, "type", json_object_new_string(".player"));
            json_object* entity = json_object_new_object();
            json_object_object_add(entity, "createdAt", JsonString(now));
            json_object_object_add(entity, "updatedAt", JsonString(now));
            json_object_object_add(reply.obj, "entity", entity);
            Reply out;
            out.body = JsonText(reply.obj);
            return out;
        }
        case RouteKind::ResetPassword:
        case RouteKind::EntityType:
        case RouteKind::EntityItem: return Error(501, "Not offered by this server");
        case RouteKind::None: break;
    }
    return Error(404, "Unknown path");
}

// Called with an empty context when the head is in, then with uploadSize above zero for pieces of
// the body, and at last with zero when the request is whole. Returning MHD_NO makes the library
// close the connection.
MHD_Result Handler::Access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                           const char*, const char* uploadData, size_t* uploadSize, void** context) {
    Server& server = *static_cast<Server*>(cls);
    auto* request = static_cast<Server::Request*>(*context);
    Connections::Connection* record = RecordOf(connection);
    if (!request) {
        // The head has arrived; the body (if any) has its bound from now.
        request = new Server::Request;
        *context = request;
        // Paired with the decrement in Completed; Stop waits for this count to reach zero. It is
        // atomic because Stop runs on another thread.
        server.m_inProgress.fetch_add(1);
        request->method = method;
        request->path = url;
        server.m_connections->HeadArrived(record);
        BoundTheWait(connection, kBodyTime);
        // Comes before CheckHeaders, because a path with a decoded NUL would be cut short in url
        // and could pass as a different, valid one.
        if (record && record->badBytes)
            return Send(connection, *request, Error(400, "The path or query holds a NUL or bytes that are not UTF-8"));
        Reply refusal;
        if (!CheckHeaders(server, connection, *request, refusal)) return Send(connection, *request, refusal);
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        // A body that takes longer than its bound loses its connection; a
        // quiet one is closed by the library when its time is up.
        const Connections::Clock::duration left = server.m_connections->BodyTimeLeft(record);
        if (left <= Connections::Clock::duration::zero()) {
            if (server.m_options.requestLog && record)
                server.m_options.requestLog("dropped a connection from " + PeerText(record->peer) +
                                            ": its body took longer than " + std::to_string(kBodyTime.count()) + "s");
            return MHD_NO;
        }
        BoundTheWait(connection, left);
        // Past the limit the rest is read and dropped; a 413 follows.
        if (!request->answered && !request->tooLarge && request->body.size() + *uploadSize > request->limit) {
            request->tooLarge = true;
            request->body.clear();
            request->body.shrink_to_fit();
        }
        if (!request->answered && !request->tooLarge) request->body.append(uploadData, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    // The request has arrived whole.
    server.m_connections->RequestArrived(record);
    // The short bound was for the body; sending the answer gets the normal time-out again.
    BoundTheWait(connection, std::chrono::seconds(kConnectionTimeoutS));
    // A request refused at its head already has its response queued.
    if (request->answered) return MHD_YES;
    if (request->tooLarge)
        return Send(connection, *request,
                    Error(413, "Body is larger than " + std::to_string(request->limit / 1024) + " KiB"));
    return Send(connection, *request, Answer(server, connection, *request));
}

void Handler::Completed(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
    Server& server = *static_cast<Server*>(cls);
    // Done even when no Request exists, so the record goes back to waiting and its time and
    // badBytes mark start afresh for the next request on this connection.
    server.m_connections->RequestDone(RecordOf(connection));
    auto* request = static_cast<Server::Request*>(*context);
    if (!request) return;
    *context = nullptr;
    if (server.m_options.requestLog) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                        request->start)
                      .count();
        // The method and path come from the client, so both go through Printable.
        server.m_options.requestLog(Printable(request->method) + " " + Printable(request->path) + " " +
                                    (request->answered ? std::to_string(request->status) : std::string("-")) +
                                    " " + std::to_string(ms) + "ms");
    }
    delete request;
    // Comes last, so that Stop's wait also covers the log line above.
    server.m_inProgress.fetch_sub(1);
}

Server::Server() = default;

Server::~Server() { Stop(); }

bool Server::Start(const ServerOptions& options, std::string& error) {
    // Lets Start be called on a running server: the old daemon, store and connections are gone
    // before the options they use are replaced.
    Stop();
    m_options = options;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.port);
    // Accepts a dotted IPv4 address only; a host name or an IPv6 address is reported as an error.
    if (inet_pton(AF_INET, options.address.c_str(), &address.sin_addr) != 1) {
        error = "not an IPv4 address: " + options.address;
        return false;
    }
    // A write past the file-size limit fails as on a full disk (503, and
    // the posts stored again once there is room) instead of ending the
    // process, pyrel-backend or the game it runs in: the signal's default
    // would end it.
    signal(SIGXFSZ, SIG_IGN);
    m_store = std::make_unique<Store>();
    if (!m_store->Open(options.database, error)) {
        m_store.reset();
        return false;
    }
    m_stopping = false;
    // The store is given the address of the flag, so setting m_stopping in Stop reaches it without
    // a further call.
    m_store->GiveUpWaitingWhen(&m_stopping);
    m_connections = std::make_unique<Connections>();
    // Cleared so that a failure which sets no errno isn't reported with the text of some earlier
    // error.
    errno = 0;
    // The library's own limit stays above ours, so a new connection always
    // reaches OnConnection, which makes room by dropping the slowest.
    m_daemon = MHD_start_daemon(
        MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ITC, options.port, nullptr, nullptr, &Handler::Access, this,
        MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_CONNECTION_TIMEOUT, kConnectionTimeoutS,
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(2 * kTotalConnections), MHD_OPTION_NOTIFY_COMPLETED,
        &Handler::Completed, this, MHD_OPTION_NOTIFY_CONNECTION, &Handler::OnConnection, this,
        MHD_OPTION_UNESCAPE_CALLBACK, &Handler::Unescape, this, MHD_OPTION_END);
    // Undoes what was built, leaving the server as if never started; Stop then has nothing to do.
    if (!m_daemon) {
        int code = errno;
        error = "cannot listen on " + options.address + ":" + std::to_string(options.port) +
                (code ? std::string(": ") + std::strerror(code) : std::string());
        m_store.reset();
        m_connections.reset();
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    // With port 0 the system picks a free port, so the bound one is asked for instead of repeating
    // the option.
    m_port = info ? info->port : options.port;
    return true;
}

void Server::Stop() {
    // Makes a second Stop, or one without a successful Start, do nothing; the destructor and Start
    // rely on that.
    if (!m_daemon) return;
    // No new connections; the requests already begun are answered first.
    MHD_socket listener = MHD_quiesce_daemon(m_daemon);
    // Set before the wait, so that a request held up by a busy database can give up and be
    // answered within it.
    m_stopping = true;
    auto deadline = std::chrono::steady_clock::now() + kStopWait;
    while (m_inProgress.load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Ends the library's thread and closes the connections that are left, including those whose
    // requests outlasted the wait. The callbacks this causes still use m_store and m_connections,
    // so both are reset only afterwards.
    MHD_stop_daemon(m_daemon);
    // After the quiesce the listening socket is the caller's to close, and it must stay open until
    // the daemon has stopped using it.
    if (listener != MHD_INVALID_SOCKET) close(listener);
    m_daemon = nullptr;
    m_store.reset();
    m_connections.reset();
    m_port = 0;
}

}  // namespace backend
