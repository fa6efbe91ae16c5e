// The audio system's two debug overlays: one line per playing source of the
// pool (flag 0x10 of the overlay word) and the sync group chosen with
// audio_sync_group_debug (0x20). They draw through an AudioOverlay, which the
// runner's debug overlay fills with its text and box drawing; tests record
// what would be drawn.
//
// Main thread, during drawing.
#pragma once

#include <cstdint>

constexpr uint32_t kAudioOverlaySources = 0x10;
constexpr uint32_t kAudioOverlaySyncGroup = 0x20;

class AudioOverlay {
public:
    virtual ~AudioOverlay() = default;
    virtual float TextWidth(const char* text) = 0;
    virtual float LineHeight() = 0;
    // Text in colour over its shadow (0xAARRGGBB).
    virtual void Text(float x, float y, const char* text, uint32_t colour, uint32_t shadow) = 0;
    virtual void Rectangle(float x, float y, float width, float height, uint32_t colour) = 0;
};

// One line per playing source: its name, its buffer, processed and queued
// counts, gain, sample offset, and a box per queued buffer.
void Audio_DebugDraw(AudioOverlay& overlay);
// The sync group chosen for display (nothing when none is).
void Audio_DrawSyncGroupDebug(AudioOverlay& overlay);
// Both, as the overlay flags word asks (nothing with the system off).
void Audio_DrawOverlays(AudioOverlay& overlay, uint32_t flags);
