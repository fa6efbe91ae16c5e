// Helpers the save-data units share (plain functions, not code units): the
// save-area path of a file, the guarded load of a save file and the reading
// of a number from a map.
#pragma once

#include "SaveStats/SaveStats_Names.h"

namespace savestats {

// working_directory + name.
inline Val SavePath(CInstance* self, const char* name) { return Get(self, v::working_directory) + Val(name); }
inline Val SavePath(CInstance* self, const Val& name) { return Get(self, v::working_directory) + name; }

// The map of a save file, which the caller destroys. A file that exists but
// cannot be read (damage, another machine's id) is moved aside as
// name + ".unreadable" with a console line, so its bytes are kept for the
// player and never reach a map built-in; the caller then gets a new empty
// map, as for a missing file. *readable tells the two apart.
Val SaveFile_Open(CInstance* self, CInstance* other, const Val& name, bool* readable = nullptr);

// A readable save file's map, or a new empty one (nothing is moved or
// written); the caller destroys it.
Val SaveFile_Read(CInstance* self, CInstance* other, const char* name);

// Whether the value is text (the kind a "String" key of a save file holds).
inline bool HoldsText(const Val& value) { return value.get()->Kind() == VALUE_STRING; }

// A number stored in map under key; 0 when the key is missing or holds no
// number (a damaged or partial file).
Val MapNumber(CInstance* self, CInstance* other, const Val& map, const char* key);

}  // namespace savestats

namespace savestats {

// The panel fade-in of the end-of-run, name-entry and leaderboard screens:
// with a sliding panel obj_blackbox, alpha rises by 0.05 up to 1 while it
// rests and is 0 while it moves; without one alpha stays. True while the
// panel rests.
bool PanelFade(CInstance* self, CInstance* other);

// A round button of these screens (retry, post): the hover sound once per
// hover, and its Draw (frame 1 under the mouse).
void Button_Hover(CInstance* self, CInstance* other);
void Button_Draw(CInstance* self, CInstance* other);

}  // namespace savestats
