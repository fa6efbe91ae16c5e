// Sync groups: the mix arithmetic, the group table's rules, and what the
// group's source plays, heard on the loopback device with bounded waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Sound/Audio_Debug.h"
#include "runner/Sound/audio_fixture.h"
#include "runner/console_capture.h"

namespace {

using namespace audio_test;

TEST(AudioSyncMix, AddsWithAGainRampAndHoldsWithinSixteenBits)
{
    struct Case {
        float g0, g1;
        std::vector<int16_t> decoded, mix, expected;
    } cases[] = {
        {1.0f, 1.0f, {100, -100, 7, 0}, {1, 2, 3, 4}, {101, -98, 10, 4}},
        {0.0f, 1.0f, {1000, 1000, 1000, 1000}, {0, 0, 0, 0}, {0, 250, 500, 750}},  // ramps over the block
        {1.0f, 0.0f, {1000, 1000}, {0, 0}, {1000, 500}},
        {1.0f, 1.0f, {30000, -30000}, {30000, -30000}, {32767, -32767}},  // not -32768
        {0.5f, 0.5f, {3, -3}, {0, 0}, {1, -1}},                             // truncated toward 0
    };
    for (const Case& c : cases) {
        std::vector<int16_t> mix = c.mix;
        Audio_SyncMix(mix.data(), c.decoded.data(), static_cast<int32_t>(mix.size()), c.g0, c.g1);
        EXPECT_EQ(mix, c.expected) << c.g0 << " -> " << c.g1;
    }
}

TEST(AudioSyncMix, OtherChannelCountsAreConverted)
{
    const int16_t mono[] = {10, -20};
    int16_t out[4] = {};
    EXPECT_EQ(Audio_SyncConvert(mono, 2, 1, 2, out), 4);
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{10, 10, -20, -20}));
    const int16_t stereo[] = {10, 20, -7, -8};
    EXPECT_EQ(Audio_SyncConvert(stereo, 2, 2, 1, out), 2);
    EXPECT_EQ(std::vector<int16_t>(out, out + 2), (std::vector<int16_t>{15, -7}));
}

// What the overlay would draw: every text, in order.
class RecordingOverlay final : public AudioOverlay {
public:
    float TextWidth(const char* text) override { return 8.0f * static_cast<float>(std::string(text).size()); }
    float LineHeight() override { return 14.0f; }
    void Text(float, float, const char* text, uint32_t, uint32_t) override { texts.emplace_back(text); }
    void Rectangle(float, float, float, float, uint32_t) override { ++rectangles; }
    std::vector<std::string> texts;
    int rectangles = 0;
};

class AudioSync : public AudioTest {
protected:
    // Ogg sounds compressed in memory, one per fixture.
    static FixtureArchive Sounds(std::initializer_list<const char*> fixtures)
    {
        FixtureArchive recipe;
        for (const char* fixture : fixtures) {
            FixtureSound s;
            s.name = fixture;
            s.file = std::string(fixture) + ".ogg";
            s.flags = kSoundFlagCompressed;
            s.audio = static_cast<int32_t>(recipe.entries.size());
            recipe.sounds.push_back(s);
            recipe.entries.push_back(ReadFixture(std::string(fixture) + ".ogg"));
        }
        return recipe;
    }
    // The group's queued-buffer count, read through its overlay.
    static std::string QueueLine(int32_t group)
    {
        Audio_SyncGroupDebug(group);
        RecordingOverlay overlay;
        Audio_DrawSyncGroupDebug(overlay);
        return overlay.texts.size() > 1 ? overlay.texts[1] : "";
    }
    // Renders frames of the loopback mix in small pieces, giving the worker
    // time to refill between them.
    std::vector<int16_t> Render(int frames)
    {
        std::vector<int16_t> all;
        std::vector<int16_t> piece(2 * 512);
        for (int done = 0; done < frames; done += 512) {
            AudioDevice_Render(device, piece.data(), 512);
            all.insert(all.end(), piece.begin(), piece.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        return all;
    }
    static double Level(const std::vector<int16_t>& mix, double fromSeconds, double toSeconds)
    {
        const size_t a = static_cast<size_t>(fromSeconds * 44100) * 2, b = static_cast<size_t>(toSeconds * 44100) * 2;
        double sum = 0;
        for (size_t i = a; i < b && i < mix.size(); ++i) sum += static_cast<double>(mix[i]) * mix[i];
        return std::sqrt(sum / static_cast<double>(b - a));
    }
};

TEST_F(AudioSync, TheTableRefusesWhatItCannotPlay)
{
    ASSERT_TRUE(Start(Sounds({"tone_mono", "tone_stereo"})));
    const int32_t group = Audio_CreateSyncGroup(false);
    EXPECT_EQ(group, 0);
    EXPECT_EQ(Audio_CreateSyncGroup(true), 1);

    Audio_StartSyncGroup(group);  // no sounds: nothing starts
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(group));

    ConsoleCapture console;
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 1), -1);  // 44100 Hz beside 22050 Hz
    EXPECT_EQ(console.Text(), "Sync group sound rate differs, not adding this one.\n");
    const int32_t capacity = Audio_Ogg().ChannelCount() / Audio_Ogg().ThreadCount();
    ASSERT_EQ(capacity, 32);
    for (int32_t i = 1; i < capacity; ++i) EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), i);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), 32);  // the 33rd is refused but counted
    EXPECT_NE(console.Text().find("Too many sounds added to sync group, not adding this one.\n"), std::string::npos);
    EXPECT_EQ(Audio_Ogg().SyncGroupSoundsAdded(group), 33);
    EXPECT_EQ(Audio_PlayInSyncGroup(7, 0), 0);  // no such group

    Audio_DestroySyncGroup(1);
    EXPECT_EQ(Audio_SyncGroupGetTrackPos(1), -1.0f);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(1));
    EXPECT_EQ(Audio_CreateSyncGroup(false), 1);  // the empty slot is taken again
    EXPECT_EQ(Audio_SyncGroupGetTrackPos(99), -1.0f);
}

TEST_F(AudioSync, AStartedGroupPlaysAndASecondStartIsRefused)
{
    ASSERT_TRUE(Start(Sounds({"tone_long"})));
    const int32_t group = Audio_CreateSyncGroup(false);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    Audio_StartSyncGroup(group);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(group));
    ASSERT_TRUE(WaitFor([&] { return QueueLine(group) == "2 buffers queued"; }));
    ConsoleCapture console;
    Audio_StartSyncGroup(group);
    EXPECT_TRUE(WaitFor([&] { return console.Text().find("already playing") != std::string::npos; }));
    EXPECT_EQ(console.Text(), "(0): OggSyncThread already playing, ignoring new play request\n");
    Audio_StopSyncGroup(group);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(group));
    EXPECT_TRUE(WaitFor([&] { return QueueLine(group) == "0 buffers queued"; }));
}

TEST_F(AudioSync, TheTrackPositionTellsWhatWasHeard)
{
    ASSERT_TRUE(Start(Sounds({"tone_long"}), DeviceKind::Loopback));
    const int32_t group = Audio_CreateSyncGroup(false);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    Audio_StartSyncGroup(group);
    ASSERT_TRUE(WaitFor([&] { return QueueLine(group) == "2 buffers queued"; }));
    EXPECT_NEAR(Audio_SyncGroupGetTrackPos(group), 0.0f, 1e-4);  // two blocks queued, none heard
    Render(22016);
    EXPECT_NEAR(Audio_SyncGroupGetTrackPos(group), 22016.0f / 44100.0f, 0.002f);
    // Stopped, the queued blocks go unheard: the position stays.
    Audio_StopSyncGroup(group);
    ASSERT_TRUE(WaitFor([&] { return QueueLine(group) == "0 buffers queued"; }));
    EXPECT_NEAR(Audio_SyncGroupGetTrackPos(group), 22016.0f / 44100.0f, 0.002f);
}

// A source its worker is late to refill runs dry: it played every block it
// held, and the fresh blocks it starts again on count only as they play.
TEST_F(AudioSync, ASourceThatRanDryHeardEveryBlock)
{
    ASSERT_TRUE(Start(Sounds({"tone_long"}), DeviceKind::Loopback));
    const int32_t group = Audio_CreateSyncGroup(false);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    Audio_StartSyncGroup(group);
    ASSERT_TRUE(WaitFor([&] { return QueueLine(group) == "2 buffers queued"; }));
    // Three blocks of 4096 frames at once: the two queued play out before
    // the worker can refill (unless it gets in during the call).
    std::vector<int16_t> mix(2 * 3 * 4096);
    AudioDevice_Render(device, mix.data(), 3 * 4096);
    const float heard = Audio_SyncGroupGetTrackPos(group);
    EXPECT_GE(heard, 8192.0f / 44100.0f - 1e-4f);
    EXPECT_LE(heard, 12288.0f / 44100.0f + 1e-4f);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the worker starts it again
    EXPECT_FLOAT_EQ(Audio_SyncGroupGetTrackPos(group), heard);
    Render(512);
    EXPECT_NEAR(Audio_SyncGroupGetTrackPos(group), heard + 512.0f / 44100.0f, 1e-4f);
    const float played = Audio_SyncGroupGetTrackPos(group);
    Audio_StopSyncGroup(group);
    ASSERT_TRUE(WaitFor([&] { return QueueLine(group) == "0 buffers queued"; }));
    EXPECT_FLOAT_EQ(Audio_SyncGroupGetTrackPos(group), played);
}

// tone_tiny lasts 20 ms of a 371 ms block. The first block always wraps it;
// after that, without the loop flag the rest of a block is silent and the
// next block starts it again at the group position; with it the sound wraps
// inside every block.
TEST_F(AudioSync, ShortSoundsResyncWithAndWithoutTheLoopFlag)
{
    ASSERT_TRUE(Start(Sounds({"tone_tiny"}), DeviceKind::Loopback));
    for (const bool loop : {false, true}) {
        const int32_t group = Audio_CreateSyncGroup(loop);
        ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
        Audio_StartSyncGroup(group);
        ASSERT_TRUE(WaitFor([&] { return QueueLine(group) == "2 buffers queued"; }));
        const std::vector<int16_t> mix = Render(36352);
        const double block = 8192.0 / 22050.0;
        EXPECT_GT(Level(mix, 0.1, 0.3), 1000.0) << loop;
        EXPECT_GT(Level(mix, block + 0.001, block + 0.006), 1000.0) << loop;
        if (loop) EXPECT_GT(Level(mix, block + 0.1, block + 0.3), 1000.0);
        else EXPECT_LT(Level(mix, block + 0.1, block + 0.3), 10.0);
        EXPECT_GT(Level(mix, 2 * block + 0.002, 2 * block + 0.012), 1000.0) << loop;
        Audio_DestroySyncGroup(group);
    }
}

// A destroyed stream stays until the group that decodes it is destroyed.
TEST_F(AudioSync, AStreamIsNotFreedWhileAGroupHoldsIt)
{
    ScratchGame folder;
    ASSERT_TRUE(folder.Make());
    ASSERT_TRUE(Start(FixtureArchive{}));
    folder.Place("tone_long.ogg", folder.root + "/game/music.ogg");
    const int32_t stream = Audio_CreateStream("music.ogg");
    ASSERT_EQ(stream, kAudioStreamBase);
    const int32_t group = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, stream), 0);
    Audio_StartSyncGroup(group);
    ASSERT_TRUE(WaitFor([&] { return QueueLine(group) == "2 buffers queued"; }));
    EXPECT_EQ(Audio_DestroyStream(stream), 1);
    Tick(3);
    EXPECT_NE(Audio_StreamAt(0), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the worker goes on decoding it
    Audio_DestroySyncGroup(group);
    Tick();
    EXPECT_EQ(Audio_StreamAt(0), nullptr);
    StopAudio(&device);
    folder.Remove();
}

TEST_F(AudioSync, TheOverlaysShowTheSourcesAndTheChosenGroup)
{
    ASSERT_TRUE(Start(Sounds({"tone_long"})));
    RecordingOverlay none;
    Audio_DrawOverlays(none, kAudioOverlaySources | kAudioOverlaySyncGroup);
    EXPECT_TRUE(none.texts.empty());  // no source plays, no group chosen

    Audio_SyncGroupDebug(3);
    RecordingOverlay missing;
    Audio_DrawOverlays(missing, kAudioOverlaySyncGroup);
    EXPECT_EQ(missing.texts, (std::vector<std::string>{"Audio Sync Count 0"}));

    const int32_t group = Audio_CreateSyncGroup(true);
    Audio_PlayInSyncGroup(group, 0);
    Audio_SyncGroupDebug(group);
    RecordingOverlay shown;
    Audio_DrawOverlays(shown, kAudioOverlaySyncGroup);
    ASSERT_EQ(shown.texts.size(), 3u);
    EXPECT_EQ(shown.texts[0], "Audio Sync Count 1 Debug 0, 1 channels, 0 fails");
    EXPECT_EQ(shown.texts[2], "Channel 0 : tone_long.ogg : 0 bytes 2 channels 44100 hz synclen 0 (0)");

    // Each overlay built-in replaces the whole flags word.
    EXPECT_EQ(Audio_DebugFlags(), kAudioOverlaySyncGroup);
    Audio_SetDebug(true);
    EXPECT_EQ(Audio_DebugFlags(), kAudioOverlaySources);
    Audio_SyncGroupDebug(group);
    EXPECT_EQ(Audio_DebugFlags(), kAudioOverlaySyncGroup);
    Audio_SyncGroupDebug(-1);
    EXPECT_EQ(Audio_DebugFlags(), 0u);

    const int32_t voice = Audio_PlaySoundSimple(0, 1, true);
    ASSERT_TRUE(WaitFor([&] { return StateOf(voice) == AudioSourceState::Playing; }));
    RecordingOverlay sources;
    Audio_DrawOverlays(sources, kAudioOverlaySources);
    ASSERT_EQ(sources.texts.size(), 6u + 2u);  // six columns, a number in each of two boxes
    EXPECT_EQ(sources.texts[0], std::to_string(SourceOf(voice)));
    // Two boxes; the streaming source names no buffer of its own, so no play marker.
    EXPECT_EQ(sources.rectangles, 2);
    // Each box is labelled with its queued buffer's name (the second once
    // showed its box number). The stream's worker may turn the queue between
    // the drawing and the question: the two agree within a few tries.
    bool labelled = false;
    for (int attempt = 0; attempt < 5 && !labelled; ++attempt) {
        RecordingOverlay again;
        Audio_DrawOverlays(again, kAudioOverlaySources);
        uint32_t names[2] = {};
        ASSERT_EQ(Audio_Device()->QueuedBuffers(SourceOf(voice), 2, names), 2);
        labelled = again.texts.size() == 8u && again.texts[6] == std::to_string(names[0]) &&
                   again.texts[7] == std::to_string(names[1]) && names[0] != names[1];
    }
    EXPECT_TRUE(labelled);
    Audio_StopSound(voice);
}

}  // namespace
