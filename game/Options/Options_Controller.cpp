// con_Options: the working copies of the ten bindings while rm_Options is
// open, one listening rebinding button at a time, and the duplicate mark
// "999" on every copy another action shares.
#include "Options/Options_Shared.h"

using namespace options;
namespace sound = assets::sound;

void ksl_Object_con_Options_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_Options_Create_0");
    for (const Action& a : kActions) Set(self, *a.copy, Global(*a.global));
    for (int k = 0; k < kActionCount; ++k) Set(self, v::button_array, Get(self, *kActions[k].copy), k);
    Set(self, v::add, 0);
    Set(self, v::add_id, kNoone);
    Set(self, v::delete_, 0);
    Set(self, v::saveFailed, 0);
    // One list for the run: a list per visit would outlive its room.
    Set(self, v::listening_objects, RunList(self, other, v::__optionsListeners));
}

void ksl_Object_con_Options_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_Options_Step_0");
    for (int k = 0; k < kActionCount; ++k) Set(self, v::button_array, Get(self, *kActions[k].copy), k);
    const Val list = Get(self, v::listening_objects);
    if (Get(self, v::add).True()) {
        Call(fn::ds_list_add, self, other, list, Get(self, v::add_id));
        Set(self, v::add, 0);
        Set(self, v::add_id, kNoone);
    }
    if (Get(self, v::delete_).True()) {
        Call(fn::ds_list_clear, self, other, list);
        Set(self, v::delete_, 0);
    }
    // The button that registered first keeps listening; the newest is refused.
    const Val size = Call(fn::ds_list_size, self, other, list);
    if (size > Val(1)) {
        const Val last = size - Val(1);
        const Val refused = Call(fn::ds_list_find_value, self, other, list, last);
        With(self, other, refused, [](CInstance* s, CInstance* o) {
            Sfx_PlayFrom(s, o, sound::snd_Duh, 2, 0.05);
            Set(s, v::listen, 0);
        });
        Call(fn::ds_list_delete, self, other, list, last);
    }
    // Compared as they stood at the refresh, so both members of a pair are marked.
    Val copies[kActionCount];
    for (int k = 0; k < kActionCount; ++k) copies[k] = Get(self, v::button_array, k);
    for (int i = 0; i < kActionCount; ++i)
        for (int j = 0; j < kActionCount; ++j)
            if (i != j && Same(copies[i], copies[j])) Set(self, *kActions[j].copy, "999");
}
