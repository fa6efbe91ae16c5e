// Sync groups of the Ogg engine: the group table, the group worker that mixes
// its channels into one 16-bit stream on the group's own source, and the
// group overlay.
//
// All sounds of a group play at the rate and channel count of the first
// one: a sound of another channel count is converted (mono doubled, stereo
// averaged), one of another rate is refused when it is added. The track
// position and the overlay read the mixed-frame counter with the source's
// queue, offset and state under the position lock the worker changes them
// under; the position leaves out the blocks still queued unplayed, so it
// tells what is heard. The restart count is an atomic read without a lock.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Audio/Platform_Audio.h"
#include "Code/Code_Console.h"
#include "Memory/Memory_Manager.h"
#include "Sound/Audio_Debug.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/Audio_OggDecode.h"
#include "Thread/Platform_Thread.h"

namespace {

constexpr int32_t kGroupTableStep = 8;
constexpr int32_t kLogCapacity = 2048;
constexpr int32_t kLogLineCapacity = 256;
constexpr int32_t kPassMilliseconds = 16;
constexpr int32_t kBlockSamples = kOggBlockBytes / 2;
constexpr float kAudible = 0.01f;

enum SyncChannelState : int32_t { kSyncIdle = 0, kSyncLooping = 2, kSyncEnding = 3 };

}  // namespace

// One sound of a group. Its decoder and buffers are the worker's.
struct SyncChannel {
    OggDecoder decoder;
    int16_t* decoded = nullptr;  // one block in the sound's own layout (up to 2 blocks of bytes)
    int16_t* converted = nullptr;  // one block in the group's layout
    CAudioSound* current = nullptr;
    int32_t state = kSyncIdle;
    float previousGain = 0.0f;
    int64_t totalFrames = 0;
    int64_t blocksConsumed = 0;
    // Under the group's lock.
    CAudioSound* pending = nullptr;
    bool active = false;
    // Read by the overlay without the lock.
    std::atomic<int64_t> shownTotal{0};
};

struct OggSyncThread {
    CMutex lock{"OggMutex"};
    CThread thread;
    int32_t index = 0;
    bool loop = false;
    bool started = false;
    int32_t capacity = 0;  // 0 when the worker did not start
    SyncChannel* channels = nullptr;
    int16_t* mix[2] = {nullptr, nullptr};
    int32_t nextHalf = 0;
    uint32_t buffers[2] = {0, 0};
    uint32_t source = 0;
    int32_t open = 0;        // the worker's: channels opened at the last start
    int32_t outChannels = 1;  // the worker's: the first sound's channel count
    int32_t rate = 44100;
    std::atomic<int64_t> mixedFrames{0};
    // The track position is read from what the worker changes apart: the
    // frames mixed, the source's queue, its offset and its state. They change
    // together under this lock and are read together under it. Under it the
    // worker never leaves fresh blocks queued on a stopped source: a stopped
    // source has played every block it holds.
    std::mutex positionLock;
    std::atomic<int32_t> restarts{0};
    std::atomic<int32_t> blockFrames{kOggBlockBytes / 2};
    // Under the lock.
    bool quit = false;
    bool failed = false;
    bool commandStart = false, commandStop = false, commandPause = false, commandResume = false;
    bool playing = false;
    int32_t soundsAdded = 0;
    char log[kLogCapacity] = {};
    int32_t logLength = 0;

    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[kLogLineCapacity];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        std::lock_guard<CMutex> guard(lock);
        const int32_t room = kLogCapacity - 1 - logLength;
        if (room <= 0) return;
        const int32_t n = static_cast<int32_t>(strnlen(line, sizeof line));
        const int32_t take = n < room ? n : room;
        memcpy(log + logLength, line, static_cast<size_t>(take));
        logLength += take;
        log[logLength] = '\0';
    }
};

void Audio_SyncMix(int16_t* mix, const int16_t* decoded, int32_t samples, float g0, float g1)
{
    if (samples <= 0) return;
    const float m = static_cast<float>(samples);
    for (int32_t i = 0; i < samples; ++i) {
        const float gain = g0 + (static_cast<float>(i) / m) * (g1 - g0);
        const int32_t v = static_cast<int32_t>(gain * decoded[i] + mix[i]);
        mix[i] = static_cast<int16_t>(std::clamp(v, -32767, 32767));
    }
}

int32_t Audio_SyncConvert(const int16_t* in, int32_t frames, int32_t from, int32_t to, int16_t* out)
{
    if (from == to) {
        memmove(out, in, sizeof(int16_t) * static_cast<size_t>(frames * from));
        return frames * from;
    }
    if (from == 1) {
        for (int32_t f = 0; f < frames; ++f) out[2 * f] = out[2 * f + 1] = in[f];
        return frames * 2;
    }
    for (int32_t f = 0; f < frames; ++f) out[f] = static_cast<int16_t>((in[2 * f] + in[2 * f + 1]) / 2);
    return frames;
}

namespace {

void ClearChannel(OggSyncThread* group, SyncChannel* c)
{
    c->decoder.Close();
    c->state = kSyncIdle;
    c->blocksConsumed = 0;
    std::lock_guard<CMutex> guard(group->lock);
    c->active = false;
}

// Decodes up to one group block of the channel (looping to its start when
// asked) and adds it into the group's next mix half with the gain ramp.
// Returns the bytes added (0: nothing, the sound is over or failed).
int32_t MixChannelBlock(OggSyncThread* group, SyncChannel* c, bool loop)
{
    const int32_t from = c->decoder.channels;
    const int32_t frames = kBlockSamples / group->outChannels;
    const int32_t want = frames * from * 2;
    char* out = reinterpret_cast<char*>(c->decoded);
    int32_t filled = 0;
    bool rewound = false, sinceRewind = false;
    while (filled < want) {
        const long n = c->decoder.Read(out + filled, want - filled);
        if (n == 0) {
            if (!loop || (rewound && !sinceRewind)) break;
            const int seek = c->decoder.Rewind();
            if (seek != 0) {
                group->Log("ov_raw_seek error %d\n", seek);
                break;
            }
            rewound = true;
            sinceRewind = false;
            continue;
        }
        if (n < 0) {
            group->Log("ov_read error: %d\n", static_cast<int>(n));
            return 0;
        }
        filled += static_cast<int32_t>(n);
        sinceRewind = true;
    }
    const int32_t framesRead = filled / (2 * from);
    if (framesRead == 0) return 0;
    const int32_t samples = Audio_SyncConvert(c->decoded, framesRead, from, group->outChannels, c->converted);
    const float g1 = c->current ? c->current->gain : 0.0f;
    Audio_SyncMix(group->mix[group->nextHalf], c->converted, samples, c->previousGain, g1);
    c->previousGain = g1;
    return samples * 2;
}

// Opens the first n channels for a start; false (everything opened so far
// left for the caller to clear) when one cannot be opened.
bool OpenChannels(OggSyncThread* group, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        SyncChannel* c = &group->channels[i];
        CAudioSound* sound = c->current;
        if (!sound) continue;
        c->previousGain = sound->gain;
        bool opened;
        if (sound->streamed) {
            char why[kLogLineCapacity];
            opened = sound->streamPath && c->decoder.OpenFile(sound->streamPath, why, sizeof why);
        } else {
            opened = c->decoder.OpenMemory(sound->oggData, static_cast<size_t>(sound->oggSize)) == 0;
        }
        if (!opened || c->decoder.channels < 1 || c->decoder.channels > 2) {
            group->Log("failed to open stream file!");
            return false;
        }
        c->state = kSyncLooping;
        c->blocksConsumed = 0;
        c->totalFrames = c->decoder.TotalFrames();
        c->shownTotal = c->totalFrames;
        {
            std::lock_guard<CMutex> guard(group->lock);
            c->active = true;
        }
        if (i == 0) {
            group->outChannels = c->decoder.channels;
            group->rate = c->decoder.rate;
            group->blockFrames = kOggBlockBytes / (2 * group->outChannels);
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        SyncChannel* c = &group->channels[i];
        if (c->state == kSyncIdle || c->current->gain < kAudible) continue;
        if (MixChannelBlock(group, c, true) == 0) ClearChannel(group, c);
    }
    return true;
}

// Adds one block of every open channel into the next mix half, each sought
// first to the group position when it drifted from it: the block starts at
// counter frames.
void MixBlock(OggSyncThread* group, int64_t counter)
{
    for (int32_t i = 0; i < group->open; ++i) {
        SyncChannel* c = &group->channels[i];
        if (c->state == kSyncIdle || !c->current) continue;
        if (c->previousGain < kAudible && c->current->gain < kAudible) continue;
        bool active;
        {
            std::lock_guard<CMutex> guard(group->lock);
            active = c->active;
        }
        if (!active) continue;
        const int64_t expected = c->totalFrames > 0 ? counter % c->totalFrames : 0;
        ++c->blocksConsumed;
        if (c->decoder.TellFrames() != expected) c->decoder.SeekFrames(expected);
        if (MixChannelBlock(group, c, group->loop) == 0) c->state = kSyncEnding;
        if (c->state == kSyncEnding) ClearChannel(group, c);
    }
}

void UnqueueAll(OggSyncThread* group)
{
    AudioDevice* device = Audio_Device();
    int32_t queued = device->BuffersQueued(group->source);
    uint32_t names[2];
    device->Stop(group->source);
    while (queued-- > 0)
        if (device->UnqueueBuffers(group->source, 1, names) != 1) break;
}

void BufferHalf(OggSyncThread* group, uint32_t buffer)
{
    Audio_Device()->BufferData(buffer, group->outChannels, 16, group->mix[group->nextHalf], kOggBlockBytes,
                               group->rate);
    group->nextHalf ^= 1;
}

void StartGroup(OggSyncThread* group)
{
    AudioDevice* device = Audio_Device();
    memset(group->mix[0], 0, kOggBlockBytes);
    memset(group->mix[1], 0, kOggBlockBytes);
    {
        std::lock_guard<std::mutex> position(group->positionLock);
        group->mixedFrames = 0;
    }
    int32_t n = 0;
    for (int32_t i = 0; i < group->capacity; ++i)
        if (group->channels[i].current) n = i + 1;
    group->nextHalf = 0;
    group->open = n;
    if (n == 0 || !group->channels[0].current) return;
    if (!OpenChannels(group, n)) {
        std::lock_guard<CMutex> guard(group->lock);
        group->failed = true;
        return;
    }
    const int32_t frames = group->blockFrames;
    // The first block was mixed as the channels opened; the second follows it.
    BufferHalf(group, group->buffers[0]);
    MixBlock(group, frames);
    BufferHalf(group, group->buffers[1]);
    std::lock_guard<std::mutex> position(group->positionLock);
    group->mixedFrames += 2 * static_cast<int64_t>(frames);
    device->QueueBuffers(group->source, 2, group->buffers);
    device->Play(group->source);
    device->SetSourceFloat(group->source, AudioSourceFloat::Gain, 1.0f);
    group->nextHalf = 0;
}

// The frames heard, under the position lock: the frames mixed less the
// blocks queued, plus the source's offset, which counts from the head of
// the queue (the processed blocks still in it included). A source that
// stopped reads no offset; it ran dry (the worker late to refill it) and
// played every block it processed. The state is read last: a source that
// ran dry between the reads is taken as stopped, and its processed blocks
// as heard.
int64_t HeardFrames(OggSyncThread* group)
{
    AudioDevice* device = Audio_Device();
    const int64_t block = group->blockFrames.load();
    const int64_t queued = device->BuffersQueued(group->source);
    const float offset = device->GetSourceFloat(group->source, AudioSourceFloat::SampleOffset);
    const int64_t processed = device->BuffersProcessed(group->source);
    const AudioSourceState state = device->SourceState(group->source);
    const bool moving = state == AudioSourceState::Playing || state == AudioSourceState::Paused;
    const int64_t played = moving ? static_cast<int64_t>(offset) : processed * block;
    return std::max<int64_t>(0, group->mixedFrames.load() - queued * block + played);
}

// Mixes the next blocks into the buffers the source finished with and queues
// them. A source that ran dry (stopped with every block played) gives up all
// its blocks and starts again on the fresh ones, queued and played under the
// position lock so that no reader sees them on a stopped source. True when
// the source was started again.
bool Refill(OggSyncThread* group)
{
    AudioDevice* device = Audio_Device();
    uint32_t spare[2];
    int32_t n = 0;
    bool restarted = false;
    auto takeHeard = [&](bool dry) {
        // The offset moves back by each block with it: the position holds.
        const int32_t heard = dry ? device->BuffersQueued(group->source) : device->BuffersProcessed(group->source);
        for (int32_t i = 0; i < heard && n < 2; ++i)
            if (device->UnqueueBuffers(group->source, 1, &spare[n]) == 1) ++n;
            else break;
    };
    {
        std::lock_guard<std::mutex> position(group->positionLock);
        takeHeard(device->SourceState(group->source) == AudioSourceState::Stopped);
    }
    for (int32_t i = 0; i < n; ++i) {
        memset(group->mix[group->nextHalf], 0, kOggBlockBytes);
        MixBlock(group, group->mixedFrames.load());
        BufferHalf(group, spare[i]);
        std::lock_guard<std::mutex> position(group->positionLock);
        // It may have run dry while the block was mixed: the blocks it still
        // holds were played, and the fresh block is the next heard.
        const bool dry = device->SourceState(group->source) == AudioSourceState::Stopped;
        if (dry) takeHeard(true);
        group->mixedFrames += group->blockFrames;
        device->QueueBuffers(group->source, 1, &spare[i]);
        if (dry) {
            device->Play(group->source);
            restarted = true;
        }
    }
    return restarted;
}

uint32_t SyncWorker(CThread* self)
{
    auto* group = static_cast<OggSyncThread*>(self->UserData());
    AudioDevice* device = Audio_Device();
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const Clock::time_point passStart = Clock::now();
        bool quit, failed, start, stop, pause, resume;
        {
            std::lock_guard<CMutex> guard(group->lock);
            quit = group->quit;
            failed = group->failed;
            start = group->commandStart;
            stop = group->commandStop;
            pause = group->commandPause;
            resume = group->commandResume;
            group->commandStart = group->commandStop = group->commandPause = group->commandResume = false;
            for (int32_t i = 0; i < group->capacity; ++i) group->channels[i].current = group->channels[i].pending;
        }
        if (quit || failed) break;
        const AudioSourceState state = device->SourceState(group->source);
        if (start) {
            if (state == AudioSourceState::Playing) {
                group->Log("OggSyncThread already playing, ignoring new play request\n");
                continue;
            }
            {
                std::lock_guard<std::mutex> position(group->positionLock);
                UnqueueAll(group);
                group->mixedFrames = 0;
            }
            StartGroup(group);
        }
        if (stop) {
            // The blocks still queued unplayed were never heard: they leave
            // the count with the queue, so the position stays what was heard.
            {
                std::lock_guard<std::mutex> position(group->positionLock);
                group->mixedFrames = HeardFrames(group);
                UnqueueAll(group);
            }
            for (int32_t i = 0; i < group->open; ++i)
                if (group->channels[i].state != kSyncIdle) ClearChannel(group, &group->channels[i]);
            group->open = 0;
        } else if (group->open > 0 && !start &&
                   (state == AudioSourceState::Playing || state == AudioSourceState::Stopped)) {
            if (Refill(group)) ++group->restarts;
        }
        if (pause && state == AudioSourceState::Playing) device->Pause(group->source);
        if (resume && state == AudioSourceState::Paused) device->Play(group->source);
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - passStart).count();
        if (kPassMilliseconds - spent > 0) Thread_Sleep(static_cast<uint32_t>(kPassMilliseconds - spent));
    }
    UnqueueAll(group);
    for (int32_t i = 0; i < group->capacity; ++i)
        if (group->channels[i].state != kSyncIdle) ClearChannel(group, &group->channels[i]);
    return 0;
}

void FreeGroup(OggSyncThread* group)
{
    AudioDevice* device = Audio_Device();
    for (int32_t i = 0; i < group->capacity; ++i) {
        SyncChannel& c = group->channels[i];
        c.decoder.Close();
        MEM_FREE(c.decoded);
        MEM_FREE(c.converted);
        c.~SyncChannel();
    }
    MEM_FREE(group->channels);
    MEM_FREE(group->mix[0]);
    MEM_FREE(group->mix[1]);
    if (device) {
        if (group->source) device->DeleteSources(1, &group->source);
        device->DeleteBuffers(2, group->buffers);
    }
    Mem_Delete(group);
}

}  // namespace

// ---- the main thread's side ---------------------------------------------------------

OggSyncThread* COggAudio::SyncGroup(int32_t group) const
{
    if (!m_groups || group < 0 || group >= m_groupCapacity) return nullptr;
    OggSyncThread* g = m_groups[group];
    return g && g->started ? g : nullptr;
}

int32_t COggAudio::CreateSyncGroup(bool loop)
{
    AudioDevice* device = Audio_Device();
    if (!device) return -1;
    int32_t slot = 0;
    while (slot < m_groupLength && m_groups[slot]) ++slot;
    if (slot >= m_groupCapacity) {
        const int32_t capacity = m_groupCapacity + kGroupTableStep;
        auto** table = static_cast<OggSyncThread**>(MEM_ALLOC(sizeof(OggSyncThread*) * static_cast<size_t>(capacity)));
        if (m_groups) memcpy(table, m_groups, sizeof(OggSyncThread*) * static_cast<size_t>(m_groupCapacity));
        MEM_FREE(m_groups);
        m_groups = table;
        m_groupCapacity = capacity;
    }
    auto* group = Mem_New<OggSyncThread>();
    group->index = slot;
    group->loop = loop;
    m_groups[slot] = group;
    if (slot >= m_groupLength) m_groupLength = slot + 1;
    // The channels exist only for a group whose worker runs: one that did
    // not start stays in its slot, inert.
    uint32_t source = 0;
    if (!device->CreateSources(1, &source)) {
        Console_Release()->Output("Error %d creating ogg thread\n", static_cast<int>(device->TakeError()));
        return slot;
    }
    group->source = source;
    device->SetSourceFloat(source, AudioSourceFloat::Gain, 0.0f);
    device->CreateBuffers(2, group->buffers);
    const int32_t capacity = m_threads > 0 ? m_channels / m_threads : 0;
    group->channels = static_cast<SyncChannel*>(MEM_ALLOC(sizeof(SyncChannel) * static_cast<size_t>(capacity)));
    for (int32_t i = 0; i < capacity; ++i) {
        SyncChannel* c = new (&group->channels[i]) SyncChannel();
        c->decoded = static_cast<int16_t*>(MEM_ALLOC(2 * kOggBlockBytes));
        c->converted = static_cast<int16_t*>(MEM_ALLOC(kOggBlockBytes));
    }
    group->mix[0] = static_cast<int16_t*>(MEM_ALLOC(kOggBlockBytes));
    group->mix[1] = static_cast<int16_t*>(MEM_ALLOC(kOggBlockBytes));
    group->capacity = capacity;
    group->started = true;
    if (!group->thread.Start(SyncWorker, group)) {
        Console_Release()->Output("Error %d creating ogg thread\n", static_cast<int>(group->thread.LastError()));
        // It keeps its slot without channels; every operation on it does nothing.
        group->started = false;
        for (int32_t i = 0; i < capacity; ++i) {
            MEM_FREE(group->channels[i].decoded);
            MEM_FREE(group->channels[i].converted);
            group->channels[i].~SyncChannel();
        }
        MEM_FREE(group->channels);
        group->channels = nullptr;
        group->capacity = 0;
    }
    return slot;
}

void COggAudio::DestroySyncGroup(int32_t index)
{
    if (!m_groups || index < 0 || index >= m_groupCapacity || !m_groups[index]) return;
    OggSyncThread* group = m_groups[index];
    if (group->started) {
        {
            std::lock_guard<CMutex> guard(group->lock);
            group->quit = true;
        }
        group->thread.WaitForExit();
    }
    if (group->logLength > 0) Console_Release()->Output("%s", group->log);
    FreeGroup(group);
    m_groups[index] = nullptr;
    if (m_syncDebug == index) m_syncDebug = -1;
}

int32_t COggAudio::PlayInSyncGroup(int32_t index, CAudioSound* sound)
{
    OggSyncThread* group = SyncGroup(index);
    if (!group || !sound) return 0;
    // The streams' information is read before the lock is taken: reading an
    // Ogg file under it would hold the group's worker for as long. Only this
    // thread adds sounds, so the first one stays what it was read as.
    CAudioSound* first = nullptr;
    if (group->capacity > 0) {
        std::lock_guard<CMutex> guard(group->lock);
        first = group->channels[0].pending;
    }
    if (first && first != sound) {
        if (first->sampleRate <= 0) ReadStreamInfo(first);
        if (sound->sampleRate <= 0) ReadStreamInfo(sound);
    }
    std::lock_guard<CMutex> guard(group->lock);
    // Every sound plays at the first one's rate: another rate would play at
    // the wrong speed, so it is refused.
    if (first && first != sound) {
        if (first->sampleRate != sound->sampleRate) {
            Console_Release()->Output("Sync group sound rate differs, not adding this one.\n");
            return -1;
        }
    }
    const int32_t slot = group->soundsAdded++;
    if (group->soundsAdded > group->capacity) {
        Console_Release()->Output("Too many sounds added to sync group, not adding this one.\n");
        return slot;
    }
    SyncChannel& c = group->channels[slot];
    c.pending = sound;
    c.active = true;
    c.blocksConsumed = 0;
    return slot;
}

void COggAudio::StartSyncGroup(int32_t index)
{
    OggSyncThread* group = SyncGroup(index);
    if (!group) return;
    std::lock_guard<CMutex> guard(group->lock);
    if (group->soundsAdded <= 0) return;
    group->commandStart = true;
    group->playing = true;
}

void COggAudio::StopSyncGroup(int32_t index)
{
    OggSyncThread* group = SyncGroup(index);
    if (!group) return;
    std::lock_guard<CMutex> guard(group->lock);
    group->commandStop = true;
    group->playing = false;
}

void COggAudio::PauseSyncGroup(int32_t index)
{
    OggSyncThread* group = SyncGroup(index);
    if (!group) return;
    std::lock_guard<CMutex> guard(group->lock);
    group->commandPause = true;
}

void COggAudio::ResumeSyncGroup(int32_t index)
{
    OggSyncThread* group = SyncGroup(index);
    if (!group) return;
    std::lock_guard<CMutex> guard(group->lock);
    group->commandResume = true;
}

bool COggAudio::IsSyncGroupPlaying(int32_t index)
{
    OggSyncThread* group = SyncGroup(index);
    if (!group) return false;
    std::lock_guard<CMutex> guard(group->lock);
    return group->playing;
}

float COggAudio::GetSyncGroupTrackPos(int32_t index)
{
    OggSyncThread* group = SyncGroup(index);
    if (!group) return -1.0f;
    CAudioSound* first = nullptr;
    if (group->capacity > 0) {
        std::lock_guard<CMutex> guard(group->lock);
        first = group->channels[0].pending;
    }
    int32_t rate = 44100;
    if (first) {
        if (first->sampleRate <= 0) ReadStreamInfo(first);
        if (first->sampleRate > 0) rate = first->sampleRate;
    }
    int64_t heard;
    {
        std::lock_guard<std::mutex> position(group->positionLock);
        heard = HeardFrames(group);
    }
    return static_cast<float>(heard) / static_cast<float>(rate);
}

int32_t COggAudio::SyncGroupSoundsAdded(int32_t index)
{
    OggSyncThread* group = SyncGroup(index);
    if (!group) return -1;
    std::lock_guard<CMutex> guard(group->lock);
    return group->soundsAdded;
}

int32_t COggAudio::SyncGroupRestarts(int32_t index)
{
    OggSyncThread* group = SyncGroup(index);
    return group ? group->restarts.load() : -1;
}

void COggAudio::TickSyncGroups()
{
    for (int32_t g = 0; g < m_groupLength; ++g) {
        OggSyncThread* group = m_groups[g];
        if (!group) continue;
        bool failed;
        {
            std::lock_guard<CMutex> guard(group->lock);
            if (group->logLength > 0) {
                Console_Release()->Output("(%d): %s", static_cast<int>(g), group->log);
                group->logLength = 0;
                group->log[0] = '\0';
            }
            failed = group->failed;
        }
        if (failed) DestroySyncGroup(g);
    }
}

bool COggAudio::SyncGroupsHold(const CAudioSound* sound)
{
    for (int32_t g = 0; g < m_groupLength; ++g) {
        OggSyncThread* group = m_groups[g];
        if (!group) continue;
        std::lock_guard<CMutex> guard(group->lock);
        for (int32_t i = 0; i < group->capacity; ++i)
            if (group->channels[i].pending == sound || group->channels[i].current == sound) return true;
    }
    return false;
}

bool COggAudio::SyncGroupsHoldGroup(int32_t audioGroup)
{
    for (int32_t g = 0; g < m_groupLength; ++g) {
        OggSyncThread* group = m_groups[g];
        if (!group) continue;
        std::lock_guard<CMutex> guard(group->lock);
        for (int32_t i = 0; i < group->capacity; ++i) {
            const CAudioSound* sound = group->channels[i].pending;
            if (sound && !sound->streamed && sound->group == audioGroup) return true;
        }
    }
    return false;
}

void COggAudio::DestroySyncGroups()
{
    for (int32_t g = 0; g < m_groupLength; ++g) DestroySyncGroup(g);
    MEM_FREE(m_groups);
    m_groups = nullptr;
    m_groupCapacity = 0;
    m_groupLength = 0;
    m_syncDebug = -1;
}

// ---- the overlay ----------------------------------------------------------------------

void COggAudio::DrawSyncDebug(AudioOverlay& overlay)
{
    if (m_syncDebug == -1) return;
    char line[512];
    const float lineHeight = overlay.LineHeight();
    OggSyncThread* group = SyncGroup(m_syncDebug);
    if (!group) {
        snprintf(line, sizeof line, "Audio Sync Count %d", static_cast<int>(m_groupLength));
        overlay.Text(10, 100, line, 0xffffffffu, 0xff000000u);
        return;
    }
    int32_t added;
    CAudioSound* first = nullptr;
    {
        std::lock_guard<CMutex> guard(group->lock);
        added = group->soundsAdded;
        if (group->capacity > 0) first = group->channels[0].pending;
    }
    snprintf(line, sizeof line, "Audio Sync Count %d Debug %d, %d channels, %d fails", static_cast<int>(m_groupLength),
             static_cast<int>(m_syncDebug), static_cast<int>(added), static_cast<int>(group->restarts.load()));
    overlay.Text(10, 100, line, 0xffffffffu, 0xff000000u);

    // Read together under the position lock, as the track position is: the
    // worker queues the blocks of a start or a refill and plays them under
    // it, so a queue seen here is one the source plays.
    AudioDevice* device = Audio_Device();
    AudioSourceState state;
    int32_t queued;
    float offset;
    int64_t mixed;
    {
        std::lock_guard<std::mutex> position(group->positionLock);
        state = device->SourceState(group->source);
        queued = device->BuffersQueued(group->source);
        offset = device->GetSourceFloat(group->source, AudioSourceFloat::SampleOffset);
        mixed = group->mixedFrames.load();
    }
    const int32_t c = first ? std::max(1, first->channels) : 1;
    float y = 100 + 2 * lineHeight;
    for (int32_t b = 0; b < queued; ++b) {
        overlay.Rectangle(10 + 105.0f * b, y, 100, lineHeight, 0xffffffffu);
        if (b == 0) overlay.Rectangle(10 + offset * 100 * 2 * c / kOggBlockBytes, y, 1, lineHeight, 0xff0000ffu);
    }
    snprintf(line, sizeof line, "%d buffers queued", static_cast<int>(queued));
    overlay.Text(10, y, line, 0xffffffffu, 0xff000000u);

    y += 2 * lineHeight;
    const int32_t shown = std::min(added, group->capacity);
    for (int32_t i = 0; i < shown; ++i) {
        SyncChannel& ch = group->channels[i];
        CAudioSound* sound;
        {
            std::lock_guard<CMutex> guard(group->lock);
            sound = ch.pending;
        }
        if (sound && sound->sampleRate <= 0) ReadStreamInfo(sound);
        const int64_t total = ch.shownTotal.load();
        const bool known = state == AudioSourceState::Playing || state == AudioSourceState::Paused ||
                           state == AudioSourceState::Stopped;
        snprintf(line, sizeof line, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)",
                 static_cast<int>(i), sound && sound->name ? sound->name : "NULL",
                 static_cast<long long>(known ? total : 0), static_cast<int>(sound ? sound->channels : 1),
                 static_cast<int>(sound && sound->sampleRate > 0 ? sound->sampleRate : 44100),
                 static_cast<long long>(total), static_cast<long long>(total > 0 ? mixed % total : 0));
        uint32_t colour = sound && sound->gain > kAudible ? 0xff00ff00u : 0xff0000ffu;
        if (state == AudioSourceState::Initial) colour = 0xff00ffffu;
        else if (state == AudioSourceState::Paused) colour = 0xffff0000u;
        else if (state == AudioSourceState::Stopped) colour = 0xffff00ffu;
        overlay.Text(10, y, line, colour, 0xff000000u);
        y += lineHeight;
    }
}
