/*
 * Serves the menu buttons with sounds, curtain and gamepad queries, removal of a held instance,
 * and moving the system pointer to a room position. The pad queries share the global dvc and
 * answer false while it holds no number. A pointer move runs in three stages: the current window,
 * surface and view figures are gathered, plain arithmetic turns the room point into a window
 * pixel, and the runtime is told to put the mouse there.
 */
#include "Menus/Menus_MenuShared.h"

#include <cmath>

namespace menus_ui {

namespace sound = assets::sound;
namespace object = assets::object;

Val PlayOnce(CInstance* self, CInstance* other, int32_t sound, double priority)
{
    return game_sound::Sfx_Play(self, other, sound, priority);
}

void PlayHover(CInstance* self, CInstance* other)
{
    const Val voice = PlayOnce(self, other, sound::snd_Menu_Scroll, 5);
    game_sound::Sfx_Gain(self, other, voice, 0.5, 25);
}

void PlayClick(CInstance* self, CInstance* other)
{
    game_sound::Sfx_PlayFrom(self, other, sound::snd_Menu_Click, 1, 0.15);
}

// While this is false, Shown rejects every group, so Fade puts a button's alpha back to zero.
bool CurtainRests(CInstance* self, CInstance* other)
{
    return GetOn(self, other, object::obj_blackbox, v::inFinalPosition).True();
}

bool PadConnected(CInstance* self, CInstance* other)
{
    const Val device = Global(v::dvc);
    // The number test comes first, so an unset dvc never reaches the runtime call.
    return device.IsNumber() && Call(fn::gamepad_is_connected, self, other, device).True();
}

bool PadPressed(CInstance* self, CInstance* other, const Val& button)
{
    const Val device = Global(v::dvc);
    return device.IsNumber() && button.IsNumber() &&
           Call(fn::gamepad_button_check_pressed, self, other, device, button).True();
}

void DestroyHeld(CInstance* self, CInstance* other, const Val& id)
{
    // A button's lightning starts as kNoone and can outlive its arc, since the caller's variable
    // is not cleared here; both cases stop at this test.
    if (!Call(fn::instance_exists, self, other, id).True()) return;
    for (KslWith with(self, other, id.Int()); with.Next();) Call(fn::instance_destroy, self, other);
}

void Pointer_RoomToWindow(const PointerMapping& m, double roomX, double roomY, int32_t* windowX, int32_t* windowY)
{
    // Room -> port pixel of the surface (the view's scale), then surface ->
    // window (the letterboxed application rectangle's scale and offset).
    auto axis = [](double room, double view, double viewSize, double port, double portSize, double surface,
                   double window, double edge) {
        double onPort = room;
        // With a view of 640 at 0 on a port of 1280 at 0, room 100 becomes port pixel 200.
        if (viewSize > 0 && portSize > 0) onPort = port + (room - view) * portSize / viewSize;
        // The surface spans the ports' extent: one port here.
        const double portScale = portSize > 0 && surface > 0 ? surface / portSize : 1.0;
        // Both edges are taken as equally wide: window 1480 with edge 100 leaves 1280, a scale of
        // 1 for a 1280 surface.
        const double surfaceToWindow = surface > 0 ? (window - 2 * edge) / surface : 1.0;
        // The half aims at the pixel's centre before the caller floors: 100 + 200.5 gives 300.
        return edge + (onPort * portScale + 0.5) * surfaceToWindow;
    };
    // With views off the sizes go in as zero, so the room coordinate is used directly as a surface
    // pixel.
    const bool views = m.viewsEnabled;
    *windowX = static_cast<int32_t>(std::floor(axis(roomX, m.viewX, views ? m.viewWidth : 0, m.portX,
                                                    views ? m.portWidth : 0, m.surfaceWidth, m.windowWidth, m.left)));
    *windowY = static_cast<int32_t>(std::floor(axis(roomY, m.viewY, views ? m.viewHeight : 0, m.portY,
                                                    views ? m.portHeight : 0, m.surfaceHeight, m.windowHeight, m.top)));
}

PointerMapping Pointer_CurrentMapping(CInstance* self, CInstance* other)
{
    PointerMapping m;
    m.windowWidth = Call(fn::window_get_width, self, other).Num();
    m.windowHeight = Call(fn::window_get_height, self, other).Num();
    const Val rect = Call(fn::application_get_position, self, other);
    const RValue* left = RValue::ArrayElement(rect.get(), 0);
    const RValue* top = RValue::ArrayElement(rect.get(), 1);
    // A missing array element counts as no border.
    m.left = left ? Val::Of(left).Num() : 0;
    m.top = top ? Val::Of(top).Num() : 0;
    const Val surface = Get(self, v::application_surface);
    m.surfaceWidth = Call(fn::surface_get_width, self, other, surface).Num();
    m.surfaceHeight = Call(fn::surface_get_height, self, other, surface).Num();
    m.viewsEnabled = Get(self, v::view_enabled).True();
    // Only view 0 is read.
    m.portX = Get(self, v::view_xport, 0).Num();
    m.portY = Get(self, v::view_yport, 0).Num();
    m.portWidth = Get(self, v::view_wport, 0).Num();
    m.portHeight = Get(self, v::view_hport, 0).Num();
    m.viewX = Get(self, v::view_xview, 0).Num();
    m.viewY = Get(self, v::view_yview, 0).Num();
    m.viewWidth = Get(self, v::view_wview, 0).Num();
    m.viewHeight = Get(self, v::view_hview, 0).Num();
    return m;
}

void Pointer_MoveToRoom(CInstance* self, CInstance* other, const Val& roomX, const Val& roomY)
{
    int32_t wx = 0, wy = 0;
    // The mapping is taken afresh on each call, so a resized window is accounted for.
    Pointer_RoomToWindow(Pointer_CurrentMapping(self, other), roomX.Num(), roomY.Num(), &wx, &wy);
    Call(fn::window_mouse_set, self, other, wx, wy);
}

}  // namespace menus_ui
