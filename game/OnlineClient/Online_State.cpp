// The client state kept between runs ("Flox." + game id + ".data", a secure
// map file bound to this machine, mode 0600, holding the state's JSON under
// the game key), and the response cache inside it: reply maps by request
// path (query included) with their ETag under path + "-eTag".
#include "OnlineClient/Online_Shared.h"

using namespace online;

namespace {

// Loads the client state from its file into _persistentData, saves it back, and runs the response
// cache kept inside it. Loading ends with a usable record whether the file was read, missing,
// unreadable or skipped, and fills in the keys the rest of the client expects. The cache scripts
// reach their map through i_flox_cache, so the state must be loaded before they run. A cached
// reply and its metadata sit side by side in one flat map, and changes to it flag the state as
// unsaved rather than writing it.
bool NonEmptyText(const Val& v) { return IsText(v) && !Text(v).empty(); }

// A name no kept copy holds yet: name + ".unreadable", else the first free
// name + ".unreadable." + n from 2 on after a taken one, found by doubling n
// and then halving the gap, so a long row of kept copies costs a few looks.
Val FreeAsideName(CInstance* self, CInstance* other, const Val& name)
{
    const std::string first = Text(name) + ".unreadable";
    // Number 1 stands for the plain ".unreadable" name without a suffix, so the numbered names
    // begin with ".unreadable.2".
    auto nameOf = [&](long long n) { return n == 1 ? first : first + "." + std::to_string(n); };
    auto taken = [&](long long n) { return Call(fn::file_exists, self, other, Str(nameOf(n))).True(); };
    if (!taken(1)) return Str(first);
    long long low = 1, high = 2;  // low is taken; high is free once the doubling stops
    // With copies 1 to 5 kept, 2 and 4 are taken and 8 is free, which leaves low 4 and high 8.
    // Halving then finds 6 free and 5 taken, and the name ends in ".unreadable.6".
    while (taken(high)) {
        low = high;
        high *= 2;
    }
    // Throughout, low is taken and high is free, so the name returned was free when looked at even
    // if a copy was deleted from the middle of the row.
    while (high - low > 1) {
        const long long middle = low + (high - low) / 2;
        if (taken(middle)) low = middle;
        else high = middle;
    }
    return Str(nameOf(high));
}

// A state file that exists but cannot be read (damage, another machine's
// id) is moved aside under a name of its own before a new guest's state is
// written over it: its queued scores and its player stay for the player,
// and so do those of every copy kept before.
void KeepAside(CInstance* self, CInstance* other, const Val& name)
{
    const Val aside = FreeAsideName(self, other, name);
    // Renaming also clears the original path, so the next save starts a new file there instead of
    // replacing the unreadable one.
    Call(fn::file_rename, self, other, name, aside);
    Debug(self, other, 2, Str("The persistent data cannot be read; kept as " + Text(aside)));
}

}  // namespace

// Load and save both take the path from here, and so agree on it. A game id of "abc" gives
// "Flox.abc.data" straight after the working directory; an id that is not text adds nothing
// between the dots.
FLOX_SCRIPT(i_flox_persistent_filepath_get)
{
    ScriptFrameScope frame(__func__);
    return Return(result, Str(Text(Get(self, v::working_directory)) + "Flox." + Text(Arg(argc, args, 0)) + ".data"));
}

// Only raises a flag on self, which must be the driver; no file is written here. Calling it
// several times in a row is harmless.
FLOX_SCRIPT(i_flox_persistent_invalidate)
{
    ScriptFrameScope frame(__func__);
    Set(self, v::_persistentDataInvalid, true);
    return result;
}

FLOX_SCRIPT(i_flox_persistent_load)
{
    ScriptFrameScope frame(__func__);
    Debug(self, other, 4, "Loading persistent data");
    // Stays noone on every path that yields no state, which is what the check after the branches
    // relies on.
    Val record(kNoone);
    const Val name = S(script::i_flox_persistent_filepath_get, self, other, Get(self, v::gameID));
    const Val key = Get(self, v::gameKey);
    if (IsTrueVar(self, v::preventPersistentDataLoad)) {
        Debug(self, other, 2, "Data will not be loaded, 'preventPersistentDataLoad' is enabled");
    } else if (!Call(fn::file_exists, self, other, name).True()) {
        Debug(self, other, 2, "No persistent data found, this is likely to be the first time this game has run");
    } else {
        const Val container = Call(fn::ds_map_secure_load, self, other, name);
        // The file is a map with the JSON text stored under the game key. A file that loads but
        // lacks that key counts as unreadable too, and its container is destroyed before the file
        // is moved aside.
        if (!MapExists(self, other, container) || !MapHas(self, other, container, key)) {
            Debug(self, other, 2, "Failed to load persisted data! Malformed data file.");
            if (MapExists(self, other, container)) S(script::map_destroy, self, other, container);
            KeepAside(self, other, name);
        } else {
            const Val text = MapGet(self, other, container, key);
            // The container was just the wrapper; the text has been taken out of it, so it can go
            // before the decoding.
            S(script::map_destroy, self, other, container);
            Debug(self, other, 5, "Data", "<redacted>");
            record = JsonDecode(self, other, text);
            if (MapExists(self, other, record)) {
                S(script::map_meta_set_name, self, other, record, "[Flox] Persistent Data");
                Debug(self, other, 4, "Loaded persistent data successfully");
            } else {
                Debug(self, other, 2, "Failed to parse persisted data!");
                KeepAside(self, other, name);
            }
        }
    }
    // Covers the skipped, missing and unreadable cases alike, so everything below works on a real
    // map.
    if (!MapExists(self, other, record)) record = S(script::map_create, self, other, "[Flox] Persistent Data");
    // Unlike MapOr, these calls leave out the final 0 and so store the default when the key is
    // missing. A loaded installationID is kept; a new one lasts from its first save on.
    S(script::map_default, self, other, record, "installationID", S(script::flox_create_uid, self, other));
    S(script::map_default, self, other, record, "authentication", kNoone);
    S(script::map_default, self, other, record, "currentPlayer", kNoone);
    S(script::map_default, self, other, record, "session", kNoone);
    if (!MapHas(self, other, record, "serviceQueue"))
        S(script::map_set_list, self, other, record, "serviceQueue", S(script::list_create, self, other, "[Flox] Service Queue"));
    // Stricter than the queue's check: a cache key whose value is no existing map is replaced as
    // well, since i_flox_cache insists on a map.
    if (!MapHas(self, other, record, "serviceCache") || !MapExists(self, other, MapGet(self, other, record, "serviceCache")))
        S(script::map_set_map, self, other, record, "serviceCache", S(script::map_create, self, other, "[Flox] Service Cache"));
    const Val auth = MapGet(self, other, record, "authentication");
    if (MapExists(self, other, auth)) S(script::map_meta_set_name, self, other, auth, "[Flox] Authentication");
    const Val player = MapGet(self, other, record, "currentPlayer");
    if (MapExists(self, other, player)) S(script::map_meta_set_name, self, other, player, "[Entity] .player");
    // At this point "session" is still the one of the run before; i_flox_session_start puts the
    // new one in its place.
    const Val session = MapGet(self, other, record, "session");
    if (MapExists(self, other, session)) {
        S(script::map_meta_set_name, self, other, session, "[Flox] previousSession");
        S(script::list_meta_set_name, self, other, MapOr(self, other, session, "log", kNoone), "[Previous Session] log");
    }
    S(script::list_meta_set_name, self, other, MapGet(self, other, record, "serviceQueue"), "[Flox] Service Queue");
    const Val cache = MapGet(self, other, record, "serviceCache");
    S(script::map_meta_set_name, self, other, cache, "[Flox] Service Cache");
    Val cacheKey = Call(fn::ds_map_find_first, self, other, cache);
    const int count = S(script::map_size, self, other, cache).Int();
    for (int i = 0; i < count; ++i) {
        const std::string k = Text(cacheKey);
        // Keys such as "players/1-eTag" hold text, not a reply map, so there is nothing to name
        // under them.
        if (k.find("eTag") == std::string::npos) {
            const Val entry = MapGet(self, other, cache, cacheKey);
            S(script::map_meta_set_name, self, other, entry, Str("[Cache] path=" + k));
            if (k.find("leaderboards") != std::string::npos && MapExists(self, other, entry)) {
                // json_decode puts a JSON array found at the top level under the key "default", so
                // the list of scores is looked for there.
                const Val list = MapOr(self, other, entry, "default", kNoone);
                if (ListExists(self, other, list)) {
                    S(script::list_meta_set_name, self, other, list, "[Flox] Leaderboard");
                    const int n = Call(fn::ds_list_size, self, other, list).Int();
                    for (int j = 0; j < n; ++j)
                        S(script::map_meta_set_name, self, other, Call(fn::ds_list_find_value, self, other, list, j),
                          "[Flox] Score");
                }
            }
        }
        cacheKey = Call(fn::ds_map_find_next, self, other, cache, cacheKey);
    }
    // Set only now, when the record is complete, so that the state is not seen with keys missing.
    Set(self, v::_persistentData, record);
    return result;
}

// The failed state stops the sending, not the saving: what is queued in it
// still reaches the file and goes out in a later run.
FLOX_SCRIPT(i_flox_persistent_save)
{
    ScriptFrameScope frame(__func__);
    Debug(self, other, 4, "Saving persistent data");
    const Val text = Call(fn::json_encode, self, other, Get(self, v::_persistentData));
    if (IsTrueVar(self, v::preventPersistentDataSave)) {
        Debug(self, other, 2, "Data will not be saved, 'preventPersistentDataSave' is enabled");
        return Return(result, false);
    }
    Debug(self, other, 5, "Data", "<redacted>");
    const Val name = S(script::i_flox_persistent_filepath_get, self, other, Get(self, v::gameID));
    const Val container = S(script::map_create, self, other, "persistent secure");
    // The text goes under the game key, the same key i_flox_persistent_load looks for; a changed
    // key makes an existing file count as malformed.
    MapSet(self, other, container, Get(self, v::gameKey), text);
    const std::string file = Text(name);
    // Called on both sides of the save: first for a file that is already there, then for the one
    // the save leaves behind.
    Wire_KeepPrivate(file.c_str());
    Call(fn::ds_map_secure_save, self, other, container, name);
    Wire_KeepPrivate(file.c_str());
    S(script::map_destroy, self, other, container);
    return Return(result, true);
}

// Gives the cache map itself, not a copy, so what callers change in it changes the state.
FLOX_SCRIPT(i_flox_cache)
{
    ScriptFrameScope frame(__func__);
    const Val cache = Persistent(self, other, "serviceCache");
    if (!Check(self, other, MapExists(self, other, cache), "Cache has been deleted! This should never happen"))
        return result;
    return Return(result, cache);
}

// Looks for the exact key, whatever its value, so it answers for a path and equally for a metadata
// key such as path + "-eTag".
FLOX_SCRIPT(i_flox_cache_contains)
{
    ScriptFrameScope frame(__func__);
    return Return(result, MapHas(self, other, S(script::i_flox_cache, self, other), Arg(argc, args, 0)));
}

// The data map passes to the cache, which destroys it when the path is removed or added again. The
// metadata map stays the caller's: its values are read out and it is not destroyed here.
FLOX_SCRIPT(i_flox_cache_add)
{
    ScriptFrameScope frame(__func__);
    const Val path = Arg(argc, args, 0), data = Arg(argc, args, 1), metadata = Arg(argc, args, 2);
    const Val cache = S(script::i_flox_cache, self, other);
    if (!Check(self, other, NonEmptyText(path), "Cache path '" + StringOf(self, other, path) + "' is invalid")) return result;
    if (!Check(self, other, Call(fn::is_real, self, other, data).True() && MapExists(self, other, data),
                "Cache data '" + StringOf(self, other, data) + "' is invalid"))
        return result;
    if (!Check(self, other, Call(fn::is_real, self, other, metadata).True(), "Metadata must be a map id or 'noone'"))
        return result;
    // Clears the old reply together with its eTag, so a new reply without metadata is not paired
    // with the old tag. As the old map is destroyed here, data must not be the map already cached
    // under this path.
    S(script::i_flox_cache_remove, self, other, path);
    S(script::map_set_map, self, other, cache, path, data);
    S(script::map_meta_set_name, self, other, data, Str("[Cache] path=" + Text(path)));
    if (MapExists(self, other, metadata)) {
        Val key = Call(fn::ds_map_find_first, self, other, metadata);
        const int count = Call(fn::ds_map_size, self, other, metadata).Int();
        for (int i = 0; i < count; ++i) {
            // Metadata is flattened beside the entry: for path "players/1", the key "eTag" is
            // stored as "players/1-eTag", the form that i_flox_cache_metadata_get and
            // i_flox_cache_remove build again.
            MapSet(self, other, cache, Str(Text(path) + "-" + StringOf(self, other, key)), MapGet(self, other, metadata, key));
            key = Call(fn::ds_map_find_next, self, other, metadata, key);
        }
    }
    S(script::i_flox_persistent_invalidate, self, other);
    return result;
}

// Returns the cached map itself, still owned by the cache, or noone. The caller must not destroy
// it, nor use it after the path is removed, replaced or the cache is cleared.
FLOX_SCRIPT(i_flox_cache_get)
{
    ScriptFrameScope frame(__func__);
    const Val path = Arg(argc, args, 0), eTag = Arg(argc, args, 1);
    const Val cache = S(script::i_flox_cache, self, other);
    if (!Check(self, other, IsText(path), "Cache path '" + StringOf(self, other, path) + "' is invalid!")) return result;
    if (!Check(self, other, IsText(eTag), "Cache eTag '" + StringOf(self, other, eTag) + "' is invalid!")) return result;
    Debug(self, other, 4, Str("Fetching from cache path=" + Text(path) + ", eTag=" + Text(eTag)));
    const Val entry = MapOr(self, other, cache, path, kNoone);
    if (MapExists(self, other, entry)) {
        const Val stored = S(script::i_flox_cache_metadata_get, self, other, path, "eTag", "null");
        // The text "null" asks for the entry whatever its tag. With "a1" stored, both "a1" and
        // "null" return the entry and "b2" returns noone; an entry stored without a tag answers to
        // "null" alone.
        if (Text(eTag) == "null" || Same(eTag, stored)) return Return(result, entry);
    }
    return Return(result, kNoone);
}

// Removes the path's entry (destroyed) and its own "-eTag" key, nothing of
// another path however much of its text it shares.
FLOX_SCRIPT(i_flox_cache_remove)
{
    ScriptFrameScope frame(__func__);
    const Val path = Arg(argc, args, 0);
    const Val cache = S(script::i_flox_cache, self, other);
    if (!Check(self, other, NonEmptyText(path), "Cache path '" + StringOf(self, other, path) + "' is invalid")) return result;
    const Val entry = MapOr(self, other, cache, path, kNoone);
    if (MapExists(self, other, entry)) S(script::map_destroy, self, other, entry);
    // Both deletes name exact keys, so removing "players/1" leaves "players/10" and its tag alone.
    // They run even if no entry map was found, which clears a leftover tag.
    S(script::map_delete, self, other, cache, path);
    S(script::map_delete, self, other, cache, Str(Text(path) + "-eTag"));
    S(script::i_flox_persistent_invalidate, self, other);
    return result;
}

FLOX_SCRIPT(i_flox_cache_clear)
{
    ScriptFrameScope frame(__func__);
    S(script::map_destroy, self, other, S(script::i_flox_cache, self, other));
    // A new empty map has to follow at once, because i_flox_cache fails its check without one.
    // Cache ids fetched before this call are no longer valid.
    S(script::map_set_map, self, other, Get(self, v::_persistentData), "serviceCache",
      S(script::map_create, self, other, "[Flox] Service Cache"));
    S(script::i_flox_persistent_invalidate, self, other);
    return result;
}

// Returns one metadata value of a path, or the caller's fallback if that key is not stored. The
// path itself need not have an entry.
FLOX_SCRIPT(i_flox_cache_metadata_get)
{
    ScriptFrameScope frame(__func__);
    const Val path = Arg(argc, args, 0), name = Arg(argc, args, 1), fallback = Arg(argc, args, 2);
    // Built before the checks, which is harmless: Text gives "" for values that are not text, and
    // the key is not used until both checks have passed.
    const Val key = Str(Text(path) + "-" + Text(name));
    if (!Check(self, other, NonEmptyText(path), "Cache path '" + StringOf(self, other, path) + "' is invalid")) return result;
    if (!Check(self, other, NonEmptyText(name), "Cache metadata key '" + StringOf(self, other, name) + "' is invalid"))
        return result;
    const Val cache = S(script::i_flox_cache, self, other);
    if (MapHas(self, other, cache, key)) return Return(result, MapGet(self, other, cache, key));
    return Return(result, fallback);
}
