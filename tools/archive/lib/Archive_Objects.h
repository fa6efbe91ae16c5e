// Encoders of the script table ("SCPT") and the object definitions ("OBJT"),
// in the record forms the runner's readers take (Script/Script_Main.h,
// Object/Object_Def.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Archive_Writer.h"

namespace archive {

// A script: its name and the code unit of its body (newer archives), or the
// offset of a source text in the oldest form (0 here).
struct ScriptDesc {
    std::string name;
    int32_t codeUnit = -1;
};
// An empty optional is an empty slot that keeps its index.
void WriteScripts(Writer& w, const std::vector<std::optional<ScriptDesc>>& scripts);

struct ObjectEventDesc {
    int type = 0;          // 0 to 13
    int32_t subEvent = 0;
    int32_t codeUnit = 0;  // the code unit of its one action
};

struct ObjectDesc {
    std::string name;
    int32_t sprite = -1;
    bool visible = true;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parent = -1;
    int32_t mask = -1;
    std::vector<ObjectEventDesc> events;
};
// The record layout follows the header version: physics settings from 6,
// friction, awake and kinematic from 9.
void WriteObjects(Writer& w, const std::vector<std::optional<ObjectDesc>>& objects, int version);

}  // namespace archive
