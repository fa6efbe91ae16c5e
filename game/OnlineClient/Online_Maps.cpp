// The client's map helpers: checked access through i_flox_assert, owned
// nested containers, deep copies, and the registry of debug names held in
// the global __mapInfo ("<index>-name" -> name).
#include "OnlineClient/Online_Shared.h"

using namespace online;

namespace {

Val A(int argc, RValue** args, int i) { return Arg(argc, args, i); }

std::string NameKey(CInstance* self, CInstance* other, const Val& map)
{
    return StringOf(self, other, map) + "-name";
}

// The wrapper's check: false (after the report) when map names no map.
bool CheckMap(CInstance* self, CInstance* other, const Val& map, const std::string& message)
{
    return Check(self, other, MapExists(self, other, map), message);
}

std::string Quoted(CInstance* self, CInstance* other, const Val& v) { return "'" + StringOf(self, other, v) + "'"; }

}  // namespace

FLOX_SCRIPT(map_meta_init)
{
    ScriptFrameScope frame(__func__);
    const Val registry = Call(fn::ds_map_create, self, other);
    SetGlobal(v::__mapInfo, registry);
    S(script::map_meta_set_name, self, other, registry, "<MapMeta>");
    return result;
}

FLOX_SCRIPT(map_meta_set_name)
{
    ScriptFrameScope frame(__func__);
    Call(fn::ds_map_set, self, other, Global(v::__mapInfo), Str(NameKey(self, other, A(argc, args, 0))),
         A(argc, args, 1));
    return result;
}

FLOX_SCRIPT(map_meta_get_name)
{
    ScriptFrameScope frame(__func__);
    const Val key = Str(NameKey(self, other, A(argc, args, 0)));
    const Val registry = Global(v::__mapInfo);
    if (Call(fn::ds_map_exists, self, other, registry, key).True())
        return Return(result, Call(fn::ds_map_find_value, self, other, registry, key));
    return Return(result, "<Unknown>");
}

FLOX_SCRIPT(map_meta_delete)
{
    ScriptFrameScope frame(__func__);
    Call(fn::ds_map_delete, self, other, Global(v::__mapInfo), Str(NameKey(self, other, A(argc, args, 0))));
    return result;
}

FLOX_SCRIPT(map_create)
{
    ScriptFrameScope frame(__func__);
    const Val map = Call(fn::ds_map_create, self, other);
    if (argc >= 1) S(script::map_meta_set_name, self, other, map, A(argc, args, 0));
    return Return(result, map);
}

FLOX_SCRIPT(map_copy)
{
    ScriptFrameScope frame(__func__);
    const Val dst = A(argc, args, 0), src = A(argc, args, 1);
    Val key = Call(fn::ds_map_find_first, self, other, src);
    const int count = Call(fn::ds_map_size, self, other, src).Int();
    for (int i = 0; i < count; ++i) {
        MapSet(self, other, dst, key, Call(fn::ds_map_find_value, self, other, src, key));
        key = Call(fn::ds_map_find_next, self, other, src, key);
    }
    return result;
}

FLOX_SCRIPT(map_exists)
{
    ScriptFrameScope frame(__func__);
    const Val value = A(argc, args, 0);
    if (IsText(value) || !value.IsNumber()) return Return(result, 0);
    if (Same(value, Global(v::__mapInfo))) return Return(result, 0);
    return Return(result, Call(fn::ds_exists, self, other, value, 1));
}

FLOX_SCRIPT(map_has)
{
    ScriptFrameScope frame(__func__);
    const Val map = A(argc, args, 0), key = A(argc, args, 1);
    if (!CheckMap(self, other, map,
               "Can not check if map " + Quoted(self, other, map) + " has key " + Quoted(self, other, key) +
                   ", map does not exist"))
        return Return(result, 0);
    return Return(result, Call(fn::ds_map_exists, self, other, map, key));
}

FLOX_SCRIPT(map_get)
{
    ScriptFrameScope frame(__func__);
    const Val map = A(argc, args, 0), key = A(argc, args, 1);
    if (!CheckMap(self, other, map,
               "Can not get key " + Quoted(self, other, key) + " of map " + Quoted(self, other, map) +
                   ", map does not exist"))
        return result;
    const std::string missing = "Can not get key " + Quoted(self, other, key) + " of map, map doesn't contain that key";
    if (!S(script::i_flox_assert, self, other, Call(fn::ds_map_exists, self, other, map, key), Str(missing)).True())
        return result;
    return Return(result, Call(fn::ds_map_find_value, self, other, map, key));
}

FLOX_SCRIPT(map_default)
{
    ScriptFrameScope frame(__func__);
    const Val map = A(argc, args, 0), key = A(argc, args, 1), fallback = A(argc, args, 2);
    const bool store = argc < 4 || A(argc, args, 3).Is(1);
    if (!CheckMap(self, other, map,
               "Can not use default value for key " + Quoted(self, other, key) + " of map " +
                   Quoted(self, other, map) + ", map does not exist"))
        return Return(result, 0);
    if (MapHas(self, other, map, key)) return Return(result, Call(fn::ds_map_find_value, self, other, map, key));
    if (store) MapSet(self, other, map, key, fallback);
    return Return(result, fallback);
}

namespace {

// map_set and its owning forms: the delete makes the add a replacement.
RValue* SetKey(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args, const GameBuiltin& add)
{
    const Val map = A(argc, args, 0), key = A(argc, args, 1), value = A(argc, args, 2);
    if (!CheckMap(self, other, map,
               "Can not set key " + Quoted(self, other, key) + " of map " + Quoted(self, other, map) +
                   ", map does not exist"))
        return Return(result, 0);
    if (Call(fn::ds_map_exists, self, other, map, key).True()) Call(fn::ds_map_delete, self, other, map, key);
    Call(add, self, other, map, key, value);
    return result;
}

}  // namespace

FLOX_SCRIPT(map_set)
{
    ScriptFrameScope frame(__func__);
    return SetKey(self, other, result, argc, args, fn::ds_map_add);
}

FLOX_SCRIPT(map_set_list)
{
    ScriptFrameScope frame(__func__);
    return SetKey(self, other, result, argc, args, fn::ds_map_add_list);
}

FLOX_SCRIPT(map_set_map)
{
    ScriptFrameScope frame(__func__);
    return SetKey(self, other, result, argc, args, fn::ds_map_add_map);
}

FLOX_SCRIPT(map_size)
{
    ScriptFrameScope frame(__func__);
    const Val map = A(argc, args, 0);
    if (!CheckMap(self, other, map, "Can not calculate map size, map " + Quoted(self, other, map) + " does not exist"))
        return Return(result, 0);
    return Return(result, Call(fn::ds_map_size, self, other, map));
}

FLOX_SCRIPT(map_delete)
{
    ScriptFrameScope frame(__func__);
    const Val map = A(argc, args, 0), key = A(argc, args, 1);
    if (!CheckMap(self, other, map,
               "Can not delete key " + Quoted(self, other, key) + " from map " + Quoted(self, other, map) +
                   ", map does not exist"))
        return Return(result, 0);
    if (!MapHas(self, other, map, key)) return Return(result, 0);
    Call(fn::ds_map_delete, self, other, map, key);
    return Return(result, 1);
}

FLOX_SCRIPT(map_destroy)
{
    ScriptFrameScope frame(__func__);
    const Val map = A(argc, args, 0);
    if (!CheckMap(self, other, map, "Can not destroy map " + Quoted(self, other, map) + ", map does not exist"))
        return Return(result, 0);
    Call(fn::ds_map_destroy, self, other, map);
    S(script::map_meta_delete, self, other, map);
    return result;
}

// Through the runner's JSON text: reals come back with six decimals, which
// the client's records (texts, whole numbers, dates it rounds) stand.
FLOX_SCRIPT(map_deep_copy)
{
    ScriptFrameScope frame(__func__);
    const Val map = A(argc, args, 0);
    if (!CheckMap(self, other, map,
               "Can not perform deep copy of map " + Quoted(self, other, map) + ", map does not exist"))
        return Return(result, kNoone);
    const Val name = S(script::map_meta_get_name, self, other, map);
    const Val copy = JsonDecode(self, other, Call(fn::json_encode, self, other, map));
    if (!Text(name).empty()) S(script::map_meta_set_name, self, other, copy, Str(Text(name) + "-Copy"));
    return Return(result, copy);
}
