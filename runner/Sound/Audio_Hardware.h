// The sound hardware both sound systems share: the output device, opened at
// start-up and closed at shutdown, and the once-per-frame sound tick.
//
// The device is the machine's default OpenAL output; when none opens (no
// sound card, no sound server) the null device takes its place, so the game
// runs silently without errors. With "-noaudio" no device is opened at all.
// Tests install an opener of their own (a loopback device, or none).
//
// The legacy sound device (Sound_Hardware.h) starts on the same device
// whichever system the archive selects; its table (Sound_Legacy.h) is filled
// only when the audio system is off.
//
// Main thread only.
#pragma once

class AudioDevice;

// Opens a device; null for none. The default is the machine's output.
using AudioDeviceOpenFn = AudioDevice* (*)();
// Null restores the default.
void Sound_SetDeviceOpener(AudioDeviceOpenFn open);

// Game preparation's sound step: opens the device (the null device when the
// machine has none), starts the legacy device and the audio system on it.
// True (a missing device is not a failure).
bool Sound_CreateHardware(bool noAudio);
// The device in use (null before start-up, with "-noaudio", after shutdown).
AudioDevice* Sound_Device();
// Once per frame, before the step: the legacy device's fades and music,
// then the audio system (nothing with "-noaudio").
void SoundTick();
// Runner shutdown: the audio system stopped and the device closed.
void Sound_Quit();
// The end of a run: every sound table emptied.
void Sound_FreeAll();
