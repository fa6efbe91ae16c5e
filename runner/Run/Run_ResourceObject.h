// The global object "resource" of the script object runtime: every asset
// name of the archive with its index, taken once when the archive is
// loaded. Asset kinds share one namespace: a later kind's asset of the same
// name replaces the earlier entry (objects, sprites, legacy sounds, audio,
// backgrounds, paths, fonts, time lines, scripts, rooms, shaders, in that
// order).
//
// Main thread only.
#pragma once

// Builds the object and binds "resource" on the global object.
void JS_BuildResourceObject();
