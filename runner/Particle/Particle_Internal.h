// What the particle module's files share and nothing else uses.
#pragma once

#include <cstdint>

#include "Particle/Particle_Main.h"

// A system's depth or automatic-draw flag changed, or a system came or went:
// the depth order of the legacy draw is made again at its next use.
void Particle_DepthsChanged();

// The range choice of every type field: min + r x (max - min) with r in
// [0, 1) when max - min > 0, else min without a draw.
double Particle_Range(double min, double max);

// The chance rule of negative numbers: -k is 1 with a chance of 1 in k (one
// draw), else 0; other numbers pass.
int32_t Particle_ChanceCount(int32_t number);

// Degrees to radians in single precision.
float Particle_Radians(float degrees);

// tri(u) = (u > 2 ? 4 - u : u) - 1 on [0, 4): the wobbles' wave, of the
// phase (age + k x seed) mod period, divided by period / 4.
float Particle_Wobble(int32_t age, int32_t seedFactor, int32_t seed, int32_t period);

// A system is being destroyed: when it is one of the effects' two, the next
// effect makes a new one rather than drawing into whatever system takes
// the slot next.
void Effect_SystemDestroyed(int32_t index);
