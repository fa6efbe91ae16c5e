/*
 * Turns the held state and raw position of pointer devices into queued gesture events and runs
 * those events on instances. A step frees the previous step's events, updates every entry of
 * g_live, delivers what the updates queued in g_events, erases finished gestures and then starts
 * an undecided gesture for each held device that no live gesture claims. The gesture classes form
 * a small state machine in which Succeed appends the next class and finishes the current one. The
 * updates only queue events, so scripts run after the whole walk over g_live and not in the middle
 * of it.
 */
#include "Input/Input_Gesture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "IO/IO_InstanceEvents.h"
#include "Support/Support_Clock.h"
#include "Support/Support_DSPool.h"
#include "Input/Input_State.h"
#include "Input/Input_Views.h"
#include "Input/Platform_Pointer.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Variable/Variable_Instance.h"

namespace {

GestureSettings g_settings;
GestureServices g_services;
int32_t g_nextId = 0;

int64_t Now() { return g_services.now ? g_services.now() : Timing_Time(); }
void Dpi(float* x, float* y)
{
    if (g_services.dpi) g_services.dpi(x, y);
    else Platform_DisplayDpi(x, y);
}

float Inches(int32_t dx, int32_t dy)
{
    // The 96s stand if the dpi source writes nothing, and keep the divisions below away from zero
    // in that case.
    float dpiX = 96, dpiY = 96;
    Dpi(&dpiX, &dpiY);
    const float ix = static_cast<float>(dx) / dpiX, iy = static_cast<float>(dy) / dpiY;
    return std::sqrt(ix * ix + iy * iy);
}

struct GestureEvent {
    int32_t type;
    int32_t map;
    int32_t x, y;
    std::vector<int32_t> ids;  // a copy: the gesture's own list may grow after
    uint32_t generation;       // the map's, so one a script made in its place is left alone
};
std::vector<GestureEvent> g_events;

struct CollectContext {
    float x, y;
    std::vector<int32_t>* ids;
    bool append;
};

void CollectOne(CInstance* instance, int, int, void* context)
{
    auto* c = static_cast<CollectContext*>(context);
    if (!Collision_Point(instance, c->x, c->y, true)) return;
    // An instance can be met in several walks, for example when it has both the drag start and the
    // dragging event. It must be listed once, or DeliverEvents would run the same event on it
    // twice.
    if (c->append && std::find(c->ids->begin(), c->ids->end(), instance->id) != c->ids->end()) return;
    c->ids->push_back(instance->id);
}

void CollectInstances(int sub, int32_t x, int32_t y, std::vector<int32_t>* ids, bool append)
{
    if (!append) ids->clear();
    int32_t rx = 0, ry = 0;
    // View -1 asks for whichever view lies under the point, while the positions in the event map
    // go through the gesture's own view.
    IO_WindowToRoom(-1, x, y, &rx, &ry);
    CollectContext c{static_cast<float>(rx), static_cast<float>(ry), ids, append};
    const InstanceEventServices& events = InstanceEvents();
    // Without these services the list gains nothing: it ends up empty, or unchanged when
    // appending.
    if (events.walk && events.takeStamp) events.walk(kEventGesture, sub, events.takeStamp(), CollectOne, &c);
}

class CGesture {
public:
    explicit CGesture(int32_t kind) : id(g_nextId++), kind(kind) {}
    virtual ~CGesture() = default;
    virtual void Update(int64_t now) = 0;
    virtual bool HasTouch(int32_t device) const = 0;

    // Scripts see this as "gesture". A successor draws a new number, so the id changes when a tap
    // turns into a double tap or a drag.
    int32_t id;
    int32_t kind;
    std::vector<int32_t> ids;
    // -2 until the creator sets it to 0, 1 while a drag is under way, and -1 when finished, which
    // makes Gesture_ProcessTouches erase the gesture at the end of the step.
    int32_t state = -2;
    int64_t startTime = 0, lastTime = 0;
    int32_t device = -1, view = -1;
    int32_t x = 0, y = 0, px = 0, py = 0, dx = 0, dy = 0;
    int32_t startX = 0, startY = 0;
};

std::vector<std::unique_ptr<CGesture>> g_live;

class CSingleFingerGesture : public CGesture {
public:
    using CGesture::CGesture;
    // This stays true after the release, so a waiting tap still claims its device and the second
    // press reaches it instead of starting a new undecided gesture.
    bool HasTouch(int32_t d) const override { return d == device; }

protected:
    bool Held() const { return IO_MouseButtonDown(1, device); }

    // Takes one sample per step. Once the button is up nothing changes, so x, y and px, py keep
    // the last two samples taken while held; the drag's end position and flick speed depend on
    // that.
    void TrackTouch()
    {
        if (!Held()) return;
        px = x;
        py = y;
        x = IO_GetDeviceRawX(device);
        y = IO_GetDeviceRawY(device);
        dx = x - px;
        dy = y - py;
        // The first view found is kept for the gesture's life, so a touch that crosses into
        // another view goes on converting through the one it began in.
        if (view == -1) view = IO_ViewAt(x, y);
    }

    void RoomOf(int32_t wx, int32_t wy, int32_t* rx, int32_t* ry) const { IO_WindowToRoom(view, wx, wy, rx, ry); }

    int32_t CreateEventMap(int32_t ex, int32_t ey, int32_t epx, int32_t epy) const
    {
        // Both points are converted before they are subtracted, so the differences come out in
        // room and GUI units. The count passed below has to match the number of name, value, null
        // triples.
        int32_t rx = 0, ry = 0, rpx = 0, rpy = 0;
        RoomOf(ex, ey, &rx, &ry);
        RoomOf(epx, epy, &rpx, &rpy);
        float gx = 0, gy = 0, gpx = 0, gpy = 0;
        IO_WindowToGui(static_cast<float>(ex), static_cast<float>(ey), &gx, &gy);
        IO_WindowToGui(static_cast<float>(epx), static_cast<float>(epy), &gpx, &gpy);
        const double v[14] = {static_cast<double>(id), static_cast<double>(device), static_cast<double>(rx),
                              static_cast<double>(ry), static_cast<double>(ex), static_cast<double>(ey), gx, gy,
                              static_cast<double>(rx - rpx), static_cast<double>(ry - rpy),
                              static_cast<double>(ex - epx), static_cast<double>(ey - epy), gx - gpx, gy - gpy};
        return DSMap_CreateFromPairs(14, "gesture", v[0], nullptr, "touch", v[1], nullptr, "posX", v[2], nullptr,
                                     "posY", v[3], nullptr, "rawposX", v[4], nullptr, "rawposY", v[5], nullptr,
                                     "guiposX", v[6], nullptr, "guiposY", v[7], nullptr, "diffX", v[8], nullptr,
                                     "diffY", v[9], nullptr, "rawdiffX", v[10], nullptr, "rawdiffY", v[11], nullptr,
                                     "guidiffX", v[12], nullptr, "guidiffY", v[13], nullptr);
    }

    // Raises an event at (ex, ey); reuse keeps the instance list as it is.
    GestureEvent& Raise(int32_t type, int32_t ex, int32_t ey, int32_t epx, int32_t epy, bool reuse)
    {
        if (!reuse) CollectInstances(type, ex, ey, &ids, false);
        const int32_t map = CreateEventMap(ex, ey, epx, epy);
        g_events.push_back({type, map, ex, ey, ids, DSMap_Generation(map)});
        return g_events.back();
    }

    // The new gesture starts with its own clock at now, so the time limits count from the change
    // of class. Appending can reallocate g_live, but that moves only the owning pointers, and the
    // gesture running this stays where it is.
    template <class Next>
    void Succeed(int64_t now, int32_t sx, int32_t sy, int32_t posX, int32_t posY)
    {
        auto next = std::make_unique<Next>();
        next->device = device;
        next->state = 0;
        next->startTime = next->lastTime = now;
        next->x = posX;
        next->y = posY;
        next->startX = sx;
        next->startY = sy;
        g_live.push_back(std::move(next));
        state = -1;
    }

    // dx and dy are one step's movement. With the default settings at 96 dpi, 10 pixels in a step
    // is 0.104 inch and passes, 9 pixels is 0.094 and does not; a still touch passes once it is
    // held for more than 160000 microseconds.
    bool DragLimitsPassed(int64_t now) const
    {
        return now - startTime > g_settings.dragTime || Inches(dx, dy) > g_settings.dragDistance;
    }
};

class CGestureDrag : public CSingleFingerGesture {
public:
    CGestureDrag() : CSingleFingerGesture(3) {}
    void Update(int64_t now) override
    {
        TrackTouch();
        if (state == 0) {
            // The list gathers the instances at the start position for all four drag events, so
            // one that has only the dragging event is included. It is then reused for the whole
            // drag, which keeps sending to those instances after the pointer leaves them;
            // DeliverEvents skips those without the event in question.
            CollectInstances(GESTURE_DRAG_START, startX, startY, &ids, false);
            for (int sub : {GESTURE_DRAGGING, GESTURE_DRAG_END, GESTURE_FLICK})
                CollectInstances(sub, startX, startY, &ids, true);
            Raise(GESTURE_DRAG_START, startX, startY, startX, startY, true);
            state = 1;
        } else if (state == 1 && Held()) {
            if (x != px || y != py) Raise(GESTURE_DRAGGING, x, y, px, py, true);
        } else if (state == 1) {
            GestureEvent& end = Raise(GESTURE_DRAG_END, x, y, px, py, true);
            // lastTime still holds the previous step's time here. With 16000 microseconds between
            // steps at 96 dpi, a last movement of 4 pixels is 250 pixels per second or 2.6 inches
            // per second, above the default flickSpeed of 2; 3 pixels is cut to 187, or 1.95, and
            // is no flick.
            const double dt = static_cast<double>(now - lastTime) / 1000000.0;
            double vx = 0, vy = 0;
            // Two updates at the same clock value leave the speed at zero instead of dividing by
            // zero.
            if (dt != 0) {
                vx = (x - px) / dt;
                vy = (y - py) / dt;
            }
            float dpiX = 96, dpiY = 96;
            Dpi(&dpiX, &dpiY);
            const double ix = std::trunc(vx) / dpiX, iy = std::trunc(vy) / dpiY;
            const bool flick = std::sqrt(ix * ix + iy * iy) > g_settings.flickSpeed;
            // This has to come before the flick is raised, since that Raise can invalidate the
            // reference to the drag end event.
            DSMap_AddRealByIndex(end.map, "isflick", flick ? 1.0 : 0.0);
            if (flick) {
                CollectInstances(GESTURE_FLICK, x, y, &ids, true);
                Raise(GESTURE_FLICK, x, y, px, py, true);
            }
            state = -1;
        }
    }
};

class CGestureDoubleTap : public CSingleFingerGesture {
public:
    CGestureDoubleTap() : CSingleFingerGesture(2) {}
    void Update(int64_t now) override
    {
        TrackTouch();
        if (Held()) {
            if (DragLimitsPassed(now)) {
                Succeed<CGestureDrag>(now, startX, startY, startX, startY);
                // The second press became a drag, so the tap that had been waiting for it is
                // reported now, on a freshly collected list.
                Raise(GESTURE_TAP, startX, startY, startX, startY, false);
            }
        } else {
            Raise(GESTURE_DOUBLE_TAP, x, y, x, y, false);
            state = -1;
        }
    }
};

class CGestureTap : public CSingleFingerGesture {
public:
    CGestureTap() : CSingleFingerGesture(1) {}
    void Update(int64_t now) override
    {
        TrackTouch();
        // The timeout is tested before the button, so a press first seen after the limit is no
        // double tap. A wait of exactly doubleTapTime still counts as in time.
        if (now - startTime > g_settings.doubleTapTime) {
            Raise(GESTURE_TAP, x, y, x, y, false);
            state = -1;
        } else if (Held()) {
            if (Inches(x - startX, y - startY) < g_settings.doubleTapDistance) {
                Succeed<CGestureDoubleTap>(now, x, y, x, y);
            } else {
                Raise(GESTURE_TAP, x, y, x, y, false);
                state = -1;
            }
        }
    }
};

class CGestureUnknown : public CSingleFingerGesture {
public:
    CGestureUnknown() : CSingleFingerGesture(0) {}
    void Update(int64_t now) override
    {
        TrackTouch();
        if (Held()) {
            if (DragLimitsPassed(now)) Succeed<CGestureDrag>(now, startX, startY, startX, startY);
        } else {
            Succeed<CGestureTap>(now, startX, startY, x, y);
        }
    }
};

// Needs no null check on perform, because DeliverEvents returns early without it.
void PerformOn(CInstance* instance, int type, int sub, void*) { InstanceEvents().perform(instance, type, sub); }

void DeliverEvents()
{
    const InstanceEventServices& events = InstanceEvents();
    if (!events.takeStamp || !events.takesPart || !events.walk || !events.perform) return;
    // Nothing run from this loop may add to or clear g_events, since the loop holds iterators into
    // it.
    for (const GestureEvent& e : g_events) {
        const uint64_t stamp = events.takeStamp();
        g_EventData = e.map;
        for (int32_t id : e.ids) {
            // The lists hold ids, not pointers, so an instance that an earlier event removed is
            // looked up again and skipped.
            CInstance* instance = Instance_FindById(id);
            if (!instance || !events.takesPart(instance, stamp) || !instance->object) continue;
            if (instance->object->HasEvent(kEventGesture, e.type)) events.perform(instance, kEventGesture, e.type);
        }
        events.walk(kEventGesture, 64 + e.type, stamp, PerformOn, nullptr);
        g_EventData = -1;
    }
}

void FreeEvents()
{
    for (const GestureEvent& e : g_events)
        if (e.map != -1) DSMap_DestroyHeldBack(e.map, e.generation);
    g_events.clear();
}

}  // namespace

GestureSettings& Gesture_Settings() { return g_settings; }
void Gesture_SetServices(const GestureServices& services) { g_services = services; }

void Gesture_ProcessTouches()
{
    if (!g_Version2) return;
    FreeEvents();
    const int64_t now = Now();
    // A successor appended during the walk is updated in the same step.
    for (size_t i = 0; i < g_live.size(); ++i) {
        CGesture* g = g_live[i].get();
        g->Update(now);
        // Set after Update, because the drag reads lastTime as the time of the step before.
        g->lastTime = now;
    }
    DeliverEvents();
    // Erasing before the device loop frees the device of a finished gesture, so a button that is
    // still held starts an undecided gesture in this same step.
    g_live.erase(std::remove_if(g_live.begin(), g_live.end(), [](const auto& g) { return g->state == -1; }),
                 g_live.end());
    for (int32_t device = 0; device < kInputDevices; ++device) {
        if (!IO_MouseButtonDown(1, device)) continue;
        bool tracked = false;
        for (const auto& g : g_live) tracked = tracked || g->HasTouch(device);
        if (tracked) continue;
        // Its first Update comes in the next step; if the button is up by then, it becomes a tap.
        auto g = std::make_unique<CGestureUnknown>();
        g->device = device;
        g->state = 0;
        g->startTime = g->lastTime = now;
        g->x = g->startX = IO_GetDeviceRawX(device);
        g->y = g->startY = IO_GetDeviceRawY(device);
        g_live.push_back(std::move(g));
    }
}

void Gesture_Reset()
{
    FreeEvents();
    g_live.clear();
    g_nextId = 0;
}

int32_t Gesture_LiveCount() { return static_cast<int32_t>(g_live.size()); }
