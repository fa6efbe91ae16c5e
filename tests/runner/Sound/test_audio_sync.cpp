// Sync groups: the mix arithmetic, the group table's rules, and what the
// group's source plays, heard on the loopback device with bounded waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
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

// What the overlay would draw: every text and its colour, in order.
class RecordingOverlay final : public AudioOverlay {
public:
    float TextWidth(const char* text) override { return 8.0f * static_cast<float>(std::string(text).size()); }
    float LineHeight() override { return 14.0f; }
    void Text(float, float, const char* text, uint32_t colour, uint32_t) override
    {
        texts.emplace_back(text);
        colours.push_back(colour);
    }
    void Rectangle(float, float, float, float, uint32_t) override { ++rectangles; }
    std::vector<std::string> texts;
    std::vector<uint32_t> colours;
    int rectangles = 0;
};

// The loopback device as a sync group's worker (any thread but the one
// that made this) uses it: the frames the worker queued, in frames of the
// device's mix, and a worker made late on purpose: its Play, or its taking
// of the blocks a source has played, waits a while first.
class WorkerDevice final : public AudioDevice {
public:
    WorkerDevice(AudioDevice* inner, int holdPlayMs, int holdUnqueueMs)
        : d(inner), m_holdPlay(holdPlayMs), m_holdUnqueue(holdUnqueueMs)
    {
    }
    // Every frame the worker queued so far, at the device's rate.
    int64_t QueuedFrames() const { return m_queued.load(); }

    void Play(uint32_t source) override
    {
        if (Worker()) Hold(m_holdPlay);
        d->Play(source);
    }
    void QueueBuffers(uint32_t s, int32_t n, const uint32_t* b) override
    {
        int64_t frames = 0;
        for (int32_t i = 0; i < n; ++i) {
            AudioBufferInfo info;
            if (d->BufferInfo(b[i], &info) && info.channels > 0 && info.bits > 0 && info.frequency > 0)
                frames += static_cast<int64_t>(info.size) / (info.channels * info.bits / 8) * kDeviceRate / info.frequency;
        }
        d->QueueBuffers(s, n, b);
        if (Worker()) m_queued += frames;
    }
    int32_t UnqueueBuffers(uint32_t s, int32_t n, uint32_t* b) override
    {
        if (Worker()) Hold(m_holdUnqueue);
        return d->UnqueueBuffers(s, n, b);
    }
    const char* Kind() const override { return d->Kind(); }
    int32_t TakeError() override { return d->TakeError(); }
    bool ContextCurrent() override { return d->ContextCurrent(); }
    bool CreateSources(int32_t n, uint32_t* names) override { return d->CreateSources(n, names); }
    void DeleteSources(int32_t n, const uint32_t* names) override { d->DeleteSources(n, names); }
    void SetSourceBuffer(uint32_t s, uint32_t b) override { d->SetSourceBuffer(s, b); }
    void SetSourceLooping(uint32_t s, bool on) override { d->SetSourceLooping(s, on); }
    void SetSourceRelative(uint32_t s, bool on) override { d->SetSourceRelative(s, on); }
    void SetSourceFloat(uint32_t s, AudioSourceFloat w, float v) override { d->SetSourceFloat(s, w, v); }
    float GetSourceFloat(uint32_t s, AudioSourceFloat w) override { return d->GetSourceFloat(s, w); }
    void SetSourceVector(uint32_t s, AudioSourceVector w, float x, float y, float z) override
    {
        d->SetSourceVector(s, w, x, y, z);
    }
    AudioSourceState SourceState(uint32_t s) override { return d->SourceState(s); }
    int32_t BuffersQueued(uint32_t s) override { return d->BuffersQueued(s); }
    int32_t BuffersProcessed(uint32_t s) override { return d->BuffersProcessed(s); }
    uint32_t SourceBuffer(uint32_t s) override { return d->SourceBuffer(s); }
    int32_t QueuedBuffers(uint32_t s, int32_t max, uint32_t* names) override { return d->QueuedBuffers(s, max, names); }
    void Pause(uint32_t s) override { d->Pause(s); }
    void Stop(uint32_t s) override { d->Stop(s); }
    bool CreateBuffers(int32_t n, uint32_t* names) override { return d->CreateBuffers(n, names); }
    void DeleteBuffers(int32_t n, const uint32_t* names) override { d->DeleteBuffers(n, names); }
    bool IsBuffer(uint32_t b) override { return d->IsBuffer(b); }
    void BufferData(uint32_t b, int32_t channels, int32_t bits, const void* data, int32_t bytes, int32_t rate) override
    {
        d->BufferData(b, channels, bits, data, bytes, rate);
    }
    bool BufferInfo(uint32_t b, AudioBufferInfo* info) override { return d->BufferInfo(b, info); }
    uint32_t CreateBufferFromWave(const void* data, size_t size, const char** why) override
    {
        return d->CreateBufferFromWave(data, size, why);
    }
    void SetListenerPosition(float x, float y, float z) override { d->SetListenerPosition(x, y, z); }
    void SetListenerVelocity(float x, float y, float z) override { d->SetListenerVelocity(x, y, z); }
    void SetListenerOrientation(const float o[6]) override { d->SetListenerOrientation(o); }
    void SetListenerGain(float g) override { d->SetListenerGain(g); }
    void SetDistanceModel(AudioDistanceModel m) override { d->SetDistanceModel(m); }
    AudioDistanceModel DistanceModel() override { return d->DistanceModel(); }

    static constexpr int64_t kDeviceRate = 44100;  // the loopback device's, as the fixture opens it

private:
    bool Worker() const { return std::this_thread::get_id() != m_maker; }
    static void Hold(int ms)
    {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    AudioDevice* d;
    int m_holdPlay;
    int m_holdUnqueue;
    std::atomic<int64_t> m_queued{0};
    std::thread::id m_maker = std::this_thread::get_id();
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
    // The state of the group's source, by the colour of its first channel's
    // overlay line (Playing for the gain's colours).
    static AudioSourceState SourceState(int32_t group)
    {
        Audio_SyncGroupDebug(group);
        RecordingOverlay overlay;
        Audio_DrawSyncGroupDebug(overlay);
        const uint32_t colour = overlay.colours.size() > 2 ? overlay.colours[2] : 0;
        if (colour == 0xff00ffffu) return AudioSourceState::Initial;
        if (colour == 0xffff0000u) return AudioSourceState::Paused;
        if (colour == 0xffff00ffu) return AudioSourceState::Stopped;
        return AudioSourceState::Playing;
    }
    // Starts the system on the loopback device through a WorkerDevice, its
    // worker held as asked.
    ::testing::AssertionResult StartWatched(const FixtureArchive& recipe, int holdPlayMs = 0, int holdUnqueueMs = 0)
    {
        return Start(recipe, DeviceKind::Loopback, false, [&](AudioDevice* loopback) {
            watch = std::make_unique<WorkerDevice>(loopback, holdPlayMs, holdUnqueueMs);
            return watch.get();
        });
    }
    // Starts the group and waits until its source plays the two blocks of
    // the start; Render counts from here.
    bool StartPlaying(int32_t group)
    {
        m_queuedMark = watch->QueuedFrames();
        m_rendered = 0;
        Audio_StartSyncGroup(group);
        return WaitFor([&] {
            return QueueLine(group) == "2 buffers queued" && SourceState(group) == AudioSourceState::Playing;
        });
    }
    // Renders frames of the loopback mix in pieces of 512, each once the
    // worker has queued at least two pieces past what was rendered: the
    // source never runs dry, so every frame rendered is a frame of the
    // group heard, however late the worker is (the position is compared
    // with what the worker really queued and the source played, never with
    // the time the rendering took).
    std::vector<int16_t> Render(int frames)
    {
        std::vector<int16_t> all;
        std::vector<int16_t> piece(2 * 512);
        for (int done = 0; done < frames; done += 512) {
            const bool ahead = WaitFor([&] { return watch->QueuedFrames() - m_queuedMark - m_rendered >= 2 * 512; });
            EXPECT_TRUE(ahead) << "the worker queued " << watch->QueuedFrames() - m_queuedMark << " frames, "
                               << m_rendered << " were rendered";
            if (!ahead) break;
            AudioDevice_Render(device, piece.data(), 512);
            m_rendered += 512;
            all.insert(all.end(), piece.begin(), piece.end());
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

    std::unique_ptr<WorkerDevice> watch;  // outlives the system (TearDown)

private:
    int64_t m_queuedMark = 0;
    int64_t m_rendered = 0;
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

// What was heard is what the source played of what the worker queued: with
// the worker on time, and with a worker late to take the blocks its source
// played (100 ms each time), which left the source dry while a rendering
// paced by the clock went on and read the position against the frames
// rendered.
TEST_F(AudioSync, TheTrackPositionTellsWhatWasHeard)
{
    for (const int lateMs : {0, 100}) {
        SCOPED_TRACE(lateMs);
        ASSERT_TRUE(StartWatched(Sounds({"tone_long"}), 0, lateMs));
        const int32_t group = Audio_CreateSyncGroup(false);
        ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
        ASSERT_TRUE(StartPlaying(group));
        EXPECT_NEAR(Audio_SyncGroupGetTrackPos(group), 0.0f, 1e-4);  // two blocks queued, none heard
        Render(22016);
        EXPECT_NEAR(Audio_SyncGroupGetTrackPos(group), 22016.0f / 44100.0f, 1e-4f);
        // Stopped, the queued blocks go unheard: the position stays.
        Audio_StopSyncGroup(group);
        ASSERT_TRUE(WaitFor([&] { return QueueLine(group) == "0 buffers queued"; }));
        EXPECT_NEAR(Audio_SyncGroupGetTrackPos(group), 22016.0f / 44100.0f, 1e-4f);
        StopAudio(&device);
        watch.reset();
    }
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
    // However late the worker starts it again, the position holds.
    ASSERT_TRUE(WaitFor([&] { return SourceState(group) == AudioSourceState::Playing; }));
    EXPECT_FLOAT_EQ(Audio_SyncGroupGetTrackPos(group), heard);
    // The fresh block it started again on holds more than these.
    AudioDevice_Render(device, mix.data(), 512);
    EXPECT_NEAR(Audio_SyncGroupGetTrackPos(group), heard + 512.0f / 44100.0f, 1e-4f);
    const float played = Audio_SyncGroupGetTrackPos(group);
    Audio_StopSyncGroup(group);
    ASSERT_TRUE(WaitFor([&] { return QueueLine(group) == "0 buffers queued"; }));
    EXPECT_FLOAT_EQ(Audio_SyncGroupGetTrackPos(group), played);
}

// The worker queues a start's blocks, then plays them, under the position
// lock: the overlay and the track position read under it, so a queue they
// see is one the source plays, however long the worker takes between the
// two (here 100 ms). Seeing the two blocks queued, the next 4096 frames
// rendered are heard.
class AudioSyncHeldPlay : public AudioSync {};

TEST_F(AudioSyncHeldPlay, TheBlocksOfAStartAreSeenQueuedOnlyOnceTheyPlay)
{
    ASSERT_TRUE(StartWatched(Sounds({"tone_long"}), 100));
    const int32_t group = Audio_CreateSyncGroup(false);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    Audio_StartSyncGroup(group);
    ASSERT_TRUE(WaitFor([&] { return QueueLine(group) == "2 buffers queued"; }));
    EXPECT_EQ(SourceState(group), AudioSourceState::Playing);
    std::vector<int16_t> mix(2 * 4096);
    AudioDevice_Render(device, mix.data(), 4096);
    EXPECT_NEAR(Audio_SyncGroupGetTrackPos(group), 4096.0f / 44100.0f, 1e-4f);
    Audio_StopSyncGroup(group);
    EXPECT_TRUE(WaitFor([&] { return QueueLine(group) == "0 buffers queued"; }));
}

// tone_tiny lasts 20 ms of a 371 ms block. The first block always wraps it;
// after that, without the loop flag the rest of a block is silent and the
// next block starts it again at the group position; with it the sound wraps
// inside every block.
TEST_F(AudioSync, ShortSoundsResyncWithAndWithoutTheLoopFlag)
{
    ASSERT_TRUE(StartWatched(Sounds({"tone_tiny"})));
    for (const bool loop : {false, true}) {
        const int32_t group = Audio_CreateSyncGroup(loop);
        ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
        ASSERT_TRUE(StartPlaying(group));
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
