// The audio system's core on OpenAL Soft's null driver: the chunk readers,
// the id spaces, voices and their stealing, soft stops, the source pool,
// fades, pitch, track positions, and the failure values with "-noaudio".
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/Platform_Audio.h"
#include "runner/Sound/audio_fixture.h"
#include "runner/console_capture.h"

namespace {

using namespace audio_test;

using AudioCore = AudioTest;

// Describes one archive sound. The file gets its own suffix so a test can tell the resource name
// from the file name, and an audio index of -1 means the sound has no entry in the archive.
FixtureSound Sound(const char* name, uint32_t flags, int32_t audio, float volume = 1.0f)
{
    FixtureSound s;
    s.name = name;
    s.file = std::string(name) + ".file";
    s.flags = flags;
    s.audio = audio;
    s.volume = volume;
    return s;
}

// ---- loading --------------------------------------------------------------------------

TEST_F(AudioCore, TheFlagsWordChoosesHowEachSoundPlays)
{
    struct Case {
        uint32_t flags;
        bool streamed, compressed, decompressOnLoad;
    };
    // Flags 1, 99 and 100 stream; 101 is a plain sound, 102 stays compressed in memory and 103 is
    // decompressed on load. Values around these (0, 104, all bits set) behave like a plain sound.
    const Case cases[] = {
        {0, false, false, false},  {1, true, true, false},    {99, true, true, false},
        {100, true, true, false},  {101, false, false, false}, {102, false, true, false},
        {103, false, false, true}, {104, false, false, false}, {0xffffffffu, false, false, false},
    };
    FixtureArchive recipe;
    for (const Case& c : cases) recipe.sounds.push_back(Sound("s", c.flags, -1));
    ASSERT_TRUE(Start(recipe));
    // The sounds were added in table order, so the asset id equals the row number.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const CAudioSound* s = Audio_GetAsset(static_cast<int32_t>(i));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->streamed, cases[i].streamed) << cases[i].flags;
        EXPECT_EQ(s->compressed, cases[i].compressed) << cases[i].flags;
        EXPECT_EQ(s->decompressOnLoad, cases[i].decompressOnLoad) << cases[i].flags;
        EXPECT_FLOAT_EQ(s->pitch, 1.0f);
        // -1 marks a length that has not been worked out; Audio_SoundLength later stores its
        // result in this field.
        EXPECT_FLOAT_EQ(s->length, -1.0f);
    }
}

TEST_F(AudioCore, SoundsTakeTheirNamesFilesVolumesAndEntries)
{
    FixtureArchive recipe;
    // The entry indexes are crossed on purpose (sound 0 uses entry 1, sound 2 uses entry 0), slot
    // 1 is a gap, and the first and last sounds share a name.
    recipe.sounds = {Sound("snd_a", 101, 1, 0.5f), std::nullopt, Sound("snd_b", 101, 0), Sound("snd_a", 100, -1)};
    recipe.entries = {Wave(1, 22050, 100), Wave(2, 44100, 50)};
    ASSERT_TRUE(Start(recipe));
    // The gap is counted, because a sound's id is its position in the list.
    EXPECT_EQ(Audio_GetSoundCount(), 4);
    EXPECT_STREQ(Audio_GetSoundName(0), "snd_a");
    EXPECT_EQ(Audio_GetSoundName(1), nullptr);
    // The asset's name field holds the file name; the resource name comes from Audio_GetSoundName.
    EXPECT_STREQ(Audio_GetAsset(0)->name, "snd_a.file");
    EXPECT_FLOAT_EQ(Audio_GetAsset(0)->gain, 0.5f);
    EXPECT_GT(Audio_GetAsset(0)->alBuffer, 0);
    EXPECT_GT(Audio_GetAsset(2)->alBuffer, 0);
    EXPECT_EQ(Audio_GetAsset(3)->audioEntry, nullptr);  // streamed from a file
    EXPECT_EQ(Audio_Find("snd_a"), 3);                  // the later of equal names
    EXPECT_EQ(Audio_Find("snd_b"), 2);
    EXPECT_EQ(Audio_Find("nothing"), -1);
    EXPECT_STREQ(Audio_GetName(0), "snd_a");
    EXPECT_STREQ(Audio_GetName(1), "<undefined>");
    // Type 1 is a streamed sound, 0 one held in memory, and -1 an id with no sound.
    EXPECT_EQ(Audio_GetType(3), 1);
    EXPECT_EQ(Audio_GetType(0), 0);
    EXPECT_EQ(Audio_GetType(1), -1);
    EXPECT_TRUE(Audio_Exists(0));
    EXPECT_FALSE(Audio_Exists(1));
    EXPECT_FALSE(Audio_Exists(4));
}

TEST_F(AudioCore, AnAudioEntryOutsideItsChunkGivesItsSoundNoData)
{
    // Good entry 0; entry 1's length runs past the chunk; index 5 does not exist.
    FixtureArchive recipe;
    recipe.sounds = {Sound("good", 101, 0), Sound("long", 101, 1), Sound("missing", 101, 5), Sound("empty", 101, 2)};
    recipe.entries = {Wave(1, 22050, 10), Wave(1, 22050, 10), std::nullopt};
    // Builds and loads by hand instead of calling Start, because the bytes are damaged between the
    // two steps.
    bytes = BuildArchive(recipe);
    // Find entry 1's length word and make it claim far more than the chunk holds.
    const std::vector<uint8_t> second = Wave(1, 22050, 10);
    // Entries 0 and 1 hold identical bytes, so the second match in the archive is entry 1.
    size_t at = 0;
    int seen = 0;
    for (size_t i = 0; i + second.size() <= bytes.size(); ++i)
        if (std::equal(second.begin(), second.end(), bytes.begin() + static_cast<long>(i)) && ++seen == 2) {
            // The entry's length word is the four bytes just before its data.
            at = i - 4;
            break;
        }
    // Zero means the search found no second copy, and the write below would then hit the archive's
    // start.
    ASSERT_NE(at, 0u);
    Archive_PutU32(bytes.data() + at, 0x7fffff00u);
    ConsoleCapture console;
    uint8_t* base = GameData_TakeCopy(bytes.data(), bytes.size());
    Audio_RegisterChunkReaders();
    // Bad audio entries do not refuse the archive; only the sounds that name them end up without
    // data.
    ASSERT_TRUE(GameData_ProcessChunks(base, GameData_Size())) << GameData_Error();
    EXPECT_NE(Audio_GetAsset(0)->audioEntry, nullptr);
    EXPECT_EQ(Audio_GetAsset(1)->audioEntry, nullptr);
    EXPECT_EQ(Audio_GetAsset(2)->audioEntry, nullptr);
    EXPECT_EQ(Audio_GetAsset(3)->audioEntry, nullptr);
    EXPECT_NE(console.Text().find("audio entry 1 lies outside its chunk"), std::string::npos) << console.Text();
    EXPECT_NE(console.Text().find("names audio entry 5, which does not exist"), std::string::npos);
}

TEST_F(AudioCore, ASoundEntryOutsideTheArchiveRefusesIt)
{
    FixtureArchive recipe;
    recipe.sounds = {Sound("s", 101, 0)};
    recipe.entries = {Wave(1, 22050, 10)};
    bytes = BuildArchive(recipe);
    // The sound list's first offset, past the end.
    const size_t sond = std::string(bytes.begin(), bytes.end()).find("SOND");
    // From the tag, 12 bytes skip the tag, the chunk size and the entry count, four bytes each,
    // and land on the first offset.
    Archive_PutU32(bytes.data() + sond + 12, static_cast<uint32_t>(bytes.size() + 100));
    uint8_t* base = GameData_TakeCopy(bytes.data(), bytes.size());
    Audio_RegisterChunkReaders();
    EXPECT_FALSE(GameData_ProcessChunks(base, GameData_Size()));
    // A refused archive leaves no half-read sounds behind.
    EXPECT_EQ(Audio_GetSoundCount(), 0);
}

TEST_F(AudioCore, TheChunksAreReadOnlyWhileTheAudioSystemIsSelected)
{
    FixtureArchive recipe = OneWave();
    recipe.newAudio = false;
    ASSERT_TRUE(Start(recipe));
    EXPECT_EQ(Audio_GetSoundCount(), 0);
    EXPECT_EQ(Audio_System(), 0);
    EXPECT_EQ(Audio_PlaySoundSimple(0, 1, false), -1);
    // Called by hand to clear the first start before reading another archive. The fixture runs it
    // again after the test, so it has to stand being called twice.
    TearDown();
    // Nor are they judged: the legacy sound device's records have a layout
    // of their own.
    bytes = BuildArchive(recipe);
    const size_t sond = std::string(bytes.begin(), bytes.end()).find("SOND");
    // The offset now points eight bytes before the end, too close for a whole record. Loading
    // still succeeds because these readers skip the chunk when the option bit is clear.
    Archive_PutU32(bytes.data() + sond + 12, static_cast<uint32_t>(bytes.size() - 8));
    uint8_t* base = GameData_TakeCopy(bytes.data(), bytes.size());
    Audio_RegisterChunkReaders();
    EXPECT_TRUE(GameData_ProcessChunks(base, GameData_Size())) << GameData_Error();
}

// ---- ids ---------------------------------------------------------------------------------

TEST_F(AudioCore, IdsResolveInTheirOwnSpacesAndNeverPastATable)
{
    FixtureArchive recipe;
    recipe.sounds = {Sound("a", 101, 0), Sound("b", 101, 0)};
    recipe.entries = {Wave(1, 22050, 10)};
    ASSERT_TRUE(Start(recipe));
    EXPECT_NE(Audio_GetSound(0), nullptr);
    EXPECT_NE(Audio_GetSound(1), nullptr);
    EXPECT_EQ(Audio_GetSound(2), nullptr);  // the asset count
    EXPECT_EQ(Audio_GetSound(-1), nullptr);
    EXPECT_EQ(Audio_GetSound(kAudioBufferSoundBase), nullptr);
    EXPECT_EQ(Audio_GetSound(kAudioQueueBase), nullptr);
    EXPECT_EQ(Audio_GetSound(kAudioStreamBase), nullptr);
    // A voice id is not a sound id, so this lookup gives null even though the id lies in a known
    // range.
    EXPECT_EQ(Audio_GetSound(kAudioVoiceBase + 1), nullptr);
    // The ranges are half open: queues start at 200000 and end before 300000, where streams begin,
    // and streams end before 400000.
    EXPECT_TRUE(Audio_IsQueueId(200000));
    EXPECT_FALSE(Audio_IsQueueId(300000));
    EXPECT_TRUE(Audio_IsStreamId(399999));
    EXPECT_FALSE(Audio_IsStreamId(400000));
}

TEST_F(AudioCore, VoiceIdsStartAt400001AndGrowWithEveryPlay)
{
    FixtureArchive recipe;
    recipe.sounds = {Sound("good", 101, 0), Sound("broken", 101, 1)};
    recipe.entries = {Wave(1, 22050, 2205), std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'}};
    // Capturing starts before Start because the WAVE error is printed while loading.
    ConsoleCapture console;
    ASSERT_TRUE(Start(recipe));
    EXPECT_NE(console.Text().find("Error reading the WAVE data of sound broken.file"), std::string::npos);
    EXPECT_EQ(Audio_PlaySoundSimple(0, 1, false), 400001);
    // A sound whose WAVE could not be read takes a voice and an id but never starts.
    const int32_t broken = Audio_PlaySoundSimple(1, 1, false);
    EXPECT_EQ(broken, 400002);
    EXPECT_FALSE(Audio_IsPlaying(broken));
    EXPECT_EQ(Audio_PlaySoundSimple(0, 1, false), 400003);
    // An unknown sound gives 0, not -1, and uses up no voice id, which is why the next id below is
    // 400004 and not 400005.
    EXPECT_EQ(Audio_PlaySoundSimple(7, 1, false), 0);  // no such sound
    EXPECT_EQ(Audio_NextVoiceId(), 400004);
}

// ---- voices -------------------------------------------------------------------------------

TEST_F(AudioCore, AFullPoolStealsTheLowestPriorityBelowTheRequest)
{
    // Four seconds of sound, looped below, so no voice ends by itself and every free slot comes
    // from stealing.
    ASSERT_TRUE(Start(OneWave(22050 * 4)));
    Audio_SetChannelCount(4);
    ASSERT_EQ(Audio_VoiceLimit(), 4);
    std::vector<int32_t> ids;
    const float priorities[] = {5, 3, 3, 7};
    // On a fresh pool the voices take sources in order, so ids[i] sits on source i. The source
    // checks below depend on it.
    for (float p : priorities) ids.push_back(Audio_PlaySoundSimple(0, p, true));
    for (int32_t id : ids) EXPECT_TRUE(Audio_IsPlaying(id)) << id;
    // Nothing below priority 3: refused, nothing stopped.
    EXPECT_EQ(Audio_PlaySoundSimple(0, 3, true), -1);
    for (int32_t id : ids) EXPECT_TRUE(Audio_IsPlaying(id)) << id;
    // At 6 the first of the two lowest (3) goes, at once.
    const int32_t stolen = Audio_PlaySoundSimple(0, 6, true);
    // Ids keep growing even when a voice slot is reused.
    EXPECT_GT(stolen, ids[3]);
    EXPECT_FALSE(Audio_IsPlaying(ids[1]));
    EXPECT_TRUE(Audio_IsPlaying(ids[2]));
    // Source 1 belonged to ids[1], the first of the two voices at priority 3.
    EXPECT_EQ(Voice(stolen)->source, 1);
    // A soft-stopping voice (priority -1e9) is the first to be taken.
    Audio_StopSound(ids[3]);
    // Priority 1 is below the 5, 3 and 6 still playing, so only the soft-stopping voice can give
    // way; it was ids[3], on source 3.
    const int32_t taken = Audio_PlaySoundSimple(0, 1, true);
    EXPECT_GT(taken, 0);
    EXPECT_EQ(Voice(taken)->source, 3);
}

TEST_F(AudioCore, AFinishedVoiceIsTakenAgainWithoutStealing)
{
    ASSERT_TRUE(Start(OneWave(220)));  // 10 ms
    Audio_SetChannelCount(4);
    const int32_t first = Audio_PlaySoundSimple(0, 9, false);
    // Fills the other three slots with looping voices, leaving only the short one to finish.
    for (int i = 0; i < 3; ++i) Audio_PlaySoundSimple(0, 9, true);
    ASSERT_TRUE(WaitFor([&] { return !Audio_IsPlaying(first); }));
    // A voice whose source simply ran out stays active until a play finds it.
    EXPECT_TRUE(Voice(first)->active);
    // At priority 1 nothing could be stolen from the voices at 9, so success shows that the
    // finished slot was reused.
    const int32_t next = Audio_PlaySoundSimple(0, 1, false);
    EXPECT_GT(next, 0);
    EXPECT_EQ(Voice(next)->source, 0);
}

TEST_F(AudioCore, ASoftStopSilencesAtOnceAndFreesTheVoiceTwoFramesLater)
{
    ASSERT_TRUE(Start(OneWave(22050 * 4)));
    const int32_t id = Audio_PlaySoundSimple(0, 1, true);
    // The source and the voice pointer are taken before the stop, because the id can no longer be
    // looked up afterwards.
    const uint32_t source = SourceOf(id);
    CAudioVoice* voice = Voice(id);
    Audio_StopSound(id);
    EXPECT_FLOAT_EQ(device->GetSourceFloat(source, AudioSourceFloat::Gain), 0.0f);
    EXPECT_EQ(voice->stopping, 1);
    EXPECT_FLOAT_EQ(voice->priority, -1e9f);
    EXPECT_EQ(Audio_FindVoice(id), nullptr);  // a soft-stopping voice no longer answers to its id
    // The source keeps running at gain 0; it is the second tick that really stops it.
    EXPECT_EQ(device->SourceState(source), AudioSourceState::Playing);
    Tick();
    EXPECT_TRUE(voice->active);
    // The counter goes from 1 to 2 on the first tick, and the next tick frees the voice.
    EXPECT_EQ(voice->stopping, 2);
    Tick();
    EXPECT_FALSE(voice->active);
    EXPECT_EQ(device->SourceState(source), AudioSourceState::Stopped);
}

TEST_F(AudioCore, StopAllAtOnceAndPauseAndResumeEveryVoice)
{
    ASSERT_TRUE(Start(OneWave(22050 * 4)));
    const int32_t a = Audio_PlaySoundSimple(0, 1, true);
    const int32_t b = Audio_PlaySoundSimple(0, 1, true);
    // A sound id addresses all its voices, while a voice id, as in the resume below, touches just
    // that one.
    Audio_PauseSound(0);
    EXPECT_TRUE(Audio_IsPaused(a));
    EXPECT_TRUE(Audio_IsPaused(b));
    EXPECT_TRUE(Audio_IsPlaying(a));  // a paused voice counts as playing
    Audio_ResumeSound(a);
    EXPECT_FALSE(Audio_IsPaused(a));
    // For a sound id the answer is true as soon as one of its voices is paused.
    EXPECT_TRUE(Audio_IsPaused(0));  // b still is
    Audio_PauseAll();
    EXPECT_TRUE(Audio_IsPaused(a));
    Audio_ResumeAll();
    EXPECT_FALSE(Audio_IsPaused(0));
    Audio_StopAll(true);
    EXPECT_FALSE(Audio_IsPlaying(0));
    // Passing true skips the soft stop, so the voice is free without any tick.
    EXPECT_FALSE(Voice(a)->active);
}

// ---- the pool --------------------------------------------------------------------------------

TEST_F(AudioCore, ChannelCountsKeepTheirTable)
{
    ASSERT_TRUE(Start(OneWave()));
    EXPECT_EQ(Audio_SourceCount(), 128);
    EXPECT_EQ(Audio_Ogg().ChannelCount(), 128);
    // Every row fits asked + asked % 4 with a floor of 4: 7 becomes 7 + 3 = 10, 6 becomes 8, 8
    // stays 8, and 1 + 1 = 2 is raised to 4.
    const std::pair<int, int> table[] = {{1, 4}, {2, 4}, {3, 6}, {5, 6}, {6, 8}, {7, 10}, {8, 8}, {0, 4}, {-3, 4}};
    for (const auto& [asked, made] : table) {
        Audio_SetChannelCount(asked);
        EXPECT_EQ(Audio_SourceCount(), made) << asked;
        EXPECT_EQ(Audio_VoiceLimit(), made) << asked;
        // The Ogg side takes only whole groups of four, so 10 sources give 8 channels and 6 give
        // 4.
        EXPECT_EQ(Audio_Ogg().ChannelCount(), made - made % 4) << asked;
        // A play after each resize shows that the rebuilt pool is usable.
        EXPECT_EQ(Audio_PlaySoundSimple(0, 1, false) > 0, true) << asked;
    }
    ConsoleCapture console;
    // The last table row left the count at 4, so this asks for what is already set.
    Audio_SetChannelCount(4);
    EXPECT_EQ(console.Text(), "");  // the current count: nothing happens
    Audio_SetChannelCount(16);
    EXPECT_EQ(console.Text(), "Audio setting channel count to 16\n");
}

// ---- gains and pitch ---------------------------------------------------------------------------

TEST_F(AudioCore, FadesAreCountedInFrames)
{
    ASSERT_TRUE(Start(OneWave(22050 * 4)));
    struct Case {
        int fps, milliseconds, frames;
    };
    // Both divisions are whole-number ones. At 60 fps a frame is 1000 / 60 = 16 ms, so 1000 ms
    // take 1000 / 16 = 62 frames. 10 ms would give 0 and is raised to 1, as negative times are. 0
    // fps counts as 30, and at 2000 fps the frame time of 0 is raised to 1 ms, giving 10 frames.
    const Case cases[] = {{60, 1000, 62}, {60, 16, 1}, {60, 10, 1}, {60, -50, 1}, {30, 1000, 30}, {0, 1000, 30},
                          {2000, 10, 10}};
    for (const Case& c : cases) {
        FramesPerSecond() = c.fps;
        EXPECT_EQ(Audio_FadeFrames(c.milliseconds), c.frames) << c.fps << " fps, " << c.milliseconds << " ms";
    }
    FramesPerSecond() = 60;
    const int32_t id = Audio_PlaySoundSimple(0, 1, true);
    const uint32_t source = SourceOf(id);
    Audio_SetSoundGain(id, 0.0f, 0);
    // A time of 0 sets the gain directly; the device shows it without a tick.
    EXPECT_FLOAT_EQ(device->GetSourceFloat(source, AudioSourceFloat::Gain), 0.0f);
    Audio_SetSoundGain(id, 1.0f, 1000);
    // One frame short of the 62, so the gain is 61/62, about 0.984.
    Tick(61);
    EXPECT_LT(Audio_SoundGetGain(id), 1.0f);
    EXPECT_NEAR(device->GetSourceFloat(source, AudioSourceFloat::Gain), 61.0f / 62.0f, 1e-4);
    Tick();
    const float reached = Audio_SoundGetGain(id);
    EXPECT_NEAR(reached, 1.0f, 1e-5);
    Tick(5);
    // Compared exactly, not nearly: once the fade has ended, further ticks must not move the value
    // at all.
    EXPECT_EQ(Audio_SoundGetGain(id), reached);  // the fade is over
}

TEST_F(AudioCore, ASoundGainMultipliesIntoEveryVoiceOfIt)
{
    FixtureArchive recipe = OneWave(22050 * 4);
    recipe.sounds[0]->volume = 0.5f;
    ASSERT_TRUE(Start(recipe));
    const int32_t id = Audio_PlaySoundSimple(0, 1, true);
    // The source gain is the product of the sound's gain and the voice's own: 0.5 * 1 here, then
    // 0.5 * 0.5 = 0.25 after the voice is halved.
    EXPECT_FLOAT_EQ(SourceFloat(id, AudioSourceFloat::Gain), 0.5f);
    Audio_SetSoundGain(id, 0.5f, 0);
    Tick();
    EXPECT_FLOAT_EQ(SourceFloat(id, AudioSourceFloat::Gain), 0.25f);
    // The same gain again, with no fade running, changes nothing.
    CAudioSound* sound = Audio_GetAsset(0);
    Audio_SetSoundGain(0, 0.5f, 0);
    EXPECT_EQ(sound->gainTicks, 0);
    Audio_SetSoundGain(0, 2.0f, 0);  // no upper clamp on a set
    EXPECT_FLOAT_EQ(Audio_SoundGetGain(0), 2.0f);
    // The sound's gain of 2 replaces its archive volume and meets the voice's 0.5, so the source
    // gets 1.
    EXPECT_FLOAT_EQ(SourceFloat(id, AudioSourceFloat::Gain), 1.0f);
    // Unlike the upper end, the lower end is limited: a negative gain is kept as 0.
    Audio_SetSoundGain(0, -1.0f, 0);
    EXPECT_FLOAT_EQ(Audio_SoundGetGain(0), 0.0f);
    Audio_SetSoundGain(0, 1.0f, 100);  // a sound-level fade: 6 frames, clamped at 1
    Tick(6);
    EXPECT_FLOAT_EQ(Audio_SoundGetGain(0), 1.0f);
    EXPECT_EQ(sound->gainTicks, 0);
}

TEST_F(AudioCore, PitchIsClampedToItsRange)
{
    ASSERT_TRUE(Start(OneWave(22050 * 4)));
    const int32_t id = Audio_PlaySoundSimple(0, 1, true);
    // Requests outside 0.0039 to 256 are moved to the nearer bound; 2.0 passes unchanged. The
    // order matters, since the voice is left at 2.0 for the step below.
    const std::pair<float, float> cases[] = {{0.0f, 0.0039f}, {-5.0f, 0.0039f}, {1000.0f, 256.0f}, {2.0f, 2.0f}};
    for (const auto& [asked, kept] : cases) {
        Audio_SetSoundPitch(id, asked);
        EXPECT_FLOAT_EQ(Audio_SoundGetPitch(id), kept) << asked;
        EXPECT_NEAR(SourceFloat(id, AudioSourceFloat::Pitch), kept, 1e-6) << asked;
    }
    Audio_SetSoundPitch(0, 1.5f);
    EXPECT_FLOAT_EQ(Audio_SoundGetPitch(0), 1.5f);
    // The voice was last set to 2.0, yet its source ends at 1.5 and not 3.0: a pitch set on the
    // sound replaces the voice's, where gains multiply.
    EXPECT_FLOAT_EQ(SourceFloat(id, AudioSourceFloat::Pitch), 1.5f);
    // An id that names nothing gives the neutral pitch.
    EXPECT_FLOAT_EQ(Audio_SoundGetPitch(12345), 1.0f);
}

// ---- positions and lengths ---------------------------------------------------------------------

TEST_F(AudioCore, TrackPositionAfterASeekAndTheLengthOfAWave)
{
    ASSERT_TRUE(Start(OneWave(22050 * 2)));  // 2 s mono at 22050 Hz
    EXPECT_FLOAT_EQ(Audio_SoundLength(0), 2.0f);
    EXPECT_FLOAT_EQ(Audio_GetAsset(0)->length, 2.0f);  // cached
    const int32_t id = Audio_PlaySoundSimple(0, 1, true);
    // Pausing holds the playhead still, so the position read after each seek is the one that was
    // set.
    Audio_PauseSound(id);
    Audio_SetTrackPosition(id, 1.25f);
    EXPECT_NEAR(Audio_GetTrackPos(id), 1.25f, 0.01f);
    Audio_SetTrackPosition(id, -3.0f);
    EXPECT_NEAR(Audio_GetTrackPos(id), 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(Audio_SoundLength(id), 2.0f);
    // On a sound id: where new voices start, only inside the sound.
    Audio_SetTrackPosition(0, 0.5f);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(0), 0.5f);
    // 2.0 is the length itself and so no longer inside the sound; the earlier 0.5 stays.
    Audio_SetTrackPosition(0, 2.0f);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(0), 0.5f);
    const int32_t later = Audio_PlaySoundSimple(0, 1, true);
    Audio_PauseSound(later);
    // The tolerance is wider than above because the voice runs for a moment before it is paused.
    EXPECT_NEAR(Audio_GetTrackPos(later), 0.5f, 0.05f);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(99), 0.0f);
}

// ---- off -------------------------------------------------------------------------------------------

TEST_F(AudioCore, NoAudioGivesEveryFailureValue)
{
    // The archive is read as usual; only the switch for no audio differs, so the failure values
    // below are not caused by an absent sound.
    ASSERT_TRUE(Start(OneWave(), DeviceKind::NullDriver, /*noAudio=*/true));
    EXPECT_EQ(Audio_System(), 0);
    EXPECT_EQ(Audio_Device(), nullptr);
    EXPECT_EQ(Audio_PlaySoundSimple(0, 1, false), -1);
    EXPECT_EQ(Audio_PlaySound(0, 0, false, 1), -1);
    EXPECT_EQ(Audio_PlaySoundAt(0, 0, 0, 0, 1, 2, 1, false, 1), -1);
    EXPECT_EQ(Audio_CreateEmitter(), -1);
    EXPECT_FALSE(Audio_IsPlaying(0));
    EXPECT_FALSE(Audio_Exists(0));
    EXPECT_EQ(Audio_GetType(0), -1);
    EXPECT_STREQ(Audio_GetName(0), "<undefined>");
    EXPECT_FLOAT_EQ(Audio_SoundGetPitch(0), 1.0f);
    EXPECT_FLOAT_EQ(Audio_SoundGetGain(0), 0.0f);
    EXPECT_FLOAT_EQ(Audio_SoundLength(0), -1.0f);
    EXPECT_EQ(Audio_CreateStream("x.ogg"), -1);
    EXPECT_EQ(Audio_PlayInSyncGroup(0, 0), -1);
    // The listener mask is the odd one out: with audio off it still gives 1, not a failure value.
    EXPECT_EQ(Audio_SoundGetListenerMask(400001), 1);
    // Without a device the request is ignored and the count stays at its default of 128.
    Audio_SetChannelCount(8);
    EXPECT_EQ(Audio_SourceCount(), 128);
    // Ticking must be harmless while there is no device.
    Tick(3);
}

// A machine without a sound device plays on the null device: sounds start,
// run for their length and end, silently.
TEST_F(AudioCore, WithoutADeviceSoundsStillPlayForTheirLength)
{
    ASSERT_TRUE(Start(OneWave(2205), DeviceKind::NullDevice));  // 100 ms
    EXPECT_STREQ(device->Kind(), "null");
    EXPECT_EQ(Audio_System(), 1);
    const int32_t id = Audio_PlaySoundSimple(0, 1, false);
    EXPECT_TRUE(Audio_IsPlaying(id));
    EXPECT_FLOAT_EQ(Audio_SoundLength(0), 0.1f);
    // The null device has to keep time by itself, or this 100 ms sound would never end and the
    // wait would fail.
    EXPECT_TRUE(WaitFor([&] { return !Audio_IsPlaying(id); }));
    EXPECT_EQ(Audio_CheckError(nullptr), 0);
}

TEST_F(AudioCore, TheStartUpFallsBackToTheNullDeviceAndShutsDown)
{
    FixtureArchive recipe = OneWave(2205);
    bytes = BuildArchive(recipe);
    uint8_t* base = GameData_TakeCopy(bytes.data(), bytes.size());
    Audio_RegisterChunkReaders();
    ASSERT_TRUE(GameData_ProcessChunks(base, GameData_Size()));
    // The opener stands in for the one that looks for real hardware, and it has to be set before
    // Sound_CreateHardware runs.
    Sound_SetDeviceOpener([]() -> AudioDevice* { return AudioDevice_CreateNull(); });
    EXPECT_TRUE(Sound_CreateHardware(false));
    ASSERT_NE(Sound_Device(), nullptr);
    EXPECT_STREQ(Sound_Device()->Kind(), "null");
    Audio_Prepare();
    EXPECT_GT(Audio_PlaySoundSimple(0, 1, false), 0);
    SoundTick();
    Sound_Quit();
    EXPECT_EQ(Sound_Device(), nullptr);
    // Quitting drops the sounds as well as the device, so the chunks are processed again before
    // the second start. The archive copy itself is still there, and base can be reused.
    EXPECT_EQ(Audio_GetSoundCount(), 0);
    Sound_SetDeviceOpener(nullptr);
    // And "-noaudio" opens nothing.
    ASSERT_TRUE(GameData_ProcessChunks(base, GameData_Size()));
    // Success is reported although no device is opened, so a game started without audio still
    // comes up.
    EXPECT_TRUE(Sound_CreateHardware(true));
    EXPECT_EQ(Sound_Device(), nullptr);
    EXPECT_EQ(Audio_PlaySoundSimple(0, 1, false), -1);
    Sound_Quit();
    // The switch is not left to Sound_Quit; it is cleared here so later tests start with audio on.
    Audio_SetNoAudio(false);
}

}  // namespace
