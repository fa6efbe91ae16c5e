/*
 * Gives scripts their sound functions: each one turns its argument array into plain numbers or
 * strings and passes them to the audio system, the audio groups or the older sound player. The
 * audio functions first pass gates that return early, leaving the result unwritten, when audio is
 * off, arguments are too few or a checked number is not finite. The legacy sound functions that
 * reach the player work only while the newer audio system is not selected. CD and MCI functions
 * reach no device and give fixed answers. One table binds names to functions, and the functions at
 * the end register it and let other code read it by index.
 */
#include "Function/Function_Sound.h"

#include <cmath>

#include "Asset/Asset_Header.h"
#include "Code/Code_Args.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Sound/Audio_Buffer.h"
#include "Sound/Audio_Emitter.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Legacy.h"

namespace {

// The two instance parameters have no names, so no built-in defined with this macro can use the
// calling instance. The others are marked because some built-ins give no result or read no
// arguments.
#define SOUND_BUILTIN(fn)                                                                            \
    void fn([[maybe_unused]] RValue* result, CInstance*, CInstance*, [[maybe_unused]] int argc, \
            [[maybe_unused]] RValue* args)

// The common gate of the audio built-ins: "-noaudio", then the arguments the
// built-in reads.
#define AUDIO_NEEDS(n)                 \
    if (Audio_NoAudio() || argc < (n)) \
        return

// OpenAL takes no NaN or infinity, and one it is given fails again at every
// frame's update: a call with one is refused with a console line, once, at
// the call, and nothing reaches the device. The values reach it as floats,
// so a double past the float range (1e39) is as infinite as infinity.
bool FiniteArguments(RValue* args, int from, int count)
{
    // Stops at the first bad argument, so a call with several prints one line.
    for (int i = from; i < from + count; ++i) {
        if (std::isfinite(static_cast<float>(JS_ToNumber(&args[i])))) continue;
        // The printed number counts from 1: args[1] is reported as argument 2.
        Console_Release()->Output("%s: argument %d is not a finite number\n", Builtin_GetCurrentName(), i + 1);
        return false;
    }
    return true;
}
// Place this after the argument count test, because the check reads args[from] up to args[from +
// count - 1] without looking at argc. It expands to an if with a bare return, so it fits only
// functions that return void.
#define AUDIO_FINITE(from, count)               \
    if (!FiniteArguments(args, (from), (count))) \
        return

// The bare number of the built-ins that answer one without a value of their own.
constexpr double kBareNumber = 0.0;

// Flags are read with this and then compared with 0, so a negative number counts as off, the same
// as 0.
int32_t I(RValue* args, int i) { return KQGI32(args, i); }
// A sound, voice, emitter or group: -1 for a value that is no whole number.
int32_t Index(RValue* args, int i) { return KQGIndex(args, i); }
// Narrows to float, the type in which FiniteArguments made its test, so a value that passed there
// stays finite here.
float R(RValue* args, int i) { return static_cast<float>(KQGR(args, i)); }
void Real(RValue* result, double value) { RValue_SetReal(result, value); }

// ---- listener and master gain --------------------------------------------------------------

SOUND_BUILTIN(F_AudioListenerPosition)
{
    // The forms without an index act on listener 0; the audio_listener_set_ forms take the
    // listener as their first argument. Setters like this one leave the result as the caller
    // prepared it.
    AUDIO_NEEDS(3);
    AUDIO_FINITE(0, 3);
    Audio_ListenerSetPosition(0, R(args, 0), R(args, 1), R(args, 2));
}
SOUND_BUILTIN(F_AudioListenerVelocity)
{
    AUDIO_NEEDS(3);
    AUDIO_FINITE(0, 3);
    Audio_ListenerSetVelocity(0, R(args, 0), R(args, 1), R(args, 2));
}
SOUND_BUILTIN(F_AudioListenerOrientation)
{
    AUDIO_NEEDS(6);
    // All six numbers are checked before any is passed on, so a bad last one cannot leave the
    // listener half changed.
    AUDIO_FINITE(0, 6);
    Audio_ListenerSetOrientation(0, R(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4), R(args, 5));
}
SOUND_BUILTIN(F_AudioListenerSetPosition)
{
    AUDIO_NEEDS(4);
    // The check starts at 1 because argument 0 is the listener index, which Index reads as an
    // integer. It covers arguments 1, 2 and 3.
    AUDIO_FINITE(1, 3);
    Audio_ListenerSetPosition(Index(args, 0), R(args, 1), R(args, 2), R(args, 3));
}
SOUND_BUILTIN(F_AudioListenerSetVelocity)
{
    AUDIO_NEEDS(4);
    AUDIO_FINITE(1, 3);
    Audio_ListenerSetVelocity(Index(args, 0), R(args, 1), R(args, 2), R(args, 3));
}
SOUND_BUILTIN(F_AudioListenerSetOrientation)
{
    AUDIO_NEEDS(7);
    // One index and six numbers: arguments 1 to 6 are checked, and argument 0 goes through Index.
    AUDIO_FINITE(1, 6);
    Audio_ListenerSetOrientation(Index(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4), R(args, 5),
                                 R(args, 6));
}
SOUND_BUILTIN(F_AudioListenerGetData)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_GetListenerData(Index(args, 0)));
}
SOUND_BUILTIN(F_AudioGetListenerCount)
{
    // No argument count is below 0, so in this form the gate tests only whether audio is off. In
    // that case the script gets no count from here, not even a 0.
    AUDIO_NEEDS(0);
    Real(result, Audio_GetListenerCount());
}
SOUND_BUILTIN(F_AudioGetListenerInfo)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_GetListenerInfo(Index(args, 0)));
}
SOUND_BUILTIN(F_AudioGetListenerMask)
{
    AUDIO_NEEDS(0);
    Real(result, Audio_GetListenerMask());
}
SOUND_BUILTIN(F_AudioSetListenerMask)
{
    AUDIO_NEEDS(1);
    Audio_SetListenerMask(I(args, 0));
}
SOUND_BUILTIN(F_AudioMasterGain)
{
    // Sets the gain of listener 0; audio_set_master_gain below is the form that names a listener.
    AUDIO_NEEDS(1);
    AUDIO_FINITE(0, 1);
    Audio_SetMasterGain(0, R(args, 0));
}
SOUND_BUILTIN(F_AudioSetMasterGain)
{
    AUDIO_NEEDS(2);
    AUDIO_FINITE(1, 1);
    Audio_SetMasterGain(Index(args, 0), R(args, 1));
}
SOUND_BUILTIN(F_AudioGetMasterGain)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_GetMasterGain(Index(args, 0)));
}
SOUND_BUILTIN(F_AudioFalloffSetModel)
{
    // The number is passed on unchecked; this function does not know which models exist.
    AUDIO_NEEDS(1);
    Audio_SetFalloffModel(I(args, 0));
}

// ---- emitters ----------------------------------------------------------------------------------

SOUND_BUILTIN(F_AudioEmitterCreate)
{
    AUDIO_NEEDS(0);
    // The number returned is the handle the other emitter functions take as their first argument.
    Real(result, Audio_CreateEmitter());
}
SOUND_BUILTIN(F_AudioEmitterFree)
{
    AUDIO_NEEDS(1);
    Audio_FreeEmitter(Index(args, 0));
}
SOUND_BUILTIN(F_AudioEmitterExists)
{
    AUDIO_NEEDS(1);
    // The bool is turned into 1 or 0, as scripts receive it as a real number.
    Real(result, Audio_EmitterExists(Index(args, 0)) ? 1 : 0);
}
SOUND_BUILTIN(F_AudioEmitterPosition)
{
    AUDIO_NEEDS(4);
    AUDIO_FINITE(1, 3);
    Audio_EmitterSetPosition(Index(args, 0), R(args, 1), R(args, 2), R(args, 3));
}
SOUND_BUILTIN(F_AudioEmitterVelocity)
{
    AUDIO_NEEDS(4);
    AUDIO_FINITE(1, 3);
    Audio_EmitterSetVelocity(Index(args, 0), R(args, 1), R(args, 2), R(args, 3));
}
SOUND_BUILTIN(F_AudioEmitterFalloff)
{
    AUDIO_NEEDS(4);
    // The three falloff numbers are checked together, so a call with one bad number changes none
    // of them.
    AUDIO_FINITE(1, 3);
    Audio_EmitterSetFalloff(Index(args, 0), R(args, 1), R(args, 2), R(args, 3));
}
SOUND_BUILTIN(F_AudioEmitterGain)
{
    AUDIO_NEEDS(2);
    AUDIO_FINITE(1, 1);
    Audio_EmitterSetGain(Index(args, 0), R(args, 1));
}
SOUND_BUILTIN(F_AudioEmitterPitch)
{
    AUDIO_NEEDS(2);
    // Only the value is tested; argument 0 names the emitter and is an integer by the time it is
    // used.
    AUDIO_FINITE(1, 1);
    Audio_EmitterSetPitch(Index(args, 0), R(args, 1));
}
SOUND_BUILTIN(F_AudioEmitterGetGain)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_EmitterGetGain(Index(args, 0)));
}
SOUND_BUILTIN(F_AudioEmitterGetPitch)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_EmitterGetPitch(Index(args, 0)));
}

// One body for six names: Axis picks the component and Velocity picks the vector. The table fills
// in both, so audio_emitter_get_vy is Axis 1 with Velocity true and answers values[1]. Axis has to
// stay within 0 to 2, the bounds of the array.
template <int Axis, bool Velocity>
SOUND_BUILTIN(F_AudioEmitterGetAxis)
{
    AUDIO_NEEDS(1);
    float values[3];
    // Velocity is fixed when the template is compiled, so each of the six functions takes the same
    // branch on every call.
    if (Velocity) Audio_EmitterGetVelocity(Index(args, 0), values);
    else Audio_EmitterGetPosition(Index(args, 0), values);
    Real(result, values[Axis]);
}

SOUND_BUILTIN(F_AudioEmitterGetListenerMask)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_EmitterGetListenerMask(Index(args, 0)));
}
SOUND_BUILTIN(F_AudioEmitterSetListenerMask)
{
    AUDIO_NEEDS(2);
    Audio_EmitterSetListenerMask(Index(args, 0), I(args, 1));
}

// ---- playing, stopping, state --------------------------------------------------------------------

SOUND_BUILTIN(F_AudioPlaySound)
{
    AUDIO_NEEDS(3);
    // The first two reads go into locals, which fixes their order. C++ leaves the order open for
    // reads written as arguments of a single call.
    const int32_t sound = Index(args, 0);
    const float priority = R(args, 1);
    Real(result, Audio_PlaySoundSimple(sound, priority, I(args, 2) > 0));
}
SOUND_BUILTIN(F_AudioPlaySoundOn)
{
    AUDIO_NEEDS(4);
    // Scripts give emitter, sound, loop, priority. The emitter comes first here, while in
    // audio_play_sound the sound does, and the loop flag sits before the priority, the reverse of
    // that call.
    const int32_t emitter = Index(args, 0);
    const int32_t sound = Index(args, 1);
    const bool loop = I(args, 2) > 0;
    Real(result, Audio_PlaySound(emitter, sound, loop, R(args, 3)));
}
SOUND_BUILTIN(F_AudioPlaySoundAt)
{
    AUDIO_NEEDS(9);
    // Covers the position in 1 to 3 and the three falloff numbers in 4 to 6. The loop flag in 7 is
    // an integer and needs no such test.
    AUDIO_FINITE(1, 6);
    const int32_t sound = Index(args, 0);
    const float x = R(args, 1), y = R(args, 2), z = R(args, 3);
    const float reference = R(args, 4), maximum = R(args, 5), factor = R(args, 6);
    const bool loop = I(args, 7) > 0;
    Real(result, Audio_PlaySoundAt(sound, x, y, z, reference, maximum, factor, loop, R(args, 8)));
}
SOUND_BUILTIN(F_AudioStopSound)
{
    // Gives no result, so a script that wants to know whether something was stopped has to ask
    // audio_is_playing.
    AUDIO_NEEDS(1);
    Audio_StopSound(Index(args, 0));
}
SOUND_BUILTIN(F_AudioStopAll)
{
    AUDIO_NEEDS(0);
    Audio_StopAll(false);
}
SOUND_BUILTIN(F_AudioPauseSound)
{
    AUDIO_NEEDS(1);
    Audio_PauseSound(Index(args, 0));
}
SOUND_BUILTIN(F_AudioResumeSound)
{
    AUDIO_NEEDS(1);
    Audio_ResumeSound(Index(args, 0));
}
SOUND_BUILTIN(F_AudioPauseAll)
{
    AUDIO_NEEDS(0);
    // Takes no handle and applies to the whole audio system; audio_resume_all is its counterpart.
    Audio_PauseAll();
}
SOUND_BUILTIN(F_AudioResumeAll)
{
    AUDIO_NEEDS(0);
    Audio_ResumeAll();
}
SOUND_BUILTIN(F_AudioIsPlaying)
{
    AUDIO_NEEDS(1);
    // Any other answer than 1 or 0 comes from the gate: with audio off the result is not written
    // here.
    Real(result, Audio_IsPlaying(Index(args, 0)) ? 1 : 0);
}
SOUND_BUILTIN(F_AudioIsPaused)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_IsPaused(Index(args, 0)) ? 1 : 0);
}
SOUND_BUILTIN(F_AudioExists)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_Exists(Index(args, 0)) ? 1 : 0);
}
SOUND_BUILTIN(F_AudioGetType)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_GetType(Index(args, 0)));
}
SOUND_BUILTIN(F_AudioGetName)
{
    AUDIO_NEEDS(1);
    RValue_SetString(result, Audio_GetName(Index(args, 0)));
}
SOUND_BUILTIN(F_AudioSystem)
{
    AUDIO_NEEDS(0);
    Real(result, Audio_System());
}
SOUND_BUILTIN(F_AudioChannelNum)
{
    AUDIO_NEEDS(1);
    Audio_SetChannelCount(I(args, 0));
}
SOUND_BUILTIN(F_AudioSoundGain)
{
    AUDIO_NEEDS(3);
    // Only the gain in argument 1 is tested. Argument 2 is read as an integer, a type that has no
    // NaN or infinity.
    AUDIO_FINITE(1, 1);
    const int32_t id = Index(args, 0);
    const float gain = KQGF(args, 1);
    Audio_SetSoundGain(id, gain, I(args, 2));
}
SOUND_BUILTIN(F_AudioSoundPitch)
{
    AUDIO_NEEDS(2);
    AUDIO_FINITE(1, 1);
    const int32_t id = Index(args, 0);
    Audio_SetSoundPitch(id, KQGF(args, 1));
}
SOUND_BUILTIN(F_AudioSoundGetGain)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_SoundGetGain(Index(args, 0)));
}
SOUND_BUILTIN(F_AudioSoundGetPitch)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_SoundGetPitch(Index(args, 0)));
}
SOUND_BUILTIN(F_AudioSoundLength)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_SoundLength(Index(args, 0)));
}
SOUND_BUILTIN(F_AudioSoundSetTrackPosition)
{
    AUDIO_NEEDS(2);
    AUDIO_FINITE(1, 1);
    // The handle is read first and the position second, a fixed order kept by the local.
    const int32_t id = Index(args, 0);
    Audio_SetTrackPosition(id, KQGF(args, 1));
}
SOUND_BUILTIN(F_AudioSoundGetTrackPosition)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_GetTrackPos(Index(args, 0)));
}
SOUND_BUILTIN(F_AudioSoundGetListenerMask)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_SoundGetListenerMask(Index(args, 0)));
}
SOUND_BUILTIN(F_AudioSoundSetListenerMask)
{
    AUDIO_NEEDS(2);
    Audio_SoundSetListenerMask(Index(args, 0), I(args, 1));
}
SOUND_BUILTIN(F_AudioDebug)
{
    AUDIO_NEEDS(1);
    // Switched on by any number above 0. The call has no value of its own to give, so the script
    // receives kBareNumber.
    Audio_SetDebug(I(args, 0) > 0);
    Real(result, kBareNumber);
}

// The retired music functions read nothing and say so.
template <const char* const* Line, bool AnswersZero>
SOUND_BUILTIN(F_AudioRetired)
{
    // There is no argument count test because nothing is read. With audio off even the console
    // line is left out.
    if (Audio_NoAudio()) return;
    // The text is passed as data to a fixed format, so a percent sign in it would be printed and
    // not interpreted.
    Console_Release()->Output("%s", *Line);
    // Only the query audio_music_is_playing sets AnswersZero. Its 0 lets a script that waits for
    // the music to end go on.
    if (AnswersZero) Real(result, 0);
}
// These are named constants because a string literal cannot be a template argument, while the
// address of a named object can. The table passes those addresses, and F_AudioRetired follows them
// to the text.
const char* const kPlayMusic = "audio_play_music :: deprecated function\n";
const char* const kStopMusic = "audio_stop_music :: deprecated function\n";
const char* const kPauseMusic = "audio_pause_music :: deprecated function\n";
const char* const kResumeMusic = "audio_resume_music :: deprecated function\n";
const char* const kMusicIsPlaying = "audio_music_is_playing :: deprecated function\n";
const char* const kMusicGain = "audio_music_gain :: deprecated function\n";

// ---- audio groups --------------------------------------------------------------------------

SOUND_BUILTIN(F_AudioGroupLoad)
{
    AUDIO_NEEDS(1);
    // Reports what Load returned. A script that has to know the state of the group asks
    // audio_group_is_loaded or audio_group_load_progress.
    Real(result, CAudioGroup::Load(Index(args, 0)) ? 1 : 0);
}
SOUND_BUILTIN(F_AudioGroupUnload)
{
    AUDIO_NEEDS(1);
    Real(result, CAudioGroup::Unload(Index(args, 0)) ? 1 : 0);
}
SOUND_BUILTIN(F_AudioGroupIsLoaded)
{
    AUDIO_NEEDS(1);
    Real(result, CAudioGroup::IsLoaded(Index(args, 0)) ? 1 : 0);
}
SOUND_BUILTIN(F_AudioGroupLoadProgress)
{
    AUDIO_NEEDS(1);
    Real(result, CAudioGroup::GetLoadProgress(Index(args, 0)));
}
SOUND_BUILTIN(F_AudioGroupName)
{
    AUDIO_NEEDS(1);
    RValue_SetString(result, CAudioGroup::GetName(Index(args, 0)));
}
SOUND_BUILTIN(F_AudioGroupStopAll)
{
    AUDIO_NEEDS(1);
    // Stops one group by its index, where audio_stop_all takes none.
    Audio_GroupStopAll(Index(args, 0));
}
SOUND_BUILTIN(F_AudioGroupSetGain)
{
    AUDIO_NEEDS(3);
    const int32_t group = Index(args, 0);
    const float gain = KQGF(args, 1);
    Audio_GroupSetGain(group, gain, I(args, 2));
}

// ---- buffer sounds, play queues, recording ---------------------------------------------------

SOUND_BUILTIN(F_AudioCreateBufferSound)
{
    AUDIO_NEEDS(6);
    // Only the first argument goes through Index; the other five are read as plain integers and
    // passed on in script order.
    Real(result, Audio_CreateBufferSound(Index(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5)));
}
SOUND_BUILTIN(F_AudioFreeBufferSound)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_FreeBufferSound(I(args, 0)));
}
SOUND_BUILTIN(F_AudioCreatePlayQueue)
{
    AUDIO_NEEDS(3);
    // The number returned is what audio_queue_sound and audio_free_play_queue take as their first
    // argument.
    Real(result, Audio_CreatePlayQueue(I(args, 0), I(args, 1), I(args, 2)));
}
SOUND_BUILTIN(F_AudioFreePlayQueue)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_FreePlayQueue(I(args, 0)));
}
SOUND_BUILTIN(F_AudioQueueSound)
{
    AUDIO_NEEDS(4);
    // The queue and the sound buffer are handles and go through Index; the last two arguments are
    // plain integers.
    Real(result, Audio_QueueSound(Index(args, 0), Index(args, 1), I(args, 2), I(args, 3)));
}
SOUND_BUILTIN(F_AudioStartRecording)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_StartRecording(I(args, 0)));
}
SOUND_BUILTIN(F_AudioStopRecording)
{
    // Runs with "-noaudio" too.
    if (argc < 1) return;
    // The argument count still has to be tested by hand above, since this function does not use
    // the common gate.
    Real(result, Audio_StopRecording(I(args, 0)));
}
SOUND_BUILTIN(F_AudioGetRecorderCount)
{
    AUDIO_NEEDS(0);
    Real(result, Audio_EnumerateRecorders());
}
SOUND_BUILTIN(F_AudioGetRecorderInfo)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_GetRecorderInfo(I(args, 0)));
}

// ---- sync groups and streams ------------------------------------------------------------------

SOUND_BUILTIN(F_AudioCreateSyncGroup)
{
    AUDIO_NEEDS(1);
    // Any number above 0 makes a looping group; 0 and negative numbers do not.
    Real(result, Audio_CreateSyncGroup(I(args, 0) > 0));
}
SOUND_BUILTIN(F_AudioDestroySyncGroup)
{
    AUDIO_NEEDS(1);
    // The group function gives nothing back, so the script gets kBareNumber. With audio off
    // neither line runs and the result stays unwritten.
    Audio_DestroySyncGroup(I(args, 0));
    Real(result, kBareNumber);
}
SOUND_BUILTIN(F_AudioPlayInSyncGroup)
{
    // Two is the number read and not the number registered first: the table accepts 4 or 2
    // arguments for this name, and any beyond the second are ignored.
    AUDIO_NEEDS(2);
    const int32_t group = I(args, 0);
    Real(result, Audio_PlayInSyncGroup(group, Index(args, 1)));
}
SOUND_BUILTIN(F_AudioStartSyncGroup)
{
    AUDIO_NEEDS(1);
    Audio_StartSyncGroup(I(args, 0));
    Real(result, kBareNumber);
}
SOUND_BUILTIN(F_AudioStopSyncGroup)
{
    AUDIO_NEEDS(1);
    Audio_StopSyncGroup(I(args, 0));
    Real(result, kBareNumber);
}
SOUND_BUILTIN(F_AudioPauseSyncGroup)
{
    AUDIO_NEEDS(1);
    Audio_PauseSyncGroup(I(args, 0));
    Real(result, kBareNumber);
}
SOUND_BUILTIN(F_AudioResumeSyncGroup)
{
    AUDIO_NEEDS(1);
    Audio_ResumeSyncGroup(I(args, 0));
    Real(result, kBareNumber);
}
SOUND_BUILTIN(F_AudioSyncGroupIsPlaying)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_SyncGroupIsPlaying(I(args, 0)) ? 1 : 0);
}
SOUND_BUILTIN(F_AudioSyncGroupGetTrackPos)
{
    AUDIO_NEEDS(1);
    // The position belongs to the group as a whole, so no sound is named in the call.
    Real(result, Audio_SyncGroupGetTrackPos(I(args, 0)));
}
SOUND_BUILTIN(F_AudioSyncGroupDebug)
{
    AUDIO_NEEDS(1);
    Audio_SyncGroupDebug(I(args, 0));
    Real(result, kBareNumber);
}
SOUND_BUILTIN(F_AudioCreateStream)
{
    AUDIO_NEEDS(1);
    // The only audio function here that takes text from the script. The number it returns is the
    // one audio_destroy_stream expects.
    Real(result, Audio_CreateStream(KQGS(args, 0)));
}
SOUND_BUILTIN(F_AudioDestroyStream)
{
    AUDIO_NEEDS(1);
    Real(result, Audio_DestroyStream(I(args, 0)));
}

// ---- legacy sound built-ins ----------------------------------------------------------------------

// While the audio system is selected, or sound is off, they do nothing.
bool LegacyInert() { return Option_NewAudio() || Audio_NoAudio(); }

// The sound a legacy built-in names, loaded into the play list; null (with
// the runtime error) when there is none.
CSound* LegacySound(RValue* args)
{
    // An argument that is no whole number becomes -1, so it is looked up as that index and not as
    // a rounded one.
    CSound* sound = Sound_Get(Index(args, 0));
    if (!sound) {
        // The error is raised here once for all callers, which then only have to return when they
        // get null.
        Error_ReportRuntime("Sound does not exist.", false);
        return nullptr;
    }
    // Called for its effect and not for its value: it loads the sound, after which callers read
    // hardwareId straight from the object.
    sound->GetHardwareId();
    return sound;
}

// The reals and integers of the settings this runner accepts and ignores:
// Ints lists the argument positions (the sound is 0) read as integers.
template <int Count, int... Ints>
SOUND_BUILTIN(F_SoundIgnored)
{
    // The sound is looked up only after the count test, as LegacySound reads args[0]. A missing
    // sound raises its error even though the setting itself is ignored.
    if (LegacyInert() || argc < Count) return;
    if (!LegacySound(args)) return;
    // The closing -1 keeps the array from being empty when Ints lists nothing, which C++ does not
    // allow. It can never match, because the loop below starts at 1.
    constexpr int kIntegers[] = {Ints..., -1};
    for (int i = 1; i < Count; ++i) {
        bool integer = false;
        // For F_SoundIgnored<8, 5, 7> arguments 5 and 7 are read as integers and 1, 2, 3, 4 and 6
        // as reals. The values are dropped; only the reading takes place.
        for (int k : kIntegers) integer = integer || k == i;
        if (integer) I(args, i);
        else KQGR(args, i);
    }
}

// Loop separates sound_loop from sound_play; the rest is the same.
template <bool Loop>
SOUND_BUILTIN(F_SoundPlay)
{
    // The order of the tests matters: LegacySound comes last because it reads an argument and
    // loads the sound. By the time Sound_Play gets the index, the sound is known to exist and is
    // loaded.
    if (LegacyInert() || argc < 1 || !LegacySound(args)) return;
    Sound_Play(I(args, 0), Loop);
}

SOUND_BUILTIN(F_SoundStop)
{
    // The sound is read before anything else.
    if (argc < 1) return;
    // Read for the conversion alone, and done even when the legacy functions are inert. The value
    // is dropped, and LegacySound reads the argument again.
    I(args, 0);
    if (LegacyInert()) return;
    // The player is told both the file name and the hardware id; the id is set because LegacySound
    // has just loaded the sound.
    if (CSound* sound = LegacySound(args)) Sound_StopFile(sound->fileName, sound->hardwareId);
}

SOUND_BUILTIN(F_SoundStopAll)
{
    // Needs no sound and no argument, so the inert test is the only gate.
    if (!LegacyInert()) Sound_StopAllFiles();
}

SOUND_BUILTIN(F_SoundIsPlaying)
{
    if (LegacyInert() || argc < 1) return;
    // Uses Sound_Get directly and not LegacySound: asking about a sound that does not exist is
    // answered with 0 and raises no runtime error.
    CSound* sound = Sound_Get(I(args, 0));
    if (!sound) {
        Real(result, 0);
        return;
    }
    // The id is taken from the call and not from the field, since nothing has loaded the sound
    // before this point.
    const int32_t id = sound->GetHardwareId();
    Real(result, Sound_IsPlayingFile(sound->fileName, id) ? 1 : 0);
}

SOUND_BUILTIN(F_SoundVolume)
{
    if (LegacyInert() || argc < 2) return;
    // The value is tested before the sound is looked up, so a refused call neither loads the sound
    // nor changes its volume.
    AUDIO_FINITE(1, 1);
    CSound* sound = LegacySound(args);
    if (!sound) return;
    // The volume is kept on the sound as well as sent to the player. The closing 1 is the number
    // that sound_fade takes from the script instead.
    sound->volume = KQGR(args, 1);
    Sound_SetVolumeEntry(sound->hardwareId, sound->volume, 1);
}

SOUND_BUILTIN(F_SoundFade)
{
    if (LegacyInert() || argc < 3) return;
    AUDIO_FINITE(1, 1);
    CSound* sound = LegacySound(args);
    if (!sound) return;
    // A fade goes to the player only. The volume field of the sound keeps what sound_volume last
    // stored there.
    const double volume = KQGR(args, 1);
    Sound_SetVolumeEntry(sound->hardwareId, volume, I(args, 2));
}

SOUND_BUILTIN(F_SoundGlobalVolume)
{
    if (LegacyInert() || argc < 1) return;
    AUDIO_FINITE(0, 1);
    // Applies to the whole legacy player, so no sound is looked up and the first argument is the
    // volume itself.
    Sound_SetMasterVolume(KQGF(args, 0));
}

SOUND_BUILTIN(F_SoundBackgroundTempo)
{
    if (LegacyInert() || argc < 1) return;
    // The tempo is read and dropped, so a script that sets it runs on with no effect on playback.
    KQGR(args, 0);
}

SOUND_BUILTIN(F_SoundSetSearchDirectory)
{
    if (LegacyInert() || argc < 1) return;
    // The directory is read and dropped; where sounds are looked for does not change.
    KQGS(args, 0);
}

// ---- CD audio and MCI ----------------------------------------------------------------------------

// No CD drive: no disc, every query 0.
SOUND_BUILTIN(F_CDQuery) { Real(result, 0); }

// Reads its arguments as integers, does nothing with them and writes no result. With Count 0, as
// for cd_stop, the loop does not run at all.
template <int Count>
SOUND_BUILTIN(F_CDCommand)
{
    // The second test keeps the loop inside the array: with Count 2 and one argument given, only
    // args[0] is read.
    for (int i = 0; i < Count && i < argc; ++i) I(args, i);
}

// The query form for names that take arguments: they are read as in F_CDCommand, then the answer
// is 0 as in F_CDQuery.
template <int Count>
SOUND_BUILTIN(F_CDQueryWith)
{
    for (int i = 0; i < Count && i < argc; ++i) I(args, i);
    Real(result, 0);
}

SOUND_BUILTIN(F_MCICommand)
{
    // Command strings from scripts are never run.
    if (argc >= 1) KQGS(args, 0);
    // Static, so the message appears once per run of the program. A script that sends commands
    // every frame would otherwise fill the console.
    static bool s_told = false;
    if (!s_told) Console_Release()->Output("MCI_command: command strings are not run on this platform\n");
    s_told = true;
    // The answer is given on each call, not just on the one that prints.
    RValue_SetString(result, "");
}

// ---- the table ------------------------------------------------------------------------------------

struct Row {
    // Points to a string literal, so a name handed out through Function_SoundBuiltin stays valid
    // as long as the program runs.
    const char* name;
    BuiltinFn function;
    BuiltinArity argc;  // the registered count and the counts read
    // Not looked at in this table's code; it is passed on as it stands to registration and to
    // readers of the table.
    uint8_t flag;
};

// The count in a row and the count its function tests are written separately and must agree. If a
// row allowed fewer arguments than the function needs, such a call would return from the gate
// without a word. The order of the rows is also their index in Function_SoundBuiltin, so moving a
// row changes what that index means.
const Row kRows[] = {
    // Legacy sound (23).
    {"sound_play", F_SoundPlay<false>, 1, 1},
    {"sound_loop", F_SoundPlay<true>, 1, 1},
    {"sound_stop", F_SoundStop, 1, 1},
    {"sound_stop_all", F_SoundStopAll, 0, 1},
    {"sound_isplaying", F_SoundIsPlaying, 1, 1},
    {"sound_volume", F_SoundVolume, 2, 1},
    {"sound_fade", F_SoundFade, 3, 1},
    {"sound_global_volume", F_SoundGlobalVolume, 1, 1},
    {"sound_pan", F_SoundIgnored<2>, 2, 1},
    {"sound_background_tempo", F_SoundBackgroundTempo, 1, 1},
    {"sound_set_search_directory", F_SoundSetSearchDirectory, 1, 1},
    {"sound_effect_set", F_SoundIgnored<2, 1>, 2, 1},
    {"sound_effect_chorus", F_SoundIgnored<8, 5, 7>, 8, 1},
    {"sound_effect_echo", F_SoundIgnored<6, 5>, 6, 1},
    {"sound_effect_flanger", F_SoundIgnored<8, 5, 7>, 8, 1},
    {"sound_effect_gargle", F_SoundIgnored<3, 1, 2>, 3, 1},
    {"sound_effect_reverb", F_SoundIgnored<5>, 5, 1},
    {"sound_effect_compressor", F_SoundIgnored<7>, 7, 1},
    {"sound_effect_equalizer", F_SoundIgnored<4>, 4, 1},
    {"sound_3d_set_sound_position", F_SoundIgnored<4>, 4, 1},
    {"sound_3d_set_sound_velocity", F_SoundIgnored<4>, 4, 1},
    {"sound_3d_set_sound_distance", F_SoundIgnored<3>, 3, 1},
    {"sound_3d_set_sound_cone", F_SoundIgnored<7, 4, 5>, 7, 1},
    // CD audio (18) and MCI.
    {"cd_init", F_CDCommand<0>, 0, 1},
    {"cd_present", F_CDQuery, 0, 1},
    {"cd_number", F_CDQuery, 0, 1},
    {"cd_playing", F_CDQuery, 0, 1},
    {"cd_paused", F_CDQuery, 0, 1},
    {"cd_track", F_CDQuery, 0, 1},
    {"cd_length", F_CDQuery, 0, 1},
    {"cd_track_length", F_CDQueryWith<1>, 1, 1},
    {"cd_position", F_CDQuery, 0, 1},
    {"cd_track_position", F_CDQuery, 0, 1},
    {"cd_play", F_CDCommand<2>, 2, 1},
    {"cd_stop", F_CDCommand<0>, 0, 1},
    {"cd_pause", F_CDCommand<0>, 0, 1},
    {"cd_resume", F_CDCommand<0>, 0, 1},
    {"cd_set_position", F_CDCommand<1>, 1, 1},
    {"cd_set_track_position", F_CDCommand<1>, 1, 1},
    {"cd_open_door", F_CDCommand<0>, 0, 1},
    {"cd_close_door", F_CDCommand<0>, 0, 1},
    {"MCI_command", F_MCICommand, 1, 1},
    // The audio system (93).
    {"audio_listener_position", F_AudioListenerPosition, 3, 1},
    {"audio_listener_velocity", F_AudioListenerVelocity, 3, 1},
    {"audio_listener_orientation", F_AudioListenerOrientation, 6, 1},
    {"audio_emitter_position", F_AudioEmitterPosition, 4, 1},
    {"audio_emitter_velocity", F_AudioEmitterVelocity, 4, 1},
    {"audio_system", F_AudioSystem, 0, 1},
    {"audio_emitter_create", F_AudioEmitterCreate, 0, 1},
    {"audio_emitter_free", F_AudioEmitterFree, 1, 1},
    {"audio_play_sound", F_AudioPlaySound, 3, 1},
    {"audio_play_sound_on", F_AudioPlaySoundOn, 4, 1},
    {"audio_play_sound_at", F_AudioPlaySoundAt, 9, 1},
    {"audio_falloff_set_model", F_AudioFalloffSetModel, 1, 1},
    {"audio_stop_sound", F_AudioStopSound, 1, 1},
    {"audio_pause_sound", F_AudioPauseSound, 1, 1},
    {"audio_resume_sound", F_AudioResumeSound, 1, 1},
    {"audio_pause_all", F_AudioPauseAll, 0, 1},
    {"audio_resume_all", F_AudioResumeAll, 0, 1},
    {"audio_is_playing", F_AudioIsPlaying, 1, 1},
    {"audio_is_paused", F_AudioIsPaused, 1, 1},
    {"audio_exists", F_AudioExists, 1, 1},
    {"audio_master_gain", F_AudioMasterGain, 1, 1},
    {"audio_emitter_exists", F_AudioEmitterExists, 1, 1},
    {"audio_get_type", F_AudioGetType, 1, 1},
    {"audio_emitter_gain", F_AudioEmitterGain, 2, 1},
    {"audio_emitter_pitch", F_AudioEmitterPitch, 2, 1},
    {"audio_emitter_falloff", F_AudioEmitterFalloff, 4, 1},
    {"audio_channel_num", F_AudioChannelNum, 1, 1},
    {"audio_play_music", F_AudioRetired<&kPlayMusic, false>, 2, 0},
    {"audio_stop_music", F_AudioRetired<&kStopMusic, false>, 0, 1},
    {"audio_pause_music", F_AudioRetired<&kPauseMusic, false>, 0, 1},
    {"audio_resume_music", F_AudioRetired<&kResumeMusic, false>, 0, 1},
    {"audio_music_is_playing", F_AudioRetired<&kMusicIsPlaying, true>, 0, 1},
    {"audio_music_gain", F_AudioRetired<&kMusicGain, false>, 2, 1},
    {"audio_sound_gain", F_AudioSoundGain, 3, 1},
    {"audio_sound_pitch", F_AudioSoundPitch, 2, 1},
    {"audio_stop_all", F_AudioStopAll, 0, 1},
    {"audio_sound_length", F_AudioSoundLength, 1, 1},
    {"audio_emitter_get_gain", F_AudioEmitterGetGain, 1, 1},
    {"audio_emitter_get_pitch", F_AudioEmitterGetPitch, 1, 1},
    {"audio_emitter_get_x", F_AudioEmitterGetAxis<0, false>, 1, 1},
    {"audio_emitter_get_y", F_AudioEmitterGetAxis<1, false>, 1, 1},
    {"audio_emitter_get_z", F_AudioEmitterGetAxis<2, false>, 1, 1},
    {"audio_emitter_get_vx", F_AudioEmitterGetAxis<0, true>, 1, 1},
    {"audio_emitter_get_vy", F_AudioEmitterGetAxis<1, true>, 1, 1},
    {"audio_emitter_get_vz", F_AudioEmitterGetAxis<2, true>, 1, 1},
    {"audio_listener_set_position", F_AudioListenerSetPosition, 4, 1},
    {"audio_listener_set_velocity", F_AudioListenerSetVelocity, 4, 1},
    {"audio_listener_set_orientation", F_AudioListenerSetOrientation, 7, 1},
    {"audio_listener_get_data", F_AudioListenerGetData, 1, 1},
    {"audio_set_master_gain", F_AudioSetMasterGain, 2, 1},
    {"audio_get_master_gain", F_AudioGetMasterGain, 1, 1},
    {"audio_sound_get_gain", F_AudioSoundGetGain, 1, 1},
    {"audio_sound_get_pitch", F_AudioSoundGetPitch, 1, 1},
    {"audio_get_name", F_AudioGetName, 1, 1},
    {"audio_sound_set_track_position", F_AudioSoundSetTrackPosition, 2, 1},
    {"audio_sound_get_track_position", F_AudioSoundGetTrackPosition, 1, 1},
    {"audio_group_load", F_AudioGroupLoad, 1, 0},
    {"audio_group_unload", F_AudioGroupUnload, 1, 0},
    {"audio_group_is_loaded", F_AudioGroupIsLoaded, 1, 0},
    {"audio_group_load_progress", F_AudioGroupLoadProgress, 1, 0},
    {"audio_group_name", F_AudioGroupName, 1, 0},
    {"audio_group_stop_all", F_AudioGroupStopAll, 1, 0},
    {"audio_group_set_gain", F_AudioGroupSetGain, 3, 0},
    {"audio_create_buffer_sound", F_AudioCreateBufferSound, 6, 0},
    {"audio_free_buffer_sound", F_AudioFreeBufferSound, 1, 0},
    {"audio_create_play_queue", F_AudioCreatePlayQueue, 3, 0},
    {"audio_free_play_queue", F_AudioFreePlayQueue, 1, 0},
    {"audio_queue_sound", F_AudioQueueSound, 4, 0},
    {"audio_start_recording", F_AudioStartRecording, 1, 0},
    {"audio_stop_recording", F_AudioStopRecording, 1, 0},
    {"audio_get_recorder_count", F_AudioGetRecorderCount, 0, 0},
    {"audio_get_recorder_info", F_AudioGetRecorderInfo, 1, 0},
    {"audio_sound_get_listener_mask", F_AudioSoundGetListenerMask, 1, 1},
    {"audio_sound_set_listener_mask", F_AudioSoundSetListenerMask, 2, 1},
    {"audio_emitter_get_listener_mask", F_AudioEmitterGetListenerMask, 1, 1},
    {"audio_emitter_set_listener_mask", F_AudioEmitterSetListenerMask, 2, 1},
    {"audio_get_listener_mask", F_AudioGetListenerMask, 0, 1},
    {"audio_set_listener_mask", F_AudioSetListenerMask, 1, 1},
    {"audio_get_listener_info", F_AudioGetListenerInfo, 1, 1},
    {"audio_get_listener_count", F_AudioGetListenerCount, 0, 1},
    {"audio_create_sync_group", F_AudioCreateSyncGroup, 1, 0},
    {"audio_destroy_sync_group", F_AudioDestroySyncGroup, 1, 0},
    {"audio_play_in_sync_group", F_AudioPlayInSyncGroup, BuiltinArity(4).Or(2), 0},  // reads 2
    {"audio_start_sync_group", F_AudioStartSyncGroup, 1, 0},
    {"audio_pause_sync_group", F_AudioPauseSyncGroup, 1, 0},
    {"audio_resume_sync_group", F_AudioResumeSyncGroup, 1, 0},
    {"audio_stop_sync_group", F_AudioStopSyncGroup, 1, 0},
    {"audio_sync_group_get_track_pos", F_AudioSyncGroupGetTrackPos, 1, 0},
    {"audio_sync_group_debug", F_AudioSyncGroupDebug, 1, 0},
    {"audio_sync_group_is_playing", F_AudioSyncGroupIsPlaying, 1, 0},
    {"audio_create_stream", F_AudioCreateStream, 1, 0},
    {"audio_destroy_stream", F_AudioDestroyStream, 1, 0},
    {"audio_debug", F_AudioDebug, 1, 0},
};

// Signed, to match the index parameter below and avoid comparing signed with unsigned numbers.
constexpr int32_t kRowCount = static_cast<int32_t>(sizeof kRows / sizeof kRows[0]);
// The groups add up to this: 23 legacy, 18 CD, 1 MCI and 93 audio names. Adding a row fails the
// build until the number is raised.
static_assert(kRowCount == 135, "the sound family registers 135 names");

}  // namespace

// Has to run before scripts can find these functions by name. The table itself is constant, so
// nothing else needs to be set up first.
void Function_Sound_Init()
{
    for (const Row& row : kRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}

// Together with Function_SoundBuiltin this lets other code walk the table, from index 0 up to one
// below this count, while kRows stays private.
int32_t Function_SoundBuiltinCount() { return kRowCount; }

SoundBuiltinRow Function_SoundBuiltin(int32_t index)
{
    // Both ends are tested, so -1 and 135 give a row whose name is null. A caller can take the
    // null name as the end of the table.
    if (index < 0 || index >= kRowCount) return SoundBuiltinRow{nullptr, 0, 0};
    // Copies out the registered count alone; a second count allowed with Or, as for
    // audio_play_in_sync_group, is not visible here, nor is the function pointer.
    return SoundBuiltinRow{kRows[index].name, kRows[index].argc.Registered(), kRows[index].flag};
}
