// The drawing and particle actions: the health bar's colour codes and the
// life images on the recording renderers, and the particle slots before and
// after the action system is made.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Action.h"
#include "Function/Function_Particle.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Memory/Memory_Manager.h"
#include "Run/Run_Command.h"
#include "Particle/Particle_Main.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "Variable/Variable_Runner.h"
#include "runner/Function/library_calls.h"
#include "runner/Graphics/gpu_fixture.h"
#include "runner/IO/file_area.h"
#include "runner/Room/layer_world.h"
#include "runner/Sprite/sprite_fixtures.h"

namespace {

// ---- the health bar -----------------------------------------------------------------------------

struct ActionHealth : RecordingGraphics {
    // The recording device has to be in place before anything can be drawn, so the base class is
    // set up first. Resetting the draw state keeps settings from an earlier test out of the
    // recorded colours.
    void SetUp() override
    {
        RecordingGraphics::SetUp();
        DrawState_Reset();
        Builtin_FreeAll();
        InitActionFunctions();
    }
    // g_Health is a global that outlives the fixture; the test leaves it at 50, so it goes back to
    // 100 here.
    void TearDown() override
    {
        Builtin_FreeAll();
        g_Health = 100;
        RecordingGraphics::TearDown();
    }
    // The colours of the triangle vertices drawn since the last call, each
    // run of one colour once.
    std::vector<uint32_t> FilledColours()
    {
        // Batched vertices have to be flushed to the device first, or the last ones would be
        // missing from Draws().
        VertexBuilder_Flush();
        std::vector<uint32_t> out;
        for (const auto& d : device.Draws()) {
            if (d.topology != GpuTopology::TriangleList) continue;
            const std::vector<uint8_t>* bytes = device.BufferBytes(d.vertexBuffer);
            // A draw whose vertex buffer has no bytes on record is passed over, since the null
            // pointer ends the loop at once.
            for (uint32_t i = 0; bytes && i < d.count; ++i) {
                // Vertex i of a draw starts at offset + (first + i) * stride: with offset 0, first
                // 6 and a stride of 16, vertex 2 starts at byte 128.
                const uint8_t* p = bytes->data() + d.offset + (d.first + i) * d.stride;
                uint32_t colour;
                // The stride is what tells the two vertex layouts apart. Copying with memcpy
                // avoids reading a struct through a byte pointer that may not be aligned for it.
                if (d.stride == sizeof(VertexPC)) {
                    VertexPC pc;
                    memcpy(&pc, p, sizeof pc);
                    colour = pc.colour;
                } else {
                    VertexPCT pct;
                    memcpy(&pct, p, sizeof pct);
                    colour = pct.colour;
                }
                // The mask drops the alpha byte, so only the colour itself is compared. Only
                // neighbours are merged: a colour that returns after a different one is listed
                // again.
                if (out.empty() || out.back() != (colour & 0xFFFFFF)) out.push_back(colour & 0xFFFFFF);
            }
        }
        // Clearing the log here is what limits the next call to the draws made after this one.
        device.ClearLog();
        return out;
    }
};

TEST_F(ActionHealth, BackCodeZeroDrawsNoBackgroundAndOneABlackOne)
{
    g_Health = 50;
    // Code 0: the red, yellow and green bar; half health is its middle.
    CallBuiltin("action_draw_health", {Real(0), Real(0), Real(100), Real(10), Real(0), Real(0)});
    // Red sits in the low byte, so 0x00FFFF is red plus green, which is yellow. The braces make a
    // list of one element; parentheses would make a vector of that many zeros.
    EXPECT_EQ(FilledColours(), std::vector<uint32_t>{0x00FFFF});
    // Code 1: a black background under the black, gray and white bar.
    CallBuiltin("action_draw_health", {Real(0), Real(0), Real(100), Real(10), Real(1), Real(1)});
    // The background comes first in the list because it is drawn before the bar. The extra
    // parentheses keep the comma from splitting the macro's arguments.
    EXPECT_EQ(FilledColours(), (std::vector<uint32_t>{0x000000, 0x808080}));
    // From code 2 on the bar is one colour: maroon for 6, over a white back.
    CallBuiltin("action_draw_health", {Real(0), Real(0), Real(100), Real(10), Real(4), Real(6)});
    EXPECT_EQ(FilledColours(), (std::vector<uint32_t>{0xFFFFFF, 0x000080}));
}

// ---- the life images ----------------------------------------------------------------------------

struct ActionLifeImages : ::testing::Test {
    RecordingQuads quads;
    int32_t sprite = -1;

    void SetUp() override
    {
        Builtin_FreeAll();
        InitActionFunctions();
        sprite = Sprite_CreateEmpty();
        // Four rows of sixteen characters make a bitmap 16 wide and 4 high; the width is the
        // spacing the test expects between images.
        TBitmap* b = BitmapOf(std::vector<std::string>(4, std::string(16, 'X')));
        Sprite_Get(sprite)->CreateFromBitmap(b, true, true, false, false, 0, 0, true);
        Mem_Delete(b);
        // Making the sprite must not count as drawing, so the log starts empty for the test.
        quads.calls.clear();
    }
    void TearDown() override
    {
        Sprite_FreeAll();
        Builtin_FreeAll();
        g_Lives = -1;
    }
};

TEST_F(ActionLifeImages, OneFramePerLifeSideBySide)
{
    g_Lives = 3;
    CallBuiltin("action_draw_life_images", {Real(10), Real(20), Real(sprite)});
    // An assertion, not an expectation, because the loop indexes the first three calls. They
    // should lie at x = 10, 26 and 42.
    ASSERT_EQ(quads.calls.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(quads.calls[i].x, 10.0f + 16.0f * i);
        EXPECT_EQ(quads.calls[i].y, 20.0f);
        EXPECT_EQ(quads.calls[i].entry, Sprite_Get(sprite)->FrameEntry(0));
    }
    quads.calls.clear();
    g_Lives = 0;
    CallBuiltin("action_draw_life_images", {Real(10), Real(20), Real(sprite)});
    // Lives are set above zero again, so that only the missing sprite can explain why nothing is
    // drawn. The check at the end covers both calls.
    g_Lives = 2;
    CallBuiltin("action_draw_life_images", {Real(10), Real(20), Real(sprite + 1)});
    EXPECT_TRUE(quads.calls.empty());
}

// ---- the snapshot and the replaced resources ------------------------------------------------------

struct ActionFiles : FileArea {
    RecordingQuads quads;

    void SetUp() override
    {
        FileArea::SetUp();
        Error_Reset();
        g_ErrorOptions.headless = true;
        Builtin_FreeAll();
        InitActionFunctions();
    }
    // The snapshot hook is a global function pointer, so it is cleared for the tests that follow.
    void TearDown() override
    {
        Command_SetSnapshotRead(nullptr);
        Sprite_FreeAll();
        Builtin_FreeAll();
        Error_Reset();
        FileArea::TearDown();
    }
    static std::string LastError() { return Error_GetLastErrorText(); }
};

// A 2 x 1 back buffer.
uint8_t* TwoPixels(int32_t* width, int32_t* height, PixelOrder* order)
{
    // In BGRA order these are one opaque blue pixel and one opaque red one.
    static const uint8_t bgra[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    // Each call hands out a new heap block, so the caller never receives the static array itself.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(sizeof bgra));
    memcpy(block, bgra, sizeof bgra);
    *width = 2;
    *height = 1;
    *order = PixelOrder::BGRA;
    return block;
}

TEST_F(ActionFiles, SnapshotsLandInTheSaveAreaAndCanReplaceASprite)
{
    Command_SetSnapshotRead(TwoPixels);
    CallBuiltin("action_snapshot", {Str("shot.png")});
    EXPECT_NE(Read(save + "/shot.png"), "<none>");
    // Neither a path that climbs with ".." nor an absolute path outside the save area may leave a
    // file at its target.
    CallBuiltin("action_snapshot", {Str("../escape.png")});
    EXPECT_FALSE(std::filesystem::exists(root + "/xdg/escape.png"));
    CallBuiltin("action_snapshot", {Str(root + "/elsewhere/outside.png")});
    EXPECT_FALSE(std::filesystem::exists(root + "/elsewhere/outside.png"));

    const int32_t sprite = Sprite_CreateEmpty();
    CallBuiltin("action_replace_sprite", {Real(sprite), Str("missing.png"), Real(1)});
    EXPECT_NE(LastError().find("File does not exist."), std::string::npos);
    // Reads back the snapshot saved at the start of this test, so that step has to come first. The
    // width of 2 is that of TwoPixels.
    CallBuiltin("action_replace_sprite", {Real(sprite), Str("shot.png"), Real(1)});
    EXPECT_EQ(Sprite_Get(sprite)->GetWidth(), 2);
    EXPECT_EQ(Sprite_Get(sprite)->GetFrameCount(), 1);
}

// ---- particles ------------------------------------------------------------------------------------

struct ActionParticles : LayerWorld {
    void SetUp() override
    {
        LayerWorld::SetUp();
        Builtin_FreeAll();
        InitParticleFunctions();
        InitActionFunctions();
        Particle_ClearAll();
    }
    void TearDown() override
    {
        Particle_ClearAll();
        Builtin_FreeAll();
        LayerWorld::TearDown();
    }
    // Returns a reference to the live state; a test that compares before and after has to take a
    // copy.
    static const ActionParticleState& State() { return Action_ParticleState(); }
    static std::string LastError() { return Error_GetLastErrorText(); }
};

TEST_F(ActionParticles, BeforeTheSystemIsMadeEverySlotIsZero)
{
    ASSERT_EQ(CallReal("part_type_create", {}), 0);
    // Slot 5 still holds 0 here, so the call changes particle type 0, the one just made, and no
    // type of its own.
    CallBuiltin("action_parttype_life", {Real(5), Real(10), Real(20)});
    EXPECT_EQ(ParticleType_Get(0)->lifeMin, 10);
    EXPECT_EQ(ParticleType_Get(0)->lifeMax, 20);
    EXPECT_EQ(ParticleType_Get(1), nullptr);
    // The burst makes the action system; its emitter 0 does not exist.
    CallBuiltin("action_partemit_burst", {Real(0), Real(0), Real(10)});
    ASSERT_GE(State().system, 0);
    EXPECT_EQ(ParticleSystem_CountParticles(State().system), 0);
    EXPECT_EQ(LastError(), "");
}

TEST_F(ActionParticles, SlotsAfterTheSystemIsMade)
{
    CallBuiltin("action_partsyst_create", {Real(-5)});
    const int32_t system = State().system;
    ASSERT_GE(system, 0);
    EXPECT_EQ(ParticleSystem_Get(system)->depth, -5.0f);
    // The bitwise AND is -1 only if both values are -1, so one check covers the type and the
    // emitter of a slot.
    for (int i = 0; i < kActionParticleSlots; ++i) EXPECT_EQ(State().types[i] & State().emitters[i], -1);

    // Slot 3 holds -1 at this point, and bursting from it reports an error, unlike the zero slot
    // before the system was made.
    CallBuiltin("action_partemit_burst", {Real(3), Real(0), Real(10)});
    EXPECT_NE(LastError().find("The particle emitter must first be created."), std::string::npos);

    CallBuiltin("action_parttype_create", {Real(2), Real(1), Real(-1), Real(1), Real(2), Real(0)});
    const int32_t type = State().types[2];
    ASSERT_GE(type, 0);
    EXPECT_EQ(ParticleType_Get(type)->shape, 1);
    EXPECT_EQ(ParticleType_Get(type)->sizeMax, 2.0f);
    CallBuiltin("action_parttype_speed", {Real(2), Real(3), Real(3), Real(0), Real(0), Real(0.1)});
    // The amount passed is 0.1 and the stored increment is its negative, so the speed falls over
    // time. The float comparison allows for rounding.
    EXPECT_FLOAT_EQ(ParticleType_Get(type)->speedIncrement, -0.1f);
    CallBuiltin("action_partemit_create", {Real(3), Real(0), Real(0), Real(10), Real(0), Real(10)});
    ASSERT_GE(State().emitters[3], 0);
    // Emitter slot 3 sends out four particles of the type in slot 2, so both slots must be filled
    // beforehand.
    CallBuiltin("action_partemit_burst", {Real(3), Real(2), Real(4)});
    EXPECT_EQ(ParticleSystem_CountParticles(system), 4);

    // A destroyed emitter keeps its slot: creating it again configures the
    // destroyed one, which stays out of use.
    const int32_t emitter = State().emitters[3];
    CallBuiltin("action_partemit_destroy", {Real(3)});
    CallBuiltin("action_partemit_create", {Real(3), Real(0), Real(0), Real(10), Real(0), Real(10)});
    EXPECT_EQ(State().emitters[3], emitter);
    EXPECT_FALSE(ParticleEmitter_Exists(system, emitter));

    CallBuiltin("action_partsyst_clear", {});
    EXPECT_EQ(ParticleSystem_CountParticles(system), 0);
    CallBuiltin("action_partsyst_destroy", {});
    EXPECT_EQ(State().system, -1);
    // Destroying the system resets its own id but leaves the type slots as they were.
    EXPECT_EQ(State().types[2], type);
}

TEST_F(ActionParticles, SlotIdsOutsideTheSlotsDoNothing)
{
    CallBuiltin("action_partsyst_create", {Real(0)});
    const ActionParticleState before = State();
    // The ids lie just below the first slot, at 16 and far beyond. If kActionParticleSlots grows
    // past 16, the middle one becomes valid and has to be raised.
    for (double id : {-1.0, 16.0, 1e9}) {
        CallBuiltin("action_parttype_life", {Real(id), Real(1), Real(2)});
        CallBuiltin("action_parttype_create", {Real(id), Real(1), Real(-1), Real(1), Real(2), Real(0)});
        CallBuiltin("action_partemit_create", {Real(id), Real(0), Real(0), Real(10), Real(0), Real(10)});
        CallBuiltin("action_partemit_burst", {Real(id), Real(0), Real(10)});
        // Here the first slot is in range and the bad id is the second argument.
        CallBuiltin("action_parttype_secondary", {Real(0), Real(id), Real(1), Real(0), Real(1)});
    }
    EXPECT_EQ(ParticleType_Get(0), nullptr);
    EXPECT_EQ(memcmp(&before, &State(), sizeof before), 0);
    EXPECT_EQ(LastError(), "");
}

}  // namespace
