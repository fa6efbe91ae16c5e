// The sound built-ins: their registration table, the eleven the game calls
// (through the registry, with script values), the argument readers' rules,
// "-noaudio", and the legacy and CD built-ins while the audio system is on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Sound.h"
#include "runner/Sound/audio_fixture.h"
#include "runner/Sound/legacy_fixture.h"
#include "runner/Support/ds_test_values.h"
#include "runner/console_capture.h"

namespace {

using namespace audio_test;

// Tests the sound built-ins through the registry, the way a script reaches them: kFamily fixes the
// order and shape of the registration, and the fixtures look a built-in up by name, call it with
// script values and check the result. SoundFunctions registers the family on top of the audio
// fixture and collects script errors in a static list. SoundLegacyFunctions adds the legacy
// device, whose failures are read from the last error text instead. Several tests walk the first
// 23 rows of kFamily as the sound_ group, so the order of the table matters beyond the
// registration test.
struct Row {
    const char* name;
    int argc;
    int flag;
};

// The family's registration, in order.
const std::vector<Row> kFamily = {
    {"sound_play", 1, 1}, {"sound_loop", 1, 1}, {"sound_stop", 1, 1}, {"sound_stop_all", 0, 1},
    {"sound_isplaying", 1, 1}, {"sound_volume", 2, 1}, {"sound_fade", 3, 1}, {"sound_global_volume", 1, 1},
    {"sound_pan", 2, 1}, {"sound_background_tempo", 1, 1}, {"sound_set_search_directory", 1, 1},
    {"sound_effect_set", 2, 1}, {"sound_effect_chorus", 8, 1}, {"sound_effect_echo", 6, 1},
    {"sound_effect_flanger", 8, 1}, {"sound_effect_gargle", 3, 1}, {"sound_effect_reverb", 5, 1},
    {"sound_effect_compressor", 7, 1}, {"sound_effect_equalizer", 4, 1}, {"sound_3d_set_sound_position", 4, 1},
    {"sound_3d_set_sound_velocity", 4, 1}, {"sound_3d_set_sound_distance", 3, 1}, {"sound_3d_set_sound_cone", 7, 1},
    {"cd_init", 0, 1}, {"cd_present", 0, 1}, {"cd_number", 0, 1}, {"cd_playing", 0, 1}, {"cd_paused", 0, 1},
    {"cd_track", 0, 1}, {"cd_length", 0, 1}, {"cd_track_length", 1, 1}, {"cd_position", 0, 1},
    {"cd_track_position", 0, 1}, {"cd_play", 2, 1}, {"cd_stop", 0, 1}, {"cd_pause", 0, 1}, {"cd_resume", 0, 1},
    {"cd_set_position", 1, 1}, {"cd_set_track_position", 1, 1}, {"cd_open_door", 0, 1}, {"cd_close_door", 0, 1},
    {"MCI_command", 1, 1},
    {"audio_listener_position", 3, 1}, {"audio_listener_velocity", 3, 1}, {"audio_listener_orientation", 6, 1},
    {"audio_emitter_position", 4, 1}, {"audio_emitter_velocity", 4, 1}, {"audio_system", 0, 1},
    {"audio_emitter_create", 0, 1}, {"audio_emitter_free", 1, 1}, {"audio_play_sound", 3, 1},
    {"audio_play_sound_on", 4, 1}, {"audio_play_sound_at", 9, 1}, {"audio_falloff_set_model", 1, 1},
    {"audio_stop_sound", 1, 1}, {"audio_pause_sound", 1, 1}, {"audio_resume_sound", 1, 1},
    {"audio_pause_all", 0, 1}, {"audio_resume_all", 0, 1}, {"audio_is_playing", 1, 1}, {"audio_is_paused", 1, 1},
    {"audio_exists", 1, 1}, {"audio_master_gain", 1, 1}, {"audio_emitter_exists", 1, 1}, {"audio_get_type", 1, 1},
    {"audio_emitter_gain", 2, 1}, {"audio_emitter_pitch", 2, 1}, {"audio_emitter_falloff", 4, 1},
    {"audio_channel_num", 1, 1}, {"audio_play_music", 2, 0}, {"audio_stop_music", 0, 1},
    {"audio_pause_music", 0, 1}, {"audio_resume_music", 0, 1}, {"audio_music_is_playing", 0, 1},
    {"audio_music_gain", 2, 1}, {"audio_sound_gain", 3, 1}, {"audio_sound_pitch", 2, 1}, {"audio_stop_all", 0, 1},
    {"audio_sound_length", 1, 1}, {"audio_emitter_get_gain", 1, 1}, {"audio_emitter_get_pitch", 1, 1},
    {"audio_emitter_get_x", 1, 1}, {"audio_emitter_get_y", 1, 1}, {"audio_emitter_get_z", 1, 1},
    {"audio_emitter_get_vx", 1, 1}, {"audio_emitter_get_vy", 1, 1}, {"audio_emitter_get_vz", 1, 1},
    {"audio_listener_set_position", 4, 1}, {"audio_listener_set_velocity", 4, 1},
    {"audio_listener_set_orientation", 7, 1}, {"audio_listener_get_data", 1, 1}, {"audio_set_master_gain", 2, 1},
    {"audio_get_master_gain", 1, 1}, {"audio_sound_get_gain", 1, 1}, {"audio_sound_get_pitch", 1, 1},
    {"audio_get_name", 1, 1}, {"audio_sound_set_track_position", 2, 1}, {"audio_sound_get_track_position", 1, 1},
    {"audio_group_load", 1, 0}, {"audio_group_unload", 1, 0}, {"audio_group_is_loaded", 1, 0},
    {"audio_group_load_progress", 1, 0}, {"audio_group_name", 1, 0}, {"audio_group_stop_all", 1, 0},
    {"audio_group_set_gain", 3, 0}, {"audio_create_buffer_sound", 6, 0}, {"audio_free_buffer_sound", 1, 0},
    {"audio_create_play_queue", 3, 0}, {"audio_free_play_queue", 1, 0}, {"audio_queue_sound", 4, 0},
    {"audio_start_recording", 1, 0}, {"audio_stop_recording", 1, 0}, {"audio_get_recorder_count", 0, 0},
    {"audio_get_recorder_info", 1, 0}, {"audio_sound_get_listener_mask", 1, 1},
    {"audio_sound_set_listener_mask", 2, 1}, {"audio_emitter_get_listener_mask", 1, 1},
    {"audio_emitter_set_listener_mask", 2, 1}, {"audio_get_listener_mask", 0, 1}, {"audio_set_listener_mask", 1, 1},
    {"audio_get_listener_info", 1, 1}, {"audio_get_listener_count", 0, 1}, {"audio_create_sync_group", 1, 0},
    {"audio_destroy_sync_group", 1, 0}, {"audio_play_in_sync_group", 4, 0}, {"audio_start_sync_group", 1, 0},
    {"audio_pause_sync_group", 1, 0}, {"audio_resume_sync_group", 1, 0}, {"audio_stop_sync_group", 1, 0},
    {"audio_sync_group_get_track_pos", 1, 0}, {"audio_sync_group_debug", 1, 0},
    {"audio_sync_group_is_playing", 1, 0}, {"audio_create_stream", 1, 0}, {"audio_destroy_stream", 1, 0},
    {"audio_debug", 1, 0},
};

// Each test gets a registry holding only the sound family and an empty error list. The audio
// system itself isn't started here; a test that needs it calls Start with its own archive.
class SoundFunctions : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        Builtin_FreeAll();
        Function_Sound_Init();
        // The list is static and outlives each fixture object, so errors from the preceding test
        // would still be in it.
        errors.clear();
        // The lambda captures nothing and can reach the list only because it is static. The former
        // handler is kept so that TearDown can put it back.
        previous = VM_SetScriptErrorHandler([](const char* message) { errors.emplace_back(message); });
    }
    // Undoes SetUp in reverse: the handler and the registry go first, and the audio fixture is
    // taken down last.
    void TearDown() override
    {
        VM_SetScriptErrorHandler(previous);
        Builtin_FreeAll();
        AudioTest::TearDown();
    }

    // Calls a registered built-in with the arguments; the result.
    static Val Call(const char* name, std::vector<Val> args = {})
    {
        // Stays -1 if the name isn't found; the test below then returns an untouched result
        // instead of indexing the table with it.
        int id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        Val result;
        if (id < 0) return result;
        std::vector<RValue> raw;
        // Built-ins take a contiguous array of RValue, so the values are copied out of their Val
        // wrappers. The wrappers live in args, which was passed by value and lasts until the call
        // is over.
        for (Val& a : args) raw.push_back(a.v);
        Builtin_SetCurrentName(name);
        // The registered argument count isn't consulted: the built-in is told how many values were
        // really given. Tests rely on this to pass too few arguments or too many.
        g_BuiltinFunctions[id].function(result.p(), nullptr, nullptr, static_cast<int>(raw.size()), raw.data());
        // The current name is set only for the length of the call, so nothing that runs afterwards
        // is attributed to this built-in.
        Builtin_SetCurrentName(nullptr);
        return result;
    }
    // For built-ins that must answer a number. An undefined or string result fails the test here,
    // but the function still returns the val field, so a second failure at the caller may just
    // follow from the first.
    static double Number(const char* name, std::vector<Val> args = {})
    {
        const Val v = Call(name, std::move(args));
        EXPECT_EQ(v.v.Kind(), VALUE_REAL) << name;
        return v.v.val;
    }

    static std::vector<std::string> errors;
    ScriptErrorHandler previous = nullptr;
};
std::vector<std::string> SoundFunctions::errors;

// Checks the family's own count, the registry's count and then each record, so a missing, extra or
// reordered entry shows up.
TEST_F(SoundFunctions, TheFamilyRegistersItsTableInOrder)
{
    ASSERT_EQ(Function_SoundBuiltinCount(), static_cast<int32_t>(kFamily.size()));
    // A literal as well as the table size: adding a row to both the family and kFamily still needs
    // this number changed on purpose.
    ASSERT_EQ(g_BuiltinCount, 135);
    for (size_t i = 0; i < kFamily.size(); ++i) {
        const BUILTIN_FUNCTION* record = Builtin_Record(static_cast<int>(i));
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->name, kFamily[i].name) << i;
        EXPECT_EQ(record->argumentCount, kFamily[i].argc) << kFamily[i].name;
        EXPECT_EQ(record->flag, kFamily[i].flag) << kFamily[i].name;
    }
}

// Follows one voice through play, pause, seek, resume, gain and stop. The steps build on each
// other, so their order matters.
TEST_F(SoundFunctions, TheBuiltInsTheGameCalls)
{
    ASSERT_TRUE(Start(OneWave(22050 * 2)));  // 2 s
    const double voice = Number("audio_play_sound", {Real(0), Real(10), Real(0)});
    // The first voice gets 400001, far from the asset indices, which lets the same built-ins
    // accept either a sound or a voice.
    EXPECT_EQ(voice, 400001);
    EXPECT_EQ(Number("audio_exists", {Real(voice)}), 1);
    // Index 0 is the one sound in the archive and so exists without playing; index 3 below is
    // neither a sound nor a voice.
    EXPECT_EQ(Number("audio_exists", {Real(0)}), 1);
    EXPECT_EQ(Number("audio_exists", {Real(3)}), 0);
    EXPECT_FLOAT_EQ(Number("audio_sound_length", {Real(0)}), 2.0f);
    EXPECT_FLOAT_EQ(Number("audio_sound_length", {Real(voice)}), 2.0f);

    Call("audio_pause_sound", {Real(voice)});
    EXPECT_TRUE(Audio_IsPaused(static_cast<int32_t>(voice)));
    Call("audio_sound_set_track_position", {Real(voice), Real(0.25)});
    // The tolerance is a hundredth of a second, as the position read back need not equal the
    // requested one exactly.
    EXPECT_NEAR(Number("audio_sound_get_track_position", {Real(voice)}), 0.25, 0.01);
    Call("audio_resume_sound", {Real(voice)});
    EXPECT_FALSE(Audio_IsPaused(static_cast<int32_t>(voice)));

    // A time of 0 applies the gain at once: it is read back with no tick in between.
    Call("audio_sound_gain", {Real(voice), Real(0.9), Real(0)});
    EXPECT_FLOAT_EQ(Number("audio_sound_get_gain", {Real(voice)}), 0.9f);
    // 75 ms is 4.5 frames at 60 fps, and the ramp from 0.9 to 0.1 must be complete after four
    // ticks.
    Call("audio_sound_gain", {Real(voice), Real(0.1), Real(75)});  // four frames at 60 fps
    Tick(4);
    EXPECT_NEAR(Number("audio_sound_get_gain", {Real(voice)}), 0.1, 1e-6);

    Call("audio_stop_sound", {Real(voice)});
    // Stopping a single voice removes it immediately, without a tick.
    EXPECT_EQ(Audio_FindVoice(static_cast<int32_t>(voice)), nullptr);
    const double second = Number("audio_play_sound", {Real(0), Real(1), Real(1)});
    // Numbers go on counting: the freed 400001 isn't handed out again to the next voice.
    EXPECT_EQ(second, 400002);
    Call("audio_stop_all");
    // In contrast to the single stop above, the voice is looked for only after two frames have
    // passed.
    Tick(2);
    EXPECT_EQ(Number("audio_exists", {Real(second)}), 0);
    EXPECT_TRUE(errors.empty());
}

// Contrasts two argument readers given the same text "0.5": the emitter gain converts it, the
// sound gain raises a script error. It also pins the answers for ids that don't exist.
TEST_F(SoundFunctions, FloatArgumentsRefuseTextsThatRealArgumentsConvert)
{
    ASSERT_TRUE(Start(OneWave()));
    const double emitter = Number("audio_emitter_create");
    Call("audio_emitter_gain", {Real(emitter), Str("0.5")});
    // Checked before the second call, so that the single error counted below can only come from
    // audio_sound_gain.
    EXPECT_TRUE(errors.empty());
    EXPECT_FLOAT_EQ(Number("audio_emitter_get_gain", {Real(emitter)}), 0.5f);
    Call("audio_sound_gain", {Real(0), Str("0.5"), Real(0)});
    // An ASSERT, because errors[0] is read next and an empty list would make that invalid.
    ASSERT_EQ(errors.size(), 1u);
    // The message counts arguments from 1: the text is at index 1 of the array and is reported as
    // argument 2.
    EXPECT_NE(errors[0].find("audio_sound_gain argument 2 incorrect type"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("(KQGF)"), std::string::npos) << errors[0];
    // No emitter 99 was created. The answers differ by query: pitch 1, gain 0 and listener mask 1,
    // with no common failure value.
    EXPECT_EQ(Number("audio_emitter_get_pitch", {Real(99)}), 1);
    EXPECT_EQ(Number("audio_emitter_get_gain", {Real(99)}), 0);
    EXPECT_EQ(Number("audio_emitter_get_listener_mask", {Real(99)}), 1);
    EXPECT_EQ(Call("audio_get_name", {Real(0)}).v.Kind(), VALUE_STRING);
    // The text pointer is used inside the same expression that made the Val, while that temporary
    // still exists. Keeping the pointer for a later line would not be valid.
    EXPECT_STREQ(RValue_StringText(Call("audio_get_name", {Real(0)}).p()), "snd");
    EXPECT_STREQ(RValue_StringText(Call("audio_group_name", {Real(4)}).p()), "<undefined>");
    // Too few arguments: nothing is read past the caller's array.
    EXPECT_EQ(Call("audio_play_sound", {Real(0)}).v.Kind(), VALUE_UNDEFINED);
}

// Starts the system with noAudio set and checks that an undefined result comes back where a number
// or id would normally be.
TEST_F(SoundFunctions, WithNoAudioTheBuiltInsLeaveTheirResultUndefined)
{
    ASSERT_TRUE(Start(OneWave(), DeviceKind::NullDriver, /*noAudio=*/true));
    // The same three arguments go to each name, though audio_system takes none and audio_exists
    // takes one; the surplus must do no harm.
    for (const char* name : {"audio_play_sound", "audio_get_listener_count", "audio_system", "audio_emitter_create",
                             "audio_exists", "audio_sound_length"})
        EXPECT_EQ(Call(name, {Real(0), Real(1), Real(0)}).v.Kind(), VALUE_UNDEFINED) << name;
    // Capture begins after the loop, so the exact comparison below sees the output of the recorder
    // call alone.
    ConsoleCapture console;
    // An exception to the undefined results above: this call still answers a number, -1, and
    // prints its message even with noAudio set.
    EXPECT_EQ(Number("audio_stop_recording", {Real(2)}), -1);
    EXPECT_EQ(console.Text(), "audio_stop_recording : recorder 2 is not currently recording\n");
}

// Arguments enough for any sound_ built-in: the sound, then numbers.
std::vector<Val> SoundArguments(int32_t sound, int argc)
{
    std::vector<Val> args;
    // With argc 0 the list stays empty. For sound 99 and argc 3 the result is 99, 1, 1.
    if (argc > 0) args.push_back(Real(sound));
    for (int i = 1; i < argc; ++i) args.push_back(Real(1));
    return args;
}

// Covers built-ins that remain registered but no longer act: the music calls print a notice, while
// the legacy sound_ calls are silent once the audio system is running.
TEST_F(SoundFunctions, RetiredAndLegacyBuiltInsAnswerAsTheyShould)
{
    ASSERT_TRUE(Start(OneWave()));
    EXPECT_EQ(Number("audio_get_listener_count"), 1);
    EXPECT_EQ(Number("audio_system"), 1);
    // Started after the two queries above, so the exact text below holds only what the music calls
    // print.
    ConsoleCapture console;
    EXPECT_EQ(Call("audio_play_music", {Real(0), Real(1)}).v.Kind(), VALUE_UNDEFINED);
    // Both music calls print the notice, but this one answers 0 while audio_play_music leaves its
    // result undefined.
    EXPECT_EQ(Number("audio_music_is_playing"), 0);
    EXPECT_EQ(console.Text(), "audio_play_music :: deprecated function\naudio_music_is_playing :: deprecated function\n");
    // With the audio system on, every legacy built-in does nothing and raises nothing.
    for (size_t i = 0; i < 23; ++i) {
        // Rows 0 to 22 are the sound_ names, from sound_play to sound_3d_set_sound_cone; row 23 is
        // cd_init. Rows added in that range need the loop bound changed here and in the legacy
        // tests.
        const Row& row = kFamily[i];
        // 12345 names no sound. On the legacy device a missing sound raises an error for most of
        // these calls, so the silence shows that they return before looking it up.
        EXPECT_EQ(Call(row.name, SoundArguments(12345, row.argc)).v.Kind(), VALUE_UNDEFINED) << row.name;
    }
    EXPECT_TRUE(errors.empty());
}

// No CD drive: every query answers 0, every command does nothing; command
// strings are never run.
TEST_F(SoundFunctions, CDBuiltInsAnswerAsWithoutADisc)
{
    // A call with its arguments and the kind of result expected. A name may appear twice to try
    // other arguments, as with cd_track_length for tracks 1 and 0 and cd_play with its range
    // reversed.
    struct CDRow {
        const char* name;
        std::vector<double> args;
        bool answers;  // a number (0), else the result stays undefined
    } rows[] = {
        {"cd_init", {}, false},           {"cd_present", {}, true},        {"cd_number", {}, true},
        {"cd_playing", {}, true},         {"cd_paused", {}, true},         {"cd_track", {}, true},
        {"cd_length", {}, true},          {"cd_track_length", {1}, true},  {"cd_track_length", {0}, true},
        {"cd_position", {}, true},        {"cd_track_position", {}, true}, {"cd_play", {1, 3}, false},
        {"cd_play", {3, 1}, false},       {"cd_stop", {}, false},          {"cd_pause", {}, false},
        {"cd_resume", {}, false},         {"cd_set_position", {5000}, false},
        {"cd_set_track_position", {5000}, false}, {"cd_open_door", {}, false}, {"cd_close_door", {}, false},
    };
    // Start isn't called in this test, so the CD answers are shown to need neither a running audio
    // system nor a particular noAudio setting.
    for (const bool noAudio : {false, true}) {  // independent of "-noaudio"
        Audio_SetNoAudio(noAudio);
        for (const CDRow& row : rows) {
            std::vector<Val> args;
            for (double d : row.args) args.push_back(Real(d));
            const Val v = Call(row.name, args);
            if (row.answers) {
                EXPECT_EQ(v.v.Kind(), VALUE_REAL) << row.name;
                // The kind is checked separately, because the value alone would not tell a real 0
                // from an undefined result.
                EXPECT_EQ(v.v.val, 0) << row.name;
            } else {
                EXPECT_EQ(v.v.Kind(), VALUE_UNDEFINED) << row.name;
            }
        }
    }
    // The switch is global and the last pass left it on; without this line later work would run
    // with audio off.
    Audio_SetNoAudio(false);
    ConsoleCapture console;
    // The second string carries shell text behind a plausible command, and it must get the same
    // answer as the harmless one.
    for (const char* command : {"open cdaudio", "play cdaudio from 1; rm -rf /"})
        EXPECT_STREQ(RValue_StringText(Call("MCI_command", {Str(command)}).p()), "") << command;
    // One line per run at most, whichever test called it first.
    const std::string text = console.Text();
    // The notice may already have been printed by an earlier test in the same process, so empty
    // output is accepted. Two calls printing it twice would fail.
    EXPECT_TRUE(text.empty() || text == "MCI_command: command strings are not run on this platform\n") << text;
    EXPECT_TRUE(errors.empty());
}

// ---- the legacy sound device --------------------------------------------------------------

class SoundLegacyFunctions : public SoundFunctions {
protected:
    // Adds clean error state to the base fixture. The legacy device is started by each test,
    // because the archive and the noAudio setting differ.
    void SetUp() override
    {
        SoundFunctions::SetUp();
        Error_Reset();
        // Set after the reset, and the tests repeat the pair in this order whenever they clear the
        // error.
        g_ErrorOptions.headless = true;
    }
    void TearDown() override
    {
        // The legacy device is stopped before the error state is reset and before the base fixture
        // takes down the registry and audio.
        StopLegacy();
        Error_Reset();
        SoundFunctions::TearDown();
    }
    static std::string LastError() { return Error_GetLastErrorText(); }
    // Frames of both sound systems.
    static void Tick(int frames = 1)
    {
        // Hides the Tick that the base class tests use, so a frame in these tests advances the
        // legacy device too.
        for (int i = 0; i < frames; ++i) SoundTick();
    }
    ::testing::AssertionResult StartLegacyDevice(const LegacyArchive& recipe, bool noAudio = false)
    {
        return StartLegacy(bytes, recipe, noAudio);
    }
};

// Runs in three parts on one device: a missing sound for each built-in, then loading on first use,
// then a volume and playback sequence on sound 0 in which each step starts from the state left by
// the last.
TEST_F(SoundLegacyFunctions, TheSoundBuiltInsFollowTheirRules)
{
    LegacyArchive recipe = OneLegacyWave();
    LegacySound lazy;
    lazy.name = "lazy";
    // Sound 1 is not loaded at startup, which gives the loading check below something to observe.
    lazy.preload = false;
    recipe.sounds.push_back(lazy);
    ASSERT_TRUE(StartLegacyDevice(recipe));

    // A missing sound: an error for every built-in that names one, but
    // sound_isplaying answers 0.
    for (size_t i = 0; i < 23; ++i) {
        const Row& row = kFamily[i];
        const std::string name = row.name;
        // These four don't take a sound as their first argument, so passing 99 to them would not
        // mean a missing sound.
        if (name == "sound_stop_all" || name == "sound_global_volume" || name == "sound_background_tempo" ||
            name == "sound_set_search_directory")
            continue;
        // Cleared for each row; otherwise an error from an earlier row would satisfy the check for
        // a built-in that raised none.
        Error_Reset();
        g_ErrorOptions.headless = true;
        const Val v = Call(row.name, SoundArguments(99, row.argc));
        if (name == "sound_isplaying") {
            EXPECT_EQ(v.v.Kind(), VALUE_REAL);
            EXPECT_EQ(v.v.val, 0);
            // Asking whether a missing sound is playing is a valid question with the answer 0, so
            // no error text may appear.
            EXPECT_EQ(LastError(), "") << name;
        } else {
            EXPECT_NE(LastError().find("Sound does not exist."), std::string::npos) << name << ": " << LastError();
        }
    }
    Error_Reset();
    g_ErrorOptions.headless = true;

    // The effect and 3D settings change nothing but still load the sound.
    EXPECT_EQ(Sound_Get(1)->hardwareId, -1);
    Call("sound_effect_echo", SoundArguments(1, 6));
    // The id goes from -1 to 1: although the effect is ignored, naming the sound was enough to
    // load it.
    EXPECT_EQ(Sound_Get(1)->hardwareId, 1);

    // sound_volume sets what the next play fades to; sound_fade does not.
    SoundSample* sample = Sound_PlayListSample(0);
    Call("sound_volume", {Real(0), Real(0.5)});
    // The new volume reaches the sample only when a frame is processed, so the check needs this
    // tick.
    Tick();
    EXPECT_FLOAT_EQ(sample->volume, 0.5f);
    Call("sound_fade", {Real(0), Real(0.1), Real(1000)});
    // The fade to 0.1 works on the sample alone. The sound keeps its own volume of 0.5, which the
    // next play goes back to.
    EXPECT_DOUBLE_EQ(Sound_Get(0)->volume, 0.5);
    EXPECT_EQ(sample->steps, 62);
    // Runs exactly the step count asserted above for the 1000 ms fade, so the sample should have
    // just arrived at 0.1.
    Tick(62);
    EXPECT_NEAR(sample->volume, 0.1f, 1e-5);
    Call("sound_play", {Real(0)});
    EXPECT_EQ(Number("sound_isplaying", {Real(0)}), 1);
    Tick();
    // The sample was at 0.1 after the fade; playing the sound and ticking once brings it back to
    // the 0.5 stored by sound_volume.
    EXPECT_FLOAT_EQ(sample->volume, 0.5f);
    Call("sound_global_volume", {Real(0.25)});
    EXPECT_FLOAT_EQ(Sound_Hardware().MasterVolume(), 0.25f);
    Call("sound_stop", {Real(0)});
    EXPECT_EQ(Number("sound_isplaying", {Real(0)}), 0);
    // Started again so that sound_stop_all has something to stop; the sound was already silent
    // after sound_stop.
    Call("sound_loop", {Real(0)});
    Call("sound_stop_all");
    EXPECT_EQ(Number("sound_isplaying", {Real(0)}), 0);
    EXPECT_TRUE(errors.empty());
    // Script errors and the last error text are separate channels, so a clean run has to check
    // both.
    EXPECT_EQ(LastError(), "");
}

// Sound 99 doesn't exist, yet no error is expected: with noAudio set, the calls end before the
// lookup that fails in the test above.
TEST_F(SoundLegacyFunctions, WithNoAudioTheSoundBuiltInsDoNothing)
{
    ASSERT_TRUE(StartLegacyDevice(OneLegacyWave(), true));
    for (size_t i = 0; i < 23; ++i)
        EXPECT_EQ(Call(kFamily[i].name, SoundArguments(99, kFamily[i].argc)).v.Kind(), VALUE_UNDEFINED)
            << kFamily[i].name;
    EXPECT_TRUE(errors.empty());
    // Not even the archive's own sound reaches the play list when the device is started this way.
    EXPECT_EQ(Sound_PlayListCount(), 0);
}

}  // namespace
