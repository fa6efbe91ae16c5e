/*
 * Maps positions between the window, the ports on the application surface, and the room.
 * ViewPort_Set fills a table of records, each pairing a port rectangle with the view of the room
 * it shows. Mouse and touch queries take off the application rectangle's origin, search the
 * records and convert through ViewPort_WindowToRoom; ViewPort_RoomToWindow goes from the room to
 * port coordinates. Facts about views, cameras, the room and the mouse come from g_hooks, where
 * each hook is tested before its call and may be null.
 */
#include "Graphics/Graphics_ViewPort.h"

#include <cmath>

#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_Surface.h"

namespace {

ViewPortRecord g_records[kViewPortRecords];
// The number of records with active set; ViewPort_Set, ViewPort_Remove and ViewPort_ClearAll keep
// it in step.
int32_t g_active = 0;
ViewPortHooks g_hooks;
constexpr float kPi = 3.14159265f;

bool LayerMode() { return g_hooks.layerMode && g_hooks.layerMode(); }

// Under the default rounding mode a half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t Nearest(float v) { return static_cast<int32_t>(std::nearbyint(v)); }

void PortScale(float* sx, float* sy);

// Window pixels to port pixels (step 1 of the mapping), before the port's
// origin is taken off.
void ToSurface(float wx, float wy, int32_t* px, int32_t* py)
{
    int32_t left, top, right, bottom;
    // The incoming position must already have the rectangle's origin taken off; only its size is
    // used here, as the back buffer less a bar on both sides. With a back buffer 600 high, bars of
    // 50, a surface 250 high and scale 1, y 250 becomes 250 / 500 * 250 = 125.
    Window_GetApplicationRect(&left, &top, &right, &bottom);
    const float W = static_cast<float>(GR_GetBackBufferWidth()), H = static_cast<float>(GR_GetBackBufferHeight());
    float sx, sy;
    PortScale(&sx, &sy);
    // Without an application surface the back buffer's size stands in for it.
    const float aw = static_cast<float>(GR_ApplicationSurfaceWidth() > 0 ? GR_ApplicationSurfaceWidth() : W);
    const float ah = static_cast<float>(GR_ApplicationSurfaceHeight() > 0 ? GR_ApplicationSurfaceHeight() : H);
    *px = static_cast<int32_t>(aw / (W - 2.0f * static_cast<float>(left)) / sx * wx);
    *py = static_cast<int32_t>(ah / (H - 2.0f * static_cast<float>(top)) / sy * wy);
}

// The port scale of this frame's records: the surface over the ports'
// extent, as the draw pass computed it when it recorded them.
void PortScale(float* sx, float* sy)
{
    // Starting with the extent inside out means that, with no active port, r stays below l and the
    // scale falls back to 1. Ports covering 0 to 320 and 320 to 640 on a surface 1280 wide give
    // 1280 / 640 = 2.
    float l = 999999, r = -999999, t = 999999, b = -999999;
    for (int32_t i = 0; i < 8; ++i) {
        const ViewPortRecord& v = g_records[i];
        if (!v.active) continue;
        l = std::fmin(l, v.portX), r = std::fmax(r, v.portX + v.portWidth);
        t = std::fmin(t, v.portY), b = std::fmax(b, v.portY + v.portHeight);
    }
    const float aw = static_cast<float>(GR_ApplicationSurfaceWidth() > 0 ? GR_ApplicationSurfaceWidth() : GR_GetBackBufferWidth());
    const float ah = static_cast<float>(GR_ApplicationSurfaceHeight() > 0 ? GR_ApplicationSurfaceHeight() : GR_GetBackBufferHeight());
    *sx = r > l ? aw / (r - l) : 1.0f;
    *sy = b > t ? ah / (b - t) : 1.0f;
}

bool Qualifies(int32_t i)
{
    // Only the first eight records can be hit by a search, the same range PortScale measures.
    // Without the hook no port qualifies.
    return i < 8 && g_records[i].active && g_hooks.viewDrawsToScreen && g_hooks.viewDrawsToScreen(i);
}

// The search of the qualifying ports from the last: the index taken (-1:
// none) and the room position of the last port tried.
int32_t Search(float wx, float wy, int32_t* rx, int32_t* ry, bool* any)
{
    *any = false;
    // Counting down lets the higher index win where ports overlap. After a miss rx and ry hold the
    // position for the lowest qualifying index, which ViewPort_WindowToRoomAny passes on.
    for (int32_t i = kViewPortRecords - 1; i >= 0; --i) {
        if (!Qualifies(i)) continue;
        *any = true;
        const ViewPortRecord& v = g_records[i];
        ViewPort_WindowToRoom(i, wx, wy, rx, ry);
        // In layer mode the test is on the port rectangle, otherwise on the room position against
        // the view. Both leave out the right and bottom edges, so a point on a shared border
        // belongs to one port.
        if (LayerMode()) {
            int32_t px, py;
            ToSurface(wx, wy, &px, &py);
            if (px >= v.portX && px < v.portX + v.portWidth && py >= v.portY && py < v.portY + v.portHeight) return i;
        } else if (static_cast<float>(*rx) >= v.viewX && static_cast<float>(*rx) < v.viewX + v.viewWidth &&
                   static_cast<float>(*ry) >= v.viewY && static_cast<float>(*ry) < v.viewY + v.viewHeight) {
            return i;
        }
    }
    return -1;
}

}  // namespace

void ViewPort_SetHooks(const ViewPortHooks& hooks) { g_hooks = hooks; }

void ViewPort_Set(int32_t index, float portX, float portY, float portWidth, float portHeight, float viewX, float viewY,
                  float viewWidth, float viewHeight, float angle, int32_t surface, int32_t camera)
{
    if (index < 0 || index >= kViewPortRecords) return;
    ViewPortRecord& r = g_records[index];
    // Setting an active record again replaces it without being counted twice.
    if (!r.active) ++g_active;
    // The values are placed by position: the view rectangle goes in before the port, the reverse
    // of the parameter order.
    r = ViewPortRecord{true, viewX, viewY, viewWidth, viewHeight, portX, portY, portWidth, portHeight, angle, surface, camera};
}

void ViewPort_Remove(int32_t index)
{
    // Returning for an inactive record keeps a repeated removal from lowering the count again.
    if (index < 0 || index >= kViewPortRecords || !g_records[index].active) return;
    g_records[index].active = false;
    --g_active;
}

void ViewPort_ClearAll()
{
    for (ViewPortRecord& r : g_records) r.active = false;
    g_active = 0;
}

int32_t ViewPort_ActiveCount() { return g_active; }

const ViewPortRecord* ViewPort_Get(int32_t index)
{
    // Inactive records are returned as well, with their old contents, so callers have to look at
    // active.
    return index >= 0 && index < kViewPortRecords ? &g_records[index] : nullptr;
}

void Window_GetApplicationRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)
{
    const DisplayState& d = Display_State();
    const float SW = static_cast<float>(d.swapWidth), SH = static_cast<float>(d.swapHeight);
    // A missing hook counts as the surface being in use.
    const bool inUse = !g_hooks.applicationSurfaceInUse || g_hooks.applicationSurfaceInUse();
    const int32_t aw = GR_ApplicationSurfaceWidth(), ah = GR_ApplicationSurfaceHeight();
    if (!d.keepAspect || !inUse || aw <= 0 || ah <= 0) {
        *left = *top = 0;
        *right = d.swapWidth;
        *bottom = d.swapHeight;
        return;
    }
    const float A = static_cast<float>(aw) / static_cast<float>(ah);
    // The window is taller than the surface's shape, so the bars go above and below. A 500 x 250
    // surface in a 1000 x 600 window gets a height of 500, top 50 and bottom 550. In the other
    // case the bars are left and right.
    if (SH > SW / A) {
        const float e = static_cast<float>(ah) / static_cast<float>(aw) * SW;
        *top = static_cast<int32_t>((SH - e) * 0.5f);
        *left = 0;
        *right = d.swapWidth;
        *bottom = static_cast<int32_t>(static_cast<float>(*top) + e);
    } else {
        *left = static_cast<int32_t>((SW - SH * A) * 0.5f);
        *top = 0;
        *right = static_cast<int32_t>(static_cast<float>(*left) + SH * A);
        *bottom = d.swapHeight;
    }
}

void ViewPort_WindowToRoom(int32_t index, float wx, float wy, int32_t* rx, int32_t* ry)
{
    if (index < 0 || index >= kViewPortRecords) return;
    const ViewPortRecord& v = g_records[index];
    // Returns before writing anything, so callers set rx and ry beforehand. The zero tests protect
    // the divisions below.
    if (!v.active || v.portWidth == 0 || v.portHeight == 0) return;
    int32_t px, py;
    ToSurface(wx, wy, &px, &py);
    // From here the position is relative to the port's corner. It is also the result if layer mode
    // finds no camera matrix.
    px -= static_cast<int32_t>(v.portX);
    py -= static_cast<int32_t>(v.portY);
    *rx = px;
    *ry = py;
    if (LayerMode()) {
        float m[16];
        if (!g_hooks.cameraInverseViewProjection || !g_hooks.cameraInverseViewProjection(v.camera, m)) return;
        // Brings the port to the range -1 to 1: its left edge gives -1 and its middle 0. The
        // inverse matrix then carries that point into the room.
        const float nx = 2.0f * static_cast<float>(px) / v.portWidth - 1.0f;
        const float ny = 2.0f * static_cast<float>(py) / v.portHeight - 1.0f;
        *rx = static_cast<int32_t>(nx * m[0] + ny * m[4] + m[12]);
        *ry = static_cast<int32_t>(nx * m[1] + ny * m[5] + m[13]);
        return;
    }
    // Scales port units to view units. In a port 640 wide showing a view 320 wide from x 100, px
    // 320 gives lx 160 and room x 260.
    const float lx = static_cast<float>(px) * v.viewWidth / v.portWidth;
    const float ly = static_cast<float>(py) * v.viewHeight / v.portHeight;
    if (std::fabs(v.angle) < 0.0001f) {
        *rx = Nearest(v.viewX + lx);
        *ry = Nearest(v.viewY + ly);
        return;
    }
    // Undoes the view's turn about its centre. With port and view the same size and an angle of
    // 90, a point 10 right of the port's centre lands 10 below the view's centre.
    const float a = -v.angle * kPi / 180.0f;
    const float dx = lx - v.viewWidth / 2, dy = ly - v.viewHeight / 2;
    *rx = Nearest(v.viewX + v.viewWidth / 2 + std::cos(a) * dx + std::sin(a) * dy);
    *ry = Nearest(v.viewY + v.viewHeight / 2 - std::sin(a) * dx + std::cos(a) * dy);
}

void ViewPort_RoomToWindow(int32_t index, float rx, float ry, int32_t* wx, int32_t* wy)
{
    *wx = Nearest(rx);
    *wy = Nearest(ry);
    // The rounded input written above stays as the result for a bad index, an inactive record, an
    // empty view or a missing camera matrix.
    if (index < 0 || index >= kViewPortRecords) return;
    const ViewPortRecord& v = g_records[index];
    if (!v.active || v.viewWidth == 0 || v.viewHeight == 0) return;
    if (LayerMode()) {
        float m[16];
        if (!g_hooks.cameraViewProjection || !g_hooks.cameraViewProjection(v.camera, m)) return;
        // The perspective divisor. After dividing, -1 to 1 is brought to 0 to 1 and stretched over
        // the port.
        const float w = rx * m[3] + ry * m[7] + m[15];
        *wx = static_cast<int32_t>(((rx * m[0] + ry * m[4] + m[12]) / w * 0.5f + 0.5f) * v.portWidth + v.portX);
        *wy = static_cast<int32_t>(((rx * m[1] + ry * m[5] + m[13]) / w * 0.5f + 0.5f) * v.portHeight + v.portY);
        return;
    }
    const float lx = (rx - v.viewX) * v.portWidth / v.viewWidth, ly = (ry - v.viewY) * v.portHeight / v.viewHeight;
    if (std::fabs(v.angle) < 0.01f) {
        *wx = Nearest(v.portX + lx);
        *wy = Nearest(v.portY + ly);
        return;
    }
    // The turn has the opposite sign to the one in ViewPort_WindowToRoom, since this goes the
    // other way.
    const float a = v.angle * kPi / 180.0f;
    const float dx = lx - v.portWidth / 2, dy = ly - v.portHeight / 2;
    *wx = Nearest(v.portX + v.portWidth / 2 + std::cos(a) * dx + std::sin(a) * dy);
    *wy = Nearest(v.portY + v.portHeight / 2 - std::sin(a) * dx + std::cos(a) * dy);
}

void ViewPort_WindowToRoomAny(float wx, float wy, int32_t* rx, int32_t* ry)
{
    int32_t left, top, right, bottom;
    Window_GetApplicationRect(&left, &top, &right, &bottom);
    wx -= static_cast<float>(left);
    wy -= static_cast<float>(top);
    bool any = false;
    Search(wx, wy, rx, ry, &any);
    // One qualifying port is enough, even if the point missed it: a mouse outside the ports still
    // gets a room position, extended from the last port tried.
    if (any) return;
    int32_t rw = 0, rh = 0;
    const float W = static_cast<float>(GR_GetBackBufferWidth()), H = static_cast<float>(GR_GetBackBufferHeight());
    // With no port to go by, the whole room is stretched over the application rectangle. At 960
    // pixels for a room 480 wide, x 480 becomes 240. Without a room the window position is
    // returned, less the origin.
    const bool room = g_hooks.roomSize && g_hooks.roomSize(&rw, &rh);
    *rx = static_cast<int32_t>(room ? wx * static_cast<float>(rw) / (W - 2.0f * static_cast<float>(left)) : wx);
    *ry = static_cast<int32_t>(room ? wy * static_cast<float>(rh) / (H - 2.0f * static_cast<float>(top)) : wy);
}

int32_t ViewPort_TouchToRoom(float wx, float wy)
{
    int32_t left, top, right, bottom;
    Window_GetApplicationRect(&left, &top, &right, &bottom);
    int32_t rx = 0, ry = 0;
    bool any = false;
    // Only the port index matters here, -1 for none; the room position is thrown away.
    return Search(wx - static_cast<float>(left), wy - static_cast<float>(top), &rx, &ry, &any);
}

void Window_GetMouseRoomPos(int32_t device, int32_t* x, int32_t* y)
{
    *x = *y = 0;
    int32_t mx = 0, my = 0;
    // Devices outside 0 to 9, or without a reading, report 0, 0.
    if (device < 0 || device > 9 || !g_hooks.mouse || !g_hooks.mouse(device, &mx, &my)) return;
    int32_t rw, rh;
    // With no room the raw mouse position is handed out, without taking off the rectangle's
    // origin.
    if (!g_hooks.roomSize || !g_hooks.roomSize(&rw, &rh)) {
        *x = mx;
        *y = my;
        return;
    }
    ViewPort_WindowToRoomAny(static_cast<float>(mx), static_cast<float>(my), x, y);
}

int32_t Window_ViewsMouseGetX(int32_t device)
{
    // May stay uninitialised, because Window_GetMouseRoomPos writes both values before it can
    // return.
    int32_t x, y;
    Window_GetMouseRoomPos(device, &x, &y);
    return x;
}

int32_t Window_ViewsMouseGetY(int32_t device)
{
    int32_t x, y;
    Window_GetMouseRoomPos(device, &x, &y);
    return y;
}

namespace {

// The position of mouse 0 seen through one given view, without a search, so the result may lie
// outside that view. An inactive or unknown view leaves 0, 0.
void ViewMouse(int32_t view, int32_t* x, int32_t* y)
{
    *x = *y = 0;
    int32_t mx = 0, my = 0;
    if (!g_hooks.mouse || !g_hooks.mouse(0, &mx, &my)) return;
    int32_t left, top, right, bottom;
    Window_GetApplicationRect(&left, &top, &right, &bottom);
    ViewPort_WindowToRoom(view, static_cast<float>(mx - left), static_cast<float>(my - top), x, y);
}

}  // namespace

int32_t Window_ViewMouseGetX(int32_t view)
{
    int32_t x, y;
    ViewMouse(view, &x, &y);
    return x;
}

int32_t Window_ViewMouseGetY(int32_t view)
{
    int32_t x, y;
    ViewMouse(view, &x, &y);
    return y;
}
