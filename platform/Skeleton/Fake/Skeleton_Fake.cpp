/*
 * Implements the skeleton runtime interface in memory, reading simple text in place of real atlas
 * and skeleton files: one item per line, words split by white space, lines starting with #
 * skipped. An atlas is built first and given to a reader, which parses skeleton data; skeletons
 * and animation states are then made from that data and point into it, so it must outlive them.
 * For each frame Update advances the tracks and reports events, Apply writes the pose into the
 * bones, and UpdateWorldTransform computes the matrices that the bounds and vertex methods read.
 * Files, page textures and events go through Skeleton_GetCallbacks.
 */
#include "Skeleton/Fake/Skeleton_Fake.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

namespace {

// Turns degrees into radians: 90 * kDegrees is about 1.5708.
constexpr float kDegrees = 3.14159265358979f / 180.0f;

// Shared by every object of the runtime. Nothing in this code resets it; a caller can do so
// through the reference Skeleton_FakeStats returns.
FakeSkeletonStats g_stats;

// The slot index is part of the key, so one attachment name can stand for different attachments in
// different slots. An attachment's address stays valid until a later line with the same key
// replaces it or the skin is freed.
struct FakeSkin final : SkSkin {
    // (slot index, attachment name) -> attachment, owned.
    std::map<std::pair<int32_t, std::string>, std::unique_ptr<SkAttachment>> attachments;
};

struct Key {
    float time = 0, value = 0;
};
// The keys of one property of one bone. They stay in the order of the text and are not sorted, and
// Sample scans them in that order, so the text has to list them by ascending time. The bone is an
// index into the data's bones, which is also its index in a skeleton made from that data.
struct Timeline {
    int32_t bone = 0;
    int32_t property = 0;  // 0 x, 1 y, 2 rotation, 3 xscale, 4 yscale
    std::vector<Key> keys;
};
// An event with the animation time at which Update reports it.
struct EventKey {
    float time = 0;
    SkEvent event;
};
// Update and Apply cast every track's animation to this type, so a track may only hold animations
// that came from this reader.
struct FakeAnimation final : SkAnimation {
    std::vector<Timeline> timelines;
    std::vector<EventKey> events;
};

// Holds the ownership that the base type lacks: the base's vectors are plain pointers to the same
// objects, filled in at the end of ReadSkeletonData. The objects live behind unique_ptr, so their
// addresses survive growth of the vectors while the text is being parsed.
struct FakeData final : SkSkeletonData {
    std::vector<std::unique_ptr<SkBoneData>> ownBones;
    std::vector<std::unique_ptr<SkSlotData>> ownSlots;
    std::vector<std::unique_ptr<FakeSkin>> ownSkins;
    std::vector<std::unique_ptr<FakeAnimation>> ownAnimations;
};

// Owns the bones and slots that the base's bones, slots and drawOrder point at.
struct FakeSkeleton final : SkSkeleton {
    std::vector<std::unique_ptr<SkBone>> ownBones;
    std::vector<std::unique_ptr<SkSlot>> ownSlots;
};

// Owns the entries that tracks points at. Each live track has one entry here, and an unused track
// is a null in tracks.
struct FakeState final : SkAnimationState {
    std::vector<std::unique_ptr<SkTrackEntry>> own;
};

// The atlas is borrowed and not freed with the reader. The error text lasts until the next read or
// until the reader is freed, because ReaderError hands out a pointer into this string.
struct Reader {
    SkAtlas* atlas = nullptr;
    std::string error;
};

// Since any white space separates words, a name in the text cannot contain a space. A blank line
// gives an empty list, which callers test before they look at the first word.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The whole word has to be a finite number: "1.5x", "nan" and "inf" are refused. On failure the
// output keeps its earlier value.
bool ToFloat(const std::string& s, float* out)
{
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    *out = static_cast<float>(v);
    return true;
}

// Goes through float, so "2.0" is accepted as 2, and whole numbers are exact only up to 16777216.
// The 1e9 limit keeps the cast within int32_t.
bool ToInt(const std::string& s, int32_t* out)
{
    float f;
    if (!ToFloat(s, &f) || f != std::floor(f) || std::fabs(f) > 1e9f) return false;
    *out = static_cast<int32_t>(f);
    return true;
}

// Corners of a region in its bone's space: bottom-left, upper-left,
// upper-right, bottom-right.
void RegionOffsets(SkAttachment* r)
{
    // Half sizes, so the region is centred on its own x and y. With width 10, height 4, scale 1,
    // no rotation and a position of 0,0, the corners are (-5,2), (-5,-2), (5,-2) and (5,2); the
    // bottom has the larger y.
    const float hw = r->width * r->scaleX / 2, hh = r->height * r->scaleY / 2;
    const float cs = std::cos(r->rotation * kDegrees), sn = std::sin(r->rotation * kDegrees);
    const float local[8] = {-hw, hh, -hw, -hh, hw, -hh, hw, hh};
    r->vertices.assign(8, 0.0f);
    for (int i = 0; i < 4; ++i) {
        const float x = local[2 * i], y = local[2 * i + 1];
        // Rotation turns the corner about the region's centre before the position is added. At 90
        // degrees and position 0,0 the corner (-5,2) becomes (-2,-5).
        r->vertices[2 * static_cast<size_t>(i)] = r->x + x * cs - y * sn;
        r->vertices[2 * static_cast<size_t>(i) + 1] = r->y + x * sn + y * cs;
    }
}

// Uses the same corner order as RegionOffsets, so vertex i belongs to texture coordinate i.
// Changing the order in one means changing it in the other.
void RegionUvs(SkAttachment* r, const SkAtlasRegion* region)
{
    const float uv[8] = {region->u, region->v2, region->u, region->v, region->u2, region->v, region->u2, region->v2};
    std::copy(uv, uv + 8, r->uvs);
}

// Maps a point from the bone's space to the world. With a = d = 2, b = c = 0 and the origin at
// (10,5), the point (3,1) goes to (16,7).
void Transform(const SkBone* bone, float x, float y, float* ox, float* oy)
{
    *ox = bone->a * x + bone->b * y + bone->worldX;
    *oy = bone->c * x + bone->d * y + bone->worldY;
}

// Each cross product tells on which side of one segment's line an end of the other lies; the
// segments meet when both pairs lie on opposite sides. For (0,0)-(2,2) against (0,2)-(2,0) the
// values are 4, -4, -4 and 4, so they cross. An end that just touches counts through the zero
// tests, while segments on one common line do not count.
bool SegmentsCross(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy)
{
    const auto cross = [](float ux, float uy, float vx, float vy) { return ux * vy - uy * vx; };
    const float d1 = cross(bx - ax, by - ay, cx - ax, cy - ay);
    const float d2 = cross(bx - ax, by - ay, dx - ax, dy - ay);
    const float d3 = cross(dx - cx, dy - cy, ax - cx, ay - cy);
    const float d4 = cross(dx - cx, dy - cy, bx - cx, by - cy);
    return ((d1 > 0) != (d2 > 0) || d1 == 0 || d2 == 0) && ((d3 > 0) != (d4 > 0) || d3 == 0 || d4 == 0) &&
           !(d1 == 0 && d2 == 0);
}

// Needs at least one key. Times before the first key or after the last hold that key's value, and
// times between two keys are interpolated: keys (0, 0) and (1, 10) give 2.5 at 0.25. Two keys with
// the same time make a step, with the first one's value at exactly that time and the second one's
// from then on.
float Sample(const Timeline& t, float time)
{
    if (time <= t.keys.front().time) return t.keys.front().value;
    for (size_t i = 1; i < t.keys.size(); ++i) {
        if (time <= t.keys[i].time) {
            const Key& a = t.keys[i - 1];
            const Key& b = t.keys[i];
            const float span = b.time - a.time;
            return span > 0 ? a.value + (b.value - a.value) * (time - a.time) / span : b.value;
        }
    }
    return t.keys.back().value;
}

class FakeRuntime final : public ISkeletonRuntime {
public:
    // Accepts "page name width height" and "region name x y width height", a region belonging to
    // the latest page. Any other line, or a bad number, discards the whole atlas and returns null.
    SkAtlas* CreateAtlas(const char* text, size_t length, const char* folder) override
    {
        auto atlas = std::make_unique<SkAtlas>();
        std::istringstream in(std::string(text ? text : "", text ? length : 0));
        for (std::string line; std::getline(in, line);) {
            const std::vector<std::string> w = Words(line);
            if (w.empty() || w[0][0] == '#') continue;
            if (w[0] == "page" && w.size() == 4) {
                auto* page = new SkAtlasPage;
                page->name = w[1];
                if (!ToInt(w[2], &page->width) || !ToInt(w[3], &page->height)) {
                    // Not in the atlas yet, so FreeAtlas would miss it. Its texture has not been
                    // created either, so no dispose callback is due.
                    delete page;
                    FreeAtlas(atlas.release());
                    return nullptr;
                }
                atlas->pages.push_back(page);
                // The folder and the page name are simply joined, so a folder has to end with its
                // slash.
                if (Skeleton_GetCallbacks().createPageTexture)
                    Skeleton_GetCallbacks().createPageTexture(page, (std::string(folder ? folder : "") + w[1]).c_str());
            } else if (w[0] == "region" && w.size() == 6 && !atlas->pages.empty()) {
                auto* region = new SkAtlasRegion;
                region->name = w[1];
                region->page = atlas->pages.back();
                // Added before its numbers are parsed, so that FreeAtlas also releases it when one
                // of them is bad.
                atlas->regions.push_back(region);
                if (!ToInt(w[2], &region->x) || !ToInt(w[3], &region->y) || !ToInt(w[4], &region->width) ||
                    !ToInt(w[5], &region->height)) {
                    FreeAtlas(atlas.release());
                    return nullptr;
                }
                // A page size below 1 counts as 1 to avoid a division by zero. On a page 64 wide,
                // a region at x 16 with width 32 gets u 0.25 and u2 0.75.
                const float pw = static_cast<float>(std::max(1, region->page->width));
                const float ph = static_cast<float>(std::max(1, region->page->height));
                region->u = static_cast<float>(region->x) / pw;
                region->v = static_cast<float>(region->y) / ph;
                region->u2 = static_cast<float>(region->x + region->width) / pw;
                region->v2 = static_cast<float>(region->y + region->height) / ph;
            } else {
                FreeAtlas(atlas.release());
                return nullptr;
            }
        }
        return atlas.release();
    }

    SkAtlas* CreateAtlasFromFile(const char* path) override
    {
        int32_t length = 0;
        // The buffer is released with std::free below, so the readFile callback has to return
        // memory from malloc.
        char* bytes = Skeleton_GetCallbacks().readFile ? Skeleton_GetCallbacks().readFile(path, &length) : nullptr;
        if (!bytes) return nullptr;
        std::string folder(path);
        const size_t slash = folder.find_last_of('/');
        // Keeps the slash, as CreateAtlas needs: "a/b/x.atlas" gives "a/b/", and a path without a
        // slash gives an empty folder.
        folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
        SkAtlas* atlas = CreateAtlas(bytes, static_cast<size_t>(std::max(0, length)), folder.c_str());
        std::free(bytes);
        return atlas;
    }

    void FreeAtlas(SkAtlas* atlas) override
    {
        if (!atlas) return;
        // The texture is disposed of while the page still exists, because the callback receives
        // the page itself.
        for (SkAtlasPage* page : atlas->pages) {
            if (Skeleton_GetCallbacks().disposePageTexture) Skeleton_GetCallbacks().disposePageTexture(page);
            delete page;
        }
        for (SkAtlasRegion* region : atlas->regions) delete region;
        delete atlas;
    }

    // Works on copies, so the caller keeps its own page and region. The copied region still points
    // at the caller's page and is therefore turned to the copy. No texture callback runs here, but
    // FreeAtlas later passes the page to disposePageTexture like any other.
    SkAtlas* CreateSinglePageAtlas(const SkAtlasPage& page, const SkAtlasRegion& region) override
    {
        auto* atlas = new SkAtlas;
        atlas->pages.push_back(new SkAtlasPage(page));
        atlas->regions.push_back(new SkAtlasRegion(region));
        atlas->regions[0]->page = atlas->pages[0];
        return atlas;
    }

    void* CreateJsonReader(SkAtlas* atlas) override
    {
        auto* reader = new Reader;
        reader->atlas = atlas;
        return reader;
    }
    void FreeJsonReader(void* reader) override { delete static_cast<Reader*>(reader); }
    const char* ReaderError(void* reader) override { return static_cast<Reader*>(reader)->error.c_str(); }

    // Parses in one pass, so an item can only name what stands above it: parents before children,
    // bones before slots, slots before attachments. The first bad line stops the read with null
    // and a message in the reader, and the unique_ptr frees what was built so far.
    SkSkeletonData* ReadSkeletonData(void* reader, const char* text, size_t length) override
    {
        Reader* r = static_cast<Reader*>(reader);
        r->error.clear();
        auto data = std::make_unique<FakeData>();
        std::istringstream in(std::string(text ? text : "", text ? length : 0));
        FakeSkin* skin = nullptr;
        FakeAnimation* animation = nullptr;
        int lineNumber = 0;
        // Callers return its result directly, so recording the message and leaving with null are
        // one step.
        auto fail = [&](const std::string& why) -> SkSkeletonData* {
            r->error = "line " + std::to_string(lineNumber) + ": " + why;
            return nullptr;
        };
        // Creates the default skin on first use, so a "skin default" line and attachments that
        // stand before any skin line end up in the same skin.
        auto defaultSkin = [&]() -> FakeSkin* {
            for (auto& s : data->ownSkins)
                if (s->name == "default") return s.get();
            auto s = std::make_unique<FakeSkin>();
            s->name = "default";
            data->ownSkins.push_back(std::move(s));
            return data->ownSkins.back().get();
        };
        auto slotIndex = [&](const std::string& name) {
            for (size_t i = 0; i < data->ownSlots.size(); ++i)
                if (data->ownSlots[i]->name == name) return static_cast<int32_t>(i);
            return -1;
        };
        auto boneIndex = [&](const std::string& name) {
            for (size_t i = 0; i < data->ownBones.size(); ++i)
                if (data->ownBones[i]->name == name) return static_cast<int32_t>(i);
            return -1;
        };
        for (std::string line; std::getline(in, line);) {
            ++lineNumber;
            const std::vector<std::string> w = Words(line);
            if (w.empty() || w[0][0] == '#') continue;
            const std::string& kind = w[0];
            if (kind == "bone") {
                if (w.size() != 9) return fail("bone needs 8 values");
                auto bone = std::make_unique<SkBoneData>();
                bone->name = w[1];
                // A parent has to be known already, which puts every parent ahead of its children.
                // CreateSkeleton and UpdateWorldTransform both rely on that order. A dash means no
                // parent and is accepted only for the first bone.
                if (w[2] != "-") {
                    const int32_t p = boneIndex(w[2]);
                    if (p < 0) return fail("unknown parent bone " + w[2]);
                    bone->parent = data->ownBones[static_cast<size_t>(p)].get();
                } else if (!data->ownBones.empty()) {
                    return fail("only the first bone may be a root");
                }
                if (!ToFloat(w[3], &bone->x) || !ToFloat(w[4], &bone->y) || !ToFloat(w[5], &bone->rotation) ||
                    !ToFloat(w[6], &bone->scaleX) || !ToFloat(w[7], &bone->scaleY) || !ToFloat(w[8], &bone->length))
                    return fail("bad bone number");
                data->ownBones.push_back(std::move(bone));
            } else if (kind == "slot") {
                // The words are name, bone, attachment name or a dash, and optionally red, green,
                // blue and alpha; without them the slot keeps the colour its type starts with.
                if (w.size() != 4 && w.size() != 8) return fail("slot needs 3 or 7 values");
                auto slot = std::make_unique<SkSlotData>();
                slot->name = w[1];
                const int32_t b = boneIndex(w[2]);
                if (b < 0) return fail("unknown bone " + w[2]);
                slot->bone = data->ownBones[static_cast<size_t>(b)].get();
                // The name is not checked against the skins here. If no skin has it, the lookup in
                // SetSlotsToSetupPose leaves the slot without an attachment.
                if (w[3] != "-") slot->attachmentName = w[3];
                if (w.size() == 8 && (!ToFloat(w[4], &slot->r) || !ToFloat(w[5], &slot->g) ||
                                      !ToFloat(w[6], &slot->b) || !ToFloat(w[7], &slot->a)))
                    return fail("bad slot colour");
                data->ownSlots.push_back(std::move(slot));
            } else if (kind == "skin") {
                if (w.size() != 2) return fail("skin needs a name");
                // A second "skin default" line goes back to the same skin, while any other name
                // adds a new one each time.
                if (w[1] == "default") {
                    skin = defaultSkin();
                } else {
                    auto s = std::make_unique<FakeSkin>();
                    s->name = w[1];
                    data->ownSkins.push_back(std::move(s));
                    skin = data->ownSkins.back().get();
                }
            } else if (kind == "region" || kind == "mesh" || kind == "box") {
                if (w.size() < 3) return fail("attachment needs a slot and a name");
                const int32_t slot = slotIndex(w[1]);
                if (slot < 0) return fail("unknown slot " + w[1]);
                auto a = std::make_unique<SkAttachment>();
                a->name = w[2];
                if (kind == "region") {
                    if (w.size() != 8) return fail("region needs 7 values");
                    a->type = SK_ATTACHMENT_REGION;
                    if (!ToFloat(w[3], &a->x) || !ToFloat(w[4], &a->y) || !ToFloat(w[5], &a->rotation) ||
                        !ToFloat(w[6], &a->width) || !ToFloat(w[7], &a->height))
                        return fail("bad region number");
                    // The attachment's name also names its atlas region, so a region attachment
                    // cannot be read without an atlas.
                    const SkAtlasRegion* region = FindRegion(r->atlas, w[2]);
                    if (!region) return fail("no atlas region " + w[2]);
                    a->page = region->page;
                    RegionUvs(a.get(), region);
                    RegionOffsets(a.get());
                } else {
                    int32_t n = 0;
                    // The limit keeps every vertex index within the uint16_t used for triangles:
                    // with 65535 vertices the largest index is 65534.
                    if (w.size() < 4 || !ToInt(w[3], &n) || n < 0 || n > 65535) return fail("bad vertex count");
                    // A mesh vertex is x, y, u, v; a box vertex is x, y only.
                    const size_t per = kind == "mesh" ? 4 : 2;
                    size_t at = 4;
                    // Makes the unchecked w[at++] reads below valid. A box with 4 vertices needs
                    // at least 4 + 2 * 4 = 12 words.
                    if (w.size() < at + per * static_cast<size_t>(n)) return fail("too few vertices");
                    for (int32_t i = 0; i < n; ++i) {
                        float v[4] = {};
                        for (size_t k = 0; k < per; ++k)
                            if (!ToFloat(w[at++], &v[k])) return fail("bad vertex");
                        a->vertices.push_back(v[0]);
                        a->vertices.push_back(v[1]);
                        if (per == 4) {
                            // Taken as written; they are not scaled into the atlas region.
                            a->meshUvs.push_back(v[2]);
                            a->meshUvs.push_back(v[3]);
                        }
                    }
                    if (kind == "box") {
                        a->type = SK_ATTACHMENT_BOUNDING_BOX;
                        if (at != w.size()) return fail("extra values");
                    } else {
                        a->type = SK_ATTACHMENT_MESH;
                        int32_t t = 0;
                        // The count is read and at moved past it before the size is compared. A
                        // mesh with 3 vertices and 1 triangle has its vertices in words 4 to 15
                        // and the count in word 16, so exactly 17 + 3 = 20 words are needed. The
                        // product is computed as size_t, so a huge count cannot wrap round and
                        // pass.
                        if (at >= w.size() || !ToInt(w[at++], &t) || t < 0 || w.size() != at + 3 * static_cast<size_t>(t))
                            return fail("bad triangle count");
                        for (int32_t i = 0; i < 3 * t; ++i) {
                            int32_t index = 0;
                            if (!ToInt(w[at++], &index) || index < 0 || index >= n) return fail("bad triangle index");
                            a->triangles.push_back(static_cast<uint16_t>(index));
                        }
                        // Unlike a region, a mesh may lack an atlas region of its name; it then
                        // uses the atlas's first page, or no page when there is none.
                        const SkAtlasRegion* region = FindRegion(r->atlas, w[2]);
                        a->page = region ? region->page
                                         : (r->atlas && !r->atlas->pages.empty() ? r->atlas->pages[0] : nullptr);
                    }
                }
                // Attachments go to the skin of the latest skin line, or to the default skin when
                // there has been none.
                FakeSkin* target = skin ? skin : defaultSkin();
                // A second attachment with the same slot and name replaces and frees the first.
                target->attachments[{slot, a->name}] = std::move(a);
            } else if (kind == "animation") {
                if (w.size() != 3) return fail("animation needs a name and a duration");
                auto an = std::make_unique<FakeAnimation>();
                an->name = w[1];
                if (!ToFloat(w[2], &an->duration) || an->duration < 0) return fail("bad duration");
                data->ownAnimations.push_back(std::move(an));
                // Later key and event lines belong to this animation until the next animation
                // line.
                animation = data->ownAnimations.back().get();
            } else if (kind == "key") {
                static const char* const kProperties[] = {"x", "y", "rotation", "xscale", "yscale"};
                if (!animation) return fail("key outside an animation");
                // Three leading words and at least one pair, so no timeline is stored without
                // keys. "key arm rotation 0 0 1 90" has 7 words and gives two keys.
                if (w.size() < 5 || (w.size() - 3) % 2 != 0) return fail("key needs time and value pairs");
                Timeline t;
                t.bone = boneIndex(w[1]);
                if (t.bone < 0) return fail("unknown bone " + w[1]);
                t.property = -1;
                // The position in kProperties becomes the property number, which Apply uses as an
                // index; both lists must keep the same order.
                for (int32_t i = 0; i < 5; ++i)
                    if (w[2] == kProperties[i]) t.property = i;
                if (t.property < 0) return fail("unknown property " + w[2]);
                for (size_t i = 3; i < w.size(); i += 2) {
                    Key k;
                    if (!ToFloat(w[i], &k.time) || !ToFloat(w[i + 1], &k.value)) return fail("bad key");
                    t.keys.push_back(k);
                }
                animation->timelines.push_back(std::move(t));
            } else if (kind == "event") {
                if (!animation) return fail("event outside an animation");
                if (w.size() != 6) return fail("event needs 5 values");
                EventKey e;
                // The words are time, name, whole number, number and text, a dash standing for no
                // text.
                e.event.name = w[2];
                if (!ToFloat(w[1], &e.time) || !ToInt(w[3], &e.event.intValue) || !ToFloat(w[4], &e.event.floatValue))
                    return fail("bad event number");
                if (w[5] != "-") e.event.stringValue = w[5];
                animation->events.push_back(std::move(e));
            } else {
                return fail("unknown item " + kind);
            }
        }
        if (data->ownBones.empty()) return fail("no bones");
        // The base's lists are filled only after the whole text was accepted. From here on the
        // indexes used by timelines and attachments match these lists.
        for (auto& b : data->ownBones) data->bones.push_back(b.get());
        for (auto& s : data->ownSlots) data->slots.push_back(s.get());
        for (auto& s : data->ownSkins) {
            data->skins.push_back(s.get());
            if (s->name == "default") data->defaultSkin = s.get();
        }
        for (auto& a : data->ownAnimations) data->animations.push_back(a.get());
        return data.release();
    }

    SkSkeletonData* ReadSkeletonDataFile(void* reader, const char* path) override
    {
        int32_t length = 0;
        char* bytes = Skeleton_GetCallbacks().readFile ? Skeleton_GetCallbacks().readFile(path, &length) : nullptr;
        if (!bytes) {
            static_cast<Reader*>(reader)->error = std::string("could not read ") + path;
            return nullptr;
        }
        // ReadSkeletonData clears the reader's old error, so after a successful read none is left.
        SkSkeletonData* data = ReadSkeletonData(reader, bytes, static_cast<size_t>(std::max(0, length)));
        std::free(bytes);
        return data;
    }

    // The cast back makes the delete run FakeData's destructor, which frees the bones, slots,
    // skins and animations.
    void FreeSkeletonData(SkSkeletonData* data) override { delete static_cast<FakeData*>(data); }

    // Builds bones and slots in the order of the data, so that indexes mean the same in both. Only
    // the bones get their setup pose here; slot colours and attachments are filled in by
    // SetSlotsToSetupPose. The skeleton keeps a pointer to the data and does not own it.
    SkSkeleton* CreateSkeleton(SkSkeletonData* data) override
    {
        auto* s = new FakeSkeleton;
        s->data = data;
        for (SkBoneData* bd : data->bones) {
            auto bone = std::make_unique<SkBone>();
            bone->data = bd;
            // Finds the parent's index in the data and takes the bone built at that index. It
            // exists already because parents come first.
            for (size_t i = 0; i < data->bones.size() && bd->parent; ++i)
                if (data->bones[i] == bd->parent) bone->parent = s->ownBones[i].get();
            s->ownBones.push_back(std::move(bone));
            s->bones.push_back(s->ownBones.back().get());
        }
        for (SkSlotData* sd : data->slots) {
            auto slot = std::make_unique<SkSlot>();
            slot->data = sd;
            for (size_t i = 0; i < data->bones.size(); ++i)
                if (data->bones[i] == sd->bone) slot->bone = s->bones[i];
            s->ownSlots.push_back(std::move(slot));
            s->slots.push_back(s->ownSlots.back().get());
        }
        s->drawOrder = s->slots;
        SetBonesToSetupPose(s);
        return s;
    }
    void FreeSkeleton(SkSkeleton* skeleton) override { delete static_cast<FakeSkeleton*>(skeleton); }

    SkAnimationStateData* CreateStateData(SkSkeletonData* data) override
    {
        auto* d = new SkAnimationStateData;
        d->data = data;
        return d;
    }
    void FreeStateData(SkAnimationStateData* data) override { delete data; }
    SkAnimationState* CreateState(SkAnimationStateData* data) override
    {
        auto* s = new FakeState;
        s->data = data;
        return s;
    }
    void FreeState(SkAnimationState* state) override { delete static_cast<FakeState*>(state); }
    SkBounds* CreateBounds() override { return new SkBounds; }
    void FreeBounds(SkBounds* bounds) override { delete bounds; }

    SkAnimation* FindAnimation(SkSkeletonData* data, const char* name) override
    {
        for (SkAnimation* a : data->animations)
            if (name && a->name == name) return a;
        return nullptr;
    }
    SkSkin* FindSkin(SkSkeletonData* data, const char* name) override
    {
        for (SkSkin* s : data->skins)
            if (name && s->name == name) return s;
        return nullptr;
    }
    SkSlot* FindSlot(SkSkeleton* skeleton, const char* name) override
    {
        for (SkSlot* s : skeleton->slots)
            if (name && s->data->name == name) return s;
        return nullptr;
    }
    SkBone* FindBone(SkSkeleton* skeleton, const char* name) override
    {
        for (SkBone* b : skeleton->bones)
            if (name && b->data->name == name) return b;
        return nullptr;
    }
    // Looks in the given skin only; the fallback to the default skin is in GetAttachment.
    SkAttachment* SkinAttachment(SkSkin* skin, int32_t slotIndex, const char* name) override
    {
        if (!skin || !name) return nullptr;
        auto& m = static_cast<FakeSkin*>(skin)->attachments;
        auto it = m.find({slotIndex, name});
        return it == m.end() ? nullptr : it->second.get();
    }

    // Replaces the track's animation at once, without mixing, and starts no callback. The old
    // entry is freed, so a pointer a caller kept to it is no longer valid.
    SkTrackEntry* SetAnimation(SkAnimationState* state, int32_t track, SkAnimation* animation, bool loop) override
    {
        // The upper limit bounds how far a single call can grow the track list.
        if (track < 0 || track > 1000 || !animation) return nullptr;
        auto* s = static_cast<FakeState*>(state);
        // Tracks skipped by the growth are null, which Update and Apply pass over.
        if (s->tracks.size() <= static_cast<size_t>(track)) s->tracks.resize(static_cast<size_t>(track) + 1, nullptr);
        auto entry = std::make_unique<SkTrackEntry>();
        entry->animation = animation;
        entry->loop = loop;
        SkTrackEntry* e = entry.get();
        Drop(s, track);
        s->own.push_back(std::move(entry));
        s->tracks[static_cast<size_t>(track)] = e;
        return e;
    }
    void ClearTrack(SkAnimationState* state, int32_t track) override
    {
        auto* s = static_cast<FakeState*>(state);
        // Drop indexes the list without a check, so it is called only for a track that has an
        // entry.
        if (s->Track(track)) Drop(s, track);
    }
    // Keeps one duration for each pair of names, a repeat overwriting the earlier one. The
    // durations are only recorded: Update and Apply do not blend.
    void SetMix(SkAnimationStateData* data, const char* from, const char* to, float duration) override
    {
        for (SkMix& m : data->mixes)
            if (m.from == from && m.to == to) {
                m.duration = duration;
                return;
            }
        data->mixes.push_back({from, to, duration});
    }

    // Null takes the skin off, which leaves the default skin for lookups. An unknown name gives
    // false and keeps the current skin. Attachments already in the slots stay until they are set
    // again.
    bool SetSkin(SkSkeleton* skeleton, const char* name) override
    {
        if (!name) {
            skeleton->skin = nullptr;
            return true;
        }
        SkSkin* skin = FindSkin(skeleton->data, name);
        if (!skin) return false;
        skeleton->skin = skin;
        return true;
    }
    void SetSlotsToSetupPose(SkSkeleton* skeleton) override
    {
        for (size_t i = 0; i < skeleton->slots.size(); ++i) {
            SkSlot* slot = skeleton->slots[i];
            slot->r = slot->data->r;
            slot->g = slot->data->g;
            slot->b = slot->data->b;
            slot->a = slot->data->a;
            // Looked up by slot index, so the result depends on the skin set at this moment;
            // choose the skin before calling this.
            slot->attachment = slot->data->attachmentName.empty()
                                   ? nullptr
                                   : GetAttachment(skeleton, static_cast<int32_t>(i), slot->data->attachmentName.c_str());
        }
        skeleton->drawOrder = skeleton->slots;
    }
    SkAttachment* GetAttachment(SkSkeleton* skeleton, int32_t slotIndex, const char* name) override
    {
        // The skeleton's own skin goes first, so it can override single attachments and leave the
        // rest to the default skin.
        if (SkAttachment* a = SkinAttachment(skeleton->skin, slotIndex, name)) return a;
        return SkinAttachment(skeleton->data->defaultSkin, slotIndex, name);
    }

    void Update(SkAnimationState* state, float delta) override
    {
        ++g_stats.updates;
        g_stats.lastDelta = delta;
        for (size_t t = 0; t < state->tracks.size(); ++t) {
            SkTrackEntry* e = state->tracks[t];
            if (!e) continue;
            const float before = e->time;
            // The time is not wrapped for a looping track; Apply wraps it, and the event test
            // below needs the running total.
            e->time += delta;
            auto* an = static_cast<FakeAnimation*>(e->animation);
            // A zero or negative step still moves the time but reports no events.
            if (delta <= 0) continue;
            for (const EventKey& k : an->events) {
                bool crossed;
                if (e->loop && an->duration > 0) {
                    // Counts how often the key's time has been passed before and after the step.
                    // With duration 1, a key at 0.25 and a step from 0.9 to 1.4, the floors are 0
                    // and 1, so it fires. A step over several loops still reports the event once.
                    crossed = std::floor((e->time - k.time) / an->duration) > std::floor((before - k.time) / an->duration);
                } else {
                    // The start is excluded and the end included, so two steps that meet at a key
                    // report it once. A key at time 0 is therefore not reported by a first step
                    // from 0.
                    crossed = before < k.time && k.time <= e->time;
                }
                if (crossed && Skeleton_GetCallbacks().listener)
                    Skeleton_GetCallbacks().listener(state, static_cast<int32_t>(t), SK_EVENT_USER, &k.event);
            }
        }
    }

    // Tracks are applied in ascending order without blending, so where two tracks move the same
    // property the higher one wins. A property without a timeline keeps its present value; nothing
    // is put back to the setup pose.
    void Apply(SkAnimationState* state, SkSkeleton* skeleton) override
    {
        for (SkTrackEntry* e : state->tracks) {
            if (!e) continue;
            auto* an = static_cast<FakeAnimation*>(e->animation);
            float time = e->time;
            if (an->duration > 0) {
                if (e->loop) {
                    // With duration 2, time 5 becomes 1. fmod keeps the sign, so -0.5 stays
                    // negative and needs the duration added, giving 1.5.
                    time = std::fmod(time, an->duration);
                    if (time < 0) time += an->duration;
                } else {
                    // An animation that does not loop holds its last pose after the end.
                    time = std::clamp(time, 0.0f, an->duration);
                }
            }
            for (const Timeline& t : an->timelines) {
                // Sample needs a key, and a skeleton with fewer bones than the animation expects
                // must not be indexed past its end.
                if (t.keys.empty() || static_cast<size_t>(t.bone) >= skeleton->bones.size()) continue;
                SkBone* bone = skeleton->bones[static_cast<size_t>(t.bone)];
                // In the order of the property numbers 0 to 4.
                float* fields[] = {&bone->x, &bone->y, &bone->rotation, &bone->scaleX, &bone->scaleY};
                // The root's scales and rotation belong to the placement.
                if (bone == skeleton->Root() && t.property >= 2) continue;
                *fields[t.property] = Sample(t, time);
            }
        }
    }

    // Has to run after Apply or any change to a bone, and before bounds or world vertices are
    // computed. One pass is enough because the parent's matrix is complete before its children
    // read it.
    void UpdateWorldTransform(SkSkeleton* skeleton) override
    {
        for (SkBone* bone : skeleton->bones) {
            const float cs = std::cos(bone->rotation * kDegrees), sn = std::sin(bone->rotation * kDegrees);
            // Scale first, then rotation. At 90 degrees with scale 1 this gives la 0, lb -1, lc 1
            // and ld 0, which turns the x axis onto y.
            const float la = cs * bone->scaleX, lb = -sn * bone->scaleY;
            const float lc = sn * bone->scaleX, ld = cs * bone->scaleY;
            bone->appliedRotation = bone->rotation;
            if (!bone->parent) {
                // Flips are applied at the root only; children inherit them through the parent's
                // matrix.
                const float fx = skeleton->flipX ? -1.0f : 1.0f, fy = skeleton->flipY ? -1.0f : 1.0f;
                bone->a = la * fx;
                bone->b = lb * fx;
                bone->c = lc * fy;
                bone->d = ld * fy;
                // The skeleton's position is added after the flip, so the figure mirrors about
                // that point: root x 10 with the skeleton at 100 gives 90 when flipped.
                bone->worldX = bone->x * fx + skeleton->x;
                bone->worldY = bone->y * fy + skeleton->y;
                // Carries the sign of the scale along the chain, flips included, so two negative
                // scales cancel out. A scale of 0 counts as positive.
                bone->worldSignX = fx * (bone->scaleX < 0 ? -1.0f : 1.0f);
                bone->worldSignY = fy * (bone->scaleY < 0 ? -1.0f : 1.0f);
            } else {
                const SkBone* p = bone->parent;
                // Parent matrix times local matrix, so the child's own scale and rotation act
                // first.
                bone->a = p->a * la + p->b * lc;
                bone->b = p->a * lb + p->b * ld;
                bone->c = p->c * la + p->d * lc;
                bone->d = p->c * lb + p->d * ld;
                // The child's origin is a point in the parent's space.
                Transform(p, bone->x, bone->y, &bone->worldX, &bone->worldY);
                bone->worldSignX = p->worldSignX * (bone->scaleX < 0 ? -1.0f : 1.0f);
                bone->worldSignY = p->worldSignY * (bone->scaleY < 0 ? -1.0f : 1.0f);
            }
        }
    }

    // Collects the world polygons of the bounding boxes currently in the slots. Entry i of boxes
    // and entry i of polygons belong together. Without withBox the old minimum and maximum stay as
    // they were.
    void UpdateBounds(SkBounds* bounds, SkSkeleton* skeleton, bool withBox) override
    {
        bounds->boxes.clear();
        bounds->polygons.clear();
        // Starts beyond any expected coordinate, so the first point sets all four limits.
        float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
        for (SkSlot* slot : skeleton->slots) {
            SkAttachment* a = slot->attachment;
            if (!a || a->type != SK_ATTACHMENT_BOUNDING_BOX) continue;
            SkPolygon polygon;
            for (size_t i = 0; i + 1 < a->vertices.size(); i += 2) {
                float x, y;
                Transform(slot->bone, a->vertices[i], a->vertices[i + 1], &x, &y);
                polygon.points.push_back(x);
                polygon.points.push_back(y);
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
            bounds->boxes.push_back(a);
            bounds->polygons.push_back(std::move(polygon));
        }
        if (withBox) {
            // Without any box the limits would still hold the starting values, so they become 0.
            if (bounds->polygons.empty()) minX = minY = maxX = maxY = 0;
            bounds->minX = minX;
            bounds->minY = minY;
            bounds->maxX = maxX;
            bounds->maxY = maxY;
        }
    }

    // Works on the polygons of the last UpdateBounds, not on the skeleton. It counts how many
    // edges lie to the right of the point, an odd number meaning inside: in a square from 0 to 10,
    // the point (5,5) has only the right edge there.
    bool ContainsPoint(SkBounds* bounds, float x, float y) override
    {
        for (const SkPolygon& p : bounds->polygons) {
            const size_t n = p.points.size() / 2;
            bool inside = false;
            // j trails i by one and starts at the last point, which closes the polygon. For an
            // empty polygon n - 1 wraps round, but the loop does not run.
            for (size_t i = 0, j = n - 1; i < n; j = i++) {
                const float xi = p.points[2 * i], yi = p.points[2 * i + 1];
                const float xj = p.points[2 * j], yj = p.points[2 * j + 1];
                // The first test holds only for edges whose ends differ in y, so the division is
                // never by zero, and a corner shared by two edges is not counted twice.
                if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
            }
            if (inside) return true;
        }
        return false;
    }

    // Tests the outlines only, so a segment lying wholly inside a polygon does not count.
    bool IntersectsSegment(SkBounds* bounds, float x1, float y1, float x2, float y2) override
    {
        for (const SkPolygon& p : bounds->polygons) {
            const size_t n = p.points.size() / 2;
            for (size_t i = 0, j = n - 1; i < n; j = i++)
                if (SegmentsCross(x1, y1, x2, y2, p.points[2 * j], p.points[2 * j + 1], p.points[2 * i],
                                  p.points[2 * i + 1]))
                    return true;
        }
        return false;
    }

    void RegionWorldVertices(SkAttachment* region, SkBone* bone, float out[8]) override
    {
        // Corners are computed here only when missing. After a change to the region's size,
        // position, scale or rotation, UpdateRegionOffset has to be called.
        if (region->vertices.size() != 8) RegionOffsets(region);
        for (int i = 0; i < 4; ++i)
            Transform(bone, region->vertices[2 * static_cast<size_t>(i)], region->vertices[2 * static_cast<size_t>(i) + 1],
                      &out[2 * i], &out[2 * i + 1]);
    }
    // The output must have room for as many floats as the mesh has in vertices. All points follow
    // the slot's single bone.
    void MeshWorldVertices(SkAttachment* mesh, SkSlot* slot, float* out) override
    {
        for (size_t i = 0; i + 1 < mesh->vertices.size(); i += 2)
            Transform(slot->bone, mesh->vertices[i], mesh->vertices[i + 1], &out[i], &out[i + 1]);
    }

    // Here path names the atlas region and name becomes the attachment's own name. The size is the
    // region's size in pixels. The result is put in no skin, so the caller owns it and gives it
    // back through FreeAttachment.
    SkAttachment* CreateRegionAttachment(SkAtlas* atlas, SkSkin*, const char* name, const char* path) override
    {
        const SkAtlasRegion* region = FindRegion(atlas, path ? path : "");
        if (!region) return nullptr;
        auto* a = new SkAttachment;
        a->type = SK_ATTACHMENT_REGION;
        a->name = name ? name : "";
        a->page = region->page;
        a->width = static_cast<float>(region->width);
        a->height = static_cast<float>(region->height);
        RegionUvs(a, region);
        RegionOffsets(a);
        return a;
    }
    void UpdateRegionOffset(SkAttachment* region) override { RegionOffsets(region); }
    void FreeAttachment(SkAttachment* attachment) override { delete attachment; }
    // Only recorded for the caller to inspect; the transforms here do not read it.
    void SetYDown(bool down) override { g_stats.yDown = down; }

private:
    static const SkAtlasRegion* FindRegion(const SkAtlas* atlas, const std::string& name)
    {
        if (!atlas) return nullptr;
        for (const SkAtlasRegion* r : atlas->regions)
            if (r->name == name) return r;
        return nullptr;
    }
    static void SetBonesToSetupPose(SkSkeleton* s)
    {
        for (SkBone* b : s->bones) {
            b->x = b->data->x;
            b->y = b->data->y;
            b->rotation = b->data->rotation;
            b->scaleX = b->data->scaleX;
            b->scaleY = b->data->scaleY;
        }
    }
    // The track has to lie within the list. Its pointer is cleared before the owner is erased, so
    // tracks does not keep a pointer to a freed entry.
    static void Drop(FakeState* s, int32_t track)
    {
        SkTrackEntry* old = s->tracks[static_cast<size_t>(track)];
        s->tracks[static_cast<size_t>(track)] = nullptr;
        if (!old) return;
        s->own.erase(std::remove_if(s->own.begin(), s->own.end(), [&](const auto& p) { return p.get() == old; }),
                     s->own.end());
    }
};

}  // namespace

ISkeletonRuntime* Skeleton_FakeRuntime()
{
    // Created on the first call and not deleted, so it stays usable while other static objects are
    // being destroyed at exit. The runtime itself holds no data, so sharing one instance is
    // enough.
    static FakeRuntime* const runtime = new FakeRuntime;
    return runtime;
}

FakeSkeletonStats& Skeleton_FakeStats() { return g_stats; }
