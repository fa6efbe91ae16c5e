// The audio device's two back ends: the null device's clock-driven sources
// and OpenAL rules, and the OpenAL back end's model mapping, error word and
// loopback mix.
#include <gtest/gtest.h>

#include <AL/al.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Audio/OpenAL/Platform_AudioOpenAL.h"
#include "Audio/Platform_Audio.h"

namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::vector<uint8_t> Silence(int32_t bytes) { return std::vector<uint8_t>(static_cast<size_t>(bytes), 0); }

// Each test gets a fresh null device with one source and two empty buffers, so no error or playing
// state carries over. Time comes from the real clock, so the checks leave wide margins around each
// Sleep.
class NullDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = AudioDevice_CreateNull();
        ASSERT_TRUE(device->CreateSources(1, &source));
        ASSERT_TRUE(device->CreateBuffers(2, buffers));
    }
    // Runs even when an ASSERT in SetUp fails, so the device is closed either way.
    void TearDown() override { AudioDevice_Close(device); }

    // A buffer of the given length at 1000 frames per second, mono 16-bit.
    void Fill(uint32_t buffer, int32_t milliseconds)
    {
        // At 1000 frames per second one millisecond is one frame, and a mono 16-bit frame is 2
        // bytes: 60 ms gives 120 bytes. Sample offsets in these tests can therefore be read as
        // milliseconds.
        const std::vector<uint8_t> pcm = Silence(milliseconds * 2);
        device->BufferData(buffer, 1, 16, pcm.data(), static_cast<int32_t>(pcm.size()), 1000);
    }

    AudioDevice* device = nullptr;
    uint32_t source = 0;
    uint32_t buffers[2] = {};
};

TEST_F(NullDevice, AWholeBufferPlaysForItsLengthAndLoops)
{
    Fill(buffers[0], 60);
    device->SetSourceBuffer(source, buffers[0]);
    EXPECT_EQ(device->SourceState(source), AudioSourceState::Initial);
    device->Play(source);
    EXPECT_EQ(device->SourceState(source), AudioSourceState::Playing);
    EXPECT_EQ(device->SourceBuffer(source), buffers[0]);
    Sleep(20);
    // About 20 frames are expected after 20 ms. The bounds only require that the clock moved and
    // that the 60 ms buffer has not ended.
    const float offset = device->GetSourceFloat(source, AudioSourceFloat::SampleOffset);
    EXPECT_GT(offset, 10.0f);
    EXPECT_LT(offset, 60.0f);
    device->Pause(source);
    // Longer than the roughly 40 ms left to play, so a clock that ran on during the pause would
    // have stopped the source.
    Sleep(80);
    EXPECT_EQ(device->SourceState(source), AudioSourceState::Paused);
    // 0.05 s at 1000 frames per second is frame 50. Seeking while paused sets where the next Play
    // goes on, leaving 10 ms, which the 40 ms sleep below outlasts.
    device->SetSourceFloat(source, AudioSourceFloat::SecondOffset, 0.05f);
    EXPECT_FLOAT_EQ(device->GetSourceFloat(source, AudioSourceFloat::SampleOffset), 50.0f);
    device->Play(source);
    Sleep(40);
    EXPECT_EQ(device->SourceState(source), AudioSourceState::Stopped);
    EXPECT_EQ(device->BuffersProcessed(source), 0);  // a whole buffer is never "processed"

    device->SetSourceLooping(source, true);
    device->Play(source);
    // Two and a half passes of the 60 ms buffer: the offset must wrap to about 30 instead of
    // growing to 150.
    Sleep(150);
    EXPECT_EQ(device->SourceState(source), AudioSourceState::Playing);
    EXPECT_LT(device->GetSourceFloat(source, AudioSourceFloat::SampleOffset), 60.0f);
    // A buffer in use cannot be replaced or deleted.
    device->SetSourceBuffer(source, AUDIO_NO_BUFFER);
    // TakeError also clears the error, so the refused delete below is checked on its own.
    EXPECT_EQ(device->TakeError(), AUDIO_ERROR_INVALID_OPERATION);
    device->DeleteBuffers(1, buffers);
    EXPECT_EQ(device->TakeError(), AUDIO_ERROR_INVALID_OPERATION);
    EXPECT_TRUE(device->IsBuffer(buffers[0]));
    device->Stop(source);
    EXPECT_EQ(device->TakeError(), AUDIO_ERROR_NONE);
}

TEST_F(NullDevice, AQueueIsProcessedBufferByBuffer)
{
    Fill(buffers[0], 30);
    Fill(buffers[1], 30);
    // The two buffers make 60 ms of sound; the sleeps below are chosen against that length.
    device->QueueBuffers(source, 2, buffers);
    EXPECT_EQ(device->BuffersQueued(source), 2);
    uint32_t names[4] = {};
    EXPECT_EQ(device->QueuedBuffers(source, 4, names), 2);
    EXPECT_EQ(names[0], buffers[0]);
    EXPECT_EQ(names[1], buffers[1]);
    device->Play(source);
    uint32_t out[2] = {};
    EXPECT_EQ(device->UnqueueBuffers(source, 1, out), 0);  // nothing processed yet
    EXPECT_EQ(device->TakeError(), AUDIO_ERROR_INVALID_VALUE);
    // 40 ms ends the first buffer and reaches about 10 ms into the second. The offset still counts
    // the finished buffer until it is unqueued, hence more than 30.
    Sleep(40);
    EXPECT_EQ(device->BuffersProcessed(source), 1);
    EXPECT_GT(device->GetSourceFloat(source, AudioSourceFloat::SampleOffset), 30.0f);  // from the queue's head
    EXPECT_EQ(device->UnqueueBuffers(source, 1, out), 1);
    EXPECT_EQ(out[0], buffers[0]);
    // The finished buffer is refilled and queued again behind buffers[1], the cycle by which a
    // stream is fed.
    Fill(buffers[0], 30);
    device->QueueBuffers(source, 1, buffers);
    EXPECT_EQ(device->QueuedBuffers(source, 1, names), 2);  // one written, two held
    EXPECT_EQ(names[0], buffers[1]);
    // At most about 20 ms of buffers[1] and 30 ms of the refilled buffer remain, so 70 ms runs
    // past the end of the queue.
    Sleep(70);
    EXPECT_EQ(device->SourceState(source), AudioSourceState::Stopped);
    EXPECT_EQ(device->BuffersProcessed(source), 2);
    device->Play(source);  // again from the head of what is queued
    EXPECT_EQ(device->BuffersProcessed(source), 0);
    // Stopping marks the whole queue as processed, even buffers that were cut short, which lets
    // the next call take both off.
    device->Stop(source);
    EXPECT_EQ(device->BuffersProcessed(source), 2);
    EXPECT_EQ(device->UnqueueBuffers(source, 2, out), 2);
    EXPECT_EQ(device->BuffersQueued(source), 0);
    device->Play(source);
    EXPECT_EQ(device->SourceState(source), AudioSourceState::Stopped);  // nothing to play
}

TEST_F(NullDevice, NamesItDidNotMakeAndBadValuesLeaveErrors)
{
    device->Play(999);
    EXPECT_EQ(device->TakeError(), AUDIO_ERROR_INVALID_NAME);
    EXPECT_EQ(device->TakeError(), AUDIO_ERROR_NONE);
    device->SetSourceFloat(source, AudioSourceFloat::Gain, -1.0f);
    device->SetSourceBuffer(source, 777);  // the first error is the one kept
    EXPECT_EQ(device->TakeError(), AUDIO_ERROR_INVALID_VALUE);
    // Six bytes are exactly one frame of three 16-bit channels, so the size itself fits the
    // format.
    device->BufferData(buffers[0], 3, 16, nullptr, 6, 1000);
    EXPECT_EQ(device->TakeError(), AUDIO_ERROR_INVALID_VALUE);
    AudioBufferInfo info;
    EXPECT_FALSE(device->BufferInfo(4242, &info));
    EXPECT_EQ(device->TakeError(), AUDIO_ERROR_INVALID_NAME);
}

TEST_F(NullDevice, ReadsPcmWaveImages)
{
    // RIFF/WAVE, a "LIST" chunk to skip, fmt (PCM stereo 16-bit 8000 Hz), 400 bytes of data.
    std::string image;
    // WAVE fields are little-endian, so the lowest byte goes first: 8000 (0x1F40) is written as 40
    // 1F 00 00.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) image += static_cast<char>(v >> (8 * i));
    };
    auto u16 = [&](uint16_t v) {
        image += static_cast<char>(v);
        image += static_cast<char>(v >> 8);
    };
    image += "RIFF", u32(0), image += "WAVE";
    // The chunk's length is odd, and RIFF pads chunks to an even size: three bytes of data and one
    // pad byte. A reader that forgets the pad looks for "fmt " one byte too early.
    image += "LIST", u32(3), image += std::string("abc\0", 4);
    // The derived fields must agree: 2 channels of 2 bytes make a 4-byte frame, and 8000 frames of
    // 4 bytes make 32000 bytes per second.
    image += "fmt ", u32(16), u16(1), u16(2), u32(8000), u32(32000), u16(4), u16(16);
    image += "data", u32(400), image += std::string(400, '\0');
    std::vector<uint8_t> wave(image.begin(), image.end());
    const char* why = "";
    const uint32_t buffer = device->CreateBufferFromWave(wave.data(), wave.size(), &why);
    ASSERT_NE(buffer, 0u) << why;
    AudioBufferInfo info;
    ASSERT_TRUE(device->BufferInfo(buffer, &info));
    EXPECT_EQ(info.size, 400);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.bits, 16);
    EXPECT_EQ(info.frequency, 8000);
    // Offset 32 is the 12-byte RIFF header, the 12-byte LIST chunk with its pad, and the 8-byte
    // head of the fmt chunk.
    wave[32] = 3;  // the format tag: not PCM
    EXPECT_EQ(device->CreateBufferFromWave(wave.data(), wave.size(), &why), 0u);
    EXPECT_STREQ(why, "not a PCM WAVE file");
    // 30 bytes cut the file inside the head of the fmt chunk, which starts at 24 and ends at 32.
    EXPECT_EQ(device->CreateBufferFromWave(wave.data(), 30, &why), 0u);
}

// ---- OpenAL ----------------------------------------------------------------------------

TEST(OpenALDevice, EachDistanceModelMapsToOpenALs)
{
    EXPECT_EQ(AudioOpenAL_DistanceModel(AudioDistanceModel::None), AL_NONE);
    EXPECT_EQ(AudioOpenAL_DistanceModel(AudioDistanceModel::Inverse), AL_INVERSE_DISTANCE);
    EXPECT_EQ(AudioOpenAL_DistanceModel(AudioDistanceModel::InverseClamped), AL_INVERSE_DISTANCE_CLAMPED);
    EXPECT_EQ(AudioOpenAL_DistanceModel(AudioDistanceModel::Linear), AL_LINEAR_DISTANCE);
    EXPECT_EQ(AudioOpenAL_DistanceModel(AudioDistanceModel::LinearClamped), AL_LINEAR_DISTANCE_CLAMPED);
    EXPECT_EQ(AudioOpenAL_DistanceModel(AudioDistanceModel::Exponent), AL_EXPONENT_DISTANCE);
    EXPECT_EQ(AudioOpenAL_DistanceModel(AudioDistanceModel::ExponentClamped), AL_EXPONENT_DISTANCE_CLAMPED);
}

// OpenAL names a source's current buffer only; the device keeps the queue's
// names as its calls succeed, for the sources overlay.
TEST(OpenALDevice, TheQueuedBuffersAreNamedOldestFirst)
{
    char why[256] = "";
    AudioDevice* device = AudioDevice_OpenLoopback(44100, why, sizeof why);
    ASSERT_NE(device, nullptr) << why;
    uint32_t source = 0, buffers[3] = {};
    ASSERT_TRUE(device->CreateSources(1, &source));
    ASSERT_TRUE(device->CreateBuffers(3, buffers));
    // 441 frames at 44100 Hz are 10 ms for each buffer.
    std::vector<int16_t> pcm(441, 1000);
    for (uint32_t b : buffers) device->BufferData(b, 1, 16, pcm.data(), static_cast<int32_t>(pcm.size() * 2), 44100);
    uint32_t names[4] = {};
    EXPECT_EQ(device->QueuedBuffers(source, 4, names), 0);
    device->QueueBuffers(source, 3, buffers);
    ASSERT_EQ(device->QueuedBuffers(source, 4, names), 3);
    EXPECT_EQ(std::vector<uint32_t>(names, names + 3), std::vector<uint32_t>(buffers, buffers + 3));
    // The position now counts from the listener, and none is set, so the source sits at the
    // listener and distance does not weaken it.
    device->SetSourceRelative(source, true);
    device->Play(source);
    std::vector<int16_t> mix(2 * 1024);
    // Rendering is what moves a loopback device's time on, so no Sleep is needed. 1024 frames pass
    // the first two buffers (882 frames) and end 142 frames into the third.
    ASSERT_TRUE(AudioDevice_Render(device, mix.data(), 1024));  // 10 ms buffers: two are done
    const int32_t processed = device->BuffersProcessed(source);
    // The checks below follow from this count. With two processed, one name stays queued and the
    // head is buffers[2].
    ASSERT_GE(processed, 1);
    uint32_t out[3];
    EXPECT_EQ(device->UnqueueBuffers(source, processed, out), processed);
    EXPECT_EQ(device->QueuedBuffers(source, 4, names), 3 - processed);
    EXPECT_EQ(names[0], buffers[processed]);
    // A refused queue call (a name that is no buffer) changes nothing.
    const uint32_t bogus = 9999;
    device->QueueBuffers(source, 1, &bogus);
    EXPECT_EQ(device->TakeError(), AUDIO_ERROR_INVALID_NAME);
    EXPECT_EQ(device->QueuedBuffers(source, 4, names), 3 - processed);
    // OpenAL refuses to change the buffer of a playing source, so it is stopped first. Setting a
    // whole buffer then replaces what was left of the queue.
    device->Stop(source);
    device->SetSourceBuffer(source, buffers[0]);  // a whole buffer: a queue of one
    EXPECT_EQ(device->QueuedBuffers(source, 4, names), 1);
    EXPECT_EQ(names[0], buffers[0]);
    device->SetSourceBuffer(source, AUDIO_NO_BUFFER);
    EXPECT_EQ(device->QueuedBuffers(source, 4, names), 0);
    device->DeleteSources(1, &source);
    device->DeleteBuffers(3, buffers);
    // The device keeps the first error until it is taken, so this one check covers each call since
    // the refused queue call.
    EXPECT_EQ(device->TakeError(), AUDIO_ERROR_NONE);
    AudioDevice_Close(device);
}

TEST(OpenALDevice, TheLoopbackDeviceMixesWhatPlaysAndKeepsTheFirstError)
{
    char why[256] = "";
    AudioDevice* device = AudioDevice_OpenLoopback(44100, why, sizeof why);
    ASSERT_NE(device, nullptr) << why;
    EXPECT_STREQ(device->Kind(), "loopback");
    char again[256] = "";
    // The refusal returns null and puts its reason in the caller's own buffer.
    EXPECT_EQ(AudioDevice_OpenDefault(again, sizeof again), nullptr);  // one OpenAL device at a time
    EXPECT_STREQ(again, "an OpenAL device is open already");

    uint32_t source = 0, buffer = 0;
    ASSERT_TRUE(device->CreateSources(1, &source));
    ASSERT_TRUE(device->CreateBuffers(1, &buffer));
    std::vector<int16_t> pcm(4410);
    // A square wave that changes sign every 50 samples, so one period is 100 samples, or 441 Hz.
    // The 4410 samples last 100 ms.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = (i / 50) % 2 ? 12000 : -12000;
    device->BufferData(buffer, 1, 16, pcm.data(), static_cast<int32_t>(pcm.size() * 2), 44100);
    device->SetSourceBuffer(source, buffer);
    device->SetSourceRelative(source, true);
    device->Play(source);
    // Two samples for each of 2048 frames. That is about 46 ms, so the 100 ms buffer is still
    // playing when the mix ends.
    std::vector<int16_t> mix(2 * 2048);
    ASSERT_TRUE(AudioDevice_Render(device, mix.data(), 2048));
    int32_t loudest = 0;
    // Widened before abs, since -32768 has no positive counterpart in 16 bits.
    for (int16_t s : mix) loudest = std::max(loudest, std::abs(static_cast<int32_t>(s)));
    // A quarter of the wave's 12000, which leaves room for the mixer's own gain while still ruling
    // out silence.
    EXPECT_GT(loudest, 3000);

    device->Play(4242);  // an unknown source, then a call that reads the error word itself
    uint32_t more[1];
    // OpenAL clears its error word when it is read, so the name error would be lost here if the
    // device had not kept it. The buffer made is real and is deleted below.
    device->CreateBuffers(1, more);
    EXPECT_EQ(device->TakeError(), AUDIO_ERROR_INVALID_NAME);
    EXPECT_EQ(device->TakeError(), AUDIO_ERROR_NONE);
    AudioBufferInfo info;
    EXPECT_FALSE(device->BufferInfo(9999, &info));
    EXPECT_EQ(device->TakeError(), AUDIO_ERROR_INVALID_NAME);
    const char* whyWave = "";
    EXPECT_EQ(device->CreateBufferFromWave("nonsense", 8, &whyWave), 0u);
    EXPECT_NE(std::string(whyWave), "");
    // A 2 KB file whose data chunk claims 4 GiB is refused at once, before
    // alut reads on; a file that holds what it claims is read.
    std::string image("RIFF\xf4\x07\0\0WAVEfmt ", 16);
    // The explicit length keeps the zero bytes inside the literal. It holds the fmt chunk's
    // length, 16, then PCM, mono, 8000 Hz, 16000 bytes per second, 2-byte frames and 16 bits.
    image += std::string("\x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 20);
    image += "data";
    image += std::string("\xff\xff\xff\xff", 4);
    // The headers take 16 + 20 + 4 + 4 = 44 bytes, so 2004 zero bytes follow as samples.
    image += std::string(2048 - image.size(), '\0');
    EXPECT_EQ(device->CreateBufferFromWave(image.data(), image.size(), &whyWave), 0u);
    EXPECT_STREQ(whyWave, "a WAVE chunk claims more bytes than the file holds");
    // The data chunk's length field sits at 16 + 20 + 4 = 40. The 1024 bytes it now claims fit in
    // the 2004 that follow.
    image.replace(40, 4, std::string("\x00\x04\0\0", 4));  // 1024 bytes of samples
    const uint32_t read = device->CreateBufferFromWave(image.data(), image.size(), &whyWave);
    EXPECT_NE(read, 0u) << whyWave;
    if (read) device->DeleteBuffers(1, &read);
    // The buffer must be off the source before it can be deleted, and the source must be stopped
    // before its buffer can be taken off.
    device->Stop(source);
    device->SetSourceBuffer(source, AUDIO_NO_BUFFER);
    device->DeleteBuffers(1, &buffer);
    device->DeleteBuffers(1, more);
    device->DeleteSources(1, &source);
    EXPECT_EQ(device->TakeError(), AUDIO_ERROR_NONE);
    AudioDevice_Close(device);
    AudioDevice* null = AudioDevice_CreateNull();
    EXPECT_FALSE(AudioDevice_Render(null, mix.data(), 1));  // only a loopback device renders
    AudioDevice_Close(null);
}

}  // namespace
