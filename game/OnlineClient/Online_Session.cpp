// The session of a run (times, duration, error count and its log) kept in
// the client state; its report to the service at the next start; the four
// log operations.
#include "OnlineClient/Online_Shared.h"

using namespace online;

namespace {

// Keeps a run's session map under "session" in the driver's persistent state and reports the run
// before it at the next start. The public log scripts turn their arguments into text, enter the
// driver instance through `with`, build an entry map and hand it to i_flox_session_add_log_entry,
// which stamps it and appends it to the session's log. i_flox_session_start needs the earlier
// session still alive, because its times and log go into the report before the new session takes
// its place. Changes to the current session are flagged through i_flox_persistent_invalidate.
Val Driver(CInstance* self, CInstance* other) { return S(script::i_flox_assert_initialized, self, other); }

// A new log entry map with its keys, handed to the current session.
void AddEntry(CInstance* self, CInstance* other, const char* type, const std::string& name,
              std::initializer_list<std::pair<const char*, std::string>> keys)
{
    const Val entry = S(script::map_create, self, other, Str(name));
    for (const auto& [key, value] : keys) MapSet(self, other, entry, key, Str(value));
    // From here the entry belongs to the session, or is already destroyed if there is none, so it
    // must not be touched after this call.
    S(script::i_flox_session_add_log_entry, self, other, type, entry);
}

// The session reports still queued (the server was down at their starts):
// the new one carries the latest run, so at most one waits; a head in
// flight stays.
void DropQueuedReports(CInstance* self, CInstance* other)
{
    const Val queue = Persistent(self, other, "serviceQueue");
    if (!ListExists(self, other, queue)) return;
    const int first = IsTrueVar(self, v::_serviceProcessingQueue) ? 1 : 0;
    // Backwards, because deleting index i shifts only entries already looked at. With 4 entries
    // and the queue in process, i runs 3, 2, 1 and index 0 is left alone; with an empty queue i
    // starts at -1 and the loop does not run.
    for (int i = Call(fn::ds_list_size, self, other, queue).Int() - 1; i >= first; --i) {
        const Val entry = Call(fn::ds_list_find_value, self, other, queue, i);
        const Val method = MapOr(self, other, entry, "method", ""), path = MapOr(self, other, entry, "path", "");
        if (IsText(method) && Text(method) == "POST" && IsText(path) && Text(path) == "logs") {
            // The slot goes before the map, so the queue does not hold the id of a destroyed map.
            Call(fn::ds_list_delete, self, other, queue, i);
            S(script::map_destroy, self, other, entry);
        }
    }
}

}  // namespace

FLOX_SCRIPT(flox_log_info)
{
    ScriptFrameScope frame(__func__);
    const std::string message = StringOf(self, other, Arg(argc, args, 0));
    const Val driver = Driver(self, other);
    // The message is made text before this line, while self is still the caller. Inside the loop
    // self is the driver, which AddEntry needs: the session is looked up in self's
    // _persistentData.
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        Debug(self, other, 4, Str("[Info] " + message));
        AddEntry(self, other, "info", "[Log] Info:" + message, {{"message", message}});
    }
    return result;
}

// Takes the same path as flox_log_info, but writes its debug line at level 2 instead of 4 and
// gives the entry the type "warning".
FLOX_SCRIPT(flox_log_warning)
{
    ScriptFrameScope frame(__func__);
    const std::string message = StringOf(self, other, Arg(argc, args, 0));
    const Val driver = Driver(self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        Debug(self, other, 2, Str("[Warning] " + message));
        AddEntry(self, other, "warning", "[Log] Warning : " + message, {{"message", message}});
    }
    return result;
}

// Takes a name and a message, kept as separate keys of the entry, and also raises the session's
// error count.
FLOX_SCRIPT(flox_log_error)
{
    ScriptFrameScope frame(__func__);
    const std::string name = StringOf(self, other, Arg(argc, args, 0));
    const std::string message = StringOf(self, other, Arg(argc, args, 1));
    const Val driver = Driver(self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        Debug(self, other, 1, Str("[Error] " + name + " : " + message));
        AddEntry(self, other, "error", "[Log] " + name + " : " + message, {{"name", name}, {"message", message}});
        // AddEntry copes with a missing session by dropping the entry, but returns nothing to say
        // so; the count therefore needs its own check. It starts at 0 in i_flox_session_create, so
        // two logged errors leave it at 2.
        const Val session = Persistent(self, other, "session");
        if (MapExists(self, other, session))
            MapSet(self, other, session, "numErrors", MapGet(self, other, session, "numErrors") + Val(1));
        S(script::i_flox_persistent_invalidate, self, other);
    }
    return result;
}

// Takes a name and an optional properties map. Anything that is not an existing map counts as no
// properties, and the entry then has no "properties" key at all.
FLOX_SCRIPT(flox_log_event)
{
    ScriptFrameScope frame(__func__);
    const std::string name = StringOf(self, other, Arg(argc, args, 0));
    const Val properties = Arg(argc, args, 1);
    const bool hasProperties = MapExists(self, other, properties);
    const Val driver = Driver(self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        if (hasProperties)
            Debug(self, other, 4, Str("[Event] " + name + " : " + JsonEncode(self, other, properties)));
        else
            Debug(self, other, 4, Str("[Event] " + name));
        const Val entry = S(script::map_create, self, other, Str("[Log] " + name));
        MapSet(self, other, entry, "name", Str(name));
        if (hasProperties) {
            // The session owns its entries, and i_flox_session_destroy destroys their properties
            // too. Storing the caller's own map would let that destroy it under the caller, and
            // later changes by the caller would alter the log.
            const Val copy = S(script::map_deep_copy, self, other, properties);
            S(script::map_meta_set_name, self, other, copy, Str("[Log] " + name + " properties"));
            S(script::map_set_map, self, other, entry, "properties", copy);
        }
        S(script::i_flox_session_add_log_entry, self, other, "event", entry);
    }
    return result;
}

// Expects the driver as self and takes over the entry map it is given. The type and time are set
// here, so callers need to fill in just their own keys.
FLOX_SCRIPT(i_flox_session_add_log_entry)
{
    ScriptFrameScope frame(__func__);
    const Val type = Str(StringOf(self, other, Arg(argc, args, 0))), entry = Arg(argc, args, 1);
    const Val session = Persistent(self, other, "session");
    if (!S(script::i_flox_assert, self, other, !session.Is(kNoone), "Can not add log, no current session").True()) {
        // The entry is the session's to own: with no session it is dropped.
        if (MapExists(self, other, entry)) S(script::map_destroy, self, other, entry);
        return result;
    }
    MapSet(self, other, entry, "type", type);
    // The time is stored already encoded by flox_date_encode, unlike the session's own startTime,
    // which stays as i_flox_get_current_time_utc gave it until a report is built.
    MapSet(self, other, entry, "time",
           S(script::flox_date_encode, self, other, S(script::i_flox_get_current_time_utc, self, other)));
    S(script::list_add_map, self, other, MapGet(self, other, session, "log"), entry);
    S(script::i_flox_persistent_invalidate, self, other);
    return result;
}

// Builds a session map and returns it without installing it in the state; i_flox_session_start
// does that. The previous session is optional and is only read.
FLOX_SCRIPT(i_flox_session_create)
{
    ScriptFrameScope frame(__func__);
    const Val session = S(script::map_create, self, other, "[Flox] Session");
    const Val previous = argc > 0 ? Arg(argc, args, 0) : Val(kNoone);
    const Val now = S(script::i_flox_get_current_time_utc, self, other);
    // The first start is handed down from session to session. If run 1 starts at T1, run 2 gets
    // firstStartTime T1 and startTime T2, and run 3 again gets T1 by way of run 2. With no
    // previous session both times are now.
    const Val first = MapExists(self, other, previous) ? MapGet(self, other, previous, "firstStartTime") : now;
    MapSet(self, other, session, "firstStartTime", first);
    MapSet(self, other, session, "startTime", now);
    MapSet(self, other, session, "duration", 0);
    S(script::map_set_list, self, other, session, "log", S(script::list_create, self, other, "[Session] log"));
    MapSet(self, other, session, "numErrors", 0);
    return Return(result, session);
}

// Arguments are the game version, the installation id, whether to report, and the previous
// session. Without a report the new session is just created and installed.
FLOX_SCRIPT(i_flox_session_start)
{
    ScriptFrameScope frame(__func__);
    const Val version = Arg(argc, args, 0), installation = Arg(argc, args, 1), report = Arg(argc, args, 2);
    const Val previous = Arg(argc, args, 3);
    const Val session = S(script::i_flox_session_create, self, other, previous);
    if (report.True()) {
        auto date = [&](const Val& d) { return S(script::flox_date_encode, self, other, d); };
        const Val device = S(script::map_create, self, other, "analytics-device-info");
        MapSet(self, other, device, "resolution", S(script::i_flox_get_display_resolution, self, other));
        MapSet(self, other, device, "os", S(script::i_flox_get_os, self, other));
        const Val data = S(script::map_create, self, other, "analytics-data");
        MapSet(self, other, data, "installationId", installation);
        MapSet(self, other, data, "startTime", date(MapGet(self, other, session, "startTime")));
        MapSet(self, other, data, "gameVersion", version);
        MapSet(self, other, data, "languageCode", Call(fn::os_get_language, self, other));
        S(script::map_set_map, self, other, data, "deviceInfo", device);
        // On a first run there is nothing to look back on, so the report goes out without
        // firstStartTime and the three last... values and log.
        const bool after = MapExists(self, other, previous);
        if (after) {
            MapSet(self, other, data, "firstStartTime", date(MapGet(self, other, previous, "firstStartTime")));
            MapSet(self, other, data, "lastStartTime", date(MapGet(self, other, previous, "startTime")));
            MapSet(self, other, data, "lastDuration", MapGet(self, other, previous, "duration"));
            S(script::map_set_list, self, other, data, "lastLog", MapGet(self, other, previous, "log"));
        }
        // Must come before the new request is queued: that one is also a POST to "logs", and would
        // be matched and dropped along with the old ones.
        DropQueuedReports(self, other);
        S(script::i_flox_request_queued, self, other, "POST", "logs", data);
        // The log was only lent to the report and still belongs to the previous session. Its key
        // leaves data before data is destroyed, so that the log is not taken down with it.
        if (after) S(script::map_delete, self, other, data, "lastLog");
        S(script::map_destroy, self, other, data);
    }
    // Done last, since the report above still reads the previous session's values.
    S(script::map_set_map, self, other, Get(self, v::_persistentData), "session", session);
    S(script::i_flox_persistent_invalidate, self, other);
    return result;
}

// Frees a session from the inside out: the properties of each entry, the entry, the log list, then
// the session map. A session without a log list goes straight to the last step.
FLOX_SCRIPT(i_flox_session_destroy)
{
    ScriptFrameScope frame(__func__);
    const Val session = Arg(argc, args, 0);
    const Val log = MapOr(self, other, session, "log", kNoone);
    if (ListExists(self, other, log)) {
        const int n = Call(fn::ds_list_size, self, other, log).Int();
        // The count is taken once and the head is removed on each pass, so index 0 is right every
        // time: with 3 entries, three passes empty the list.
        for (int i = 0; i < n; ++i) {
            Call(fn::show_debug_message, self, other, "Removing map from session log");
            const Val entry = Call(fn::ds_list_find_value, self, other, log, 0);
            if (MapExists(self, other, entry)) {
                // Present only on event entries logged with properties. The key is deleted once
                // its map is gone, so the entry does not refer to a dead map when it is destroyed
                // itself.
                if (Call(fn::ds_map_exists, self, other, entry, "properties").True()) {
                    S(script::map_destroy, self, other, MapGet(self, other, entry, "properties"));
                    S(script::map_delete, self, other, entry, "properties");
                }
                S(script::map_destroy, self, other, entry);
            }
            Call(fn::ds_list_delete, self, other, log, 0);
        }
        S(script::list_destroy, self, other, log);
    }
    S(script::map_destroy, self, other, session);
    return result;
}
