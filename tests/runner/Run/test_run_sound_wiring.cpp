// The sound modules' places in the runner's start-up: the frame's sound
// tick, the services stop, the preparation steps, the game end's stop of
// every voice and the sound built-in family.
#include <gtest/gtest.h>

#include "Asset/Asset_Game.h"
#include "Asset/Asset_Header.h"
#include "Code/Code_Function.h"
#include "Room/Room_Life.h"
#include "Run/Run_Main.h"
#include "Run/Run_Modules.h"
#include "Sound/Audio_Hardware.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Legacy.h"
#include "runner/Support/ds_test_values.h"

namespace {

int g_otherStops = 0;

TEST(SoundWiring, StartUpPutsTheSoundModulesInTheirPlaces)
{
    MainLoopHooks before;
    before.stopServices = [] { ++g_otherStops; };
    Run_SetMainLoopHooks(before);
    Runner_SetPrepareHooks(PrepareHooks{});
    Runner_InitModules();
    InitKSLFunctions();

    const MainLoopHooks& loop = Run_MainLoopHooks();
    EXPECT_EQ(loop.soundTick, &SoundTick);
    ASSERT_NE(loop.stopServices, nullptr);
    EXPECT_NE(Runner_GetPrepareHooks().sounds, nullptr);
    EXPECT_EQ(Runner_GetPrepareHooks().audio, &Audio_Prepare);
    EXPECT_NE(Room_GetServices().stopAllSounds, nullptr);
    int id = -1;
    EXPECT_TRUE(Builtin_Find("audio_play_sound", &id));
    EXPECT_TRUE(Builtin_Find("sound_play", &id));
    EXPECT_TRUE(Builtin_Find("MCI_command", &id));
    // The sound resource built-ins reach the legacy table while the options
    // leave the audio system off.
    ASSERT_FALSE(Option_NewAudio());
    ASSERT_TRUE(Builtin_Find("sound_add", &id));
    Val file = Str("missing.wav"), kind = Real(0), preload = Real(1);
    std::vector<RValue> args = {file.v, kind.v, preload.v};
    Val added;
    g_BuiltinFunctions[id].function(added.p(), nullptr, nullptr, 3, args.data());
    EXPECT_EQ(added.v.val, -1);
    EXPECT_EQ(Sound_Count(), 1);  // the failed add keeps its slot
    Sound_FreeAll();
    // A second start-up pass keeps one place for the sound modules.
    Runner_InitModules();
    // The stop that was installed before still runs, and the sound stops too.
    g_otherStops = 0;
    Run_MainLoopHooks().stopServices();
    EXPECT_EQ(g_otherStops, 1);
    EXPECT_EQ(Sound_Device(), nullptr);

    Runner_FreeAll();
    Run_SetMainLoopHooks(MainLoopHooks{});
    Runner_SetPrepareHooks(PrepareHooks{});
    Room_SetServices(RoomServices{});
}

}  // namespace
