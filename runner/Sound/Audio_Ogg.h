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
// Sync groups (Audio_OggSync.cpp): one worker per group decodes every sound
// of the group block by block, adds the blocks into one 16-bit stream and
// plays it on a source of the group's own, so the sounds cannot drift. A
// group's index is its slot in the group table.
#pragma once

#include <cstdint>

struct CAudioSound;
struct OggStreamThread;
struct OggSyncThread;
class AudioOverlay;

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
    // no channel or the thread could not start. With a group (0 or more) the
    // sound joins that group instead (PlayInSyncGroup).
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

    // ---- sync groups. Every operation on an index outside the table, an
    // empty slot or a group whose worker did not start does nothing.
    // A new group (its worker running, its source silent): its index.
    int32_t CreateSyncGroup(bool loop);
    void DestroySyncGroup(int32_t group);
    // The slot the sound takes in the group (counting refused requests); 0
    // when the group does not exist, -1 when the sound's rate differs from
    // the first sound's.
    int32_t PlayInSyncGroup(int32_t group, CAudioSound* sound);
    void StartSyncGroup(int32_t group);
    void StopSyncGroup(int32_t group);
    void PauseSyncGroup(int32_t group);
    void ResumeSyncGroup(int32_t group);
    bool IsSyncGroupPlaying(int32_t group);
    // Seconds heard since the start (the blocks still queued left out); -1
    // for a group that does not exist.
    float GetSyncGroupTrackPos(int32_t group);
    void SetSyncDebug(int32_t group) { m_syncDebug = group; }
    int32_t SyncDebug() const { return m_syncDebug; }
    void DrawSyncDebug(AudioOverlay& overlay);
    // One past the highest slot ever filled.
    int32_t SyncGroupLength() const { return m_groupLength; }
    // Sounds a group asked for, and how often its source ran dry (-1 for no group).
    int32_t SyncGroupSoundsAdded(int32_t group);
    // Whether a sync group has a sound of the audio group (whose data must
    // then stay loaded).
    bool SyncGroupsHoldGroup(int32_t audioGroup);
    int32_t SyncGroupRestarts(int32_t group);

private:
    OggStreamThread* EnsureThread(int32_t v);
    OggSyncThread* SyncGroup(int32_t group) const;
    // Prints the groups' logs and destroys the failed ones (from Tick).
    void TickSyncGroups();
    // Whether a group has the sound in one of its channels (a destroyed
    // stream waits for them).
    bool SyncGroupsHold(const CAudioSound* sound);
    void DestroySyncGroups();

    int32_t m_threads = 0;
    int32_t m_channels = 0;
    OggStreamThread** m_table = nullptr;
    OggSyncThread** m_groups = nullptr;
    int32_t m_groupCapacity = 0;
    int32_t m_groupLength = 0;
    int32_t m_syncDebug = -1;
};

// One block of a sync-group channel added into the group's mix: sample i of
// samples is (g0 + (i / samples) x (g1 - g0)) x decoded[i] + mix[i],
// truncated and held within -32767 .. 32767.
void Audio_SyncMix(int16_t* mix, const int16_t* decoded, int32_t samples, float g0, float g1);
// Interleaved 16-bit samples of from channels turned into to channels (1 or
// 2): mono doubled, stereo averaged. Returns the samples written.
int32_t Audio_SyncConvert(const int16_t* in, int32_t frames, int32_t from, int32_t to, int16_t* out);

// The engine of the audio system.
COggAudio& Audio_Ogg();
