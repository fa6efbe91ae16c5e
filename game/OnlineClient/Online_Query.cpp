// Queries: the one query under construction in _query (type, page, the
// constraint with its placeholders filled, the order), its POST to
// "entities/<type>" and the completion that turns the listed ids into
// entities, from the response cache where the listed eTag matches, else
// one GET each, before the game's script gets the result list.
#include "OnlineClient/Online_Shared.h"

using namespace online;

namespace {

// Gives the assert script's answer as a bool. Callers ask inside their with over the driver, where
// _query lives, and return false before storing anything when no query is open.
bool Building(CInstance* self, CInstance* other) { return S(script::i_flox_assert_query_building, self, other).True(); }

// The public query calls hand this to KslWith, so that inside the loop self is the driver and not
// the instance that made the call.
Val Driver(CInstance* self, CInstance* other) { return S(script::i_flox_assert_initialized, self, other); }

bool OnWindows(CInstance* self) { return Get(self, v::os_type).Is(0); }

// Frees a query record and, when asked, the result list it built.
void DropQuery(CInstance* self, CInstance* other, const Val& query, bool results)
{
    if (!MapExists(self, other, query)) return;
    // The list has to be looked up before the record goes, since the record is what names it. With
    // results false it lives on, because the game has taken it.
    const Val list = MapOr(self, other, query, "results", kNoone);
    if (results && ListExists(self, other, list)) S(script::list_destroy, self, other, list);
    S(script::map_destroy, self, other, query);
}

}  // namespace

FLOX_SCRIPT(flox_query_begin)
{
    ScriptFrameScope frame(__func__);
    const Val type = Str(StringOf(self, other, Arg(argc, args, 0)));
    const Val driver = Driver(self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        // One query at a time can be under construction: this fails while _query names a live map.
        // flox_query_find frees the slot by setting it to kNoone.
        if (!Check(self, other, !MapExists(self, other, Get(self, v::_query)),
                    "Can not begin a new query, another query is already under construction"))
            return result;
        const Val query = S(script::map_create, self, other, Str("[Query] " + Text(type)));
        Set(self, v::_query, query);
        MapSet(self, other, query, "type", type);
        MapSet(self, other, query, "offset", 0);
        MapSet(self, other, query, "idsOnly", false);
        // The Windows default of 8 equals the cap that flox_query_limit puts on larger values
        // there, so a query that sets no limit stays within it as well.
        MapSet(self, other, query, "limit", OnWindows(self) ? 8 : 50);
    }
    return result;
}

FLOX_SCRIPT(flox_query_where)
{
    ScriptFrameScope frame(__func__);
    std::string text = StringOf(self, other, Arg(argc, args, 0));
    size_t marks = 0;
    for (const char c : text) marks += c == '?';
    // Checked before anything is stored: "a > ? AND b < ?" has two marks and needs argc 3, the
    // constraint and two values. The test for argc > 0 keeps a call without arguments from turning
    // -1 into a huge size_t.
    if (!Check(self, other, marks == static_cast<size_t>(argc > 0 ? argc - 1 : 0),
                "'With' constraints invalid, number of placeholders does not match the number of arguments"))
        return Return(result, false);
    const Val driver = Driver(self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        if (!Building(self, other)) return Return(result, false);
        size_t start = 0;
        for (int i = 1; i < argc; ++i) {
            const Val value = Arg(argc, args, i);
            const size_t pos = text.find('?');
            if (pos == std::string::npos) break;
            std::string insert;
            // An IN in the text up to and including this mark makes the value a list. In "name IN
            // ?" the mark is at 8, the nine characters from 0 contain IN, and a value that is not
            // a live list ends the call with nothing stored.
            if (text.substr(start, pos - start + 1).find("IN") != std::string::npos) {
                if (!Check(self, other, ListExists(self, other, value),
                            "'" + StringOf(self, other, value) + "' is not a valid list and can not be used for an IN constraint"))
                    return Return(result, false);
                insert = Text(S(script::i_flox_query_list_string, self, other, value));
            } else {
                insert = StringOf(self, other, value);
            }
            text.replace(pos, 1, insert);
            start = pos;
        }
        // The finished text is stored under one key, so a second call replaces the earlier
        // constraint and does not add to it.
        MapSet(self, other, Get(self, v::_query), "where", Str(text));
    }
    return Return(result, true);
}

FLOX_SCRIPT(flox_query_limit)
{
    ScriptFrameScope frame(__func__);
    // Rounding comes before the cap is tested, so on Windows 8.4 becomes 8 and passes without the
    // warning, while 20 is cut to 8.
    Val count = Call(fn::round, self, other, Arg(argc, args, 0));
    const Val driver = Driver(self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        if (OnWindows(self) && count > Val(8)) {
            Debug(self, other, 2,
                  "WARNING: You're query limit has been capped to '8' on Windows. Read more about this issue here "
                  "https://learn.microsoft.com/windows/win32/wininet/wininet-limits");
            count = Val(8);
        }
        if (!Building(self, other)) return Return(result, false);
        MapSet(self, other, Get(self, v::_query), "limit", count);
    }
    return Return(result, true);
}

FLOX_SCRIPT(flox_query_offset)
{
    ScriptFrameScope frame(__func__);
    // Rounded to a whole number because flox_query_find writes it into the JSON body as a raw
    // value, without quotes.
    const Val index = Call(fn::round, self, other, Arg(argc, args, 0));
    const Val driver = Driver(self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        if (!Building(self, other)) return Return(result, false);
        MapSet(self, other, Get(self, v::_query), "offset", index);
    }
    return Return(result, true);
}

FLOX_SCRIPT(flox_query_order_by)
{
    ScriptFrameScope frame(__func__);
    const Val order = Str(StringOf(self, other, Arg(argc, args, 0)));
    const Val driver = Driver(self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        if (!Building(self, other)) return Return(result, false);
        // The key exists only after this call; flox_query_find leaves orderBy out of the body when
        // it is absent.
        MapSet(self, other, Get(self, v::_query), "orderBy", order);
    }
    return Return(result, true);
}

FLOX_SCRIPT(flox_query_ids_only)
{
    ScriptFrameScope frame(__func__);
    const Val driver = Driver(self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        if (!Building(self, other)) return Return(result, false);
        // This flag is not sent to the service. i_flox_on_query_complete reads it and then returns
        // the listed ids without loading any entity.
        MapSet(self, other, Get(self, v::_query), "idsOnly", true);
    }
    return Return(result, true);
}

FLOX_SCRIPT(flox_query_find)
{
    ScriptFrameScope frame(__func__);
    // Taken before the with below makes self the driver, because the callbacks are to run for the
    // instance that asked.
    const Val context = Get(self, v::id);
    const Val onComplete = Arg(argc, args, 0), onError = Arg(argc, args, 1);
    // Both scripts are tested before the query is touched, so a bad name leaves the query under
    // construction as it was.
    for (const Val* s : {&onComplete, &onError})
        if (!Check(self, other, Call(fn::script_exists, self, other, *s).True(),
                    "'" + StringOf(self, other, *s) + "' is not a valid script"))
            return result;
    const Val driver = Driver(self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        if (!Building(self, other)) return Return(result, false);
        const Val query = Get(self, v::_query);
        WireObject body;
        body.Raw("offset", StringOf(self, other, MapGet(self, other, query, "offset")))
            .Raw("limit", StringOf(self, other, MapGet(self, other, query, "limit")));
        for (const char* key : {"where", "orderBy"})
            if (MapHas(self, other, query, key)) body.Text(key, Text(MapGet(self, other, query, key)));
        Debug(self, other, 5, Str("Constructed query: " + body.Str()));
        const Val request = S(script::i_flox_request, self, other, "POST",
                              Str("entities/" + Wire_PercentEncode(Text(MapGet(self, other, query, "type")))),
                              Str(body.Str()), script::i_flox_on_query_complete, script::i_flox_on_query_error);
        // Setting these after the request was made is in time: a refusal is only put in
        // _fakeResponses, and a sent request is registered after http_request returns, so no reply
        // has been processed yet. The completion and error scripts find the query through the
        // request's "query" key.
        MapSet(self, other, query, "onComplete", onComplete);
        MapSet(self, other, query, "onError", onError);
        MapSet(self, other, query, "context", context);
        MapSet(self, other, query, "abort", false);
        MapSet(self, other, request, "query", query);
        // Frees the slot, so the game can begin another query while this one is in flight. From
        // here on the record belongs to the request's callbacks, which end it through DropQuery.
        Set(self, v::_query, kNoone);
    }
    return Return(result, true);
}

FLOX_SCRIPT(i_flox_query_list_string)
{
    ScriptFrameScope frame(__func__);
    const Val list = Arg(argc, args, 0);
    std::string text = "[";
    const int n = Call(fn::ds_list_size, self, other, list).Int();
    for (int i = 0; i < n; ++i) {
        const Val item = Call(fn::ds_list_find_value, self, other, list, i);
        if (i > 0) text += ",";
        // Text items get quotes and others their plain form: a list of 3 and "a" gives [3,"a"]
        // before escaping.
        text += IsText(item) ? "\"" + Text(item) + "\"" : StringOf(self, other, item);
    }
    text += "]";
    std::string escaped;
    // The escaping runs over the whole assembled text, so the brackets, commas and quotes added
    // above get a backslash too: [3,"a"] becomes \[3\,\"a\"\].
    for (const char c : text) {
        if (c == '[' || c == ']' || c == ':' || c == ',' || c == '"') escaped += '\\';
        escaped += c;
    }
    return Return(result, Str(escaped));
}

FLOX_SCRIPT(i_flox_on_query_complete)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0), reply = Arg(argc, args, 1);
    const Val matches = MapOr(self, other, reply, "default", "");
    if (IsText(matches) || !ListExists(self, other, matches)) {
        // This reaches i_flox_on_query_error through the request's onError. As numLoaded is not
        // set yet, the query is freed there at once.
        Online_FailInvalidReply(self, other, request, Arg(argc, args, 2));
        return result;
    }
    const Val query = MapGet(self, other, request, "query");
    const int n = Call(fn::ds_list_size, self, other, matches).Int();
    MapSet(self, other, query, "numResults", n);
    const Val results = S(script::list_create, self, other, "[Query] results");
    MapSet(self, other, query, "results", results);
    // An empty list must finish here: otherwise the query ends when its last entity is added or
    // fails, and with no matches neither would happen.
    if (n == 0 || MapGet(self, other, query, "idsOnly").True()) {
        for (int i = 0; i < n; ++i)
            Call(fn::ds_list_add, self, other, results,
                 MapOr(self, other, Call(fn::ds_list_find_value, self, other, matches, i), "id", ""));
        S(script::i_flox_query_finish, self, other, query);
        return result;
    }
    // One placeholder per match, so each entity can be put at its own position in whatever order
    // the replies arrive.
    for (int i = 0; i < n; ++i) Call(fn::ds_list_add, self, other, results, kNoone);
    // Set before the loop because cached entities are counted inside it. Its presence also tells
    // i_flox_on_query_error that entity loads have begun.
    MapSet(self, other, query, "numLoaded", 0);
    const Val type = MapGet(self, other, query, "type");
    for (int i = 0; i < n; ++i) {
        const Val match = Call(fn::ds_list_find_value, self, other, matches, i);
        const Val id = MapOr(self, other, match, "id", "");
        const Val path = S(script::i_flox_entity_url, self, other, type, id);
        const Val cached = S(script::i_flox_cache_get, self, other, path, MapOr(self, other, match, "eTag", "null"));
        if (HasServiceDates(self, other, cached)) {
            Debug(self, other, 5, "Retrieved entity from cache");
            // If this is the last entity to be counted, the query is finished and freed inside the
            // call. That can happen in the loop only at its last match, when all the others came
            // from the cache too, so no later step uses the freed record.
            S(script::i_flox_query_add_entity, self, other,
              S(script::i_flox_entity_from_map, self, other, type, id, cached), query, i);
        } else {
            Debug(self, other, 5, "Requesting entity from server");
            const Val load = S(script::i_flox_request, self, other, "GET", path, kNoone,
                               script::i_flox_on_query_entity_load_complete, script::i_flox_on_query_error);
            // The reply brings just the entity's body; its type, id and place in the results have
            // to travel with the request.
            MapSet(self, other, load, "entityType", type);
            MapSet(self, other, load, "entityId", id);
            MapSet(self, other, load, "query", query);
            MapSet(self, other, load, "position", i);
        }
    }
    return result;
}

FLOX_SCRIPT(i_flox_on_query_entity_load_complete)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0), reply = Arg(argc, args, 1);
    if (!HasServiceDates(self, other, reply)) {
        // Ends in i_flox_on_query_error, which counts this load as done, so one bad reply can't
        // keep the query open for ever.
        Online_FailInvalidReply(self, other, request, Arg(argc, args, 2));
        return result;
    }
    const Val entity = S(script::i_flox_entity_from_map, self, other, MapGet(self, other, request, "entityType"),
                         MapGet(self, other, request, "entityId"), reply);
    S(script::i_flox_query_add_entity, self, other, entity, MapGet(self, other, request, "query"),
      MapGet(self, other, request, "position"));
    return result;
}

FLOX_SCRIPT(i_flox_query_add_entity)
{
    ScriptFrameScope frame(__func__);
    const Val entity = Arg(argc, args, 0), query = Arg(argc, args, 1), position = Arg(argc, args, 2);
    S(script::list_replace_map, self, other, MapGet(self, other, query, "results"), position, entity);
    const Val loaded = MapGet(self, other, query, "numLoaded") + Val(1);
    MapSet(self, other, query, "numLoaded", loaded);
    // With three matches of which two are cached, the loop leaves numLoaded at 2 and the reply to
    // the one GET makes it 3, which finishes the query. The record is gone after that and must not
    // be used.
    if (Same(loaded, MapGet(self, other, query, "numResults"))) S(script::i_flox_query_finish, self, other, query);
    return result;
}

// The results go to the game, or are freed when no script takes them.
FLOX_SCRIPT(i_flox_query_finish)
{
    ScriptFrameScope frame(__func__);
    const Val query = Arg(argc, args, 0);
    bool delivered = false;
    // A query can get here aborted, when one load failed and a later one succeeded as the last.
    // The game has had its onError by then, so onComplete is skipped and the list is freed.
    if (!MapGet(self, other, query, "abort").True())
        delivered = S(script::i_flox_callback, self, other, MapGet(self, other, query, "context"),
                      MapGet(self, other, query, "onComplete"), MapGet(self, other, query, "results"))
                        .True();
    DropQuery(self, other, query, !delivered);
    return result;
}

FLOX_SCRIPT(i_flox_on_query_error)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0);
    const Val query = MapGet(self, other, request, "query");
    if (!MapExists(self, other, query)) return result;
    // Several loads of one query may fail, but the game hears of the first only. The flag is set
    // before the callback runs.
    if (!MapGet(self, other, query, "abort").True()) {
        MapSet(self, other, query, "abort", true);
        S(script::i_flox_callback, self, other, MapGet(self, other, query, "context"), MapGet(self, other, query, "onError"),
          Arg(argc, args, 1), Arg(argc, args, 2));
    }
    // A failed load counts like a finished one, and the record stays until the last reply, since
    // the other loads still refer to it. If one of three fails first, numLoaded becomes 1 and the
    // two others bring it to 3. Without numLoaded the POST itself failed and nothing else uses the
    // query.
    if (MapHas(self, other, query, "numLoaded")) {
        const Val loaded = MapGet(self, other, query, "numLoaded") + Val(1);
        MapSet(self, other, query, "numLoaded", loaded);
        if (Same(loaded, MapGet(self, other, query, "numResults"))) DropQuery(self, other, query, true);
    } else {
        DropQuery(self, other, query, true);
    }
    return result;
}
