// Helpers of the sprite, background and font tests: images drawn as rows of
// text, and a recording stand-in for the renderer's texture table and quad
// routines that logs every call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Quad.h"
#include "Memory/Memory_Manager.h"

// A 32-bit bitmap of rows of text: '.' transparent, 'X' opaque white, a
// digit d alpha d x 28 (white), 'R' opaque red.
inline TBitmap* BitmapOf(const std::vector<std::string>& rows)
{
    // The first row sets the width, so there must be at least one row, and none may be shorter
    // than the first.
    const auto h = static_cast<int32_t>(rows.size());
    const auto w = static_cast<int32_t>(rows[0].size());
    TBitmap* b = TBitmap_Create();
    // Format and size come before Lock, which hands out the memory and the pitch that follow from
    // them.
    b->SetFormat(kBitmap32);
    b->SetWidth(w);
    b->SetHeight(h);
    int32_t pitch = 0;
    uint8_t* base = b->Lock(0, nullptr, &pitch);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const char c = rows[y][x];
            uint32_t word = 0;
            if (c == 'X') word = 0xFFFFFFFFu;
            else if (c == 'R') word = 0xFFFF0000u;
            else if (c >= '0' && c <= '9') word = (static_cast<uint32_t>(c - '0') * 28u) << 24 | 0xFFFFFFu;
            // Rows are stepped by the pitch in bytes, which need not equal 4 * w. The word has
            // alpha in its top byte: '5' gives 5 x 28 = 140, so 0x8CFFFFFF, and '9' gives 252,
            // which still fits.
            memcpy(base + static_cast<size_t>(y) * pitch + 4 * x, &word, 4);
        }
    }
    // The caller owns the bitmap and frees it with Mem_Delete.
    return b;
}

// One call the quad routines received.
struct QuadCall {
    // Page routines fill entry and leave id at -1; texture routines and glyphs fill id and leave
    // entry null. What a routine does not record keeps its default, so a default does not prove
    // that such a value was passed.
    std::string routine;
    const TPAG_ENTRY* entry = nullptr;
    int32_t id = -1;
    float x = 0, y = 0, xscale = 1, yscale = 1, angle = 0;
    float xorig = 0, yorig = 0;
    uint32_t colour = 0;
    float alpha = 0;
    // The last three arrays are filled by glyph quads only.
    float corners[8] = {};
    float uv[4] = {};
    uint32_t colours[4] = {};
};

// The recording renderer: textures are numbered from 0 and remember their
// size; texel sizes are 1 / 1024 for the glyph cache and 1 / 256 otherwise;
// textures made with a CPU copy hold one. Installed for its lifetime.
struct RecordingQuads {
    // The services are lambdas without captures, so they cannot hold a pointer to the recorder and
    // find it here. For the same reason only one recorder may exist at a time: a second would take
    // over the calls, and its end would leave the first without any.
    static RecordingQuads*& Current()
    {
        static RecordingQuads* current = nullptr;
        return current;
    }
    struct Texture {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint32_t> cpu;
        // Freeing only clears this flag. The element stays in the vector, so the numbers of later
        // textures do not shift.
        bool live = true;
        int32_t updates = 0;
    };
    std::vector<QuadCall> calls;
    std::vector<Texture> textures;
    int32_t flushes = 0;
    // One list for all kinds of event, so a test can check their order, such as a batch flushed
    // before an update.
    std::vector<std::string> events;  // "prepare 3", "flush 3", "free 3", "batch", "update 2"
    CullServices savedCull;
    // While this is false the bounds service answers that there is no view; a test of culling sets
    // it and then its own bounds.
    bool cull = false;
    int32_t bounds[4] = {0, 0, 640, 480};
    bool override = false;
    bool cornerIds = false;

    RecordingQuads()
    {
        // Set before the services go in, since each of them reads it.
        Current() = this;
        QuadServices q;
        q.addFromBitmap = [](const CBitmap32* b) { return Current()->Add(b->GetWidth(), b->GetHeight(), false); };
        q.addFromAlpha = [](int32_t w, int32_t h, const uint8_t*) { return Current()->Add(w, h, false); };
        q.addWithCpuCopy = [](int32_t w, int32_t h) { return Current()->Add(w, h, true); };
        // The event is logged even for a number out of range, so a stray free shows up in the log.
        q.free = [](int32_t id) {
            Current()->events.push_back("free " + std::to_string(id));
            if (id >= 0 && id < static_cast<int32_t>(Current()->textures.size())) Current()->textures[id].live = false;
        };
        q.exists = [](int32_t id) { return id >= 0 && id < static_cast<int32_t>(Current()->textures.size()); };
        q.preload = [](int32_t) {};
        q.prepare = [](int32_t id) { Current()->events.push_back("prepare " + std::to_string(id)); };
        q.flush = [](int32_t id) { Current()->events.push_back("flush " + std::to_string(id)); };
        // The pitch is given in pixels, not bytes, and equals the width. A texture made without a
        // CPU copy gives null; at() throws for an unknown number.
        q.cpuPixels = [](int32_t id, int32_t* pitch) -> uint32_t* {
            Texture& t = Current()->textures.at(id);
            *pitch = t.width;
            return t.cpu.empty() ? nullptr : t.cpu.data();
        };
        q.updateRegion = [](int32_t id, int32_t, int32_t, int32_t, int32_t) {
            ++Current()->textures.at(id).updates;
            Current()->events.push_back("update " + std::to_string(id));
            return true;
        };
        // Worked out from the texture's own size: one 256 wide and 128 high gives 1 / 256 and 1 /
        // 128.
        q.texelSize = [](int32_t id, float* u, float* v) {
            const Texture& t = Current()->textures.at(id);
            *u = 1.0f / static_cast<float>(t.width);
            *v = 1.0f / static_cast<float>(t.height);
            return true;
        };
        q.textureDraw = [](int32_t id, float x, float y) { return Current()->Log("texture", nullptr, id, x, y); };
        q.tpageDraw = [](TPAG_ENTRY* e, float x, float y) { return Current()->Log("tpage", e, -1, x, y); };
        q.textureDrawExt = [](int32_t id, float xo, float yo, float x, float y, float xs, float ys, float a, uint32_t c,
                              float al) { return Current()->LogExt("texture_ext", nullptr, id, xo, yo, x, y, xs, ys, a, c, al); };
        q.tpageDrawExt = [](TPAG_ENTRY* e, float xo, float yo, float x, float y, float xs, float ys, float a, uint32_t c,
                            float al) { return Current()->LogExt("tpage_ext", e, -1, xo, yo, x, y, xs, ys, a, c, al); };
        // The part's rectangle is dropped, only the first of the four corner colours is kept, and
        // the origin is logged as 0. A test cannot check the rest through this record.
        q.tpageDrawGeneral = [](TPAG_ENTRY* e, float, float, float, float, float x, float y, float xs, float ys,
                                float a, uint32_t c1, uint32_t, uint32_t, uint32_t, float al) {
            return Current()->LogExt("tpage_general", e, -1, 0, 0, x, y, xs, ys, a, c1, al);
        };
        q.textureDrawGeneral = [](int32_t id, float, float, float, float, float x, float y, float xs, float ys, float a,
                                  uint32_t c1, uint32_t, uint32_t, uint32_t, float al) {
            return Current()->LogExt("texture_general", nullptr, id, 0, 0, x, y, xs, ys, a, c1, al);
        };
        // The two tiling flags are not recorded, and the angle is logged as 0 because this routine
        // takes none.
        q.tpageDrawTiled = [](TPAG_ENTRY* e, float xo, float yo, float x, float y, float xs, float ys, bool, bool,
                              uint32_t c, float al) { return Current()->LogExt("tpage_tiled", e, -1, xo, yo, x, y, xs, ys, 0, c, al); };
        q.glyphQuad = [](int32_t id, const float corners[8], float u0, float v0, float u1, float v1,
                         const uint32_t colours[4]) {
            QuadCall call;
            call.routine = "glyph";
            call.id = id;
            // The size is taken from the member: the parameter is really a pointer, and its sizeof
            // would copy only a part of the eight floats.
            memcpy(call.corners, corners, sizeof call.corners);
            call.uv[0] = u0, call.uv[1] = v0, call.uv[2] = u1, call.uv[3] = v1;
            memcpy(call.colours, colours, sizeof call.colours);
            Current()->calls.push_back(call);
            return true;
        };
        q.flushBatch = [] {
            ++Current()->flushes;
            Current()->events.push_back("batch");
        };
        GR_SetQuadServices(q);
        // Read before the recorder's own services replace them, so the destructor can put them
        // back.
        savedCull = GR_GetCullServices();
        CullServices c;
        c.bounds = [](int32_t* l, int32_t* t, int32_t* r, int32_t* b) {
            RecordingQuads* q = Current();
            // On false the four outputs are left untouched.
            if (!q->cull) return false;
            *l = q->bounds[0], *t = q->bounds[1], *r = q->bounds[2], *b = q->bounds[3];
            return true;
        };
        c.projectionOverride = [] { return Current()->override; };
        c.cornerIds = [] { return Current()->cornerIds; };
        GR_SetCullServices(c);
    }
    ~RecordingQuads()
    {
        // The quad services are emptied, not restored, while the cull services go back to what was
        // there before. Both happen before Current becomes null, because the lambdas would follow
        // that null pointer.
        GR_SetQuadServices({});
        GR_SetCullServices(savedCull);
        Current() = nullptr;
    }
    int32_t Add(int32_t w, int32_t h, bool cpu)
    {
        Texture t;
        t.width = w;
        t.height = h;
        // A CPU copy starts as white with alpha 0, so whatever is written into it later stands out
        // by its alpha.
        if (cpu) t.cpu.assign(static_cast<size_t>(w) * h, 0x00FFFFFFu);
        textures.push_back(t);
        // The number is the index of the new element: 0 for the first texture, 1 for the next.
        return static_cast<int32_t>(textures.size()) - 1;
    }
    bool Log(const char* routine, const TPAG_ENTRY* e, int32_t id, float x, float y)
    {
        QuadCall call;
        call.routine = routine;
        call.entry = e;
        call.id = id;
        call.x = x;
        call.y = y;
        calls.push_back(call);
        // True tells the caller that the quad was accepted. A refusal would make the sprite code
        // report an error.
        return true;
    }
    // Values are stored as the routine received them, so the angle is in whatever unit the caller
    // passed on.
    bool LogExt(const char* routine, const TPAG_ENTRY* e, int32_t id, float xo, float yo, float x, float y, float xs,
                float ys, float a, uint32_t c, float al)
    {
        QuadCall call;
        call.routine = routine;
        call.entry = e;
        call.id = id;
        call.xorig = xo;
        call.yorig = yo;
        call.x = x;
        call.y = y;
        call.xscale = xs;
        call.yscale = ys;
        call.angle = a;
        call.colour = c;
        call.alpha = al;
        calls.push_back(call);
        return true;
    }
};

// Runtime errors reported without a dialog, readable afterwards.
struct HeadlessErrors {
    HeadlessErrors()
    {
        // Reset comes first, so the flag is set on a fresh state; the destructor resets again to
        // leave nothing to the next test.
        Error_Reset();
        g_ErrorOptions.headless = true;
    }
    ~HeadlessErrors() { Error_Reset(); }
};
