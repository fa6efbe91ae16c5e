// The layer built-ins (148): layers, instances on layers, element queries
// and moves, the target room and the forced draw depth; background, sprite,
// tile and tilemap elements; and the tile data word. Registered with the
// "Vexa.." family, after the platform built-ins.
//
// Main thread only.
#pragma once

void InitLayerFunctions();
