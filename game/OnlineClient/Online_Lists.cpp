// The client's list helpers, as its map helpers: checked access, owned
// nested children, deep copies, and the registry of list names held in the
// map __listInfo. List 0 is taken by "<ZEROLIST>" so that no client list
// has the index 0, which the client reads as "no list".
#include "OnlineClient/Online_Shared.h"

using namespace online;

namespace {

Val A(int argc, RValue** args, int i) { return Arg(argc, args, i); }

Val NameKey(CInstance* self, CInstance* other, const Val& list)
{
    return Str(StringOf(self, other, list) + "-name");
}

std::string T(CInstance* self, CInstance* other, const Val& v) { return StringOf(self, other, v); }

}  // namespace

FLOX_SCRIPT(list_meta_init)
{
    ScriptFrameScope frame(__func__);
    const Val registry = Call(fn::ds_map_create, self, other);
    SetGlobal(v::__listInfo, registry);
    S(script::map_meta_set_name, self, other, registry, "<ListMeta>");
    if (!Call(fn::ds_exists, self, other, 0, 2).True()) {
        const Val zero = Call(fn::ds_list_create, self, other);
        S(script::list_meta_set_name, self, other, zero, "<ZEROLIST>");
    }
    return result;
}

FLOX_SCRIPT(list_meta_set_name)
{
    ScriptFrameScope frame(__func__);
    Call(fn::ds_map_set, self, other, Global(v::__listInfo), NameKey(self, other, A(argc, args, 0)), A(argc, args, 1));
    return result;
}

FLOX_SCRIPT(list_meta_get_name)
{
    ScriptFrameScope frame(__func__);
    const Val key = NameKey(self, other, A(argc, args, 0)), registry = Global(v::__listInfo);
    if (Call(fn::ds_map_exists, self, other, registry, key).True())
        return Return(result, Call(fn::ds_map_find_value, self, other, registry, key));
    return Return(result, "<Unknown>");
}

FLOX_SCRIPT(list_meta_has_name)
{
    ScriptFrameScope frame(__func__);
    return Return(result, Call(fn::ds_map_exists, self, other, Global(v::__listInfo), NameKey(self, other, A(argc, args, 0))));
}

FLOX_SCRIPT(list_meta_delete)
{
    ScriptFrameScope frame(__func__);
    Call(fn::ds_map_delete, self, other, Global(v::__listInfo), NameKey(self, other, A(argc, args, 0)));
    return result;
}

FLOX_SCRIPT(list_create)
{
    ScriptFrameScope frame(__func__);
    const Val list = Call(fn::ds_list_create, self, other);
    if (argc >= 1) S(script::list_meta_set_name, self, other, list, A(argc, args, 0));
    return Return(result, list);
}

FLOX_SCRIPT(list_exists)
{
    ScriptFrameScope frame(__func__);
    const Val value = A(argc, args, 0);
    if (IsText(value) || !value.IsNumber() || value.Is(0)) return Return(result, 0);
    return Return(result, Call(fn::ds_exists, self, other, value, 2));
}

FLOX_SCRIPT(list_add_list)
{
    ScriptFrameScope frame(__func__);
    const Val list = A(argc, args, 0);
    Call(fn::ds_list_add, self, other, list, A(argc, args, 1));
    Call(fn::ds_list_mark_as_list, self, other, list, Call(fn::ds_list_size, self, other, list) - Val(1));
    return result;
}

FLOX_SCRIPT(list_add_map)
{
    ScriptFrameScope frame(__func__);
    const Val list = A(argc, args, 0);
    Call(fn::ds_list_add, self, other, list, A(argc, args, 1));
    Call(fn::ds_list_mark_as_map, self, other, list, Call(fn::ds_list_size, self, other, list) - Val(1));
    return result;
}

FLOX_SCRIPT(list_replace_map)
{
    ScriptFrameScope frame(__func__);
    const Val list = A(argc, args, 0), position = A(argc, args, 1), map = A(argc, args, 2);
    if (!Check(self, other, ListExists(self, other, list),
               "Can not replace map in list, list '" + T(self, other, list) + "' does not exist"))
        return Return(result, 0);
    if (!Check(self, other, MapExists(self, other, map),
               "Can not replace map in list, map '" + T(self, other, map) + "' does not exist"))
        return Return(result, 0);
    const Val size = Call(fn::ds_list_size, self, other, list);
    if (!Check(self, other, position < size,
               "Can not replace at position '" + T(self, other, position) + "' in list '" + T(self, other, list) +
                   ", that position is not valid in list of length '" + T(self, other, size) + "'"))
        return Return(result, 0);
    Call(fn::ds_list_replace, self, other, list, position, map);
    Call(fn::ds_list_mark_as_map, self, other, list, position);
    return Return(result, 1);
}

FLOX_SCRIPT(list_size)
{
    ScriptFrameScope frame(__func__);
    const Val list = A(argc, args, 0);
    if (!Check(self, other, ListExists(self, other, list),
               "Can not calculate list size, list '" + T(self, other, list) + "' does not exist"))
        return Return(result, 0);
    return Return(result, Call(fn::ds_list_size, self, other, list));
}

FLOX_SCRIPT(list_destroy)
{
    ScriptFrameScope frame(__func__);
    const Val list = A(argc, args, 0);
    if (!Check(self, other, ListExists(self, other, list),
               "Can not destroy list '" + T(self, other, list) + "', list does not exist"))
        return Return(result, 0);
    Call(fn::ds_list_destroy, self, other, list);
    S(script::list_meta_delete, self, other, list);
    return result;
}

// A missing list is reported and joins to "".
FLOX_SCRIPT(list_join)
{
    ScriptFrameScope frame(__func__);
    const Val list = A(argc, args, 0);
    const std::string sep = T(self, other, A(argc, args, 1));
    if (!Check(self, other, ListExists(self, other, list), "Can not join list '" + T(self, other, list) + "', list does not exist"))
        return Return(result, "");
    std::string text;
    const int n = Call(fn::ds_list_size, self, other, list).Int();
    for (int i = 0; i < n; ++i) {
        if (i > 0) text += sep;
        text += T(self, other, Call(fn::ds_list_find_value, self, other, list, i));
    }
    return Return(result, Str(text));
}

FLOX_SCRIPT(list_deep_copy)
{
    ScriptFrameScope frame(__func__);
    const Val list = A(argc, args, 0);
    const Val wrapper = Call(fn::ds_map_create, self, other);
    Call(fn::ds_map_add_list, self, other, wrapper, "key", list);
    const Val wrapperCopy = S(script::map_deep_copy, self, other, wrapper);
    const Val copy = Call(fn::ds_map_find_value, self, other, wrapperCopy, "key");
    Call(fn::ds_map_delete, self, other, wrapper, "key");
    Call(fn::ds_map_delete, self, other, wrapperCopy, "key");
    Call(fn::ds_map_destroy, self, other, wrapper);
    Call(fn::ds_map_destroy, self, other, wrapperCopy);
    // The wrapper copy's name goes with it (the copy of a list is all the caller keeps).
    S(script::map_meta_delete, self, other, wrapperCopy);
    if (S(script::list_meta_has_name, self, other, list).True())
        S(script::list_meta_set_name, self, other, copy,
          Str(Text(S(script::list_meta_get_name, self, other, list)) + "-Copy"));
    return Return(result, copy);
}

// The runner's JSON text of the list: that of a map holding it, cut to the array.
FLOX_SCRIPT(list_json_encode)
{
    ScriptFrameScope frame(__func__);
    const Val wrapper = Call(fn::ds_map_create, self, other);
    Call(fn::ds_map_add_list, self, other, wrapper, "default", A(argc, args, 0));
    std::string text = JsonEncode(self, other, wrapper);
    Call(fn::ds_map_delete, self, other, wrapper, "default");
    Call(fn::ds_map_destroy, self, other, wrapper);
    const size_t open = text.find('[');
    if (open == std::string::npos) return Return(result, "");
    text = text.substr(open);
    do {
        text.pop_back();
    } while (!text.empty() && (text.back() == ' ' || text.back() == '}'));
    return Return(result, Str(text));
}
