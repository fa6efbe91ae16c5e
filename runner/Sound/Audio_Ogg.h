// The Ogg engine: plays the audio system's compressed and streamed sounds on
// T stream threads (4), each decoding into two device buffers per voice and
// refilling them as the source plays them.
//
// Channels. N = the source count rounded down to a multiple of T; voice v
// (its source index) is channel v div T of thread v mod T. Voices at or
// above N have no channel: their requests are refused and touch nothing.
// A thread is built, and its worker started, at the first request for one
// of its voices.
//
// Requests. The main thread writes a command byte per channel under the
// thread's lock: play (0x01, with loop 0x02), set position (0x10), a pause
// asked for before the play was taken (0x20), or exactly 8 to stop (which
// replaces everything pending). The worker takes the bytes once per pass
// (every 16 ms) and does the decoding, queuing and refilling; pause and
// resume act on the source at once when it plays or is paused. A voice is
// finished when its channel's active flag is clear: Tick then releases it.
//
// Threads and locks: each stream thread has its own lock ("OggMutex"),
// guarding its channels' requests, pending sounds, start positions, active
// flags, its quit flag and its log; nothing holds two of them. Everything
// else of a channel is the worker's while it runs. Counters the main thread
// reads without the lock (blocks consumed, start position) are atomics.
//
// A stream sound marked destroyed is freed by Tick once no channel plays it
// or has it pending.
//
// Sync groups are a later part: a play with a group answers -1 and there
// are no group channels.
#pragma once

#include <cstdint>

struct CAudioSound;
struct OggStreamThread;

constexpr int32_t kOggThreadCount = 4;
constexpr int32_t kOggBlockBytes = 16384;  // one device buffer of decoded samples

class COggAudio {
public:
    COggAudio() = default;
    ~COggAudio();
    COggAudio(const COggAudio&) = delete;
    COggAudio& operator=(const COggAudio&) = delete;

    // Sets T and N and makes T thread records without starting them (a
    // previous set-up must have been shut down).
    void Init(int32_t threadCount, int32_t channelCount);
    // Queues a play of the sound on voice v: the channel index v div T, or -1
    // when the sound streams from a file that was never found, the voice has
    // no channel, the thread could not start, or a group is given.
    int32_t PlaySound(int32_t v, CAudioSound* sound, bool loop, float startSeconds, int32_t listenerMask,
                      int32_t group);
    void PauseVoice(int32_t v);
    void ResumeVoice(int32_t v);
    int32_t SetVoicePosition(int32_t v, float seconds);
    void StopVoice(int32_t v);
    // What the track position of voice v needs: the blocks its source has
    // finished since the stream (re)started and the position it started at.
    // False when the voice has no channel (or its thread never started).
    bool ChannelPosition(int32_t v, int32_t group, int64_t* blocksConsumed, float* startSeconds);
    // Fills the sound's length, rate, channel count and total frames from
    // its stream (main thread).
    void ReadStreamInfo(CAudioSound* sound);
    // Once per frame: prints the workers' logs, releases the voices whose
    // channels ended, frees destroyed streams nothing plays.
    void Tick();
    // Stops and frees every thread; T is 0 until Init runs again.
    void Shutdown();

    int32_t ThreadCount() const { return m_threads; }
    int32_t ChannelCount() const { return m_channels; }
    bool ThreadStarted(int32_t t) const;

private:
    OggStreamThread* EnsureThread(int32_t v);

    int32_t m_threads = 0;
    int32_t m_channels = 0;
    OggStreamThread** m_table = nullptr;
};

// The engine of the audio system.
COggAudio& Audio_Ogg();
