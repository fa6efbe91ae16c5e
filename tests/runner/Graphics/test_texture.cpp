// Texture objects on the recording device: power-of-two padding with its
// edge copy, pages kept and uploaded on first use, uploads again after a
// device re-creation, 16-bit pixels, the stages and the white texture.
#include <cstring>
#include <vector>

#include "Memory/Memory_Manager.h"
#include "gpu_fixture.h"
#include "support/test_dialogs.h"

namespace {

using Texture = RecordingGraphics;

uint32_t At(const CTexture* t, int32_t x, int32_t y)
{
    uint32_t p;
    memcpy(&p, t->cpu + (static_cast<size_t>(y) * t->width + x) * 4, 4);
    return p;
}

TEST_F(Texture, SizesArePaddedToPowersOfTwo)
{
    struct Case {
        int32_t w, h;
        uint32_t flags;
        int32_t tw, th;
        bool cpu;
    } cases[] = {{100, 3000, 0, 128, 2048, true}, {3, 2, 0, 4, 2, true}, {100, 30, TEXTURE_EXACT_SIZE, 100, 30, false},
                 {0, 30, 0, 0, 0, false},         {1, 1, 0, 1, 1, true}};
    for (const Case& c : cases) {
        CTexture* t = Texture_Create(c.w, c.h, c.flags, TEXTURE_FORMAT_RGBA8);
        EXPECT_EQ(t->width, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(t->height, c.th) << c.w << "x" << c.h;
        EXPECT_EQ(t->cpu != nullptr, c.cpu) << c.w << "x" << c.h;
        Texture_Free(t);
    }
    EXPECT_EQ(Texture_PowerOfTwo(2049), 2048);
}

TEST_F(Texture, PaddingRepeatsTheLastColumnAndRow)
{
    const uint32_t pixels[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2
    TEXTURE_SIZE_INFO info;
    CTexture* t = Texture_CreateFromPixels(pixels, 3, 2, &info);
    EXPECT_EQ(info.width, 4);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(At(t, 3, 0), 3u);
    EXPECT_EQ(At(t, 3, 1), 6u);
    const uint32_t tall[3] = {7, 8, 9};  // 1 x 3 in a 1 x 4 texture
    CTexture* u = Texture_CreateFromPixels(tall, 1, 3, nullptr);
    EXPECT_EQ(At(u, 0, 3), 9u);
    const uint32_t both[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 3 x 3 in 4 x 4
    CTexture* v = Texture_CreateFromPixels(both, 3, 3, nullptr);
    EXPECT_EQ(At(v, 3, 3), 9u);
    EXPECT_EQ(At(v, 1, 3), 8u);
    EXPECT_EQ(At(v, 3, 1), 6u);
}

TEST_F(Texture, PagesAreUploadedWhenFirstBoundAndAgainOnANewDevice)
{
    // A "RAW " page of 2 x 2 32-bit pixels, a memory-manager block the texture owns.
    auto* page = static_cast<uint8_t*>(MEM_ALLOC(16 + 16));
    memcpy(page, "RAW ", 4);
    page[4] = 2;
    page[8] = 2;
    for (int i = 0; i < 16; ++i) page[16 + i] = static_cast<uint8_t>(i);
    TEXTURE_SIZE_INFO info;
    CTexture* t = Texture_CreateFromPage(page, 32, &info);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(info.bitsPerPixel, 32);
    EXPECT_EQ(t->gpu, nullptr);
    EXPECT_EQ(device.Count("CreateTexture"), 0);  // not until drawn
    Texture_SetStage(0, t);
    ASSERT_NE(t->gpu, nullptr);
    EXPECT_EQ(device.Count("CreateTexture"), 1);
    EXPECT_EQ((*device.TexturePixels(t->gpu->texture))[5], 5);
    Texture_SetStage(0, t);
    EXPECT_EQ(device.Count("CreateTexture"), 1);

    // A new device generation: the next use uploads again, and only textures in use.
    CTexture* unused = Texture_Create(8, 8, 0, TEXTURE_FORMAT_RGBA8);
    GR_SetDevice(&device);
    device.ClearLog();
    Texture_BindStage(0, t, true);
    EXPECT_EQ(device.Count("CreateTexture"), 1);
    EXPECT_EQ(unused->gpu, nullptr);
}

TEST_F(Texture, PagesWithWrongHeadersAreRefused)
{
    uint8_t short16[20] = {'R', 'A', 'W', ' ', 64, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Texture_CreateFromPage(short16, sizeof(short16), nullptr), nullptr);  // claims 64 x 64
    uint8_t junk[16] = {};
    EXPECT_EQ(Texture_CreateFromPage(junk, sizeof(junk), nullptr), nullptr);
}

TEST_F(Texture, SixteenBitTexturesHoldAndUploadSixteenBitPixels)
{
    auto* page = static_cast<uint8_t*>(MEM_ALLOC(16 + 8));
    memcpy(page, "RAW ", 4);
    page[4] = 2;
    page[8] = 2;
    page[12] = 1;  // 16-bit B4G4R4A4
    TEXTURE_SIZE_INFO info;
    CTexture* t = Texture_CreateFromPage(page, 24, &info);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, TEXTURE_FORMAT_BGRA4);
    EXPECT_EQ(info.bitsPerPixel, 16);

    CTexture* u = Texture_Create(2, 1, 0, TEXTURE_FORMAT_BGRA4);
    const uint8_t rgba[8] = {0xF0, 0x80, 0x10, 0xFF, 0, 0, 0, 0};
    uint32_t pixels[2];
    memcpy(pixels, rgba, 8);
    Texture_SetPixels(u, 2, 1, pixels);
    ASSERT_NE(u->gpu, nullptr);
    const std::vector<uint8_t>& up = *device.TexturePixels(u->gpu->texture);
    ASSERT_EQ(up.size(), 4u);  // 2 pixels of 2 bytes
    const uint16_t word = static_cast<uint16_t>(up[0] | up[1] << 8);
    EXPECT_EQ(word, 0xFF81);  // a 15, r 15, g 8, b 1
}

TEST_F(Texture, NoTextureBindsTheWhiteOne)
{
    Texture_ResetStages();
    ASSERT_FALSE(device.Draws().size());
    const CTexture* white = Texture_White();
    ASSERT_NE(white->gpu, nullptr);
    EXPECT_EQ(device.Count("SetTexture 7 " + std::to_string(static_cast<uint32_t>(white->gpu->texture))), 1);
    EXPECT_EQ(Texture_GetStage(0), nullptr);
    // A texture that cannot be made on the device shows white too, and the
    // failure is reported in a box (answered at once by the test hook).
    test_dialogs::ExpectDialogs dialogs;
    device.SetFailTextures(true);
    CTexture* t = Texture_Create(4, 4, 0, TEXTURE_FORMAT_RGBA8);
    Texture_SetStage(1, t);
    EXPECT_EQ(Texture_GetStage(1), nullptr);
    device.SetFailTextures(false);
    ASSERT_EQ(dialogs.Seen().size(), 1u);
    EXPECT_NE(dialogs.Seen()[0].text.find("Call: GR_D3D_Device->CreateTexture2D"), std::string::npos)
        << dialogs.Seen()[0].text;
}

TEST_F(Texture, AFreedTextureLeavesTheOpenBatchAndTheStages)
{
    CTexture* t = Texture_Create(4, 4, 0, TEXTURE_FORMAT_RGBA8);
    Texture_SetStage(2, t);
    VertexBuilder_Alloc(PR_TRIANGLELIST, t, kVertexFormatPCT, 3);
    Texture_Free(t);
    EXPECT_EQ(VertexBuilder_OpenTexture(), nullptr);
    EXPECT_EQ(Texture_GetStage(2), nullptr);
    VertexBuilder_Flush();
    EXPECT_EQ(device.Draws().size(), 1u);
}

TEST_F(Texture, TheBuiltinImageTableNamesItsBlock)
{
    // Two 1 x 1 "RAW " images; the second one ends the block.
    std::vector<uint8_t> table(4 + 16 + 20 + 20);
    table[0] = 2;
    for (int i = 0; i < 2; ++i) {
        table[4 + i * 8] = 20;
        table[8 + i * 8] = static_cast<uint8_t>(20 + i * 20);
        uint8_t* image = table.data() + 20 + i * 20;
        memcpy(image, "RAW ", 4);
        image[4] = 1;
        image[8] = 1;
    }
    GR_SetBuiltinImages(table.data());
    CTexture* second = GR_CreateBuiltinTexture(1);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(Texture_IsBuiltinImageData(second->page));
    EXPECT_TRUE(Texture_IsBuiltinImageData(table.data() + table.size() - 1));
    EXPECT_FALSE(Texture_IsBuiltinImageData(table.data() + table.size()));
    EXPECT_EQ(GR_CreateBuiltinTexture(2), nullptr);
    Texture_Free(second);  // the page is not the texture's to free
    GR_SetBuiltinImages(nullptr);
}

}  // namespace
