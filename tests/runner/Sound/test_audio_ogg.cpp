// The Ogg engine on Ogg files the build encoded: decoding at load, and
// streaming by the worker threads from memory and from files, with bounded
// waits on the null driver's real-time mix.
#include <gtest/gtest.h>

#include <string>

#include "runner/Sound/audio_fixture.h"
#include "runner/console_capture.h"

namespace {

using namespace audio_test;

using AudioOgg = AudioTest;

// One sound of the given kind over one fixture.
FixtureArchive OggSound(const char* fixture, uint32_t flags)
{
    FixtureArchive recipe;
    FixtureSound s;
    s.name = fixture;
    s.file = std::string(fixture) + ".ogg";
    s.flags = flags;
    recipe.sounds.push_back(s);
    // The sound's audio index is left at its default, so the recipe holds one sound over one
    // entry, and tests play it as asset 0. A test that adds a sound copies this one to share the
    // entry, or appends an entry and sets the index itself.
    recipe.entries.push_back(ReadFixture(std::string(fixture) + ".ogg"));
    return recipe;
}

TEST_F(AudioOgg, DecodingAtLoadMakesOneBufferOfTheWholeSound)
{
    struct Case {
        const char* fixture;
        int32_t frames, channels, rate;
    };
    // The frame counts fix the lengths checked below: 11025 frames at 22050 Hz are 0.5 s, 44100 at
    // 44100 Hz are 1 s.
    for (const Case& c : {Case{"tone_mono", 11025, 1, 22050}, Case{"tone_stereo", 44100, 2, 44100}}) {
        ASSERT_TRUE(Start(OggSound(c.fixture, kSoundFlagDecompressOnLoad)));
        const CAudioSound* s = Audio_GetAsset(0);
        ASSERT_GT(s->alBuffer, 0) << c.fixture;
        // Once decoded, the sound counts as an ordinary buffered one, so its voice below must not
        // go through the streaming engine either.
        EXPECT_FALSE(s->IsOgg());
        AudioBufferInfo info;
        ASSERT_TRUE(device->BufferInfo(static_cast<uint32_t>(s->alBuffer), &info));
        // Two bytes a sample: 11025 * 2 * 1 = 22050 bytes for the mono tone, 44100 * 2 * 2 =
        // 176400 for the stereo one.
        EXPECT_EQ(info.size, c.frames * 2 * c.channels) << c.fixture;
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.frequency, c.rate);
        EXPECT_NEAR(Audio_SoundLength(0), static_cast<float>(c.frames) / c.rate, 1e-4);
        const int32_t id = Audio_PlaySoundSimple(0, 1, false);
        EXPECT_TRUE(Audio_IsPlaying(id));
        EXPECT_FALSE(Voice(id)->ogg);
        // Closes the system by hand so that the next case can start its own. The framework calls
        // TearDown once more after the body, so it has to bear a second call.
        TearDown();
    }
}

TEST_F(AudioOgg, MoreThanTwoChannelsAreRefused)
{
    // Capturing starts before the system does, because the first refusal is printed while the
    // sounds load.
    ConsoleCapture console;
    FixtureArchive recipe = OggSound("tone_surround", kSoundFlagDecompressOnLoad);
    // The same three-channel data a second time, now to be streamed: sound 0 meets the refusal at
    // load, sound 1 only when it is played.
    recipe.sounds.push_back(recipe.sounds[0]);
    recipe.sounds[1]->flags = kSoundFlagCompressed;
    ASSERT_TRUE(Start(recipe));
    EXPECT_EQ(Audio_GetAsset(0)->alBuffer, 0);
    EXPECT_NE(console.Text().find("Ogg sound tone_surround.ogg has 3 channels: only mono and stereo play"),
              std::string::npos)
        << console.Text();
    EXPECT_FALSE(Audio_IsPlaying(Audio_PlaySoundSimple(0, 1, false)));
    // Streamed, the channel refuses it and the voice ends.
    const int32_t streamed = Audio_PlaySoundSimple(1, 1, false);
    EXPECT_TRUE(WaitFor([&] { return !Voice(streamed)->active; }));
    // The first and last match differ only if the message was printed at least twice, once by the
    // load and once by the stream.
    EXPECT_NE(console.Text().find("has 3 channels"), console.Text().rfind("has 3 channels"));
}

TEST_F(AudioOgg, ACompressedSoundStreamsAndItsVoiceEndsWithIt)
{
    ASSERT_TRUE(Start(OggSound("tone_mono", kSoundFlagCompressed)));  // 0.5 s
    const int32_t id = Audio_PlaySoundSimple(0, 1, false);
    CAudioVoice* voice = Voice(id);
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(voice->ogg);
    EXPECT_TRUE(Audio_IsPlaying(id));
    // The voice counts as playing from the request on, but its source starts only once a worker
    // has taken the play, hence the wait.
    ASSERT_TRUE(WaitFor([&] { return StateOf(id) == AudioSourceState::Playing; }));
    ASSERT_TRUE(WaitFor([&] { return Audio_GetTrackPos(id) > 0.1f; }));
    EXPECT_LE(Audio_GetTrackPos(id), 0.5f);
    EXPECT_NEAR(Audio_SoundLength(0), 0.5f, 1e-4);
    EXPECT_EQ(Audio_GetAsset(0)->sampleRate, 22050);
    // Nothing stops the voice here, so it can only go inactive by the stream reaching its end.
    ASSERT_TRUE(WaitFor([&] { return !voice->active; }));
    EXPECT_FALSE(Audio_IsPlaying(id));
}

TEST_F(AudioOgg, ALoopShorterThanOneBlockLoopsInsideIt)
{
    ASSERT_TRUE(Start(OggSound("tone_tiny", kSoundFlagCompressed)));  // 20 ms
    const int32_t id = Audio_PlaySoundSimple(0, 1, true);
    ASSERT_TRUE(WaitFor([&] { return StateOf(id) == AudioSourceState::Playing; }));
    // Long enough for the 20 ms sound to go round about 15 times, so a voice that ended with its
    // first pass would be caught below.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Tick();
    EXPECT_TRUE(Audio_IsPlaying(id));
    EXPECT_EQ(StateOf(id), AudioSourceState::Playing);
    const float position = Audio_GetTrackPos(id);
    EXPECT_GE(position, 0.0f);
    EXPECT_LE(position, 0.02f + 1e-4f);  // wrapped into the sound's length
    Audio_StopSound(id);
    ASSERT_TRUE(WaitFor([&] { return !Voice(id)->active; }));
}

// A looping stream that yields no samples ends rather than seeking to its
// start for ever.
TEST_F(AudioOgg, ALoopingStreamWithoutSamplesEnds)
{
    ASSERT_TRUE(Start(OggSound("tone_empty", kSoundFlagCompressed)));
    const int32_t id = Audio_PlaySoundSimple(0, 1, true);
    CAudioVoice* voice = Voice(id);
    // A stream that kept seeking back would leave the voice active until the bounded wait gives up
    // and returns false.
    EXPECT_TRUE(WaitFor([&] { return !voice->active; }));
}

TEST_F(AudioOgg, AStopBeforeTheWorkersPassMeansTheSoundNeverStarts)
{
    ASSERT_TRUE(Start(OggSound("tone_long", kSoundFlagCompressed)));
    // The stop races the worker's pass, and each round may meet it at another moment. Waiting for
    // the voice to go inactive keeps one round's voice out of the next.
    for (int i = 0; i < 5; ++i) {
        const int32_t id = Audio_PlaySoundSimple(0, 1, false);
        CAudioVoice* voice = Voice(id);
        Audio_StopVoice(voice, true);
        EXPECT_TRUE(voice->stopped);
        EXPECT_TRUE(voice->active);  // until the channel lets go
        ASSERT_TRUE(WaitFor([&] { return !voice->active; }));
        EXPECT_NE(StateOf(id), AudioSourceState::Playing);
    }
}

TEST_F(AudioOgg, APauseAskedForBeforeThePlayIsTakenIsHonoured)
{
    ASSERT_TRUE(Start(OggSound("tone_long", kSoundFlagCompressed)));
    const int32_t id = Audio_PlaySoundSimple(0, 1, false);
    // Asked for straight after the play, with no wait for Playing, so the source may not have
    // started yet.
    Audio_PauseSound(id);
    ASSERT_TRUE(WaitFor([&] { return StateOf(id) == AudioSourceState::Paused; }));
    // Had the pause been lost, 100 ms of playing would carry the position past the 0.05 s allowed
    // below.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Tick();
    EXPECT_EQ(StateOf(id), AudioSourceState::Paused);
    EXPECT_TRUE(Audio_IsPaused(id));
    EXPECT_LT(Audio_GetTrackPos(id), 0.05f);
    Audio_ResumeSound(id);
    EXPECT_TRUE(WaitFor([&] { return Audio_GetTrackPos(id) > 0.1f; }));
}

TEST_F(AudioOgg, ASeekWhilePausedStaysPausedAtTheNewPosition)
{
    ASSERT_TRUE(Start(OggSound("tone_long", kSoundFlagCompressed)));  // 3 s
    const int32_t id = Audio_PlaySoundSimple(0, 1, false);
    ASSERT_TRUE(WaitFor([&] { return StateOf(id) == AudioSourceState::Playing; }));
    Audio_PauseSound(id);
    EXPECT_EQ(StateOf(id), AudioSourceState::Paused);
    Audio_SetTrackPosition(id, 2.0f);
    // The new position shows only after a while, so it is waited for. The window of 0.02 s is also
    // a fifth of the sleep that follows: a source that had started playing again would leave it.
    ASSERT_TRUE(WaitFor([&] { return std::fabs(Audio_GetTrackPos(id) - 2.0f) < 0.02f; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Tick();
    EXPECT_EQ(StateOf(id), AudioSourceState::Paused);
    EXPECT_NEAR(Audio_GetTrackPos(id), 2.0f, 0.02f);
    // Playing on from there.
    Audio_ResumeSound(id);
    EXPECT_TRUE(WaitFor([&] { return Audio_GetTrackPos(id) > 2.1f; }));
    // And a seek while playing.
    Audio_SetTrackPosition(id, 0.5f);
    // The upper bound matters: the old position, already past 2.1 s, would satisfy p >= 0.5
    // without any seek.
    EXPECT_TRUE(WaitFor([&] {
        const float p = Audio_GetTrackPos(id);
        return p >= 0.5f && p < 1.0f;
    }));
}

TEST_F(AudioOgg, ASourceThatRunsDryIsRestartedNotEnded)
{
    FixtureArchive recipe = OggSound("tone_long", kSoundFlagCompressed);
    ASSERT_TRUE(Start(recipe));
    // At this pitch the source plays two blocks far faster than one worker
    // pass refills them.
    Audio_SetSoundPitch(0, 256.0f);
    const int32_t id = Audio_PlaySoundSimple(0, 1, false);
    int64_t blocks = 0;
    float start = 0;
    const int32_t v = Voice(id)->source;
    // Eight blocks are well past the two the source can hold at once, so the stream must have been
    // refilled after running dry.
    ASSERT_TRUE(WaitFor([&] { return Audio_Ogg().ChannelPosition(v, -1, &blocks, &start) && blocks >= 8; }));
    // At 256 times the speed the 3 s sound is only about 12 ms of playing, so the voice soon ends,
    // now because the sound is over.
    EXPECT_TRUE(WaitFor([&] { return !Voice(id)->active; }));
}

TEST_F(AudioOgg, VoicesWithoutAChannelAreRefused)
{
    FixtureArchive recipe = OggSound("tone_long", kSoundFlagCompressed);
    recipe.sounds.push_back(FixtureSound{});
    recipe.sounds[1]->audio = 1;
    recipe.entries.push_back(Wave(1, 22050, 22050));
    ASSERT_TRUE(Start(recipe));
    // Gives six sources but only four Ogg channels: sources 4 and 5 have no channel behind them.
    Audio_SetChannelCount(5);
    ASSERT_EQ(Audio_SourceCount(), 6);
    ASSERT_EQ(Audio_Ogg().ChannelCount(), 4);
    // Looping waves hold sources 0 to 3 for the whole test, which pushes the Ogg sound onto source
    // 4, the first without a channel.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Audio_IsPlaying(Audio_PlaySoundSimple(1, 9, true)));
    const int32_t id = Audio_PlaySoundSimple(0, 1, false);
    ASSERT_NE(Voice(id), nullptr);
    EXPECT_EQ(Voice(id)->source, 4);
    EXPECT_FALSE(Voice(id)->active);
    EXPECT_FALSE(Audio_IsPlaying(id));
    int64_t blocks;
    float start;
    // The call returns false for an index past the last channel, and the two outputs, never
    // initialised here, are not read.
    EXPECT_FALSE(Audio_Ogg().ChannelPosition(4, -1, &blocks, &start));
    Audio_Ogg().StopVoice(5);  // touches nothing
    Audio_Ogg().PauseVoice(5);
}

// ---- files --------------------------------------------------------------------------------

class AudioOggFiles : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        ASSERT_TRUE(folder.Make());
        root = folder.root;
    }
    void TearDown() override
    {
        // The audio goes down before the folder does, so that the files are not removed under a
        // running stream.
        AudioTest::TearDown();
        folder.Remove();
    }
    void Place(const std::string& fixture, const std::string& path) { folder.Place(fixture, path); }
    ScratchGame folder;
    std::string root;
};

TEST_F(AudioOggFiles, AStreamedSoundPlaysItsFileBesideTheGame)
{
    FixtureArchive recipe;
    FixtureSound music;
    music.file = "music.ogg";
    music.flags = kSoundFlagStreamed;
    // No archive entry belongs to these sounds; their data comes from the file named above.
    music.audio = -1;
    FixtureSound missing = music;
    missing.file = "missing.ogg";
    recipe.sounds = {music, missing};
    Place("tone_mono.ogg", root + "/game/music.ogg");
    // The start succeeds although missing.ogg was never placed: its absence is reported only when
    // it is played.
    ASSERT_TRUE(Start(recipe));
    EXPECT_NEAR(Audio_SoundLength(0), 0.5f, 1e-4);  // read from the file's stream
    const int32_t id = Audio_PlaySoundSimple(0, 1, false);
    ASSERT_NE(Audio_GetAsset(0)->streamPath, nullptr);
    EXPECT_EQ(std::string(Audio_GetAsset(0)->streamPath), root + "/game/music.ogg");
    EXPECT_TRUE(WaitFor([&] { return Audio_GetTrackPos(id) > 0.05f; }));
    EXPECT_TRUE(WaitFor([&] { return !Audio_IsPlaying(id); }));

    // Begun just before the play, so the exact comparison below sees that play's output alone.
    ConsoleCapture console;
    const int32_t lost = Audio_PlaySoundSimple(1, 1, false);
    // A play that fails this way still hands out a positive id, so callers must ask whether it
    // plays.
    EXPECT_GT(lost, 0);
    EXPECT_FALSE(Audio_IsPlaying(lost));
    EXPECT_EQ(console.Text(), "COggAudio::PlaySound- could not find audio file for sound missing.ogg\n");
}

TEST_F(AudioOggFiles, StreamsComeFromTheSaveAreaOrTheBundleAndAreFreedOnceUnplayed)
{
    ASSERT_TRUE(Start(FixtureArchive{}));
    Place("tone_stereo.ogg", root + "/xdg/AudioTest/saved.ogg");
    Place("tone_mono.ogg", root + "/game/shipped.ogg");
    Place("tone_mono.ogg", root + "/outside.ogg");
    const int32_t saved = Audio_CreateStream("saved.ogg");
    const int32_t shipped = Audio_CreateStream("shipped.ogg");
    EXPECT_EQ(saved, kAudioStreamBase);
    EXPECT_EQ(shipped, kAudioStreamBase + 1);
    EXPECT_EQ(std::string(Audio_GetSound(saved)->streamPath), root + "/xdg/AudioTest/saved.ogg");
    EXPECT_EQ(std::string(Audio_GetSound(shipped)->streamPath), root + "/game/shipped.ogg");
    ConsoleCapture console;
    // The file exists at this path and at the absolute one below, so both are refused for lying
    // outside the two areas, not for being absent.
    EXPECT_EQ(Audio_CreateStream("../outside.ogg"), -1);
    EXPECT_EQ(Audio_CreateStream((root + "/outside.ogg").c_str()), -1);
    EXPECT_EQ(Audio_CreateStream("nothing.ogg"), -1);
    EXPECT_NE(console.Text().find("audio_create_stream : could not file file 'nothing.ogg'"), std::string::npos);
    EXPECT_EQ(Audio_GetType(saved), 1);
    EXPECT_NEAR(Audio_SoundLength(saved), 1.0f, 1e-4);  // read from its file, not the 0 it was made with

    // Looped, so the voice cannot end by itself and still holds the stream when it is destroyed.
    const int32_t id = Audio_PlaySoundSimple(saved, 1, true);
    EXPECT_TRUE(WaitFor([&] { return Audio_GetTrackPos(id) > 0.05f; }));
    EXPECT_EQ(Audio_DestroyStream(saved), 1);
    EXPECT_EQ(Audio_GetSound(saved), nullptr);   // at once
    EXPECT_NE(Audio_GetSound(shipped), nullptr);  // its neighbour still resolves
    EXPECT_EQ(Audio_DestroyStream(saved), -1);
    EXPECT_EQ(Audio_DestroyStream(12), -1);
    // Destroying only hides the stream from lookups at first; its cell empties later, and the
    // voice ends as well. Waiting for both is what makes the reuse below certain.
    ASSERT_TRUE(WaitFor([&] { return Audio_StreamAt(0) == nullptr && !Voice(id)->active; }));
    // The freed cell is the next stream's.
    EXPECT_EQ(Audio_CreateStream("saved.ogg"), kAudioStreamBase);
}

}  // namespace
