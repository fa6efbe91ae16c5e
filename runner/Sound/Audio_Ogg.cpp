/*
 * Plays Ogg sounds by decoding them on worker threads that keep two device buffers per source
 * filled. The main thread never decodes for playback: under a thread's lock it leaves a command, a
 * sound and a start position in a channel, and the worker takes them at the start of its next
 * pass. The worker then opens, seeks, refills or stops the channel's decoder and source. When a
 * stream ends or cannot be opened, the worker clears the channel's active flag, and Tick sees this
 * and releases the voice. Init must come before the other calls; a thread is created when one of
 * its voices is first needed, and Shutdown joins them all.
 */
#include "Sound/Audio_Ogg.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Audio/Platform_Audio.h"
#include "Code/Code_Console.h"
#include "Memory/Memory_Manager.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_OggDecode.h"
#include "Thread/Platform_Thread.h"

namespace {

constexpr int32_t kDecodeBufferBytes = 2 * kOggBlockBytes;
// One byte is kept for the terminator, so at most 2047 characters wait between two ticks; what
// comes after that is dropped.
constexpr int32_t kLogCapacity = 2048;
constexpr int32_t kLogLineCapacity = 256;
// The length a worker pass aims at, so a new command waits about this long at most unless decoding
// takes longer.
constexpr int32_t kPassMilliseconds = 16;

// Play, loop, position and pause are flags that combine: a looping play that starts paused at an
// offset is 0x01 + 0x02 + 0x10 + 0x20 = 0x33.
constexpr uint8_t kCommandPlay = 0x01;
constexpr uint8_t kCommandLoop = 0x02;
// Compared as a whole value and not tested as a bit, so nothing may be or-ed into a waiting stop;
// the pause and seek calls check for it first.
constexpr uint8_t kCommandStop = 8;
// Together with play it gives the starting offset; alone it seeks the stream that is already open.
constexpr uint8_t kCommandPosition = 0x10;
constexpr uint8_t kCommandPause = 0x20;

// kEnding means the decoder has no more data while the source may still be sounding its last
// queued block.
enum ChannelState : int32_t { kIdle = 0, kPlaying = 1, kLooping = 2, kEnding = 3 };

}  // namespace

// One decoding slot, feeding one source.
struct SOggChannel {
    // The worker's own while it runs.
    OggDecoder decoder;
    uint8_t* decodeBuffer = nullptr;  // two halves of one block each
    // The half the next fill writes to, 0 or 1; FillBuffer flips it after each fill, failed ones
    // included.
    int32_t half = 0;
    uint32_t buffers[2] = {0, 0};
    uint32_t source = 0;
    int32_t voice = -1;
    // Copied from pending at the start of each pass, so the worker can use it without the lock for
    // the rest of that pass.
    CAudioSound* current = nullptr;
    int32_t state = kIdle;
    int32_t startMilliseconds = 0;
    // Under the thread's lock.
    bool active = false;
    // What was asked since the worker's last pass; the worker takes it and sets it to 0. A play or
    // a stop overwrites it, while pause and seek add to it.
    uint8_t command = 0;
    // Stays set after the worker has taken it, which is why Tick clears it before a destroyed
    // stream is freed.
    CAudioSound* pending = nullptr;
    // Read by the main thread without the lock.
    std::atomic<int64_t> blocksConsumed{0};
    // Seconds from which blocksConsumed counts: the offset of the last play or seek.
    std::atomic<float> startPosition{0.0f};
};

// One worker with its channels. Voices are dealt out in turn, so with 3 threads the first one
// serves voices 0, 3, 6 and so on.
struct OggStreamThread {
    CMutex lock{"OggMutex"};
    CThread thread;
    int32_t index = 0;
    int32_t channelCount = 0;
    SOggChannel* channels = nullptr;
    // One command byte per channel, copied under the lock so that decoding and device calls can
    // run without it.
    uint8_t* snapshot = nullptr;
    bool quit = false;    // under the lock
    bool started = false;
    char log[kLogCapacity] = {};
    int32_t logLength = 0;  // under the lock

    // Keeps worker messages for Tick to print on the main thread. It takes the lock itself, after
    // formatting. A line is cut at 255 characters and again at the room left: with 2000 characters
    // waiting, only 47 more fit.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[kLogLineCapacity];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        std::lock_guard<CMutex> guard(lock);
        if (logLength >= kLogCapacity - 1) return;
        const int32_t room = kLogCapacity - 1 - logLength;
        const int32_t n = static_cast<int32_t>(strnlen(line, sizeof line));
        const int32_t take = n < room ? n : room;
        memcpy(log + logLength, line, static_cast<size_t>(take));
        logLength += take;
        log[logLength] = '\0';
    }
};

namespace {

// ---- the worker's channel work ---------------------------------------------------

void Finished(OggStreamThread* thread, SOggChannel* channel)
{
    // Tells Tick that the voice can be released. The worker calls this only after the channel has
    // stopped or failed to start.
    std::lock_guard<CMutex> guard(thread->lock);
    channel->active = false;
}

// Silences the source, takes its buffers back and closes the decoder. An idle channel returns at
// once, so the state must already be set when a start that fails halfway relies on this to clean
// up.
void StopChannel(SOggChannel* channel)
{
    if (channel->state == kIdle) return;
    AudioDevice* device = Audio_Device();
    // Stopping comes first: OpenAL lets only processed buffers be unqueued, and a stop marks the
    // whole queue as processed.
    device->Stop(channel->source);
    int32_t queued = device->BuffersQueued(channel->source);
    uint32_t names[2];
    while (queued-- > 0)
        if (device->UnqueueBuffers(channel->source, 1, names) != 1) break;
    channel->decoder.Close();
    channel->state = kIdle;
    channel->blocksConsumed = 0;
}

// Decodes up to one block into the next half of the decode buffer and hands
// it to the buffer. Returns the bytes decoded (0: none, the stream is over
// or failed).
int32_t FillBuffer(OggStreamThread* thread, SOggChannel* channel, uint32_t buffer, bool loop)
{
    // Read may return less than was asked for, so the loop goes on until the block is full. A
    // looping stream rewinds within the block, which joins its end to its start without a gap; a
    // very short one may repeat several times in one block.
    char* out = reinterpret_cast<char*>(channel->decodeBuffer) + channel->half * kOggBlockBytes;
    int32_t filled = 0;
    bool rewound = false;
    bool sinceRewind = false;
    while (filled < kOggBlockBytes) {
        const long n = channel->decoder.Read(out + filled, kOggBlockBytes - filled);
        if (n == 0) {
            if (!loop) break;
            // A looping stream that yields nothing from its start would seek
            // for ever: the fill ends instead.
            if (rewound && !sinceRewind) break;
            const int seek = channel->decoder.Rewind();
            if (seek != 0) {
                thread->Log("ov_raw_seek error %d\n", seek);
                break;
            }
            rewound = true;
            sinceRewind = false;
            continue;
        }
        // A read error gives up the whole block, including what was already decoded into it, and
        // the 0 returned ends the stream even when it loops.
        if (n < 0) {
            thread->Log("ov_read error: %d\n", static_cast<int>(n));
            channel->half ^= 1;
            return 0;
        }
        filled += static_cast<int32_t>(n);
        sinceRewind = true;
    }
    if (filled > 0) {
        // Samples are 16 bits, so a frame is 2 bytes in mono and 4 in stereo. Only whole frames
        // are handed over: 4099 stereo bytes become 4096.
        const int32_t frameBytes = channel->decoder.channels == 1 ? 2 : 4;
        Audio_Device()->BufferData(buffer, channel->decoder.channels == 1 ? 1 : 2, 16, out,
                                   filled - filled % frameBytes, channel->decoder.rate);
    }
    channel->half ^= 1;
    return filled;
}

// Fills both buffers from where the decoder stands, queues them and plays.
// False (the channel stopped) when the first gets no data.
bool QueueFirstBlocks(OggStreamThread* thread, SOggChannel* channel, bool loop)
{
    AudioDevice* device = Audio_Device();
    channel->half = 0;
    if (FillBuffer(thread, channel, channel->buffers[0], loop) == 0) {
        StopChannel(channel);
        Finished(thread, channel);
        return false;
    }
    // A stream shorter than one block leaves the second buffer empty, and only the first is
    // queued. RefillChannel finds the end once that one has played.
    const bool second = FillBuffer(thread, channel, channel->buffers[1], loop) > 0;
    device->QueueBuffers(channel->source, second ? 2 : 1, channel->buffers);
    device->Play(channel->source);
    return true;
}

// Opens the current sound from its file or from memory and starts it. The caller has stopped the
// channel before, so the decoder is closed and the source has no queue.
void StartChannel(OggStreamThread* thread, SOggChannel* channel, bool loop, int32_t milliseconds, bool paused)
{
    CAudioSound* sound = channel->current;
    AudioDevice* device = Audio_Device();
    bool opened = false;
    if (sound && sound->streamed) {
        char why[kLogLineCapacity];
        opened = channel->decoder.OpenFile(sound->streamPath, why, sizeof why);
        if (!opened) thread->Log("%s", why);
    } else if (sound) {
        const int result = channel->decoder.OpenMemory(sound->oggData, static_cast<size_t>(sound->oggSize));
        opened = result == 0;
        if (!opened) thread->Log("ov_open_callbacks error %d\n", result);
    }
    // A stream that cannot be played ends its voice rather than leaving it
    // playing nothing for ever.
    if (!opened) {
        Finished(thread, channel);
        return;
    }
    // The buffers are filled as mono or stereo only, and the rate goes straight to the device, so
    // other streams are turned away before anything is queued.
    if (channel->decoder.channels < 1 || channel->decoder.channels > 2 || channel->decoder.rate <= 0) {
        thread->Log("Ogg stream %s has %d channels: only mono and stereo play\n", sound->name ? sound->name : "",
                    channel->decoder.channels);
        channel->decoder.Close();
        Finished(thread, channel);
        return;
    }
    // Set before the first blocks are queued: if they get no data, StopChannel must not take the
    // channel for idle and leave the decoder open.
    channel->state = loop ? kLooping : kPlaying;
    channel->blocksConsumed = 0;
    // Reads off an earlier error so that it is not logged as a failure of the detach below.
    device->TakeError();
    device->SetSourceBuffer(channel->source, AUDIO_NO_BUFFER);
    if (const int32_t error = device->TakeError()) thread->Log("AL Error %x detaching buffer", error);
    // Looping is done by rewinding the decoder. A source that looped by itself would repeat its
    // queued blocks and never report them as processed.
    device->SetSourceLooping(channel->source, false);
    if (const int32_t error = device->TakeError()) thread->Log("AL Error %x set looping to false", error);
    if (milliseconds > 0) channel->decoder.SeekMilliseconds(milliseconds);
    // The source is played first and paused after, so that it is in the paused state ResumeVoice
    // looks for.
    if (QueueFirstBlocks(thread, channel, loop) && paused) device->Pause(channel->source);
}

// Moves an open stream by emptying the source's queue and filling it again from the new place. The
// decoder stays open, and an idle channel ignores the request.
void SeekChannel(OggStreamThread* thread, SOggChannel* channel, int32_t milliseconds)
{
    if (channel->state == kIdle) return;
    AudioDevice* device = Audio_Device();
    // Noted before the stop, because queueing the first blocks always plays the source and a
    // paused voice has to be paused again afterwards.
    const AudioSourceState before = device->SourceState(channel->source);
    device->Stop(channel->source);
    int32_t queued = device->BuffersQueued(channel->source);
    uint32_t names[2];
    while (queued-- > 0)
        if (device->UnqueueBuffers(channel->source, 1, names) != 1) break;
    // The count restarts because startPosition now holds the new offset; keeping the old blocks
    // would add them to it.
    channel->blocksConsumed = 0;
    channel->decoder.SeekMilliseconds(milliseconds);
    if (!QueueFirstBlocks(thread, channel, channel->state == kLooping)) return;
    device->SetSourceFloat(channel->source, AudioSourceFloat::SampleOffset, 0.0f);
    if (before == AudioSourceState::Paused) device->Pause(channel->source);
}

// Gives each processed buffer new data and queues it again, then looks at whether the source has
// stopped. A paused source is not a stopped one, so it is left alone.
void RefillChannel(OggStreamThread* thread, SOggChannel* channel, bool loop)
{
    AudioDevice* device = Audio_Device();
    int32_t processed = device->BuffersProcessed(channel->source);
    while (processed-- > 0) {
        uint32_t buffer = 0;
        if (device->UnqueueBuffers(channel->source, 1, &buffer) != 1) break;
        ++channel->blocksConsumed;
        // At the end of the data the buffer stays off the queue, but the other one may still be
        // sounding. The channel is therefore closed only once the source itself has stopped.
        if (FillBuffer(thread, channel, buffer, loop) == 0) channel->state = kEnding;
        else device->QueueBuffers(channel->source, 1, &buffer);
    }
    if (device->SourceState(channel->source) != AudioSourceState::Stopped) return;
    if (channel->state == kEnding) {
        StopChannel(channel);
        Finished(thread, channel);
    } else {
        device->Play(channel->source);  // ran dry while the stream still has data
    }
}

// Each pass takes all commands under the lock, then carries them out without it, so the main
// thread waits only for the copying. On quit the commands just taken are not carried out.
uint32_t StreamWorker(CThread* self)
{
    auto* thread = static_cast<OggStreamThread*>(self->UserData());
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const Clock::time_point passStart = Clock::now();
        bool quit = false;
        {
            std::lock_guard<CMutex> guard(thread->lock);
            for (int32_t j = 0; j < thread->channelCount; ++j) {
                SOggChannel& c = thread->channels[j];
                thread->snapshot[j] = c.command;
                c.command = 0;
                c.current = c.pending;
                // The position is cut to whole milliseconds: 1.5 seconds become 1500.
                c.startMilliseconds = static_cast<int32_t>(c.startPosition.load() * 1000.0f);
            }
            quit = thread->quit;
        }
        if (quit) break;
        for (int32_t j = 0; j < thread->channelCount; ++j) {
            SOggChannel* c = &thread->channels[j];
            const uint8_t command = thread->snapshot[j];
            if (command == 0 && c->state == kIdle) continue;
            // A play also stops whatever the channel had before. Only a plain stop reports the
            // channel finished; after a play it stays active for the new sound.
            if ((command & kCommandPlay) || command == kCommandStop) {
                StopChannel(c);
                if (command == kCommandStop) Finished(thread, c);
                if (command & kCommandPlay)
                    StartChannel(thread, c, (command & kCommandLoop) != 0,
                                 (command & kCommandPosition) ? c->startMilliseconds : 0,
                                 (command & kCommandPause) != 0);
            } else {
                // The seek comes before the pause, since it may start the source again or, when no
                // data follows, leave the channel idle.
                if (command & kCommandPosition) SeekChannel(thread, c, c->startMilliseconds);
                if ((command & kCommandPause) && c->state != kIdle &&
                    Audio_Device()->SourceState(c->source) == AudioSourceState::Playing)
                    Audio_Device()->Pause(c->source);
            }
            if (c->state != kIdle) RefillChannel(thread, c, c->state == kLooping);
        }
        // Only the rest of the pass is slept: after 5 ms of work it sleeps 11, and after 16 or
        // more not at all.
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - passStart).count();
        if (kPassMilliseconds - spent > 0) Thread_Sleep(static_cast<uint32_t>(kPassMilliseconds - spent));
    }
    std::lock_guard<CMutex> guard(thread->lock);
    for (int32_t j = 0; j < thread->channelCount; ++j) {
        SOggChannel& c = thread->channels[j];
        StopChannel(&c);
        c.state = kIdle;
        c.blocksConsumed = 0;
        c.active = false;
    }
    return 0;
}

// The worker must have exited or never have started, since its channels and buffers go away here.
// The channels were built in raw memory, so their destructors are called by hand.
void FreeThread(OggStreamThread* thread)
{
    if (!thread) return;
    AudioDevice* device = Audio_Device();
    for (int32_t j = 0; j < thread->channelCount; ++j) {
        SOggChannel& c = thread->channels[j];
        c.decoder.Close();
        if (device) device->DeleteBuffers(2, c.buffers);
        MEM_FREE(c.decodeBuffer);
        c.~SOggChannel();
    }
    MEM_FREE(thread->channels);
    MEM_FREE(thread->snapshot);
    Mem_Delete(thread);
}

}  // namespace

// ---- the main thread's side ---------------------------------------------------------

COggAudio::~COggAudio() { Shutdown(); }

COggAudio& Audio_Ogg()
{
    static COggAudio engine;
    return engine;
}

// Sets up the table only; threads come later, on demand. The channel count is rounded down to a
// multiple of the threads: 128 channels on 3 threads give 126, and voices 126 and 127 then get no
// Ogg channel.
void COggAudio::Init(int32_t threadCount, int32_t channelCount)
{
    Shutdown();
    if (threadCount <= 0 || channelCount < 0) return;
    m_threads = threadCount;
    m_channels = channelCount - channelCount % threadCount;
    m_table = static_cast<OggStreamThread**>(MEM_ALLOC(sizeof(OggStreamThread*) * static_cast<size_t>(threadCount)));
}

bool COggAudio::ThreadStarted(int32_t t) const
{
    return m_table && t >= 0 && t < m_threads && m_table[t] && m_table[t]->started;
}

// Returns the thread serving voice v, creating it on first use. Null means no table, a voice out
// of range, no device, or a thread that could not be created.
OggStreamThread* COggAudio::EnsureThread(int32_t v)
{
    if (!m_table || v < 0 || v >= m_channels) return nullptr;
    const int32_t t = v % m_threads;
    if (m_table[t]) return m_table[t];
    AudioDevice* device = Audio_Device();
    if (!device) return nullptr;
    const int32_t perThread = m_channels / m_threads;
    auto* thread = Mem_New<OggStreamThread>();
    if (!thread) return nullptr;
    thread->index = t;
    thread->channels = static_cast<SOggChannel*>(MEM_ALLOC(sizeof(SOggChannel) * static_cast<size_t>(perThread)));
    thread->snapshot = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(perThread)));
    thread->channelCount = perThread;
    Audio_CheckError("SOggChannel before alGenBuffers");
    for (int32_t j = 0; j < perThread; ++j) {
        // Built in place because the array is raw memory. Every channel is complete before the
        // worker starts and reads it.
        SOggChannel* c = new (&thread->channels[j]) SOggChannel();
        device->CreateBuffers(2, c->buffers);
        c->decodeBuffer = static_cast<uint8_t*>(MEM_ALLOC(kDecodeBufferBytes));
        // The inverse of the lookup: voice 7 on 3 threads is thread 7 % 3 = 1, channel 7 / 3 = 2,
        // and 1 + 3 * 2 gives 7 again.
        c->voice = t + m_threads * j;
        c->source = Audio_SourceName(c->voice);
    }
    Audio_CheckError("SOggChannel alGenBuffers");
    thread->started = true;
    if (!thread->thread.Start(StreamWorker, thread)) {
        Console_Release()->Output("Error %d creating ogg thread\n", static_cast<int>(thread->thread.LastError()));
        // The table cell has not been set yet, so it keeps no pointer to the freed thread.
        FreeThread(thread);
        return nullptr;
    }
    m_table[t] = thread;
    return thread;
}

// Leaves a play for the worker and returns the channel's index within its thread, or -1 when
// nothing can be played. A group of 0 or more goes to the sync groups instead and uses none of
// these channels.
int32_t COggAudio::PlaySound(int32_t v, CAudioSound* sound, bool loop, float startSeconds, int32_t, int32_t group)
{
    if (!sound) return -1;
    if (sound->streamed && !sound->streamPath) {
        Console_Release()->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                                  sound->name ? sound->name : "");
        return -1;
    }
    if (group >= 0) return PlayInSyncGroup(group, sound);
    OggStreamThread* thread = EnsureThread(v);
    if (!thread) return -1;
    SOggChannel& c = thread->channels[v / m_threads];
    std::lock_guard<CMutex> guard(thread->lock);
    // Assigned and not or-ed: a stop, seek or pause still waiting belonged to the earlier play and
    // must not touch this one.
    c.command = static_cast<uint8_t>(kCommandPlay | (loop ? kCommandLoop : 0) |
                                     (startSeconds > 0.0f ? kCommandPosition : 0));
    c.startPosition = startSeconds > 0.0f ? startSeconds : 0.0f;
    c.pending = sound;
    // Set here and not by the worker, or Tick could find the channel inactive before the worker's
    // next pass and release the new voice.
    c.active = true;
    c.blocksConsumed = 0;
    return v / m_threads;
}

void COggAudio::PauseVoice(int32_t v)
{
    OggStreamThread* thread = EnsureThread(v);
    if (!thread) return;
    SOggChannel& c = thread->channels[v / m_threads];
    AudioDevice* device = Audio_Device();
    if (device->SourceState(c.source) == AudioSourceState::Playing) {
        device->Pause(c.source);
        return;
    }
    // The play may not have been taken yet, or be starting in this very
    // pass: the worker pauses the source once it plays.
    std::lock_guard<CMutex> guard(thread->lock);
    if (c.command != kCommandStop) c.command |= kCommandPause;
}

void COggAudio::ResumeVoice(int32_t v)
{
    OggStreamThread* thread = EnsureThread(v);
    if (!thread) return;
    SOggChannel& c = thread->channels[v / m_threads];
    AudioDevice* device = Audio_Device();
    if (device->SourceState(c.source) == AudioSourceState::Paused) {
        device->Play(c.source);
        return;
    }
    std::lock_guard<CMutex> guard(thread->lock);
    // Withdraws a pause the worker has not yet taken; a waiting stop, 8, does not contain this bit
    // and stays as it is.
    c.command &= static_cast<uint8_t>(~kCommandPause);
}

// Stores the position and its flag under one lock so the worker takes both in the same pass. After
// a play still waiting, 0x01 becomes 0x11 and the sound starts at that position instead of seeking
// later.
int32_t COggAudio::SetVoicePosition(int32_t v, float seconds)
{
    OggStreamThread* thread = EnsureThread(v);
    if (!thread) return 0;
    SOggChannel& c = thread->channels[v / m_threads];
    std::lock_guard<CMutex> guard(thread->lock);
    if (c.command != kCommandStop) c.command |= kCommandPosition;
    c.startPosition = seconds;
    return 0;
}

// Replaces whatever was waiting, so a play not yet taken never starts. The voice is released by a
// later Tick, once the worker has stopped the channel.
void COggAudio::StopVoice(int32_t v)
{
    OggStreamThread* thread = EnsureThread(v);
    if (!thread) return;
    std::lock_guard<CMutex> guard(thread->lock);
    thread->channels[v / m_threads].command = kCommandStop;
}

// Gives the two parts of a play position: blocks finished since the start or last seek, and where
// that start was. It never creates a thread, and returns false for sync groups and voices without
// a started one.
bool COggAudio::ChannelPosition(int32_t v, int32_t group, int64_t* blocksConsumed, float* startSeconds)
{
    if (group >= 0 || v < 0 || v >= m_channels || !ThreadStarted(v % m_threads)) return false;
    const SOggChannel& c = m_table[v % m_threads]->channels[v / m_threads];
    *blocksConsumed = c.blocksConsumed.load();
    *startSeconds = c.startPosition.load();
    return true;
}

// Uses a decoder of its own, so channels playing the sound are not disturbed. If the stream cannot
// be opened, the sound's fields keep their values.
void COggAudio::ReadStreamInfo(CAudioSound* sound)
{
    if (!sound) return;
    OggDecoder decoder;
    if (sound->streamed) {
        if (!sound->streamPath) Audio_ResolveStreamPath(sound);
        if (!sound->streamPath) return;
        char why[kLogLineCapacity];
        if (!decoder.OpenFile(sound->streamPath, why, sizeof why)) return;
    } else if (decoder.OpenMemory(sound->oggData, static_cast<size_t>(sound->oggSize)) != 0) {
        return;
    }
    const int64_t total = decoder.TotalFrames();
    sound->sampleRate = decoder.rate;
    sound->channels = decoder.channels;
    sound->totalSamples = total;
    // Frames over rate: 132300 frames at 44100 give 3 seconds. A negative total or an unusable
    // rate gives 0 here, though totalSamples keeps the total as it came.
    sound->length = total < 0 || decoder.rate <= 0 ? 0.0f : static_cast<float>(total) / decoder.rate;
    decoder.Close();
}

void COggAudio::Tick()
{
    TickSyncGroups();
    if (!m_table) return;
    const int32_t voices = Audio_VoiceCount();
    for (int32_t t = 0; t < m_threads; ++t) {
        OggStreamThread* thread = m_table[t];
        if (!thread) continue;
        {
            std::lock_guard<CMutex> guard(thread->lock);
            if (thread->logLength > 0) {
                Console_Release()->Output("(%d): %s", static_cast<int>(t), thread->log);
                thread->logLength = 0;
                thread->log[0] = '\0';
            }
        }
        for (int32_t j = 0; j < thread->channelCount; ++j) {
            SOggChannel& c = thread->channels[j];
            // Voice numbers rise with j within a thread, so the channels after this one lie past
            // the voice array too.
            if (c.voice >= voices) break;
            CAudioVoice* voice = Audio_VoiceAt(c.voice);
            if (!voice || !voice->active || !voice->ogg) continue;
            bool active;
            {
                std::lock_guard<CMutex> guard(thread->lock);
                active = c.active;
            }
            // Called after the lock is given up, which is held just long enough to read the flag.
            if (!active) Audio_ReleaseVoice(voice);
        }
    }
    // Destroyed streams, last first, once no channel plays one or has it
    // waiting to start.
    for (int32_t i = Audio_StreamCount() - 1; i >= 0; --i) {
        CAudioSound* sound = Audio_StreamAt(i);
        if (!sound || !sound->destroyed) continue;
        bool used = false;
        for (int32_t t = 0; t < m_threads && !used; ++t) {
            OggStreamThread* thread = m_table[t];
            if (!thread) continue;
            std::lock_guard<CMutex> guard(thread->lock);
            for (int32_t j = 0; j < thread->channelCount && !used; ++j) {
                const SOggChannel& c = thread->channels[j];
                // A channel that is no longer active may still point to the stream; that does not
                // count as use, and the pointers are cleared below.
                used = c.active && (c.current == sound || c.pending == sound);
            }
        }
        if (used || SyncGroupsHold(sound)) continue;
        for (int32_t t = 0; t < m_threads; ++t) {
            OggStreamThread* thread = m_table[t];
            if (!thread) continue;
            std::lock_guard<CMutex> guard(thread->lock);
            for (int32_t j = 0; j < thread->channelCount; ++j) {
                SOggChannel& c = thread->channels[j];
                // The worker copies pending to current on every pass, so both are cleared under
                // the lock before the sound is freed.
                if (c.pending == sound) c.pending = nullptr;
                if (c.current == sound) c.current = nullptr;
            }
        }
        Audio_FreeStreamAt(i);
    }
}

// Ends every worker and empties the table. A second call finds no table, so Init and the
// destructor can both call it whatever the state.
void COggAudio::Shutdown()
{
    DestroySyncGroups();
    if (m_table) {
        for (int32_t t = 0; t < m_threads; ++t) {
            OggStreamThread* thread = m_table[t];
            if (!thread) continue;
            {
                std::lock_guard<CMutex> guard(thread->lock);
                thread->quit = true;
            }
            // Waited for outside the lock, since the worker needs the lock to see quit and again
            // to stop its channels. Only then may its memory be freed.
            thread->thread.WaitForExit();
            FreeThread(thread);
            m_table[t] = nullptr;
        }
        MEM_FREE(m_table);
        m_table = nullptr;
    }
    m_threads = 0;
    m_channels = 0;
}
