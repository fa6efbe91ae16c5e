/*
 * Moves pixels between GPU textures and CPU blocks of four bytes per pixel, builds bitmaps from
 * such blocks and converts colours. A screen grab is limited to the view, mapped to back buffer
 * coordinates, read through the texture reader and copied into a bitmap. Texture reads, writes and
 * copies flush the vertex builder first, so geometry queued earlier is drawn before the pixels are
 * touched. Blocks returned here belong to the caller, who releases them with MEM_FREE.
 */
#include "Graphics/Graphics_Readback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Graphics/Graphics_Viewport.h"
#include "Memory/Memory_Manager.h"

namespace {

// The part of a width x height rectangle at (x, y) inside a texture of
// size (tw, th): where it starts in the texture and in the block, and how
// much of it there is.
struct Clip {
    int32_t srcX = 0, srcY = 0, dstX = 0, dstY = 0, width = 0, height = 0;
};

// Cuts the low edges first, then the high ones. With tw 5, x -3 and width 10, the left cut gives
// dstX 3, srcX 0 and width 7, and the right cut leaves width 5. A rectangle that misses the
// texture ends with a width or height of zero or less, which callers must test before using the
// result.
Clip ClipTo(int32_t tw, int32_t th, int32_t x, int32_t y, int32_t width, int32_t height)
{
    Clip c;
    c.srcX = x, c.srcY = y, c.width = width, c.height = height;
    if (x < 0) {
        c.dstX = -x;
        c.width += x;
        c.srcX = 0;
    }
    if (y < 0) {
        c.dstY = -y;
        c.height += y;
        c.srcY = 0;
    }
    if (c.srcX + c.width > tw) c.width = tw - c.srcX;
    if (c.srcY + c.height > th) c.height = th - c.srcY;
    return c;
}

// Adding 0.5 before the truncation rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. The clamp
// catches channels outside 0..1.
int32_t Byte(float channel)
{
    const int32_t b = static_cast<int32_t>(channel * 255.0f + 0.5f);
    return std::clamp(b, 0, 255);
}

}  // namespace

// Gives a block of the full size asked for, even when only part of the rectangle lies in the
// texture; the visible part is then placed at its offset within the block.
uint8_t* GR_Texture_ReadPixels(CTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height)
{
    GpuDevice* device = GR_Device();
    if (!device || !texture || width <= 0 || height <= 0) return nullptr;
    // No image is larger than a texture: a rectangle past that is refused
    // before its block is asked for.
    const int32_t largest = GR_Texture_LargestSide();
    if (width > largest || height > largest) return nullptr;
    VertexBuilder_Flush();
    const Clip c = ClipTo(texture->width, texture->height, x, y, width, height);
    if (c.width <= 0 || c.height <= 0) return nullptr;
    Texture_Prepare(texture);
    if (!texture->gpu) return nullptr;
    // A rectangle inside the texture is read straight into the block; only a
    // clipped one needs the rows apart. Memory that runs out gives null.
    const bool whole = c.width == width && c.height == height;
    // The products are taken in size_t, since width x height x 4 could pass the range of int32_t.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
    auto* rows = whole ? block : static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 4));
    if (!block || !rows || !device->ReadPixels(texture->gpu->texture, c.srcX, c.srcY, c.width, c.height, rows)) {
        // In the unclipped case rows and block are the same memory, so it must be freed only once.
        if (rows != block) MEM_FREE(rows);
        MEM_FREE(block);
        return nullptr;
    }
    if (whole) return block;
    // Rows arrive tightly packed at the clipped width but are spread out at the full width. With
    // width 4, dstX 1 and dstY 2, the first row lands at byte (2 x 4 + 1) x 4 = 36.
    const size_t rowBytes = static_cast<size_t>(c.width) * 4;
    for (int32_t i = 0; i < c.height; ++i)
        std::memcpy(block + (static_cast<size_t>(c.dstY + i) * static_cast<size_t>(width) + static_cast<size_t>(c.dstX)) * 4,
                    rows + static_cast<size_t>(i) * rowBytes, rowBytes);
    MEM_FREE(rows);
    return block;
}

void GR_Texture_WritePixels(const uint8_t* block, CTexture* texture, int32_t x, int32_t y, int32_t width,
                            int32_t height)
{
    GpuDevice* device = GR_Device();
    if (!device || !texture || !block || width <= 0 || height <= 0) return;
    VertexBuilder_Flush();
    const Clip c = ClipTo(texture->width, texture->height, x, y, width, height);
    if (c.width <= 0 || c.height <= 0) return;
    Texture_Prepare(texture);
    if (!texture->gpu) return;
    // The upload starts at the first pixel that survives the clip, while the pitch stays that of
    // the full block, so columns cut off at either side are stepped over on each row.
    const uint8_t* first = block + (static_cast<size_t>(c.dstY) * static_cast<size_t>(width) + static_cast<size_t>(c.dstX)) * 4;
    device->UpdateTexture(texture->gpu->texture, c.srcX, c.srcY, c.width, c.height, first, width * 4);
}

// Copies by drawing the source as a quad. Only the destination's width and height are read here,
// to set up a projection in which one unit is one of its pixels.
void GR_CopyTextureRegion(CTexture* destination, int32_t x, int32_t y, CTexture* source, int32_t sourceX,
                          int32_t sourceY, int32_t width, int32_t height)
{
    if (!GR_Device() || !destination || !source || source->width <= 0 || source->height <= 0) return;
    // Pending geometry must go out under the old matrices before they are replaced below.
    VertexBuilder_Flush();
    Matrix44 saved[3];
    for (int32_t slot = 0; slot < 3; ++slot) GR_Matrix_Get(slot, saved[slot]);
    const ViewArea area = GR_GetViewArea();
    GR_SetViewProjection(0, 0, static_cast<float>(destination->width), static_cast<float>(destination->height), 0);
    Matrix44 identity;
    identity.SetIdentity();
    GR_Matrix_Set(MATRIX_WORLD, identity);
    const float sw = static_cast<float>(source->width), sh = static_cast<float>(source->height);
    // Texture coordinates are fractions of the source size: with a source 256 wide, sourceX 64 and
    // width 128, u runs from 0.25 to 0.75.
    const float u0 = static_cast<float>(sourceX) / sw, v0 = static_cast<float>(sourceY) / sh;
    const float u1 = static_cast<float>(sourceX + width) / sw, v1 = static_cast<float>(sourceY + height) / sh;
    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const float x1 = x0 + static_cast<float>(width), y1 = y0 + static_cast<float>(height);
    // If no vertices can be reserved the quad is skipped, but the state below is still restored.
    if (auto* v = static_cast<VertexPCT*>(VertexBuilder_Alloc(PR_TRIANGLELIST, source, kVertexFormatPCT, 6))) {
        v[0] = VertexPCT{u0, v0, 0xFFFFFFFFu, x0, y0, 0};
        v[1] = VertexPCT{u1, v0, 0xFFFFFFFFu, x1, y0, 0};
        v[2] = VertexPCT{u1, v1, 0xFFFFFFFFu, x1, y1, 0};
        v[3] = v[2];
        v[4] = VertexPCT{u0, v1, 0xFFFFFFFFu, x0, y1, 0};
        v[5] = v[0];
    }
    // The quad has to be sent while the temporary matrices are set; restoring them first would
    // draw it in the wrong place.
    VertexBuilder_Flush();
    for (int32_t slot = 0; slot < 3; ++slot) GR_Matrix_Set(slot, saved[slot]);
    GR_SetViewBounds(area.x, area.y, area.width, area.height, area.angle);
    const ViewRect vp = GR_GetViewport();
    GR_ApplyViewport(vp.x, vp.y, vp.width, vp.height);
}

// Maps the corner from room to back buffer coordinates, but takes the size as pixels. With a back
// buffer 1280 wide and a room 640 wide, x 100 becomes 1280 / 640 x 100 = 200. The size is trimmed
// through the pointers, and the caller must use the trimmed values, since they give the row length
// of the block.
uint8_t* GR_ReadScreenRegion(int32_t screenWidth, int32_t screenHeight, int32_t x, int32_t y, int32_t* widthInOut,
                             int32_t* heightInOut)
{
    int32_t& width = *widthInOut;
    int32_t& height = *heightInOut;
    if (!GR_Device()) return nullptr;
    VertexBuilder_Flush();
    int32_t roomWidth = 0, roomHeight = 0;
    GR_RoomSize(&roomWidth, &roomHeight);
    // A room without a positive size falls back to the screen size, which also avoids a division
    // by zero when that size is positive.
    const float rw = static_cast<float>(roomWidth > 0 ? roomWidth : screenWidth);
    const float rh = static_cast<float>(roomHeight > 0 ? roomHeight : screenHeight);
    int32_t X = static_cast<int32_t>(static_cast<float>(GR_GetBackBufferWidth()) / rw * static_cast<float>(x) + 0.5f);
    int32_t Y = static_cast<int32_t>(static_cast<float>(GR_GetBackBufferHeight()) / rh * static_cast<float>(y) + 0.5f);
    X = std::max(X, 0);
    Y = std::max(Y, 0);
    if (X + width > screenWidth) width = screenWidth - X;
    if (Y + height > screenHeight) height = screenHeight - Y;
    if (width < 1 || height < 1) return nullptr;
    return GR_Texture_ReadPixels(Texture_BackBuffer(), X, Y, width, height);
}

// A failed read also gives 0, so the result cannot be told apart from a pixel whose four bytes are
// zero.
uint32_t GR_ReadScreenPixel(int32_t x, int32_t y)
{
    int32_t w = 0, h = 0;
    GR_GetScreenSize(&w, &h);
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;  // outside the screen: no pixel, never the nearest one
    int32_t rw = 1, rh = 1;
    uint8_t* block = GR_ReadScreenRegion(w, h, x, y, &rw, &rh);
    if (!block) return 0;
    uint32_t word;
    std::memcpy(&word, block, 4);
    MEM_FREE(block);
    return word;
}

void Pixels_SetOpaque(uint8_t* block, int32_t width, int32_t height)
{
    if (!block || width <= 0 || height <= 0) return;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) block[i * 4 + 3] = 0xFF;
}

// The block must hold tightly packed rows of width x 4 bytes and stays the caller's. Each row is
// locked for its own address, so the bitmap's row spacing need not match the block's.
TBitmap* GR_BitmapFromPixels(const uint8_t* block, int32_t width, int32_t height)
{
    if (!block || width <= 0 || height <= 0) return nullptr;
    TBitmap* bitmap = TBitmap_Create();
    bitmap->SetFormat(kBitmap32);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* dst = nullptr;
        bitmap->Lock(row, &dst, nullptr);
        if (!dst) {
            // No memory for the pixels: no bitmap, never a blank or partial one.
            bitmap->Unlock();
            Mem_Delete(bitmap);
            return nullptr;
        }
        std::memcpy(dst, block + static_cast<size_t>(row) * static_cast<size_t>(width) * 4, static_cast<size_t>(width) * 4);
    }
    bitmap->Unlock();
    return bitmap;
}

TBitmap* GR_GrabScreen(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const IntBounds v = GR_GetViewBounds();
    const int32_t vw = v.right - v.left, vh = v.bottom - v.top;
    // Moving a negative corner to 0 does not shorten the rectangle: x -10 with width 50 becomes x
    // 0 with width 50, limited only by the view's far edge.
    x = std::max(x, 0);
    y = std::max(y, 0);
    width = std::min(width, vw - x);
    height = std::min(height, vh - y);
    if (width < 1 || height < 1) return nullptr;
    // The size goes in by address because it may shrink again; the bitmap must be built with the
    // size that comes back.
    uint8_t* block = GR_ReadScreenRegion(vw, vh, x, y, &width, &height);
    if (!block) return nullptr;
    TBitmap* bitmap = GR_BitmapFromPixels(block, width, height);
    MEM_FREE(block);
    return bitmap;
}

// Red sits in the low byte: (255, 128, 0) gives 0x0080FF.
uint32_t Colour_FromRGB(uint8_t red, uint8_t green, uint8_t blue)
{
    return static_cast<uint32_t>(blue) << 16 | static_cast<uint32_t>(green) << 8 | red;
}

uint32_t Colour_HSVToRGB(uint8_t hue, uint8_t saturation, uint8_t value)
{
    const float s = static_cast<float>(saturation) / 255.0f, v = static_cast<float>(value) / 255.0f;
    if (s == 0.0f) return Colour_FromRGB(static_cast<uint8_t>(Byte(v)), static_cast<uint8_t>(Byte(v)), static_cast<uint8_t>(Byte(v)));
    float h = static_cast<float>(hue) * 360.0f / 255.0f;
    // Hue 255 maps to exactly 360 degrees and wraps to red; left alone it would reach the default
    // case with f 0 and give magenta.
    if (h == 360.0f) h = 0;
    h /= 60.0f;
    // The whole part picks one of six 60-degree sectors and f is the position inside it. Hue 85 is
    // 120 degrees, so i is 2 and f is 0; at full saturation and value, p and t are 0 and the
    // result is pure green.
    const int32_t i = static_cast<int32_t>(h);
    const float f = h - static_cast<float>(i);
    const float p = (1 - s) * v, q = (1 - f * s) * v, t = (1 - (1 - f) * s) * v;
    float r, g, b;
    switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    return Colour_FromRGB(static_cast<uint8_t>(Byte(r)), static_cast<uint8_t>(Byte(g)), static_cast<uint8_t>(Byte(b)));
}

void Colour_ToHSV(uint32_t colour, uint8_t* hue, uint8_t* saturation, uint8_t* value)
{
    const float r = static_cast<float>(colour & 0xFF) / 255.0f, g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    float h = 0, s = 0;
    // Black skips the division by mx, and greys skip the one by d, so their hue stays 0.
    if (mx != 0) {
        s = (mx - mn) / mx;
        if (s != 0) {
            const float d = mx - mn;
            // The largest channel picks the base angle, with red winning ties. Pure blue gives 240
            // degrees, stored as 240 x 255 / 360 = 170; magenta gives -60, which is raised to 300.
            if (r == mx) h = (g - b) * 60.0f / d;
            else if (g != mx) h = (r - g) * 60.0f / d + 240.0f;
            else h = (b - r) * 60.0f / d + 120.0f;
            if (h < 0) h += 360.0f;
        }
    }
    *value = static_cast<uint8_t>(Byte(mx));
    *saturation = static_cast<uint8_t>(Byte(s));
    *hue = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(h * 255.0f / 360.0f + 0.5f), 0, 255));
}

// The loop stops after three channels, so the top byte of the result is 0 whatever a and b hold
// there.
uint32_t Colour_Merge(uint32_t a, uint32_t b, float amount)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float ca = static_cast<float>((a >> shift) & 0xFF), cb = static_cast<float>((b >> shift) & 0xFF);
        const float c = ca * (1.0f - amount) + cb * amount;
        // In the default rounding mode ties go to the even number: 127.5 becomes 128 and 0.5
        // becomes 0. The amount is not clamped, and the mask keeps only the low byte: from 0 to
        // 255 with amount 2 gives 510, stored as 254.
        const auto n = static_cast<int64_t>(std::nearbyint(c));
        out |= (static_cast<uint32_t>(n) & 0xFF) << shift;
    }
    return out;
}
