// The graphics built-ins (297 names): display and window, screen capture,
// colours, draw state and primitives, textures, text, sprites,
// backgrounds, tiles, surfaces, skeletons and vector sprites.
//
// InitGraphicsFunctions registers them in their fixed order, group by
// group; each Register* below registers one group in the order of its
// own table. The registry index is what compiled code binds to, so a
// group's place and its order within are part of the file format.
#pragma once

void InitGraphicsFunctions();

void RegisterDisplayQueryFunctions();    // display queries, mode changes, display mouse
void RegisterDrawEventFunction();        // draw_enable_drawevent
void RegisterWindowFunctions();          // vertex buffer and sync switches, windows
void RegisterScreenCaptureFunctions();   // screen_save*, draw_getpixel*
void RegisterDrawColourFunctions();      // draw colour and alpha
void RegisterColourFunctions();          // make_colour*, channels, HSV, merge
void RegisterPrimitiveFunctions();       // blend, colour write, alpha test, clear, primitives
void RegisterTextureFunctions();         // get-uvs, get-texture, texture_*
void RegisterTextFunctions();            // fonts, alignment, string measures, text drawing
void RegisterSpriteDrawFunctions();      // draw_self and sprite drawing
void RegisterBackgroundDrawFunctions();  // background drawing
void RegisterCornerIdFunction();         // shader_enable_corner_id
void RegisterTileFunctions();            // tile_*
void RegisterSurfaceFunctions();         // surface management and drawing
void RegisterSurfaceCaptureFunctions();  // surface_save*, surface_getpixel*
void RegisterSurfaceCopyFunctions();     // surface_copy, surface_copy_part
void RegisterSkeletonFunctions();        // skeleton_* and skeleton drawing
void RegisterVectorSpriteFunctions();    // vector-sprite anti-aliasing switches
