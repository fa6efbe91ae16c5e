/*
 * Closes any back end's device through its virtual destructor; null is harmless.
 */
#include "Audio/Platform_Audio.h"

void AudioDevice_Close(AudioDevice* device) { delete device; }
