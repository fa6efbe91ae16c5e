// What every unit of the online client shares: its name list, short forms
// of the calls the units make most (the client's own scripts, the map and
// list helpers, the debug log) and the C++ helpers of its wire form.
//
// The client keeps its whole state in the one persistent instance of
// objFlox; its internal scripts run with that instance as self, and the
// public ones reach it through i_flox_assert_initialized in a `with`.
#pragma once

#include <string>

#include "OnlineClient/Online_Names.h"
#include "OnlineClient/Online_Wire.h"

// The definition of a script unit of the client.
#define FLOX_SCRIPT(name)                                                                      \
    RValue* ksl_Script_##name([[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
                              RValue* result, [[maybe_unused]] int argc, [[maybe_unused]] RValue** args)

namespace online {

namespace script = assets::script;
namespace object = assets::object;

inline bool IsText(const Val& v) { return v.get()->Kind() == VALUE_STRING; }
// The text of a text value, "" for any other value (the client joins texts
// from fixed pieces and values this way: a value that is not text adds nothing).
inline std::string Text(const Val& v)
{
    const char* text = RValue_StringText(v.get());
    return text ? text : "";
}
inline Val Str(const std::string& s) { return Val(s.c_str()); }

// string(value): the runner's text form of any value.
inline std::string StringOf(CInstance* self, CInstance* other, const Val& v)
{
    return Text(Call(fn::string, self, other, v));
}

// One of the client's own scripts.
template <class... A>
inline Val S(int32_t index, CInstance* self, CInstance* other, const A&... args)
{
    return Script(index, self, other, args...);
}

template <class... A>
inline void Debug(CInstance* self, CInstance* other, int level, const A&... parts)
{
    Script(script::i_flox_debug_message, self, other, level, parts...);
}

inline bool MapExists(CInstance* self, CInstance* other, const Val& m)
{
    return S(script::map_exists, self, other, m).True();
}
inline bool ListExists(CInstance* self, CInstance* other, const Val& l)
{
    return S(script::list_exists, self, other, l).True();
}
inline Val MapGet(CInstance* self, CInstance* other, const Val& m, const Val& key)
{
    return S(script::map_get, self, other, m, key);
}
inline bool MapHas(CInstance* self, CInstance* other, const Val& m, const Val& key)
{
    return S(script::map_has, self, other, m, key).True();
}
// The key's value, or fallback when missing; nothing is stored.
inline Val MapOr(CInstance* self, CInstance* other, const Val& m, const Val& key, const Val& fallback)
{
    return S(script::map_default, self, other, m, key, fallback, 0);
}
inline void MapSet(CInstance* self, CInstance* other, const Val& m, const Val& key, const Val& value)
{
    S(script::map_set, self, other, m, key, value);
}
inline Val Persistent(CInstance* self, CInstance* other, const char* key)
{
    return MapGet(self, other, Get(self, v::_persistentData), key);
}
inline bool IsTrueVar(CInstance* self, const GameVariable& var) { return Get(self, var).True(); }

// A map built from JSON text by the runner's own decoder, or -1.
inline Val JsonDecode(CInstance* self, CInstance* other, const Val& text)
{
    return Call(fn::json_decode, self, other, text);
}
inline std::string JsonEncode(CInstance* self, CInstance* other, const Val& map)
{
    return Text(Call(fn::json_encode, self, other, map));
}

// Calls a request's onError script (as the driver) with the client's own
// verdict on a reply that is not what the request expects.
void Online_FailInvalidReply(CInstance* self, CInstance* other, const Val& request, const Val& status);

}  // namespace online

namespace online {
// The date text read into a UTC DateTime (Online_Time.cpp); false, without
// a report, for text outside the accepted form.
bool Online_DecodeDate(CInstance* self, CInstance* other, const std::string& text, double* out);

// A check of the client: i_flox_assert's answer (a failure goes to flox_die).
inline bool Check(CInstance* self, CInstance* other, bool condition, const std::string& message)
{
    return S(script::i_flox_assert, self, other, condition, Str(message)).True();
}

// Whether a reply map can become an entity: a map whose "createdAt" and
// "updatedAt" are dates in the service's form.
inline bool HasServiceDates(CInstance* self, CInstance* other, const Val& map)
{
    if (!MapExists(self, other, map)) return false;
    for (const char* key : {"createdAt", "updatedAt"}) {
        const Val date = MapOr(self, other, map, key, kNoone);
        double d = 0;
        if (!IsText(date) || !Online_DecodeDate(self, other, Text(date), &d)) return false;
    }
    return true;
}
}  // namespace online
