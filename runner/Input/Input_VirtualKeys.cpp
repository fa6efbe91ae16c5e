#include "Input/Input_VirtualKeys.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Buffer/Buffer_Core.h"
#include "Buffer/Buffer_Record.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Exec.h"
#include "Code/Code_Value.h"
#include "Graphics/Graphics_DebugOverlay.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Input/Input_State.h"
#include "Input/Input_Views.h"
#include "Memory/Memory_Manager.h"

namespace {

VirtualKey* g_keys = nullptr;
int32_t g_count = 0;
uint32_t g_previousMask = 0;
char* g_texture = nullptr;

int32_t ConstantLow8(const char* name)
{
    RValue* value = Constant_Find(name);
    if (!value) return 0;
    return static_cast<int32_t>(static_cast<int64_t>(RValue_AsReal(value)) & 0xFF);
}

int32_t IniInt(void* ini, IniReadFn read, const char* section, const char* key)
{
    const char* v = read(ini, section, key);
    return v ? atoi(v) : 0;
}

void WriteS32(IBuffer* buffer, int32_t v)
{
    RValue value = RValue_Undefined();
    RValue_SetReal(&value, v);
    buffer->Write(BUFFER_S32, &value);
}
void WriteS16(IBuffer* buffer, int32_t v)
{
    RValue value = RValue_Undefined();
    RValue_SetReal(&value, v);
    buffer->Write(BUFFER_S16, &value);
}
int32_t Read(IBuffer* buffer, int type)
{
    RValue value = RValue_Undefined();
    buffer->Read(type, &value);
    const int32_t v = static_cast<int32_t>(RValue_AsReal(&value));
    RValue_SetUndefined(&value);
    return v;
}

}  // namespace

void IO_CreateVirtualKeys()
{
    IO_FreeVirtualKeys();
    g_count = kVirtualKeyCount;
    g_keys = static_cast<VirtualKey*>(MEM_ALLOC(sizeof(VirtualKey) * kVirtualKeyCount));
    memset(g_keys, 0, sizeof(VirtualKey) * kVirtualKeyCount);
    for (int i = 0; i < kVirtualKeyCount; ++i) g_keys[i].index = static_cast<uint16_t>(i);
    g_previousMask = 0;
}

void IO_FreeVirtualKeys()
{
    MEM_FREE(g_keys);
    g_keys = nullptr;
    MEM_FREE(g_texture);
    g_texture = nullptr;
    g_count = 0;
}

VirtualKey* IO_VirtualKeys() { return g_keys; }
int32_t IO_VirtualKeyCount() { return g_keys ? g_count : 0; }

VirtualKey* IO_AddVirtualKey()
{
    for (int32_t i = 0; i < IO_VirtualKeyCount(); ++i)
        if (g_keys[i].flags == 0) return &g_keys[i];
    return nullptr;
}

void IO_DeleteVirtualKey(int32_t index)
{
    if (index >= 0 && index < IO_VirtualKeyCount()) g_keys[index].flags = 0;
}

void IO_ResetVirtualKeyFlags()
{
    for (int32_t i = 0; i < IO_VirtualKeyCount(); ++i) g_keys[i].flags = 0;
}

void IO_LoadVirtualButtons(void* ini, IniReadFn read)
{
    if (!ini || !read) return;
    const int32_t n = IniInt(ini, read, "IO_VIRTUAL_BUTTONS", "NUM_BUTTONS");
    if (const char* texture = read(ini, "IO_VIRTUAL_BUTTONS", "TEXTURE")) {
        MEM_FREE(g_texture);
        g_texture = VM_StrDup(texture);
    }
    for (int32_t i = 0; i < n; ++i) {
        VirtualKey* entry = IO_AddVirtualKey();
        if (!entry) break;
        char section[32];
        snprintf(section, sizeof section, "IO_BUTTON_%d", i);
        entry->x1 = IniInt(ini, read, section, "X");
        entry->y1 = IniInt(ini, read, section, "Y");
        entry->w = IniInt(ini, read, section, "W");
        entry->h = IniInt(ini, read, section, "H");
        entry->u = IniInt(ini, read, section, "U");
        entry->v = IniInt(ini, read, section, "V");
        entry->x2 = entry->x1 + entry->w;
        entry->y2 = entry->y1 + entry->h;
        entry->key = 0;
        if (const char* key = read(ini, section, "KEY")) {
            if (strncmp(key, "VK_", 3) == 0) entry->key = ConstantLow8(key);
            else if (strncmp(key, "MB_", 3) == 0 || isspace(static_cast<unsigned char>(*key))) entry->key = 0;
            else entry->key = static_cast<unsigned char>(*key);
        }
        entry->mouseButton = 0;
        if (const char* button = read(ini, section, "BUTTON"))
            if (strncmp(button, "MB_", 3) == 0) entry->mouseButton = ConstantLow8(button);
        entry->flags = kVirtualKeyActive;
    }
}

void IO_UpdateVirtualKeys()
{
    if (!g_keys) return;
    uint32_t mask = 0;
    for (TouchPoint& touch : IO_TouchFrame) {
        if (!(touch.state & kTouchDown)) continue;
        float gx = 0, gy = 0;
        IO_WindowToGui(static_cast<float>(touch.x), static_cast<float>(touch.y), &gx, &gy);
        const int32_t x = static_cast<int32_t>(gx), y = static_cast<int32_t>(gy);
        for (int32_t i = 0; i < g_count && i < 32; ++i) {
            const VirtualKey& k = g_keys[i];
            if ((k.flags & kVirtualKeyActive) && x >= k.x1 && x < k.x2 && y >= k.y1 && y < k.y2)
                mask |= 1u << i;
        }
        touch.state = 0;
    }
    const uint32_t changed = mask ^ g_previousMask;
    InputState& s = IO_InputState;
    for (int32_t i = 0; i < g_count; ++i) {
        const VirtualKey& k = g_keys[i];
        if (!(k.flags & kVirtualKeyActive)) continue;
        const bool hit = i < 32 && (mask >> i & 1u);
        const bool edge = i < 32 && (changed >> i & 1u);
        uint8_t *held, *pressed, *released;
        if (k.key > 0 && k.key < kInputKeys) {
            held = &s.keyHeld[k.key];
            pressed = &s.keyPressed[k.key];
            released = &s.keyReleased[k.key];
        } else if (k.key == 0 && k.mouseButton >= 1 && k.mouseButton <= kInputButtons) {
            held = &s.mouseHeld[k.mouseButton - 1];
            pressed = &s.mousePressed[k.mouseButton - 1];
            released = &s.mouseReleased[k.mouseButton - 1];
        } else {
            continue;
        }
        *pressed |= hit && edge;
        *held |= hit && !edge;
        *released |= !hit && edge;
    }
    g_previousMask = mask;
}

VirtualKeyRect IO_VirtualKeyWindowRect(const VirtualKey& k, float guiWidth, float guiHeight, float windowWidth,
                                       float windowHeight, float offsetX, float offsetY)
{
    const float spanX = windowWidth - 2 * offsetX, spanY = windowHeight - 2 * offsetY;
    VirtualKeyRect r;
    r.left = static_cast<float>(k.x1) / guiWidth * spanX + offsetX;
    r.right = static_cast<float>(k.x2) / guiWidth * spanX + offsetX;
    r.top = static_cast<float>(k.y1) / guiHeight * spanY + offsetY;
    r.bottom = static_cast<float>(k.y2) / guiHeight * spanY + offsetY;
    return r;
}

void IO_DrawVirtualKeys()
{
    if (!g_keys) return;
    int32_t visible = 0;
    for (int32_t i = 0; i < g_count; ++i)
        if (g_keys[i].flags & kVirtualKeyVisible) ++visible;
    if (!visible) return;

    const InputViewServices& views = IO_GetViewServices();
    int32_t windowWidth = 0, windowHeight = 0;
    if (views.windowSize) views.windowSize(&windowWidth, &windowHeight);
    int32_t guiWidth = -1, guiHeight = -1;
    if (views.guiSize) views.guiSize(&guiWidth, &guiHeight);
    if (guiWidth < 0) guiWidth = windowWidth;
    if (guiHeight < 0) guiHeight = windowHeight;
    if (guiWidth <= 0 || guiHeight <= 0) return;  // no window to draw on
    int32_t left = 0, top = 0, right = windowWidth, bottom = windowHeight;
    if (views.gameArea) views.gameArea(&left, &top, &right, &bottom);

    DebugOverlay_SetupState();
    auto* v = static_cast<VertexPCT*>(VertexBuilder_Alloc(PR_TRIANGLELIST, nullptr, kVertexFormatPCT, 6 * visible));
    if (v) {
        for (int32_t i = 0; i < g_count; ++i) {
            if (!(g_keys[i].flags & kVirtualKeyVisible)) continue;
            const VirtualKeyRect r =
                IO_VirtualKeyWindowRect(g_keys[i], static_cast<float>(guiWidth), static_cast<float>(guiHeight),
                                        static_cast<float>(windowWidth), static_cast<float>(windowHeight),
                                        static_cast<float>(left), static_cast<float>(top));
            const float corner[6][2] = {{r.left, r.top},     {r.right, r.top},   {r.right, r.bottom},
                                        {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
            for (const auto& c : corner) *v++ = VertexPCT{0, 0, 0xFFFFFFFFu, c[0], c[1], 0.5f};
        }
    }
    DebugOverlay_RestoreState();
}

void IO_SerialiseVirtualKeys(IBuffer* buffer)
{
    WriteS32(buffer, kVirtualKeySaveTag);
    WriteS32(buffer, IO_VirtualKeyCount());
    for (int32_t i = 0; i < IO_VirtualKeyCount(); ++i) {
        const VirtualKey& k = g_keys[i];
        WriteS16(buffer, static_cast<int16_t>(k.flags));
        WriteS16(buffer, static_cast<int16_t>(k.index));
        for (int32_t v : {k.x1, k.y1, k.x2, k.y2, k.w, k.h, k.u, k.v, k.key, k.mouseButton}) WriteS32(buffer, v);
    }
}

bool IO_CheckVirtualKeys(IBuffer* buffer)
{
    RecordReader r(buffer);
    const int32_t start = buffer ? buffer->m_position : 0;
    const int32_t startAlign = buffer ? buffer->m_alignOffset : 0;
    if (r.S32() != kVirtualKeySaveTag) r.Fail();
    // Two 16-bit words and ten 32-bit values an entry.
    const int32_t count = r.Count(44, kVirtualKeyCount);
    for (int32_t i = 0; i < count && r.ok(); ++i) {
        r.S16();
        r.S16();
        for (int k = 0; k < 10; ++k) r.S32();
    }
    if (!r.ok() && buffer) {
        buffer->m_position = start;
        buffer->m_alignOffset = startAlign;
    }
    return r.ok();
}

bool IO_DeserialiseVirtualKeys(IBuffer* buffer)
{
    if (Read(buffer, BUFFER_S32) != kVirtualKeySaveTag) return false;
    const int32_t saved = Read(buffer, BUFFER_S32);
    if (!g_keys) IO_CreateVirtualKeys();
    // A count above the table is read no further than the table.
    const int32_t count = saved < 0 ? 0 : saved > kVirtualKeyCount ? kVirtualKeyCount : saved;
    g_count = count;
    for (int32_t i = 0; i < count; ++i) {
        VirtualKey& k = g_keys[i];
        k.flags = static_cast<uint16_t>(Read(buffer, BUFFER_S16));
        k.index = static_cast<uint16_t>(Read(buffer, BUFFER_S16));
        for (int32_t* v : {&k.x1, &k.y1, &k.x2, &k.y2, &k.w, &k.h, &k.u, &k.v, &k.key, &k.mouseButton})
            *v = Read(buffer, BUFFER_S32);
    }
    return true;
}
