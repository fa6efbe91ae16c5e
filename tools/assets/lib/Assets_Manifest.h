// The game's asset manifest (game/assets/*.assets): the one source of every
// asset index, name and look, and of the code-unit numbers.
//
// It is the archive writer's description (tools/archive/lib/
// Archive_Description.h) with these differences:
//   - sprite, object, room, script, sound and font statements carry their
//     index first (sprite 93 spr_Daz 41 41 ...); gaps become empty slots, and
//     the statements may come in any order;
//   - sprite takes the keys frames <n> (1 unless given) and art <style>, with
//     the art's own keys on an "art" line below it (Assets_Art.h); its frames,
//     and its masks when precise, are generated from that art;
//   - event <type name> <sub-event> <code unit>: Create, Destroy, Alarm, Step,
//     Collision, Keyboard, Mouse, Other, Draw, KeyPress, KeyRelease, Trigger,
//     CleanUp, Gesture, PreCreate; the unit's code name follows from the
//     object, the event and its number;
//   - room: "code <unit>" names the creation code unit; instance <x> <y>
//     <object> [code <unit>] [<key> <value>]... places an instance (ids are
//     given in order) on the instances layer above it (its creation code is
//     ksl_RoomCC_<room>_<n>_Create, n counting the room's instances with
//     code); layer <name> <type>
//     <depth> [<key> <value>]... gets its id by itself;
//   - unit <number> <code name> names a unit no statement above implies (the
//     global-init code);
//   - every unquoted word that is an asset's name (spr_..., obj_..., rm_...)
//     stands for that asset's index.
// Statements without an index (header, options, constant, glob ...) pass to
// the writer as they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Archive_Text.h"

namespace assets {

using Line = std::vector<archive::Token>;

struct ArtSpec {
    std::string style;
    std::map<std::string, std::string> keys;
};

struct SpriteEntry {
    int32_t index = -1;
    std::string name;
    int32_t width = 0, height = 0, frames = 1;
    int32_t xOrigin = 0, yOrigin = 0;
    int32_t left = -1, top = -1, right = -1, bottom = -1;  // -1: the frame's edge
    bool precise = false;
    ArtSpec art;
    Line writerKeys;  // the keys passed to the writer as they are
};

// A statement that defines an indexed asset, and the statements below it
// that belong to it (events of an object, the contents of a room).
struct Block {
    std::string kind;  // object, room, script, sound, font
    int32_t index = -1;
    std::string name;
    Line head;                // the defining statement without its index
    std::vector<Line> body;   // the statements below it
    int line = 0;
};

enum class UnitForm { Event, Script };

struct CodeUnit {
    std::string name;
    UnitForm form = UnitForm::Event;
};

struct Manifest {
    std::vector<Line> plain;  // statements passed as they are
    std::vector<SpriteEntry> sprites;
    std::vector<Block> blocks;
    std::map<int32_t, CodeUnit> units;  // code-unit number -> its name
    int32_t unitCount = 0;              // from "header units <n>"
};

// Throws archive::WriterError ("<file> line N: ...").
Manifest ReadManifest(const std::filesystem::path& file);

std::string JoinLine(const Line& line);

}  // namespace assets
