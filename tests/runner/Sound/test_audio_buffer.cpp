// Buffer sounds made from byte buffers, play queues and their playback
// events, and recording through a fake capture device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Buffer/Buffer_Core.h"
#include "Buffer/Buffer_Table.h"
#include "Sound/Audio_Buffer.h"
#include "runner/IO/async_game.h"
#include "runner/Sound/audio_fixture.h"
#include "runner/console_capture.h"

namespace {

using namespace audio_test;

// Formats passed to Audio_CreateBufferSound and Audio_CreatePlayQueue; the tests use 2 and 3 as
// formats that have to be refused.
constexpr int32_t kU8 = 1, kS16 = 4;
// These are layout codes, not channel counts: a kStereo (1) sound reports two channels, and 3 and
// 5 are refused.
constexpr int32_t kMono = 0, kStereo = 1, k3d = 2;

// A byte buffer holding bytes of a quiet ramp, all of them used.
int32_t Bytes(int32_t size)
{
    // A size of 0 still allocates one byte. What makes the buffer empty is the used size set
    // below, not its capacity.
    const int32_t index = Buffer_Create(size > 0 ? size : 1, 0, 1);
    IBuffer* b = Buffer_Get(index);
    for (int32_t i = 0; i < size; ++i) b->m_data[i] = static_cast<uint8_t>(i % 7);
    // The loop writes to m_data directly, so the used size is set by hand. Sounds made with length
    // 0 take their length from it.
    b->m_usedSize = size;
    return index;
}

// Capture devices that hold whatever a test puts in them.
class FakeCapture final : public AudioCapture {
public:
    // Names are separated by one zero and the list ends with an empty name. The zeros are appended
    // as characters because a plain literal would be cut at the first one.
    std::string names = std::string("mic one") + '\0' + "mic two" + '\0' + '\0';
    int32_t waiting = 0;
    bool refuseOpen = false;
    int32_t opened = 0, closed = 0, started = 0;

    const char* DeviceNames() override { return names.c_str(); }
    int32_t Open(const char*, int32_t rate, int32_t room) override
    {
        // These checks run inside the code under test, so any test that opens a recorder also pins
        // the requested rate and room. The rate matches the sample_rate that Audio_GetRecorderInfo
        // reports.
        EXPECT_EQ(rate, 16000);
        EXPECT_EQ(room, 32000);
        // The counter doubles as the handle: the first device opened is 1, and 0 is kept for a
        // refusal.
        return refuseOpen ? 0 : ++opened;
    }
    void Start(int32_t) override { ++started; }
    void Stop(int32_t) override {}
    void Close(int32_t) override { ++closed; }
    int32_t SamplesWaiting(int32_t) override { return waiting; }
    void TakeSamples(int32_t, void* out, int32_t count) override
    {
        auto* s = static_cast<int16_t*>(out);
        for (int32_t i = 0; i < count; ++i) s[i] = static_cast<int16_t>(i);
        // Taking samples lowers the waiting count, so a test can see from a 0 here that the
        // recorder drained everything.
        waiting -= count;
    }
};

// Runs each test inside a small game whose single object turns audio events into text lines in
// GameLog(). Events are delivered by HandleAsync, so a test calls it after the step that posts
// them and then compares the whole log.
class AudioBuffers : public AsyncGame {
protected:
    void SetUp() override
    {
        AsyncGame::SetUp();
        FramesPerSecond() = 60;
        // The last number of each event is the handler slot: 0 is filled by On(0) for playback, 1
        // by On(1) for recording.
        Game({Obj("receiver", {{EVENT_OTHER, EVENT_OTHER_AUDIO_PLAYBACK, 0},
                               {EVENT_OTHER, EVENT_OTHER_AUDIO_RECORDING, 1}})});
        Make(0);
        On(0, [](CInstance*, CInstance*) {
            const SeenMap m = ReadMap(g_AsyncLoad);
            GameLog().push_back("playback " + std::to_string(static_cast<int>(m.Real("queue_id"))) + " " +
                                std::to_string(static_cast<int>(m.Real("buffer_id"))) + " " +
                                std::to_string(static_cast<int>(m.Real("queue_shutdown"))));
        });
        On(1, [](CInstance*, CInstance*) {
            const SeenMap m = ReadMap(g_AsyncLoad);
            IBuffer* b = Buffer_Get(static_cast<int32_t>(m.Real("buffer_id")));
            GameLog().push_back("recording " + std::to_string(static_cast<int>(m.Real("channel_index"))) + " " +
                                std::to_string(static_cast<int>(m.Real("data_len"))) + " " +
                                std::to_string(b ? b->m_usedSize : -1));
        });
        // OneWave gives the archive a single sound, id 0, which the full-pool test plays to occupy
        // the voices.
        ASSERT_TRUE(StartAudio(bytes, OneWave(), &device));
    }
    void TearDown() override
    {
        // The fake capture is a local of the test body and is already destroyed here, so the audio
        // system has to let go of it before it shuts down.
        Audio_SetCapture(nullptr);
        StopAudio(&device);
        AsyncGame::TearDown();
    }

    // Turns a voice id into the source name the device calls take. A voice holds only an index
    // into the source pool, so Audio_SourceName translates it; slots may be null, and 0 means no
    // voice has that id.
    static uint32_t SourceOf(int32_t voiceId)
    {
        for (int32_t i = 0; i < Audio_VoiceCount(); ++i)
            if (CAudioVoice* v = Audio_VoiceAt(i); v && v->id == voiceId) return Audio_SourceName(v->source);
        return 0;
    }

    std::vector<uint8_t> bytes;
    AudioDevice* device = nullptr;
};

TEST_F(AudioBuffers, BufferSoundsCheckTheirArgumentsAndClampTheRate)
{
    // The order matters: this buffer gets index 0 and the empty one index 1, which the expected
    // "buffer 1 is empty" text relies on.
    const int32_t full = Bytes(1000);
    const int32_t empty = Bytes(0);
    struct Case {
        const char* what;
        int32_t buffer, type, rate, offset, length, channels;
        bool made;
        int32_t rateKept;
        float seconds;
        // Looked at only when made is false.
        const char* line;
    };
    // Seconds are bytes from the offset, divided by bytes per frame and by the clamped rate. The
    // k3d row has 1000 - 200 = 800 bytes, or 400 sixteen-bit frames, so 0.4 s at 1000 Hz. Offset
    // 500 plus length 501 needs 1001 bytes, one more than are used.
    const Case cases[] = {
        {"slow rate", full, kU8, 500, 0, 0, kMono, true, 1000, 1.0f, ""},
        {"fast rate", full, kU8, 96000, 0, 0, kMono, true, 48000, 1000.0f / 48000, ""},
        {"negative offset", full, kU8, 1000, -5, 0, kMono, true, 1000, 1.0f, ""},
        {"length 0 from an offset", full, kS16, 1000, 200, 0, k3d, true, 1000, 0.4f, ""},
        {"one past the end", full, kU8, 1000, 500, 501, kMono, false, 0, 0,
         "audio_create_buffer_sound: not enough data in buffer to create sound with offset 500 length 501"},
        {"no buffer", 77, kU8, 1000, 0, 0, kMono, false, 0, 0, "audio_create_buffer_sound: Invalid buffer id: 77\n"},
        {"empty buffer", empty, kU8, 1000, 0, 0, kMono, false, 0, 0,
         "audio_create_buffer_sound: not queueing data, buffer 1 is empty\n"},
        {"bad type", full, 2, 1000, 0, 0, kMono, false, 0, 0,
         "audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)"},
        {"bad channels", full, kU8, 1000, 0, 0, 3, false, 0, 0,
         "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps one case's message from satisfying the next.
        ConsoleCapture console;
        const int32_t id = Audio_CreateBufferSound(c.buffer, c.type, c.rate, c.offset, c.length, c.channels);
        if (!c.made) {
            EXPECT_EQ(id, -1) << c.what;
            EXPECT_NE(console.Text().find(c.line), std::string::npos) << c.what << ": " << console.Text();
            continue;
        }
        ASSERT_GE(id, kAudioBufferSoundBase) << c.what;
        const CAudioSound* s = Audio_GetSound(id);
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_EQ(s->sampleRate, c.rateKept) << c.what;
        EXPECT_NEAR(s->length, c.seconds, 1e-6) << c.what;
        EXPECT_GT(s->alBuffer, 0) << c.what;
        EXPECT_EQ(Audio_FreeBufferSound(id), 1) << c.what;
    }
    // Each sound made above held a use of the buffer; the count returns to 0 only if every free
    // released exactly one.
    EXPECT_EQ(Buffer_Get(full)->m_useCount, 0);

    // Sixteen-bit stereo at 44100 Hz, four bytes a frame: one second.
    const int32_t second = Bytes(44100 * 4);
    const int32_t id = Audio_CreateBufferSound(second, kS16, 44100, 0, 0, kStereo);
    // The first id again, since all earlier buffer sounds were freed and their slots are reused.
    ASSERT_EQ(id, kAudioBufferSoundBase);
    EXPECT_FLOAT_EQ(Audio_GetSound(id)->length, 1.0f);
    EXPECT_EQ(Audio_GetSound(id)->channels, 2);
    EXPECT_EQ(Buffer_Get(second)->m_useCount, 1);
    EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    // A repeated free returns 0 and must not release the buffer a second time, which the count
    // below confirms.
    EXPECT_EQ(Audio_FreeBufferSound(id), 0);
    EXPECT_EQ(Buffer_Get(second)->m_useCount, 0);
}

TEST_F(AudioBuffers, FreeingABufferSoundStopsItsVoiceAtOnce)
{
    // One second of sound, played looping, so the voice cannot end by itself. No tick runs before
    // the checks, so the stop has to happen inside the free call.
    const int32_t id = Audio_CreateBufferSound(Bytes(8000), kU8, 8000, 0, 0, kMono);
    const int32_t voice = Audio_PlaySoundSimple(id, 1, true);
    ASSERT_TRUE(Audio_IsPlaying(voice));
    EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    EXPECT_FALSE(Audio_IsPlaying(voice));
    EXPECT_EQ(Audio_GetSound(id), nullptr);
}

TEST_F(AudioBuffers, APlayQueueReportsEachPieceAsItFinishes)
{
    ConsoleCapture console;
    // The rate is clamped to 48000, which sets the piece length: 4800 bytes are 2400 sixteen-bit
    // frames, or 50 ms.
    const int32_t queue = Audio_CreatePlayQueue(kS16, 96000, kMono);
    ASSERT_EQ(queue, kAudioQueueBase);
    EXPECT_EQ(console.Text(), "create queue 200000\n");
    EXPECT_EQ(Audio_GetSound(queue)->sampleRate, 48000);
    const int32_t pieces[] = {Bytes(4800), Bytes(4800), Bytes(4800)};  // 50 ms each
    int32_t voice = -1;
    // Each piece is wrapped in a buffer sound of its own and added to the queue's one voice, so
    // the last returned id serves for all three.
    for (int32_t b : pieces) voice = Audio_QueueSound(queue, b, 0, 0);
    ASSERT_GE(voice, kAudioFirstVoiceId);
    EXPECT_EQ(device->BuffersQueued(SourceOf(voice)), 3);
    Audio_Tick();
    EXPECT_EQ(device->BuffersProcessed(SourceOf(voice)), 0);  // queueing does not start playback

    const int32_t playing = Audio_PlaySoundSimple(queue, 10, false);
    ASSERT_GE(playing, kAudioFirstVoiceId);
    // A queue has a single voice, so playing it while it already plays is refused.
    EXPECT_EQ(Audio_PlaySoundSimple(queue, 10, false), -1);
    // HandleAsync sits inside the condition because reports are posted as pieces finish, not all
    // at the end.
    ASSERT_TRUE(WaitForAudio([&] {
        HandleAsync();
        return GameLog().size() == 3;
    }));
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"playback 200000 0 0", "playback 200000 1 0",
                                                   "playback 200000 2 0"}));
    // The wrapping buffer sounds are gone once their pieces were reported.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Audio_GetSound(kAudioBufferSoundBase + i), nullptr);

    // Freed with a piece left: one more report, marked as a shutdown.
    GameLog().clear();
    Audio_QueueSound(queue, pieces[0], 0, 0);
    EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
    // The second free returns 0 and posts nothing, so the log below holds exactly one line.
    EXPECT_EQ(Audio_FreePlayQueue(queue), 0);
    HandleAsync();
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"playback 200000 0 1"}));
    EXPECT_EQ(Buffer_Get(pieces[0])->m_useCount, 0);
}

TEST_F(AudioBuffers, QueueArgumentsAndNoVoiceLeaveNothingBehind)
{
    ConsoleCapture console;
    EXPECT_EQ(Audio_CreatePlayQueue(kS16, 8000, 5), -1);
    EXPECT_EQ(Audio_CreatePlayQueue(3, 8000, kMono), -1);
    // The id lies in the queue range, but no such queue was made.
    EXPECT_EQ(Audio_QueueSound(200003, Bytes(10), 0, 0), -1);
    EXPECT_NE(console.Text().find("audio_queue_buffer_sound : Invalid queue id: 200003\n"), std::string::npos);
    const int32_t queue = Audio_CreatePlayQueue(kU8, 500, kMono);
    EXPECT_EQ(Audio_GetSound(queue)->sampleRate, 1000);
    // Buffer 99 does not exist, so wrapping it fails first and its -1 is what the queue message
    // names.
    EXPECT_EQ(Audio_QueueSound(queue, 99, 0, 0), -1);
    EXPECT_NE(console.Text().find("audio_queue_buffer_sound : Invalid buffer sound id: -1\n"), std::string::npos);

    // Every voice busy at a higher priority: the piece is dropped again.
    Audio_SetChannelCount(4);
    for (int32_t i = 0; i < Audio_VoiceLimit(); ++i) ASSERT_GE(Audio_PlaySoundSimple(0, 100, true), 0);
    const int32_t piece = Bytes(100);
    EXPECT_EQ(Audio_QueueSound(queue, piece, 0, 0), -1);
    // This is the id the piece would have taken, so a null here shows that its wrapper was freed
    // too.
    EXPECT_EQ(Audio_GetSound(kAudioBufferSoundBase), nullptr);
    EXPECT_EQ(Buffer_Get(piece)->m_useCount, 0);
    EXPECT_EQ(Audio_GetSound(queue)->queueVoice, nullptr);
}

TEST_F(AudioBuffers, RecordingPostsSamplesOnceATenthOfASecondWaits)
{
    ConsoleCapture console;
    EXPECT_EQ(Audio_EnumerateRecorders(), 0);  // no capture seam: no microphones
    FakeCapture capture;
    Audio_SetCapture(&capture);
    ASSERT_EQ(Audio_EnumerateRecorders(), 2);
    const SeenMap info = ReadMap(Audio_GetRecorderInfo(1));
    EXPECT_EQ(info.Text("name"), "mic two");
    EXPECT_EQ(info.Real("index"), 1);
    EXPECT_EQ(info.Real("data_format"), 4);
    EXPECT_EQ(info.Real("sample_rate"), 16000);
    EXPECT_EQ(info.Real("channels"), 0);
    EXPECT_EQ(Audio_GetRecorderInfo(2), -1);
    EXPECT_EQ(Audio_GetRecorderInfo(3), -1);
    EXPECT_EQ(Audio_StartRecording(2), -1);
    EXPECT_EQ(Audio_StartRecording(-1), -1);
    EXPECT_EQ(Audio_StopRecording(0), -1);
    // The text is compared whole, so the order of the five failing calls above counts, and the
    // successful calls before them must print nothing.
    EXPECT_EQ(console.Text(),
              "audio_get_recorder_info: device 2 no longer attached\n"
              "audio_get_recorder_info: device 3 not available\n"
              "audio_start_recording: device 2 not available\n"
              "audio_start_recording: device -1 out of range\n"
              "audio_stop_recording : recorder 0 is not currently recording\n");

    const int32_t recorder = Audio_StartRecording(1);
    // The recorder id is a channel number, not the device index: device 1 is recorded on channel
    // 0.
    ASSERT_EQ(recorder, 0);
    EXPECT_EQ(Audio_StartRecording(1), -1);
    EXPECT_NE(console.Text().find("audio_start_recording: device 1 already recording\n"), std::string::npos);

    // At 16000 Hz this is exactly a tenth of a second, and nothing is posted yet.
    capture.waiting = 1600;
    Audio_Tick();
    HandleAsync();
    EXPECT_TRUE(GameLog().empty());
    // Now past the threshold, so one tick takes everything waiting: 1764 samples of two bytes give
    // the 3528 in the log, both as data_len and as the buffer's used size.
    capture.waiting = 1764;
    Audio_Tick();
    HandleAsync();
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"recording 0 3528 3528"}));
    EXPECT_EQ(capture.waiting, 0);

    EXPECT_EQ(Audio_StopRecording(recorder), 0);
    EXPECT_EQ(capture.closed, 1);
    EXPECT_EQ(Audio_StopRecording(recorder), -1);

    // Device 0 is used because device 1 was opened before; the message has to carry the name from
    // the device list.
    capture.refuseOpen = true;
    EXPECT_EQ(Audio_StartRecording(0), -1);
    EXPECT_NE(console.Text().find("audio_start_recording : Unable to open recording device 'mic one'\n"),
              std::string::npos);
}

}  // namespace
