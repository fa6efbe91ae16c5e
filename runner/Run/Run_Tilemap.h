// Tilemaps and single tiles of a tile set. A tile set drawn from a texture
// of its own, or from an untrimmed texture-page entry, is batched: six
// vertices per tile written straight into the vertex batcher, only for the
// cells that can meet the view. Any other tile set is drawn tile by tile
// through its background. Cells are masked by the tilemap's own mask and
// the global mask; the turn bits (28 mirror, 29 flip, 30 rotate) turn the
// tile's texture.
//
// Cell and tile-id positions are computed in 64 bits and checked against
// the tilemap's cells and the tile set's id table: a cell outside either
// draws nothing.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Graphics/Graphics_VertexBuilder.h"

class CBackground;
struct TileSet;
struct CLayer;
struct CLayerTilemapElement;
struct IntBounds;

struct TileDrawInfo {
    int32_t texture = -1;  // texture id; -1: the tile set is not drawn
    float firstU = 0, firstV = 0;
    float strideU = 0, strideV = 0;
    float sizeU = 0, sizeV = 0;
    float xscale = 1, yscale = 1;
    bool batchable = false;
};
TileDrawInfo Tileset_GetDrawInfo(const CBackground* tileset);

// The image column and row of a (masked) cell word's tile; false for an
// empty cell, an entry past the id table or a tile id of 0. The entry is
// index x frames per tile + frame, or with frameFirst (single tiles)
// frame modulo frames per tile + frames per tile x index.
bool Tilemap_TilePosition(const TileSet& tiles, uint32_t word, int64_t frame, bool frameFirst, int64_t* column,
                          int64_t* row);
// The six triangle-list vertices of a tile at (x, y) (top-left, top-right,
// bottom-left, bottom-left, top-right, bottom-right), its texture turned by
// the word's bits.
void Tilemap_TileVertices(VertexPCT* out, const TileDrawInfo& info, int64_t column, int64_t row, float x, float y,
                          float width, float height, float depth, uint32_t word);

// With a layer its offsets and the drawing depth; without one (draw_tilemap)
// the position and depth given.
void DrawRoom_DrawTilemap(const IntBounds& view, const CLayer* layer, const CLayerTilemapElement* element, float x,
                          float y, float depth);
void DrawRoom_DrawTile(const IntBounds* view, int32_t tileset, uint32_t word, float frame, float x, float y,
                       float depth);
