// Virtual buttons: GUI rectangles that act as a key or a device 0 mouse
// button while a touch (here the left mouse button) lies inside them.
//
// 128 entries, from "options.ini" (sections "IO_VIRTUAL_BUTTONS" and
// "IO_BUTTON_%d", read at IO Init from the ini the game load opened) and
// from virtual_key_add; every entry is deleted when a room ends. After each commit the hit test ORs the
// buttons' states into IO_InputState: pressed on the first step of a touch,
// held from the second, released on the step after it ends. The hit mask is
// 32 bits, so only entries 0..31 can ever be hit.
//
// Main thread only.
#pragma once

#include <cstdint>

class IBuffer;

constexpr int kVirtualKeyCount = 128;
constexpr uint16_t kVirtualKeyActive = 1;
constexpr uint16_t kVirtualKeyVisible = 2;
constexpr int32_t kVirtualKeySaveTag = 851;

struct VirtualKey {
    uint16_t flags;
    uint16_t index;
    int32_t x1, y1, x2, y2;
    int32_t w, h;
    int32_t u, v;
    int32_t key;          // 0: the entry drives a mouse button
    int32_t mouseButton;  // 1..3
};

void IO_CreateVirtualKeys();
void IO_FreeVirtualKeys();
// The table (null before IO_Init) and its count.
VirtualKey* IO_VirtualKeys();
int32_t IO_VirtualKeyCount();
// The first free entry, or null when all are in use.
VirtualKey* IO_AddVirtualKey();
void IO_DeleteVirtualKey(int32_t index);
void IO_ResetVirtualKeyFlags();
// The ini's buttons; read gives a key's value or null.
using IniReadFn = const char* (*)(void* ini, const char* section, const char* key);
void IO_LoadVirtualButtons(void* ini, IniReadFn read);
void IO_UpdateVirtualKeys();
// The visible entries as plain white rectangles over the frame, their GUI
// rectangles scaled onto the game area of the window; once per frame after
// the step.
void IO_DrawVirtualKeys();
// Where a visible entry lands in the window: its GUI rectangle over a GUI
// of the given size, onto a window whose game area is offset by (offsetX,
// offsetY) on each side.
struct VirtualKeyRect {
    float left, top, right, bottom;
};
VirtualKeyRect IO_VirtualKeyWindowRect(const VirtualKey& key, float guiWidth, float guiHeight, float windowWidth,
                                       float windowHeight, float offsetX, float offsetY);
// The saved-game section; reading gives false (nothing read) without the
// tag. A saved count above the table is clamped to it.
void IO_SerialiseVirtualKeys(IBuffer* buffer);
bool IO_DeserialiseVirtualKeys(IBuffer* buffer);
// Reads the section as IO_DeserialiseVirtualKeys would, changing nothing:
// true (the position past it) when it holds the tag, a count the table can
// hold and whole entries; else false with the position as it was.
bool IO_CheckVirtualKeys(IBuffer* buffer);
