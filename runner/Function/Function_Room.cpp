// The room-definition built-ins: size, caption, persistence, creation-code
// text, background colour and the eight background slots, views, viewports
// and cameras, placed instances and legacy tiles, and creating, duplicating
// and assigning rooms. They edit the definitions the next entry of a room
// builds from; a slot or view index outside 0 to 7 does nothing.
#include <algorithm>

#include "Background/Background_Main.h"
#include "Code/Code_Error.h"
#include "Function/Function_Args.h"
#include "Function/Function_Resource.h"
#include "Memory/Memory_Manager.h"
#include "Room/Room_Def.h"
#include "Room/Room_Run.h"

namespace {

void SetNumber(RValue* result, double d) { RValue_SetReal(result, d); }

// Null when argument 0 names no room. Callers test for that before they touch the definition, so a
// bad room index changes nothing.
CRoom* RoomArg(BuiltinArgs& a) { return Room_FindByIndex(a.Index(0)); }

// One bound serves both the background slots and the views; negative values fail it as well.
bool SlotIndex(int32_t i) { return i >= 0 && i < kRoomSlotCount; }

// Gives a pointer into the room's own view array, so a write through it changes the definition
// directly. The tests run left to right: the room, then its array, then the slot number, so
// nothing is indexed before all three hold.
RoomViewSlot* ViewArg(BuiltinArgs& a)
{
    CRoom* room = RoomArg(a);
    const int32_t view = a.I32(1);
    return room && room->views && SlotIndex(view) ? &room->views[view] : nullptr;
}

// The room owns its texts. The old block goes back to the memory manager and a fresh copy takes
// its place, so the slot must hold a block of that manager and text must not point into it. A null
// text is stored as a copy of the empty string.
void SetText(char** slot, const char* text)
{
    MEM_FREE(*slot);
    *slot = Mem_CopyText(text ? text : "");
}

KSL_BUILTIN(F_RoomName)
{
    BuiltinArgs a(argc, args, 1);
    RValue_SetString(result, Room_GetName(a.Index(0)));
}

KSL_BUILTIN(F_RoomExists)
{
    BuiltinArgs a(argc, args, 1);
    SetNumber(result, Room_Exists(a.Index(0)) ? 1.0 : 0.0);
}

KSL_BUILTIN(F_RoomSetWidth)
{
    BuiltinArgs a(argc, args, 2);
    if (CRoom* r = RoomArg(a)) r->width = a.I32(1);
}

KSL_BUILTIN(F_RoomSetHeight)
{
    BuiltinArgs a(argc, args, 2);
    if (CRoom* r = RoomArg(a)) r->height = a.I32(1);
}

KSL_BUILTIN(F_RoomSetCaption)
{
    BuiltinArgs a(argc, args, 2);
    if (CRoom* r = RoomArg(a)) SetText(&r->caption, a.S(1));
}

KSL_BUILTIN(F_RoomSetPersistent)
{
    BuiltinArgs a(argc, args, 2);
    if (CRoom* r = RoomArg(a)) r->persistent = a.B(1);
}

KSL_BUILTIN(F_RoomSetCode)
{
    BuiltinArgs a(argc, args, 2);
    if (CRoom* r = RoomArg(a)) SetText(&r->creationCodeText, a.S(1));
}

// The colour is read as a signed number and kept as the same 32 bits unsigned, so -1 is stored as
// 0xFFFFFFFF. Argument 2 decides separately whether the colour is shown.
KSL_BUILTIN(F_RoomSetBackgroundColour)
{
    BuiltinArgs a(argc, args, 3);
    CRoom* r = RoomArg(a);
    if (!r) return;
    r->colour = static_cast<uint32_t>(a.I32(1));
    r->showColour = a.B(2);
}

KSL_BUILTIN(F_RoomSetBackground)
{
    BuiltinArgs a(argc, args, 12);
    CRoom* r = RoomArg(a);
    const int32_t slot = a.I32(1);
    // All three tests must pass before the reference below is formed, as it points straight into
    // the array.
    if (!r || !r->backgrounds || !SlotIndex(slot)) return;
    RoomBackgroundSlot& b = r->backgrounds[slot];
    b.visible = a.B(2);
    b.foreground = a.B(3);
    // Stored without asking whether the background exists, so code that reads the slot has to cope
    // with an index that names none.
    b.index = a.Index(4);
    b.x = a.F(5);
    b.y = a.F(6);
    b.htiled = a.B(7);
    b.vtiled = a.B(8);
    b.hspeed = a.F(9);
    b.vspeed = a.F(10);
    b.alpha = a.F(11);
    // No argument carries a scale, so each call puts it back to 1 and drops whatever the slot held
    // before.
    b.xscale = 1.0f;
    b.yscale = 1.0f;
}

// Room, view number, then fourteen values that overwrite the view's area, port, borders, speeds
// and followed object together. The camera of the slot is left as it was.
KSL_BUILTIN(F_RoomSetView)
{
    BuiltinArgs a(argc, args, 16);
    RoomViewSlot* v = ViewArg(a);
    if (!v) return;
    v->visible = a.B(2);
    v->xview = a.F(3);
    v->yview = a.F(4);
    v->wview = a.F(5);
    v->hview = a.F(6);
    v->xport = a.I32(7);
    v->yport = a.I32(8);
    v->wport = a.I32(9);
    v->hport = a.I32(10);
    v->hborder = a.I32(11);
    v->vborder = a.I32(12);
    v->hspeed = a.I32(13);
    v->vspeed = a.I32(14);
    v->object = a.I32(15);
}

// Touches only the visible flag and the port rectangle; the view area, borders, speeds, object and
// camera keep their values.
KSL_BUILTIN(F_RoomSetViewport)
{
    BuiltinArgs a(argc, args, 7);
    RoomViewSlot* v = ViewArg(a);
    if (!v) return;
    v->visible = a.B(2);
    v->xport = a.I32(3);
    v->yport = a.I32(4);
    v->wport = a.I32(5);
    v->hport = a.I32(6);
}

KSL_BUILTIN(F_RoomGetViewport)
{
    BuiltinArgs a(argc, args, 2);
    const RoomViewSlot* v = ViewArg(a);
    // The zeros stay when there is no such view, so the script still receives five entries and
    // cannot tell a missing view from a hidden one with an empty port.
    double values[5] = {0, 0, 0, 0, 0};
    if (v) {
        values[0] = v->visible ? 1.0 : 0.0;
        values[1] = v->xport;
        values[2] = v->yport;
        values[3] = v->wport;
        values[4] = v->hport;
    }
    RValue_SetNewArray(result);
    CSharedArray* array = result->pArr;
    // The order matters: the row must exist before its length can be grown. If either step fails,
    // the result stays an array without the five values.
    if (!array || !CSharedArray_EnsureRows(array, 1) || !CSharedArray_EnsureRowLength(&array->rows[0], 5)) return;
    for (int i = 0; i < 5; ++i) RValue_SetReal(&array->rows[0].items[i], values[i]);
}

// The switch for the whole room, kept apart from the visible flag of each view.
KSL_BUILTIN(F_RoomSetViewEnabled)
{
    BuiltinArgs a(argc, args, 2);
    if (CRoom* r = RoomArg(a)) r->viewsEnabled = a.B(1);
}

KSL_BUILTIN(F_RoomAdd) { SetNumber(result, Room_Add()); }

KSL_BUILTIN(F_RoomDuplicate)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Index(0);
    // Existence is tested first, so Room_Duplicate is called only for a room that exists;
    // otherwise the answer is -1 with no error line.
    SetNumber(result, Room_Exists(index) ? Room_Duplicate(index) : -1);
}

KSL_BUILTIN(F_RoomAssign)
{
    BuiltinArgs a(argc, args, 2);
    if (!Room_Assign(a.Index(0), a.Index(1))) Error_ReportRuntime("Error assigning a room.", false);
}

KSL_BUILTIN(F_RoomInstanceAdd)
{
    BuiltinArgs a(argc, args, 4);
    CRoom* r = RoomArg(a);
    // The object index is passed on unchecked. The -1 here covers only a missing room; otherwise
    // the script gets what AddDefinitionInstance returns.
    SetNumber(result, r ? r->AddDefinitionInstance(a.F(1), a.F(2), a.Index(3)) : -1);
}

// The room keeps its placed instances: clearing them does nothing.
KSL_BUILTIN(F_RoomInstanceClear) {}

// Shared by both tile built-ins, whose arguments 0 to 8 have the same meaning; only scale and
// colour differ and come from the caller. The background is checked before the room, so a missing
// background is reported even if the room is missing too, while a missing room alone gives -1
// silently.
void TileAdd(RValue* result, BuiltinArgs& a, float xscale, float yscale, uint32_t colour)
{
    const int32_t background = a.Index(1);
    if (!Background_Exists(background)) {
        Error_ReportRuntime("Background does not exist.", false);
        SetNumber(result, -1.0);
        return;
    }
    CRoom* r = RoomArg(a);
    if (!r) {
        SetNumber(result, -1.0);
        return;
    }
    SetNumber(result, r->AddTile(background, a.I32(2), a.I32(3), a.I32(4), a.I32(5), a.F(6), a.F(7), a.I32(8),
                                 xscale, yscale, colour));
}

KSL_BUILTIN(F_RoomTileAdd)
{
    BuiltinArgs a(argc, args, 9);
    // Unscaled, with all colour bits and the alpha byte at full.
    TileAdd(result, a, 1.0f, 1.0f, 0xFFFFFFFFu);
}

KSL_BUILTIN(F_RoomTileAddExt)
{
    BuiltinArgs a(argc, args, 12);
    // Clamped before the conversion, because a negative float cannot be cast to an unsigned number
    // reliably and a value above 1 would overflow the byte.
    const float alpha = std::clamp(a.F(11), 0.0f, 1.0f);
    // The cast cuts off the fraction: alpha 0.5 gives 127.5, so 127 or 0x7F, and the colour passed
    // on is 0x7FFFFFFF. The shift binds tighter than the | in the next line.
    const auto alphaByte = static_cast<uint32_t>(alpha * 255.0f);
    TileAdd(result, a, a.F(9), a.F(10), 0x00FFFFFFu | alphaByte << 24);
}

KSL_BUILTIN(F_RoomTileClear)
{
    BuiltinArgs a(argc, args, 1);
    if (CRoom* r = RoomArg(a)) r->ClearDefinitionTiles();
}

KSL_BUILTIN(F_RoomGetCamera)
{
    BuiltinArgs a(argc, args, 2);
    const RoomViewSlot* v = ViewArg(a);
    // -1 stands for a missing room or view, and is also what a slot answers when -1 was stored in
    // it as its camera.
    SetNumber(result, v ? v->camera : -1);
}

KSL_BUILTIN(F_RoomSetCamera)
{
    BuiltinArgs a(argc, args, 3);
    if (RoomViewSlot* v = ViewArg(a)) v->camera = a.Index(2);
}

// Each count has to agree with what the function reads through BuiltinArgs. The modes make two
// sets that exclude each other: room_set_view outside layer mode, the viewport and camera rows
// inside it. Spelling variants are separate rows that share one function.
constexpr ResourceRow kRoomRows[] = {
    {"room_name", F_RoomName, 1, 1, ROW_ALWAYS},
    {"room_get_name", F_RoomName, 1, 1, ROW_ALWAYS},
    {"room_exists", F_RoomExists, 1, 1, ROW_ALWAYS},
    {"room_set_width", F_RoomSetWidth, 2, 0, ROW_ALWAYS},
    {"room_set_height", F_RoomSetHeight, 2, 0, ROW_ALWAYS},
    {"room_set_caption", F_RoomSetCaption, 2, 0, ROW_ALWAYS},
    {"room_set_persistent", F_RoomSetPersistent, 2, 0, ROW_ALWAYS},
    {"room_set_code", F_RoomSetCode, 2, 0, ROW_ALWAYS},
    {"room_set_background_color", F_RoomSetBackgroundColour, 3, 0, ROW_ALWAYS},
    {"room_set_background_colour", F_RoomSetBackgroundColour, 3, 0, ROW_ALWAYS},
    {"room_set_background", F_RoomSetBackground, 12, 0, ROW_ALWAYS},
    {"room_set_view", F_RoomSetView, 16, 0, ROW_NOT_LAYER_MODE},
    {"room_set_viewport", F_RoomSetViewport, 7, 0, ROW_LAYER_MODE},
    {"room_get_viewport", F_RoomGetViewport, 2, 0, ROW_LAYER_MODE},
    {"room_set_view_enabled", F_RoomSetViewEnabled, 2, 0, ROW_ALWAYS},
    {"room_add", F_RoomAdd, 0, 0, ROW_ALWAYS},
    {"room_duplicate", F_RoomDuplicate, 1, 0, ROW_ALWAYS},
    {"room_assign", F_RoomAssign, 2, 0, ROW_ALWAYS},
    {"room_instance_add", F_RoomInstanceAdd, 4, 0, ROW_ALWAYS},
    {"room_instance_clear", F_RoomInstanceClear, 1, 0, ROW_ALWAYS},
    {"room_tile_add", F_RoomTileAdd, 9, 0, ROW_ALWAYS},
    {"room_tile_add_ext", F_RoomTileAddExt, 12, 0, ROW_ALWAYS},
    {"room_tile_clear", F_RoomTileClear, 1, 0, ROW_ALWAYS},
    {"room_get_camera", F_RoomGetCamera, 2, 0, ROW_LAYER_MODE},
    {"room_set_camera", F_RoomSetCamera, 3, 0, ROW_LAYER_MODE},
};

}  // namespace

// The count comes from the table's size, so an added row is picked up without another edit. The
// pointer stays valid for the whole run, as the table is static.
ResourceRowTable Resource_RoomRows() { return {kRoomRows, static_cast<int>(sizeof kRoomRows / sizeof kRoomRows[0])}; }
