// The client object's finder, the client's debug log and checks, the query
// text of a GET, the UTC clock, the device names the session report sends,
// and the call of a game script as the instance that asked for a result.
#include <cmath>

#include "OnlineClient/Online_Shared.h"

using namespace online;

FLOX_SCRIPT(flox_get)
{
    ScriptFrameScope frame(__func__);
    if (Call(fn::instance_number, self, other, object::objFlox).Is(0))
        S(script::instance_create, self, other, 0, 0, object::objFlox);
    return Return(result, Call(fn::instance_find, self, other, object::objFlox, 0));
}

// "Flox:" and each further argument after a blank, when the level is not
// above the client's logLevel; the text after "Flox:", or "".
FLOX_SCRIPT(i_flox_debug_message)
{
    ScriptFrameScope frame(__func__);
    const Val driver = S(script::flox_get, self, other);
    if (Arg(argc, args, 0) > GetOn(self, other, driver, v::logLevel)) return Return(result, "");
    std::string text;
    for (int i = 1; i < argc; ++i) text += " " + StringOf(self, other, Arg(argc, args, i));
    Call(fn::show_debug_message, self, other, Str("Flox:" + text));
    return Return(result, Str(text));
}

FLOX_SCRIPT(i_flox_assert)
{
    ScriptFrameScope frame(__func__);
    const Val condition = Arg(argc, args, 0);
    if (!condition.True()) S(script::flox_die, self, other, Arg(argc, args, 1));
    return Return(result, condition);
}

FLOX_SCRIPT(i_flox_assert_initialized)
{
    ScriptFrameScope frame(__func__);
    const Val driver = S(script::flox_get, self, other);
    if (S(script::i_flox_assert, self, other, GetOn(self, other, driver, v::_initialized),
          "Call 'flox_init()' before using any other method!")
            .True())
        return Return(result, driver);
    return Return(result, kNoone);
}

FLOX_SCRIPT(i_flox_assert_query_building)
{
    ScriptFrameScope frame(__func__);
    return Return(result, S(script::i_flox_assert, self, other, MapExists(self, other, Get(self, v::_query)),
                            "Can not find query, no query exists"));
}

// key=value pairs joined with "&", in the map's order; each key and value
// percent-encoded, so a value holding "&", "=" or a blank stays one value.
FLOX_SCRIPT(i_flox_encode_map_for_uri)
{
    ScriptFrameScope frame(__func__);
    const Val map = Arg(argc, args, 0);
    std::string text;
    Val key = Call(fn::ds_map_find_first, self, other, map);
    const int count = Call(fn::ds_map_size, self, other, map).Int();
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += "&";
        text += Wire_PercentEncode(Text(key)) + "=" +
                Wire_PercentEncode(StringOf(self, other, Call(fn::ds_map_find_value, self, other, map, key)));
        key = Call(fn::ds_map_find_next, self, other, map, key);
    }
    return Return(result, Str(text));
}

FLOX_SCRIPT(i_flox_get_current_time_utc)
{
    ScriptFrameScope frame(__func__);
    const Val saved = Call(fn::date_get_timezone, self, other);
    Call(fn::date_set_timezone, self, other, 1);
    const Val now = Call(fn::date_current_datetime, self, other);
    Call(fn::date_set_timezone, self, other, saved);
    return Return(result, now);
}

FLOX_SCRIPT(i_flox_get_os)
{
    ScriptFrameScope frame(__func__);
    switch (static_cast<int>(std::trunc(Get(self, v::os_type).Num()))) {
    case 0: return Return(result, "Windows");
    case 1: return Return(result, "OSX");
    case 3: return Return(result, "iOS");
    case 4: return Return(result, "Android");
    case 6: return Return(result, "Linux");
    case 8: return Return(result, "Tizen");
    default: return Return(result, "Unknown");
    }
}

FLOX_SCRIPT(i_flox_get_display_resolution)
{
    ScriptFrameScope frame(__func__);
    return Return(result, Str(StringOf(self, other, Call(fn::display_get_width, self, other)) + "x" +
                              StringOf(self, other, Call(fn::display_get_height, self, other))));
}

// Runs the script once as the context instance (other: the caller), with up
// to twelve further arguments; true when the context selected an instance.
FLOX_SCRIPT(i_flox_callback)
{
    ScriptFrameScope frame(__func__);
    const Val script = Arg(argc, args, 1);
    if (!Call(fn::script_exists, self, other, script).True()) return Return(result, 0);
    const Val context = Arg(argc, args, 0);
    for (KslWith with(self, other, Ksl_Target(context.get())); with.Next();) {
        if (argc <= 14) {
            Val out;
            VM_CallScript(self, other, out.get(), argc - 2, script.Int(), args + 2);
        }
        return Return(result, 1);
    }
    return Return(result, 0);
}

FLOX_SCRIPT(flox_die)
{
    ScriptFrameScope frame(__func__);
    const Val message = Arg(argc, args, 0);
    const int os = static_cast<int>(std::trunc(Get(self, v::os_type).Num()));
    if (os == 0 || os == 9 || os == 1)
        Call(fn::show_error, self, other, message, false);
    else
        Debug(self, other, 1, "Error!", message);
    SetOn(self, other, S(script::flox_get, self, other), v::_fatalErrorOccurred, true);
    return Return(result, false);
}

FLOX_SCRIPT(flox_http_status_is_success)
{
    ScriptFrameScope frame(__func__);
    const double status = Arg(argc, args, 0).Num();
    return Return(result, status > 0 && status < 400);
}

FLOX_SCRIPT(flox_http_status_is_transient_error)
{
    ScriptFrameScope frame(__func__);
    const Val status = Arg(argc, args, 0);
    return Return(result, status.Is(0) || status.Is(503) || status.Is(408));
}
