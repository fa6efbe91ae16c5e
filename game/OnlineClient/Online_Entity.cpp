// Stored entities: records on the client (maps with "type", "id", dates as
// DateTime, owner and access), their wire form (no "type", dates as text),
// their path "entities/<type>/<id>" with each segment percent-encoded, and
// the load, save, refresh and destroy requests with their completions.
#include "OnlineClient/Online_Shared.h"

using namespace online;

namespace {

// Keeps the game's entity records and turns them into service requests. An operation checks its
// record, enters the client object, builds the path and, for a save, a wire copy, then hands both
// to i_flox_request or its queued form. For the direct requests, the type, id, callbacks and
// calling instance are stored on the request map, where the completion scripts find them again.
// Those scripts build or pick up a record, pass it to the game's script, and free it if no script
// took it. The queued forms carry no callbacks, so the game hears nothing back from them through
// these scripts.
bool Exists(CInstance* self, CInstance* other, const Val& e)
{
    return S(script::flox_entity_exists, self, other, e).True();
}

// Lets the error messages be built for a key that is not text: a key of 5 shows up as ''.
std::string KeyText(const Val& key) { return IsText(key) ? Text(key) : ""; }

// The game's script with a new record; the record is freed when no script runs.
void Deliver(CInstance* self, CInstance* other, const Val& request, const char* onKey, const Val& record,
             const Val* extra = nullptr)
{
    const Val context = MapGet(self, other, request, "entityContext"), script = MapGet(self, other, request, onKey);
    // The extra value is passed as a further argument only when there is one, so a load or save
    // script gets just the record and a refresh script gets two arguments.
    const bool ran = extra ? S(script::i_flox_callback, self, other, context, script, record, *extra).True()
                           : S(script::i_flox_callback, self, other, context, script, record).True();
    // A script that ran has taken over the record and must free it itself. The existence test
    // covers kNoone, which RecordFrom gives when there was no map to build from.
    if (!ran && MapExists(self, other, record)) S(script::map_destroy, self, other, record);
}

// Type and id come from the request, not from the reply, because the wire form carries no "type".
Val RecordFrom(CInstance* self, CInstance* other, const Val& request, const Val& map)
{
    return S(script::i_flox_entity_from_map, self, other, MapGet(self, other, request, "entityType"),
             MapGet(self, other, request, "entityId"), map);
}

// Callers add these keys after i_flox_request has returned the request map, so a completion script
// must not run before the caller is done: it would find neither callbacks nor context.
void AddEntityKeys(CInstance* self, CInstance* other, const Val& request, const Val& type, const Val& id,
                   const Val& onComplete, const Val& onError, const Val& context)
{
    MapSet(self, other, request, "entityType", type);
    MapSet(self, other, request, "entityId", id);
    MapSet(self, other, request, "entityOnComplete", onComplete);
    MapSet(self, other, request, "entityOnError", onError);
    MapSet(self, other, request, "entityContext", context);
}

}  // namespace

FLOX_SCRIPT(flox_entity_create)
{
    ScriptFrameScope frame(__func__);
    const Val type = Arg(argc, args, 0);
    if (!Check(self, other, IsText(type), "Entity type must be a valid string '" + StringOf(self, other, type) + "'"))
        return Return(result, kNoone);
    // The record is a local map that the caller owns. Nothing is sent until it is saved.
    const Val entity = S(script::map_create, self, other, Str("[Entity] " + Text(type)));
    MapSet(self, other, entity, "type", type);
    MapSet(self, other, entity, "id", S(script::flox_create_uid, self, other));
    MapSet(self, other, entity, "publicAccess", "");
    // Read once for both dates, so a new record has equal "createdAt" and "updatedAt".
    const Val now = S(script::i_flox_get_current_time_utc, self, other);
    MapSet(self, other, entity, "createdAt", now);
    MapSet(self, other, entity, "updatedAt", now);
    const Val player = S(script::flox_player_get, self, other);
    // Without a current player, the owner is stored as kNoone instead of reading "id" from a map
    // that is not there.
    MapSet(self, other, entity, "ownerId", Exists(self, other, player) ? MapGet(self, other, player, "id") : Val(kNoone));
    return Return(result, entity);
}

// An entity is any existing map with both an "id" and a "type". The map test comes first so that
// the key tests run on a real map. A wire copy fails here, since its "type" has been removed.
FLOX_SCRIPT(flox_entity_exists)
{
    ScriptFrameScope frame(__func__);
    const Val e = Arg(argc, args, 0);
    return Return(result, MapExists(self, other, e) && Call(fn::ds_map_exists, self, other, e, "id").True() &&
                              Call(fn::ds_map_exists, self, other, e, "type").True());
}

FLOX_SCRIPT(flox_entity_has)
{
    ScriptFrameScope frame(__func__);
    const Val e = Arg(argc, args, 0), key = Arg(argc, args, 1);
    if (!Check(self, other, Exists(self, other, e),
                "Can not get entity property '" + KeyText(key) + "', entity does not exist"))
        return Return(result, false);
    // False also comes back for an entity that does not exist, but that case goes through Check
    // and its message first.
    return Return(result, MapHas(self, other, e, key));
}

FLOX_SCRIPT(flox_entity_get)
{
    ScriptFrameScope frame(__func__);
    const Val e = Arg(argc, args, 0), key = Arg(argc, args, 1);
    if (!Check(self, other, Exists(self, other, e),
                "Can not get entity property '" + KeyText(key) + "', entity does not exist"))
        return result;
    // A missing property is an error here, not a quiet default, so callers unsure of a key should
    // ask flox_entity_has first. On failure result is returned without a value being set.
    if (!Check(self, other, MapHas(self, other, e, key),
                "Can not get entity property '" + KeyText(key) + "', property not found on entity"))
        return result;
    return Return(result, MapGet(self, other, e, key));
}

FLOX_SCRIPT(flox_entity_set)
{
    ScriptFrameScope frame(__func__);
    const Val e = Arg(argc, args, 0), key = Arg(argc, args, 1);
    if (!Check(self, other, Exists(self, other, e),
                "Can not set entity property '" + KeyText(key) + "', entity does not exist"))
        return Return(result, false);
    if (!Check(self, other, IsText(key),
                "Can not set entity property '" + KeyText(key) + "', property must be a string value"))
        return Return(result, false);
    // Stores the value as it is; lists and maps go through flox_entity_set_list and
    // flox_entity_set_map instead. Writing "id" or "type" changes the path that the next save,
    // refresh or destroy uses. "updatedAt" is not touched.
    MapSet(self, other, e, key, Arg(argc, args, 2));
    return Return(result, true);
}

namespace {

// Shared by the list and map setters, with the flag choosing the existence test, the wording and
// the script that stores the child. The key is converted to text rather than refused, so 5 becomes
// "5", where flox_entity_set would reject it.
RValue* SetChild(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args, bool list)
{
    const Val e = Arg(argc, args, 0), key = Str(StringOf(self, other, Arg(argc, args, 1))), child = Arg(argc, args, 2);
    if (!Check(self, other, Exists(self, other, e),
                "Can not set entity property '" + Text(key) + "', entity does not exist"))
        return Return(result, false);
    // GameMaker numbers lists and maps separately, so the same handle value can name one of each.
    // The flag has to match what the caller means, as the number alone cannot tell them apart.
    const bool exists = list ? ListExists(self, other, child) : MapExists(self, other, child);
    if (!Check(self, other, exists,
                "Can not set entity property '" + Text(key) + "' to " + (list ? "list '" : "map '") +
                    StringOf(self, other, child) + "', " + (list ? "list" : "map") + " does not exist"))
        return Return(result, false);
    S(list ? script::map_set_list : script::map_set_map, self, other, e, key, child);
    return Return(result, true);
}

}  // namespace

FLOX_SCRIPT(flox_entity_set_list)
{
    ScriptFrameScope frame(__func__);
    return SetChild(self, other, result, argc, args, true);
}

FLOX_SCRIPT(flox_entity_set_map)
{
    ScriptFrameScope frame(__func__);
    return SetChild(self, other, result, argc, args, false);
}

FLOX_SCRIPT(flox_entity_free)
{
    ScriptFrameScope frame(__func__);
    const Val e = Arg(argc, args, 0);
    const std::string text = StringOf(self, other, e);
    // The client's stored state still refers to the current player's map, so freeing it would
    // leave that state with a dead handle.
    if (!Check(self, other, !Same(e, S(script::flox_player_get, self, other)),
                "Can not free entity '" + text + "', can not free the current player"))
        return Return(result, false);
    if (!Check(self, other, Exists(self, other, e), "Can not free entity '" + text + "', entity does not exist"))
        return Return(result, false);
    // Frees the local map only; the record on the service stays until one of the destroy scripts
    // asks for its removal.
    S(script::map_destroy, self, other, e);
    return result;
}

FLOX_SCRIPT(i_flox_entity_url)
{
    ScriptFrameScope frame(__func__);
    // Each part is encoded separately, so the slashes that divide the path are added afterwards
    // and stay as they are. An empty part becomes an encoded "<invalid>", which keeps the path at
    // three segments instead of ending in a bare slash. Type "hero" and id "a1" give
    // "entities/hero/a1".
    auto segment = [&](const Val& v) {
        const std::string text = StringOf(self, other, v);
        return Wire_PercentEncode(text.empty() ? "<invalid>" : text);
    };
    return Return(result, Str("entities/" + segment(Arg(argc, args, 0)) + "/" + segment(Arg(argc, args, 1))));
}

FLOX_SCRIPT(i_flox_entity_to_map)
{
    ScriptFrameScope frame(__func__);
    const Val e = Arg(argc, args, 0);
    if (!Check(self, other, Exists(self, other, e), "Attempting to convert an entity to a map that does not exist"))
        return Return(result, kNoone);
    // Works on a deep copy, so the game's entity keeps its "type" and its DateTime values. The
    // caller owns the copy and must destroy it.
    const Val wire = S(script::map_deep_copy, self, other, e);
    S(script::map_meta_set_name, self, other, wire, "entity-data");
    // The type travels in the request path, and i_flox_entity_from_map puts it back on the way in.
    S(script::map_delete, self, other, wire, "type");
    for (const char* key : {"createdAt", "updatedAt"})
        MapSet(self, other, wire, key, S(script::flox_date_encode, self, other, MapGet(self, other, wire, key)));
    return Return(result, wire);
}

FLOX_SCRIPT(i_flox_entity_from_map)
{
    ScriptFrameScope frame(__func__);
    const Val type = Arg(argc, args, 0), id = Arg(argc, args, 1), map = Arg(argc, args, 2);
    if (!Check(self, other, MapExists(self, other, map),
                "Can not create entity of type '" + StringOf(self, other, type) + "' and id '" +
                    StringOf(self, other, id) + "' from map, no map provided"))
        return Return(result, kNoone);
    // Copied so that the new record outlives the reply map, which stays with whoever passed it in.
    const Val e = S(script::map_deep_copy, self, other, map);
    S(script::map_meta_set_name, self, other, e, Str("[Entity] " + Text(type)));
    // Written over whatever the map holds, so the record answers to the type and id that were
    // asked for.
    MapSet(self, other, e, "type", type);
    MapSet(self, other, e, "id", id);
    // Both dates are expected as text here; the completion scripts test for them with
    // HasServiceDates before they come this way.
    for (const char* key : {"createdAt", "updatedAt"})
        MapSet(self, other, e, key, S(script::flox_date_decode, self, other, MapGet(self, other, e, key)));
    return Return(result, e);
}

FLOX_SCRIPT(flox_entity_load_type)
{
    ScriptFrameScope frame(__func__);
    // Taken before the loop below, where self becomes the client object. The callbacks later run
    // with this instance as their context.
    const Val context = Get(self, v::id);
    // Converted first, so a numeric id such as 42 is accepted as "42" and the blank tests below
    // catch just the empty string.
    const Val type = Str(StringOf(self, other, Arg(argc, args, 0))), id = Str(StringOf(self, other, Arg(argc, args, 1)));
    if (!Check(self, other, !Text(type).empty(), "Can not load entity, entity type is blank")) return Return(result, false);
    if (!Check(self, other, !Text(id).empty(), "Can not load entity, entity id is blank")) return Return(result, false);
    const Val driver = S(script::i_flox_assert_initialized, self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        const Val request = S(script::i_flox_request, self, other, "GET", S(script::i_flox_entity_url, self, other, type, id),
                              kNoone, script::i_flox_on_entity_load_complete, script::i_flox_on_entity_load_error);
        AddEntityKeys(self, other, request, type, id, Arg(argc, args, 2), Arg(argc, args, 3), context);
        // True means the request was made, not that the entity was loaded. The outcome arrives
        // later through one of the two callbacks.
        return Return(result, true);
    }
    return Return(result, false);
}

// Needs just a type and an id, so it can remove a record that was never loaded. It does not look
// for a local copy, and a caller that holds one has to free it.
FLOX_SCRIPT(flox_entity_destroy_type)
{
    ScriptFrameScope frame(__func__);
    const Val context = Get(self, v::id);
    const Val type = Str(StringOf(self, other, Arg(argc, args, 0))), id = Str(StringOf(self, other, Arg(argc, args, 1)));
    if (!Check(self, other, !Text(type).empty(), "Can not destroy entity, entity type is blank")) return Return(result, false);
    if (!Check(self, other, !Text(id).empty(), "Can not destroy entity, entity id is blank")) return Return(result, false);
    const Val driver = S(script::i_flox_assert_initialized, self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        const Val request =
            S(script::i_flox_request, self, other, "DELETE", S(script::i_flox_entity_url, self, other, type, id), kNoone,
              script::i_flox_on_entity_destroy_complete, script::i_flox_on_entity_destroy_error);
        AddEntityKeys(self, other, request, type, id, Arg(argc, args, 2), Arg(argc, args, 3), context);
        return Return(result, true);
    }
    return Return(result, false);
}

FLOX_SCRIPT(flox_entity_refresh)
{
    ScriptFrameScope frame(__func__);
    const Val context = Get(self, v::id);
    const Val e = Arg(argc, args, 0);
    if (!Check(self, other, Exists(self, other, e), "Can not refresh entity, entity does not exist"))
        return Return(result, false);
    const Val driver = S(script::i_flox_assert_initialized, self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        // Read from the entity at the time of the call, so it may be changed or freed while the
        // request is under way. The completion script builds a new record from the reply and
        // leaves this one as it was.
        const Val type = MapGet(self, other, e, "type"), id = MapGet(self, other, e, "id");
        const Val request = S(script::i_flox_request, self, other, "GET", S(script::i_flox_entity_url, self, other, type, id),
                              kNoone, script::i_flox_on_entity_refresh_complete, script::i_flox_on_entity_refresh_error);
        AddEntityKeys(self, other, request, type, id, Arg(argc, args, 1), Arg(argc, args, 2), context);
        return Return(result, true);
    }
    return Return(result, false);
}

FLOX_SCRIPT(flox_entity_save)
{
    ScriptFrameScope frame(__func__);
    const Val context = Get(self, v::id);
    const Val e = Arg(argc, args, 0);
    if (!Check(self, other, Exists(self, other, e),
                "Can not save entity '" + StringOf(self, other, e) + "', entity does not exist"))
        return Return(result, false);
    const Val driver = S(script::i_flox_assert_initialized, self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        const Val type = MapGet(self, other, e, "type"), id = MapGet(self, other, e, "id");
        const Val wire = S(script::i_flox_entity_to_map, self, other, e);
        const Val request = S(script::i_flox_request, self, other, "PUT", S(script::i_flox_entity_url, self, other, type, id),
                              wire, script::i_flox_on_entity_save_complete, script::i_flox_on_entity_save_error);
        // The wire map is freed as soon as i_flox_request returns, so the request must not keep
        // using this handle.
        S(script::map_destroy, self, other, wire);
        // A snapshot of the entity as it was sent: later changes to the original do not reach the
        // callback, and the caller may free the original meanwhile. The request holds the copy
        // until the completion script delivers it or the error script frees it.
        const Val copy = S(script::map_deep_copy, self, other, e);
        S(script::map_meta_set_name, self, other, copy, Str("[Entity] " + Text(type)));
        MapSet(self, other, request, "entity", copy);
        AddEntityKeys(self, other, request, type, id, Arg(argc, args, 1), Arg(argc, args, 2), context);
        return Return(result, true);
    }
    return Return(result, false);
}

FLOX_SCRIPT(flox_entity_save_queued)
{
    ScriptFrameScope frame(__func__);
    // Turns the handle into a number before it is tested, so a handle given as numeric text works
    // as well.
    const Val e = Call(fn::real, self, other, Arg(argc, args, 0));
    if (!Check(self, other, Exists(self, other, e), "Trying to save an entity that does not exist")) return Return(result, false);
    const Val driver = S(script::i_flox_assert_initialized, self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        const Val path = S(script::i_flox_entity_url, self, other, MapGet(self, other, e, "type"), MapGet(self, other, e, "id"));
        const Val wire = S(script::i_flox_entity_to_map, self, other, e);
        // Type, id and callbacks are not stored here as they are for a direct save, so true says
        // only that the request was handed to the queue.
        S(script::i_flox_request_queued, self, other, "PUT", path, wire);
        S(script::map_destroy, self, other, wire);
        return Return(result, true);
    }
    return Return(result, false);
}

FLOX_SCRIPT(flox_entity_destroy)
{
    ScriptFrameScope frame(__func__);
    const Val e = Arg(argc, args, 0);
    if (!Check(self, other, Exists(self, other, e),
                "Can not destroy entity '" + StringOf(self, other, e) + "', entity does not exist"))
        return Return(result, false);
    // Read before the entity is freed, because the path needs both and the map is gone after the
    // next line.
    const Val type = MapGet(self, other, e, "type"), id = MapGet(self, other, e, "id");
    S(script::flox_entity_free, self, other, e);
    // The local record is gone before the service answers, so the callbacks get no record, not
    // even when the request fails. Arguments 1 and 2 here become 2 and 3 there.
    return Return(result, S(script::flox_entity_destroy_type, self, other, type, id, Arg(argc, args, 1), Arg(argc, args, 2)));
}

FLOX_SCRIPT(flox_entity_destroy_queued)
{
    ScriptFrameScope frame(__func__);
    const Val e = Call(fn::real, self, other, Arg(argc, args, 0));
    if (!Check(self, other, Exists(self, other, e), "Trying to destroy an entity that does not exist"))
        return Return(result, false);
    const Val driver = S(script::i_flox_assert_initialized, self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        // The path has to be built before the free below, as it reads the type and id from the
        // entity. Entering the client first also means that nothing is freed when there is no
        // client instance to queue the request.
        const Val path = S(script::i_flox_entity_url, self, other, MapGet(self, other, e, "type"), MapGet(self, other, e, "id"));
        S(script::flox_entity_free, self, other, e);
        S(script::i_flox_request_queued, self, other, "DELETE", path, kNoone);
        return Return(result, true);
    }
    return Return(result, false);
}

FLOX_SCRIPT(i_flox_on_entity_load_complete)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0), reply = Arg(argc, args, 1);
    // A reply without the service's dates cannot be made into a record, so it takes the failure
    // route instead of reaching the completion callback.
    if (!HasServiceDates(self, other, reply)) {
        Online_FailInvalidReply(self, other, request, Arg(argc, args, 2));
        return result;
    }
    Deliver(self, other, request, "entityOnComplete", RecordFrom(self, other, request, reply));
    return result;
}

FLOX_SCRIPT(i_flox_on_entity_load_error)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0), cached = Arg(argc, args, 3);
    // Argument 3 may hold a cached copy of the entity. If it has the service's dates, the game
    // gets a record built from it along with the error; otherwise it gets kNoone.
    const Val record = HasServiceDates(self, other, cached) ? RecordFrom(self, other, request, cached) : Val(kNoone);
    const Val context = MapGet(self, other, request, "entityContext");
    // Does the work of Deliver by hand, because here the record comes third, after the two error
    // arguments. The ownership rule is the same: the record is freed if no script ran.
    if (!S(script::i_flox_callback, self, other, context, MapGet(self, other, request, "entityOnError"), Arg(argc, args, 1),
           Arg(argc, args, 2), record)
             .True() &&
        MapExists(self, other, record))
        S(script::map_destroy, self, other, record);
    return result;
}

FLOX_SCRIPT(i_flox_on_entity_save_complete)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0);
    // Hands over the snapshot stored by flox_entity_save and does not read the reply, so the
    // record has the dates it had when it was sent.
    Deliver(self, other, request, "entityOnComplete", MapGet(self, other, request, "entity"));
    return result;
}

FLOX_SCRIPT(i_flox_on_entity_save_error)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0);
    // Frees the snapshot, not the game's own entity. It has a handle of its own, so the refusal to
    // free the current player does not apply even when the player was what was being saved.
    S(script::flox_entity_free, self, other, MapGet(self, other, request, "entity"));
    S(script::i_flox_callback, self, other, MapGet(self, other, request, "entityContext"),
      MapGet(self, other, request, "entityOnError"), Arg(argc, args, 1), Arg(argc, args, 2));
    return result;
}

FLOX_SCRIPT(i_flox_on_entity_refresh_complete)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0), reply = Arg(argc, args, 1), status = Arg(argc, args, 2);
    if (!HasServiceDates(self, other, reply)) {
        Online_FailInvalidReply(self, other, request, status);
        return result;
    }
    // 304 is HTTP's "Not Modified". It becomes the callback's second argument: true for 304, false
    // for a 200. The reply must hold the whole record in both cases, since the new record is built
    // from it.
    const Val notModified = status.Is(304);
    Deliver(self, other, request, "entityOnComplete", RecordFrom(self, other, request, reply), &notModified);
    return result;
}

FLOX_SCRIPT(i_flox_on_entity_refresh_error)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0);
    // Passes on just the two error arguments, without a cached record as a failed load does; the
    // game still has the entity it asked to refresh.
    S(script::i_flox_callback, self, other, MapGet(self, other, request, "entityContext"),
      MapGet(self, other, request, "entityOnError"), Arg(argc, args, 1), Arg(argc, args, 2));
    return result;
}

FLOX_SCRIPT(i_flox_on_entity_destroy_complete)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0);
    // The completion callback runs without arguments, since there is no record left to hand over.
    S(script::i_flox_callback, self, other, MapGet(self, other, request, "entityContext"),
      MapGet(self, other, request, "entityOnComplete"));
    return result;
}

FLOX_SCRIPT(i_flox_on_entity_destroy_error)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0);
    S(script::i_flox_callback, self, other, MapGet(self, other, request, "entityContext"),
      MapGet(self, other, request, "entityOnError"), Arg(argc, args, 1), Arg(argc, args, 2));
    return result;
}
