/*
 * Keeps the one installed draw watcher; null means nobody is watching.
 */
#include "Graphics/Graphics_DrawLog.h"

namespace {

DrawLogFn g_drawLog = nullptr;

}  // namespace

void GR_SetDrawLog(DrawLogFn fn) { g_drawLog = fn; }
DrawLogFn GR_DrawLog() { return g_drawLog; }
