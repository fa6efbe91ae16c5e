// Leaderboards: score posts through the service queue (the score as a JSON
// string of its rounded value), loads by time scope or by player ids, and
// the score list each load hands to the game.
#include <cmath>

#include "OnlineClient/Online_Shared.h"

using namespace online;

FLOX_SCRIPT(flox_leaderboard_post)
{
    ScriptFrameScope frame(__func__);
    const std::string id = StringOf(self, other, Arg(argc, args, 0));
    const Val score = Arg(argc, args, 1);
    const Val name = Str(StringOf(self, other, Arg(argc, args, 2)));
    const Val driver = S(script::i_flox_assert_initialized, self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        const Val data = S(script::map_create, self, other, "post-score-data");
        MapSet(self, other, data, "playerName", name);
        MapSet(self, other, data, "value", Str(StringOf(self, other, Call(fn::round, self, other, score))));
        S(script::i_flox_request_queued, self, other, "POST", Str("leaderboards/" + id), data);
        S(script::map_destroy, self, other, data);
    }
    return result;
}

// A list of player ids goes out as one "p" pair per id (?p=a&p=b), each
// percent-encoded; a time scope as ?t=<scope>.
FLOX_SCRIPT(flox_leaderboard_load)
{
    ScriptFrameScope frame(__func__);
    const std::string id = StringOf(self, other, Arg(argc, args, 0));
    const Val scope = Arg(argc, args, 1);
    const Val context = Get(self, v::id);
    const Val driver = S(script::i_flox_assert_initialized, self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        std::string path = "leaderboards/" + id;
        const Val data = S(script::map_create, self, other, "load-scores-data");
        if (IsText(scope)) {
            MapSet(self, other, data, "t", scope);
        } else if (ListExists(self, other, scope)) {
            const int n = Call(fn::ds_list_size, self, other, scope).Int();
            path += "?p=";
            for (int i = 0; i < n; ++i)
                path += (i > 0 ? "&p=" : "") +
                        Wire_PercentEncode(StringOf(self, other, Call(fn::ds_list_find_value, self, other, scope, i)));
        } else {
            S(script::flox_die, self, other, "Invalid scope argument, must be timescope or list of player id's");
            S(script::map_destroy, self, other, data);
            return Return(result, false);
        }
        const Val request = S(script::i_flox_request, self, other, "GET", Str(path), IsText(scope) ? data : Val(kNoone),
                              script::i_flox_on_leaderboard_load_complete, script::i_flox_on_leaderboard_load_error);
        MapSet(self, other, request, "lbContext", context);
        MapSet(self, other, request, "lbOnComplete", Arg(argc, args, 2));
        MapSet(self, other, request, "lbOnError", Arg(argc, args, 3));
        S(script::map_destroy, self, other, data);
    }
    return result;
}

FLOX_SCRIPT(i_flox_leaderboard_scores)
{
    ScriptFrameScope frame(__func__);
    const Val list = Arg(argc, args, 0);
    Val scores;
    if (ListExists(self, other, list)) {
        scores = S(script::list_deep_copy, self, other, list);
        S(script::list_meta_set_name, self, other, scores, "[Flox] Leaderboard");
    } else {
        scores = S(script::list_create, self, other, "[Flox] Leaderboard");
    }
    // Only the rows that are maps stay (a reply that is not the service's
    // may hold text, null, numbers or lists): every reader of the list reads
    // its rows as maps.
    Wire_KeepOnlyMapRows(scores.Num());
    const int n = Call(fn::ds_list_size, self, other, scores).Int();
    for (int i = 0; i < n; ++i)
        S(script::map_meta_set_name, self, other, Call(fn::ds_list_find_value, self, other, scores, i), "[Flox] Score");
    return Return(result, scores);
}

namespace {

// The game's script with a score list; the list is freed when no script runs.
void Deliver(CInstance* self, CInstance* other, const Val& request, const char* onKey, const Val& scores,
             const Val* message = nullptr, const Val* status = nullptr)
{
    const Val context = MapGet(self, other, request, "lbContext"), script = MapGet(self, other, request, onKey);
    const bool ran = message ? S(script::i_flox_callback, self, other, context, script, *message, *status, scores).True()
                             : S(script::i_flox_callback, self, other, context, script, scores).True();
    if (!ran && ListExists(self, other, scores)) S(script::list_destroy, self, other, scores);
}

}  // namespace

FLOX_SCRIPT(i_flox_on_leaderboard_load_complete)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0), reply = Arg(argc, args, 1);
    const Val list = MapOr(self, other, reply, "default", "");
    if (IsText(list) || !ListExists(self, other, list)) {
        Online_FailInvalidReply(self, other, request, Arg(argc, args, 2));
        return result;
    }
    Deliver(self, other, request, "lbOnComplete", S(script::i_flox_leaderboard_scores, self, other, list));
    return result;
}

FLOX_SCRIPT(i_flox_on_leaderboard_load_error)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0), message = Arg(argc, args, 1), status = Arg(argc, args, 2);
    const Val cached = Arg(argc, args, 3);
    Val scores(kNoone);
    if (MapExists(self, other, cached)) {
        const Val list = MapOr(self, other, cached, "default", kNoone);
        if (ListExists(self, other, list)) scores = S(script::i_flox_leaderboard_scores, self, other, list);
    }
    Deliver(self, other, request, "lbOnError", scores, &message, &status);
    return result;
}
