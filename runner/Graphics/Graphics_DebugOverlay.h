// The debug overlay ("-debug"): named timing markers of each frame drawn as
// coloured bars over the finished frame, a frame-rate line, the
// information panel, and the minimum, maximum and average frame rates
// printed at the end of the run. Its own small text renderer draws from the
// 256 x 128 built-in character image, which is also the built-in font.
//
// Flags (the runner's overlay flags word): 1 information panel, 2 frame
// bars and the frame-rate line, 8 the panel's menu; 0x10 and 0x20 belong to
// the displays drawn through the drawMore hook.
//
// Characters outside the image's table (below 32 or above 136) advance by
// nothing and draw nothing.
//
// Main thread only, inside the frame bracket.
#pragma once

#include <cstdint>

constexpr int32_t kOverlayMaxMarkers = 1024;

struct DebugOverlayHooks {
    int64_t (*clock)() = nullptr;           // microseconds; null: the steady clock
    uint32_t (*flags)() = nullptr;          // null: 0 (nothing drawn)
    void (*setFlags)(uint32_t) = nullptr;
    const char* (*gameName)() = nullptr;    // null: no game line
    bool (*paused)() = nullptr;             // the debugger holds the game
    // Other modules' displays, drawn after the overlay's own with its state
    // set up (the audio displays, flags 0x10 and 0x20).
    void (*drawMore)(uint32_t flags) = nullptr;
};
void DebugOverlay_SetHooks(const DebugOverlayHooks& hooks);

// Device start: the character texture (made once) and the bar span.
void DebugOverlay_Init();
// The texture id of the character image (-1 before Init or without it).
int32_t DebugOverlay_Texture();
void DebugOverlay_BeginFrame();
void DebugOverlay_BeginTiming(uint32_t colour, const char* name);
void DebugOverlay_EndTiming();
void DebugOverlay_Draw();
void DebugOverlay_PrintFPSReport();
// Game end: the texture forgotten, the figures back to their start.
void DebugOverlay_Reset();

struct DebugOverlayMarker {
    int64_t start = 0, end = 0;
    uint32_t colour = 0;
    const char* name = "";
};
int32_t DebugOverlay_MarkerCount();
const DebugOverlayMarker* DebugOverlay_Marker(int32_t index);
void DebugOverlay_GetFPS(int32_t* minimum, int32_t* maximum, int32_t* average);

void DebugOverlay_SetupState();
void DebugOverlay_RestoreState();
void DebugOverlay_DrawRect(float x, float y, float width, float height, uint32_t colour);
// The distance advanced.
float DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text,
                            int32_t maximum);
float DebugOverlay_PrintShadowed(float x, float y, uint32_t shadow, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
void DebugOverlay_PrintCentred(float y, float width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int32_t DebugOverlay_TextWidth(const char* text, int32_t maximum);
