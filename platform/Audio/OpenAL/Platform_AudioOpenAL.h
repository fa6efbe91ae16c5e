// What the OpenAL back end tells beyond the device interface: the OpenAL
// distance model (AL_INVERSE_DISTANCE and the like) each model maps to.
#pragma once

#include "Audio/Platform_Audio.h"

int AudioOpenAL_DistanceModel(AudioDistanceModel model);
