// Encoders of the asset chunks: sprites ("SPRT"), backgrounds ("BGND"),
// fonts ("FONT"), paths ("PATH") and time lines ("TMLN"), in the record
// forms the runner's readers take (Sprite/Sprite_Main.h,
// Background/Background_Main.h, Font/Font_Main.h, Path/Path_Main.h,
// TimeLine/TimeLine_Main.h). Frames, background images and font images are
// texture-page entries of "TPAG", named by their index in the entry table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Archive_Chunks.h"
#include "Archive_Shaders.h"
#include "Archive_Writer.h"

namespace archive {

constexpr int32_t kNoPageEntry = -1;

// A texture-page entry: by its index in the entry table, or by the name of
// an image packed onto the pages (Archive_Pages.h).
struct EntryRef {
    int32_t index = kNoPageEntry;
    std::string image;  // when set, the index is unused
};
// The entry index of a packed image's name; throws WriterError for a name
// no image has.
using ImageEntryFn = std::function<int32_t(const std::string& image)>;

struct SpriteDesc {
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    // The box in frame pixels; unset edges default to the whole frame.
    std::optional<int32_t> left, top, right, bottom;
    bool transparent = true;
    bool smooth = false;
    bool preload = true;
    bool precise = false;
    int32_t boxMode = 0;
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
    bool extended = true;  // the form with version and kind (the game's)
    uint32_t version = 1;
    int32_t kind = 0;
    float speed = 15.0f;
    int32_t speedType = 0;
    std::vector<EntryRef> frames;  // one per frame
    // Masks as rows of text ('X' solid), each height rows of width characters.
    std::vector<std::vector<std::string>> masks;
    // Kind 1: the vector data block (Archive_Vector.h builds one).
    std::vector<uint8_t> vectorData;
    // Kind 2: the skeleton and atlas texts (written scrambled) and the page
    // as PNG bytes with the size the atlas was made for.
    std::string skeletonJson;
    std::string skeletonAtlas;
    std::vector<uint8_t> skeletonPage;
    uint32_t pageWidth = 0;
    uint32_t pageHeight = 0;
};

struct BackgroundDesc {
    std::string name;
    bool transparent = false;
    bool smooth = false;
    bool preload = false;
    EntryRef entry;
    uint32_t tileVersion = 0;  // 2 and above: the tile set follows
    int32_t tileWidth = 0, tileHeight = 0, borderX = 0, borderY = 0, columns = 0;
    int32_t framesPerTile = 0, tileCount = 0;
    uint64_t frameTime = 0;
    std::vector<uint32_t> tileIds;  // tile count x frames per tile
};

struct GlyphDesc {
    uint16_t character = 0;
    uint16_t x = 0, y = 0, width = 0, height = 0;
    int16_t shift = 0, offset = 0;
    std::vector<std::pair<uint16_t, int16_t>> kerning;
};

struct FontDesc {
    std::string name;
    std::string face;
    int32_t size = 12;
    bool bold = false;
    bool italic = false;
    uint16_t first = 32;
    uint32_t last = 127;
    uint8_t charset = 0;
    int32_t antialias = -1;  // -1: not stored
    EntryRef entry;
    float xScale = 1.0f;
    float yScale = 1.0f;
    std::vector<GlyphDesc> glyphs;  // written in ascending character order
};

struct PathPointDesc {
    float x = 0, y = 0, speed = 100;
};
struct PathDesc {
    std::string name;
    uint32_t kind = 0;  // 1 smooth
    bool closed = true;
    uint32_t precision = 4;
    std::vector<PathPointDesc> points;
};

struct MomentDesc {
    int32_t step = 0;
    int32_t codeUnit = 0;  // the code unit of its one action
};
struct TimeLineDesc {
    std::string name;
    std::vector<MomentDesc> moments;  // written in ascending step order
};

struct AssetsDesc {
    std::optional<std::vector<std::optional<SpriteDesc>>> sprites;
    std::optional<std::vector<std::optional<BackgroundDesc>>> backgrounds;
    std::optional<std::vector<std::optional<FontDesc>>> fonts;
    std::optional<std::vector<std::optional<PathDesc>>> paths;
    std::optional<std::vector<std::optional<TimeLineDesc>>> timeLines;
    std::optional<std::vector<std::optional<ShaderDesc>>> shaders;
    // The sprite-font character table by position (unset: the identity for
    // 0 to 127 and '?' above).
    std::vector<std::pair<uint32_t, uint16_t>> characters;
};

// The tags of the chunks the description has.
std::vector<std::string> AssetChunkTags(const AssetsDesc& assets);
// Writes the chunk of that tag; false for a tag that is none of them. major
// is the header's major version (2 and above: layer mode).
bool WriteAssetChunk(Writer& w, const std::string& tag, const AssetsDesc& assets, const PageEntryTable& entries,
                     uint32_t major, const ImageEntryFn& imageEntry);
// Interns every text the chunks refer to.
void InternAssetTexts(Writer& w, const AssetsDesc& assets);

}  // namespace archive
