// The null back end of the audio device: nothing is heard, but every source
// keeps OpenAL's states, queues and offsets, and plays its buffers for as
// long as they last at their rate and pitch by the wall clock, so the game's
// sounds still start, end and report their positions. Errors follow OpenAL's
// rules for the calls the audio system makes.
#include "Audio/Platform_Audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Simulates playback with no thread or timer: a source moves on only when a call looks at it.
// Methods that read the position reach the source through Advanced, which has Settle spend the
// time since the last look on the source's queue. Buffers keep only their shape, since lengths are
// all that Settle needs. Sources and buffers live in two tables under one mutex, and a name is a
// table index plus one. Errors are held by Fail until TakeError collects them.
struct NullBuffer {
    bool alive = false;
    int32_t size = 0;
    int32_t bits = 16;
    int32_t channels = 1;
    int32_t frequency = 0;
    int64_t Frames() const
    {
        // A frame is one sample for each channel: 4000 bytes of 16-bit stereo make 4000 / 4 = 1000
        // frames.
        const int32_t frameBytes = channels * (bits / 8);
        return frameBytes > 0 ? size / frameBytes : 0;
    }
};

// The position is the pair current and frame: entries before current are played through, and frame
// counts into the entry at current. When current equals the queue's size, nothing is left to play.
struct NullSource {
    bool alive = false;
    AudioSourceState state = AudioSourceState::Initial;
    bool looping = false;
    bool relative = false;
    float gain = 1.0f;
    float pitch = 1.0f;
    float maxDistance = 3.40282e38f;
    float referenceDistance = 1.0f;
    float rolloff = 1.0f;
    uint32_t attached = AUDIO_NO_BUFFER;  // a whole buffer, not a queue
    std::vector<uint32_t> queue;          // attached buffer or queue, head first
    size_t current = 0;                   // queue entries played through
    // Fractional, so that many short steps add up without losing part of a frame each time.
    double frame = 0.0;                   // position in the current entry
    // When Settle last looked at the source; the time since then is not yet in the position.
    Clock::time_point stamp;
};

// The little-endian words of a WAVE image.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Public methods take m_mutex and the private helpers expect it to be held. The mutex is not
// recursive, so a public method must not call another while holding it.
class NullDevice final : public AudioDevice {
public:
    const char* Kind() const override { return "null"; }
    int32_t TakeError() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int32_t error = m_error;
        m_error = AUDIO_ERROR_NONE;
        return error;
    }
    bool ContextCurrent() override { return true; }

    bool CreateSources(int32_t count, uint32_t* names) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return Create(m_sources, count, names);
    }
    void DeleteSources(int32_t count, const uint32_t* names) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Resetting the slot also empties its queue, which releases the buffers for DeleteBuffers
        // and BufferData.
        for (int32_t i = 0; i < count; ++i)
            if (NullSource* s = Source(names[i])) *s = NullSource{};
    }
    void SetSourceBuffer(uint32_t source, uint32_t buffer) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        NullSource* s = Source(source);
        if (!s) return;
        if (buffer != AUDIO_NO_BUFFER && !Buffer(buffer)) return;
        // A playing or paused source keeps its buffer, since its position is measured in that
        // buffer's frames.
        if (s->state == AudioSourceState::Playing || s->state == AudioSourceState::Paused)
            return Fail(AUDIO_ERROR_INVALID_OPERATION);
        s->queue.clear();
        s->attached = buffer;
        // An attached buffer is stored as a queue of one, so the position code serves both kinds;
        // attached tells them apart where the rules differ.
        if (buffer != AUDIO_NO_BUFFER) s->queue.push_back(buffer);
        s->current = 0;
        s->frame = 0.0;
    }
    void SetSourceLooping(uint32_t source, bool looping) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Time already passed is settled under the old flag before the new one takes effect.
        if (NullSource* s = Advanced(source)) s->looping = looping;
    }
    void SetSourceRelative(uint32_t source, bool relative) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (NullSource* s = Source(source)) s->relative = relative;
    }
    void SetSourceFloat(uint32_t source, AudioSourceFloat what, float value) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Settling first matters for the pitch: after 2 seconds at pitch 1, a change to 2 must not
        // make those 2 seconds count as 4.
        NullSource* s = Advanced(source);
        if (!s) return;
        // This turns away NaN as well, which the test for negative values in Store would let
        // through.
        if (!std::isfinite(value)) return Fail(AUDIO_ERROR_INVALID_VALUE);
        switch (what) {
        case AudioSourceFloat::Gain: Store(&s->gain, value); break;
        case AudioSourceFloat::Pitch: Store(&s->pitch, value); break;
        case AudioSourceFloat::MaxDistance: Store(&s->maxDistance, value); break;
        case AudioSourceFloat::ReferenceDistance: Store(&s->referenceDistance, value); break;
        case AudioSourceFloat::RolloffFactor: Store(&s->rolloff, value); break;
        case AudioSourceFloat::SecondOffset:
        case AudioSourceFloat::SampleOffset: Seek(s, what, value); break;
        }
    }
    float GetSourceFloat(uint32_t source, AudioSourceFloat what) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        NullSource* s = Advanced(source);
        if (!s) return 0.0f;
        switch (what) {
        case AudioSourceFloat::Gain: return s->gain;
        case AudioSourceFloat::Pitch: return s->pitch;
        case AudioSourceFloat::MaxDistance: return s->maxDistance;
        case AudioSourceFloat::ReferenceDistance: return s->referenceDistance;
        case AudioSourceFloat::RolloffFactor: return s->rolloff;
        // Offsets count from the head of the queue, played entries included, so unqueueing buffers
        // lowers them.
        case AudioSourceFloat::SampleOffset: return static_cast<float>(FramesBefore(*s));
        case AudioSourceFloat::SecondOffset: {
            const NullBuffer* b = CurrentBuffer(*s);
            // The whole offset is divided by the rate of the current buffer, even if earlier
            // entries had another rate.
            return b && b->frequency > 0 ? static_cast<float>(FramesBefore(*s) / b->frequency) : 0.0f;
        }
        }
        return 0.0f;
    }
    void SetSourceVector(uint32_t source, AudioSourceVector, float x, float y, float z) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!Source(source)) return;
        // The vector is checked for the error it would raise but not kept, as nothing is
        // positioned or heard.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) Fail(AUDIO_ERROR_INVALID_VALUE);
    }
    AudioSourceState SourceState(uint32_t source) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        NullSource* s = Advanced(source);
        return s ? s->state : AudioSourceState::Initial;
    }
    int32_t BuffersQueued(uint32_t source) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        NullSource* s = Advanced(source);
        return s ? static_cast<int32_t>(s->queue.size()) : 0;
    }
    int32_t BuffersProcessed(uint32_t source) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        NullSource* s = Advanced(source);
        if (!s || s->attached != AUDIO_NO_BUFFER) return 0;  // a whole buffer is never "processed"
        // These are the entries that UnqueueBuffers may take back.
        return static_cast<int32_t>(s->current);
    }
    uint32_t SourceBuffer(uint32_t source) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        NullSource* s = Advanced(source);
        if (!s || s->queue.empty()) return AUDIO_NO_BUFFER;
        // With every entry played through, the last one is still named.
        return s->queue[s->current < s->queue.size() ? s->current : s->queue.size() - 1];
    }
    int32_t QueuedBuffers(uint32_t source, int32_t max, uint32_t* names) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        NullSource* s = Advanced(source);
        if (!s) return 0;
        for (size_t i = 0; i < s->queue.size() && i < static_cast<size_t>(std::max(max, 0)); ++i) names[i] = s->queue[i];
        // The full length is returned even if max cut the list short, so a caller can compare the
        // two; with max at 0 or less, names is not touched.
        return static_cast<int32_t>(s->queue.size());
    }
    void Play(uint32_t source) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        NullSource* s = Advanced(source);
        if (!s) return;
        // Only a paused source resumes where it was. Playing one that is already playing starts it
        // again from the head.
        if (s->state != AudioSourceState::Paused) {
            s->current = 0;
            s->frame = 0.0;
        }
        s->state = AudioSourceState::Playing;
        s->stamp = Clock::now();
        Settle(s);  // an empty queue or empty buffers stop at once
    }
    void Pause(uint32_t source) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        NullSource* s = Advanced(source);
        // Advanced has already brought the position up to this moment, and a sound that ran out
        // meanwhile is now Stopped, so it is not turned into a paused one.
        if (s && s->state == AudioSourceState::Playing) s->state = AudioSourceState::Paused;
    }
    void Stop(uint32_t source) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        NullSource* s = Advanced(source);
        if (s) StopSource(s);
    }
    void QueueBuffers(uint32_t source, int32_t count, const uint32_t* buffers) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        NullSource* s = Advanced(source);
        if (!s) return;
        // Every name is checked before the first is added, so one bad name leaves the queue as it
        // was.
        for (int32_t i = 0; i < count; ++i)
            if (!Buffer(buffers[i])) return;
        // A source holds either one attached buffer or a queue; the buffer must be detached before
        // others can be queued.
        if (s->attached != AUDIO_NO_BUFFER) return Fail(AUDIO_ERROR_INVALID_OPERATION);
        for (int32_t i = 0; i < count; ++i) s->queue.push_back(buffers[i]);
    }
    int32_t UnqueueBuffers(uint32_t source, int32_t count, uint32_t* buffers) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        NullSource* s = Advanced(source);
        if (!s || count <= 0) return 0;
        // Only played entries can be taken back, and a request for more than that takes none at
        // all.
        if (s->attached != AUDIO_NO_BUFFER || static_cast<size_t>(count) > s->current) {
            Fail(AUDIO_ERROR_INVALID_VALUE);
            return 0;
        }
        for (int32_t i = 0; i < count; ++i) buffers[i] = s->queue[static_cast<size_t>(i)];
        s->queue.erase(s->queue.begin(), s->queue.begin() + count);
        // The index moves down with the entries, so it still points at the same buffer: with four
        // queued and two played, unqueueing two takes current from 2 to 0, which is now the old
        // third entry.
        s->current -= static_cast<size_t>(count);
        return count;
    }

    bool CreateBuffers(int32_t count, uint32_t* names) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return Create(m_buffers, count, names);
    }
    void DeleteBuffers(int32_t count, const uint32_t* names) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first pass only checks, so a bad name or a buffer still in a queue means that none
        // of the list is deleted.
        for (int32_t i = 0; i < count; ++i) {
            if (names[i] == AUDIO_NO_BUFFER) continue;
            if (!Buffer(names[i])) return;
            if (InUse(names[i])) return Fail(AUDIO_ERROR_INVALID_OPERATION);
        }
        // Lookups are silent here, as AUDIO_NO_BUFFER is allowed and a name listed twice is
        // already dead the second time.
        for (int32_t i = 0; i < count; ++i)
            if (NullBuffer* b = Buffer(names[i], false)) *b = NullBuffer{};
    }
    bool IsBuffer(uint32_t buffer) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return Buffer(buffer, false) != nullptr;
    }
    void BufferData(uint32_t buffer, int32_t channels, int32_t bits, const void*, int32_t bytes,
                    int32_t frequency) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        NullBuffer* b = Buffer(buffer);
        if (!b) return;
        // Channels and bits are tested first, which keeps the divisor of the remainder above zero.
        // The size must be whole frames: 4410 bytes of 16-bit stereo leave 4410 % 4 = 2 and are
        // refused.
        if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || bytes < 0 || frequency <= 0 ||
            bytes % (channels * bits / 8) != 0)
            return Fail(AUDIO_ERROR_INVALID_VALUE);
        // New data would change the length under a source whose position is counted in the old
        // frames.
        if (InUse(buffer)) return Fail(AUDIO_ERROR_INVALID_OPERATION);
        *b = NullBuffer{true, bytes, bits, channels, frequency};
    }
    bool BufferInfo(uint32_t buffer, AudioBufferInfo* info) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const NullBuffer* b = Buffer(buffer);
        if (!b) return false;
        *info = AudioBufferInfo{b->size, b->bits, b->channels, b->frequency};
        return true;
    }
    uint32_t CreateBufferFromWave(const void* data, size_t size, const char** why) override
    {
        int32_t channels = 0, bits = 0, frequency = 0;
        uint32_t bytes = 0;
        // The image is parsed before a name is made, so a bad file uses up no buffer. The samples
        // themselves are not kept.
        if (!ReadWave(static_cast<const uint8_t*>(data), size, &channels, &bits, &frequency, &bytes)) {
            *why = "not a PCM WAVE file";
            return 0;
        }
        uint32_t name = 0;
        if (!CreateBuffers(1, &name)) {
            *why = "no buffer could be made";
            return 0;
        }
        // Locked only now because CreateBuffers takes the same mutex itself; holding it earlier
        // would deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        *Buffer(name) = NullBuffer{true, static_cast<int32_t>(bytes), bits, channels, frequency};
        return name;
    }

    void SetListenerPosition(float, float, float) override {}
    void SetListenerVelocity(float, float, float) override {}
    void SetListenerOrientation(const float*) override {}
    void SetListenerGain(float gain) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Written as a negation so that NaN, for which every comparison is false, fails too.
        if (!(gain >= 0.0f)) Fail(AUDIO_ERROR_INVALID_VALUE);
    }
    void SetDistanceModel(AudioDistanceModel model) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_model = model;
    }
    AudioDistanceModel DistanceModel() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_model;
    }

private:
    void Fail(int32_t error)
    {
        // The first error stays until TakeError clears it; later ones are dropped meanwhile.
        if (m_error == AUDIO_ERROR_NONE) m_error = error;
    }
    void Store(float* field, float value)
    {
        // A refused value leaves the field as it was.
        if (value < 0.0f) return Fail(AUDIO_ERROR_INVALID_VALUE);
        *field = value;
    }

    template <class T>
    bool Create(std::vector<T>& table, int32_t count, uint32_t* names)
    {
        if (count < 0) {
            Fail(AUDIO_ERROR_INVALID_VALUE);
            return false;
        }
        int32_t made = 0;
        // Dead slots are used before the table grows: with slots 1 and 3 alive and 2 dead, a
        // request for two gives names 2 and 4.
        for (size_t i = 0; i < table.size() && made < count; ++i)
            if (!table[i].alive) names[made++] = static_cast<uint32_t>(i + 1);
        try {
            while (made < count) {
                table.emplace_back();
                names[made++] = static_cast<uint32_t>(table.size());
            }
        } catch (const std::bad_alloc&) {
            // Slots added before the failure are not yet marked alive, so a later call can hand
            // them out.
            Fail(AUDIO_ERROR_OUT_OF_MEMORY);
            return false;
        }
        // Slots come alive only once all names are found, which makes the request all or nothing.
        for (int32_t i = 0; i < count; ++i) {
            table[names[i] - 1] = T{};
            table[names[i] - 1].alive = true;
        }
        return true;
    }

    // The pointer leads into the table, so it holds only under the lock and until Create grows the
    // table.
    NullSource* Source(uint32_t name)
    {
        if (name == 0 || name > m_sources.size() || !m_sources[name - 1].alive) {
            Fail(AUDIO_ERROR_INVALID_NAME);
            return nullptr;
        }
        return &m_sources[name - 1];
    }
    // The source brought up to the present.
    NullSource* Advanced(uint32_t name)
    {
        NullSource* s = Source(name);
        if (s) Settle(s);
        return s;
    }
    // With report off, a missing name is an answer and not an error, as IsBuffer needs.
    NullBuffer* Buffer(uint32_t name, bool report = true)
    {
        if (name == 0 || name > m_buffers.size() || !m_buffers[name - 1].alive) {
            if (report) Fail(AUDIO_ERROR_INVALID_NAME);
            return nullptr;
        }
        return &m_buffers[name - 1];
    }
    bool InUse(uint32_t buffer) const
    {
        // The queue also holds an attached buffer, so this one scan covers both uses.
        for (const NullSource& s : m_sources)
            for (uint32_t b : s.queue)
                if (s.alive && b == buffer) return true;
        return false;
    }
    const NullBuffer* CurrentBuffer(const NullSource& s) const
    {
        if (s.current >= s.queue.size()) return nullptr;
        const uint32_t name = s.queue[s.current];
        return name > 0 && name <= m_buffers.size() ? &m_buffers[name - 1] : nullptr;
    }
    double FramesBefore(const NullSource& s) const
    {
        // A stopped queue has current at its end, so without this test it would report its full
        // length instead of 0.
        if (s.state == AudioSourceState::Initial || s.state == AudioSourceState::Stopped) return 0.0;
        double frames = s.frame;
        // With two entries of 1000 frames, current at 1 and frame at 250, the result is 1250; Seek
        // does the reverse.
        for (size_t i = 0; i < s.current && i < s.queue.size(); ++i)
            frames += static_cast<double>(m_buffers[s.queue[i] - 1].Frames());
        return frames;
    }
    void StopSource(NullSource* s)
    {
        s->state = AudioSourceState::Stopped;
        // Stopping marks a whole queue as played, so all of it can be unqueued; an attached buffer
        // goes back to its start.
        s->current = s->attached != AUDIO_NO_BUFFER ? 0 : s->queue.size();
        s->frame = 0.0;
    }

    // Moves a playing source on by the time since it was last looked at.
    void Settle(NullSource* s)
    {
        const Clock::time_point now = Clock::now();
        double seconds = std::chrono::duration<double>(now - s->stamp).count();
        // Moved on in every state, so time spent paused or stopped is never counted as played.
        s->stamp = now;
        if (s->state != AudioSourceState::Playing) return;
        // From here on the time is in seconds of buffer at normal speed: at pitch 2, one real
        // second uses up two.
        seconds *= s->pitch;
        // Each entry takes its share of the time. With two one-second buffers at 22050 Hz and 1.5
        // seconds passed, the first takes 1.0 and the second stops at frame 11025.
        while (s->current < s->queue.size()) {
            const NullBuffer& b = m_buffers[s->queue[s->current] - 1];
            const double frames = static_cast<double>(b.Frames());
            // A buffer that was never filled has a rate of 0 and takes no time, so it is passed
            // over at once.
            const double left = b.frequency > 0 ? (frames - s->frame) / b.frequency : 0.0;
            if (seconds < left) {
                s->frame += seconds * b.frequency;
                return;
            }
            seconds -= left;
            // Only an attached buffer loops here. The test for frames keeps fmod from a length of
            // 0; an empty looping buffer falls through and stops.
            if (s->attached != AUDIO_NO_BUFFER && s->looping && frames > 0) {
                const double length = frames / b.frequency;
                // Whole rounds drop out: for a 2-second buffer started 5 seconds ago, 3 are left
                // after the first round, and 3 mod 2 puts it 1 second in.
                s->frame = std::fmod(seconds, length) * b.frequency;
                return;
            }
            s->frame = 0.0;
            ++s->current;
        }
        // Reached when the time outlasts the queue, or when there was nothing in it.
        StopSource(s);
    }

    void Seek(NullSource* s, AudioSourceFloat what, float value)
    {
        const NullBuffer* b = CurrentBuffer(*s);
        if (!b || value < 0.0f) return Fail(AUDIO_ERROR_INVALID_VALUE);
        // Seconds become frames at the current buffer's rate, as in GetSourceFloat.
        double frame = what == AudioSourceFloat::SampleOffset ? value : static_cast<double>(value) * b->frequency;
        // The offset counts from the head of the queue.
        size_t entry = 0;
        // Whole entries are taken off until the rest fits: offset 1250 over two entries of 1000
        // frames gives entry 1, frame 250.
        while (entry < s->queue.size()) {
            const double frames = static_cast<double>(m_buffers[s->queue[entry] - 1].Frames());
            if (frame < frames) break;
            frame -= frames;
            ++entry;
        }
        // An offset equal to the total length is already past the end: 2000 in that example.
        if (entry >= s->queue.size()) return Fail(AUDIO_ERROR_INVALID_VALUE);
        if (s->state == AudioSourceState::Initial || s->state == AudioSourceState::Stopped) return;
        s->current = entry;
        s->frame = frame;
    }

    static bool ReadWave(const uint8_t* p, size_t size, int32_t* channels, int32_t* bits, int32_t* frequency,
                         uint32_t* bytes)
    {
        if (!p || size < 12 || memcmp(p, "RIFF", 4) != 0 || memcmp(p + 8, "WAVE", 4) != 0) return false;
        bool haveFormat = false;
        // Chunks are walked in file order, each with a 4-byte tag and a 4-byte length before its
        // body; unknown ones are skipped.
        for (size_t at = 12; at + 8 <= size;) {
            const uint32_t length = Le32(p + at + 4);
            const size_t body = at + 8;
            // Compared with what is left rather than added to body, so a huge length cannot wrap
            // round.
            if (length > size - body) return false;
            if (memcmp(p + at, "fmt ", 4) == 0 && length >= 16) {
                if (Le16(p + body) != 1) return false;  // PCM only
                *channels = Le16(p + body + 2);
                *frequency = static_cast<int32_t>(Le32(p + body + 4));
                *bits = Le16(p + body + 14);
                haveFormat = (*channels == 1 || *channels == 2) && (*bits == 8 || *bits == 16) && *frequency > 0;
                if (!haveFormat) return false;
            } else if (memcmp(p + at, "data", 4) == 0) {
                // The frame size comes from the format, so a data chunk ahead of it cannot be
                // measured.
                if (!haveFormat) return false;
                // A cut-off last frame is dropped: 1002 bytes of 16-bit stereo become 1000.
                const uint32_t frameBytes = static_cast<uint32_t>(*channels * *bits / 8);
                *bytes = length - length % frameBytes;
                // NullBuffer holds its size as a signed 32-bit number, so anything longer is
                // refused.
                return *bytes <= static_cast<uint32_t>(INT32_MAX);
            }
            // Chunks start on even offsets: a body of 5 bytes at 20 is followed by a chunk at 26,
            // not 25.
            at = body + length + (length & 1);
        }
        return false;
    }

    std::mutex m_mutex;
    // Neither table ever shrinks, as names are positions in it; deleted slots wait for Create to
    // use them again.
    std::vector<NullSource> m_sources;
    std::vector<NullBuffer> m_buffers;
    AudioDistanceModel m_model = AudioDistanceModel::InverseClamped;
    int32_t m_error = AUDIO_ERROR_NONE;
};

}  // namespace

// Null if there is no memory for it, as the allocation does not throw.
AudioDevice* AudioDevice_CreateNull() { return new (std::nothrow) NullDevice(); }
