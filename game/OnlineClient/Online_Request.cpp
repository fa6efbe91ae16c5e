// Request records, their sending over http_request, the client's own
// refusals (fake replies delivered at the driver's end step) and the
// processing of every reply: cache upkeep, the request's onComplete or
// onError as the driver, then the request and the decoded body freed.
#include "IO/IO_Http.h"
#include "OnlineClient/Online_Shared.h"

using namespace online;

namespace {

// A debug text that would show a login's credentials.
bool Secret(const Val& path) { return Text(path) == "authenticate"; }

// A request's callback by script index, as the driver; nothing when it names no script.
template <class... A>
void CallIndex(CInstance* self, CInstance* other, const Val& script, const A&... args)
{
    if (Call(fn::script_exists, self, other, script).True()) Script(script.Int(), self, other, args...);
}

// The cached copy of a GET looked up again at its reply: a login or a
// replace may have removed the entry the request was sent against.
Val CachedNow(CInstance* self, CInstance* other, const Val& request, const Val& path)
{
    // i_flox_request_perform sets this key only when it found a cached copy, so without it there
    // was nothing the request was sent against.
    if (!MapHas(self, other, request, "cachedResult")) return Val(kNoone);
    if (!S(script::i_flox_cache_contains, self, other, path).True()) return Val(kNoone);
    const Val cached = S(script::i_flox_cache_get, self, other, path, "null");
    return MapExists(self, other, cached) ? cached : Val(kNoone);
}

}  // namespace

// Ends a reply of the wrong shape through the request's onError, with the same four arguments as
// other failures. It relies on i_flox_response_process having put responseText and cachedResult in
// the request, and frees nothing: the request and the decoded body remain that script's to
// destroy.
void online::Online_FailInvalidReply(CInstance* self, CInstance* other, const Val& request, const Val& status)
{
    // A reply of any size may come: the message quotes its start only.
    const std::string body = Wire_Quote(Text(MapOr(self, other, request, "responseText", "")));
    Debug(self, other, 2, "Invalid response from Flox server");
    CallIndex(self, other, MapOr(self, other, request, "onError", kNoone), request,
              Str("Invalid response from Flox server: " + body), status,
              MapOr(self, other, request, "cachedResult", kNoone));
}

FLOX_SCRIPT(i_flox_request_create)
{
    ScriptFrameScope frame(__func__);
    const Val method = Arg(argc, args, 0), path = Arg(argc, args, 1), data = Arg(argc, args, 2);
    const Val onComplete = Arg(argc, args, 3), onError = Arg(argc, args, 4);
    const Val auth = S(script::i_flox_authentication_get, self, other);
    const Val request = S(script::map_create, self, other,
                          Str("queued-request: method=" + Text(method) + ", path=" + Text(path)));
    MapSet(self, other, request, "method", method);
    MapSet(self, other, request, "path", path);
    // Text is kept as it is and a map is deep-copied, so the caller keeps its own map and may
    // change it. With anything else the request gets no "data" key, which later reads take as
    // kNoone.
    if (IsText(data)) {
        Debug(self, other, 4, Secret(path) ? Val("<redacted>") : data);
        MapSet(self, other, request, "data", data);
    } else if (MapExists(self, other, data)) {
        Debug(self, other, 2, "Request created with map, this will soon be removed");
        const Val copy = S(script::map_deep_copy, self, other, data);
        S(script::map_meta_set_name, self, other, copy, "queued-requests-data-copy");
        S(script::map_set_map, self, other, request, "data", copy);
    }
    // The request carries a copy of the login as it was when the request was made, so a later
    // change of player does not alter it.
    if (MapExists(self, other, auth)) {
        const Val copy = S(script::map_deep_copy, self, other, auth);
        S(script::map_meta_set_name, self, other, copy, "queued-requests-auth-copy");
        S(script::map_set_map, self, other, request, "authentication", copy);
    } else {
        // The key is set even without a login: i_flox_request_perform then refuses the request,
        // while the service queue fills it in at its head once a login is stored.
        MapSet(self, other, request, "authentication", kNoone);
    }
    // A value that names no script is left out. Queued requests pass kNoone for both, and the
    // queue sets its own handlers on the copy it sends.
    if (Call(fn::script_exists, self, other, onComplete).True()) MapSet(self, other, request, "onComplete", onComplete);
    if (Call(fn::script_exists, self, other, onError).True()) MapSet(self, other, request, "onError", onError);
    return Return(result, request);
}

FLOX_SCRIPT(i_flox_request)
{
    ScriptFrameScope frame(__func__);
    const Val request = S(script::i_flox_request_create, self, other, Arg(argc, args, 0), Arg(argc, args, 1),
                          Arg(argc, args, 2), Arg(argc, args, 3), Arg(argc, args, 4));
    // True means a queued request is in flight, perhaps started by this very call, so this one
    // waits behind it. A held request is later sent as a deep copy and the original destroyed, so
    // keys the caller adds right after this returns still go along.
    if (S(script::i_flox_service_queue_process, self, other).True())
        S(script::list_add_map, self, other, Get(self, v::_serviceRequestsAwaitingQueueCompletion), request);
    else
        S(script::i_flox_request_perform, self, other, request);
    return Return(result, request);
}

// Sends a request or refuses it. Either way the request ends up in _serviceRequests under an id
// and is returned, and its callbacks run later from i_flox_response_process, not from here.
FLOX_SCRIPT(i_flox_request_perform)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0);
    const Val method = MapGet(self, other, request, "method");
    Val path = MapGet(self, other, request, "path");
    const Val auth = MapGet(self, other, request, "authentication");
    Val data = MapOr(self, other, request, "data", kNoone);
    Debug(self, other, 4, "Making Request", Str("Method=" + Text(method)), Str("Path=" + Text(path)));
    // Refused before the cache is looked at, so onError gets no cached copy in this case.
    if (IsTrueVar(self, v::_fatalErrorOccurred)) {
        Debug(self, other, 2, "WARNING! Request will fail, a fatal error has already occurred and Flox has been shut down");
        return Return(result, S(script::i_flox_response_fake_failure, self, other, request, "A fatal error occurred", 0));
    }
    if (!MapExists(self, other, auth)) {
        Debug(self, other, 2, "WARNING! Request will fail, attempting request while login in process");
        return Return(result, S(script::i_flox_response_fake_failure, self, other, request,
                                "Cannot make request while login is in process", 403));
    }
    const bool get = Text(method) == "GET" && IsText(method);
    Val cached(kNoone);
    if (get) {
        Val decoded;  // a map made here from text data, freed once the query is built
        // A GET has no body. Its data goes into the URL, and for that text data must first be
        // decoded to a map.
        if (IsText(data)) decoded = data = JsonDecode(self, other, data);
        if (MapExists(self, other, data)) {
            path = Str(Text(path) + "?" + Text(S(script::i_flox_encode_map_for_uri, self, other, data)));
            // The path with its query string is written back because it is also the cache key when
            // the reply is processed. GETs of one path with different data are thus cached apart.
            MapSet(self, other, request, "path", path);
            Debug(self, other, 5, "Encoded data for url", path);
        }
        if (MapExists(self, other, decoded)) S(script::map_destroy, self, other, decoded);
        if (S(script::i_flox_cache_contains, self, other, path).True()) {
            cached = S(script::i_flox_cache_get, self, other, path, "null");
            Debug(self, other, 5, "Cache contains previous response", Str(JsonEncode(self, other, cached)));
            // Marks the request as sent against a cached copy; at the reply, CachedNow looks for
            // an entry only if this key is there.
            if (MapExists(self, other, cached)) MapSet(self, other, request, "cachedResult", cached);
        }
    }
    // Tested after the cache lookup, so a forced failure can still give onError the cached copy.
    if (IsTrueVar(self, v::forceServiceFailure)) {
        Debug(self, other, 2, "WARNING! Request will fail, 'forceServiceFailure' is enabled");
        return Return(result, S(script::i_flox_response_fake_failure, self, other, request,
                                "Force service failure is enabled", 0));
    }
    // The player's identity and the game key, members in a fixed order.
    WireObject player;
    // id and authType are sent even when missing, as empty text, while authId and authToken appear
    // only if the login has them.
    player.Text("id", Text(MapOr(self, other, auth, "id", ""))).Text("authType", Text(MapOr(self, other, auth, "authType", "")));
    if (MapHas(self, other, auth, "authId")) player.Text("authId", Text(MapGet(self, other, auth, "authId")));
    if (MapHas(self, other, auth, "authToken")) player.Text("authToken", Text(MapGet(self, other, auth, "authToken")));
    const Val now = S(script::i_flox_get_current_time_utc, self, other);
    WireObject flox;
    // Raw because player.Str() is already JSON; as Text it would arrive as a quoted string and not
    // as an object.
    flox.Raw("player", player.Str())
        .Text("dispatchTime", Text(S(script::flox_date_encode, self, other, now)))
        .Raw("sdk", WireObject().Text("type", "ksl").Text("version", "0.5.3").Str())
        .Text("bodyCompression", "none")
        .Text("gameKey", Text(Get(self, v::gameKey)));
    const Val headers = S(script::map_create, self, other, "request-headers");
    MapSet(self, other, headers, "Content-Type", "application/json");
    MapSet(self, other, headers, "X-Flox", Str(flox.Str()));
    // Sent only when there is a copy to fall back on: the server may then answer 304 without a
    // body, and the reply is served from the cache.
    if (MapExists(self, other, cached))
        MapSet(self, other, headers, "If-None-Match", S(script::i_flox_cache_metadata_get, self, other, path, "eTag", "null"));
    // Credentials travel in clear only to this machine.
    const std::string base = Text(Get(self, v::_serviceBasePath));
    // Both conditions must hold for http: with secure off but a host that is not loopback, the URL
    // still starts with https.
    const bool plain = !Get(self, v::secure).True() && Wire_IsLoopbackHost(base);
    const std::string url = std::string(plain ? "http" : "https") + "://" + base + "games/" +
                            StringOf(self, other, Get(self, v::gameID)) + "/" + Text(path);
    std::string body;
    // The data of a GET is already in the URL, so its body stays empty. For other methods text
    // goes out unchanged and a map as JSON.
    if (!get) {
        if (IsText(data))
            body = Text(data);
        else if (MapExists(self, other, data))
            body = JsonEncode(self, other, data);
    }
    Debug(self, other, 5, "Headers", "<redacted>", "Body", Secret(path) ? Str("<redacted>") : Str(body), "Full URL",
          Str(url));
    Val id;
    {
        // The rule holds for every redirect too, before it is followed.
        const HttpPlainOnlyToLoopback plainOnlyHere;
        id = Call(fn::http_request, self, other, Str(url), method, headers, Str(body));
    }
    S(script::map_destroy, self, other, headers);
    // An id below 0 means nothing was sent and no reply will come, so a fake one is made to keep
    // the request from being left without an answer.
    if (id < Val(0)) {
        Debug(self, other, 2, "Flox server unreachable");
        return Return(result, S(script::i_flox_response_fake_failure, self, other, request, "Flox server unreachable", 0));
    }
    // Registered under the id that the reply will carry; the request lives here until
    // i_flox_response_process destroys it.
    S(script::map_set_map, self, other, Get(self, v::_serviceRequests), id, request);
    return Return(result, request);
}

// Builds a reply with the same keys as a real one, so that a refusal takes the same way through
// i_flox_response_process. The caller gets its request back before any callback runs.
FLOX_SCRIPT(i_flox_response_fake_failure)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0), message = Arg(argc, args, 1), status = Arg(argc, args, 2);
    const Val id = Get(self, v::_nextFakeResponseId);
    // Counts down, so each fake reply has its own id and moves away from those of sent requests,
    // which are not below 0.
    Set(self, v::_nextFakeResponseId, id - Val(1));
    // Empty, but it must exist: without a live headers map the reply would be processed as "Flox
    // server unreachable" with status 0, and the message and a status such as 403 would be lost.
    const Val headers = S(script::map_create, self, other, "fake-response-headers");
    const Val body = S(script::map_create, self, other, "fake-response-body");
    MapSet(self, other, body, "message", message);
    // Encoded to text because the processing decodes "result" itself and reads "message" from it.
    const Val bodyText = Call(fn::json_encode, self, other, body);
    S(script::map_destroy, self, other, body);
    const Val reply = S(script::map_create, self, other, "fake-response");
    MapSet(self, other, reply, "id", id);
    MapSet(self, other, reply, "status", 0);
    MapSet(self, other, reply, "http_status", status);
    S(script::map_set_map, self, other, reply, "response_headers", headers);
    MapSet(self, other, reply, "result", bodyText);
    S(script::map_set_map, self, other, Get(self, v::_serviceRequests), id, request);
    Call(fn::ds_list_add, self, other, Get(self, v::_fakeResponses), reply);
    return Return(result, request);
}

FLOX_SCRIPT(i_flox_cache_response)
{
    ScriptFrameScope frame(__func__);
    const Val path = Arg(argc, args, 0), headers = Arg(argc, args, 1);
    Debug(self, other, 4, Str("Caching response for path = " + Text(path)));
    // The cache gets its own deep copy, so the caller still owns the map it passed in and frees
    // it. The metadata map, in contrast, is destroyed here after the call.
    const Val copy = S(script::map_deep_copy, self, other, Arg(argc, args, 2));
    const Val metadata = S(script::map_create, self, other);
    if (MapExists(self, other, headers) && Call(fn::ds_map_exists, self, other, headers, "ETag").True())
        MapSet(self, other, metadata, "eTag", Call(fn::ds_map_find_value, self, other, headers, "ETag"));
    S(script::i_flox_cache_add, self, other, path, copy, metadata);
    S(script::map_destroy, self, other, metadata);
    return result;
}

FLOX_SCRIPT(i_flox_response_process)
{
    ScriptFrameScope frame(__func__);
    const Val reply = Arg(argc, args, 0);
    const Val requests = Get(self, v::_serviceRequests);
    const Val id = Call(fn::ds_map_find_value, self, other, reply, "id");
    // A reply without http_status, or with an id that is not registered, is ignored and leaves the
    // request and the cache as they were.
    if (!Call(fn::ds_map_exists, self, other, reply, "http_status").True()) return result;
    if (!MapHas(self, other, requests, id)) return result;
    const Val status = Call(fn::ds_map_find_value, self, other, reply, "http_status");
    const Val headers = Call(fn::ds_map_find_value, self, other, reply, "response_headers");
    const Val body = Call(fn::ds_map_find_value, self, other, reply, "result");
    const Val request = MapGet(self, other, requests, id);
    const Val method = MapGet(self, other, request, "method"), path = MapGet(self, other, request, "path");
    const Val data = MapOr(self, other, request, "data", kNoone);
    const Val cached = CachedNow(self, other, request, path);
    // Stored before any callback runs, because Online_FailInvalidReply reads both keys from the
    // request. This replaces the copy noted at sending, which may be gone from the cache by now.
    MapSet(self, other, request, "cachedResult", cached);
    MapSet(self, other, request, "responseText", Str(Text(body)));
    const Val onComplete = MapOr(self, other, request, "onComplete", kNoone);
    const Val onError = MapOr(self, other, request, "onError", kNoone);
    Debug(self, other, 5, "Response", Secret(path) ? Str("<redacted>") : Str(JsonEncode(self, other, reply)));
    Debug(self, other, 4, Str("Processing response for path = " + Text(path)));
    // Without a live headers map the server is taken as not reached: onError gets status 0,
    // whatever http_status says, and the body is not decoded.
    if (!Call(fn::ds_exists, self, other, headers, 1).True() || !Call(fn::is_real, self, other, headers).True()) {
        Debug(self, other, 2, "Flox server unreachable");
        CallIndex(self, other, onError, request, "Flox server unreachable", 0, cached);
    } else {
        // This map belongs to this script and is destroyed after the callback, so a callback must
        // copy what it wants to keep.
        Val decoded = JsonDecode(self, other, body);
        if (!MapExists(self, other, decoded)) {
            Online_FailInvalidReply(self, other, request, status);
        } else if (S(script::flox_http_status_is_success, self, other, status).True()) {
            bool valid = true;
            Debug(self, other, 4, "Flox request successful");
            const std::string m = IsText(method) ? Text(method) : "";
            if (m == "GET") {
                // A 304 says the cached copy still holds, so a deep copy of it stands in for the
                // body; a copy, because decoded is destroyed below and the cache entry must
                // survive. If the entry was removed while the request was under way, there is
                // nothing to deliver and the reply counts as invalid.
                if (status.Is(304)) {
                    S(script::map_destroy, self, other, decoded);
                    decoded = Val(kNoone);
                    valid = MapExists(self, other, cached);
                    if (valid) decoded = S(script::map_deep_copy, self, other, cached);
                } else {
                    S(script::i_flox_cache_response, self, other, path, headers, decoded);
                }
            } else if (m == "PUT") {
                if (IsText(data)) {
                    Debug(self, other, 2,
                          "You made a put request with pre-encoded data, but we don't update pre-encoded data with "
                          "correct timestamps from server. You may want to fix that...");
                } else if (MapExists(self, other, data)) {
                    // What was sent is cached, not the reply, which is used only for its dates. If
                    // both createdAt and updatedAt came back they replace those in the copy; if
                    // either is missing, the copy keeps what was sent.
                    const Val copy = S(script::map_deep_copy, self, other, data);
                    if (MapHas(self, other, decoded, "createdAt") && MapHas(self, other, decoded, "updatedAt")) {
                        MapSet(self, other, copy, "createdAt", MapGet(self, other, decoded, "createdAt"));
                        MapSet(self, other, copy, "updatedAt", MapGet(self, other, decoded, "updatedAt"));
                    }
                    S(script::i_flox_cache_response, self, other, path, headers, copy);
                    S(script::map_destroy, self, other, copy);
                }
            } else if (m == "DELETE") {
                S(script::i_flox_cache_remove, self, other, path);
            }
            // The cache is brought up to date before this, so an onComplete that reads it finds
            // the new state.
            if (valid)
                CallIndex(self, other, onComplete, request, decoded, status);
            else
                Online_FailInvalidReply(self, other, request, status);
        } else {
            // Used when the error body has no "message". A text message is passed through
            // Wire_Quote before it is logged or handed on; any other value goes on as it is.
            Val message("Unknown");
            if (MapHas(self, other, decoded, "message")) message = MapGet(self, other, decoded, "message");
            if (IsText(message)) message = Str(Wire_Quote(Text(message)));
            Debug(self, other, 2, Str("Request was not successful, error = " + StringOf(self, other, message)));
            CallIndex(self, other, onError, request, message, status, cached);
        }
        // decoded may be no map here, either because the body did not decode to one or because a
        // 304 found no cache entry.
        if (MapExists(self, other, decoded)) S(script::map_destroy, self, other, decoded);
    }
    // Comes last because the callbacks read their own keys, such as "query" and "position", from
    // the request. With the id removed as well, a second reply carrying it would be ignored.
    S(script::map_destroy, self, other, request);
    S(script::map_delete, self, other, requests, id);
    return result;
}
