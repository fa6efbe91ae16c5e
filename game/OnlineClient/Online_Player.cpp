// The current player and its authentication: guests made on the client,
// key, e-mail and e-mail-and-password logins through "authenticate", the
// logout (a new guest) and the password reset.
#include "OnlineClient/Online_Shared.h"

using namespace online;

namespace {

bool IsNullText(const Val& v) { return IsText(v) && Text(v) == "null"; }

// Whether an "authenticate" reply names a usable player: "id", "type" and
// an "entity" map with both dates in the service's form.
bool UsablePlayerReply(CInstance* self, CInstance* other, const Val& reply)
{
    if (!MapHas(self, other, reply, "id") || !MapHas(self, other, reply, "type")) return false;
    return HasServiceDates(self, other, MapOr(self, other, reply, "entity", kNoone));
}

}  // namespace

FLOX_SCRIPT(i_flox_authentication_get)
{
    ScriptFrameScope frame(__func__);
    return Return(result, MapOr(self, other, Get(self, v::_persistentData), "authentication", kNoone));
}

FLOX_SCRIPT(i_flox_authentication_create)
{
    ScriptFrameScope frame(__func__);
    const Val id = Arg(argc, args, 0), type = Arg(argc, args, 1), authId = Arg(argc, args, 2), token = Arg(argc, args, 3);
    const Val auth = S(script::map_create, self, other, Str("[Authentication] player=" + Text(id) + ", type=" + Text(type)));
    MapSet(self, other, auth, "id", id);
    MapSet(self, other, auth, "authType", type);
    if (!IsNullText(authId)) MapSet(self, other, auth, "authId", authId);
    if (!IsNullText(token)) MapSet(self, other, auth, "authToken", token);
    return Return(result, auth);
}

FLOX_SCRIPT(i_flox_player_create)
{
    ScriptFrameScope frame(__func__);
    const Val player = S(script::flox_entity_create, self, other, ".player");
    S(script::flox_entity_set, self, other, player, "authType", Arg(argc, args, 0));
    S(script::flox_entity_set, self, other, player, "ownerId", MapGet(self, other, player, "id"));
    S(script::flox_entity_set, self, other, player, "publicAccess", "r");
    return Return(result, player);
}

FLOX_SCRIPT(i_flox_player_login)
{
    ScriptFrameScope frame(__func__);
    const Val authId = Arg(argc, args, 1), token = Arg(argc, args, 2);
    const Val data = S(script::map_create, self, other, "player-auth-data");
    MapSet(self, other, data, "authType", Arg(argc, args, 0));
    if (!IsNullText(authId)) MapSet(self, other, data, "authId", authId);
    if (!IsNullText(token)) MapSet(self, other, data, "authToken", token);
    S(script::i_flox_player_login_auth_data, self, other, data, Arg(argc, args, 3), Arg(argc, args, 4));
    S(script::map_destroy, self, other, data);
    return result;
}

FLOX_SCRIPT(i_flox_player_login_auth_data)
{
    ScriptFrameScope frame(__func__);
    const Val context = Get(self, v::id);
    const Val data = Arg(argc, args, 0), onComplete = Arg(argc, args, 1), onError = Arg(argc, args, 2);
    if (!S(script::i_flox_assert, self, other, MapExists(self, other, data), "Can not log in, auth data provided is invalid")
             .True())
        return Return(result, false);
    const Val driver = S(script::i_flox_assert_initialized, self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        Debug(self, other, 5, "Logging in with auth data = ", "<redacted>");
        const Val previous = S(script::i_flox_authentication_get, self, other);
        const Val type = MapGet(self, other, data, "authType");
        if (IsText(type) && Text(type) == "guest") {
            const Val player = S(script::i_flox_player_create, self, other, "guest");
            S(script::i_flox_on_authenticated, self, other, player, data, previous, onComplete, context);
            return result;
        }
        const Val current = S(script::flox_player_get, self, other);
        if (MapExists(self, other, current) && Text(MapOr(self, other, current, "authType", "")) == "guest")
            MapSet(self, other, data, "id", MapGet(self, other, current, "id"));
        WireObject body;
        body.Text("authType", StringOf(self, other, type));
        for (const char* key : {"id", "authId", "authToken"})
            if (MapHas(self, other, data, key)) body.Text(key, StringOf(self, other, MapGet(self, other, data, key)));
        if (MapHas(self, other, data, "loginOnly")) body.Bool("loginOnly", MapGet(self, other, data, "loginOnly").True());
        const Val request = S(script::i_flox_request, self, other, "POST", "authenticate", Str(body.Str()),
                              script::i_flox_on_player_login_complete, script::i_flox_on_player_login_error);
        MapSet(self, other, request, "loginPreviousAuth", previous);
        MapSet(self, other, request, "loginAuthData", S(script::map_deep_copy, self, other, data));
        MapSet(self, other, request, "loginOnComplete", onComplete);
        MapSet(self, other, request, "loginOnError", onError);
        MapSet(self, other, request, "loginContext", context);
        S(script::map_delete, self, other, Get(self, v::_persistentData), "authentication");
    }
    return result;
}

FLOX_SCRIPT(i_flox_on_player_login_complete)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0), reply = Arg(argc, args, 1);
    if (!UsablePlayerReply(self, other, reply)) {
        Online_FailInvalidReply(self, other, request, Arg(argc, args, 2));
        return result;
    }
    const Val data = MapGet(self, other, request, "loginAuthData");
    if (MapHas(self, other, reply, "authToken")) {
        MapSet(self, other, data, "authToken", MapGet(self, other, reply, "authToken"));
    } else if (Text(MapOr(self, other, data, "authType", "")) == "emailPwd") {
        // A password is never kept as the token.
        S(script::map_delete, self, other, data, "authToken");
    }
    const Val player = S(script::i_flox_entity_from_map, self, other, MapGet(self, other, reply, "type"),
                         MapGet(self, other, reply, "id"), MapGet(self, other, reply, "entity"));
    S(script::i_flox_on_authenticated, self, other, player, data, MapGet(self, other, request, "loginPreviousAuth"),
      MapGet(self, other, request, "loginOnComplete"), MapGet(self, other, request, "loginContext"));
    S(script::map_destroy, self, other, data);
    return result;
}

FLOX_SCRIPT(i_flox_on_player_login_error)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0), message = Arg(argc, args, 1), status = Arg(argc, args, 2);
    const Val data = MapGet(self, other, request, "loginAuthData");
    const Val previous = MapGet(self, other, request, "loginPreviousAuth");
    if (MapExists(self, other, previous))
        S(script::map_set_map, self, other, Get(self, v::_persistentData), "authentication", previous);
    else
        MapSet(self, other, Get(self, v::_persistentData), "authentication", kNoone);
    const Val onError = MapGet(self, other, request, "loginOnError"), context = MapGet(self, other, request, "loginContext");
    const std::string type = Text(MapOr(self, other, data, "authType", ""));
    if (type == "email")
        S(script::i_flox_callback, self, other, context, onError, message, status, status.Is(403));
    else if (type == "emailPwd")
        S(script::i_flox_callback, self, other, context, onError, message, status, status.Is(401));
    else
        S(script::i_flox_callback, self, other, context, onError, message, status);
    S(script::map_destroy, self, other, data);
    return result;
}

FLOX_SCRIPT(i_flox_on_authenticated)
{
    ScriptFrameScope frame(__func__);
    const Val player = Arg(argc, args, 0), data = Arg(argc, args, 1), previous = Arg(argc, args, 2);
    const Val onComplete = Arg(argc, args, 3), context = Arg(argc, args, 4);
    const Val state = Get(self, v::_persistentData);
    S(script::i_flox_cache_clear, self, other);
    const Val former = S(script::flox_player_get, self, other);
    S(script::map_set_map, self, other, state, "currentPlayer", player);
    if (S(script::flox_entity_exists, self, other, former).True()) S(script::flox_entity_free, self, other, former);
    const Val id = MapGet(self, other, player, "id");
    const Val type = MapGet(self, other, data, "authType");
    const Val authId = S(script::map_default, self, other, data, "authId", "null");
    const Val token = S(script::map_default, self, other, data, "authToken", "null");
    S(script::map_set_map, self, other, state, "authentication",
      S(script::i_flox_authentication_create, self, other, id, type, authId, token));
    if (MapExists(self, other, previous)) S(script::map_destroy, self, other, previous);
    S(script::i_flox_persistent_invalidate, self, other);
    S(script::i_flox_callback, self, other, context, onComplete, player);
    return result;
}

FLOX_SCRIPT(flox_player_login_key)
{
    ScriptFrameScope frame(__func__);
    S(script::i_flox_player_login, self, other, "key", Arg(argc, args, 0), "null", Arg(argc, args, 1), Arg(argc, args, 2));
    return result;
}

FLOX_SCRIPT(flox_player_login_email)
{
    ScriptFrameScope frame(__func__);
    Val installation;
    const Val driver = S(script::i_flox_assert_initialized, self, other);
    {
        CInstance* s = self;
        CInstance* o = other;
        for (KslWith with(s, o, Ksl_Target(driver.get())); with.Next();) installation = Persistent(s, o, "installationID");
    }
    S(script::i_flox_player_login, self, other, "email", Arg(argc, args, 0), installation, Arg(argc, args, 1),
      Arg(argc, args, 2));
    return result;
}

FLOX_SCRIPT(flox_player_login_email_password)
{
    ScriptFrameScope frame(__func__);
    const Val data = S(script::map_create, self, other, "player-login-auth-data");
    MapSet(self, other, data, "authType", "emailPwd");
    MapSet(self, other, data, "authId", Str(StringOf(self, other, Arg(argc, args, 0))));
    MapSet(self, other, data, "authToken", Str(StringOf(self, other, Arg(argc, args, 1))));
    MapSet(self, other, data, "loginOnly", Arg(argc, args, 2).True() ? 1 : 0);
    S(script::i_flox_player_login_auth_data, self, other, data, Arg(argc, args, 3), Arg(argc, args, 4));
    S(script::map_destroy, self, other, data);
    return result;
}

FLOX_SCRIPT(flox_player_logout)
{
    ScriptFrameScope frame(__func__);
    S(script::i_flox_player_login, self, other, "guest", "null", "null", kNoone, kNoone);
    return result;
}

FLOX_SCRIPT(flox_player_reset_email_password)
{
    ScriptFrameScope frame(__func__);
    const Val email = Str(StringOf(self, other, Arg(argc, args, 0)));
    const Val context = Get(self, v::id);
    const Val driver = S(script::i_flox_assert_initialized, self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        const Val data = S(script::map_create, self, other, "password-reset-data");
        MapSet(self, other, data, "email", email);
        const Val request = S(script::i_flox_request, self, other, "POST", "resetPassword", data,
                              script::i_flox_on_password_reset_complete, script::i_flox_on_password_reset_error);
        S(script::map_destroy, self, other, data);
        MapSet(self, other, request, "emailResetOnComplete", Arg(argc, args, 1));
        MapSet(self, other, request, "emailResetOnError", Arg(argc, args, 2));
        MapSet(self, other, request, "emailResetContext", context);
        return Return(result, true);
    }
    return Return(result, false);
}

FLOX_SCRIPT(i_flox_on_password_reset_complete)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0);
    S(script::i_flox_callback, self, other, MapOr(self, other, request, "emailResetContext", kNoone),
      MapOr(self, other, request, "emailResetOnComplete", kNoone));
    return result;
}

FLOX_SCRIPT(i_flox_on_password_reset_error)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0);
    S(script::i_flox_callback, self, other, MapOr(self, other, request, "emailResetContext", kNoone),
      MapOr(self, other, request, "emailResetOnError", kNoone), Arg(argc, args, 1), Arg(argc, args, 2));
    return result;
}
