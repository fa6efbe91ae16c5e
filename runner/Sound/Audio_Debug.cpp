/*
 * Draws audio state as text and boxes through the overlay interface, reading it afresh from the
 * device on each call and changing nothing. The flags word selects the parts: a table with one row
 * per playing source, built here, and the sync group display, which the ogg player draws itself.
 */
#include "Sound/Audio_Debug.h"

#include <algorithm>
#include <cstdio>

#include "Audio/Platform_Audio.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"

namespace {

constexpr uint32_t kWhite = 0xffffffffu;
constexpr uint32_t kSourceShadow = 0x0ff00000u;
constexpr uint32_t kMarker = 0xff0000ffu;
// The most queued buffers a line names (more boxes are labelled 0).
constexpr int32_t kShownBuffers = 64;

}  // namespace

// Columns are placed by the measured widths of sample texts, so they follow the overlay's font. A
// row is drawn only for a playing source, and y advances only then, which leaves no gaps.
void Audio_DebugDraw(AudioOverlay& overlay)
{
    AudioDevice* device = Audio_Device();
    if (!device) return;
    const float w3 = overlay.TextWidth("MMM");
    const float w5 = overlay.TextWidth("MMMMM");
    const float w8 = overlay.TextWidth("MMMMMMMM");
    const float lineHeight = overlay.LineHeight();
    float y = 100;
    char text[32];
    const int32_t count = Audio_SourceCount();
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t source = Audio_SourceName(i);
        if (device->SourceState(source) != AudioSourceState::Playing) continue;
        const int32_t queued = device->BuffersQueued(source);
        const int32_t processed = device->BuffersProcessed(source);
        const uint32_t buffer = device->SourceBuffer(source);
        const float gain = device->GetSourceFloat(source, AudioSourceFloat::Gain);
        const float offset = device->GetSourceFloat(source, AudioSourceFloat::SampleOffset);
        AudioBufferInfo info;
        // The size check also protects the marker calculation below, which divides by it.
        const bool known = buffer != AUDIO_NO_BUFFER && device->BufferInfo(buffer, &info) && info.size > 0;
        float x = 10;
        snprintf(text, sizeof text, "%d", static_cast<int>(source));
        overlay.Text(x, y, text, kWhite, kSourceShadow);
        snprintf(text, sizeof text, "%d", static_cast<int>(buffer));
        overlay.Text(w8 + 10, y, text, kWhite, kSourceShadow);
        x = 2 * w8 + 10;
        snprintf(text, sizeof text, "%d", static_cast<int>(processed));
        overlay.Text(x, y, text, kWhite, kSourceShadow);
        x += w3;
        snprintf(text, sizeof text, "%d", static_cast<int>(queued));
        overlay.Text(x, y, text, kWhite, kSourceShadow);
        x += w3;
        // Shown as 16.16 fixed point: a gain of 0.5 prints as 32768.
        snprintf(text, sizeof text, "%d", static_cast<int>(gain * 65536.0f));
        overlay.Text(x, y, text, kWhite, kSourceShadow);
        x += w5;
        // Whole samples in hexadecimal: 44100 prints as 0000ac44.
        snprintf(text, sizeof text, "%08x", static_cast<unsigned>(offset));
        overlay.Text(x, y, text, kWhite, kSourceShadow);
        x += w8;
        // A box per queued buffer, labelled with its name; the play marker
        // sits in the box of the buffer playing (the first when it is not
        // in the queue).
        uint32_t names[kShownBuffers];
        // Capped again in case the device reports more buffers than fit, so names is never read
        // past its end.
        const int32_t listed = std::min(device->QueuedBuffers(source, kShownBuffers, names), kShownBuffers);
        int32_t playing = 0;
        for (int32_t b = 0; b < std::min(queued, listed); ++b)
            if (names[b] == buffer) {
                playing = b;
                break;
            }
        for (int32_t b = 0; b < queued; ++b) {
            // Boxes are 100 wide and start 105 apart, which leaves a gap of 5.
            const float left = x + 105.0f * b;
            overlay.Rectangle(left, y, 100, lineHeight, kWhite);
            // Past the listed names, the first box falls back to the source's current buffer and
            // later ones to the no-buffer name.
            snprintf(text, sizeof text, "%d", static_cast<int>(b < listed ? names[b] : (b == 0 ? buffer : AUDIO_NO_BUFFER)));
            overlay.Text(left + 40, y, text, kWhite, kSourceShadow);
            // The sample offset becomes a byte offset and then a share of the box: sample 22050 of
            // 16-bit mono in an 88200 byte buffer gives 100 * 22050 * 2 / 88200 = 50, the middle.
            if (b == playing && known)
                overlay.Rectangle(left + 100.0f * offset * (info.bits / 8) * info.channels / info.size, y, 1,
                                  lineHeight, kMarker);
        }
        y += lineHeight;
    }
}

void Audio_DrawSyncGroupDebug(AudioOverlay& overlay) { Audio_Ogg().DrawSyncDebug(overlay); }

void Audio_DrawOverlays(AudioOverlay& overlay, uint32_t flags)
{
    if (!Audio_IsOn()) return;
    if (flags & kAudioOverlaySources) Audio_DebugDraw(overlay);
    if (flags & kAudioOverlaySyncGroup) Audio_DrawSyncGroupDebug(overlay);
}
