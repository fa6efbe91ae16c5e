/*
 * Opens one output device, starts the legacy sound device and the audio system on it, ticks both
 * in that order and closes the device at the end. Sound_CreateHardware must come before SoundTick,
 * which does nothing when audio is turned off.
 */
#include "Sound/Audio_Hardware.h"

#include "Audio/Platform_Audio.h"
#include "Code/Code_Console.h"
#include "Profiler/Profiler_Main.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Hardware.h"
#include "Sound/Sound_Legacy.h"

namespace {

AudioDevice* OpenDefault()
{
    char why[256] = "";
    if (AudioDevice* device = AudioDevice_OpenDefault(why, sizeof why)) return device;
    Console_Debug()->Output("No audio output (%s): sound is silent\n", why);
    return AudioDevice_CreateNull();
}

AudioDeviceOpenFn g_open = OpenDefault;
AudioDevice* g_device = nullptr;

}  // namespace

void Sound_SetDeviceOpener(AudioDeviceOpenFn open) { g_open = open ? open : OpenDefault; }

AudioDevice* Sound_Device() { return g_device; }

bool Sound_CreateHardware(bool noAudio)
{
    Audio_SetNoAudio(noAudio);
    // A device that is already open is kept, so a second call does not open another.
    if (!noAudio && !g_device) g_device = g_open();
    Sound_Hardware().Init(noAudio ? nullptr : g_device);
    Audio_Init(noAudio ? nullptr : g_device);
    return true;
}

void SoundTick()
{
    const ProfileSection section(PROFILE_SOUND_TICK);
    if (Audio_NoAudio()) return;
    Sound_Hardware().Tick();
    Audio_Tick();
}

void Sound_Quit()
{
    // Both systems use the device, so each one quits before it is closed.
    Audio_Quit();
    Sound_ReleaseSamples();
    Sound_Hardware().Quit();
    AudioDevice_Close(g_device);
    g_device = nullptr;
}

void Sound_FreeAll()
{
    Audio_FreeAll();
    Sound_FreeLegacy();
}
