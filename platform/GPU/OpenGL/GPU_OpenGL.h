// The OpenGL 3.3 core back end of the GPU layer, drawing into an SDL window.
//
// How the Direct3D conventions of GPU_Device.h are kept:
//   - off-screen targets are drawn with clip y negated and the front face
//     flipped, so memory row 0 is the top of the image and v = 0 samples it;
//     the window's own framebuffer is drawn unflipped, and there viewports,
//     scissors and read-back convert y from GL's bottom-up rows;
//   - every built-in vertex shader maps clip z from 0..w to -w..w;
//   - clears switch the scissor off and every write mask on for the clear;
//   - every texture has one level (GL_TEXTURE_MAX_LEVEL 0) and samplers
//     never ask for mip levels, so no texture is incomplete;
//   - a render target is a texture attachment (a multisampled renderbuffer
//     when multisampled, resolved by a framebuffer blit); framebuffers are
//     made per set of attachments and kept;
//   - a vertex array object is made per input layout and vertex buffer and
//     pointed at offset 0: a draw at a byte offset that is a multiple of the
//     stride starts at vertex offset / stride.
// "Software" in the device information is Mesa's llvmpipe or softpipe.
#pragma once

#include "GPU/GPU_Device.h"

class PlatformWindow;

// Makes a 3.3 core context on the window and a device that draws with it;
// null, with the reason in *error, when the context or an entry point cannot
// be had.
GpuDevice* GPU_CreateOpenGL(PlatformWindow* window, const char** error);
