/*
 * Turns descriptions of sprites, backgrounds, fonts, paths and time lines into archive chunks, one
 * chunk per call of WriteAssetChunk, which picks the encoder by tag and leaves shaders to
 * WriteShaders. Output is positional: fields go to the Writer in record order, so moving a write
 * changes the format. Records that point at other records do so through labels, taken first,
 * referenced, and placed where the target is written. Images are references into the page entry
 * table, checked by RefEntry. Contradictory input throws WriterError, by which time part of a
 * chunk may already have been written.
 */
#include "Archive_Assets.h"

#include <algorithm>

#include "Sprite/Sprite_SkeletonScramble.h"

namespace archive {

namespace {

// An action takes 14 words of 32 bits, 56 bytes in all; a time line fills in just one of them.
constexpr int kActionWords = 14;
constexpr int kActionCodeWord = 8;  // the word at byte 32: the code unit
constexpr int kCharacterTableLength = 256;

// The entry references of the chunk being written.
struct Entries {
    // Both members are borrowed, so an Entries must not outlive the WriteAssetChunk call that
    // builds it.
    const PageEntryTable& table;
    const ImageEntryFn& images;
};

// Writes one word for an image: zero for none, otherwise a reference to the entry's label. A set
// image name wins over the index, and the index it yields passes through the same checks. The text
// in what only serves to start the error message.
void RefEntry(Writer& w, const Entries& entries, const EntryRef& ref, const std::string& what)
{
    const int32_t index = ref.image.empty() ? ref.index : entries.images(ref.image);
    if (index == kNoPageEntry) {
        w.U32(0);
        return;
    }
    if (index < 0 || static_cast<size_t>(index) >= entries.table.Count())
        throw WriterError(what + ": there is no page entry " + std::to_string(index));
    w.Ref(entries.table.LabelOf(static_cast<size_t>(index)));
}

// One mask as rows of ceil(width / 8) bytes, most significant bit first.
void WriteMask(Writer& w, const SpriteDesc& s, const std::vector<std::string>& rows)
{
    if (rows.size() != static_cast<size_t>(s.height))
        throw WriterError("sprite \"" + s.name + "\": a mask needs " + std::to_string(s.height) + " rows");
    for (const std::string& row : rows) {
        if (row.size() != static_cast<size_t>(s.width))
            throw WriterError("sprite \"" + s.name + "\": a mask row needs " + std::to_string(s.width) + " characters");
        // A row is padded with zero bits to a whole byte. With width 10, "X........X" gives two
        // bytes: 0x80 for column 0, then 0x40 for column 9, which is bit k = 1 of the second byte.
        for (size_t x = 0; x < row.size(); x += 8) {
            uint8_t byte = 0;
            for (size_t k = 0; k < 8 && x + k < row.size(); ++k)
                if (row[x + k] == 'X') byte |= static_cast<uint8_t>(0x80u >> k);
            w.U8(byte);
        }
    }
}

// Writes the common header, then a body chosen by kind. Kinds other than 0 return early, so frames
// and masks are written for kind 0 alone.
void WriteSprite(Writer& w, const SpriteDesc& s, const Entries& entries, uint32_t major)
{
    const bool layerMode = major >= 2;
    w.Str(s.name);
    w.I32(s.width);
    w.I32(s.height);
    // The box goes out as left, right, bottom, top, not in the order the description declares it.
    // The default edges are inclusive: a width of 32 gives left 0 and right 31.
    w.I32(s.left.value_or(0));
    w.I32(s.right.value_or(s.width - 1));
    w.I32(s.bottom.value_or(s.height - 1));
    w.I32(s.top.value_or(0));
    w.U32(s.transparent ? 1 : 0);
    w.U32(s.smooth ? 1 : 0);
    w.U32(s.preload ? 1 : 0);
    w.I32(s.boxMode);
    w.U32(s.precise ? 1 : 0);
    w.I32(s.xOrigin);
    w.I32(s.yOrigin);
    uint32_t countSoFar = 0;
    // The extended form has -1 where the short form has its frame count, which is how the two are
    // told apart. Speed and its type are added only from major version 2.
    if (s.extended) {
        w.I32(-1);
        w.U32(s.version);
        w.I32(s.kind);
        if (layerMode) {
            w.F32(s.speed);
            w.I32(s.speedType);
        }
    } else {
        if (s.kind != 0) throw WriterError("sprite \"" + s.name + "\": only the extended form has a kind");
        countSoFar = static_cast<uint32_t>(s.frames.size());
        w.U32(countSoFar);
    }
    if (s.kind == 1) {
        w.U32(0);
        for (uint8_t b : s.vectorData) w.U8(b);
        w.Align(4);
        return;
    }
    if (s.kind == 2) {
        w.U32(0);
        // Scrambling works in place, so it runs on copies and leaves the description unchanged.
        // The page bytes further down are written as they are.
        std::string json = s.skeletonJson;
        std::string atlas = s.skeletonAtlas;
        SkeletonScramble_Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
        SkeletonScramble_Scramble(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
        w.U32(static_cast<uint32_t>(json.size()));
        w.U32(static_cast<uint32_t>(atlas.size()));
        w.U32(static_cast<uint32_t>(s.skeletonPage.size()));
        w.U32(s.pageWidth);
        w.U32(s.pageHeight);
        for (char c : json) w.U8(static_cast<uint8_t>(c));
        for (char c : atlas) w.U8(static_cast<uint8_t>(c));
        for (uint8_t b : s.skeletonPage) w.U8(b);
        w.Align(4);
        return;
    }
    if (s.kind != 0) {
        // Other kinds carry nothing the runner reads: the word before their data only.
        w.U32(0);
        return;
    }
    // An extended sprite has not stored its frame count yet, so in layer mode it goes here. Before
    // major version 2 the form has no word for it, and frames are refused rather than dropped.
    if (countSoFar == 0) {
        if (layerMode) w.U32(static_cast<uint32_t>(s.frames.size()));
        else if (!s.frames.empty())
            throw WriterError("sprite \"" + s.name + "\": the extended form carries frames only from major version 2");
    }
    for (const EntryRef& frame : s.frames) RefEntry(w, entries, frame, "sprite \"" + s.name + "\"");
    w.U32(static_cast<uint32_t>(s.masks.size()));
    for (const auto& mask : s.masks) WriteMask(w, s, mask);
    // Mask rows are single bytes, so their total need not be a multiple of four.
    w.Align(4);
}

void WriteBackground(Writer& w, const BackgroundDesc& b, const Entries& entries)
{
    w.Str(b.name);
    w.U32(b.transparent ? 1 : 0);
    w.U32(b.smooth ? 1 : 0);
    w.U32(b.preload ? 1 : 0);
    RefEntry(w, entries, b.entry, "background \"" + b.name + "\"");
    w.U32(b.tileVersion);
    // Below version 2 the record ends here, and tile fields set in the description are ignored.
    if (b.tileVersion < 2) return;
    // 4 tiles of 3 frames need 12 ids. A negative framesPerTile counts as 0, so it cannot turn
    // into a huge unsigned size.
    if (b.tileIds.size() != static_cast<size_t>(b.tileCount) * static_cast<size_t>(std::max(b.framesPerTile, 0)))
        throw WriterError("background \"" + b.name + "\": the tile set needs tile count x frames per tile ids");
    for (int32_t v : {b.tileWidth, b.tileHeight, b.borderX, b.borderY, b.columns, b.framesPerTile, b.tileCount})
        w.I32(v);
    w.U32(0);
    w.U64(b.frameTime);
    for (uint32_t id : b.tileIds) w.U32(id);
}

// Works in two passes: the font records with their tables of glyph references, then the glyphs
// themselves. The sorted glyphs and their labels are kept per font because both passes need them
// in the same order.
void WriteFonts(Writer& w, const std::vector<std::optional<FontDesc>>& fonts, const AssetsDesc& assets,
                const Entries& entries)
{
    w.BeginChunk("FONT");
    std::vector<Label> slots;
    // An unset font keeps its place in the list as kNone, so the indices of later fonts do not
    // shift.
    for (const auto& f : fonts) slots.push_back(f ? w.NewLabel() : kNone);
    w.List(slots);
    std::vector<std::vector<GlyphDesc>> sorted(fonts.size());
    std::vector<std::vector<Label>> glyphLabels(fonts.size());
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (!fonts[i]) continue;
        const FontDesc& f = *fonts[i];
        sorted[i] = f.glyphs;
        std::stable_sort(sorted[i].begin(), sorted[i].end(),
                         [](const GlyphDesc& a, const GlyphDesc& b) { return a.character < b.character; });
        // After sorting, equal characters are neighbours, so comparing adjacent pairs finds any
        // duplicate.
        for (size_t g = 1; g < sorted[i].size(); ++g)
            if (sorted[i][g].character == sorted[i][g - 1].character)
                throw WriterError("font \"" + f.name + "\": character " + std::to_string(sorted[i][g].character) +
                                  " has two glyphs");
        glyphLabels[i] = w.NewLabels(sorted[i].size());
        w.Align(4);
        w.Place(slots[i]);
        w.Str(f.name);
        w.Str(f.face);
        w.I32(f.size);
        w.U32(f.bold ? 1 : 0);
        w.U32(f.italic ? 1 : 0);
        // Packs three fields: first in the low 16 bits, charset from bit 16, antialias plus one
        // from bit 24. The plus one leaves a zero top byte to mean "not stored". First 32, charset
        // 1 and antialias 0 give 0x01010020.
        uint32_t word = f.first | static_cast<uint32_t>(f.charset) << 16;
        if (f.antialias >= 0) word |= static_cast<uint32_t>(f.antialias + 1) << 24;
        w.U32(word);
        w.U32(f.last);
        RefEntry(w, entries, f.entry, "font \"" + f.name + "\"");
        w.F32(f.xScale);
        w.F32(f.yScale);
        w.Count(static_cast<uint32_t>(sorted[i].size()));
        for (Label l : glyphLabels[i]) w.Ref(l);
    }
    // Unset fonts have an empty sorted list, so the inner loop passes over them.
    for (size_t i = 0; i < fonts.size(); ++i) {
        for (size_t g = 0; g < sorted[i].size(); ++g) {
            const GlyphDesc& glyph = sorted[i][g];
            w.Align(4);
            w.Place(glyphLabels[i][g]);
            for (uint16_t v : {glyph.character, glyph.x, glyph.y, glyph.width, glyph.height}) w.U16(v);
            // Signed values keep their 16-bit pattern: a shift of -2 is stored as 0xFFFE.
            w.U16(static_cast<uint16_t>(glyph.shift));
            w.U16(static_cast<uint16_t>(glyph.offset));
            w.U16(static_cast<uint16_t>(glyph.kerning.size()));
            for (const auto& [other, amount] : glyph.kerning) {
                w.U16(other);
                w.U16(static_cast<uint16_t>(amount));
            }
        }
    }
    // The character table of sprite fonts: the chunk's last 512 bytes.
    uint16_t table[kCharacterTableLength];
    for (int i = 0; i < kCharacterTableLength; ++i) table[i] = static_cast<uint16_t>(i < 128 ? i : '?');
    // Overrides replace the defaults in list order, so the last pair for a position wins. Position
    // 255 is the highest accepted.
    for (const auto& [position, character] : assets.characters) {
        if (position >= static_cast<uint32_t>(kCharacterTableLength))
            throw WriterError("the character table has 256 positions, not " + std::to_string(position + 1));
        table[position] = character;
    }
    // Alignment comes before the table, and nothing may be written after it, because its place is
    // counted from the chunk's end.
    w.Align(4);
    for (uint16_t c : table) w.U16(c);
    w.EndChunk();
}

void WritePath(Writer& w, const PathDesc& p)
{
    w.Str(p.name);
    w.U32(p.kind);
    w.U32(p.closed ? 1 : 0);
    w.U32(p.precision);
    w.Count(static_cast<uint32_t>(p.points.size()));
    for (const PathPointDesc& point : p.points) {
        w.F32(point.x);
        w.F32(point.y);
        w.F32(point.speed);
    }
}

// Writes a table of steps and event references, then the events in the same order. Sorting a copy
// first puts steps 30 and 10 out as 10, 30 and brings duplicates together for the check.
void WriteTimeLine(Writer& w, const TimeLineDesc& t)
{
    std::vector<MomentDesc> moments = t.moments;
    std::stable_sort(moments.begin(), moments.end(), [](const MomentDesc& a, const MomentDesc& b) { return a.step < b.step; });
    for (size_t k = 1; k < moments.size(); ++k)
        if (moments[k].step == moments[k - 1].step)
            throw WriterError("time line \"" + t.name + "\": step " + std::to_string(moments[k].step) + " has two moments");
    w.Str(t.name);
    w.Count(static_cast<uint32_t>(moments.size()));
    const std::vector<Label> events = w.NewLabels(moments.size());
    for (size_t k = 0; k < moments.size(); ++k) {
        w.I32(moments[k].step);
        w.Ref(events[k]);
    }
    // Each moment's event: an action list of one action.
    for (size_t k = 0; k < moments.size(); ++k) {
        w.Place(events[k]);
        w.Count(1);
        const Label action = w.NewLabel();
        w.Ref(action);
        w.Place(action);
        // Words other than the code unit are zero.
        for (int word = 0; word < kActionWords; ++word) w.I32(word == kActionCodeWord ? moments[k].codeUnit : 0);
    }
}

// Shared frame for chunks that are a plain list of records. The second function dereferences
// items[i], so it relies on ListOf calling it only for indices the first one accepts.
template <class T, class Fn>
void WriteList(Writer& w, const char* tag, const std::vector<std::optional<T>>& items, Fn write)
{
    w.BeginChunk(tag);
    w.ListOf(
        items.size(), [&](size_t i) { return items[i].has_value(); }, [&](size_t i) { write(*items[i]); });
    w.EndChunk();
}

}  // namespace

// A list that is set but empty still yields its tag. These conditions must match those in
// WriteAssetChunk, or a tag named here would be refused there.
std::vector<std::string> AssetChunkTags(const AssetsDesc& a)
{
    std::vector<std::string> tags;
    if (a.sprites) tags.push_back("SPRT");
    if (a.backgrounds) tags.push_back("BGND");
    if (a.paths) tags.push_back("PATH");
    if (a.fonts || !a.characters.empty()) tags.push_back("FONT");
    if (a.timeLines) tags.push_back("TMLN");
    if (a.shaders) tags.push_back("SHDR");
    return tags;
}

bool WriteAssetChunk(Writer& w, const std::string& tag, const AssetsDesc& a, const PageEntryTable& table,
                     uint32_t major, const ImageEntryFn& imageEntry)
{
    const Entries entries{table, imageEntry};
    if (tag == "SPRT" && a.sprites) {
        WriteList(w, "SPRT", *a.sprites, [&](const SpriteDesc& s) { WriteSprite(w, s, entries, major); });
    } else if (tag == "BGND" && a.backgrounds) {
        WriteList(w, "BGND", *a.backgrounds, [&](const BackgroundDesc& b) { WriteBackground(w, b, entries); });
    } else if (tag == "FONT" && (a.fonts || !a.characters.empty())) {
        // Character overrides alone are enough for a "FONT" chunk: it then has an empty font list
        // followed by the table.
        WriteFonts(w, a.fonts ? *a.fonts : std::vector<std::optional<FontDesc>>{}, a, entries);
    } else if (tag == "PATH" && a.paths) {
        WriteList(w, "PATH", *a.paths, [&](const PathDesc& p) { WritePath(w, p); });
    } else if (tag == "TMLN" && a.timeLines) {
        WriteList(w, "TMLN", *a.timeLines, [&](const TimeLineDesc& t) { WriteTimeLine(w, t); });
    } else if (tag == "SHDR" && a.shaders) {
        WriteShaders(w, *a.shaders);
    } else {
        return false;
    }
    return true;
}

void InternAssetTexts(Writer& w, const AssetsDesc& a)
{
    // Skips absent lists and unset items, and works for any description type with a name.
    auto names = [&](const auto& list) {
        if (!list) return;
        for (const auto& item : *list)
            if (item) w.Intern(item->name);
    };
    names(a.sprites);
    names(a.backgrounds);
    names(a.paths);
    names(a.timeLines);
    names(a.fonts);
    if (a.shaders) InternShaderTexts(w, *a.shaders);
    // Faces are the one text besides names that the encoders above pass to Str. Skeleton texts are
    // left out because they are written inline in the sprite record.
    if (a.fonts)
        for (const auto& f : *a.fonts)
            if (f) w.Intern(f->face);
}

}  // namespace archive
