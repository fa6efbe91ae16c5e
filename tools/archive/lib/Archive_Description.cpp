/*
 * Reads a line-based text description into a Description and builds a complete archive from it.
 * ParseDescription splits a line into tokens and offers it to the statement functions in turn;
 * they fill optional lists, where a list's presence means its chunk is wanted and its last item
 * receives the detail statements that follow. BuildArchive then collects the chunk tags, settles
 * their order, prepares page entries and images, and calls one encoder per chunk on a shared
 * Writer. The finished bytes are checked before they are returned. Errors travel as WriterError,
 * with the line number added while parsing.
 */
#include "Archive_Description.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>

#include "Archive_Bytecode.h"
#include "Archive_Text.h"
#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Validate.h"

namespace archive {

namespace {

// A bare none means no text at all, while a quoted "none" is kept as those four letters.
std::optional<std::string> TextOrNone(const Token& token)
{
    if (!token.quoted && token.text == "none") return std::nullopt;
    return token.text;
}

// The count includes the statement's own word, so a statement with a key and a value needs 3.
void NeedCount(const std::vector<Token>& t, size_t count, const char* usage)
{
    if (t.size() != count) throw WriterError(std::string("usage: ") + usage);
}

// The length is counted in bytes, so a character that takes several bytes in the file counts more
// than once.
void CheckTag(const std::string& tag)
{
    if (tag.size() != 4) throw WriterError("a chunk tag has four characters: \"" + tag + "\"");
}

// Stores one setting per statement. Statements accumulate in the same HeaderDesc, so a repeated
// key replaces the earlier value, and a key that is not given keeps the default from the struct.
void HeaderStatement(HeaderDesc& h, const std::vector<Token>& t)
{
    if (t.size() < 3) throw WriterError("usage: header <key> <value>");
    const std::string& key = t[1].text;
    // The room key is handled before the count check because it takes a list. It appends: "header
    // room 0 2" followed by "header room 1" gives the order 0, 2, 1.
    if (key == "room") {
        for (size_t i = 2; i < t.size(); ++i) h.roomOrder.push_back(Integer<int32_t>(t[i]));
        return;
    }
    NeedCount(t, 3, "header <key> <value>");
    const Token& v = t[2];
    if (key == "tag") {
        // BuildArchive registers this text as the header's chunk tag and later matches it to pick
        // WriteHeader. Another tag here could collide with a chunk of a different kind.
        if (v.text != "GEN8" && v.text != "GEN7" && v.text != "GENL")
            throw WriterError("the header tag is GEN8, GEN7 or GENL");
        h.tag = v.text;
    } else if (key == "flags") h.flagsByte = Integer<uint8_t>(v);
    else if (key == "version") h.version = Integer<uint8_t>(v);
    else if (key == "filename") h.fileName = TextOrNone(v);
    else if (key == "config") h.configName = TextOrNone(v);
    else if (key == "lastinstance") h.lastInstanceId = Integer<int32_t>(v);
    else if (key == "lasttile") h.lastTileId = Integer<int32_t>(v);
    else if (key == "gameid") h.gameId = Integer<uint32_t>(v);
    else if (key == "project") h.projectName = TextOrNone(v);
    else if (key == "major") h.major = Integer<uint32_t>(v);
    else if (key == "width") h.windowWidth = Integer<int32_t>(v);
    else if (key == "height") h.windowHeight = Integer<int32_t>(v);
    else if (key == "info") h.infoFlags = Integer<uint32_t>(v);
    else if (key == "display") h.displayName = TextOrNone(v);
    else if (key == "word104") h.word104 = Integer<uint64_t>(v);
    else if (key == "functions") h.functionGroups = Integer<uint64_t>(v);
    else if (key == "steamid") h.steamAppId = Integer<uint32_t>(v);
    else if (key == "port") h.debuggerPort = Integer<uint32_t>(v);
    else if (key == "speed") h.gameSpeed = Real32(v);
    else if (key == "size") h.bodySize = Integer<uint32_t>(v);
    else throw WriterError("unknown header key \"" + key + "\"");
}

// Sets one field of the options per statement. The constants are not set here but by their own
// statement in ParseDescription, which shares the same OptionsDesc, so the two kinds of line may
// be mixed in any order.
void OptionsStatement(OptionsDesc& o, const std::vector<Token>& t)
{
    NeedCount(t, 3, "options <key> <value>");
    const std::string& key = t[1].text;
    const Token& v = t[2];
    if (key == "layout") {
        if (v.text != "current" && v.text != "older") throw WriterError("the layout is current or older");
        // The choice affects how WriteOptions lays out the other values, not which keys are
        // accepted, so it may come before or after them.
        o.currentLayout = v.text == "current";
    } else if (key == "layoutversion") o.layoutVersion = Integer<uint32_t>(v);
    else if (key == "flags") o.flags = Integer<uint64_t>(v);
    else if (key == "scale") o.scale = Integer<int32_t>(v);
    else if (key == "colour") o.windowColour = Integer<uint32_t>(v);
    else if (key == "depth") o.colourDepth = Integer<int32_t>(v);
    else if (key == "resolution") o.resolution = Integer<int32_t>(v);
    else if (key == "refresh") o.refreshRate = Integer<int32_t>(v);
    else throw WriterError("unknown options key \"" + key + "\"");
}


// Applies the <key> <value> pairs from t[first] on; apply says whether it knows the key.
template <class Fn>
void KeyValues(const std::vector<Token>& t, size_t first, const std::string& what, Fn apply)
{
    // The first test keeps the unsigned subtraction from wrapping when there are too few tokens.
    // With first = 4, eight tokens leave two pairs, while nine leave a key without a value and
    // throw.
    if (t.size() < first || (t.size() - first) % 2 != 0) throw WriterError(what + ": a key has no value");
    // The pairs are applied from left to right, so for a key that plainly assigns a field the last
    // one on the line wins. A false from apply becomes the error that names the key.
    for (size_t i = first; i + 1 < t.size(); i += 2)
        if (!apply(t[i].text, t[i + 1])) throw WriterError("unknown " + what + " key \"" + t[i].text + "\"");
}

// A page entry named by its index, by an image's name, or none.
EntryRef EntryOf(const Token& v)
{
    // A default EntryRef, with neither index nor image set here, is what none returns.
    EntryRef ref;
    if (!v.quoted && v.text == "none") return ref;
    bool negative;
    uint64_t magnitude;
    // An unquoted number is an index and anything else is an image name. Thus 12 refers to entry
    // 12, but "12" in quotes refers to an image called 12. Whether that image exists is checked in
    // BuildArchive, so the image may be described later in the text.
    if (!v.quoted && ParseNumber(v.text, &negative, &magnitude)) ref.index = Integer<int32_t>(v);
    else ref.image = v.text;
    return ref;
}

// The statements of the asset chunks (sprites, backgrounds, fonts, paths,
// time lines); false when t is none of them.
bool AssetStatement(AssetsDesc& a, const std::vector<Token>& t)
{
    const std::string& what = t[0].text;
    // The bare word, alone after the statement, asks for an empty slot. In quotes it is an
    // ordinary name, so background "empty" makes a background with that name.
    const bool empty = t.size() == 2 && t[1].text == "empty" && !t[1].quoted;
    // The list of a kind, made on its first statement.
    auto slots = [](auto& list) -> auto& {
        // The list is created even when an empty slot is all it will hold. An absent list and a
        // list without items are different states, so it must not be created before a statement
        // asks for it.
        if (!list) list.emplace();
        return *list;
    };
    // The last item of a list, for the statements that add to it.
    auto last = [&](auto& list, const char* kind) -> auto& {
        // Looks at the last slot and no further back. After an empty slot a detail statement
        // throws instead of attaching itself to the item before it.
        if (!list || list->empty() || !list->back()) throw WriterError(what + " needs " + kind + " above it");
        return *list->back();
    };
    // Any number other than 0 counts as true.
    auto flag = [](const Token& v) { return Integer<int32_t>(v) != 0; };
    if (what == "sprite") {
        // An empty slot uses up an index. Other statements refer to sprites by number, so leaving
        // the slot out would shift the sprites after it.
        if (empty) {
            slots(a.sprites).emplace_back();
            return true;
        }
        if (t.size() < 4) throw WriterError("usage: sprite <name> <width> <height> [<key> <value>]...");
        SpriteDesc s;
        s.name = t[1].text;
        s.width = Integer<int32_t>(t[2]);
        s.height = Integer<int32_t>(t[3]);
        // The lambda writes straight into s, whose other fields keep their defaults. The plain key
        // is stored inverted: plain 1 sets extended to false.
        KeyValues(t, 4, what, [&](const std::string& key, const Token& v) {
            if (key == "xorigin") s.xOrigin = Integer<int32_t>(v);
            else if (key == "yorigin") s.yOrigin = Integer<int32_t>(v);
            else if (key == "left") s.left = Integer<int32_t>(v);
            else if (key == "top") s.top = Integer<int32_t>(v);
            else if (key == "right") s.right = Integer<int32_t>(v);
            else if (key == "bottom") s.bottom = Integer<int32_t>(v);
            else if (key == "mode") s.boxMode = Integer<int32_t>(v);
            else if (key == "transparent") s.transparent = flag(v);
            else if (key == "smooth") s.smooth = flag(v);
            else if (key == "preload") s.preload = flag(v);
            else if (key == "precise") s.precise = flag(v);
            else if (key == "speed") s.speed = Real32(v);
            else if (key == "speedtype") s.speedType = Integer<int32_t>(v);
            else if (key == "kind") s.kind = Integer<int32_t>(v);
            else if (key == "version") s.version = Integer<uint32_t>(v);
            else if (key == "plain") s.extended = !flag(v);
            else return false;
            return true;
        });
        // The sprite joins the list once its keys are read. From here on it is the last item,
        // which the frame, mask and data statements extend.
        slots(a.sprites).push_back(std::move(s));
    } else if (what == "spriteframes") {
        SpriteDesc& s = last(a.sprites, "a sprite");
        // Frames are appended, so a long list may be spread over several lines; their order in the
        // text is the frame order.
        for (size_t i = 1; i < t.size(); ++i) s.frames.push_back(EntryOf(t[i]));
    } else if (what == "spritemask") {
        SpriteDesc& s = last(a.sprites, "a sprite");
        // One statement makes one mask, with one token per row. A second spritemask adds another
        // mask instead of more rows. The rows are taken as text and their number and width are not
        // compared with the sprite here.
        std::vector<std::string> rows;
        for (size_t i = 1; i < t.size(); ++i) rows.push_back(t[i].text);
        s.masks.push_back(std::move(rows));
    } else if (what == "background") {
        if (empty) {
            slots(a.backgrounds).emplace_back();
            return true;
        }
        if (t.size() < 2) throw WriterError("usage: background <name> [<key> <value>]...");
        BackgroundDesc b;
        b.name = t[1].text;
        // Numbers are parsed in the type of their field, so a key decides its own range:
        // tileversion is an unsigned 32-bit number, tilewidth a signed one and frametime an
        // unsigned 64-bit one.
        KeyValues(t, 2, what, [&](const std::string& key, const Token& v) {
            if (key == "entry") b.entry = EntryOf(v);
            else if (key == "transparent") b.transparent = flag(v);
            else if (key == "smooth") b.smooth = flag(v);
            else if (key == "preload") b.preload = flag(v);
            else if (key == "tileversion") b.tileVersion = Integer<uint32_t>(v);
            else if (key == "tilewidth") b.tileWidth = Integer<int32_t>(v);
            else if (key == "tileheight") b.tileHeight = Integer<int32_t>(v);
            else if (key == "borderx") b.borderX = Integer<int32_t>(v);
            else if (key == "bordery") b.borderY = Integer<int32_t>(v);
            else if (key == "columns") b.columns = Integer<int32_t>(v);
            else if (key == "framespertile") b.framesPerTile = Integer<int32_t>(v);
            else if (key == "tilecount") b.tileCount = Integer<int32_t>(v);
            else if (key == "frametime") b.frameTime = Integer<uint64_t>(v);
            else return false;
            return true;
        });
        slots(a.backgrounds).push_back(std::move(b));
    } else if (what == "backgroundtiles") {
        BackgroundDesc& b = last(a.backgrounds, "a background");
        // The ids are appended to the background above. Their number is not compared here with the
        // tile count and frames per tile, which are separate keys.
        for (size_t i = 1; i < t.size(); ++i) b.tileIds.push_back(Integer<uint32_t>(t[i]));
    } else if (what == "font") {
        if (empty) {
            slots(a.fonts).emplace_back();
            return true;
        }
        if (t.size() < 4) throw WriterError("usage: font <name> <face> <size> [<key> <value>]...");
        FontDesc f;
        f.name = t[1].text;
        f.face = t[2].text;
        f.size = Integer<int32_t>(t[3]);
        // The first character is read as a 16-bit number but the last as a 32-bit one, as their
        // fields are declared.
        KeyValues(t, 4, what, [&](const std::string& key, const Token& v) {
            if (key == "bold") f.bold = flag(v);
            else if (key == "italic") f.italic = flag(v);
            else if (key == "first") f.first = Integer<uint16_t>(v);
            else if (key == "last") f.last = Integer<uint32_t>(v);
            else if (key == "charset") f.charset = Integer<uint8_t>(v);
            else if (key == "antialias") f.antialias = Integer<uint8_t>(v);
            else if (key == "entry") f.entry = EntryOf(v);
            else if (key == "xscale") f.xScale = Real32(v);
            else if (key == "yscale") f.yScale = Real32(v);
            else return false;
            return true;
        });
        slots(a.fonts).push_back(std::move(f));
    } else if (what == "glyph") {
        // Seven values follow the word glyph, so 8 tokens are the minimum and kerning comes in
        // pairs after them: 12 tokens give two pairs, 9 are refused.
        if (t.size() < 8 || (t.size() - 8) % 2 != 0)
            throw WriterError("usage: glyph <character> <x> <y> <width> <height> <shift> <offset> [<other> <amount>]...");
        FontDesc& f = last(a.fonts, "a font");
        GlyphDesc g;
        g.character = Integer<uint16_t>(t[1]);
        g.x = Integer<uint16_t>(t[2]);
        g.y = Integer<uint16_t>(t[3]);
        g.width = Integer<uint16_t>(t[4]);
        g.height = Integer<uint16_t>(t[5]);
        g.shift = Integer<int16_t>(t[6]);
        g.offset = Integer<int16_t>(t[7]);
        // Each pair names the other character, unsigned, and then the amount, which may be
        // negative.
        for (size_t i = 8; i + 1 < t.size(); i += 2) g.kerning.emplace_back(Integer<uint16_t>(t[i]), Integer<int16_t>(t[i + 1]));
        f.glyphs.push_back(std::move(g));
    } else if (what == "fontcharacter") {
        // This pair goes into a list of the whole asset description and not into the font above,
        // so the statement works without any font before it.
        NeedCount(t, 3, "fontcharacter <position> <character>");
        a.characters.emplace_back(Integer<uint32_t>(t[1]), Integer<uint16_t>(t[2]));
    } else if (what == "path") {
        if (empty) {
            slots(a.paths).emplace_back();
            return true;
        }
        if (t.size() < 2) throw WriterError("usage: path <name> [<key> <value>]...");
        PathDesc p;
        p.name = t[1].text;
        // The points are not given here; pathpoint lines below add them to the path just made.
        KeyValues(t, 2, what, [&](const std::string& key, const Token& v) {
            if (key == "kind") p.kind = Integer<uint32_t>(v);
            else if (key == "closed") p.closed = flag(v);
            else if (key == "precision") p.precision = Integer<uint32_t>(v);
            else return false;
            return true;
        });
        slots(a.paths).push_back(std::move(p));
    } else if (what == "pathpoint") {
        NeedCount(t, 4, "pathpoint <x> <y> <speed>");
        // Reads x, y and speed as reals, in that order, and adds them at the end of the path. The
        // points therefore keep the order of the lines.
        last(a.paths, "a path").points.push_back(
            {Real32(t[1]), Real32(t[2]), Real32(t[3])});
    } else if (what == "timeline") {
        if (empty) {
            slots(a.timeLines).emplace_back();
            return true;
        }
        NeedCount(t, 2, "timeline <name>");
        TimeLineDesc timeLine;
        timeLine.name = t[1].text;
        slots(a.timeLines).push_back(std::move(timeLine));
    } else if (what == "moment") {
        NeedCount(t, 3, "moment <step> <code unit>");
        // The first number is the step and the second the code unit. Moments are kept in the order
        // given; nothing here sorts them or looks for two on one step.
        last(a.timeLines, "a time line").moments.push_back({Integer<int32_t>(t[1]), Integer<int32_t>(t[2])});
    } else {
        // A false return tells ParseDescription to try the next group of statements. The
        // description has not been changed on this path.
        return false;
    }
    return true;
}

RoomDesc& CurrentRoom(Description& d, const std::string& what)
{
    // Fails for a missing list, a list without rooms and an empty last slot; the order of the
    // tests keeps back() off an empty list. The reference is good until another room is added.
    if (!d.rooms || d.rooms->empty() || !d.rooms->back()) throw WriterError(what + " needs a room above it");
    return *d.rooms->back();
}

RoomLayerDesc& CurrentLayer(Description& d, const std::string& what, int32_t type, const char* typeName)
{
    RoomDesc& room = CurrentRoom(d, what);
    // The last layer must itself have the wanted type. An assets layer followed by an instances
    // layer no longer accepts layertile lines, because the search does not go back past the last
    // one.
    if (room.layers.empty() || room.layers.back().type != type)
        throw WriterError(what + " needs " + typeName + " layer above it");
    return room.layers.back();
}

// The fields of a tile from t[first]: x y background sx sy w h depth id, then
// the keys xscale, yscale, colour.
RoomTileDesc TileFields(const std::vector<Token>& t, size_t first, const std::string& what)
{
    // With first = 1 the nine numbers are t[1] to t[9], so at least 10 tokens are needed and the
    // keys start at t[10].
    if (t.size() < first + 9)
        throw WriterError("usage: " + what + " <x> <y> <background> <sx> <sy> <w> <h> <depth> <id> [<key> <value>]...");
    RoomTileDesc tile;
    // The pointers stand in the order of the values on the line, so one loop can fill nine
    // separate fields. Changing this order changes the statement's syntax.
    int32_t* const words[] = {&tile.x,     &tile.y,      &tile.background, &tile.sourceX, &tile.sourceY,
                              &tile.width, &tile.height, &tile.depth,      &tile.id};
    for (size_t i = 0; i < 9; ++i) *words[i] = Integer<int32_t>(t[first + i]);
    // Scale and colour are optional and keep the defaults of RoomTileDesc when left out. Room
    // tiles and layer tiles share this function, so both accept the same keys.
    KeyValues(t, first + 9, what, [&](const std::string& key, const Token& v) {
        if (key == "xscale") tile.xscale = Real32(v);
        else if (key == "yscale") tile.yscale = Real32(v);
        else if (key == "colour") tile.colour = Integer<uint32_t>(v);
        else return false;
        return true;
    });
    return tile;
}

// The statements of the rooms; false when t is none of them.
bool RoomStatement(Description& d, const std::vector<Token>& t)
{
    const std::string& what = t[0].text;
    if (what == "room") {
        if (t.size() < 2) throw WriterError("usage: room <name> [<key> <value>]...");
        // The list is made before the check for an empty slot, since a description of nothing but
        // empty rooms still asks for the room chunk.
        if (!d.rooms) d.rooms.emplace();
        if (t.size() == 2 && t[1].text == "empty" && !t[1].quoted) {
            d.rooms->emplace_back();
            return true;
        }
        RoomDesc r;
        r.name = t[1].text;
        // Most yes-or-no settings of a room are stored as the number given, not reduced to 0 or 1
        // as the sprite flags are. The caption accepts a bare none for no text.
        KeyValues(t, 2, "room", [&](const std::string& key, const Token& v) {
            if (key == "width") r.width = Integer<int32_t>(v);
            else if (key == "height") r.height = Integer<int32_t>(v);
            else if (key == "speed") r.speed = Integer<int32_t>(v);
            else if (key == "persistent") r.persistent = Integer<int32_t>(v);
            else if (key == "colour") r.colour = Integer<uint32_t>(v);
            else if (key == "showcolour") r.showColour = Integer<int32_t>(v);
            else if (key == "code") r.creationCode = Integer<int32_t>(v);
            else if (key == "flags") r.flags = Integer<uint16_t>(v);
            else if (key == "level") r.level = Integer<int16_t>(v);
            else if (key == "physics") r.physics = Integer<int32_t>(v);
            else if (key == "gravityx") r.gravityX = Real32(v);
            else if (key == "gravityy") r.gravityY = Real32(v);
            else if (key == "scale") r.pixelsToMetres = Real32(v);
            else if (key == "caption") r.caption = TextOrNone(v);
            else return false;
            return true;
        });
        d.rooms->push_back(std::move(r));
    } else if (what == "roomviews") {
        NeedCount(t, 2, "roomviews <count>");
        // Sets the number of views, keeping those already there. Going from 2 to 8 adds six
        // default views at the end; a smaller number drops views, with their settings, from the
        // end.
        CurrentRoom(d, what).views.resize(Integer<uint16_t>(t[1]));
    } else if (what == "roomview") {
        if (t.size() < 2) throw WriterError("usage: roomview <index> <key> <value>...");
        std::vector<RoomViewDesc>& views = CurrentRoom(d, what).views;
        const uint32_t index = Integer<uint32_t>(t[1]);
        // The views must have been made by roomviews first. With 8 views the indices 0 to 7 pass;
        // checking before the access keeps a wrong index from reaching past the vector.
        if (index >= views.size())
            throw WriterError("roomview: the room has " + std::to_string(views.size()) +
                              " views (roomviews sets the count)");
        RoomViewDesc& view = views[index];
        KeyValues(t, 2, what, [&](const std::string& key, const Token& v) {
            // The keys differ only in which 32-bit field they set, so a table of member pointers
            // replaces a chain of comparisons. A new key of that type needs one more row; another
            // type would need its own branch.
            static const std::pair<const char*, int32_t RoomViewDesc::*> kKeys[] = {
                {"enabled", &RoomViewDesc::enabled}, {"x", &RoomViewDesc::x},
                {"y", &RoomViewDesc::y},             {"w", &RoomViewDesc::width},
                {"h", &RoomViewDesc::height},        {"px", &RoomViewDesc::portX},
                {"py", &RoomViewDesc::portY},        {"pw", &RoomViewDesc::portWidth},
                {"ph", &RoomViewDesc::portHeight},   {"hborder", &RoomViewDesc::hborder},
                {"vborder", &RoomViewDesc::vborder}, {"hspeed", &RoomViewDesc::hspeed},
                {"vspeed", &RoomViewDesc::vspeed},   {"object", &RoomViewDesc::object}};
            for (const auto& [name, field] : kKeys)
                if (key == name) {
                    view.*field = Integer<int32_t>(v);
                    return true;
                }
            return false;
        });
    } else if (what == "roombackground") {
        // Filled completely before the room is looked up, so on a line with both faults the bad
        // key is reported and not the missing room.
        RoomBackgroundDesc b;
        // There is no name or index in front, so the keys start right after the statement word and
        // the line may consist of that word alone. Backgrounds take their position from the order
        // of the lines.
        KeyValues(t, 1, what, [&](const std::string& key, const Token& v) {
            static const std::pair<const char*, int32_t RoomBackgroundDesc::*> kKeys[] = {
                {"visible", &RoomBackgroundDesc::visible}, {"foreground", &RoomBackgroundDesc::foreground},
                {"index", &RoomBackgroundDesc::index},     {"x", &RoomBackgroundDesc::x},
                {"y", &RoomBackgroundDesc::y},             {"htiled", &RoomBackgroundDesc::htiled},
                {"vtiled", &RoomBackgroundDesc::vtiled},   {"hspeed", &RoomBackgroundDesc::hspeed},
                {"vspeed", &RoomBackgroundDesc::vspeed},   {"stretch", &RoomBackgroundDesc::stretch}};
            for (const auto& [name, field] : kKeys)
                if (key == name) {
                    b.*field = Integer<int32_t>(v);
                    return true;
                }
            return false;
        });
        CurrentRoom(d, what).backgrounds.push_back(b);
    } else if (what == "instance") {
        if (t.size() < 5) throw WriterError("usage: instance <x> <y> <object> <id> [<key> <value>]...");
        RoomInstanceDesc i;
        i.x = Integer<int32_t>(t[1]);
        i.y = Integer<int32_t>(t[2]);
        i.object = Integer<int32_t>(t[3]);
        // The id is more than a label: BuildArchive takes the highest id of the placed instances
        // to raise the header's last instance id.
        i.id = Integer<int32_t>(t[4]);
        KeyValues(t, 5, what, [&](const std::string& key, const Token& v) {
            if (key == "code") i.creationCode = Integer<int32_t>(v);
            else if (key == "xscale") i.xscale = Real32(v);
            else if (key == "yscale") i.yscale = Real32(v);
            else if (key == "colour") i.colour = Integer<uint32_t>(v);
            else if (key == "rotation") i.rotation = Real32(v);
            else return false;
            return true;
        });
        CurrentRoom(d, what).instances.push_back(i);
    } else if (what == "tile") {
        RoomTileDesc tile = TileFields(t, 1, what);
        CurrentRoom(d, what).tiles.push_back(tile);
    } else if (what == "layer") {
        if (t.size() < 5) throw WriterError("usage: layer <name> <id> <type> <depth> [<key> <value>]...");
        RoomLayerDesc l;
        l.name = t[1].text;
        l.id = Integer<int32_t>(t[2]);
        const std::string& type = t[3].text;
        // Four types have names, and any other text must be a number. The type decides which
        // detail statements the layer accepts, since CurrentLayer compares it with the type they
        // need.
        if (type == "background") l.type = kLayerBackground;
        else if (type == "instances") l.type = kLayerInstances;
        else if (type == "assets") l.type = kLayerAssets;
        else if (type == "tilemap") l.type = kLayerTilemap;
        else l.type = Integer<int32_t>(t[3]);  // any other type, as a number
        l.depth = Integer<int32_t>(t[4]);
        // These keys belong to every type of layer. What is special to one type follows on its own
        // lines, which is why the layer has to be in the room first.
        KeyValues(t, 5, what, [&](const std::string& key, const Token& v) {
            if (key == "x") l.x = Real32(v);
            else if (key == "y") l.y = Real32(v);
            else if (key == "hspeed") l.hspeed = Real32(v);
            else if (key == "vspeed") l.vspeed = Real32(v);
            else if (key == "visible") l.visible = Integer<int32_t>(v);
            else return false;
            return true;
        });
        CurrentRoom(d, what).layers.push_back(std::move(l));
    } else if (what == "layerbackground") {
        // A layer holds one background, so this statement edits it in place. Two such lines under
        // one layer combine, with the later value winning where both set a key.
        LayerBackgroundDesc& b = CurrentLayer(d, what, kLayerBackground, "a background").background;
        KeyValues(t, 1, what, [&](const std::string& key, const Token& v) {
            if (key == "visible") b.visible = Integer<int32_t>(v);
            else if (key == "foreground") b.foreground = Integer<int32_t>(v);
            else if (key == "sprite") b.sprite = Integer<int32_t>(v);
            else if (key == "htiled") b.htiled = Integer<int32_t>(v);
            else if (key == "vtiled") b.vtiled = Integer<int32_t>(v);
            else if (key == "stretch") b.stretch = Integer<int32_t>(v);
            else if (key == "colour") b.colour = Integer<uint32_t>(v);
            else if (key == "frame") b.firstFrame = Real32(v);
            else if (key == "speed") b.animationSpeed = Real32(v);
            else if (key == "speedtype") b.speedType = Integer<int32_t>(v);
            else return false;
            return true;
        });
    } else if (what == "layerinstances") {
        RoomLayerDesc& l = CurrentLayer(d, what, kLayerInstances, "an instances");
        // Stores instance ids, not instances. They are appended without comparing them with the
        // room's instance lines, so a layer can be listed before the instances it names.
        for (size_t i = 1; i < t.size(); ++i) l.instances.push_back(Integer<int32_t>(t[i]));
    } else if (what == "layertile") {
        RoomTileDesc tile = TileFields(t, 1, what);
        // The tile uses the same fields as a room tile but lands in the layer, which must be of
        // the assets type.
        CurrentLayer(d, what, kLayerAssets, "an assets").tiles.push_back(tile);
    } else if (what == "layersprite") {
        if (t.size() < 5) throw WriterError("usage: layersprite <name> <sprite> <x> <y> [<key> <value>]...");
        LayerSpriteDesc s;
        s.name = t[1].text;
        // The sprite is a plain index here, unlike the frames of a sprite, which may name an
        // image.
        s.sprite = Integer<int32_t>(t[2]);
        s.x = Integer<int32_t>(t[3]);
        s.y = Integer<int32_t>(t[4]);
        KeyValues(t, 5, what, [&](const std::string& key, const Token& v) {
            if (key == "xscale") s.xscale = Real32(v);
            else if (key == "yscale") s.yscale = Real32(v);
            else if (key == "colour") s.colour = Integer<uint32_t>(v);
            else if (key == "speed") s.animationSpeed = Real32(v);
            else if (key == "speedtype") s.speedType = Integer<int32_t>(v);
            else if (key == "frame") s.imageIndex = Real32(v);
            else if (key == "rotation") s.rotation = Real32(v);
            else return false;
            return true;
        });
        CurrentLayer(d, what, kLayerAssets, "an assets").sprites.push_back(std::move(s));
    } else if (what == "layertilemap") {
        if (t.size() < 4) throw WriterError("usage: layertilemap <tile set> <width> <height> <cell>...");
        LayerTilemapDesc m;
        m.tileSet = Integer<int32_t>(t[1]);
        m.width = Integer<uint16_t>(t[2]);
        m.height = Integer<uint16_t>(t[3]);
        // Widened before multiplying, because two 16-bit factors would be multiplied as int and
        // could overflow it: 65535 x 65535 exceeds its range.
        const size_t cells = static_cast<size_t>(m.width) * static_cast<size_t>(m.height);
        // The four tokens before the cells are the statement, the tile set, the width and the
        // height. A map of 3 x 2 therefore needs 4 + 6 = 10 tokens on one line.
        if (t.size() - 4 != cells)
            throw WriterError("layertilemap: " + std::to_string(m.width) + " x " + std::to_string(m.height) +
                              " cells take " + std::to_string(cells) + " values, " + std::to_string(t.size() - 4) +
                              " given");
        for (size_t i = 4; i < t.size(); ++i) m.cells.push_back(Integer<uint32_t>(t[i]));
        // Replaces the layer's tilemap, so a second layertilemap under the same layer discards the
        // first.
        CurrentLayer(d, what, kLayerTilemap, "a tilemap").tilemap = std::move(m);
    } else {
        return false;
    }
    return true;
}

// The extension statements; false for any other statement.
bool ExtensionStatement(Description& d, const std::vector<Token>& t)
{
    const std::string& what = t[0].text;
    const bool empty = t.size() == 2 && t[1].text == "empty" && !t[1].quoted;
    if (what == "extensions") {
        NeedCount(t, 1, "extensions");
        // Makes the list without adding to it, which yields an extension chunk with no extensions.
        // Following extension lines use the same list.
        if (!d.extensions) d.extensions.emplace();
    } else if (what == "extension") {
        // The second and third text come together or not at all, so three tokens are refused.
        if (t.size() != 2 && t.size() != 4) throw WriterError("usage: extension <name> [<second text> <third text>]");
        if (!d.extensions) d.extensions.emplace();
        if (empty) {
            d.extensions->emplace_back();
        } else {
            ExtensionPackageDesc p;
            p.name = t[1].text;
            if (t.size() == 4) {
                p.secondText = t[2].text;
                p.thirdText = t[3].text;
            }
            d.extensions->push_back(std::move(p));
        }
    } else if (what == "extensionfile") {
        if (t.size() < 2) throw WriterError("usage: extensionfile <file name> [<key> <value>]...");
        // Files hang from the last extension, and an empty slot cannot take any. The tests run
        // from left to right, so that back() is not called on an absent or empty list.
        if (!d.extensions || d.extensions->empty() || !d.extensions->back())
            throw WriterError("an extension file needs an extension above it");
        auto& files = d.extensions->back()->files;
        if (empty) {
            files.emplace_back();
            return true;
        }
        ExtensionFileDesc file;
        file.fileName = t[1].text;
        // The init and final functions are kept by name as given; nothing here looks for them
        // among the functions of the file.
        KeyValues(t, 2, "extensionfile", [&](const std::string& key, const Token& v) {
            if (key == "kind") file.kind = Integer<int32_t>(v);
            else if (key == "init") file.initFunction = v.text;
            else if (key == "final") file.finalFunction = v.text;
            else return false;
            return true;
        });
        files.push_back(std::move(file));
    } else if (what == "extensionfunction") {
        // Checks the whole path from extension to file before following it: the list, its last
        // extension, that extension's files and the last of those. An empty slot at either level
        // stops the statement.
        if (!d.extensions || d.extensions->empty() || !d.extensions->back() || d.extensions->back()->files.empty() ||
            !d.extensions->back()->files.back())
            throw WriterError("an extension function needs an extension file above it");
        auto& functions = d.extensions->back()->files.back()->functions;
        if (empty) {
            functions.emplace_back();
            return true;
        }
        if (t.size() < 3) throw WriterError("usage: extensionfunction <name> <id> [<key> <value>]...");
        ExtensionFunctionDesc f;
        f.name = t[1].text;
        f.id = Integer<int32_t>(t[2]);
        // Set before the keys are read, so that an external key can replace it and a function
        // without one is known outside by its own name.
        f.externalName = f.name;
        KeyValues(t, 3, "extensionfunction", [&](const std::string& key, const Token& v) {
            if (key == "callkind") f.callKind = Integer<int32_t>(v);
            else if (key == "result") f.resultType = Integer<int32_t>(v);
            else if (key == "external") f.externalName = v.text;
            else if (key == "types") {
                // Drops the default types, so the key replaces the list instead of extending it. A
                // bare none leaves the list empty, for a function without arguments.
                f.argumentTypes.clear();
                if (v.text == "none" && !v.quoted) return true;
                // Cuts the text at commas. For "1,2" the first piece is 0 to 1 and at becomes 2;
                // no further comma is found, so the second piece ends at 3, and at = 4 ends the
                // loop. The test includes the end of the text, so a trailing comma passes one
                // more, empty piece to Integer.
                for (size_t at = 0; at <= v.text.size();) {
                    const size_t comma = std::min(v.text.find(',', at), v.text.size());
                    f.argumentTypes.push_back(Integer<int32_t>(Token{v.text.substr(at, comma - at), false}));
                    at = comma + 1;
                }
            } else return false;
            return true;
        });
        functions.push_back(std::move(f));
    } else {
        return false;
    }
    return true;
}

// The statements of the sounds; false when t is none of them.
bool SoundStatement(Description& d, const std::vector<Token>& t, const std::filesystem::path& folder)
{
    const std::string& what = t[0].text;
    if (what == "sound") {
        if (t.size() < 2) throw WriterError("usage: sound <name> <file> [<key> <value>]...");
        if (!d.sounds) d.sounds.emplace();
        // Tested ahead of the three-token check, because an empty slot has no file. Other lines
        // with two tokens then fail that check.
        if (t.size() == 2 && t[1].text == "empty" && !t[1].quoted) {
            d.sounds->emplace_back();
            return true;
        }
        if (t.size() < 3) throw WriterError("usage: sound <name> <file> [<key> <value>]...");
        SoundDesc s;
        s.name = t[1].text;
        s.file = t[2].text;
        // The kind is a word that SoundKindFlags turns into flags. Using pan or preload also marks
        // the sound as legacy, even when the value given is 0.
        KeyValues(t, 3, what, [&](const std::string& key, const Token& v) {
            if (key == "kind") s.flags = SoundKindFlags(v.text);
            else if (key == "volume") s.volume = Real32(v);
            else if (key == "pitch") s.pitch = Real32(v);
            else if (key == "group") s.group = Integer<int32_t>(v);
            else if (key == "audio") s.audio = Integer<int32_t>(v);
            else if (key == "type") s.type = v.text;
            else if (key == "effects") s.effects = Integer<uint32_t>(v);
            else if (key == "pan") s.legacy = true, s.pan = Real32(v);
            else if (key == "preload") s.legacy = true, s.preload = Integer<int32_t>(v) != 0;
            else return false;
            return true;
        });
        d.sounds->push_back(std::move(s));
    } else if (what == "audiogroup") {
        NeedCount(t, 2, "audiogroup <name>");
        if (!d.audioGroups) d.audioGroups.emplace();
        // Groups are plain names and have no empty form, so a group called empty is an ordinary
        // group.
        d.audioGroups->push_back(t[1].text);
    } else if (what == "audio") {
        NeedCount(t, 2, "audio <file>");
        if (!d.audio) d.audio.emplace();
        // The file is read now, relative to the description's folder, and its bytes are stored. A
        // sound's file, in contrast, is just a text, and the sound refers to stored audio by its
        // number.
        if (t[1].text == "empty" && !t[1].quoted) d.audio->emplace_back();
        else d.audio->push_back(ReadFileBytes(folder / t[1].text));
    } else {
        return false;
    }
    return true;
}

// The shader statements; false when t is none of them.
bool ShaderStatement(AssetsDesc& a, const std::vector<Token>& t, const std::filesystem::path& folder)
{
    const std::string& what = t[0].text;
    // Words that do not start with shader leave at once. A word that does, but is not one of the
    // known statements, still returns false further down and is reported as unknown.
    if (what != "shader" && what.rfind("shader", 0) != 0) return false;
    if (what == "shader") {
        if (!a.shaders) a.shaders.emplace();
        if (t.size() == 2 && t[1].text == "empty" && !t[1].quoted) {
            a.shaders->emplace_back();
            return true;
        }
        if (t.size() < 4) throw WriterError("usage: shader <name> <vertex.glsl> <pixel.glsl> [<kind>]");
        ShaderDesc s;
        s.name = t[1].text;
        // Both stages are created here for each shader that is not an empty slot. The detail
        // statements below dereference them without a test and depend on this.
        s.vertex.emplace().code = ReadFileBytes(folder / t[2].text);
        s.pixel.emplace().code = ReadFileBytes(folder / t[3].text);
        if (t.size() > 4) s.kind = Integer<int32_t>(t[4]);
        a.shaders->push_back(std::move(s));
        return true;
    }
    if (what != "shaderattribute" && what != "shaderinput" && what != "shaderblock" && what != "shaderuniform" &&
        what != "shadersampler")
        return false;
    // An empty slot has no stages, so it must be refused here before s is taken.
    if (!a.shaders || a.shaders->empty() || !a.shaders->back()) throw WriterError(what + " needs shader above it");
    ShaderDesc& s = *a.shaders->back();
    // Turns the word on the line into the stage it means. The reference lies inside the last
    // shader, so the lines that follow a shader add to it directly.
    auto stage = [&](const Token& v) -> ShaderStageDesc& {
        if (v.text == "vertex") return *s.vertex;
        if (v.text == "pixel") return *s.pixel;
        throw WriterError(what + ": the stage is vertex or pixel");
    };
    if (what == "shaderattribute") {
        NeedCount(t, 4, "shaderattribute <name> <semantic> <index>");
        // One line fills two lists: the attribute's name goes to the shader, its semantic and
        // index to the vertex stage. Adding both together keeps the two lists in step.
        s.attributes.push_back(t[1].text);
        s.vertex->inputs.push_back({t[2].text, Integer<uint32_t>(t[3])});
    } else if (what == "shaderblock") {
        NeedCount(t, 4, "shaderblock <vertex|pixel> <name> <slot>");
        // The block starts without uniforms; the shaderuniform lines after it fill it.
        stage(t[1]).blocks.push_back({t[2].text, Integer<uint32_t>(t[3]), {}});
    } else if (what == "shaderuniform") {
        if (t.size() < 4) throw WriterError("usage: shaderuniform <vertex|pixel> <type> <name> [<elements>]");
        ShaderStageDesc& st = stage(t[1]);
        // A uniform joins the last block of its own stage. A block in the pixel stage does not
        // serve a uniform of the vertex stage, even when it is the block directly above.
        if (st.blocks.empty()) throw WriterError("shaderuniform needs shaderblock above it");
        // The line gives the type before the name, but the record takes the name first. Without an
        // element count 0 is stored.
        st.blocks.back().uniforms.push_back({t[3].text, t[2].text, t.size() > 4 ? Integer<uint32_t>(t[4]) : 0u, {}});
    } else if (what == "shadersampler") {
        NeedCount(t, 4, "shadersampler <vertex|pixel> <name> <slot>");
        stage(t[1]).samplers.push_back({t[2].text, Integer<uint32_t>(t[3])});
    } else {
        return false;
    }
    return true;
}

}  // namespace

const std::vector<std::string>& DefaultChunkOrder()
{
    // The order used where a description sets none. CODE stands before VARI and FUNC because they
    // head chains that WriteCode has to build first, and before STRG because placing the code adds
    // its strings to the table. The three header tags share the front, since a description has at
    // most one header.
    static const std::vector<std::string> order = {
        "GEN8", "GEN7", "GENL", "OPTN", "LANG", "EXTN", "SOND", "AGRP", "SPRT", "BGND",
        "PATH", "SCPT", "GLOB", "SHDR", "FONT", "TMLN", "OBJT", "ROOM", "DAFL", "EMBI",
        "TPAG", "CODE", "VARI", "FUNC", "STRG", "TXTR", "AUDO"};
    return order;
}

Description ParseDescription(std::string_view text, const std::filesystem::path& folder)
{
    Description d;
    // Counts the lines taken from the text, blank ones included, so that the number in an error
    // message matches the file.
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        // On a last line without a line break find returns npos: substr then takes the rest, and
        // the remaining text becomes empty, which ends the loop.
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        try {
            const std::vector<Token> t = SplitLine(line);
            if (t.empty()) continue;
            const std::string& what = t[0].text;
            // The group functions both test and carry out a statement, so a true result needs no
            // further work and the branch is empty. They are tried in this order until one accepts
            // the line.
            if (AssetStatement(d.assets, t)) {
            } else if (what == "header") {
                if (!d.header) d.header.emplace();
                HeaderStatement(*d.header, t);
            } else if (what == "options") {
                if (!d.options) d.options.emplace();
                OptionsStatement(*d.options, t);
            } else if (what == "constant") {
                NeedCount(t, 3, "constant <name> <value>");
                // A constant alone is enough to ask for the options chunk, whose other fields then
                // keep their defaults.
                if (!d.options) d.options.emplace();
                d.options->constants.emplace_back(t[1].text, t[2].text);
            } else if (what == "language") {
                if (t.size() < 2) throw WriterError("usage: language entries|add ...");
                if (!d.languages) d.languages.emplace();
                if (t[1].text == "entries") {
                    // Entry names are appended, so they may be spread over several lines.
                    for (size_t i = 2; i < t.size(); ++i) d.languages->entries.push_back(t[i].text);
                } else if (t[1].text == "add") {
                    if (t.size() < 4) throw WriterError("usage: language add <name> <region> <text>...");
                    LanguageDesc::Language language{t[2].text, t[3].text, {}};
                    // The number of texts is not compared with the entries here, because more
                    // entries may follow. WriteLanguages makes that check once everything is
                    // known.
                    for (size_t i = 4; i < t.size(); ++i) language.texts.push_back(t[i].text);
                    d.languages->languages.push_back(std::move(language));
                } else {
                    throw WriterError("usage: language entries|add ...");
                }
            } else if (what == "entry") {
                // Set for empty entries as well, since a table of nothing but empty slots is still
                // a table to be written.
                d.hasPageEntries = true;
                if (t.size() == 2 && t[1].text == "empty") {
                    d.pageEntries.emplace_back();
                } else {
                    NeedCount(t, 12, "entry <sx> <sy> <sw> <sh> <tx> <ty> <tw> <th> <bw> <bh> <page>");
                    // The eleven numbers fill the entry in the order of the usage text: v[0] comes
                    // from t[1] and v[10], the page, from t[11]. Each must fit 16 bits.
                    uint16_t v[11];
                    for (int i = 0; i < 11; ++i) v[i] = Integer<uint16_t>(t[static_cast<size_t>(i) + 1]);
                    d.pageEntries.push_back(TPAG_ENTRY{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                                       v[8], v[9], v[10]});
                }
            } else if (ShaderStatement(d.assets, t, folder)) {
            } else if (what == "page") {
                NeedCount(t, 3, "page <flags> <file.png>");
                d.hasPages = true;
                TexturePageDesc page{Integer<uint32_t>(t[1]), ReadFileBytes(folder / t[2].text)};
                // Checked before the page is stored, so the error carries the number of this line
                // and the name of the file.
                CheckPng(page.png, "page file \"" + t[2].text + "\"");
                d.pages.push_back(std::move(page));
            } else if (what == "image") {
                NeedCount(t, 3, "image <name> <file.png>");
                // Sprites, backgrounds and fonts refer to images by name. BuildArchive's map keeps
                // the first image of a name, so a second one could not be reached.
                for (const ImageDesc& other : d.images)
                    if (other.name == t[1].text) throw WriterError("image \"" + t[1].text + "\" is named twice");
                // An image becomes a page entry and part of a packed page, so it needs both chunks
                // even when no entry or page is described.
                d.hasPageEntries = d.hasPages = true;
                d.images.push_back(ImageDesc{t[1].text, ReadFileBytes(folder / t[2].text)});
            } else if (what == "spritevector" || what == "spriteskeleton") {
                // The data of the kind-1 or kind-2 sprite above, from files.
                if (!d.assets.sprites || d.assets.sprites->empty() || !d.assets.sprites->back())
                    throw WriterError(what + " needs a sprite above it");
                SpriteDesc& s = *d.assets.sprites->back();
                if (what == "spritevector") {
                    // Replaces the sprite's vector data. The sprite's kind is not set or compared
                    // here; it comes from the kind key of the sprite line.
                    NeedCount(t, 2, "spritevector <file.kqs>");
                    s.vectorData = ReadFileBytes(folder / t[1].text);
                } else {
                    NeedCount(t, 6, "spriteskeleton <file.json> <file.atlas> <page.png> <page width> <page height>");
                    const std::vector<uint8_t> json = ReadFileBytes(folder / t[1].text);
                    const std::vector<uint8_t> atlas = ReadFileBytes(folder / t[2].text);
                    // JSON and atlas are copied byte for byte into their fields, while the page
                    // image is kept as the bytes that were read. Width and height come from the
                    // line and are not taken from the image.
                    s.skeletonJson.assign(json.begin(), json.end());
                    s.skeletonAtlas.assign(atlas.begin(), atlas.end());
                    s.skeletonPage = ReadFileBytes(folder / t[3].text);
                    s.pageWidth = Integer<uint32_t>(t[4]);
                    s.pageHeight = Integer<uint32_t>(t[5]);
                }
            } else if (what == "glob") {
                // The word alone makes an empty list, which still gives a chunk with a count of
                // zero. Further glob lines append to it.
                if (!d.globalInit) d.globalInit.emplace();
                for (size_t i = 1; i < t.size(); ++i) d.globalInit->push_back(Integer<int32_t>(t[i]));
            } else if (what == "script") {
                if (!d.scripts) d.scripts.emplace();
                if (t.size() == 2 && t[1].text == "empty" && !t[1].quoted) {
                    d.scripts->emplace_back();
                } else {
                    NeedCount(t, 3, "script <name> <code unit>");
                    d.scripts->push_back(ScriptDesc{t[1].text, Integer<int32_t>(t[2])});
                }
            } else if (what == "object") {
                if (t.size() < 2) throw WriterError("usage: object <name> [<key> <value>]...");
                if (!d.objects) d.objects.emplace();
                if (t.size() == 2 && t[1].text == "empty" && !t[1].quoted) {
                    d.objects->emplace_back();
                } else {
                    // The statement and the name make two tokens and each pair adds two, so a
                    // complete line has an even count: 4 tokens are one pair, 5 leave a key alone.
                    if (t.size() % 2 != 0) throw WriterError("object: a key has no value");
                    ObjectDesc o;
                    o.name = t[1].text;
                    for (size_t i = 2; i + 1 < t.size(); i += 2) {
                        const std::string& key = t[i].text;
                        const Token& v = t[i + 1];
                        if (key == "sprite") o.sprite = Integer<int32_t>(v);
                        else if (key == "depth") o.depth = Integer<int32_t>(v);
                        else if (key == "parent") o.parent = Integer<int32_t>(v);
                        else if (key == "mask") o.mask = Integer<int32_t>(v);
                        else if (key == "visible") o.visible = Integer<uint32_t>(v) != 0;
                        else if (key == "solid") o.solid = Integer<uint32_t>(v) != 0;
                        else if (key == "persistent") o.persistent = Integer<uint32_t>(v) != 0;
                        else throw WriterError("unknown object key \"" + key + "\"");
                    }
                    d.objects->push_back(std::move(o));
                }
            } else if (RoomStatement(d, t)) {
            } else if (ExtensionStatement(d, t)) {
            } else if (SoundStatement(d, t, folder)) {
            } else if (what == "event") {
                // The event joins the last object, so events follow their object in the text. The
                // three numbers are type, sub-event and code unit.
                NeedCount(t, 4, "event <type> <sub-event> <code unit>");
                if (!d.objects || d.objects->empty() || !d.objects->back())
                    throw WriterError("an event needs an object above it");
                d.objects->back()->events.push_back(
                    ObjectEventDesc{Integer<int32_t>(t[1]), Integer<int32_t>(t[2]), Integer<int32_t>(t[3])});
            } else if (what == "code") {
                if (t.size() < 2) throw WriterError("usage: code <name> [locals <n>] [arguments <n>]");
                if (!d.code) d.code.emplace();
                if (t.size() == 2 && t[1].text == "empty" && !t[1].quoted) {
                    d.code->emplace_back();
                } else {
                    CodeDesc c;
                    c.name = t[1].text;
                    // The entry starts without bytecode. An asm block below fills it in, and the
                    // locals count given here is then a lower bound, since WriteCode takes the
                    // larger of it and the named locals.
                    KeyValues(t, 2, what, [&](const std::string& key, const Token& v) {
                        if (key == "locals") c.locals = Integer<uint16_t>(v);
                        else if (key == "arguments") c.arguments = Integer<uint16_t>(v);
                        else return false;
                        return true;
                    });
                    d.code->push_back(std::move(c));
                }
            } else if (what == "asm") {
                NeedCount(t, 1, "asm");
                if (!d.code || d.code->empty() || !d.code->back()) throw WriterError("asm needs a code entry above it");
                // The lines up to "end" are the unit's assembly.
                const size_t first = lineNumber;
                // Collects the block from the text itself, so the outer loop continues after end.
                // The line counter moves along, to keep later line numbers right.
                std::string source;
                bool closed = false;
                while (!text.empty()) {
                    ++lineNumber;
                    const size_t stop = text.find('\n');
                    const std::string_view asmLine = text.substr(0, stop);
                    text = stop == std::string_view::npos ? std::string_view() : text.substr(stop + 1);
                    // The line is split just to recognise the end; the assembler gets the original
                    // text. An end in quotes or with other words on its line belongs to the
                    // assembly.
                    const std::vector<Token> words = SplitLine(asmLine);
                    if (words.size() == 1 && words[0].text == "end" && !words[0].quoted) {
                        closed = true;
                        break;
                    }
                    source.append(asmLine).push_back('\n');
                }
                if (!closed) {
                    // Goes back to the asm line, so that the message points to the block that was
                    // left open and not to the end of the file.
                    lineNumber = first;
                    throw WriterError("asm is not closed with end");
                }
                AssembledCode code;
                try {
                    code = Assemble(source);
                } catch (const WriterError& e) {
                    // The assembler counts lines from the first after "asm".
                    const std::string message = e.what();
                    size_t inner = 0;
                    if (message.rfind("line ", 0) == 0) inner = std::stoul(message.substr(5));
                    lineNumber = first + inner;
                    throw WriterError(message.substr(message.find(':') + 2));
                }
                CodeDesc& c = *d.code->back();
                // The result replaces what the unit had, so of two asm blocks under one entry the
                // later one counts.
                c.bytecode = std::move(code.bytes);
                c.references = std::move(code.references);
                c.localNames = std::move(code.locals);
                // This mark makes WriteCode renumber the unit for the older form, and makes
                // BuildArchive add the chunks of the reference chains.
                c.assembled = true;
            } else if (what == "chunk") {
                if (t.size() != 2 && t.size() != 3) throw WriterError("usage: chunk <TAG> [<file>]");
                CheckTag(t[1].text);
                // Without a file the chunk has an empty body. The bytes are stored as read, with
                // no check of their contents here.
                RawChunkDesc chunk{t[1].text, {}};
                if (t.size() == 3) chunk.body = ReadFileBytes(folder / t[2].text);
                d.chunks.push_back(std::move(chunk));
            } else if (what == "order") {
                // Tags are appended over several order lines. Whether the description has such
                // chunks is checked in BuildArchive, because they may be described further down.
                for (size_t i = 1; i < t.size(); ++i) {
                    CheckTag(t[i].text);
                    d.order.push_back(t[i].text);
                }
            } else {
                throw WriterError("unknown statement \"" + what + "\"");
            }
        } catch (const WriterError& e) {
            // Puts the line in front of the message and throws again, which ends the parse at the
            // first error. Exceptions of other types pass through without a line number.
            throw WriterError("line " + std::to_string(lineNumber) + ": " + e.what());
        }
    }
    return d;
}

Description ReadDescription(const std::filesystem::path& file)
{
    // The view passed on refers to these bytes, so they have to stay alive until the parse
    // returns. Paths in the description are taken relative to the folder it lies in, not to the
    // working directory.
    const std::vector<uint8_t> bytes = ReadFileBytes(file);
    return ParseDescription(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                            file.parent_path());
}

std::vector<uint8_t> BuildArchive(const Description& d)
{
    // The chunks the description has, by tag.
    std::vector<std::string> present;
    auto add = [&](const std::string& tag) {
        // A raw chunk may not double one that is built from statements. The string table is added
        // for each archive, so a raw STRG chunk is refused in any case.
        if (std::find(present.begin(), present.end(), tag) != present.end())
            throw WriterError("the description has two \"" + tag + "\" chunks");
        present.push_back(tag);
    };
    // The list is filled from what the description has and not from the default order, because the
    // tags it holds are checked against the order further down.
    if (d.header) add(d.header->tag);
    if (d.options) add("OPTN");
    if (d.languages) add("LANG");
    for (const std::string& tag : AssetChunkTags(d.assets)) add(tag);
    if (d.hasPageEntries) add("TPAG");
    if (d.hasPages) add("TXTR");
    if (d.globalInit) add("GLOB");
    if (d.scripts) add("SCPT");
    if (d.objects) add("OBJT");
    if (d.rooms) add("ROOM");
    if (d.code) add("CODE");
    if (d.extensions) add("EXTN");
    if (d.sounds) add("SOND");
    if (d.audioGroups) add("AGRP");
    if (d.audio) add("AUDO");
    // Assembled code brings its reference chunks.
    const bool assembled =
        d.code && std::any_of(d.code->begin(), d.code->end(), [](const auto& c) { return c && c->assembled; });
    // With assembled code these two chunks are generated, so raw ones collide in add. Without it a
    // description may bring its own as raw chunks.
    if (assembled) {
        add("VARI");
        add("FUNC");
    }
    add("STRG");
    for (const RawChunkDesc& c : d.chunks) add(c.tag);

    std::vector<std::string> order;
    for (const std::string& tag : d.order) {
        // A wrong name is reported instead of skipped, since a misspelt tag would otherwise leave
        // its chunk silently in the default place.
        if (std::find(present.begin(), present.end(), tag) == present.end())
            throw WriterError("the order names \"" + tag + "\", which the description does not have");
        if (std::find(order.begin(), order.end(), tag) != order.end())
            throw WriterError("the order names \"" + tag + "\" twice");
        order.push_back(tag);
    }
    // Chunks the description did not order follow in the default order. With GEN8, CODE, STRG and
    // TXTR present and an order of just TXTR, the result is TXTR, GEN8, CODE, STRG.
    for (const std::string& tag : DefaultChunkOrder())
        if (std::find(present.begin(), present.end(), tag) != present.end() &&
            std::find(order.begin(), order.end(), tag) == order.end())
            order.push_back(tag);
    // What is left are raw chunks with tags outside the default order. They go to the end, in the
    // order they were described.
    for (const std::string& tag : present)
        if (std::find(order.begin(), order.end(), tag) == order.end()) order.push_back(tag);

    // The record forms of the objects, the rooms and the code follow the header version.
    const int version = d.header ? d.header->version : HeaderDesc{}.version;
    Writer w;
    BytecodeTables tables;
    bool codeWritten = false;
    PageEntryTable entries(w);
    // The table is filled before any chunk is written, because sprites and backgrounds refer to
    // its labels and may be written before the table itself. Empty entries are added too, so that
    // index n in the description stays index n.
    for (const auto& e : d.pageEntries) {
        if (e) entries.Add(*e);
        else entries.AddEmpty();
    }
    std::vector<TexturePageDesc> pages = d.pages;
    if (!d.images.empty()) {
        // Packed pages are added behind the described ones, so PackImages is told how many there
        // are: after two described pages the first packed one has index 2.
        PackedPages packed = PackImages(d.images, static_cast<uint32_t>(pages.size()));
        for (const TPAG_ENTRY& e : packed.entries) entries.Add(e);
        for (TexturePageDesc& page : packed.pages) pages.push_back(std::move(page));
    }
    // A packed image's entry follows the typed ones, in the images' order.
    std::map<std::string, int32_t> imageEntries;
    // With four typed entries the second image has entry 4 + 1 = 5. This relies on the packed
    // entries having been added one per image and in the same order.
    for (size_t i = 0; i < d.images.size(); ++i)
        imageEntries.emplace(d.images[i].name, static_cast<int32_t>(d.pageEntries.size() + i));
    const auto imageEntry = [&](const std::string& image) {
        const auto found = imageEntries.find(image);
        // Names are resolved while the chunks are written, when all images are known. A wrong name
        // is therefore reported without a line number.
        if (found == imageEntries.end()) throw WriterError("there is no image \"" + image + "\"");
        return found->second;
    };
    // The runner numbers the instances a game makes from the header's last
    // instance id on: below a placed instance's id, the first ones made would
    // take the ids of placed instances.
    std::optional<HeaderDesc> header = d.header;
    // Works on a copy, since the description is constant. With a last id of 100000 and a placed
    // instance 100007 the header gets 100007; a header value that is already higher stays. It has
    // to happen before the loop, as the header is usually the first chunk written.
    if (header && d.rooms) {
        for (const auto& room : *d.rooms) {
            if (!room) continue;
            for (const RoomInstanceDesc& placed : room->instances)
                header->lastInstanceId = std::max(header->lastInstanceId, placed.id);
        }
    }
    // Picks one encoder per tag. The header is compared with its own tag, which is one of three.
    // WriteAssetChunk writes and returns true for tags it knows, so its branch is empty.
    // Dereferencing the optionals further down relies on a tag being in the order only if its part
    // is present or a raw chunk has it.
    for (const std::string& tag : order) {
        if (header && tag == header->tag) WriteHeader(w, *header);
        else if (WriteAssetChunk(w, tag, d.assets, entries, d.header ? d.header->major : HeaderDesc{}.major,
                                 imageEntry)) {}
        else if (tag == "OPTN") WriteOptions(w, *d.options);
        else if (tag == "LANG") WriteLanguages(w, *d.languages);
        else if (tag == "TPAG") entries.Write();
        else if (tag == "TXTR") WriteTexturePages(w, pages);
        else if (tag == "GLOB") WriteGlobalInit(w, *d.globalInit);
        else if (tag == "SCPT") WriteScripts(w, *d.scripts);
        else if (tag == "OBJT") WriteObjects(w, *d.objects, version);
        else if (tag == "ROOM") WriteRooms(w, *d.rooms, version);
        else if (tag == "EXTN") WriteExtensions(w, *d.extensions);
        else if (tag == "CODE") {
            // The tables come back filled with the chains and slots that the VARI and FUNC
            // branches write out, which is why they live outside the loop.
            WriteCode(w, *d.code, version >= kCodeNewFormVersion, &tables);
            codeWritten = true;
        } else if (assembled && (tag == "VARI" || tag == "FUNC")) {
            // A description may set its own order, so the rule that CODE comes first is tested
            // here. Before it the tables would be empty and the chunks would list nothing.
            if (!codeWritten) throw WriterError("the order puts " + tag + " before CODE, whose chains it heads");
            if (tag == "VARI") WriteVariables(w, tables);
            else WriteFunctions(w, tables);
        }
        else if (tag == "SOND") WriteSounds(w, *d.sounds);
        else if (tag == "AGRP") WriteAudioGroups(w, *d.audioGroups);
        else if (tag == "AUDO") WriteAudio(w, *d.audio);
        else if (tag == "STRG") {
            // Texts used by chunks after the table are interned first.
            const auto intern = [&](const std::optional<std::string>& s) {
                // A missing text is left out of the table; it is not the same as an empty one.
                if (s) w.Intern(*s);
            };
            if (d.header) {
                intern(d.header->fileName);
                intern(d.header->configName);
                intern(d.header->projectName);
                // Uses the same version limit as WriteHeader. Below version 10 the display name is
                // not written, so it would sit in the table without a use.
                if (d.header->version >= 10) intern(d.header->displayName);
            }
            if (d.options)
                for (const auto& [name, value] : d.options->constants) {
                    w.Intern(name);
                    w.Intern(value);
                }
            // Texts are interned whether their chunk comes before or after the table, so this
            // branch need not know where the order put them. A new text field in a description has
            // to be added here as well as to its encoder.
            InternAssetTexts(w, d.assets);
            if (d.scripts)
                for (const auto& s : *d.scripts)
                    if (s) w.Intern(s->name);
            if (d.objects)
                for (const auto& o : *d.objects)
                    if (o) w.Intern(o->name);
            if (d.rooms)
                for (const auto& r : *d.rooms) {
                    if (!r) continue;
                    w.Intern(r->name);
                    intern(r->caption);
                    for (const RoomLayerDesc& l : r->layers) {
                        w.Intern(l.name);
                        // Sprite names are taken just for assets layers, the type that layersprite
                        // requires.
                        if (l.type == kLayerAssets)
                            for (const LayerSpriteDesc& sprite : l.sprites) w.Intern(sprite.name);
                    }
                }
            if (d.code)
                for (const auto& c : *d.code)
                    if (c) w.Intern(c->name);
            if (d.extensions) InternExtensionTexts(w, *d.extensions);
            if (d.sounds)
                for (const auto& sound : *d.sounds) {
                    if (!sound) continue;
                    // A sound brings three texts: its name, its type and its file. Empty slots
                    // have none.
                    w.Intern(sound->name);
                    w.Intern(sound->type);
                    w.Intern(sound->file);
                }
            if (d.audioGroups)
                for (const std::string& g : *d.audioGroups) w.Intern(g);
            if (d.languages) {
                for (const std::string& s : d.languages->entries) w.Intern(s);
                for (const auto& language : d.languages->languages) {
                    w.Intern(language.name);
                    w.Intern(language.region);
                    for (const std::string& s : language.texts) w.Intern(s);
                }
            }
            // Comes after all the interning above, so that chunks written later find their texts
            // in a table that is already complete.
            w.WriteStringTable();
        } else {
            // Tags were checked for duplicates, so at most one raw chunk matches. Its body goes to
            // the writer as it was read.
            for (const RawChunkDesc& c : d.chunks)
                if (c.tag == tag) w.RawChunk(c.tag, c.body);
        }
    }
    std::vector<uint8_t> bytes = w.Finish();
    // What the runner would refuse is not written.
    char message[ArchiveCheck::kMessageSize];
    // Runs on the finished bytes, because offsets and references between chunks can be judged only
    // then. A refusal throws with the validator's message, and the caller gets no bytes that it
    // might save.
    const ArchiveVerdict verdict = Archive_Validate(bytes.data(), bytes.size(), message, sizeof message);
    if (verdict != ARCHIVE_VALID) throw WriterError(std::string("the archive is not valid: ") + message);
    return bytes;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file)
{
    // Binary mode keeps the bytes as they are; text mode would change line breaks on Windows and
    // damage images and audio.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw WriterError("cannot read \"" + file.string() + "\"");
    // Reads through the stream buffer up to its end. An empty file gives an empty vector, not an
    // error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    // An existing file is emptied on opening, so a shorter archive leaves no old bytes behind it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The one test covers a file that could not be opened and a write that set the stream's error
    // state.
    if (!out) throw WriterError("cannot write \"" + file.string() + "\"");
}

}  // namespace archive
