#include "Assets_Output.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Archive_Description.h"
#include "Assets_Art.h"
#include "Assets_Font.h"
#include "Assets_Sound.h"
#include "Graphics/Graphics_Image.h"
#include "Memory/Memory_Manager.h"

namespace assets {

namespace {

using archive::Token;
using archive::WriterError;

// The order in which the kinds are written, with the header namespace of each.
struct Kind {
    const char* name;
    const char* space;
};
constexpr Kind kKinds[] = {{"script", "script"}, {"object", "object"}, {"room", "room"},
                           {"sound", "sound"},   {"font", "font"}};

std::vector<uint8_t> EncodePng(const Frame& f)
{
    size_t size = 0;
    uint8_t* png = PNG_Encode(f.rgba.data(), f.width, f.height, PixelOrder::RGBA, &size);
    if (!png) throw WriterError("a frame could not be encoded as PNG");
    std::vector<uint8_t> bytes(png, png + size);
    MEM_FREE(png);
    return bytes;
}

// The first frame of every sprite, each shrunk into a cell of a grid.
void WriteContactSheet(const std::vector<std::pair<std::string, Frame>>& firsts, const std::filesystem::path& file)
{
    constexpr int32_t kCell = 96, kColumns = 16;
    const int32_t rows = std::max<int32_t>(1, (static_cast<int32_t>(firsts.size()) + kColumns - 1) / kColumns);
    Frame sheet;
    sheet.width = kCell * kColumns;
    sheet.height = kCell * rows;
    sheet.rgba.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 0);
    // A dark checker shows what is transparent.
    for (int32_t y = 0; y < sheet.height; ++y)
        for (int32_t x = 0; x < sheet.width; ++x) {
            uint8_t* p = &sheet.rgba[(static_cast<size_t>(y) * sheet.width + x) * 4];
            const uint8_t v = ((x / 8 + y / 8) & 1) ? 40 : 56;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    for (size_t i = 0; i < firsts.size(); ++i) {
        const Frame& f = firsts[i].second;
        const int32_t ox = static_cast<int32_t>(i % kColumns) * kCell, oy = static_cast<int32_t>(i / kColumns) * kCell;
        const double scale = std::min(1.0, (kCell - 4.0) / std::max(f.width, f.height));
        const int32_t w = std::max(1, static_cast<int32_t>(f.width * scale)), h = std::max(1, static_cast<int32_t>(f.height * scale));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t sx = std::min(f.width - 1, static_cast<int32_t>(x / scale));
                const int32_t sy = std::min(f.height - 1, static_cast<int32_t>(y / scale));
                const uint8_t* s = &f.rgba[(static_cast<size_t>(sy) * f.width + sx) * 4];
                uint8_t* d = &sheet.rgba[(static_cast<size_t>(oy + 2 + y) * sheet.width + ox + 2 + x) * 4];
                for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * s[3] + d[c] * (255 - s[3])) / 255);
            }
    }
    archive::WriteFileBytes(file, EncodePng(sheet));
}

// The bounds of the pixels with alpha above 0; false for an empty frame.
bool AlphaBounds(const Frame& f, int32_t* l, int32_t* t, int32_t* r, int32_t* b)
{
    *l = f.width, *t = f.height, *r = -1, *b = -1;
    for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x)
            if (f.rgba[(static_cast<size_t>(y) * f.width + x) * 4 + 3] > 0) {
                *l = std::min(*l, x), *r = std::max(*r, x), *t = std::min(*t, y), *b = std::max(*b, y);
            }
    return *r >= 0;
}

class Expander {
public:
    explicit Expander(const Manifest& m)
    {
        for (const SpriteEntry& s : m.sprites) Define("sprite", s.index, s.name);
        for (const Block& b : m.blocks) Define(b.kind, b.index, b.name);
    }

    // An unquoted word that is an asset's name becomes its index.
    Line Resolve(Line line, size_t from) const
    {
        for (size_t i = from; i < line.size(); ++i) {
            if (line[i].quoted) continue;
            auto it = m_index.find(line[i].text);
            if (it != m_index.end()) line[i].text = std::to_string(it->second);
        }
        return line;
    }

    const std::map<std::string, int32_t>& Indexes() const { return m_index; }

private:
    void Define(const std::string& kind, int32_t index, const std::string& name)
    {
        if (index < 0) throw WriterError(kind + " " + name + ": an index is 0 or more");
        if (!m_slots[kind].emplace(index, name).second)
            throw WriterError(kind + " " + std::to_string(index) + " is both " + m_slots[kind][index] + " and " + name);
        if (!m_index.emplace(name, index).second) throw WriterError("the name " + name + " is given twice");
    }

    std::map<std::string, std::map<int32_t, std::string>> m_slots;
    std::map<std::string, int32_t> m_index;
};

void Emit(std::ostringstream& out, const Line& line) { out << JoinLine(line) << '\n'; }

void EmitRoomBody(std::ostringstream& out, const Expander& x, const Block& room, int32_t* nextInstanceId,
                  int32_t* nextLayerId)
{
    std::vector<int32_t> pending;  // instances placed on the instances layer above
    bool onInstancesLayer = false;
    auto flush = [&]() {
        if (onInstancesLayer) {
            Line l{Token{"layerinstances", false}};
            for (int32_t id : pending) l.push_back(Token{std::to_string(id), false});
            Emit(out, l);
        }
        pending.clear();
        onInstancesLayer = false;
    };
    for (const Line& raw : room.body) {
        Line t = x.Resolve(raw, 1);
        const std::string& what = t[0].text;
        if (what == "layer") {
            if (t.size() < 4) throw WriterError(room.name + ": usage: layer <name> <type> <depth> [<key> <value>]...");
            flush();
            t.insert(t.begin() + 2, Token{std::to_string((*nextLayerId)++), false});
            onInstancesLayer = t[3].text == "instances";
            Emit(out, t);
        } else if (what == "instance") {
            const int32_t id = (*nextInstanceId)++;
            t.insert(t.begin() + 4, Token{std::to_string(id), false});
            if (onInstancesLayer) pending.push_back(id);
            Emit(out, t);
        } else {
            Emit(out, t);
        }
    }
    flush();
}

// A font: its head as the manifest gives it, the atlas of its glyphs as an
// image and a glyph statement per character.
void EmitFont(std::ostringstream& out, const Block& b, const std::filesystem::path& artDir)
{
    if (b.head.size() < 4) throw WriterError("usage: font <index> <name> <face> <size> [<key> <value>]...");
    bool bold = false, italic = false, antialias = true;
    uint32_t first = 32, last = 127;
    // Sizes are points at 96 dots per inch; key pixels rasterises at another
    // size (the archive keeps the points), where the face the game was laid
    // out for measures differently from Liberation Sans.
    const int32_t points = archive::Integer<int32_t>(b.head[3]);
    int32_t pixels = std::max(1, (points * 4 + 1) / 3);
    Line head(b.head.begin(), b.head.begin() + 4);
    for (size_t i = 4; i + 1 < b.head.size(); i += 2) {
        const std::string& key = b.head[i].text;
        const Token& v = b.head[i + 1];
        if (key == "bold") bold = archive::Integer<int32_t>(v) != 0;
        else if (key == "italic") italic = archive::Integer<int32_t>(v) != 0;
        else if (key == "antialias") antialias = archive::Integer<int32_t>(v) != 0;
        else if (key == "first") first = archive::Integer<uint16_t>(v);
        else if (key == "last") last = archive::Integer<uint32_t>(v);
        if (key == "pixels") pixels = std::max(1, archive::Integer<int32_t>(v));
        else head.insert(head.end(), {b.head[i], v});
    }
    const RasterFont font = RasteriseFont(LiberationFace(bold, italic), pixels, first, last, antialias);
    const std::string image = b.name + "_atlas";
    archive::WriteFileBytes(artDir / (image + ".png"), EncodePng(font.atlas));
    out << "image " << image << ' ' << image << ".png\n";
    head.push_back(Token{"entry", false});
    head.push_back(Token{image, false});
    Emit(out, head);
    for (const GlyphCell& g : font.glyphs)
        out << "glyph " << g.character << ' ' << g.x << ' ' << g.y << ' ' << g.width << ' ' << g.height << ' '
            << g.shift << ' ' << g.offset << '\n';
}

// A piece of music, encoded by music_tool; made again only when its
// arguments or the tool changed since the file was written.
void MakeMusic(const std::filesystem::path& musicTool, const std::filesystem::path& file, const std::string& seed,
               const std::string& seconds)
{
    if (musicTool.empty()) throw WriterError("music needs music_tool (the third argument of asset_tool)");
    const std::string args = seed + " " + seconds + "\n";
    const std::filesystem::path stamp = file.string() + ".args";
    std::error_code ec;
    if (std::filesystem::exists(file, ec) && std::filesystem::exists(stamp, ec) &&
        std::filesystem::last_write_time(musicTool, ec) <= std::filesystem::last_write_time(file, ec)) {
        const std::vector<uint8_t> old = archive::ReadFileBytes(stamp);
        if (std::string(old.begin(), old.end()) == args) return;
    }
    std::string tool = musicTool.string(), out = file.string(), s1 = seed, s2 = seconds;
    char* argv[] = {tool.data(), out.data(), s1.data(), s2.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ) != 0)
        throw WriterError("cannot start " + tool);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw WriterError("music_tool failed on " + out);
    archive::WriteFileBytes(stamp, std::vector<uint8_t>(args.begin(), args.end()));
}

// A sound: synthesised (synth <style> seconds <s> [pitch <p>]) as WAV, or
// music (music <seed> seconds <s>) as Ogg; its data goes to the audio entry
// audioIndex. Other keys (volume, group ...) pass to the writer.
void EmitSound(std::ostringstream& out, const Block& b, const std::filesystem::path& artDir,
               const std::filesystem::path& musicTool, int32_t audioIndex, std::vector<std::string>* audioFiles)
{
    std::string synth, music, seconds = "1";
    double pitch = 1;
    Line keys;
    for (size_t i = 2; i + 1 < b.head.size(); i += 2) {
        const std::string& key = b.head[i].text;
        const Token& v = b.head[i + 1];
        if (key == "synth") synth = v.text;
        else if (key == "music") music = v.text;
        else if (key == "seconds") seconds = v.text;
        else if (key == "pitch") pitch = archive::Real(v);
        else keys.push_back(b.head[i]), keys.push_back(v);
    }
    if (synth.empty() == music.empty()) throw WriterError(b.name + ": a sound is either synth or music");
    const double length = archive::Real(Token{seconds, false});
    if (!(length > 0 && length <= 600)) throw WriterError(b.name + ": a sound lasts more than 0 and at most 600 seconds");
    std::string file;
    Line head{Token{"sound", false}, Token{b.name, false}};
    if (!synth.empty()) {
        file = b.name + ".wav";
        archive::WriteFileBytes(artDir / file, EncodeWav(SynthesiseEffect(synth, length, pitch), kEffectRate));
        head.push_back(Token{file, false});
    } else {
        file = b.name + ".ogg";
        MakeMusic(musicTool, artDir / file, music, seconds);
        head.insert(head.end(), {Token{file, false}, Token{"kind", false}, Token{"compressed", false},
                                 Token{"type", false}, Token{".ogg", false}});
    }
    head.insert(head.end(), keys.begin(), keys.end());
    head.push_back(Token{"audio", false});
    head.push_back(Token{std::to_string(audioIndex), false});
    Emit(out, head);
    audioFiles->push_back(file);
}

std::string UnitDeclaration(const CodeUnit& u)
{
    return u.form == UnitForm::Script
               ? "RValue* " + u.name + "(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)"
               : "void " + u.name + "(CInstance* self, CInstance* other)";
}

}  // namespace

Outputs MakeOutputs(const Manifest& m, const std::filesystem::path& artDir, const std::filesystem::path& musicTool)
{
    Expander x(m);
    Outputs o;
    std::ostringstream d;
    d << "# Written by asset_tool from the game's asset manifest.\n";
    bool roomOrderGiven = false;
    for (const Line& l : m.plain) {
        if (l.size() >= 2 && l[0].text == "header" && l[1].text == "room") roomOrderGiven = true;
        Emit(d, x.Resolve(l, 1));
    }
    std::vector<const Block*> rooms;
    for (const Block& b : m.blocks)
        if (b.kind == "room") rooms.push_back(&b);
    std::sort(rooms.begin(), rooms.end(), [](const Block* a, const Block* b) { return a->index < b->index; });
    if (!roomOrderGiven && !rooms.empty()) {
        d << "header room";
        for (const Block* r : rooms) d << ' ' << r->index;
        d << '\n';
    }

    // Sprites: the art first (its images), then the sprites in index order.
    std::filesystem::create_directories(artDir);
    std::vector<const SpriteEntry*> sprites;
    for (const SpriteEntry& s : m.sprites) sprites.push_back(&s);
    std::sort(sprites.begin(), sprites.end(), [](auto a, auto b) { return a->index < b->index; });
    std::ostringstream sd;
    std::vector<std::pair<std::string, Frame>> firsts;
    int32_t slot = 0;
    for (const SpriteEntry* s : sprites) {
        for (; slot < s->index; ++slot) sd << "sprite empty\n";
        ++slot;
        const std::vector<Frame> frames = DrawSprite(*s);
        Line head{Token{"sprite", false}, Token{s->name, false}, Token{std::to_string(s->width), false},
                  Token{std::to_string(s->height), false}};
        Line keys = x.Resolve(s->writerKeys, 0);
        head.insert(head.end(), keys.begin(), keys.end());
        // A precise sprite without a box gets the bounds of its art.
        if (s->precise && s->left < 0 && s->right < 0 && s->top < 0 && s->bottom < 0) {
            int32_t l = s->width, t = s->height, r = -1, b = -1;
            for (const Frame& f : frames) {
                int32_t fl, ft, fr, fb;
                if (!AlphaBounds(f, &fl, &ft, &fr, &fb)) continue;
                l = std::min(l, fl), t = std::min(t, ft), r = std::max(r, fr), b = std::max(b, fb);
            }
            if (r >= 0)
                for (auto [k, v] : {std::pair{"left", l}, {"top", t}, {"right", r}, {"bottom", b}}) {
                    head.push_back(Token{k, false});
                    head.push_back(Token{std::to_string(v), false});
                }
        }
        Emit(sd, head);
        Line frameLine{Token{"spriteframes", false}};
        for (size_t i = 0; i < frames.size(); ++i) {
            const std::string image = s->name + "_" + std::to_string(i);
            const std::string file = image + ".png";
            archive::WriteFileBytes(artDir / file, EncodePng(frames[i]));
            d << "image " << image << ' ' << file << '\n';
            frameLine.push_back(Token{image, false});
        }
        Emit(sd, frameLine);
        if (s->precise)
            for (const Frame& f : DrawMasks(*s)) {
                Line mask{Token{"spritemask", false}};
                for (std::string& row : MaskRows(f)) mask.push_back(Token{std::move(row), false});
                Emit(sd, mask);
            }
        firsts.emplace_back(s->name, frames.front());
    }
    d << sd.str();
    WriteContactSheet(firsts, artDir / "contact_sheet.png");

    // The indexed blocks, kind by kind, gaps as empty slots.
    int32_t nextInstanceId = 100000, nextLayerId = 1;
    std::vector<std::string> audioFiles;
    for (const Kind& kind : kKinds) {
        std::vector<const Block*> list;
        for (const Block& b : m.blocks)
            if (b.kind == kind.name) list.push_back(&b);
        std::sort(list.begin(), list.end(), [](auto a, auto b) { return a->index < b->index; });
        int32_t next = 0;
        for (const Block* b : list) {
            for (; next < b->index; ++next) d << kind.name << " empty\n";
            ++next;
            if (b->kind == "sound") {
                EmitSound(d, *b, artDir, musicTool, static_cast<int32_t>(audioFiles.size()), &audioFiles);
                continue;
            }
            if (b->kind == "font") {
                EmitFont(d, *b, artDir);
                continue;
            }
            Emit(d, x.Resolve(b->head, 2));
            if (b->kind == "room") EmitRoomBody(d, x, *b, &nextInstanceId, &nextLayerId);
            else
                for (const Line& l : b->body) Emit(d, x.Resolve(l, 1));
        }
    }
    for (const std::string& file : audioFiles) d << "audio " << file << '\n';
    o.description = d.str();

    // The header of indexes.
    std::ostringstream h;
    h << "// Written by asset_tool from game/assets/: the asset, object, room and\n"
         "// code-unit indexes of the game's archive. Do not edit.\n"
         "#pragma once\n\n#include <cstdint>\n\nnamespace assets {\n";
    auto space = [&](const char* name, const std::string& kind) {
        h << "namespace " << name << " {\n";
        int32_t count = 0;
        if (kind == "sprite")
            for (const SpriteEntry* s : sprites) {
                h << "inline constexpr int32_t " << s->name << " = " << s->index << ";\n";
                count = s->index + 1;
            }
        std::vector<const Block*> list;
        for (const Block& b : m.blocks)
            if (b.kind == kind) list.push_back(&b);
        std::sort(list.begin(), list.end(), [](auto a, auto b) { return a->index < b->index; });
        for (const Block* b : list) {
            h << "inline constexpr int32_t " << b->name << " = " << b->index << ";\n";
            count = b->index + 1;
        }
        h << "inline constexpr int32_t kCount = " << count << ";\n}  // namespace " << name << "\n";
    };
    space("sprite", "sprite");
    for (const Kind& k : kKinds) space(k.space, k.name);
    h << "namespace unit {\n";
    for (const auto& [n, u] : m.units) h << "inline constexpr int32_t " << u.name << " = " << n << ";\n";
    h << "inline constexpr int32_t kCount = " << m.unitCount << ";\n}  // namespace unit\n}  // namespace assets\n";
    o.indexHeader = h.str();

    // The declarations of the units: game code that defines one gets the
    // linkage the code table refers to.
    std::ostringstream u;
    u << "// Written by asset_tool from game/assets/: the code units of the game.\n"
         "// Do not edit.\n#pragma once\n\n#include \"Code/Code_Exec.h\"\n\nextern \"C\" {\n";
    for (const auto& [n, unit] : m.units) u << UnitDeclaration(unit) << ";\n";
    u << "}\n";
    o.unitHeader = u.str();

    // The table: a unit nobody has written yet is a weak reference that stays
    // null, which the runner treats as no code.
    std::ostringstream c;
    c << "// Written by asset_tool from game/assets/: the compiled-code table.\n"
         "// Do not edit.\n#include \"Code/Code_Exec.h\"\n\nextern \"C\" {\n";
    for (const auto& [n, unit] : m.units) c << "__attribute__((weak)) " << UnitDeclaration(unit) << ";\n";
    c << "}\n\nextern const int32_t g_GameCodeCount = " << m.unitCount << ";\n";
    c << "extern const COMPILED_CODE_ENTRY g_GameCodeTable[" << std::max(1, m.unitCount) << "] = {\n";
    int32_t at = 0;
    for (const auto& [n, unit] : m.units) {
        for (; at < n; ++at) c << "    {},\n";
        ++at;
        c << "    {\"" << unit.name << "\", " << unit.name << "},  // " << n << "\n";
    }
    c << "};\n";
    o.codeTable = c.str();
    o.namedUnits = static_cast<int32_t>(m.units.size());
    return o;
}

}  // namespace assets
