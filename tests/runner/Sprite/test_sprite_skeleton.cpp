// Skeleton sprites against the fake skeleton runtime: frame timing, posing,
// events, copies, attachments, collisions, drawing through the recording
// GPU device, and the skeleton built-ins; and the null runtime's fallbacks.
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "GPU/Recording/GPU_Recording.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_StateManager.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Function/Function_Graphics.h"
#include "Object/Object_Collision.h"
#include "Run/Run_Resources.h"
#include "Skeleton/Fake/Skeleton_Fake.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Skeleton.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Support_DSList.h"
#include "Support/Support_DSMap.h"
#include "Support/Support_DSPool.h"
#include "Variable/Variable_Instance.h"
#include "runner/Function/library_calls.h"
#include "runner/Object/object_world.h"
#include "runner/Graphics/gpu_fixture.h"
#include "runner/console_capture.h"

namespace {

// The page is 64 wide and the body takes its left 32 pixels, which is why the drawing test expects
// the body's u to run from 0 to 32 / 64 = 0.5.
constexpr const char* kAtlas =
    "page figure.png 64 64\n"
    "region body 0 0 32 32\n"
    "region head 32 0 16 16\n";

// A root with an arm; a body region, a hand region (a mesh in skin "blue")
// and a 20 x 20 square box around the root. "walk" (1 s) moves the arm and
// fires "step" at 0.5 s.
constexpr const char* kSkeleton =
    "bone root - 0 0 0 1 1 0\n"
    "bone arm root 10 0 0 1 1 20\n"
    "slot body root body\n"
    "slot hand arm head\n"
    "slot hit root hitbox\n"
    "slot empty root -\n"
    "skin default\n"
    "region body body 0 0 0 32 32\n"
    "region hand head 0 0 0 16 16\n"
    "box hit hitbox 4 -10 -10 10 -10 10 10 -10 10\n"
    "skin blue\n"
    "mesh hand head 3 0 0 0 0 10 0 1 0 0 10 0 1 1 0 1 2\n"
    "animation walk 1\n"
    "key arm x 0 10 1 20\n"
    "event 0.5 step 7 2.5 left\n"
    "animation jump 2\n";

// Writes the low byte first whatever the host's byte order, as the entry is read that way.
void PutU32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A kind-2 "SPRT" entry of an archive of major version 1.
std::vector<uint8_t> SkeletonEntry(const std::string& json, const std::string& atlas,
                                   const std::vector<uint8_t>& png, uint32_t pageWidth, uint32_t pageHeight)
{
    std::vector<uint8_t> e;
    // The order is that of an ordinary extended entry: name, size 64 x 64, box as left, right,
    // bottom, top (0, 63, 63, 0), three flags, box mode, precise, origin (32, 32), and a last
    // value of -1 that announces the extended form.
    const uint32_t fixed[15] = {0, 64, 64, 0, 63, 63, 0, 1, 0, 1, 0, 1, 32, 32, 0xFFFFFFFFu};
    for (uint32_t v : fixed) PutU32(e, v);
    PutU32(e, 1);  // version
    PutU32(e, 2);  // kind
    PutU32(e, 0);  // skipped
    // Scrambling works in place, so it is done on copies. It leaves the lengths as they are, and
    // the sizes written next hold for the scrambled text too.
    std::string j = json, a = atlas;
    SkeletonScramble_Scramble(reinterpret_cast<uint8_t*>(j.data()), j.size());
    SkeletonScramble_Scramble(reinterpret_cast<uint8_t*>(a.data()), a.size());
    // The three sizes stand in the same order as the three blocks that follow. With no markers
    // between the blocks, a reader can only find the second and third by adding up the sizes
    // before them.
    for (uint32_t v : {static_cast<uint32_t>(j.size()), static_cast<uint32_t>(a.size()),
                       static_cast<uint32_t>(png.size()), pageWidth, pageHeight})
        PutU32(e, v);
    e.insert(e.end(), j.begin(), j.end());
    e.insert(e.end(), a.begin(), a.end());
    e.insert(e.end(), png.begin(), png.end());
    return e;
}

std::vector<uint8_t> SmallPng()
{
    // 8 x 4 white pixels, deliberately not the 64 x 64 of the record, so that a page sized from
    // the image would be noticed.
    const std::vector<uint32_t> pixels(8 * 4, 0xFFFFFFFFu);
    size_t size = 0;
    uint8_t* bytes = PNG_Encode(pixels.data(), 8, 4, PixelOrder::RGBA, &size);
    // The encoder's block belongs to the caller. It is copied into the vector before being
    // released with MEM_FREE.
    std::vector<uint8_t> png(bytes, bytes + size);
    MEM_FREE(bytes);
    return png;
}

struct Other {
    CInstance* instance;
    int32_t subEvent;
};
// Kept global because the handler is installed as a plain function and has no fixture to write to;
// SetUp clears it before each test.
std::vector<Other> g_others;
// The event map's keys as the Other 59 handler saw them.
std::string g_eventSeen;

// Logs each event, and for a user event also reads the event map. That has to happen inside the
// handler, since g_EventData is back at -1 and the map is gone once the event has ended.
void RecordOther(CInstance* instance, int32_t subEvent)
{
    g_others.push_back({instance, subEvent});
    if (subEvent != kSkeletonEventUser) return;
    // Held to the end of the function, because the map and the entries found in it are used
    // through bare pointers.
    DSLockGuard lock;
    CDS_Map* map = DSMap_Get(g_EventData);
    if (!map) return;
    // A missing key gives "?" so that it can't be mistaken for an empty value. Numbers are printed
    // with %g, so 7 reads "7" and 2.5 reads "2.5". The key is a string value of its own and is
    // freed right after the lookup.
    auto text = [&](const char* key) {
        RValue k = RValue_Undefined();
        RValue_SetString(&k, key);
        const CDS_MapEntry* e = map->Find(&k);
        RValue::Free(&k);
        if (!e) return std::string("?");
        if (e->value.Kind() == VALUE_STRING) return std::string(RValue_StringText(&e->value));
        char buf[32];
        snprintf(buf, sizeof buf, "%g", e->value.val);
        return std::string(buf);
    };
    g_eventSeen = text("name") + " " + text("track") + " " + text("integer") + " " + text("float") + " " +
                  text("string");
}

// A fixed game speed that makes the frame numbers easy to follow: the 1 s "walk" has 60 frames and
// the 2 s "jump" has 120.
double Speed60() { return 60.0; }

// A result of the wrong kind becomes a text no test expects. Otherwise a number returned where a
// string belongs could pass as the empty string that several tests look for.
std::string SelfText(const char* name, std::vector<Val> args, CInstance* self)
{
    Val v = CallBuiltin(name, std::move(args), self);
    const char* text = v.v.Kind() == VALUE_STRING ? RValue_StringText(&v.v) : "(not a string)";
    return text ? text : "";
}

struct SkeletonSprites : ObjectWorld {
    RecordingDevice device;
    int32_t sprite = -1;
    std::vector<uint8_t> entry;

    void SetUp() override
    {
        // The recording device and the fake runtime must be in place before the sprite is loaded,
        // because loading already creates the page texture and the skeleton data.
        ObjectWorld::SetUp();
        RecordingGraphics_Start(device);
        Skeleton_SetRuntime(Skeleton_FakeRuntime());
        Sprite_Clear();
        // The runner's own wiring, then a speed and an event log of the test's.
        Resources_InstallServices();
        SkeletonSprite_SetServices({Speed60, RecordOther});
        g_others.clear();
        g_eventSeen.clear();
        // Kept in the fixture because single tests load the same bytes again or cut them short.
        entry = SkeletonEntry(kSkeleton, kAtlas, SmallPng(), 64, 64);
        sprite = Sprite_CreateEmpty();
        Sprite_Get(sprite)->LoadFromChunk(entry.data(), entry.size(), 1, false);
    }
    void TearDown() override
    {
        // Runs roughly backwards through SetUp. Instances go before the sprites they show, sprites
        // before the runtime that made their skeletons is taken away, and textures before the
        // device stops.
        ObjectWorld::TearDown();
        Sprite_FreeAll();
        DS_FreeAllPools();
        Collision_SetSkeletonServices({});
        Collision_SetSpriteServices({});
        InstanceVar_SetServices({});
        SkeletonSprite_SetServices({});
        Skeleton_SetRuntime(nullptr);
        VertexBuilder_ResetBatch();
        GR_Texture_FreeAll();
        RecordingGraphics_Stop();
    }
    CSkeletonSprite* Skel() { return Sprite_Get(sprite)->GetSkeleton(); }
    CInstance* Figure(int32_t spriteIndex)
    {
        CInstance* i = Make(Def());
        i->SetSpriteIndex(spriteIndex);
        return i;
    }
    // Vertices of the draws since the log was cleared.
    std::vector<VertexPCT> Drawn()
    {
        // Vertices still waiting in the batch are not in the device's log yet, so they are flushed
        // first. Without this a test would see too few or none.
        VertexBuilder_Flush();
        std::vector<VertexPCT> out;
        for (const auto& d : device.Draws()) {
            const std::vector<uint8_t>* bytes = device.BufferBytes(d.vertexBuffer);
            // Draws with another vertex size are passed over, since their bytes can't be read as
            // VertexPCT.
            if (!bytes || d.stride != sizeof(VertexPCT)) continue;
            for (uint32_t i = 0; i < d.count; ++i) {
                VertexPCT v;
                memcpy(&v, bytes->data() + d.offset + (d.first + i) * sizeof(VertexPCT), sizeof v);
                out.push_back(v);
            }
        }
        return out;
    }
};

TEST_F(SkeletonSprites, ArchiveRecordLoadsDescrambledWithTheRecordsPageSize)
{
    CSprite* s = Sprite_Get(sprite);
    ASSERT_EQ(s->GetKind(), SPRITE_KIND_SKELETON);
    EXPECT_EQ(s->GetFrameCount(), kSkeletonFrameCount);
    ASSERT_TRUE(s->HasValidSkeleton());
    EXPECT_EQ(Skel()->Data()->animations.size(), 2u);
    CSkeletonInstance figure(Skel());
    // Slots keep the order of the skeleton text: 0 is body, 1 hand, 2 hit and 3 empty. Later tests
    // use these numbers as well.
    const SkAttachment* body = figure.Skeleton()->slots[0]->attachment;
    ASSERT_NE(body, nullptr);
    // The PNG is 8 x 4; the atlas was made for the record's 64 x 64.
    EXPECT_EQ(body->page->width, 64);
    EXPECT_EQ(body->page->height, 64);
    EXPECT_GE(body->page->texture, 0);
    // The archive bytes are left scrambled: a second read gives the same.
    CSprite again;
    again.LoadFromChunk(entry.data(), entry.size(), 1, false);
    EXPECT_TRUE(again.HasValidSkeleton());
}

TEST_F(SkeletonSprites, RecordSizesPastTheEntryAreRefused)
{
    // The PNG comes last, so cutting 10 bytes off leaves its recorded size reaching past the end
    // of the entry.
    std::vector<uint8_t> cut(entry.begin(), entry.end() - 10);
    SpriteEntryLayout layout;
    EXPECT_FALSE(Sprite_EntryLayout(cut.data(), cut.size(), 1, false, &layout));
    EXPECT_TRUE(Sprite_EntryLayout(entry.data(), entry.size(), 1, false, &layout));
}

TEST_F(SkeletonSprites, FrameStepsAdvanceTheStateAsTheTableSays)
{
    CSkeletonInstance figure(Skel());
    ASSERT_EQ(figure.GetFrameCount(0), 60);
    struct Step {
        int32_t from, to;
        double seconds;
    };
    // At 60 frames a second, 59 to 0 counts as one frame forward over the loop's end and not as 59
    // back. 10 to 5 is a true step back and gives a negative time.
    for (const Step& s : {Step{59, 0, 1.0 / 60}, Step{0, 30, 0.5}, Step{10, 5, -5.0 / 60}}) {
        figure.Pose(s.from, 0, 0, 1, 1, 0, nullptr);
        // The first pose only sets the starting frame. Clearing the counters after it leaves the
        // step under test as the only update counted.
        Skeleton_FakeStats() = {};
        figure.Pose(s.to, 0, 0, 1, 1, 0, nullptr);
        EXPECT_EQ(Skeleton_FakeStats().updates, 1) << s.from << " -> " << s.to;
        EXPECT_NEAR(Skeleton_FakeStats().lastDelta, s.seconds, 1e-6) << s.from << " -> " << s.to;
        EXPECT_TRUE(Skeleton_FakeStats().yDown);
    }
}

TEST_F(SkeletonSprites, SamePoseOnceAloneButEveryDrawRunsOther58)
{
    CSkeletonInstance figure(Skel());
    figure.Pose(3, 50, 50, 1, 1, 0, nullptr);
    Skeleton_FakeStats() = {};
    figure.Pose(3, 50, 50, 1, 1, 0, nullptr);
    // Nothing changed, so the skeleton is not updated again. With an instance given, the pose
    // event still runs on each call: two calls log two events, and the two earlier calls without
    // an instance log none.
    EXPECT_EQ(Skeleton_FakeStats().updates, 0);
    CInstance* inst = Figure(sprite);
    figure.Pose(3, 50, 50, 1, 1, 0, inst);
    figure.Pose(3, 50, 50, 1, 1, 0, inst);
    EXPECT_EQ(Skeleton_FakeStats().updates, 0);
    ASSERT_EQ(g_others.size(), 2u);
    EXPECT_EQ(g_others[0].subEvent, kSkeletonEventPose);
    EXPECT_EQ(g_others[1].instance, inst);
}

TEST_F(SkeletonSprites, NegativeXScaleFlipsAndKeepsTheRootScalePositive)
{
    CSkeletonInstance figure(Skel());
    figure.Pose(0, 100, 100, -2, 1, 0, nullptr);
    EXPECT_TRUE(figure.Skeleton()->flipX);
    EXPECT_FALSE(figure.Skeleton()->flipY);
    EXPECT_EQ(figure.Skeleton()->Root()->scaleX, 2.0f);
    // The arm (10 px right of the root, 20 px at scale 2) is now left of it.
    EXPECT_NEAR(figure.Skeleton()->bones[1]->worldX, 80.0f, 1e-4f);
}

TEST_F(SkeletonSprites, SetAnimationFrameWrapsIntoTheAnimation)
{
    CSkeletonInstance figure(Skel());
    // "walk" has 60 frames, so 90 wraps to 30, which is 30 / 60 = 0.5 s.
    figure.SetAnimationFrame(0, 90);
    EXPECT_NEAR(figure.State()->Track(0)->time, 0.5f, 1e-6f);
    EXPECT_NEAR(figure.GetAnimationFrame(0), 30.0f, 1e-4f);
    EXPECT_EQ(figure.GetAnimationFrames("jump"), 120);
    // Declared just before the failing lookup to catch its warning. An unknown animation is
    // reported and has a duration of 0, so callers must be ready for a zero length.
    ConsoleCapture console;
    EXPECT_EQ(figure.GetAnimationDuration("fly"), 0.0f);
    EXPECT_THAT(console.Text(), ::testing::HasSubstr("WARNING: Could not find animation \"fly\"\n"));
}

TEST_F(SkeletonSprites, UserEventRunsOther59WithItsMapThenForgetsIt)
{
    CInstance* inst = Figure(sprite);
    CSkeletonInstance* figure = inst->GetSkeletonInstance();
    ASSERT_NE(figure, nullptr);
    {
        // User events go to the current instance set by this scope, not to the instance argument
        // of Pose, which is null here. The scope ends with the block, and the second half of the
        // test relies on that.
        SkeletonCurrentScope current(inst);
        figure->Pose(40, 0, 0, 1, 1, 0, nullptr);  // 0 .. 40/60 s passes 0.5 s
    }
    EXPECT_EQ(g_eventSeen, "step 0 7 2.5 left");
    // The map lives only as long as the event. Afterwards the global index is -1 again and map 0
    // no longer exists, so a handler must not keep the index.
    EXPECT_EQ(g_EventData, -1);
    EXPECT_EQ(DSMap_Get(0), nullptr);
    // No current instance: no event.
    g_eventSeen.clear();
    figure->Pose(45, 0, 0, 1, 1, 0, nullptr);
    figure->Pose(40 + 60, 0, 0, 1, 1, 0, nullptr);
    EXPECT_EQ(g_eventSeen, "");
}

TEST_F(SkeletonSprites, CloneCopiesAnimationSkinAttachmentsAndMixes)
{
    CSprite* bitmap = Sprite_Get(Sprite_CreateEmpty());
    CSkeletonInstance figure(Skel());
    // Each setting is moved away from its starting value, so anything the copy leaves out shows as
    // a default below.
    figure.SetAnimation("jump");
    figure.SetSkin("blue");
    figure.SetAnimationMix("walk", "jump", 0.25f);
    figure.SetAttachment("body", nullptr, false);
    figure.drawBounds = true;
    figure.Pose(7, 5, 6, 1, 1, 0, nullptr);
    (void)bitmap;
    CSkeletonInstance copy(figure);
    EXPECT_EQ(copy.GetAnimationName(0), "jump");
    EXPECT_EQ(copy.GetSkinName(), "blue");
    EXPECT_EQ(copy.GetAttachmentName("body"), "");
    EXPECT_EQ(copy.GetAttachmentName("hand"), "head");
    // Both skins call the hand's attachment "head", so the name proves little. The mesh type shows
    // that the copy really took it from "blue".
    EXPECT_EQ(copy.Skeleton()->slots[1]->attachment->type, SK_ATTACHMENT_MESH);
    ASSERT_EQ(copy.State()->data->mixes.size(), 1u);
    EXPECT_EQ(copy.State()->data->mixes[0].duration, 0.25f);
    EXPECT_TRUE(copy.drawBounds);
    EXPECT_EQ(copy.Skeleton()->x, 5.0f);
    EXPECT_NEAR(copy.State()->Track(0)->time, figure.State()->Track(0)->time, 1e-6f);
}

TEST_F(SkeletonSprites, CollisionsAgainstTheBoundingSquare)
{
    // The box is the square (90, 90) .. (110, 110) at (100, 100).
    const SkeletonPlace at{0, 100, 100, 1, 1, 0};
    CSkeletonInstance figure(Skel());
    CSkeletonInstance other(Skel());
    struct Case {
        const char* what;
        bool hit;
        bool got;
    };
    // The answers are computed here, in order, while the list is built; the loop at the end only
    // compares them, so one wrong answer doesn't hide the others. A rectangle counts only where it
    // meets an edge: (95, 95) .. (105, 105) lies wholly inside the square and misses. The ellipse
    // at the corner has its centre at (115, 115) and a radius of 10, and the corner (110, 110) is
    // about 7.1 away.
    std::vector<Case> cases = {
        {"point inside", true, figure.CollisionPoint(at, 100, 100)},
        {"point outside", false, figure.CollisionPoint(at, 120, 100)},
        {"segment across", true, figure.CollisionLine(at, 80, 100, 120, 100)},
        {"segment outside", false, figure.CollisionLine(at, 80, 80, 120, 80)},
        {"rectangle crossing an edge", true, figure.CollisionRectangle(at, 105, 105, 120, 120)},
        {"rectangle wholly inside", false, figure.CollisionRectangle(at, 95, 95, 105, 105)},
        {"ellipse over the corner", true, figure.CollisionEllipse(at, {105, 105, 125, 125})},
        {"ellipse beside", false, figure.CollisionEllipse(at, {112, 90, 130, 110})},
        {"skeletons overlapping", true, figure.CollisionSkeleton(at, &other, {0, 115, 100, 1, 1, 0})},
        {"skeletons apart", false, figure.CollisionSkeleton(at, &other, {0, 150, 100, 1, 1, 0})},
    };
    // A 4 x 4 sprite with one solid pixel at (3, 3), placed at (108, 108): its
    // solid pixel at (111, 111) is outside; at (104, 104) at (107, 107) inside.
    std::vector<uint8_t> mask(16, 0);
    // Masks are stored row by row, so the pixel (3, 3) of a 4 wide mask is 3 * 4 + 3 = 15.
    mask[15] = 1;
    const uint8_t* masks[1] = {mask.data()};
    SpriteCollisionInfo dot;
    dot.frameCount = 1;
    dot.width = dot.height = 4;
    dot.precise = true;
    dot.maskCount = 1;
    dot.masks = masks;
    cases.push_back({"sprite pixel outside", false,
                     figure.CollisionSprite(at, dot, {0, 108, 108, 1, 1, 0}, {108, 108, 111, 111})});
    cases.push_back({"sprite pixel inside", true,
                     figure.CollisionSprite(at, dot, {0, 104, 104, 1, 1, 0}, {104, 104, 107, 107})});
    for (const Case& c : cases) EXPECT_EQ(c.got, c.hit) << c.what;

    CollisionBox box;
    // The box follows the bounding attachment and not the picture: the 32 x 32 body would reach
    // from 84 to 116, but the result is 90 to 110.
    ASSERT_TRUE(figure.GetBoundingBox(at, &box));
    EXPECT_EQ(box.left, 90);
    EXPECT_EQ(box.bottom, 110);
}

TEST_F(SkeletonSprites, DrawingWritesTrianglesWithMixedColours)
{
    CSkeletonInstance figure(Skel());
    figure.Skeleton()->slots[0]->r = 0.5f;
    figure.Skeleton()->a = 0.5f;
    figure.Pose(0, 0, 0, 1, 1, 0, nullptr);
    // Cleared after posing, so that the log holds just what the next call draws.
    device.ClearLog();
    CSkeletonSprite::DrawSkeleton(figure.Skeleton(), 0xFF00FF, 1.0f);
    std::vector<VertexPCT> v = Drawn();
    // Two regions, two triangles each; the box is not drawn.
    ASSERT_EQ(v.size(), 12u);
    // Body: red 0.5 x 1 x 255 = 127, green 0, blue 255, alpha 0.5 x 255 = 127.
    EXPECT_EQ(v[0].colour, 0x7FFF007Fu);
    // The hand's slot has no tint of its own, so red stays at 255, while the skeleton's alpha
    // halves it like the body.
    EXPECT_EQ(v[6].colour, 0x7FFF00FFu);
    // (c1, c2, c3) of the 32 x 32 body around the root: upper-left first.
    EXPECT_EQ(v[0].x, -16.0f);
    EXPECT_EQ(v[0].y, -16.0f);
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[2].u, 0.5f);

    // Skin blue: the hand is a mesh, one vertex per index.
    figure.SetSkin("blue");
    device.ClearLog();
    CSkeletonSprite::DrawSkeleton(figure.Skeleton(), 0xFFFFFF, 1.0f);
    v = Drawn();
    // The body still gives 6 vertices and the mesh adds one for each of its 3 indices. The second
    // mesh vertex lies 10 right of the arm, which is itself 10 right of the root, hence 20 below.
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v[6].x, 10.0f);  // the arm's origin
    EXPECT_EQ(v[7].x, 20.0f);
}

TEST_F(SkeletonSprites, AttachmentFromASpriteFrameUsesItsPageEntry)
{
    CSprite* image = Sprite_Get(Sprite_CreateEmpty());
    TBitmap* b = TBitmap_Create();
    b->SetFormat(kBitmap32);
    b->SetWidth(8);
    b->SetHeight(8);
    image->CreateFromBitmap(b, true, true, false, false, 0, 0, true);
    Mem_Delete(b);
    image->m_name = "spr_hat";
    image->CreateTextures();
    image->BuildPageEntries();
    CSkeletonInstance figure(Skel());
    ASSERT_TRUE(figure.CreateAttachment("hat", image->m_index, 0, 1, 2, 1, 1, 0));
    figure.SetAttachment("hand", "hat", true);
    const SkAttachment* hat = figure.Skeleton()->slots[1]->attachment;
    ASSERT_NE(hat, nullptr);
    const TPAG_ENTRY* e = image->FrameEntry(0);
    ASSERT_NE(e, nullptr);
    // The attachment draws from the sprite's own texture page instead of a copy, so its texture
    // coordinates have to be scaled by that page's texel size.
    EXPECT_EQ(hat->page->texture, e->texturePage);
    float tu = 1, tv = 1;
    GR_Texture_TexelSize(e->texturePage, &tu, &tv);
    // The right edge of the frame on its page: source position plus width, in pixels, times the
    // width of one texel.
    EXPECT_FLOAT_EQ(hat->uvs[4], (e->sourceX + e->sourceWidth) * tu);
    EXPECT_EQ(hat->width, 8.0f);
    ConsoleCapture console;
    // A skeleton sprite has no bitmap frame to lend, so it is refused as a source with a message
    // on the console.
    EXPECT_FALSE(figure.CreateAttachment("none", sprite, 0, 0, 0, 1, 1, 0));
    EXPECT_THAT(console.Text(), ::testing::HasSubstr("is not valid for use as an attachment"));
}

// ---- the built-ins --------------------------------------------------------------------------

struct SkeletonBuiltins : SkeletonSprites {
    void SetUp() override
    {
        // The base fixture comes first because the built-ins work on its sprite. The function
        // table is emptied before registering, so only the skeleton functions are added to it.
        SkeletonSprites::SetUp();
        Error_Reset();
        g_ErrorOptions.headless = true;
        Builtin_FreeAll();
        RegisterSkeletonFunctions();
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        Error_Reset();
        SkeletonSprites::TearDown();
    }
};

TEST_F(SkeletonBuiltins, TracksAndImageIndex)
{
    CInstance* inst = Figure(sprite);
    EXPECT_EQ(CallText("skeleton_animation_get", {}), "") << "no self";
    // A value other than 0, so that a reset can be seen. Setting an animation the plain way
    // restarts image_index, while setting one on track 1 below leaves the 4 alone.
    inst->image_index = 4;
    EXPECT_EQ(CallReal("skeleton_animation_set", {Str("jump")}, inst), 1);
    EXPECT_EQ(inst->image_index, 0.0f);
    EXPECT_EQ(SelfText("skeleton_animation_get", {}, inst), std::string("jump"));
    inst->image_index = 4;
    EXPECT_EQ(CallReal("skeleton_animation_set_ext", {Str("walk"), Real(1)}, inst), 1);
    EXPECT_EQ(inst->image_index, 4.0f);
    EXPECT_EQ(SelfText("skeleton_animation_get_ext", {Real(1)}, inst), std::string("walk"));
    EXPECT_EQ(CallReal("skeleton_animation_get_frames", {Str("walk")}, inst), 60);
    // Returns 0 even though it succeeds; the next line shows that the frame was really set.
    EXPECT_EQ(CallReal("skeleton_animation_set_frame", {Real(1), Real(45)}, inst), 0);
    EXPECT_EQ(CallReal("skeleton_animation_get_frame", {Real(1)}, inst), 45);
    EXPECT_EQ(CallReal("skeleton_animation_mix", {Str("walk"), Str("jump"), Real(0.5)}, inst), 1);
    EXPECT_EQ(CallReal("skeleton_skin_set", {Str("blue")}, inst), 1);
    EXPECT_EQ(SelfText("skeleton_skin_get", {}, inst), std::string("blue"));
}

TEST_F(SkeletonBuiltins, BoundsAndAttachments)
{
    CInstance* inst = Figure(sprite);
    inst->GetSkeletonInstance()->Pose(0, 100, 100, 1, 1, 0, nullptr);
    EXPECT_EQ(CallReal("skeleton_get_num_bounds", {}, inst), 1);
    Val box = CallBuiltin("skeleton_get_bounds", {Real(0)}, inst);
    // The row holds the number of points, the name of the box, then x and y of each point: 2 + 4 *
    // 2 = 10. The first x is 100 - 10 = 90.
    ASSERT_EQ(box.v.pArr->rows[0].length, 10);
    EXPECT_EQ(box.v.pArr->rows[0].items[0].val, 4);
    EXPECT_STREQ(RValue_StringText(&box.v.pArr->rows[0].items[1]), "hitbox");
    EXPECT_EQ(box.v.pArr->rows[0].items[2].val, 90);
    Val past = CallBuiltin("skeleton_get_bounds", {Real(1)}, inst);
    // An index past the last box gives a short row of a zero count and an empty name, not an
    // error, so scripts have to check the count before reading points.
    ASSERT_EQ(past.v.pArr->rows[0].length, 2);
    EXPECT_EQ(past.v.pArr->rows[0].items[0].val, 0);
    EXPECT_STREQ(RValue_StringText(&past.v.pArr->rows[0].items[1]), "");
    Val minmax = CallBuiltin("skeleton_get_minmax", {}, inst);
    EXPECT_EQ(minmax.v.pArr->rows[0].items[2].val, 110);

    EXPECT_EQ(SelfText("skeleton_attachment_get", {Str("hand")}, inst), std::string("head"));
    // A number that names no sprite clears the slot and still returns 1. Giving the attachment's
    // name afterwards brings it back.
    EXPECT_EQ(CallReal("skeleton_attachment_set", {Str("hand"), Real(999)}, inst), 1);
    EXPECT_EQ(SelfText("skeleton_attachment_get", {Str("hand")}, inst), std::string(""));
    EXPECT_EQ(CallReal("skeleton_attachment_set", {Str("hand"), Str("head")}, inst), 1);
    EXPECT_EQ(SelfText("skeleton_attachment_get", {Str("hand")}, inst), std::string("head"));
    EXPECT_EQ(CallReal("skeleton_attachment_create", {Str("x"), Real(999), Real(0), Real(0), Real(0), Real(1),
                                                      Real(1), Real(0)},
                       inst),
              -1);
    EXPECT_EQ(CallReal("skeleton_collision_draw_set", {Real(1)}, inst), 1);
    EXPECT_TRUE(inst->GetSkeletonInstance()->drawBounds);
}

TEST_F(SkeletonBuiltins, BoneMaps)
{
    CInstance* inst = Figure(sprite);
    const int32_t map = DSMap_Create();
    // Three answers are kept apart here: 1 for a bone that was found, 0 for an unknown bone, and
    // -1 further down for an instance without a skeleton.
    EXPECT_EQ(CallReal("skeleton_bone_data_get", {Str("arm"), Real(map)}, inst), 1);
    EXPECT_EQ(CallReal("skeleton_bone_data_get", {Str("leg"), Real(map)}, inst), 0);
    const int32_t change = DSMap_Create();
    {
        DSLockGuard lock;
        DSMap_AddRealLocked(change, "length", 33);
    }
    EXPECT_EQ(CallReal("skeleton_bone_data_set", {Str("arm"), Real(change)}, inst), 1);
    // Bone data belongs to the sprite: the change was made through one instance, yet it is read
    // back from the sprite's shared data. Bone 1 is the arm, whose x of 10 was not in the map.
    EXPECT_EQ(Skel()->Data()->bones[1]->x, 10.0f) << "keys the map lacks stay";
    EXPECT_EQ(Skel()->Data()->bones[1]->length, 33.0f);
    EXPECT_EQ(CallReal("skeleton_bone_state_get", {Str("arm"), Real(map)}, inst), 1);
    CInstance* plain = Make(Def());
    EXPECT_EQ(CallReal("skeleton_bone_state_get", {Str("arm"), Real(map)}, plain), -1);
}

TEST_F(SkeletonBuiltins, SpriteListsAndTheirErrors)
{
    const int32_t list = DSList_Create();
    // -1 is returned on success too, so the list itself has to be checked. The second call adds to
    // the first one's entries instead of clearing them, which gives 2 + 2.
    EXPECT_EQ(CallReal("skeleton_animation_list", {Real(sprite), Real(list)}), -1);
    EXPECT_EQ(CallReal("skeleton_skin_list", {Real(sprite), Real(list)}), -1);
    EXPECT_EQ(DSList_Get(list)->Size(), 4);  // walk, jump, default, blue
    const int32_t slots = DSList_Create();
    CallReal("skeleton_slot_data", {Real(sprite), Real(slots)});
    ASSERT_EQ(DSList_Get(slots)->Size(), 4);
    struct Case {
        const char* name;
        int32_t sprite;
        int32_t list;
        const char* error;
    };
    const int32_t bitmap = Sprite_CreateEmpty();
    // As success and failure return the same number, only the error text tells them apart. The
    // slot data call reports itself as skeleton_slot_map, and the test holds it to that text.
    for (const Case& c : {Case{"skeleton_animation_list", 999, list, "skeleton_animation_list: Sprite is not a Skeleton"},
                          Case{"skeleton_skin_list", bitmap, list, "skeleton_skin_list: Sprite is not a Skeleton"},
                          Case{"skeleton_slot_data", bitmap, list, "skeleton_slot_map: Sprite is not a Skeleton"},
                          Case{"skeleton_slot_data", sprite, 77, "Data structure with index does not exist."},
                          Case{"skeleton_skin_list", sprite, -1, "Data structure with index does not exist."}}) {
        EXPECT_EQ(CallReal(c.name, {Real(c.sprite), Real(c.list)}), -1) << c.name;
        EXPECT_THAT(Error_GetLastErrorText(), ::testing::HasSubstr(c.error)) << c.name;
    }
}

TEST_F(SkeletonBuiltins, SlotDataSaysNoneForAnEmptySlot)
{
    const int32_t slots = DSList_Create();
    CallReal("skeleton_slot_data", {Real(sprite), Real(slots)});
    CDS_List* l = DSList_Get(slots);
    ASSERT_EQ(l->Size(), 4);
    DSLockGuard lock;
    // The list stores map indices, one per slot. Entry 3 is the slot declared with "-", which has
    // no attachment. The lock is held because the map and its entry are used as bare pointers.
    CDS_Map* last = DSMap_Get(static_cast<int32_t>(l->Get(3)->val));
    ASSERT_NE(last, nullptr);
    RValue k = RValue_Undefined();
    RValue_SetString(&k, "attachment");
    const CDS_MapEntry* e = last->Find(&k);
    RValue::Free(&k);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(RValue_StringText(&e->value), "(none)");
}

TEST_F(SkeletonBuiltins, DrawingBuiltinsAlwaysGiveMinusOne)
{
    CInstance* inst = Figure(sprite);
    CInstance* plain = Make(Def());
    device.ClearLog();
    EXPECT_EQ(CallReal("draw_skeleton", {Real(sprite), Str("walk"), Str("default"), Real(0), Real(10), Real(10),
                                         Real(1), Real(1), Real(0), Real(0xFFFFFF), Real(1)},
                       inst),
              -1);
    // Two regions of two triangles each, as in the direct drawing test. This is the proof that
    // something was drawn, since the return value is the same for failures.
    EXPECT_EQ(Drawn().size(), 12u);
    EXPECT_EQ(CallReal("draw_skeleton", {Real(999)}), -1);
    ConsoleCapture console;
    EXPECT_EQ(CallReal("draw_skeleton_instance", {Real(plain->id)}), -1);
    EXPECT_EQ(CallReal("draw_skeleton_instance", {Real(424242)}), -1);
    EXPECT_THAT(console.Text(), ::testing::HasSubstr("skeleton_draw_instance: specified instance " +
                                                     std::to_string(plain->id) + " does not have skeleton data\n"));
    EXPECT_THAT(console.Text(),
                ::testing::HasSubstr("skeleton_draw_instance: could not find specified instance 424242\n"));
}

TEST_F(SkeletonBuiltins, ABitmapSpriteInstanceGetsTheNoSkeletonAnswers)
{
    CInstance* inst = Figure(Sprite_CreateEmpty());
    struct Row {
        const char* name;
        double value;
    };
    // All of these get the same two arguments, too few for some such as
    // skeleton_attachment_create, so the answer has to come before the arguments are used. Which
    // give 0 and which -1 follows no pattern in the names, so each one is pinned.
    for (const Row& r : {Row{"skeleton_animation_set", 0}, Row{"skeleton_animation_set_ext", -1},
                         Row{"skeleton_animation_clear", 0}, Row{"skeleton_animation_mix", -1},
                         Row{"skeleton_animation_get_frame", 0}, Row{"skeleton_animation_set_frame", 0},
                         Row{"skeleton_animation_get_duration", 0}, Row{"skeleton_animation_get_frames", 0},
                         Row{"skeleton_skin_set", -1}, Row{"skeleton_attachment_set", -1},
                         Row{"skeleton_attachment_create", -1}, Row{"skeleton_bone_data_get", -1},
                         Row{"skeleton_bone_data_set", -1}, Row{"skeleton_bone_state_get", -1},
                         Row{"skeleton_bone_state_set", -1}, Row{"skeleton_collision_draw_set", -1},
                         Row{"skeleton_get_num_bounds", 0}})
        EXPECT_EQ(CallReal(r.name, {Str("a"), Real(0)}, inst), r.value) << r.name;
    // These must answer with an empty string. A number would come back from SelfText as "(not a
    // string)" and fail.
    for (const char* text : {"skeleton_animation_get", "skeleton_skin_get", "skeleton_attachment_get"})
        EXPECT_EQ(SelfText(text, {Str("a")}, inst), "") << text;
}

// ---- the null runtime ---------------------------------------------------------------------------

TEST_F(SkeletonSprites, NullRuntimeKeepsTheRecordButDrawsNothing)
{
    // Objects go back to the runtime that made them.
    Sprite_Get(sprite)->Clear();
    Skeleton_SetRuntime(nullptr);
    CSprite s;
    s.LoadFromChunk(entry.data(), entry.size(), 1, false);
    EXPECT_EQ(s.GetKind(), SPRITE_KIND_SKELETON);
    EXPECT_FALSE(s.HasValidSkeleton());
    // A second copy goes into the sprite table because an instance refers to its sprite by index,
    // which the local sprite above was not given here.
    const int32_t index = Sprite_CreateEmpty();
    Sprite_Get(index)->LoadFromChunk(entry.data(), entry.size(), 1, false);
    CInstance* inst = Figure(index);
    EXPECT_EQ(inst->GetSkeletonInstance(), nullptr);
    device.ClearLog();
    s.DrawExt(0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(Drawn().empty());
    ConsoleCapture console;
    CSkeletonSprite file;
    // The load fails with a console message about the runtime, so the path need not exist for this
    // check.
    EXPECT_FALSE(file.LoadFromPath("figures\\hero.json"));
    EXPECT_THAT(console.Text(), ::testing::HasSubstr("Error: no skeleton runtime\n"));
}

}  // namespace
