// The sound built-ins: the 93 audio_* built-ins over the audio system
// (Sound/Audio_Main.h, Audio_Emitter.h, Audio_Group.h), the 23 legacy
// sound_* built-ins and the 18 cd_* built-ins with MCI_command, registered
// together in that order.
//
// Each audio_* built-in reads its arguments with the typed readers (integers
// KQGI32, reals KQGR, the gains, the pitch and the seconds KQGF, the stream's
// file name KQGS) and calls one operation, which checks ranges itself. With
// "-noaudio" every one except audio_stop_recording returns at once and
// leaves the result undefined. A call with fewer arguments than a built-in
// reads does nothing.
//
// The legacy sound_* built-ins do nothing while the audio system is selected
// or "-noaudio" is given (the legacy sound device, which plays them
// otherwise, is a later part; until then they do nothing at all). The CD
// built-ins answer as a machine without a CD drive: no disc, every query 0,
// every command nothing; MCI_command runs no command string and answers "".
//
// Buffer sounds, play queues, recording and sync groups are later parts:
// their built-ins are registered and answer with their failure values.
//
// Main thread only.
#pragma once

#include <cstdint>

// Registers the 135 built-ins in their fixed order.
void Function_Sound_Init();

// The registration table, for the test that checks it.
struct SoundBuiltinRow {
    const char* name;
    int32_t argc;
    uint8_t flag;
};
int32_t Function_SoundBuiltinCount();
SoundBuiltinRow Function_SoundBuiltin(int32_t index);
