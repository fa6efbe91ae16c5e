/*
 * Places sounds in the world: it keeps the emitters, the voices playing on each of them, and the
 * single listener. Setters mostly write into these records; the per-frame tick copies emitter
 * position and velocity to the device sources, and Audio_ApplyListener does the same for the
 * listener. Falloff, pitch and master gain go to the device at once. Emitter ids are cells of a
 * list that grows in steps, and a min-heap of free cells picks the lowest one. A voice and its
 * emitter point at each other, so both links have to be cut before either goes away.
 */
#include "Sound/Audio_Emitter.h"

#include "Audio/Platform_Audio.h"
#include "Code/Code_Console.h"
#include "Memory/Memory_Manager.h"
#include "Sound/Audio_Main.h"
#include "Support/Support_DSPool.h"

namespace {

constexpr int32_t kEmitterGrowStep = 8;

struct EmitterState {
    cARRAY_CLASS<CAudioEmitter> list{0, kEmitterGrowStep};  // capacity = the cells scripts see
    // The cells a creation may take (empty, or holding a freed emitter), as
    // a min-heap: creation takes the lowest one, as a walk from cell 0
    // would, without walking the list.
    int32_t* freeCells = nullptr;
    int32_t freeCount = 0;
    int32_t freeCapacity = 0;
    CAudioListener* listener = nullptr;
};

// Constructed on first use and shared by the emitter and listener functions.
EmitterState& State()
{
    static EmitterState state;
    return state;
}

// Adds a cell to the heap. A cell must not be pushed while it is already in there, or two
// creations would receive the same emitter.
void PushFree(int32_t cell)
{
    EmitterState& s = State();
    if (s.freeCount == s.freeCapacity) {
        // Starts at 16 entries and doubles from then on.
        s.freeCapacity = s.freeCapacity ? s.freeCapacity * 2 : 16;
        s.freeCells = static_cast<int32_t*>(MEM_REALLOC(s.freeCells, sizeof(int32_t) * static_cast<size_t>(s.freeCapacity)));
    }
    int32_t i = s.freeCount++;
    s.freeCells[i] = cell;
    // Moves the new cell up while its parent is larger. Pushing 1 onto 3, 5 places it at index 2,
    // and one swap with the root gives 1, 5, 3.
    while (i > 0 && s.freeCells[(i - 1) / 2] > s.freeCells[i]) {
        const int32_t parent = (i - 1) / 2;
        const int32_t t = s.freeCells[parent];
        s.freeCells[parent] = s.freeCells[i];
        s.freeCells[i] = t;
        i = parent;
    }
}

// Needs at least one free cell; Audio_CreateEmitter grows the list first when there is none.
int32_t PopFree()
{
    EmitterState& s = State();
    const int32_t top = s.freeCells[0];
    // The last entry fills the root and then sinks below smaller children. From 1, 5, 3 the 3
    // moves to the root, the count drops to 2, and 3, 5 is already in order. With a single entry
    // it is copied onto itself and the heap is empty.
    s.freeCells[0] = s.freeCells[--s.freeCount];
    for (int32_t i = 0;;) {
        const int32_t l = 2 * i + 1, r = l + 1;
        int32_t m = i;
        if (l < s.freeCount && s.freeCells[l] < s.freeCells[m]) m = l;
        if (r < s.freeCount && s.freeCells[r] < s.freeCells[m]) m = r;
        if (m == i) break;
        const int32_t t = s.freeCells[m];
        s.freeCells[m] = s.freeCells[i];
        s.freeCells[i] = t;
        i = m;
    }
    return top;
}

// Null for an id out of range or a cell never used. A freed emitter is still returned, so callers
// that care must test its active flag.
CAudioEmitter* Listed(int32_t emitter)
{
    const cARRAY_CLASS<CAudioEmitter>& list = State().list;
    return emitter >= 0 && emitter < list.capacity ? list.items[emitter] : nullptr;
}

// The emitter for a setter: the system on and the cell in use.
CAudioEmitter* ForSetter(int32_t emitter) { return Audio_IsOn() ? Listed(emitter) : nullptr; }

void SetSourceOf(const CAudioVoice* voice, AudioSourceFloat what, float value)
{
    if (AudioDevice* device = Audio_Device()) device->SetSourceFloat(Audio_SourceName(voice->source), what, value);
}

// Calls fn with each listed voice and its cell. The cell lets the callback empty the entry while
// the walk goes on, which works because entries are cleared in place and never moved.
template <class Fn>
void ForListedVoices(CAudioEmitter* e, Fn fn)
{
    const int32_t count = e->voices.length;
    for (int32_t i = 0; i < count; ++i)
        if (CAudioVoice* v = e->voices.items[i]) fn(v, i);
}

// Taking the error also clears it in OpenAL, so a later check does not report the same one again.
bool CheckDeviceError(const char* message)
{
    AudioDevice* device = Audio_Device();
    if (!device || device->TakeError() == 0) return false;
    Console_Release()->Output("%s", message);
    return true;
}

}  // namespace

// ---- the emitters' voice lists ---------------------------------------------------------

void CAudioEmitter::AddVoice(CAudioVoice* voice)
{
    // Links the voice both ways and gives it the emitter's listener mask as it is now; a later
    // change of the emitter's mask does not reach it.
    voice->emitter = this;
    voice->listenerMask = listenerMask;
    for (int32_t i = 0; i < voices.length; ++i) {
        // Cells of finished voices are reused first, so the list grows only when every listed
        // voice is active.
        if (!voices.items[i] || !voices.items[i]->active) {
            voices.items[i] = voice;
            return;
        }
    }
    if (voices.length == voices.capacity) voices.SetLength(voices.capacity + 1);
    voices.items[voices.length++] = voice;
}

// Empties the cell without closing the gap, which keeps the cell numbers of a running
// ForListedVoices valid. The voice's link is cleared even if it was not in the list.
void CAudioEmitter::RemoveVoice(CAudioVoice* voice)
{
    for (int32_t i = 0; i < voices.length; ++i) {
        if (voices.items[i] != voice) continue;
        voices.items[i] = nullptr;
        break;
    }
    voice->emitter = nullptr;
}

// ---- emitters ---------------------------------------------------------------------------

int32_t Audio_CreateEmitter()
{
    if (!Audio_IsOn()) return -1;
    EmitterState& s = State();
    if (s.freeCount == 0) {
        const int32_t old = s.list.capacity;
        // The first creation takes the capacity from 0 to 8 and frees cells 0 to 7, so the first
        // emitter gets id 0.
        s.list.SetLength(old + kEmitterGrowStep);
        for (int32_t cell = old; cell < s.list.capacity; ++cell) PushFree(cell);
    }
    const int32_t cell = PopFree();
    // A reference into the list, so an emitter made below is stored in its cell directly.
    CAudioEmitter*& slot = s.list.items[cell];
    // An empty cell gets a new emitter; a freed one comes back as it was.
    if (!slot) slot = Mem_New<CAudioEmitter>();
    if (!slot) return -1;
    slot->active = true;
    // The length follows the highest cell ever taken; range checks use the capacity instead.
    if (cell >= s.list.length) s.list.length = cell + 1;
    return cell;
}

// Stops the emitter's voices but keeps its record in the cell, so the next creation that takes
// this cell finds the old settings.
void Audio_FreeEmitter(int32_t emitter)
{
    CAudioEmitter* e = ForSetter(emitter);
    // The active test also keeps a second free of the same id from pushing its cell into the heap
    // twice.
    if (!e || !e->active) return;
    ForListedVoices(e, [](CAudioVoice* v, int32_t) {
        // Voices already on their way to a stop are left to finish it.
        if (v->active && v->stopping == 0) Audio_StopSound(v->id);
    });
    e->active = false;
    PushFree(emitter);
}

bool Audio_EmitterExists(int32_t emitter)
{
    if (Audio_NoAudio()) return false;
    const CAudioEmitter* e = Listed(emitter);
    return e && e->active;
}

// Also returns freed emitters, unlike Audio_EmitterExists, which wants an active one.
CAudioEmitter* Audio_GetEmitter(int32_t emitter) { return Listed(emitter); }
// Counts cells, including empty and freed ones, so it is the upper bound for ids and not the
// number of live emitters.
int32_t Audio_EmitterCount() { return State().list.capacity; }

// Only stores the position. Sources receive it at the next Audio_TickEmitters or when a sound
// starts on the emitter.
void Audio_EmitterSetPosition(int32_t emitter, float x, float y, float z)
{
    if (CAudioEmitter* e = ForSetter(emitter)) {
        e->position[0] = x;
        e->position[1] = y;
        e->position[2] = z;
    }
}

void Audio_EmitterSetVelocity(int32_t emitter, float vx, float vy, float vz)
{
    if (CAudioEmitter* e = ForSetter(emitter)) {
        e->velocity[0] = vx;
        e->velocity[1] = vy;
        e->velocity[2] = vz;
    }
}

void Audio_EmitterSetFalloff(int32_t emitter, float reference, float maximum, float factor)
{
    CAudioEmitter* e = ForSetter(emitter);
    if (!e) return;
    e->falloffRef = reference;
    e->falloffMax = maximum;
    e->falloffFactor = factor;
    // Pushed to the playing voices right away, because the tick refreshes position and velocity
    // but not falloff.
    ForListedVoices(e, [&](CAudioVoice* v, int32_t) {
        if (!Audio_VoiceIsPlaying(v)) return;
        SetSourceOf(v, AudioSourceFloat::MaxDistance, maximum);
        SetSourceOf(v, AudioSourceFloat::ReferenceDistance, reference);
        SetSourceOf(v, AudioSourceFloat::RolloffFactor, factor);
        CheckDeviceError("Error updating emitter\n");
    });
}

void Audio_EmitterSetGain(int32_t emitter, float gain)
{
    CAudioEmitter* e = ForSetter(emitter);
    // The voices take the new gain at the next frame.
    if (e && gain >= 0.0f) e->gain = gain;
}

void Audio_EmitterSetPitch(int32_t emitter, float pitch)
{
    CAudioEmitter* e = ForSetter(emitter);
    // A negative pitch is ignored and the old one stays, in the record as well as on the sources.
    if (!e || pitch < 0.0f) return;
    e->pitch = pitch;
    ForListedVoices(e, [&](CAudioVoice* v, int32_t) {
        if (!v->active || v->stopping != 0) return;
        // The two pitches multiply: a sound at 1.5 on an emitter at 2.0 plays at 3.0. The lookup
        // guards against a sound that no longer exists.
        if (const CAudioSound* sound = Audio_GetSound(v->soundId))
            SetSourceOf(v, AudioSourceFloat::Pitch, sound->pitch * pitch);
    });
}

void Audio_EmitterSetListenerMask(int32_t emitter, int32_t mask)
{
    if (CAudioEmitter* e = ForSetter(emitter)) e->listenerMask = mask;
}

// Fills the output with zeros when the system is off or the cell is empty, so the caller never
// reads unset values.
void Audio_EmitterGetPosition(int32_t emitter, float out[3])
{
    const CAudioEmitter* e = ForSetter(emitter);
    for (int i = 0; i < 3; ++i) out[i] = e ? e->position[i] : 0.0f;
}

void Audio_EmitterGetVelocity(int32_t emitter, float out[3])
{
    const CAudioEmitter* e = ForSetter(emitter);
    for (int i = 0; i < 3; ++i) out[i] = e ? e->velocity[i] : 0.0f;
}

float Audio_EmitterGetGain(int32_t emitter)
{
    const CAudioEmitter* e = ForSetter(emitter);
    return e ? e->gain : 0.0f;
}

// The fallback is 1, the neutral pitch, where the gain getter falls back to 0.
float Audio_EmitterGetPitch(int32_t emitter)
{
    const CAudioEmitter* e = ForSetter(emitter);
    return e ? e->pitch : 1.0f;
}

int32_t Audio_EmitterGetListenerMask(int32_t emitter)
{
    const CAudioEmitter* e = ForSetter(emitter);
    return e ? e->listenerMask : 1;
}

// ---- playing in the world ---------------------------------------------------------------

int32_t Audio_PlaySound(int32_t emitter, int32_t soundId, bool loop, float priority)
{
    // Sets up a voice, lists it with the emitter and gives its source the full emitter state
    // before starting it, so the first samples already play at the right place. Gives the voice
    // id, 0 when the sound itself cannot be played, and -1 for the other failures.
    if (!Audio_IsOn()) return -1;
    AudioDevice* device = Audio_Device();
    // Reports and clears an error left by earlier work, so that it is not blamed on this sound.
    if (device)
        if (const int32_t error = device->TakeError())
            Console_Release()->Output("Error prior to playing sample 2 %d\n", static_cast<int>(error));
    if (emitter < 0 || emitter >= State().list.capacity) return -1;
    CAudioEmitter* e = Listed(emitter);
    if (!e || !e->active) {
        Console_Release()->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n",
                                  static_cast<int>(emitter));
        return -1;
    }
    bool groupRefused = false;
    CAudioSound* sound = Audio_SoundForPlay(soundId, &groupRefused);
    if (!sound) return 0;
    CAudioVoice* voice = Audio_NewVoice(soundId, priority);
    if (!voice) return -1;
    Audio_SetUpVoice(voice, soundId, loop, priority);
    e->AddVoice(voice);
    if (device)
        if (const int32_t error = device->TakeError())
            Console_Release()->Output("Error prior to playing sample %d\n", static_cast<int>(error));
    const uint32_t source = Audio_SourceName(voice->source);
    if (device) {
        // The position is an absolute one in the world; play queues set the opposite because they
        // have no place in it.
        device->SetSourceRelative(source, false);
        device->SetSourceFloat(source, AudioSourceFloat::MaxDistance, e->falloffMax);
        // Sound and emitter gain multiply, so 0.5 and 0.5 give 0.25.
        device->SetSourceFloat(source, AudioSourceFloat::Gain, sound->gain * e->gain);
        device->SetSourceFloat(source, AudioSourceFloat::Pitch, e->pitch * sound->pitch);
        device->SetSourceFloat(source, AudioSourceFloat::ReferenceDistance, e->falloffRef);
        device->SetSourceFloat(source, AudioSourceFloat::RolloffFactor, e->falloffFactor);
        device->SetSourceVector(source, AudioSourceVector::Position, e->position[0], e->position[1], e->position[2]);
        device->SetSourceVector(source, AudioSourceVector::Velocity, e->velocity[0], e->velocity[1], e->velocity[2]);
    }
    Audio_StartVoice(sound, voice);
    if (device)
        if (const int32_t error = device->TakeError())
            Console_Release()->Output("Error playing sample %d\n", static_cast<int>(error));
    return voice->id;
}

// Plays at a fixed point without an emitter. As the voice is in no emitter's list,
// Audio_TickEmitters does not move it, and its velocity is set to zero here. Return values follow
// Audio_PlaySound.
int32_t Audio_PlaySoundAt(int32_t soundId, float x, float y, float z, float reference, float maximum, float factor,
                          bool loop, float priority)
{
    if (!Audio_IsOn()) return -1;
    bool groupRefused = false;
    CAudioSound* sound = Audio_SoundForPlay(soundId, &groupRefused);
    if (!sound) return 0;
    CAudioVoice* voice = Audio_NewVoice(soundId, priority);
    if (!voice) return -1;
    Audio_SetUpVoice(voice, soundId, loop, priority);
    AudioDevice* device = Audio_Device();
    const uint32_t source = Audio_SourceName(voice->source);
    if (device) {
        if (device->TakeError()) Console_Release()->Output("Error prior to playing sample\n");
        device->SetSourceRelative(source, false);
        device->SetSourceFloat(source, AudioSourceFloat::Gain, sound->gain);
        device->SetSourceFloat(source, AudioSourceFloat::Pitch, sound->pitch);
        if (device->TakeError()) Console_Release()->Output("Error setting sample buffer\n");
        device->SetSourceFloat(source, AudioSourceFloat::MaxDistance, maximum);
        if (device->TakeError()) Console_Release()->Output("Error playing sample\n");
        device->SetSourceFloat(source, AudioSourceFloat::ReferenceDistance, reference);
        device->SetSourceFloat(source, AudioSourceFloat::RolloffFactor, factor);
        device->SetSourceVector(source, AudioSourceVector::Position, x, y, z);
        device->SetSourceVector(source, AudioSourceVector::Velocity, 0.0f, 0.0f, 0.0f);
        if (device->TakeError()) Console_Release()->Output("Error updating sample position\n");
    }
    Audio_StartVoice(sound, voice);
    return voice->id;
}

void Audio_SetFalloffModel(int32_t model)
{
    if (Audio_NoAudio()) return;
    // Checked before the cast below, so the device is handed only values within the enumeration's
    // range.
    if (model < 0 || model > static_cast<int32_t>(AudioDistanceModel::ExponentClamped)) {
        Console_Release()->Output("Attempting to set audio falloff to unknown model\n");
        return;
    }
    if (AudioDevice* device = Audio_Device()) device->SetDistanceModel(static_cast<AudioDistanceModel>(model));
}

// ---- the listener --------------------------------------------------------------------------

void Audio_MakeListener()
{
    EmitterState& s = State();
    // Makes the listener once; further calls keep the existing one and its settings.
    if (!s.listener) s.listener = Mem_New<CAudioListener>();
}

CAudioListener* Audio_Listener() { return State().listener; }

namespace {

// Listener 0 is the only one. Any other number gives null, as does a call before
// Audio_MakeListener or after Audio_FreeEmitters.
CAudioListener* ListenerAt(int32_t listener) { return listener == 0 ? State().listener : nullptr; }

}  // namespace

// Takes effect on the device at the next Audio_ApplyListener.
void Audio_ListenerSetPosition(int32_t listener, float x, float y, float z)
{
    if (CAudioListener* l = ListenerAt(listener)) {
        l->position[0] = x;
        l->position[1] = y;
        l->position[2] = z;
    }
}

void Audio_ListenerSetVelocity(int32_t listener, float vx, float vy, float vz)
{
    if (CAudioListener* l = ListenerAt(listener)) {
        l->velocity[0] = vx;
        l->velocity[1] = vy;
        l->velocity[2] = vz;
    }
}

void Audio_ListenerSetOrientation(int32_t listener, float lookX, float lookY, float lookZ, float upX, float upY,
                                  float upZ)
{
    if (CAudioListener* l = ListenerAt(listener)) {
        // The look direction fills entries 0 to 2 and the up direction 3 to 5, the order Apply
        // passes on and Audio_GetListenerData reads back.
        const float values[6] = {lookX, lookY, lookZ, upX, upY, upZ};
        for (int i = 0; i < 6; ++i) l->orientation[i] = values[i];
    }
}

// The error is taken after each setting, so a message names the one that failed and the remaining
// ones are still tried.
void CAudioListener::Apply()
{
    AudioDevice* device = Audio_Device();
    if (!device) return;
    device->SetListenerPosition(position[0], position[1], position[2]);
    if (const int32_t error = device->TakeError())
        Console_Release()->Output("Error setting listener position %d\n", static_cast<int>(error));
    device->SetListenerVelocity(velocity[0], velocity[1], velocity[2]);
    if (const int32_t error = device->TakeError())
        Console_Release()->Output("Error setting listener velocity %d\n", static_cast<int>(error));
    device->SetListenerOrientation(orientation);
    if (const int32_t error = device->TakeError())
        Console_Release()->Output("Error setting listener orientation %d\n", static_cast<int>(error));
}

void Audio_ApplyListener()
{
    AudioDevice* device = Audio_Device();
    // Skipped unless the device's context is current. The stored values remain and go out with a
    // later call.
    if (State().listener && device && device->ContextCurrent()) State().listener->Apply();
}

void Audio_SetMasterGain(int32_t listener, float gain)
{
    if (!Audio_IsOn()) return;
    CAudioListener* l = ListenerAt(listener);
    if (!l) return;
    // Negative gains become 0, whereas an emitter ignores them. The value is sent at once, since
    // Apply does not include the gain.
    l->gain = gain < 0.0f ? 0.0f : gain;
    if (AudioDevice* device = Audio_Device()) device->SetListenerGain(l->gain);
}

float Audio_GetMasterGain(int32_t listener)
{
    const CAudioListener* l = ListenerAt(listener);
    return l ? l->gain : 0.0f;
}

int32_t Audio_GetListenerData(int32_t listener)
{
    const CAudioListener* l = ListenerAt(listener);
    if (!l) return -1;
    const float* o = l->orientation;
    // Twelve entries of key, number and null text.
    return DSMap_CreateFromPairs(
        12, "x", double{l->position[0]}, nullptr, "y", double{l->position[1]}, nullptr, "z",
        double{l->position[2]}, nullptr, "vx", double{l->velocity[0]}, nullptr, "vy", double{l->velocity[1]},
        nullptr, "vz", double{l->velocity[2]}, nullptr, "lookat_x", double{o[0]}, nullptr, "lookat_y", double{o[1]},
        nullptr, "lookat_z", double{o[2]}, nullptr, "up_x", double{o[3]}, nullptr, "up_y", double{o[4]}, nullptr,
        "up_z", double{o[5]}, nullptr);
}

int32_t Audio_GetListenerInfo(int32_t listener)
{
    if (listener != 0) return -1;
    // The name is a text entry, so its number 0.0 is just a filler. The mask for listener 0 is 1
    // << 0 = 1.
    return DSMap_CreateFromPairs(3, "name", 0.0, "default", "mask", static_cast<double>(1 << listener),
                                 static_cast<const char*>(nullptr), "index", 0.0, static_cast<const char*>(nullptr));
}

int32_t Audio_GetListenerCount() { return 1; }
int32_t Audio_GetListenerMask() { return Audio_DefaultListenerMask(); }
void Audio_SetListenerMask(int32_t mask) { Audio_SetDefaultListenerMask(mask); }

int32_t Audio_SoundGetListenerMask(int32_t voiceId)
{
    // Only voice ids carry a mask here; a lower id, an unknown voice or a system that is off
    // answers 1.
    if (!Audio_IsOn() || voiceId < kAudioVoiceBase) return 1;
    const CAudioVoice* v = Audio_FindVoice(voiceId);
    return v ? v->listenerMask : 1;
}

void Audio_SoundSetListenerMask(int32_t voiceId, int32_t mask)
{
    if (!Audio_IsOn() || voiceId < kAudioVoiceBase) return;
    if (CAudioVoice* v = Audio_FindVoice(voiceId)) v->listenerMask = mask;
}

// ---- for the core ------------------------------------------------------------------------

void Audio_TickEmitters()
{
    // Moves the sources of active emitters to their emitter's place and drops voices that have
    // ended, which frees their list cells for AddVoice.
    EmitterState& s = State();
    AudioDevice* device = Audio_Device();
    const int32_t count = s.list.capacity;
    for (int32_t i = 0; i < count; ++i) {
        CAudioEmitter* e = s.list.items[i];
        if (!e || !e->active) continue;
        ForListedVoices(e, [&](CAudioVoice* v, int32_t cell) {
            const uint32_t source = Audio_SourceName(v->source);
            // Without a device the state counts as stopped, so voices other than active ogg ones
            // are dropped.
            const AudioSourceState state = device ? device->SourceState(source) : AudioSourceState::Stopped;
            // An active ogg voice is kept whatever state its source is in; another voice needs a
            // playing or paused source.
            if (v->active && (v->ogg || state == AudioSourceState::Playing || state == AudioSourceState::Paused)) {
                if (!device) return;
                device->SetSourceVector(source, AudioSourceVector::Position, e->position[0], e->position[1],
                                        e->position[2]);
                device->SetSourceVector(source, AudioSourceVector::Velocity, e->velocity[0], e->velocity[1],
                                        e->velocity[2]);
                CheckDeviceError("Error updating emitter\n");
                return;
            }
            // The voice is reset and unlinked from both sides, so neither it nor the emitter keeps
            // a pointer to the other.
            v->active = false;
            v->stopping = 0;
            v->stopped = false;
            v->emitter = nullptr;
            e->voices.items[cell] = nullptr;
        });
    }
}

// Cuts the links between emitters and voices in both directions, freed emitters included, but
// neither stops the voices nor frees the emitters.
void Audio_EmittersDropVoices()
{
    EmitterState& s = State();
    for (int32_t i = 0; i < s.list.capacity; ++i) {
        CAudioEmitter* e = s.list.items[i];
        if (!e) continue;
        for (int32_t j = 0; j < e->voices.length; ++j) {
            if (CAudioVoice* v = e->voices.items[j]) v->emitter = nullptr;
            e->voices.items[j] = nullptr;
        }
    }
}

void Audio_FreeEmitters()
{
    EmitterState& s = State();
    // Must come before the deletes, or voices would keep pointers to deleted emitters.
    Audio_EmittersDropVoices();
    for (int32_t i = 0; i < s.list.capacity; ++i) Mem_Delete(s.list.items[i]);
    // List and heap are emptied together, since leftover heap entries would name cells that no
    // longer exist. The next creation starts again from cell 0.
    s.list.SetLength(0);
    MEM_FREE(s.freeCells);
    s.freeCells = nullptr;
    s.freeCount = s.freeCapacity = 0;
    Mem_Delete(s.listener);
    // Listener calls find nothing until Audio_MakeListener runs again.
    s.listener = nullptr;
}
