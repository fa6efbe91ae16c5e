// 3D models and the light table.
//
// A model is a list of drawing commands (primitive begin and end, the eight
// kinds of 3D vertex, the six ready-made shapes) recorded once and drawn
// many times at a position with a texture: the first draw with a texture
// runs the commands through the 3D primitive builder into a graphics
// recording (Graphics_Recorder.h), later draws replay it, re-coloured by the
// draw colour where vertices took it. Models are saved and loaded as a small
// text file ("100", the count, one line per command), numbers in the C
// locale. Lights: 8 lights and an ambient colour in the state manager.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Graphics/Graphics_Quad.h"

constexpr int32_t kModelCommandSlots = 10;

int32_t Model3D_Create();
void Model3D_Destroy(int32_t index);
void Model3D_Clear(int32_t index);
bool Model3D_Exists(int32_t index);
// Commands, capacity (0, then 32 doubled) and recordings (tests).
int32_t Model3D_CommandCount(int32_t index);
int32_t Model3D_CommandCapacity(int32_t index);
int32_t Model3D_RecordCount(int32_t index);
// One command: kind 0..15 and its ten slots (floats; integer slots carry
// the integer's bits). False for a bad index or kind.
bool Model3D_AddCommand(int32_t index, int32_t kind, const float slots[kModelCommandSlots]);
bool Model3D_GetCommand(int32_t index, int32_t command, int32_t* kind, float slots[kModelCommandSlots]);

void Model3D_PrimitiveBegin(int32_t index, int32_t kind);
void Model3D_PrimitiveEnd(int32_t index);
void Model3D_AddVertex(int32_t index, float x, float y, float z);
void Model3D_AddVertexColour(int32_t index, float x, float y, float z, int32_t colour, float alpha);
void Model3D_AddVertexTexture(int32_t index, float x, float y, float z, float u, float v);
void Model3D_AddVertexTextureColour(int32_t index, float x, float y, float z, float u, float v, int32_t colour,
                                    float alpha);
void Model3D_AddVertexNormal(int32_t index, float x, float y, float z, float nx, float ny, float nz);
void Model3D_AddVertexNormalColour(int32_t index, float x, float y, float z, float nx, float ny, float nz,
                                   int32_t colour, float alpha);
void Model3D_AddVertexNormalTexture(int32_t index, float x, float y, float z, float nx, float ny, float nz, float u,
                                    float v);
void Model3D_AddVertexNormalTextureColour(int32_t index, float x, float y, float z, float nx, float ny, float nz,
                                          float u, float v, int32_t colour, float alpha);
// Shapes: kind 10 block, 14 wall, 15 floor (box and repeats), 11 cylinder
// and 12 cone (also closed and steps), 13 ellipsoid (also steps).
void Model3D_AddShape(int32_t index, int32_t kind, const float box[6], float hrepeat, float vrepeat, bool closed,
                      int32_t steps);

// Draws at (x, y, z) with the texture (value: its handle or id, -1 none).
void Model3D_Draw(int32_t index, float x, float y, float z, int64_t textureValue, TextureRef texture);

// The model file's text, and reading one (the model cleared first; false for
// a first line other than "100"). A bad line ends the reading, keeping the
// commands read before it.
bool Model3D_SaveText(int32_t index, std::string* out);
bool Model3D_LoadText(int32_t index, const char* data, size_t size);

void Model3D_FreeAll();

// Lights 0..7 (others ignored) and the ambient colour; colours 0xBBGGRR.
void Light_DefineDirection(int32_t light, float dx, float dy, float dz, uint32_t colour);
void Light_DefinePoint(int32_t light, float x, float y, float z, float range, uint32_t colour);
void Light_Enable(int32_t light, bool on);
void Light_DefineAmbient(uint32_t colour);
// The ambient colour word as last defined (0xFFFFFFFF before any), and the
// light table with the lit shaders' ambient colour back to their start.
uint32_t Light_AmbientWord();
void Light_Reset();
