// The fake skeleton runtime tests install: atlases and skeletons from a
// small text description of its own, posed with plain 2D transforms.
//
// Atlas text, one item a line:
//   page <name> <width> <height>
//   region <name> <x> <y> <width> <height>        (on the last page)
// Skeleton text, one item a line ('#' starts a comment):
//   bone <name> <parent or -> <x> <y> <rotation> <xscale> <yscale> <length>
//   slot <name> <bone> <setup attachment or -> [<r> <g> <b> <a>]
//   skin <name>                  (attachments that follow go to it; before
//                                 any skin line, and for "default", to the
//                                 default skin)
//   region <slot> <name> <x> <y> <rotation> <width> <height>   (atlas region <name>)
//   mesh <slot> <name> <n> {x y u v} x n <t> {i j k} x t
//   box <slot> <name> <n> {x y} x n
//   animation <name> <duration>
//   key <bone> <x|y|rotation|xscale|yscale> {<time> <value>}...  (linear, absolute values)
//   event <time> <name> <int> <float> <string or ->
// A bad line fails the read with an error text naming it.
//
// Main thread only.
#pragma once

#include "Skeleton/Platform_Skeleton.h"

ISkeletonRuntime* Skeleton_FakeRuntime();
// Whether the y-down switch was last set on, and how often Update ran with
// which total delta (for tests of the timing glue).
struct FakeSkeletonStats {
    bool yDown = false;
    int32_t updates = 0;
    double lastDelta = 0;
};
FakeSkeletonStats& Skeleton_FakeStats();
