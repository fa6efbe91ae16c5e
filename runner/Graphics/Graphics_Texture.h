// Texture objects, their lazy uploads and the eight sampler stages.
//
// A CTexture comes from a texture page of the archive ("RAW " or PNG bytes,
// kept where they are and decoded at the first upload), from 32-bit pixels
// in memory (a CPU copy, padded to powers of two with a one-pixel copy of
// the image's last column and row so bilinear filtering at the border never
// reads the empty padding), or is an empty render target. Its GPU copy is
// made the first time it is needed and again whenever the device has been
// re-created since (Graphics_Device.h counts generations).
//
// "RAW " page: "RAW ", u32 width, u32 height, u32 format (1: 16-bit
// B4G4R4A4, else 32-bit RGBA), then the rows. Format codes: 6 RGBA8,
// 11 B4G4R4A4 (16 bits: its CPU copy holds 16-bit words), 9 R16F, 10 R32F;
// 1..5 (block-compressed) and 7, 8, 12 and above cannot be made.
//
// Two special textures: the 16 x 16 white texture that every stage shows
// when no texture is bound (a GL texture of nothing would sample black),
// and the off-screen back buffer every frame is drawn into.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "GPU/GPU_Device.h"

enum : int32_t {
    TEXTURE_FORMAT_RGBA8 = 6,
    TEXTURE_FORMAT_R16F = 9,
    TEXTURE_FORMAT_R32F = 10,
    TEXTURE_FORMAT_BGRA4 = 11,
};
// Texture_Create flag: exact size, no CPU copy.
constexpr uint32_t TEXTURE_EXACT_SIZE = 2;

struct CTextureGPU {
    GpuTexture texture = GpuTexture::None;       // sampled
    GpuTexture multisampled = GpuTexture::None;  // the render-target colour when multisampled
    GpuTexture depth = GpuTexture::None;         // a render target's depth-stencil
    bool renderTarget = false;
    bool resolvePending = false;
    int32_t generation = 0;
};

struct CTexture {
    int32_t format = TEXTURE_FORMAT_RGBA8;
    int32_t width = 0;
    int32_t height = 0;
    CTextureGPU* gpu = nullptr;
    uint8_t* cpu = nullptr;              // width x height x 4 + 16 bytes
    const uint8_t* page = nullptr;       // the bytes it was made from
    size_t pageSize = 0;
    CTexture* prev = nullptr;            // the list of all textures, newest first
    CTexture* next = nullptr;
};

struct TEXTURE_SIZE_INFO {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 32;
    int32_t format = TEXTURE_FORMAT_RGBA8;
};

// The smallest power of two from 1 to 2048 that holds n (2048 above).
int32_t Texture_PowerOfTwo(int32_t n);
inline int32_t Texture_GetMaxSize() { return 2048; }

CTexture* Texture_Create(int32_t width, int32_t height, uint32_t flags, int32_t format);
CTexture* Texture_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height, TEXTURE_SIZE_INFO* info);
// Null for data that is neither "RAW " nor PNG.
CTexture* Texture_CreateFromPage(const uint8_t* page, size_t size, TEXTURE_SIZE_INFO* info);
// Pixels are 32-bit RGBA rows of width w (a format-11 texture converts them).
bool Texture_SetPixels(CTexture* texture, int32_t w, int32_t h, const uint32_t* pixels);
void Texture_Upload(CTexture* texture);
void Texture_Prepare(CTexture* texture);
void Texture_PrepareExt(CTexture* texture, bool resolve);
bool Texture_UpdateRegion(CTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
void Texture_ReleaseGPU(CTexture* texture);
void Texture_Flush(CTexture* texture);
void Texture_FlushAll();
// False (nothing freed) for a render target that is bound deeper in the
// target stack, which is reported.
bool Texture_Free(CTexture* texture);
// Marks a render target drawn into, so its next sampling resolves it first.
void Texture_MarkDrawn(CTexture* texture);

// Stage binding: stages 0..7; none binds the white texture.
void Texture_SetStage(int32_t stage, CTexture* texture);
void Texture_BindStage(int32_t stage, CTexture* texture, bool force);
void Texture_ResetStages();
CTexture* Texture_GetStage(int32_t stage);
int32_t Texture_StageBindings();

void Texture_CreateWhite();
void Texture_CreateWhiteAndBackBuffer();
void Texture_RecreateBackBuffer();
void Texture_FreeWhiteAndBackBuffer();
CTexture* Texture_White();
CTexture* Texture_BackBuffer();
// The back buffer size the display layer sets before (re)creating it.
void Texture_SetBackBufferSize(int32_t width, int32_t height);
// The multisample count render targets are made with (0 or 1: none).
void Texture_SetAntiAliasLevel(int32_t level);

// The built-in image table: u32 count, then count {u32 size, u32 offset from
// the table start} records; each image is page data.
void GR_SetBuiltinImages(const uint8_t* table);
CTexture* GR_CreateBuiltinTexture(int32_t n);
bool Texture_IsBuiltinImageData(const void* address);

// What the render-target stack (surfaces) tells the texture layer.
struct TextureTargetHooks {
    // The texture is a colour or depth target of the current level above 0.
    bool (*isCurrentTarget)(const CTexture* texture) = nullptr;
    // The texture is a colour target at any level.
    bool (*isAnyTarget)(const CTexture* texture) = nullptr;
    // Takes the texture out of every level.
    void (*removeTarget)(const CTexture* texture) = nullptr;
};
void Texture_SetTargetHooks(const TextureTargetHooks& hooks);

// Every texture freed (shutdown).
void Texture_FreeAll();
int32_t Texture_Count();
