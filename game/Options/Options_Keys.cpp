// The display names of key bindings. A KeyBinding is a Windows virtual-key
// code as decimal text ("controls.dat" stores them so); the names below are
// the keys the options screen lets the player keep.
#include <cstring>

#include "Options/Options_Names.h"

using namespace options;

namespace {

// Matched as exact text: "032" is not "32".
constexpr const char* kNames[][2] = {
    {"9", "TAB"},          {"13", "ENTER"},        {"32", "SPACEBAR"},    {"37", "LEFT ARROW"},
    {"38", "UP ARROW"},    {"39", "RIGHT ARROW"},  {"40", "DOWN ARROW"},  {"96", "NUMPAD 0"},
    {"97", "NUMPAD 1"},    {"98", "NUMPAD 2"},     {"99", "NUMPAD 3"},    {"100", "NUMPAD 4"},
    {"101", "NUMPAD 5"},   {"102", "NUMPAD 6"},    {"103", "NUMPAD 7"},   {"104", "NUMPAD 8"},
    {"105", "NUMPAD 9"},   {"160", "LEFT SHIFT"},  {"161", "RIGHT SHIFT"}, {"162", "LEFT CTRL"},
    {"163", "RIGHT CTRL"}, {"164", "LEFT ALT"},    {"165", "RIGHT ALT"},  {"999", "DUPLICATE"},
};

}  // namespace

// A text found in the table gets its name; otherwise the number it holds
// (a number itself skips the table): the digits 48-57 and the codes 64-90
// name their character, anything else is "INVALID KEY".
RValue* ksl_Script_keyToName(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_keyToName");
    const Val key = Arg(argc, args, 0);
    if (key.get()->Kind() == VALUE_STRING) {
        const char* chars = RValue_StringText(key.get());
        for (const auto& row : kNames)
            if (chars && std::strcmp(chars, row[0]) == 0) return Return(result, row[1]);
    }
    // The leading decimal number of a text (0 for none), a number as it is;
    // any other value (undefined, an unset global) names no key.
    const bool text = key.get()->Kind() == VALUE_STRING;
    const Val n = text || key.IsNumber() ? key.Num() : 0.0;
    if (n > Val(47) && n < Val(58)) return Return(result, Call(fn::chr, self, other, n));
    if (n < Val(64) || n > Val(90)) return Return(result, "INVALID KEY");
    return Return(result, Call(fn::string_upper, self, other, Call(fn::chr, self, other, n)));
}
