// The audio system's state, id resolution, the source pool, the frame tick,
// start-up and shutdown.
#include "Sound/Audio_Main.h"

#include <cstring>

#include "Asset/Asset_Header.h"
#include "Audio/Platform_Audio.h"
#include "Code/Code_Console.h"
#include "Memory/Memory_Manager.h"
#include "Sound/Audio_Buffer.h"
#include "Sound/Audio_Emitter.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Ogg.h"

namespace {

// The state starts with 128 sources and a limit of 127 voices. Audio_Init makes voiceLimit + 1
// sources, and Audio_CreateSources then sets the limit to that full count.
constexpr int32_t kStartSourceCount = 128;

struct AudioCore {
    bool noAudio = false;
    bool systemOn = false;
    AudioDevice* device = nullptr;
    uint32_t* sources = nullptr;
    int32_t sourceCount = kStartSourceCount;
    int32_t voiceLimit = kStartSourceCount - 1;
    int32_t nextVoiceId = kAudioFirstVoiceId;
    int32_t listenerMask = 1;
    uint32_t debugFlags = 0;
    AudioServices services;
    // Tables of pointers whose cells may be null; a table's count is its
    // used length.
    cARRAY_CLASS<CAudioSound> assets{0, 1};
    // Runs parallel to assets: Audio_SetAssetCount sizes both and Audio_SetAsset fills both at the
    // same index. The texts are owned here.
    cARRAY_CLASS<char> names{0, 1};
    // Buffer sounds, queues and streams are known outside by id, which is the table's base
    // constant plus the cell index. A cell in use must therefore keep its place.
    cARRAY_CLASS<CAudioSound> bufferSounds{0, 16};
    cARRAY_CLASS<CAudioSound> queues{0, 1};
    cARRAY_CLASS<CAudioSound> streams{0, 1};
    cARRAY_CLASS<CAudioVoice> voices{0, 1};
};

AudioCore& Core()
{
    // Built on the first call, so it is ready whichever caller comes first.
    static AudioCore core;
    return core;
}

template <class T>
T* Cell(const cARRAY_CLASS<T>& table, int32_t index)
{
    return index >= 0 && index < table.length ? table.items[index] : nullptr;
}

void FreeSound(CAudioSound* sound)
{
    if (!sound) return;
    sound->Destroy();
    Mem_Delete(sound);
}

void EmptySounds(cARRAY_CLASS<CAudioSound>& table)
{
    for (int32_t i = 0; i < table.length; ++i) FreeSound(table.items[i]);
    table.SetLength(0);
}

}  // namespace

// ---- state ----------------------------------------------------------------------

void Audio_SetServices(const AudioServices& services) { Core().services = services; }
const AudioServices& Audio_Services() { return Core().services; }
void Audio_SetNoAudio(bool noAudio) { Core().noAudio = noAudio; }
bool Audio_NoAudio() { return Core().noAudio; }
// Both flags are needed: systemOn says the game's options chose this system, noAudio that sound
// was turned off for the whole run.
bool Audio_IsOn() { return Core().systemOn && !Core().noAudio; }
AudioDevice* Audio_Device() { return Core().device; }
int32_t Audio_SourceCount() { return Core().sourceCount; }
uint32_t Audio_SourceName(int32_t index)
{
    const AudioCore& c = Core();
    return c.sources && index >= 0 && index < c.sourceCount ? c.sources[index] : 0;
}
int32_t Audio_VoiceLimit() { return Core().voiceLimit; }
int32_t Audio_VoiceCount() { return Core().voices.length; }
CAudioVoice* Audio_VoiceAt(int32_t index) { return Cell(Core().voices, index); }
int32_t Audio_NextVoiceId() { return Core().nextVoiceId; }
int32_t Audio_DefaultListenerMask() { return Core().listenerMask; }
void Audio_SetDefaultListenerMask(int32_t mask) { Core().listenerMask = mask; }
uint32_t Audio_DebugFlags() { return Core().debugFlags; }

void Audio_SetDebugFlags(uint32_t flags)
{
    AudioCore& c = Core();
    if (c.services.setDebugFlags) c.services.setDebugFlags(flags);
    c.debugFlags = flags;
}

// Takes the pending error from the device, prints it and returns it; 0 means no error or no
// device. Audio_Tick checks at its start and end, so an error left by other calls is not blamed on
// the tick.
int32_t Audio_CheckError(const char* label)
{
    AudioDevice* device = Core().device;
    if (!device) return 0;
    const int32_t error = device->TakeError();
    if (error == 0) return 0;
    if (label) Console_Release()->Output("OpenAL error: %d (%s)\n", static_cast<int>(error), label);
    else Console_Release()->Output("OpenAL error: %d\n", static_cast<int>(error));
    return error;
}

// ---- the tables -------------------------------------------------------------------

int32_t Audio_GetSoundCount() { return Core().assets.length; }
CAudioSound* Audio_GetAsset(int32_t index) { return Cell(Core().assets, index); }
const char* Audio_GetSoundName(int32_t index) { return Cell(Core().names, index); }
int32_t Audio_StreamCount() { return Core().streams.length; }
CAudioSound* Audio_StreamAt(int32_t index) { return Cell(Core().streams, index); }

void Audio_FreeStreamAt(int32_t index)
{
    cARRAY_CLASS<CAudioSound>& streams = Core().streams;
    if (index < 0 || index >= streams.length) return;
    FreeSound(streams.items[index]);
    // The cell is emptied rather than removed, so the ids of the streams after it stay valid and
    // Audio_AddStream can fill it again.
    streams.items[index] = nullptr;
}

namespace {

void EmptyAssets()
{
    AudioCore& c = Core();
    EmptySounds(c.assets);
    for (int32_t i = 0; i < c.names.length; ++i) MEM_FREE(c.names.items[i]);
    c.names.SetLength(0);
}

}  // namespace

void Audio_ResetAssets()
{
    // A group's loader reads the asset table: it ends before the table goes.
    CAudioGroup::FreeAll();
    // Audio_SetAssetCount calls EmptyAssets directly instead of this function, so reading the
    // sound list leaves an existing group table alone.
    EmptyAssets();
}

void Audio_SetAssetCount(int32_t count)
{
    EmptyAssets();
    if (count <= 0) return;
    AudioCore& c = Core();
    // The cells must hold null until they are filled, as Audio_SetAsset frees whatever it finds in
    // one.
    c.assets.SetLength(count);
    c.assets.length = count;
    c.names.SetLength(count);
    c.names.length = count;
}

// Takes ownership of both pointers, and frees them when the index is outside the table. The sound
// must not be the one already in the cell, since the old one is freed before the new one is
// stored.
void Audio_SetAsset(int32_t index, CAudioSound* sound, char* name)
{
    AudioCore& c = Core();
    if (index < 0 || index >= c.assets.length) {
        FreeSound(sound);
        MEM_FREE(name);
        return;
    }
    FreeSound(c.assets.items[index]);
    c.assets.items[index] = sound;
    MEM_FREE(c.names.items[index]);
    c.names.items[index] = name;
}

int32_t Audio_AddStream(CAudioSound* sound) { return Core().streams.AddToFreeSlot(sound); }
cARRAY_CLASS<CAudioSound>& Audio_BufferSoundTable() { return Core().bufferSounds; }
cARRAY_CLASS<CAudioSound>& Audio_QueueTable() { return Core().queues; }

// Turns an id into a sound by trying the four tables in turn. Each range ends at its table's
// present length, so an id past it falls through to the next test and ends as null. The cell
// itself may be null too, so callers must check.
CAudioSound* Audio_GetSound(int32_t id)
{
    const AudioCore& c = Core();
    // An id equal to a table's count lies past its last cell.
    if (id >= 0 && id < c.assets.length) return c.assets.items[id];
    if (id >= kAudioBufferSoundBase && id - kAudioBufferSoundBase < c.bufferSounds.length)
        return c.bufferSounds.items[id - kAudioBufferSoundBase];
    if (id >= kAudioQueueBase && id - kAudioQueueBase < c.queues.length) return c.queues.items[id - kAudioQueueBase];
    if (id >= kAudioStreamBase && id - kAudioStreamBase < c.streams.length) {
        CAudioSound* stream = c.streams.items[id - kAudioStreamBase];
        // A stream marked destroyed can stay in its cell until Audio_FreeStreamAt removes it, but
        // it can no longer be found by id.
        return stream && !stream->destroyed ? stream : nullptr;
    }
    return nullptr;
}

// A voice on its way to being stopped is not found, so a caller cannot change it any more.
CAudioVoice* Audio_FindVoice(int32_t voiceId)
{
    const cARRAY_CLASS<CAudioVoice>& voices = Core().voices;
    for (int32_t i = 0; i < voices.length; ++i) {
        CAudioVoice* v = voices.items[i];
        if (v && v->active && v->stopping == 0 && v->id == voiceId) return v;
    }
    return nullptr;
}

CAudioVoice* Audio_FindVoiceOfSound(int32_t soundId)
{
    const cARRAY_CLASS<CAudioVoice>& voices = Core().voices;
    for (int32_t i = 0; i < voices.length; ++i) {
        CAudioVoice* v = voices.items[i];
        // Unlike Audio_FindVoice this does not ask for an active voice. The first match in table
        // order wins when several voices play the sound.
        if (v && v->stopping == 0 && v->soundId == soundId) return v;
    }
    return nullptr;
}

CAudioVoice* Audio_AppendVoice()
{
    AudioCore& c = Core();
    if (c.voices.length >= c.voiceLimit) return nullptr;
    auto* voice = Mem_New<CAudioVoice>();
    if (!voice) return nullptr;
    // The table length before the voice is added names its source. The test above keeps it below
    // voiceLimit, which is the source count once Audio_CreateSources has run.
    voice->source = c.voices.length;
    c.voices.AddToFreeSlot(voice);
    return voice;
}

int32_t Audio_TakeVoiceId()
{
    AudioCore& c = Core();
    const int32_t id = c.nextVoiceId;
    // Ids are never reused within two thousand million plays; past that
    // they start again rather than overflow.
    c.nextVoiceId = id == INT32_MAX ? kAudioFirstVoiceId : id + 1;
    return id;
}

// ---- start-up, pool, shutdown ---------------------------------------------------------

bool Audio_CreateSources(int32_t count)
{
    AudioCore& c = Core();
    c.sourceCount = count;
    // At least one cell is asked for, so a count of 0 does not become an allocation of no bytes.
    c.sources = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * static_cast<size_t>(count > 0 ? count : 1)));
    bool made = true;
    if (c.device && !c.device->CreateSources(count, c.sources)) {
        Console_Release()->Output("Error creating audio sources %d\n", static_cast<int>(c.device->TakeError()));
        made = false;
    }
    // Started even when the device refused the sources, so a caller that tries again must shut the
    // Ogg engine down first, as Audio_SetChannelCount does.
    Audio_Ogg().Init(kOggThreadCount, count);
    c.voiceLimit = count;
    Audio_CheckError("Audio_CreateSources");
    return made;
}

// Gives the sources back after every voice has stopped and the Ogg engine
// has let go of them.
void DeleteSources()
{
    AudioCore& c = Core();
    // A second call finds sources null and leaves the device alone. That happens at shutdown,
    // where Audio_FreeAll follows Audio_Quit's own call.
    if (c.sources && c.device) {
        for (int32_t i = 0; i < c.sourceCount; ++i) c.device->SetSourceBuffer(c.sources[i], AUDIO_NO_BUFFER);
        c.device->DeleteSources(c.sourceCount, c.sources);
    }
    MEM_FREE(c.sources);
    c.sources = nullptr;
}

void DeleteVoices()
{
    cARRAY_CLASS<CAudioVoice>& voices = Core().voices;
    for (int32_t i = 0; i < voices.length; ++i) {
        CAudioVoice* v = voices.items[i];
        // The emitter keeps a list of its voices, so the voice leaves it before being deleted. The
        // emitters must still exist here, which is why Audio_FreeAll frees them later.
        if (v && v->emitter) v->emitter->RemoveVoice(v);
        Mem_Delete(v);
    }
    voices.SetLength(0);
    const cARRAY_CLASS<CAudioSound>& queues = Core().queues;
    // Queues outlive their voices when the channel count changes, so their pointers to the deleted
    // ones are cleared.
    for (int32_t i = 0; i < queues.length; ++i)
        if (CAudioSound* q = queues.items[i]) q->queueVoice = nullptr;
}

void Audio_SetChannelCount(int32_t count)
{
    AudioCore& c = Core();
    if (!Audio_IsOn()) return;
    if (count < 2) count = 2;
    if (count > kAudioMaxChannels - 3) {
        Console_Release()->Output("audio_channel_num: at most %d channels\n", static_cast<int>(kAudioMaxChannels));
        count = kAudioMaxChannels;
    }
    count += count % 4;
    if (count == c.sourceCount) return;
    Console_Release()->Output("Audio setting channel count to %d\n", static_cast<int>(count));
    const int32_t previous = c.sourceCount;
    // Changing the pool ends all playing sound. The voices stop first, then the Ogg engine lets go
    // of the sources, and only then are the sources and the voices that number them removed.
    Audio_StopAll(true);
    Audio_Ogg().Shutdown();
    DeleteSources();
    DeleteVoices();
    if (Audio_CreateSources(count) || previous <= 0) return;
    // The device gives fewer sources: back to the pool that worked.
    Audio_Ogg().Shutdown();
    DeleteSources();
    Audio_CreateSources(previous);
}

void Audio_Init(AudioDevice* device)
{
    AudioCore& c = Core();
    if (c.noAudio) {
        c.systemOn = false;
        return;
    }
    c.systemOn = Option_NewAudio();
    if (!c.systemOn) return;
    c.device = device;
    Audio_MakeListener();
    // From the starting limit of 127 this makes 128 sources.
    Audio_CreateSources(c.voiceLimit + 1);
    if (c.device) c.device->SetDistanceModel(AudioDistanceModel::Inverse);
    Audio_ListenerSetPosition(0, 0.0f, 0.0f, 0.0f);
    Audio_ListenerSetOrientation(0, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    Audio_CheckError("Audio_Init");
}

void Audio_Quit()
{
    AudioCore& c = Core();
    if (Audio_IsOn()) {
        // The order follows who uses what: voices stop, the Ogg threads and the group loaders end,
        // the emitters let go of their voices, and then the sources go.
        Audio_StopAll(true);
        Audio_Ogg().Shutdown();
        CAudioGroup::FreeAll();
        Audio_EmittersDropVoices();
        DeleteSources();
    }
    // Runs even when the system is off. The device pointer is cleared only afterwards, because
    // FreeBuffer needs it to delete the sounds' buffers.
    Audio_FreeAll();
    c.device = nullptr;
    c.systemOn = false;
}

void Audio_FreeAll()
{
    AudioCore& c = Core();
    // The workers read sounds and sources: they end before either goes.
    Audio_Ogg().Shutdown();
    CAudioGroup::FreeAll();
    Audio_ResetAssets();
    // Must come before the queues and emitters are freed, since it writes to the queues and takes
    // each voice out of its emitter.
    DeleteVoices();
    Audio_FreeRecorders();
    EmptySounds(c.bufferSounds);
    EmptySounds(c.queues);
    EmptySounds(c.streams);
    Audio_FreeEmitters();
    DeleteSources();
    // Reset only after DeleteSources, which walks the pool by the old count. With 64 sources in
    // use, resetting first would send it over 128 cells.
    c.sourceCount = kStartSourceCount;
    c.voiceLimit = kStartSourceCount - 1;
    c.nextVoiceId = kAudioFirstVoiceId;
    c.listenerMask = 1;
}

// ---- the frame -------------------------------------------------------------------------

namespace {

void StepSoundFades(cARRAY_CLASS<CAudioSound>& table)
{
    for (int32_t i = 0; i < table.length; ++i)
        if (CAudioSound* s = table.items[i]) Audio_StepGainOf(s);
}

}  // namespace

void Audio_Tick()
{
    AudioCore& c = Core();
    if (!Audio_IsOn()) return;
    // Group states move first, so a load that has ended is seen as loaded by the rest of this
    // tick.
    CAudioGroup::Tick();
    Audio_ApplyListener();
    Audio_CheckError("Audio_Tick Start");
    Audio_Ogg().Tick();

    StepSoundFades(c.assets);
    StepSoundFades(c.bufferSounds);
    StepSoundFades(c.queues);

    // The count is taken once, so a voice added to the end during the loop waits for the next
    // tick. Cell checks the index again in case the table has become shorter.
    const int32_t count = c.voices.length;
    for (int32_t i = 0; i < count; ++i) {
        CAudioVoice* v = Cell(c.voices, i);
        if (!v || !v->active) continue;
        // The stopping field counts ticks. A voice marked 1 becomes 2 on the first tick and 3 on
        // the second, when it is stopped; until then its gain is left alone. If it still holds 3
        // on a later tick, the count goes back to 0.
        if (v->stopping != 0) {
            ++v->stopping;
            if (v->stopping == 3) Audio_StopVoice(v, true);
            else if (v->stopping > 3) v->stopping = 0;
            continue;
        }
        // The fade moves before the gain is applied, so the device gets this tick's value and not
        // the last one's.
        Audio_StepGainOf(v);
        Audio_ApplyVoiceGain(v);
    }
    Audio_TickEmitters();
    Audio_TickRecorders();
    for (int32_t i = 0; i < c.queues.length; ++i) {
        if (!c.queues.items[i]) continue;
        const int32_t id = kAudioQueueBase + i;
        // Gives back the buffers a queue has finished with. A queue that is not playing has no
        // voice, so the first argument can be null.
        Audio_UnqueueProcessed(Audio_FindVoiceOfSound(id), id, false);
    }
    Audio_CheckError("Audio_Tick End");
}

