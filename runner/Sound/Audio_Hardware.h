// The sound hardware both sound systems share: the output device, opened at
// start-up and closed at shutdown, and the once-per-frame sound tick.
//
// The device is the machine's default OpenAL output; when none opens (no
// sound card, no sound server) the null device takes its place, so the game
// runs silently without errors. With "-noaudio" no device is opened at all.
// Tests install an opener of their own (a loopback device, or none).
//
// The legacy sound device (archives whose options leave the audio system
// off) is a later part: its tick and tables have their places here.
//
// Main thread only.
#pragma once

class AudioDevice;

// Opens a device; null for none. The default is the machine's output.
using AudioDeviceOpenFn = AudioDevice* (*)();
// Null restores the default.
void Sound_SetDeviceOpener(AudioDeviceOpenFn open);

// Game preparation's sound step: opens the device (the null device when the
// machine has none) and starts the audio system on it. True (a missing
// device is not a failure).
bool Sound_CreateHardware(bool noAudio);
// The device in use (null before start-up, with "-noaudio", after shutdown).
AudioDevice* Sound_Device();
// Once per frame, before the step.
void SoundTick();
// Runner shutdown: the audio system stopped and the device closed.
void Sound_Quit();
// The end of a run: every sound table emptied.
void Sound_FreeAll();
