// The legacy sound device on OpenAL Soft's null driver: the table read from a
// legacy archive, the play list and its samples, fades counted in frames,
// "-noaudio", and MP3 music on files LAME encodes here.
#include <gtest/gtest.h>

#include <lame/lame.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner/Sound/legacy_fixture.h"
#include "runner/console_capture.h"
#include "support/test_deadline.h"

namespace {

using namespace audio_test;

// An MP3 file of a 440 Hz tone.
std::vector<uint8_t> Mp3Tone(int channels, int rate, int frames)
{
    // The settings below are only stored in the handle, so all of them have to come before
    // lame_init_params, and that call before the first encode. Equal input and output rates keep
    // LAME from resampling, so the tone lasts frames / rate seconds.
    lame_global_flags* lame = lame_init();
    lame_set_num_channels(lame, channels);
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_quality(lame, 7);
    // The Info frame at the head of a file is meant to be filled in after the encode. These bytes
    // are taken straight from the encoder, so no such frame is asked for.
    lame_set_bWriteVbrTag(lame, 0);
    lame_init_params(lame);
    std::vector<int16_t> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    // The product starts with a double, so i / rate is no integer division. The peak of 12000
    // stays well within 16 bits.
    for (int i = 0; i < frames; ++i)
        left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] =
            static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate));
    // LAME's bound for one call is 1.25 bytes a frame plus 7200; the second 7200 leaves room for
    // the flush. 2205 frames give 2756 + 14400 = 17156 bytes.
    std::vector<uint8_t> out(static_cast<size_t>(frames) * 5 / 4 + 7200 * 2);
    int n = lame_encode_buffer(lame, left.data(), right.data(), frames, out.data(), static_cast<int>(out.size()));
    // The flush writes the frames the encoder still holds, behind the n bytes already there.
    // Without it the end of the tone would be missing.
    n += lame_encode_flush(lame, out.data() + n, static_cast<int>(out.size()) - n);
    lame_close(lame);
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    return out;
}

// Every test has its own scratch folder and drives the sound by hand: a fade moves only when Tick
// or WaitFor calls SoundTick, so frame counts are exact whatever the machine's speed.
class SoundLegacy : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set anew for each test, because the fade test leaves the rate at 0.
        FramesPerSecond() = 60;
        ASSERT_TRUE(folder.Make());
    }
    void TearDown() override
    {
        // Sound stops before the folder that its music files come from is removed.
        StopLegacy();
        folder.Remove();
    }
    ::testing::AssertionResult Start(const LegacyArchive& recipe, bool noAudio = false)
    {
        return StartLegacy(bytes, recipe, noAudio);
    }
    static void Tick(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) SoundTick();
    }
    // Ticks every 5 ms until the condition holds (until the test's deadline).
    template <class Condition>
    static bool WaitFor(Condition condition)
    {
        return test_support::WaitUntil(
            [&] {
                // The tick comes before the check, so the condition sees the state after this
                // frame.
                SoundTick();
                return condition();
            },
            std::chrono::milliseconds(5));
    }
    static AudioDevice* Device() { return Sound_Device(); }

    // A member, not a local of Start, so the archive's buffer lasts as long as the test.
    std::vector<uint8_t> bytes;
    ScratchGame folder;
};

// Two numberings are at work here: the index in the sound table, and hardwareId, the entry in the
// play list. The gap at 1 and the sound that is not preloaded make them differ.
TEST_F(SoundLegacy, ALegacyArchiveFillsTheTableAndPreparesWhatPreloads)
{
    LegacyArchive recipe = OneLegacyWave();
    LegacySound later;
    later.name = "later";
    later.preload = false;
    later.volume = 0.5f;
    LegacySound music;
    music.name = "music";
    music.kind = 1;
    music.extension = ".mp3";
    music.file = "music.mp3";
    music.audio = -1;
    recipe.sounds = {recipe.sounds[0], std::nullopt, later, music};
    ASSERT_TRUE(Start(recipe));
    EXPECT_FALSE(Option_NewAudio());
    EXPECT_FALSE(Audio_IsOn());
    ASSERT_EQ(Sound_Count(), 4);
    EXPECT_FALSE(Sound_Exists(1));
    EXPECT_STREQ(Sound_GetName(2), "later");
    EXPECT_STREQ(Sound_GetName(1), "<undefined>");
    EXPECT_EQ(Sound_Find("music"), 3);
    EXPECT_EQ(Sound_Find("Music"), -1);  // exact names only
    EXPECT_EQ(Sound_Get(0)->hardwareId, 0);
    EXPECT_NE(Sound_PlayListSample(0), nullptr);
    EXPECT_EQ(Sound_Get(3)->hardwareId, 1);  // music: an entry without a sample
    EXPECT_EQ(Sound_PlayListSample(1), nullptr);
    EXPECT_EQ(Sound_Get(2)->hardwareId, -1);  // loaded at first use
    // Asking through the method loads the sound, which takes entry 2 behind the wave (0) and the
    // music (1). The plain field has to be read first, as above, to see -1.
    EXPECT_EQ(Sound_Get(2)->GetHardwareId(), 2);
    EXPECT_DOUBLE_EQ(Sound_Get(2)->volume, 0.5);

    // Deleting releases the sample and the entry, which the next sound takes.
    EXPECT_TRUE(Sound_Delete(0));
    EXPECT_FALSE(Sound_PlayListUsed(0));
    EXPECT_FALSE(Sound_Delete(0));
    folder.Write(folder.root + "/game/added.wav", Wave(1, 22050, 2205));
    const int32_t added = Sound_Add("added.wav", 0, true);
    // The table only grows: the new sound gets index 4 although 0 was deleted. The play list does
    // reuse its freed entry 0.
    EXPECT_EQ(added, 4);
    EXPECT_EQ(Sound_Get(added)->hardwareId, 0);
    EXPECT_STREQ(Sound_Get(added)->extension, ".wav");
    EXPECT_EQ(Sound_Add("missing.wav", 0, true), -1);
    // Four from the archive, one added and one failed.
    EXPECT_EQ(Sound_Count(), 6);  // the failed add keeps its slot
    EXPECT_EQ(Sound_Add("../outside.wav", 0, true), -1);
    EXPECT_FALSE(Sound_Replace(99, "added.wav", 0, true));
    EXPECT_TRUE(Sound_Replace(2, "added.wav", 0, true));
    EXPECT_STREQ(Sound_GetName(2), "later");  // the name stays
}

TEST_F(SoundLegacy, AFifthPlayRestartsTheFirstSource)
{
    // The wave has to outlast the wait below, or the sources would end before the fifth play.
    ASSERT_TRUE(Start(OneLegacyWave(22050 * 2)));
    SoundSample* sample = Sound_PlayListSample(0);
    ASSERT_NE(sample, nullptr);
    for (int i = 0; i < 4; ++i) Sound_PlayFile("snd.wav", 0, false);
    for (uint32_t source : sample->sources) EXPECT_EQ(Device()->SourceState(source), AudioSourceState::Playing);
    EXPECT_TRUE(Sound_IsPlayingFile("snd.wav", 0));
    // Source 1 must be clearly past its start. Otherwise the offsets of the restarted source 0 and
    // of source 1 would both be near zero and the comparison would prove nothing.
    ASSERT_TRUE(WaitFor([&] {
        return Device()->GetSourceFloat(sample->sources[1], AudioSourceFloat::SecondOffset) > 0.1f;
    }));
    Sound_PlayFile("snd.wav", 0, false);
    EXPECT_LT(Device()->GetSourceFloat(sample->sources[0], AudioSourceFloat::SecondOffset),
              Device()->GetSourceFloat(sample->sources[1], AudioSourceFloat::SecondOffset));
    // Four plays bring next back to 0; the fifth uses source 0 and moves it to 1.
    EXPECT_EQ(sample->next, 1);
    // One stop ends all sources of the sample, not just the latest.
    Sound_StopFile("snd.wav", 0);
    EXPECT_FALSE(Sound_IsPlayingFile("snd.wav", 0));
}

TEST_F(SoundLegacy, FadesCountFramesAndOnlySamplesAreHeldWithinZeroAndOne)
{
    ASSERT_TRUE(Start(OneLegacyWave()));
    SoundHardware& hardware = Sound_Hardware();
    SoundSample* sample = Sound_PlayListSample(0);
    ASSERT_NE(sample, nullptr);
    hardware.SetVolume(sample, 0.0f, 1000);  // 1000 div (1000 div 60) = 62 frames
    EXPECT_EQ(sample->steps, 62);
    // One frame short of the end, so a remainder of the volume is left.
    Tick(61);
    EXPECT_GT(sample->volume, 0.0f);
    Tick();
    // The volume gets here in 62 float steps, hence a tolerance instead of an exact zero.
    EXPECT_NEAR(sample->volume, 0.0f, 1e-5);
    EXPECT_EQ(sample->steps, 0);
    // At 60 frames a second a frame counts as 1000 div 60 = 16 ms, so 15 div 16 = 0 is raised to
    // 1.
    for (const int32_t ms : {0, 1, 15}) {  // a time within one frame takes one
        hardware.SetVolume(sample, 0.5f, ms);
        EXPECT_EQ(sample->steps, 1) << ms;
    }
    // 100 div 16 = 6 frames, so ten ticks finish the fade; the target of 3 ends at 1.
    hardware.SetVolume(sample, 3.0f, 100);
    Tick(10);
    EXPECT_FLOAT_EQ(sample->volume, 1.0f);
    // The music volume has no such limit and keeps the 3.
    hardware.SetMusicVolume(3.0f, 1);
    Tick();
    EXPECT_FLOAT_EQ(hardware.MusicVolume(), 3.0f);
    FramesPerSecond() = 0;  // no room: 30 frames a second
    hardware.SetVolume(sample, 0.0f, 1000);
    // 1000 div 30 = 33 ms a frame, and 1000 div 33 = 30.
    EXPECT_EQ(sample->steps, 30);
}

TEST_F(SoundLegacy, WithNoAudioNothingStarts)
{
    ASSERT_TRUE(Start(OneLegacyWave(), true));
    EXPECT_EQ(Device(), nullptr);
    EXPECT_FALSE(Sound_Hardware().Initialised());
    // Even the call that loads at first use gets no entry, so the play list stays empty below.
    EXPECT_EQ(Sound_Get(0)->GetHardwareId(), -1);
    Sound_Play(0, false);
    EXPECT_FALSE(Sound_IsPlayingFile("snd.wav", 0));
    EXPECT_EQ(Sound_PlayListCount(), 0);
    // The frame tick has to get by without a device too.
    Tick(3);
}

TEST_F(SoundLegacy, MusicFilesTakeTheNextAliasAndMidiNamesPlayTheirMp3)
{
    ASSERT_TRUE(Start(LegacyArchive{}));
    // Three seconds, so that this file is still playing at each check, while short.mp3 (2205
    // frames at 22050) ends during the test.
    folder.Write(folder.root + "/game/long.mp3", Mp3Tone(2, 44100, 44100 * 3));
    folder.Write(folder.root + "/game/short.mp3", Mp3Tone(1, 22050, 2205));
    folder.Write(folder.root + "/game/song.mp3", Mp3Tone(2, 44100, 44100));
    SoundHardware& hardware = Sound_Hardware();
    EXPECT_EQ(hardware.AliasNumber(), 0);

    // The alias number goes up with each file opened and down when StopMusic closes a playing one.
    hardware.PlayMP3("long.mp3", false);
    EXPECT_EQ(hardware.AliasNumber(), 1);
    EXPECT_TRUE(hardware.PlayingMP3());
    EXPECT_STREQ(hardware.MusicName(), "long.mp3");
    hardware.PlayMP3("long.mp3", true);  // the playing file is stopped and closed first
    // Closing takes the number from 1 to 0 and opening brings it back to 1.
    EXPECT_EQ(hardware.AliasNumber(), 1);
    hardware.StopMusic();
    EXPECT_EQ(hardware.AliasNumber(), 0);
    EXPECT_FALSE(hardware.PlayingMP3());

    hardware.PlayMP3("short.mp3", false);  // 100 ms, ends by itself and is closed
    EXPECT_EQ(hardware.AliasNumber(), 1);
    ASSERT_TRUE(WaitFor([&] { return !hardware.PlayingMP3(); }));
    hardware.StopMusic();  // nothing plays: nothing to close
    hardware.PlayMP3("short.mp3", false);
    // A file that ended by itself did not lower the number, nor did StopMusic with nothing
    // playing, so this one gets 2.
    EXPECT_EQ(hardware.AliasNumber(), 2);
    hardware.StopMusic();

    for (const char* midi : {"song.mid", "song.midi", "song.MIDI"}) {
        hardware.PlayMIDI(midi, false);
        EXPECT_TRUE(hardware.PlayingMP3()) << midi;
        // song.mp3 is what plays, but the name kept is the one asked for. The case of the
        // extension does not matter.
        EXPECT_STREQ(hardware.MusicName(), midi);
        hardware.StopMusic();
    }

    // Capturing starts only here, so the text holds the messages of the three failures.
    ConsoleCapture console;
    hardware.PlayMP3("../outside.mp3", false);
    hardware.PlayMP3("/etc/passwd", false);
    hardware.PlayMP3("nothing.mp3", false);
    EXPECT_FALSE(hardware.PlayingMP3());
    const std::string text = console.Text();
    EXPECT_NE(text.find("error opening mp3 file ../outside.mp3 - "), std::string::npos) << text;
    EXPECT_NE(text.find("error opening mp3 file /etc/passwd - "), std::string::npos) << text;
    // A plain name is reported with its full path in the game folder; the two names that lead out
    // of it are reported as given.
    EXPECT_NE(text.find("error opening mp3 file " + folder.root + "/game/nothing.mp3 - "), std::string::npos)
        << text;
}

TEST_F(SoundLegacy, SoundsOfMusicFilesPlayThroughTheMusicPlayer)
{
    LegacyArchive recipe;
    LegacySound music;
    music.name = "theme";
    music.kind = 1;
    music.extension = ".mp3";
    music.file = "theme.mp3";
    music.audio = -1;
    recipe.sounds = {music};
    ASSERT_TRUE(Start(recipe));
    // Written after Start, which shows that the music file is needed only when it is played.
    folder.Write(folder.root + "/game/theme.mp3", Mp3Tone(2, 44100, 44100 * 2));
    Sound_Play(0, true);
    EXPECT_TRUE(Sound_IsPlayingFile("theme.mp3", Sound_Get(0)->hardwareId));
    // Its entry's fades act on the music volume.
    Sound_SetVolumeEntry(Sound_Get(0)->hardwareId, 0.25, 1);
    Tick();
    EXPECT_FLOAT_EQ(Sound_Hardware().MusicVolume(), 0.25f);
    // Stopping all files includes the music.
    Sound_StopAllFiles();
    EXPECT_FALSE(Sound_IsPlayingFile("theme.mp3", Sound_Get(0)->hardwareId));
}

}  // namespace
