// The text description that archive_tool turns into an archive.
//
// One statement per line; "#" starts a comment; a value with blanks is
// written in double quotes (\" and \\ inside). Numbers are decimal or 0x
// hexadecimal. The unquoted word none stands for "no text" where a string
// may be absent.
//
//   header <key> <value>      the "GEN8" chunk. Keys: tag (GEN8, GEN7, GENL),
//                             flags, version, filename, config, lastinstance,
//                             lasttile, gameid, project, major, width, height,
//                             info, display, word104, functions, steamid, port,
//                             speed, size (least body size), room <index>...
//                             (appends to the room order); the last instance
//                             id written is at least the highest placed one
//   options <key> <value>     the "OPTN" chunk. Keys: layout (current, older),
//                             layoutversion, flags, scale, colour, depth,
//                             resolution, refresh
//   constant <name> <value>   a constant of "OPTN" (also "@@SleepMargin" and
//                             "@@DrawColour")
//   language entries <name>...              the entry names of "LANG"
//   language add <name> <region> <text>...  one language, a text per entry
//   entry <sx> <sy> <sw> <sh> <tx> <ty> <tw> <th> <bw> <bh> <page>
//   entry empty               a texture-page entry of "TPAG", or an empty slot
//   page <flags> <file.png>   a texture page of "TXTR" (the file's bytes as
//                             they are; they must be a PNG image)
//   image <name> <file.png>   an image packed onto the texture pages
//                             (Archive_Pages.h): its entry follows the
//                             entries typed above, in the order of the image
//                             statements, and the packed pages follow the
//                             pages given with page
//   sprite <name> <width> <height> [<key> <value>]...
//                             a sprite of "SPRT" (sprite empty: an empty
//                             slot). Keys: xorigin, yorigin, left, top, right,
//                             bottom (the box; the whole frame unless given),
//                             mode, transparent, smooth, preload, precise,
//                             speed, speedtype, kind, version, plain (1: the
//                             form without version and kind)
//   spriteframes <entry>...   frames of the sprite above: page entry indices
//                             or the names of packed images (none: no entry);
//                             the entry keys of backgrounds and fonts take
//                             either too
//   spritemask <row>...       a collision mask of the sprite above, a row of
//                             'X' (solid) and '.' per word
//   spritevector <file.kqs>   the vector data of the kind-1 sprite above
//   spriteskeleton <file.json> <file.atlas> <page.png> <width> <height>
//                             the skeleton texts (stored scrambled) and page
//                             of the kind-2 sprite above, with the page size
//                             the atlas was made for
//   background <name> [<key> <value>]...
//                             a background of "BGND" (background empty: an
//                             empty slot). Keys: entry, transparent, smooth,
//                             preload, tileversion (2: a tile set follows),
//                             tilewidth, tileheight, borderx, bordery,
//                             columns, framespertile, tilecount, frametime
//   backgroundtiles <id>...   the tile id table of the background above
//   font <name> <face> <size> [<key> <value>]...
//                             a font of "FONT" (font empty: an empty slot).
//                             Keys: bold, italic, first, last, charset,
//                             antialias, entry, xscale, yscale
//   glyph <character> <x> <y> <width> <height> <shift> <offset> [<other> <amount>]...
//                             a glyph of the font above with its kerning pairs
//   fontcharacter <position> <character>
//                             a position of the sprite-font character table
//                             (the identity for 0 to 127, '?' above, unless set)
//   path <name> [<key> <value>]...
//                             a path of "PATH" (path empty: an empty slot).
//                             Keys: kind (1 smooth), closed, precision
//   pathpoint <x> <y> <speed> a point of the path above
//   shader <name> <vertex.glsl> <pixel.glsl> [<kind>]
//                             a shader of "SHDR" (shader empty: an empty slot)
//                             from a GLSL 330 pair; its reflection headers
//                             come from the statements below, with uniform
//                             offsets by the std140 rules
//   shaderattribute <name> <semantic> <index>
//                             vertex input k (attribute location k)
//   shaderblock <vertex|pixel> <name> <slot>
//   shaderuniform <vertex|pixel> <type> <name> [<elements>]
//                             a member of the stage's last block (float,
//                             vec2..4, int, ivec2..4, mat4)
//   shadersampler <vertex|pixel> <name> <slot>
//   timeline <name>           a time line of "TMLN" (timeline empty: an empty slot)
//   moment <step> <code unit> a moment of the time line above
//   glob <code unit>...       the global-init list "GLOB"
//   script <name> <code unit> a script of "SCPT" (script empty: an empty slot)
//   object <name> [<key> <value>]...
//                             an object of "OBJT" (object empty: an empty
//                             slot). Keys: sprite, depth, parent, mask,
//                             visible, solid, persistent (0 or 1)
//   event <type> <sub-event> <code unit>
//                             an event of the object above
//   room <name> [<key> <value>]...
//                             a room of "ROOM" (room empty: an empty slot).
//                             Keys: width, height, speed, persistent, colour,
//                             showcolour, code (creation code unit, -1 none),
//                             flags, level, physics, gravityx, gravityy, scale
//                             (pixels to metres), caption (a text or none).
//                             The statements from roomviews to layertilemap
//                             apply to the room above.
//   roomviews <count>         the number of view records (8 unless given)
//   roomview <index> <key> <value>...
//                             a view. Keys: enabled, x, y, w, h, px, py, pw,
//                             ph, hborder, vborder, hspeed, vspeed, object
//   roombackground [<key> <value>]...
//                             a legacy background. Keys: visible, foreground,
//                             index, x, y, htiled, vtiled, hspeed, vspeed,
//                             stretch
//   instance <x> <y> <object> <id> [<key> <value>]...
//                             a placed instance. Keys: code, xscale, yscale,
//                             colour, rotation
//   tile <x> <y> <background> <sx> <sy> <w> <h> <depth> <id> [<key> <value>]...
//                             a legacy tile. Keys: xscale, yscale, colour
//   layer <name> <id> <type> <depth> [<key> <value>]...
//                             a layer; type background, instances, assets,
//                             tilemap (or a number: no type data). Keys: x, y,
//                             hspeed, vspeed, visible
//   layerbackground [<key> <value>]...
//                             the data of the background layer above. Keys:
//                             visible, foreground, sprite, htiled, vtiled,
//                             stretch, colour, frame, speed, speedtype
//   layerinstances <id>...    instance ids of the instances layer above
//   layertile <x> <y> <background> <sx> <sy> <w> <h> <depth> <id> [<key> <value>]...
//                             a tile of the assets layer above (keys as tile)
//   layersprite <name> <sprite> <x> <y> [<key> <value>]...
//                             a sprite of the assets layer above. Keys:
//                             xscale, yscale, colour, speed, speedtype, frame,
//                             rotation
//   layertilemap <tile set> <width> <height> <cell>...
//                             the cells (width x height, row by row) of the
//                             tilemap layer above
//   extensions                an "EXTN" chunk (with no package unless the
//                             statements below add some)
//   extension <name> [<second text> <third text>]
//                             a package of "EXTN" (extension empty: an
//                             absent entry)
//   extensionfile <file name> [<key> <value>]...
//                             a file of the package above (extensionfile
//                             empty: an absent entry). Keys: kind, init,
//                             final (function names)
//   extensionfunction <name> <id> [<key> <value>]...
//                             a function of the file above (extensionfunction
//                             empty: an absent entry). Keys: callkind, result
//                             (the result type), external (the entry's name),
//                             types (argument types, comma-separated, or none)
//   sound <name> <file> [<key> <value>]...
//                             a sound of "SOND" (sound empty: an empty slot).
//                             Keys: kind (streamed, wave, compressed, decode or
//                             the flags number), volume, pitch, group, audio
//                             (its "AUDO" entry, -1 none), type (a text), effects;
//                             pan and preload (0 or 1) write the legacy form
//                             (kind then a number, type the extension)
//   audiogroup <name>         an audio group of "AGRP"
//   audio <file>              an entry of "AUDO" holding the file's bytes (audio
//                             empty: an empty slot)
//   code <name> [locals <n>] [arguments <n>]
//                             an entry of "CODE" (code empty: an empty slot);
//                             without bytecode unless asm follows
//   asm                       the lines up to a line "end" are the bytecode
//                             of the code entry above, in the assembler's
//                             syntax (Archive_Assembler.h); the archive then
//                             gets "VARI" and "FUNC", whose chains the writer
//                             links through the code
//   chunk <TAG> [<file>]      a chunk of no length, or one whose body is the file
//   order <TAG>...            the chunk order; chunks it leaves out follow in
//                             the usual order (that of the game's archive)
//
// The string table "STRG" is always written. Files are found relative to the
// description's folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Archive_Assets.h"
#include "Archive_Chunks.h"
#include "Archive_Extensions.h"
#include "Archive_Objects.h"
#include "Archive_Pages.h"
#include "Archive_Rooms.h"
#include "Archive_Sounds.h"

namespace archive {

struct RawChunkDesc {
    std::string tag;
    std::vector<uint8_t> body;
};

struct Description {
    std::optional<HeaderDesc> header;
    std::optional<OptionsDesc> options;
    std::optional<LanguageDesc> languages;
    AssetsDesc assets;
    bool hasPageEntries = false;
    std::vector<std::optional<TPAG_ENTRY>> pageEntries;
    bool hasPages = false;
    std::vector<TexturePageDesc> pages;
    std::vector<ImageDesc> images;
    std::optional<std::vector<int32_t>> globalInit;
    std::optional<std::vector<std::optional<ScriptDesc>>> scripts;
    std::optional<std::vector<std::optional<ObjectDesc>>> objects;
    std::optional<std::vector<std::optional<RoomDesc>>> rooms;
    std::optional<std::vector<std::optional<CodeDesc>>> code;
    std::optional<std::vector<std::optional<ExtensionPackageDesc>>> extensions;
    std::optional<std::vector<std::optional<SoundDesc>>> sounds;
    std::optional<std::vector<std::string>> audioGroups;
    std::optional<std::vector<std::optional<std::vector<uint8_t>>>> audio;
    std::vector<RawChunkDesc> chunks;
    std::vector<std::string> order;
};

// The chunk order of the game's archive.
const std::vector<std::string>& DefaultChunkOrder();

// Throws WriterError ("line N: ...") for a statement it cannot read.
// BuildArchive throws WriterError too, for a description that makes no valid
// archive: the archive it builds is run through the runner's validator
// (the loader's own checks and those of the chunk readers registered then;
// archive_tool registers the runner's) before it is handed back.
Description ParseDescription(std::string_view text, const std::filesystem::path& folder);
Description ReadDescription(const std::filesystem::path& file);
std::vector<uint8_t> BuildArchive(const Description& description);

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

}  // namespace archive
