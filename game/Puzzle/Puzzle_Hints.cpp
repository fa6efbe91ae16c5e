// The twenty lines of advice a failed puzzle's banner picks one from.
#include "Puzzle/Puzzle_Names.h"

using namespace puzzle;

namespace {

// A line's place in this table becomes its element number in the caller's array: "Don't Suck." is
// element 0 and the shopping line element 19. Adding, removing or moving a line shifts the numbers
// of those after it.
constexpr const char* kHints[] = {
    "Hint: Don't Suck.",
    "Hint: You can only shoot red Pyrels through red gates.",
    "Hint: Try different colored combos to shoot more bullets.",
    "Hint: Let's pretend that didn't happen.",
    "Hint: Don't quit your dayjob... Seriously. Don't.",
    "Hint: If you pet your dog in the right spot it will shake its leg.",
    "Hint: You have to hit ALL the targets.",
    "Hint: Once you hit the first target you can't shoot again.",
    "Hint: In most puzzles, timing is everything.",
    "Hint: Try harder.",
    "Hint: Try looking up the answer online.",
    "Hint: Showering once a day is a good way to keep your body clean.",
    "Hint: There are multiple ways of solving each puzzle, be creative!.",
    "Hint: Invest money early.",
    "Hint: People like you better if you are nice to them.",
    "Hint: Certain color combinations are built for some puzzles.",
    "Hint: Timing is everything... At least that's what my ex told me ={",
    "Hint: Have you tried pressing the Any Key.",
    "Hint: Be careful what you wish for.",
    "Hint: You can do a lot of your Holiday shopping online!",
};

}  // namespace

// Elements 0 to 19 of the caller's hints, replaced on every call.
RValue* ksl_Script_listofHints(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_listofHints");
    int32_t i = 0;
    // The range loop takes its length from the table, so no separate count has to be kept in step.
    // i++ hands over the old value, which puts the first line at 0.
    for (const char* hint : kHints) Set(self, v::hints, hint, i++);
    // The result is passed back untouched, since the lines reach the caller through its own hints
    // variable.
    return result;
}
