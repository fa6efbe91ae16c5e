// Positional sound: emitters (points with a velocity, falloff settings, a
// gain and a pitch that their voices follow every frame), the one listener
// (index 0, "default", mask 1) and the distance model.
//
// The emitter list grows by 8 cells at a time; an emitter's index is the id
// scripts hold. A freed emitter stays in its cell, inactive, and the next
// creation that reaches it takes it back with the values it had. Voices on
// an emitter stay in its list until Audio_Tick sees they no longer play.
//
// Every operation returns at once with "-noaudio" (and most with the system
// off); indexes outside the list and listener indexes other than 0 are
// ignored or answered with the defaults. Main thread only.
#pragma once

#include <cstdint>

#include "Sound/Audio_Sound.h"

int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t emitter);
bool Audio_EmitterExists(int32_t emitter);
CAudioEmitter* Audio_GetEmitter(int32_t emitter);  // null outside the list or for an empty cell
int32_t Audio_EmitterCount();                      // cells in the list
void Audio_EmitterSetPosition(int32_t emitter, float x, float y, float z);
void Audio_EmitterSetVelocity(int32_t emitter, float vx, float vy, float vz);
void Audio_EmitterSetFalloff(int32_t emitter, float reference, float maximum, float factor);
void Audio_EmitterSetGain(int32_t emitter, float gain);
void Audio_EmitterSetPitch(int32_t emitter, float pitch);
void Audio_EmitterSetListenerMask(int32_t emitter, int32_t mask);
// The three coordinates into out ((0, 0, 0) when off or outside the list).
void Audio_EmitterGetPosition(int32_t emitter, float out[3]);
void Audio_EmitterGetVelocity(int32_t emitter, float out[3]);
float Audio_EmitterGetGain(int32_t emitter);          // 0 when invalid
float Audio_EmitterGetPitch(int32_t emitter);         // 1 when invalid
int32_t Audio_EmitterGetListenerMask(int32_t emitter);  // 1 when invalid

int32_t Audio_PlaySound(int32_t emitter, int32_t soundId, bool loop, float priority);
int32_t Audio_PlaySoundAt(int32_t soundId, float x, float y, float z, float reference, float maximum,
                          float factor, bool loop, float priority);
void Audio_SetFalloffModel(int32_t model);

void Audio_ListenerSetPosition(int32_t listener, float x, float y, float z);
void Audio_ListenerSetVelocity(int32_t listener, float vx, float vy, float vz);
void Audio_ListenerSetOrientation(int32_t listener, float lookX, float lookY, float lookZ, float upX, float upY,
                                  float upZ);
void Audio_SetMasterGain(int32_t listener, float gain);
float Audio_GetMasterGain(int32_t listener);
int32_t Audio_GetListenerData(int32_t listener);  // a new map's index, or -1
int32_t Audio_GetListenerInfo(int32_t listener);  // a new map's index, or -1
int32_t Audio_GetListenerCount();
int32_t Audio_GetListenerMask();
void Audio_SetListenerMask(int32_t mask);
int32_t Audio_SoundGetListenerMask(int32_t voiceId);
void Audio_SoundSetListenerMask(int32_t voiceId, int32_t mask);

// ---- for the core ---------------------------------------------------------------

// Makes the listener (once) and gives it the orientation Audio_Init sets.
void Audio_MakeListener();
CAudioListener* Audio_Listener();
// Pushes the listener while the device's context is current.
void Audio_ApplyListener();
// The emitter step of Audio_Tick.
void Audio_TickEmitters();
// Every emitter's voice list emptied (shutdown); the emitters stay.
void Audio_EmittersDropVoices();
// Frees the emitters and the listener.
void Audio_FreeEmitters();
