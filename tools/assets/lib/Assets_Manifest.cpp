/*
 * Parses the manifest text line by line into a Manifest and turns token lines back into text.
 * ReadManifest dispatches on the first word: sprites become entries, indexed assets become blocks
 * that collect the statements below them, and the rest is kept in order as plain lines. Along the
 * way it derives code-unit names from the enclosing room, object or script and records them
 * through AddUnit, which rejects conflicts. Context matters: the last defining statement decides
 * where a dependent line goes.
 */
#include "Assets_Manifest.h"

#include <fstream>
#include <set>
#include <sstream>

namespace assets {

namespace {

using archive::Integer;
using archive::Token;
using archive::WriterError;

struct EventType {
    const char* name;
    int32_t type;
};
// Event names as the manifest spells them, matched exactly and with case, with the numbers that
// replace them in the event lines.
constexpr EventType kEventTypes[] = {
    {"Create", 0},  {"Destroy", 1},    {"Alarm", 2},     {"Step", 3},      {"Collision", 4},
    {"Keyboard", 5}, {"Mouse", 6},     {"Other", 7},     {"Draw", 8},      {"KeyPress", 9},
    {"KeyRelease", 10}, {"Trigger", 11}, {"CleanUp", 12}, {"Gesture", 13}, {"PreCreate", 14},
};

// Registers a name for a unit number. The same number may be given again with the same name, in
// which case the first entry and its form stay; a different name throws.
void AddUnit(Manifest& m, const Token& number, std::string name, UnitForm form)
{
    const int32_t n = Integer<int32_t>(number);
    if (n < 0) throw WriterError("a code unit number is 0 or more: " + number.text);
    auto [it, added] = m.units.emplace(n, CodeUnit{name, form});
    if (!added && it->second.name != name)
        throw WriterError("code unit " + number.text + " is both " + it->second.name + " and " + name);
}

int32_t Flag(const Token& t) { return Integer<int32_t>(t); }

// Reads the five fixed words, then key and value pairs. The keys frames and art are consumed here;
// the others, unknown ones included, are also kept in writerKeys in their given order, so values
// parsed here such as xorigin still reach the writer.
SpriteEntry ReadSprite(const Line& t)
{
    if (t.size() < 5) throw WriterError("usage: sprite <index> <name> <width> <height> [<key> <value>]...");
    SpriteEntry s;
    s.index = Integer<int32_t>(t[1]);
    s.name = t[2].text;
    s.width = Integer<int32_t>(t[3]);
    s.height = Integer<int32_t>(t[4]);
    if (s.width <= 0 || s.height <= 0) throw WriterError("a sprite has a size above 0");
    if ((t.size() - 5) % 2 != 0) throw WriterError("sprite keys come in pairs");
    for (size_t i = 5; i + 1 < t.size(); i += 2) {
        const std::string& key = t[i].text;
        const Token& v = t[i + 1];
        if (key == "frames") s.frames = Integer<int32_t>(v);
        else if (key == "art") s.art.style = v.text;
        else {
            if (key == "xorigin") s.xOrigin = Integer<int32_t>(v);
            else if (key == "yorigin") s.yOrigin = Integer<int32_t>(v);
            else if (key == "left") s.left = Integer<int32_t>(v);
            else if (key == "top") s.top = Integer<int32_t>(v);
            else if (key == "right") s.right = Integer<int32_t>(v);
            else if (key == "bottom") s.bottom = Integer<int32_t>(v);
            else if (key == "precise") s.precise = Flag(v) != 0;
            s.writerKeys.push_back(t[i]);
            s.writerKeys.push_back(v);
        }
    }
    // Checked after the loop because the frames key may have replaced the default of 1.
    if (s.frames < 1) throw WriterError("a sprite has one frame or more");
    if (s.art.style.empty()) s.art.style = "panel";
    return s;
}

}  // namespace

// Writes tokens separated by single spaces, quoting where needed to keep their boundaries: a"b
// becomes "a\"b".
std::string JoinLine(const Line& line)
{
    std::string out;
    for (const Token& t : line) {
        if (!out.empty()) out += ' ';
        // A token that was quoted stays quoted, since only unquoted words may stand for asset
        // names. An empty token needs quotes or it would vanish from the line.
        bool plain = !t.quoted && !t.text.empty();
        for (char c : t.text)
            if (c == ' ' || c == '\t' || c == '"' || c == '#' || c == '\\' || c == '\n' || c == '\r') plain = false;
        if (plain) {
            out += t.text;
            continue;
        }
        out += '"';
        for (char c : t.text) {
            if (c == '"' || c == '\\') out += '\\', out += c;
            else if (c == '\n') out += "\\n";
            else if (c == '\r') out += "\\r";
            else out += c;
        }
        out += '"';
    }
    return out;
}

// Reads the whole file or throws. Errors raised while a line is handled gain the file name and
// line number; the final unit check concerns the whole file and has no line.
Manifest ReadManifest(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) throw WriterError("cannot read " + file.string());
    Manifest m;
    std::string text;
    int number = 0;
    // What the statements below a defining statement belong to.
    enum class Owner { None, Sprite, Block } owner = Owner::None;
    int32_t codesInRoom = 0;  // instance creation codes are numbered per room
    while (std::getline(in, text)) {
        ++number;
        try {
            Line t = archive::SplitLine(text);
            // Lines without tokens are skipped and leave the current owner as it is.
            if (t.empty()) continue;
            const std::string& what = t[0].text;
            if (what == "sprite") {
                m.sprites.push_back(ReadSprite(t));
                owner = Owner::Sprite;
            } else if (what == "art") {
                if (owner != Owner::Sprite) throw WriterError("art needs a sprite above it");
                // The word art plus whole pairs makes an odd count, so art alone is accepted.
                // Several art lines below a sprite add up, and a repeated key takes the later
                // value.
                if (t.size() % 2 != 1) throw WriterError("usage: art [<key> <value>]...");
                for (size_t i = 1; i + 1 < t.size(); i += 2) m.sprites.back().art.keys[t[i].text] = t[i + 1].text;
            } else if (what == "object" || what == "room" || what == "script" || what == "sound" ||
                       what == "font") {
                if (t.size() < 3) throw WriterError("usage: " + what + " <index> <name> ...");
                Block b;
                b.kind = what;
                b.index = Integer<int32_t>(t[1]);
                b.name = t[2].text;
                b.line = number;
                b.head = t;
                // Drops the index, which b.index now holds: "object 5 obj_A" is kept as "object
                // obj_A", so the name is at position 1 and later words move down by one.
                b.head.erase(b.head.begin() + 1);
                if (what == "script") {
                    if (t.size() != 4) throw WriterError("usage: script <index> <name> <code unit>");
                    AddUnit(m, t[3], "ksl_Script_" + b.name, UnitForm::Script);
                } else if (what == "room") {
                    // The code pair stays in the head as well; here it only names the unit. A
                    // value of -1 registers none.
                    for (size_t i = 3; i + 1 < t.size(); i += 2)
                        if (t[i].text == "code" && t[i + 1].text != "-1")
                            AddUnit(m, t[i + 1], "ksl_Room_" + b.name + "_Create", UnitForm::Event);
                    codesInRoom = 0;
                }
                m.blocks.push_back(std::move(b));
                owner = Owner::Block;
            } else if (what == "event" || what == "instance" || what == "layer" || what == "layerbackground" ||
                       what == "layersprite" || what == "roomview" || what == "roomviews" ||
                       what == "layertile" || what == "layertilemap" || what == "roombackground") {
                // Guarantees that m.blocks is not empty before back() is used. A sprite or plain
                // statement ends the block, so a dependent line after one is rejected.
                if (owner != Owner::Block) throw WriterError(what + " needs an object or room above it");
                Block& b = m.blocks.back();
                if (what == "event") {
                    if (b.kind != "object" || t.size() != 4)
                        throw WriterError("usage (below an object): event <type> <sub-event> <code unit>");
                    const EventType* type = nullptr;
                    for (const EventType& e : kEventTypes)
                        if (t[1].text == e.name) type = &e;
                    if (!type) throw WriterError("unknown event type \"" + t[1].text + "\"");
                    // The unit name uses the type's word, so it is built before the word gives way
                    // to its number. Below obj_A, "event Step 0 12" names unit 12
                    // ksl_Object_obj_A_Step_0 and is stored as "event 3 0 12".
                    AddUnit(m, t[3], "ksl_Object_" + b.name + "_" + type->name + "_" + t[2].text, UnitForm::Event);
                    t[1] = Token{std::to_string(type->type), false};
                } else if (what == "instance") {
                    if (b.kind != "room" || t.size() < 4)
                        throw WriterError("usage (below a room): instance <x> <y> <object> [<key> <value>]...");
                    for (size_t i = 4; i + 1 < t.size(); i += 2)
                        if (t[i].text == "code" && t[i + 1].text != "-1")
                            AddUnit(m, t[i + 1], "ksl_RoomCC_" + b.name + "_" + std::to_string(codesInRoom++) + "_Create",
                                    UnitForm::Event);
                } else if (b.kind != "room") {
                    throw WriterError(what + " needs a room above it");
                }
                b.body.push_back(std::move(t));
            } else if (what == "unit") {
                if (t.size() != 3) throw WriterError("usage: unit <number> <code name>");
                // Neither unit nor codeunits touches the owner, so they may stand inside a block
                // without ending it.
                AddUnit(m, t[1], t[2].text, UnitForm::Event);
            } else if (what == "codeunits") {
                if (t.size() != 2) throw WriterError("usage: codeunits <count>");
                m.unitCount = Integer<int32_t>(t[1]);
            } else {
                m.plain.push_back(std::move(t));
                owner = Owner::None;
            }
        } catch (const WriterError& e) {
            throw WriterError(file.filename().string() + " line " + std::to_string(number) + ": " + e.what());
        }
    }
    // Checked last because codeunits may come after the units it covers. The map is sorted, so its
    // last key is the highest number: a count of 10 allows 0 to 9. Without codeunits the count is
    // 0 and any unit throws.
    if (!m.units.empty() && m.units.rbegin()->first >= m.unitCount)
        throw WriterError("code unit " + std::to_string(m.units.rbegin()->first) + " is beyond the " +
                          std::to_string(m.unitCount) + " units of codeunits");
    return m;
}

}  // namespace assets
