/*
 * Supplies the getter and setter functions behind the runner's built-in variables (arguments,
 * room, score, backgrounds, views, input, clock, platform) and enters them in the shared variable
 * table. A read or write arrives as an RValue plus an index, is converted by small helpers, and
 * then reaches a global, the current room's fields or a callback in g_services. Where a callback
 * is null, most rows fall back to local state or a fixed default, so the table works before the
 * other modules are connected. Row order fixes the variable ids, so BuiltinVar_RegisterAll must
 * add the instance rows first, then kRows, then kOSRows. RunnerVar_SetStartValues prepares the
 * globals for a game and RunnerVar_Free releases what they own.
 */
#include "Variable/Variable_Runner.h"

#include <sys/utsname.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_Exec.h"
#include "Code/Code_Value.h"
#include "File/Platform_File.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Def.h"
#include "Room/Room_Loop.h"
#include "Room/Room_Run.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Instance.h"

// These initial values match the ones RunnerVar_SetStartValues assigns again, so a change to one
// has to be made in both places. g_ActionRelative is the exception: the reset leaves it alone.
int32_t g_Score = 0;
bool g_ActionRelative = false;
// Starting below zero matters to SetLives, which raises its event only when the old value was
// above 0: a first assignment of 0 therefore raises nothing.
int32_t g_Lives = -1;
double g_Health = 100.0;
bool g_ShowScore = true;
bool g_ShowLives = false;
bool g_ShowHealth = false;
bool g_ShowScoreSet = false;
// Each caption pointer owns one reference to its record. Null is a valid state, before the start
// values are set and after RunnerVar_Free, and PutShared reads it as the empty string.
CSharedString* g_CaptionScore = nullptr;
CSharedString* g_CaptionLives = nullptr;
CSharedString* g_CaptionHealth = nullptr;
int32_t g_CursorSprite = -1;
int32_t g_TransitionKind = 0;

namespace {

// Owned heap text, null until WorkingDirectory_Init fills it. Null also serves as the "not yet
// set" mark that lets that function run.
char* g_workingDirectory = nullptr;

// Sub-event numbers sent along with EVENT_OTHER by SetLives and SetHealth.
constexpr int kOtherNoMoreLives = 6;
constexpr int kOtherNoMoreHealth = 9;
// Bounds the index of argument[n] on writes. It is an upper limit on the slots that can be named,
// not the number the running script received.
constexpr int kArgumentSlots = 16;

// ---- services and their stand-ins --------------------------------------------------------------

RunnerVarServices g_services;

// Room state used when no roomFields service is installed. It is one record for the whole program,
// not one per room, so a width set in one room is still there in the next until ResetStandIns
// runs. The persistent flag is absent because RoomFields takes it from RunRoom itself.
struct StandInRoom {
    char* caption = nullptr;
    int32_t speed = 30;
    int32_t width = 640;
    int32_t height = 480;
    uint32_t colour = 0xc0c0c0;
    bool showColour = true;
    bool viewsEnabled = false;
    RoomBackgroundSlot backgrounds[kRoomSlotCount];
    RoomViewSlot views[kRoomSlotCount];
};
StandInRoom g_standInRoom;

// Input state behind the keyboard and mouse rows. Its fields are used one by one, wherever the
// matching getter or setter in g_services is null. keyboardString is owned heap text.
struct StandInInput {
    int32_t mouseButton = 0;
    int32_t lastMouseButton = 0;
    int32_t currentKey = 0;
    int32_t lastKey = 0;
    uint32_t lastChar = 0;
    char* keyboardString = nullptr;
};
StandInInput g_standInInput;

double g_standInFrameRate = 60.0;

// Returns the local fallback state to its defaults. The two strings are freed before their structs
// are overwritten, because the fresh structs hold null pointers and the old allocations would
// otherwise be lost.
void ResetStandIns()
{
    MEM_FREE(g_standInRoom.caption);
    g_standInRoom = StandInRoom{};
    MEM_FREE(g_standInInput.keyboardString);
    g_standInInput = StandInInput{};
    g_standInFrameRate = 60.0;
}

// Without services the room functions describe a game with exactly one room, number 0: it is the
// current, first and last room, and the only one that exists.
int32_t RoomIndex() { return g_services.roomIndex ? g_services.roomIndex() : 0; }
int32_t RoomFirst() { return g_services.roomFirst ? g_services.roomFirst() : 0; }
int32_t RoomLast() { return g_services.roomLast ? g_services.roomLast() : 0; }
bool RoomExists(int32_t room) { return g_services.roomExists ? g_services.roomExists(room) : room == 0; }
// Without a roomNext service, rooms are taken to be numbered in order from first to last. With
// first 0 and last 3, room 2 gives 3, while room 3 and numbers outside the range give -1.
int32_t RoomNext(int32_t room)
{
    if (g_services.roomNext) return g_services.roomNext(room);
    return room >= RoomFirst() && room < RoomLast() ? room + 1 : -1;
}
// Mirror of RoomNext: with first 0 and last 3, room 1 gives 0, while room 0 and room 4 give -1.
int32_t RoomPrevious(int32_t room)
{
    if (g_services.roomPrevious) return g_services.roomPrevious(room);
    return room > RoomFirst() && room <= RoomLast() ? room - 1 : -1;
}

// Asks for a room change. An installed service takes over completely, including the check that the
// room exists. Otherwise the number is left in RoomChangeRequest, so the current room stays in
// place while the assigning code goes on.
void RoomGoto(int32_t room)
{
    if (g_services.roomGoto) {
        g_services.roomGoto(room);
        return;
    }
    if (!RoomExists(room)) {
        char message[64];
        snprintf(message, sizeof message, "Unexisting room number: %d", room);
        Error_ReportRuntime(message, true);
        // The bad number is not stored as a request; quitting is requested in its place, after the
        // error has been reported.
        RoomChangeRequest = ROOM_CHANGE_QUIT;
        return;
    }
    RoomChangeRequest = room;
}

// Fills out with pointers to the room's live fields, so a write through them changes the room
// itself and not a copy. On false, when there is no current room, the fallback path leaves out
// untouched, so callers must test the result before they follow a pointer.
bool RoomFields(RoomVarFields* out)
{
    if (g_services.roomFields) return g_services.roomFields(out);
    // This test also protects the address of RunRoom->persistent taken below.
    if (!RunRoom) return false;
    // The initialiser that follows is positional: its order has to match the member order of
    // RoomVarFields, and several neighbours share a type, so a swap of speed and width would still
    // compile.
    StandInRoom& r = g_standInRoom;
    *out = RoomVarFields{&r.caption,    &r.speed,        &r.width,       &r.height,
                         &RunRoom->persistent, &r.colour, &r.showColour, &r.viewsEnabled,
                         r.backgrounds, r.views};
    return true;
}

// The game-wide frame rate, which room_speed uses when g_Version2 is set. Getter and setter fall
// back separately, so a service that supplies one should supply the other, or writes and reads
// would go to different places.
double GetFrameRate() { return g_services.getFrameRate ? g_services.getFrameRate() : g_standInFrameRate; }
void SetFrameRate(double fps)
{
    if (g_services.setFrameRate) g_services.setFrameRate(fps);
    else g_standInFrameRate = fps;
}

// Microseconds since the first call, which itself returns 0. If that call falls at 5.25 s on the
// clock, a call at 7 s returns 1750000. The monotonic clock keeps the result from jumping when the
// system date is changed.
int64_t TimeMicros()
{
    if (g_services.timeMicros) return g_services.timeMicros();
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened to 64 bits before the multiplication, which would overflow 32 bits
    // after about 35 minutes.
    const int64_t micros = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    // A function-level static is initialised once, on the first pass, and so keeps the starting
    // point for later calls.
    static const int64_t start = micros;
    return micros - start;
}

// Writes the local date and time to out. If the conversion fails, out is zeroed so that GetDate
// still reads defined values.
void CurrentDate(struct tm* out)
{
    if (g_services.currentDate) {
        g_services.currentDate(out);
        return;
    }
    const time_t now = time(nullptr);
    if (!localtime_r(&now, out)) *out = tm{};
}

// The folder for temporary files, ending in "/". The fallback path returns a static buffer that
// the next call rewrites, so a caller who keeps the text has to copy it.
const char* TempDirectory()
{
    if (g_services.tempDirectory) return g_services.tempDirectory();
    static char folder[kLoadSavePathSize];
    const char* env = getenv("TMPDIR");
    // TMPDIR is used only if it is an absolute path that fits. The 2 reserves room for the slash
    // that may be appended and for the terminator.
    if (!env || env[0] != '/' || strlen(env) + 2 > sizeof folder) env = "/tmp";
    snprintf(folder, sizeof folder, "%s", env);
    const size_t length = strlen(folder);
    // "/tmp" becomes "/tmp/", and "/var/tmp/" is left as it is. The index length - 1 is valid
    // because the text holds at least the leading slash.
    if (folder[length - 1] != '/') folder[length] = '/', folder[length + 1] = '\0';
    return folder;
}

// ---- results and conversions -----------------------------------------------------------------

// Numeric results overwrite the (empty) result value without releasing it.
bool Put(RValue* out, double d)
{
    *out = RValue_Real(d);
    return true;
}

// Accepts null and stores the empty string for it, so getters can pass on a missing caption or
// name unchecked.
bool PutText(RValue* out, const char* text)
{
    RValue_SetString(out, text ? text : "");
    return true;
}

// Reader for the game's details, called again on each access, so the rows follow later changes.
// While it is null, GameInfo gives a default-constructed record.
RunnerGameInfoFn g_gameInfo = nullptr;

RunnerGameInfo GameInfo() { return g_gameInfo ? g_gameInfo() : RunnerGameInfo{}; }

// Through the loop's event dispatch, as the rooms run it.
void PerformOtherAll(int subEvent)
{
    // Without an installed handler the event is dropped silently, and the assignment that caused
    // it still succeeds.
    if (Room_Loop().performEventAll) Room_Loop().performEventAll(EVENT_OTHER, subEvent);
}

// The shared conversions for assigned values: Integer rounds to a 32-bit integer and Single
// narrows to a 32-bit float. Setters differ mainly in which of these they choose.
int32_t Integer(RValue* value) { return Real_RoundInt32(RValue_AsReal(value)); }
// True from 1 upwards after rounding, so 0.6 counts as true and 0.2 as false. Negative values are
// false too: -1 does not switch a flag on.
bool Flag(RValue* value) { return Integer(value) >= 1; }
float Single(RValue* value) { return Real_ToSingle(RValue_AsReal(value)); }

// Brings an index into the range of the slot arrays. Negative and too large indexes select slot 0
// and raise no error, so the result can be used as a subscript directly.
int Slot(int arrayIndex) { return arrayIndex >= 0 && arrayIndex < kRoomSlotCount ? arrayIndex : 0; }

// A string value sharing the record; the empty string when there is none.
bool PutShared(RValue* out, CSharedString* record)
{
    if (record) RValue_SetStringShared(out, record);
    else RValue_SetString(out, "");
    return true;
}

// A record holding the value as text, with one reference for the caller: a
// string's own record, or a new one with its text (numbers and the other
// kinds as RValue_GetText writes them).
CSharedString* RecordOf(RValue* value)
{
    if (value->Kind() == VALUE_STRING) {
        if (value->pStr) {
            // The added reference belongs to the caller, who must either store the record, as
            // ReplaceCaption does, or release it, as SetErrorLast does.
            ++value->pStr->refCount;
            return value->pStr;
        }
        return CSharedString::New("");
    }
    TextBuilder builder;
    RValue_GetText(&builder, value);
    // If the builder refused the text, the result is an empty record, so callers get a valid
    // pointer on this path as well.
    CSharedString* record = TextBuilder_ReportRefusal(&builder)
                                ? CSharedString::New("")
                                : CSharedString::New(TextBuilder_Text(&builder), TextBuilder_Length(&builder));
    TextBuilder_Free(&builder);
    return record;
}

// Swaps the record a caption owns. The new reference is taken before the old one is released, so
// assigning a caption the record it already holds keeps the count above 0 throughout.
void ReplaceCaption(CSharedString** caption, RValue* value)
{
    CSharedString* record = RecordOf(value);
    CSharedString::Release(*caption);
    *caption = record;
}

// UTF-8 of a code point (at most 4 bytes and the terminator); 0 gives "".
void EncodeChar(uint32_t c, char out[5])
{
    auto* p = reinterpret_cast<unsigned char*>(out);
    // Values above the Unicode range become the replacement character U+FFFD, which keeps the
    // output within the four-byte form and the buffer of five.
    if (c > 0x10ffff) c = 0xfffd;
    // The lead byte carries the length mark and the top bits, and the following bytes carry six
    // bits each. For 0xe9, the shift by 6 gives 3 and so 0xc3, and the low bits 0x29 give 0xa9.
    if (c < 0x80) {
        *p++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<unsigned char>(0xc0 | (c >> 6));
        *p++ = static_cast<unsigned char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        *p++ = static_cast<unsigned char>(0xe0 | (c >> 12));
        *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3f));
        *p++ = static_cast<unsigned char>(0x80 | (c & 0x3f));
    } else {
        *p++ = static_cast<unsigned char>(0xf0 | (c >> 18));
        *p++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3f));
        *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3f));
        *p++ = static_cast<unsigned char>(0x80 | (c & 0x3f));
    }
    *p = 0;
}

// The first character of a UTF-8 text as a code point; a byte that does not
// start a well-formed sequence stands for itself.
uint32_t DecodeFirstChar(const char* text)
{
    // The bytes must be read as unsigned; with a signed char, values from 0x80 up would be
    // negative and the comparisons below would go wrong.
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const unsigned char lead = s[0];
    int extra;
    uint32_t c;
    if (lead < 0x80) return lead;
    // The high bits of the lead byte tell how many bytes follow, and the mask keeps its payload.
    // For 0xc3 0xa9, extra is 1 and c starts at 3; the loop then forms (3 << 6) | 0x29 = 0xe9.
    if ((lead & 0xe0) == 0xc0) extra = 1, c = lead & 0x1fu;
    else if ((lead & 0xf0) == 0xe0) extra = 2, c = lead & 0x0fu;
    else if ((lead & 0xf8) == 0xf0) extra = 3, c = lead & 0x07u;
    else return lead;
    for (int i = 1; i <= extra; ++i) {
        // The terminating zero is not a continuation byte either, so a sequence cut short by the
        // end of the text stops here, before anything beyond the terminator is read.
        if ((s[i] & 0xc0) != 0x80) return lead;
        c = (c << 6) | (s[i] & 0x3fu);
    }
    // Indexed by the number of following bytes: the smallest code point that needs that length.
    // Longer encodings than necessary are refused, as are surrogates and values above the Unicode
    // range. 0xc0 0x80 decodes to 0, below 0x80, so the lead byte 0xc0 is returned.
    static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[extra] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return lead;
    return c;
}

// ---- the running script's arguments ------------------------------------------------------------

bool GetArgumentRelative(CInstance*, int, RValue* out) { return Put(out, g_ActionRelative ? 1.0 : 0.0); }

// Reads argument[n], where the index chooses the argument. An argument the script was not given is
// an error here, whereas the argument0 to argument15 rows read it as an empty value. The result is
// set to undefined before returning false, so it is never left unfilled.
bool GetArgument(CInstance*, int index, RValue* out)
{
    RValue* argument = Script_Argument(index);
    if (!argument) {
        Error_ReportRuntime("illegal access of argument, argument is not provided to script", true);
        *out = RValue_Undefined();
        return false;
    }
    RValue::Assign(out, argument);
    return true;
}

// The argument slot a write goes to; null, after a runtime error, when the
// running script was not given that argument (its argument list holds only
// argument_count values).
RValue* ArgumentForWrite(int n)
{
    RValue* argument = Script_Argument(n);
    if (!argument)
        VM_ScriptError("illegal write of argument%d, argument is not provided to script (argument_count is %d)",
                       n, Script_ArgumentCount());
    return argument;
}

// Writes argument[n]. An index outside 0 to 15 goes to argument 0, so argument[20] writes the same
// slot as argument[0]. An index within that range but beyond the script's arguments is reported by
// ArgumentForWrite, and nothing is written.
bool SetArgument(CInstance*, int index, RValue* value)
{
    RValue* argument = ArgumentForWrite(index >= 0 && index < kArgumentSlots ? index : 0);
    if (!argument) return false;
    // The index has already chosen the argument, so no element index is passed on and the slot is
    // written as a whole.
    Variable_WriteSlot(argument, value, ARRAY_INDEX_NONE);
    return true;
}

// Getter for one argumentN row. N is fixed at compile time, which leaves the index free to address
// an element when the argument holds an array. A missing argument gives a cleared value and still
// counts as success.
template <int N>
bool GetArgumentN(CInstance*, int packed, RValue* out)
{
    RValue* argument = Script_Argument(N);
    if (!argument) {
        RValue::Clear(out);
        return true;
    }
    return Variable_ReadSlot(out, argument, packed);
}

// The packed index is handed on, so argument3[2] = v changes an element of argument 3, in contrast
// to SetArgument, where the index names the argument.
template <int N>
bool SetArgumentN(CInstance*, int packed, RValue* value)
{
    RValue* argument = ArgumentForWrite(N);
    if (!argument) return false;
    Variable_WriteSlot(argument, value, packed);
    return true;
}

bool GetArgumentCount(CInstance*, int, RValue* out) { return Put(out, Script_ArgumentCount()); }

// ---- constants of the runner -----------------------------------------------------------------------

bool GetDebugMode(CInstance*, int, RValue* out) { return Put(out, GameInfo().debugMode ? 1.0 : 0.0); }

// The invalid pointer has every bit of the payload set (all 64 here).
bool GetPointerInvalid(CInstance*, int, RValue* out)
{
    out->v64 = -1;
    out->flags = 0;
    out->kind = VALUE_PTR;
    return true;
}

bool GetPointerNull(CInstance*, int, RValue* out)
{
    out->ptr = nullptr;
    out->flags = 0;
    out->kind = VALUE_PTR;
    return true;
}

bool GetUndefined(CInstance*, int, RValue* out)
{
    *out = RValue_Undefined();
    return true;
}

// Shared by rows that have a fixed value of 0: transition_steps, event_action and secure_mode.
bool GetZero(CInstance*, int, RValue* out) { return Put(out, 0.0); }
// Reports success without storing anything, so a game may assign transition_steps and still reads
// 0 afterwards.
bool AcceptAndIgnore(CInstance*, int, RValue*) { return true; }

// ---- room order and transitions ----------------------------------------------------------------------

bool GetRoom(CInstance*, int, RValue* out) { return Put(out, RoomIndex()); }

// Assigning room requests a change and does not alter what GetRoom reads by itself; that value
// comes from RoomIndex. Any pending transition kind is cleared along with the request.
bool SetRoom(CInstance*, int, RValue* value)
{
    RoomGoto(Integer(value));
    g_TransitionKind = 0;
    return true;
}

bool GetRoomFirst(CInstance*, int, RValue* out) { return Put(out, RoomFirst()); }
bool GetRoomLast(CInstance*, int, RValue* out) { return Put(out, RoomLast()); }

bool GetTransitionKind(CInstance*, int, RValue* out) { return Put(out, g_TransitionKind); }

// Room transitions are not drawn: the kind is taken and set back to 0.
bool SetTransitionKind(CInstance*, int, RValue* value)
{
    g_TransitionKind = Integer(value);
    Console_Debug()->Output(
        "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    g_TransitionKind = 0;
    return true;
}

// ---- score, lives, health ----------------------------------------------------------------------------

bool GetScore(CInstance*, int, RValue* out) { return Put(out, g_Score); }
bool SetScore(CInstance*, int, RValue* value)
{
    g_Score = Integer(value);
    return true;
}

bool GetLives(CInstance*, int, RValue* out) { return Put(out, g_Lives); }
// Raises the event only on the step from above 0 to 0 or below: 3 to 0 raises it, while 0 to -1
// and -1 to 0 do not. The new value is stored first, so event code reads the updated lives and may
// assign them again.
bool SetLives(CInstance*, int, RValue* value)
{
    const int32_t old = g_Lives;
    g_Lives = Integer(value);
    if (old > 0 && g_Lives <= 0) PerformOtherAll(kOtherNoMoreLives);
    return true;
}

bool GetHealth(CInstance*, int, RValue* out) { return Put(out, g_Health); }
// Same crossing rule as SetLives, but on the unrounded number: going from 5 to 0.4 raises nothing,
// and going from 0.4 to 0 raises the event.
bool SetHealth(CInstance*, int, RValue* value)
{
    const double old = g_Health;
    g_Health = RValue_AsReal(value);
    if (old > 0.0 && g_Health <= 0.0) PerformOtherAll(kOtherNoMoreHealth);
    return true;
}

// ---- the game and its folders ------------------------------------------------------------------------------

bool GetGameId(CInstance*, int, RValue* out) { return Put(out, GameInfo().gameId); }
bool GetEmptyString(CInstance*, int, RValue* out) { return PutText(out, ""); }
bool GetDisplayName(CInstance*, int, RValue* out) { return PutText(out, GameInfo().displayName); }
bool GetProjectName(CInstance*, int, RValue* out) { return PutText(out, GameInfo().projectName); }
bool GetSaveId(CInstance*, int, RValue* out) { return PutText(out, LoadSave_GetSaveFolder()); }

bool GetWorkingDirectory(CInstance*, int, RValue* out)
{
    // Before the loader set it, the folder it will be set to.
    return PutText(out, g_workingDirectory ? g_workingDirectory : LoadSave_GetWorkingDirectory());
}

bool GetTempDirectory(CInstance*, int, RValue* out) { return PutText(out, TempDirectory()); }

// The program's folder without its trailing "/" ("/" for a program at the root).
bool GetProgramDirectory(CInstance*, int, RValue* out)
{
    const char* exe = Platform_GetExePath();
    const char* slash = strrchr(exe, '/');
    if (!slash) return PutText(out, "");
    if (slash == exe) return PutText(out, "/");
    // The length up to the slash leaves the slash itself out: in "/opt/game/runner" it stands at
    // position 9, and the result is the nine characters "/opt/game".
    RValue_SetStringLen(out, exe, static_cast<size_t>(slash - exe));
    return true;
}

// ---- the room's instances ----------------------------------------------------------------------------------

bool GetInstanceCount(CInstance*, int, RValue* out) { return Put(out, RunRoom ? RunRoom->instances.count : 0); }

// Finds the instance at a position in the room's list by walking from the head, so the cost grows
// with the index and a script loop over the whole list takes quadratic time. A missing room or an
// index out of range gives -4.
bool GetInstanceId(CInstance*, int index, RValue* out)
{
    if (RunRoom && index >= 0 && index < RunRoom->instances.count) {
        CInstance* instance = RunRoom->instances.head;
        // The extra test on instance ends the walk if the links run out before the stored count
        // does.
        for (int i = 0; i < index && instance; ++i) instance = instance->listNext;
        if (instance) return Put(out, instance->id);
    }
    return Put(out, -4.0);
}

// ---- the room's own fields ----------------------------------------------------------------------------------
// Without a current room the getters give 0 (the caption "") and the
// setters change nothing.

template <int32_t* RoomVarFields::*F>
bool GetRoomInt(CInstance*, int, RValue* out)
{
    // F names a member that is itself a pointer, so room.*F fetches the pointer and the outer *
    // reads the field. One template thus serves both room_width and room_height.
    RoomVarFields room;
    return Put(out, RoomFields(&room) ? *(room.*F) : 0);
}

// Writes through the pointer RoomFields delivered, straight into the room's storage. The
// assignment reports success even without a room.
template <int32_t* RoomVarFields::*F>
bool SetRoomInt(CInstance*, int, RValue* value)
{
    RoomVarFields room;
    if (RoomFields(&room)) *(room.*F) = Integer(value);
    return true;
}

// Flag version of GetRoomInt. The && stops before the pointer is followed when RoomFields returned
// false and left the struct unfilled.
template <bool* RoomVarFields::*F>
bool GetRoomFlag(CInstance*, int, RValue* out)
{
    RoomVarFields room;
    return Put(out, RoomFields(&room) && *(room.*F) ? 1.0 : 0.0);
}

template <bool* RoomVarFields::*F>
bool SetRoomFlag(CInstance*, int, RValue* value)
{
    RoomVarFields room;
    if (RoomFields(&room)) *(room.*F) = Flag(value);
    return true;
}

bool GetRoomCaption(CInstance*, int, RValue* out)
{
    RoomVarFields room;
    return PutText(out, RoomFields(&room) ? *room.caption : nullptr);
}

bool SetRoomCaption(CInstance*, int, RValue* value)
{
    RoomVarFields room;
    if (!RoomFields(&room)) return true;
    // The room owns its caption text. The pointer is cleared right after the free, so a value
    // without string text leaves null, which GetRoomCaption reads as "", and not a pointer to
    // released memory.
    MEM_FREE(*room.caption);
    *room.caption = nullptr;
    // A private duplicate is stored, because the text still belongs to the assigned value.
    if (const char* text = RValue_StringText(value)) *room.caption = VM_StrDup(text);
    return true;
}

// With g_Version2 the speed is one rate for the whole game, otherwise a field of the current room.
// By default these read 60 and 30.
bool GetRoomSpeed(CInstance* instance, int index, RValue* out)
{
    if (g_Version2) return Put(out, GetFrameRate());
    return GetRoomInt<&RoomVarFields::speed>(instance, index, out);
}

// A speed that rounds to less than 1, such as 0.4, is refused with an error and leaves the old
// speed in place; unlike most setters here, this one then returns false. With g_Version2 the rate
// is passed on unrounded, so 59.94 keeps its fraction.
bool SetRoomSpeed(CInstance*, int, RValue* value)
{
    const double speed = RValue_AsReal(value);
    if (Real_RoundInt32(speed) < 1) {
        Error_ReportRuntime("Trying to set the room speed to a value <= 0.", false);
        return false;
    }
    if (g_Version2) {
        SetFrameRate(speed);
    } else {
        RoomVarFields room;
        if (RoomFields(&room)) *room.speed = Real_ToInt32(speed);
    }
    return true;
}

// The colour is unsigned and so is the 0u beside it, so a colour with its top bit set reads as a
// positive number. The default 0xc0c0c0 reads as 12632256.
bool GetBackgroundColour(CInstance*, int, RValue* out)
{
    RoomVarFields room;
    return Put(out, RoomFields(&room) ? *room.colour : 0u);
}

bool SetBackgroundColour(CInstance*, int, RValue* value)
{
    RoomVarFields room;
    if (RoomFields(&room)) *room.colour = static_cast<uint32_t>(Integer(value));
    return true;
}

// ---- background and view slots -----------------------------------------------------------------------------

RoomBackgroundSlot* Background(int index)
{
    // The local struct holds only pointers, so the address returned lies in the room's own slot
    // array and stays usable after this function ends.
    RoomVarFields room;
    return RoomFields(&room) ? &room.backgrounds[Slot(index)] : nullptr;
}

RoomViewSlot* View(int index)
{
    RoomVarFields room;
    return RoomFields(&room) ? &room.views[Slot(index)] : nullptr;
}

// One getter for the simple slot fields. Of is the lookup, Background or View, and F is the member
// to read; the cast turns a bool into 1 or 0 and widens integers and floats. Without a room the
// result is 0.
template <class S, S* (*Of)(int), class T, T S::*F>
bool GetSlot(CInstance*, int index, RValue* out)
{
    S* slot = Of(index);
    return Put(out, slot ? static_cast<double>(slot->*F) : 0.0);
}

// The three slot setters differ only in the conversion: Flag here, then Integer, then Single.
// Without a room they drop the value and report success.
template <class S, S* (*Of)(int), bool S::*F>
bool SetSlotFlag(CInstance*, int index, RValue* value)
{
    if (S* slot = Of(index)) slot->*F = Flag(value);
    return true;
}

template <class S, S* (*Of)(int), int32_t S::*F>
bool SetSlotInt(CInstance*, int index, RValue* value)
{
    if (S* slot = Of(index)) slot->*F = Integer(value);
    return true;
}

// The value is stored as a float, so 0.1 reads back as about 0.100000001. Scripts that compare
// such a field for equality see the difference.
template <class S, S* (*Of)(int), float S::*F>
bool SetSlotSingle(CInstance*, int index, RValue* value)
{
    if (S* slot = Of(index)) slot->*F = Single(value);
    return true;
}

using B = RoomBackgroundSlot;
using V = RoomViewSlot;

// Shorthands that fix the slot type and its lookup, so that a table row names just a member. The
// member type is part of each template, so using BgetInt on the float member x does not compile.
template <bool B::*F> constexpr BuiltinVarGetFn BgetFlag = GetSlot<B, Background, bool, F>;
template <bool B::*F> constexpr BuiltinVarSetFn BsetFlag = SetSlotFlag<B, Background, F>;
template <float B::*F> constexpr BuiltinVarGetFn BgetSingle = GetSlot<B, Background, float, F>;
template <float B::*F> constexpr BuiltinVarSetFn BsetSingle = SetSlotSingle<B, Background, F>;
template <int32_t B::*F> constexpr BuiltinVarGetFn BgetInt = GetSlot<B, Background, int32_t, F>;
template <int32_t B::*F> constexpr BuiltinVarSetFn BsetInt = SetSlotInt<B, Background, F>;
template <bool V::*F> constexpr BuiltinVarGetFn VgetFlag = GetSlot<V, View, bool, F>;
template <bool V::*F> constexpr BuiltinVarSetFn VsetFlag = SetSlotFlag<V, View, F>;
template <float V::*F> constexpr BuiltinVarGetFn VgetSingle = GetSlot<V, View, float, F>;
template <float V::*F> constexpr BuiltinVarSetFn VsetSingle = SetSlotSingle<V, View, F>;
template <int32_t V::*F> constexpr BuiltinVarGetFn VgetInt = GetSlot<V, View, int32_t, F>;
template <int32_t V::*F> constexpr BuiltinVarSetFn VsetInt = SetSlotInt<V, View, F>;

// The size of the slot's background; 0 when it names none that exists.
template <bool Width>
bool GetBackgroundSize(CInstance*, int index, RValue* out)
{
    // The size comes from the background asset that the slot's index names, not from the slot, so
    // xscale and yscale have no effect on it.
    const RoomBackgroundSlot* slot = Background(index);
    int32_t width = 0, height = 0;
    if (!slot || !g_services.backgroundSize || !g_services.backgroundSize(slot->index, &width, &height))
        return Put(out, 0.0);
    return Put(out, Width ? width : height);
}

bool GetViewCurrent(CInstance*, int, RValue* out)
{
    return Put(out, g_services.viewCurrent ? g_services.viewCurrent() : 0);
}

// ---- input -------------------------------------------------------------------------------------------------

bool GetMouseX(CInstance*, int, RValue* out) { return Put(out, g_services.mouseX ? g_services.mouseX() : 0); }
bool GetMouseY(CInstance*, int, RValue* out) { return Put(out, g_services.mouseY ? g_services.mouseY() : 0); }

// A row over one integer of the input module, or of the stand-in state.
template <int32_t (*RunnerVarServices::*Get)(), void (*RunnerVarServices::*Set)(int32_t),
          int32_t StandInInput::*Field>
struct InputInt {
    // Read and Write choose between service and local state independently. If only one of the pair
    // were installed, a written value would not be the one read back, so the two belong together.
    static bool Read(CInstance*, int, RValue* out)
    {
        return Put(out, g_services.*Get ? (g_services.*Get)() : g_standInInput.*Field);
    }
    static bool Write(CInstance*, int, RValue* value)
    {
        // Converted once, before the choice, so both destinations receive the same rounded
        // integer.
        const int32_t v = Integer(value);
        if (g_services.*Set) (g_services.*Set)(v);
        else g_standInInput.*Field = v;
        return true;
    }
};

using Svc = RunnerVarServices;
using MouseButton = InputInt<&Svc::getMouseButton, &Svc::setMouseButton, &StandInInput::mouseButton>;
using LastMouseButton =
    InputInt<&Svc::getLastMouseButton, &Svc::setLastMouseButton, &StandInInput::lastMouseButton>;
using CurrentKey = InputInt<&Svc::getCurrentKey, &Svc::setCurrentKey, &StandInInput::currentKey>;
using LastKey = InputInt<&Svc::getLastKey, &Svc::setLastKey, &StandInInput::lastKey>;

bool GetLastChar(CInstance*, int, RValue* out)
{
    const uint32_t c = g_services.getLastChar ? g_services.getLastChar() : g_standInInput.lastChar;
    // Four bytes for the longest encoding and one for the terminator, as EncodeChar requires. The
    // initial character 0 yields an empty string.
    char text[5];
    EncodeChar(c, text);
    return PutText(out, text);
}

// The whole first character of a string with text; anything else is ignored.
bool SetLastChar(CInstance*, int, RValue* value)
{
    const char* text = RValue_StringText(value);
    // Assigning "" does not clear the last character; the previous one stays.
    if (!text || !*text) return true;
    const uint32_t c = DecodeFirstChar(text);
    if (g_services.setLastChar) g_services.setLastChar(c);
    else g_standInInput.lastChar = c;
    return true;
}

bool GetKeyboardString(CInstance*, int, RValue* out)
{
    return PutText(out, g_services.getKeyboardString ? g_services.getKeyboardString()
                                                     : g_standInInput.keyboardString);
}

// Replaces the typed text. An installed service receives the pointer exactly as RValue_StringText
// returned it, and that can be null for a value without string text, so the service has to accept
// null.
bool SetKeyboardString(CInstance*, int, RValue* value)
{
    const char* text = RValue_StringText(value);
    if (g_services.setKeyboardString) {
        g_services.setKeyboardString(text);
    } else {
        // The fallback state owns its copy, so the previous one is released before the new
        // duplicate takes its place.
        MEM_FREE(g_standInInput.keyboardString);
        g_standInInput.keyboardString = VM_StrDup(text);
    }
    return true;
}

// ---- what is shown ----------------------------------------------------------------------------------------------

bool GetCursorSprite(CInstance*, int, RValue* out) { return Put(out, g_CursorSprite); }
bool SetCursorSprite(CInstance*, int, RValue* value)
{
    g_CursorSprite = Integer(value);
    return true;
}

// The address of the global is a template argument, which gives each flag row its own plain
// function and lets the table hold it without extra data.
template <bool* F>
bool GetGlobalFlag(CInstance*, int, RValue* out)
{
    return Put(out, *F ? 1.0 : 0.0);
}

template <bool* F>
bool SetGlobalFlag(CInstance*, int, RValue* value)
{
    *F = Flag(value);
    return true;
}

// show_score has its own setter because it also records that the game assigned the variable, even
// if the value did not change. RunnerVar_SetStartValues clears that mark.
bool SetShowScore(CInstance*, int, RValue* value)
{
    g_ShowScore = Flag(value);
    g_ShowScoreSet = true;
    return true;
}

template <CSharedString** C>
bool GetCaption(CInstance*, int, RValue* out)
{
    return PutShared(out, *C);
}

// Takes the address of the caption pointer, since ReplaceCaption has to exchange the pointer
// itself and not only the text it leads to.
template <CSharedString** C>
bool SetCaption(CInstance*, int, RValue* value)
{
    ReplaceCaption(C, value);
    return true;
}

// ---- frame rate, clock and date -----------------------------------------------------------------------------

bool GetFps(CInstance*, int, RValue* out)
{
    return Put(out, g_services.framesLastSecond ? g_services.framesLastSecond() : 0);
}

// 1000000 / the last frame's microseconds; 0 before a frame was measured.
bool GetFpsReal(CInstance*, int, RValue* out)
{
    // Testing for a positive time avoids a division by zero. A frame of 16000 microseconds gives
    // 62.5.
    const int64_t micros = g_services.frameTimeMicros ? g_services.frameTimeMicros() : 0;
    return Put(out, micros > 0 ? static_cast<float>(1000000.0 / static_cast<double>(micros)) : 0.0f);
}

// Whole milliseconds: the integer division drops the rest, so 1999 microseconds read as 1.
bool GetCurrentTime(CInstance*, int, RValue* out)
{
    return Put(out, static_cast<double>(TimeMicros() / 1000));
}

enum DatePart { DATE_YEAR, DATE_MONTH, DATE_DAY, DATE_WEEKDAY, DATE_HOUR, DATE_MINUTE, DATE_SECOND };

// Each read samples the clock anew. A script that reads current_minute and then current_second may
// therefore straddle a minute change and combine parts of two different moments.
template <DatePart P>
bool GetDate(CInstance*, int, RValue* out)
{
    struct tm now = {};
    CurrentDate(&now);
    switch (P) {
    // The C library counts years from 1900 and months from 0, so 125 and 0 become 2025 and 1.
    // Weekdays pass through unchanged, with Sunday as 0. After a failed conversion the zeroed
    // fields read as year 1900, month 1, day 0.
    case DATE_YEAR: return Put(out, now.tm_year + 1900);
    case DATE_MONTH: return Put(out, now.tm_mon + 1);
    case DATE_DAY: return Put(out, now.tm_mday);
    case DATE_WEEKDAY: return Put(out, now.tm_wday);
    case DATE_HOUR: return Put(out, now.tm_hour);
    case DATE_MINUTE: return Put(out, now.tm_min);
    case DATE_SECOND: return Put(out, now.tm_sec);
    }
    return Put(out, 0.0);
}

// ---- the event, errors, the application surface ---------------------------------------------------------------

bool GetEventType(CInstance*, int, RValue* out) { return Put(out, g_CurrentEvent.eventType); }
bool GetEventNumber(CInstance*, int, RValue* out) { return Put(out, g_CurrentEvent.eventNumber); }
bool GetEventObject(CInstance*, int, RValue* out) { return Put(out, g_CurrentEvent.objectIndex); }

bool GetErrorOccurred(CInstance*, int, RValue* out) { return Put(out, g_ErrorOccurred ? 1.0 : 0.0); }
// Compares with 0.5 directly instead of using Flag, so exactly 0.5 counts as true. A NaN fails the
// comparison and counts as false.
bool SetErrorOccurred(CInstance*, int, RValue* value)
{
    g_ErrorOccurred = RValue_AsReal(value) >= 0.5;
    return true;
}

bool GetErrorLast(CInstance*, int, RValue* out) { return PutShared(out, Error_GetLastError()); }
bool SetErrorLast(CInstance*, int, RValue* value)
{
    CSharedString* record = RecordOf(value);
    Error_SetLastError(record);
    // Gives back the reference RecordOf returned. Error_SetLastError must therefore hold one of
    // its own for a record it keeps.
    CSharedString::Release(record);
    return true;
}

bool GetApplicationSurface(CInstance*, int, RValue* out)
{
    return Put(out, g_services.applicationSurface ? g_services.applicationSurface() : kApplicationSurfaceNone);
}

// ---- the platform rows ----------------------------------------------------------------------------------------------

bool GetOSType(CInstance*, int, RValue* out) { return Put(out, kOSTypeForGames); }
bool GetMinusOne(CInstance*, int, RValue* out) { return Put(out, -1.0); }
bool GetOSVersion(CInstance*, int, RValue* out) { return Put(out, OS_GetVersion()); }

// Uses the live window size when the service is there, otherwise the size the game's settings
// start with.
bool GetBrowserWidth(CInstance*, int, RValue* out)
{
    return Put(out, g_services.windowWidth ? g_services.windowWidth() : GameInfo().startWidth);
}

bool GetBrowserHeight(CInstance*, int, RValue* out)
{
    return Put(out, g_services.windowHeight ? g_services.windowHeight() : GameInfo().startHeight);
}

// ---- the rows in table order ----------------------------------------------------------------------------------------

struct Row {
    // One table entry. The name is a literal, get is filled in throughout both tables, and set is
    // null for variables that offer no assignment.
    const char* name;
    BuiltinVarGetFn get;
    BuiltinVarSetFn set;
};

using RF = RoomVarFields;

// The position in this list decides a variable's id: 86 instance rows come first, so
// argument_relative gets 86, argument0 gets 88 and argument15 gets 103. Inserting, removing or
// moving a row shifts the ids after it. The color and colour spellings are separate rows over the
// same functions, so they have different ids but one value.
const Row kRows[] = {
    {"argument_relative", GetArgumentRelative, nullptr},
    {"argument", GetArgument, SetArgument},
    {"argument0", GetArgumentN<0>, SetArgumentN<0>},
    {"argument1", GetArgumentN<1>, SetArgumentN<1>},
    {"argument2", GetArgumentN<2>, SetArgumentN<2>},
    {"argument3", GetArgumentN<3>, SetArgumentN<3>},
    {"argument4", GetArgumentN<4>, SetArgumentN<4>},
    {"argument5", GetArgumentN<5>, SetArgumentN<5>},
    {"argument6", GetArgumentN<6>, SetArgumentN<6>},
    {"argument7", GetArgumentN<7>, SetArgumentN<7>},
    {"argument8", GetArgumentN<8>, SetArgumentN<8>},
    {"argument9", GetArgumentN<9>, SetArgumentN<9>},
    {"argument10", GetArgumentN<10>, SetArgumentN<10>},
    {"argument11", GetArgumentN<11>, SetArgumentN<11>},
    {"argument12", GetArgumentN<12>, SetArgumentN<12>},
    {"argument13", GetArgumentN<13>, SetArgumentN<13>},
    {"argument14", GetArgumentN<14>, SetArgumentN<14>},
    {"argument15", GetArgumentN<15>, SetArgumentN<15>},
    {"argument_count", GetArgumentCount, nullptr},
    {"debug_mode", GetDebugMode, nullptr},
    {"pointer_invalid", GetPointerInvalid, nullptr},
    {"pointer_null", GetPointerNull, nullptr},
    {"undefined", GetUndefined, nullptr},
    {"room", GetRoom, SetRoom},
    {"room_first", GetRoomFirst, nullptr},
    {"room_last", GetRoomLast, nullptr},
    {"transition_kind", GetTransitionKind, SetTransitionKind},
    {"transition_steps", GetZero, AcceptAndIgnore},
    {"score", GetScore, SetScore},
    {"lives", GetLives, SetLives},
    {"health", GetHealth, SetHealth},
    {"game_id", GetGameId, nullptr},
    {"game_guid", GetEmptyString, nullptr},
    {"game_display_name", GetDisplayName, nullptr},
    {"game_project_name", GetProjectName, nullptr},
    {"game_save_id", GetSaveId, nullptr},
    {"working_directory", GetWorkingDirectory, nullptr},
    {"temp_directory", GetTempDirectory, nullptr},
    {"program_directory", GetProgramDirectory, nullptr},
    {"instance_count", GetInstanceCount, nullptr},
    {"instance_id", GetInstanceId, nullptr},
    {"room_width", GetRoomInt<&RF::width>, SetRoomInt<&RF::width>},
    {"room_height", GetRoomInt<&RF::height>, SetRoomInt<&RF::height>},
    {"room_caption", GetRoomCaption, SetRoomCaption},
    {"room_speed", GetRoomSpeed, SetRoomSpeed},
    {"room_persistent", GetRoomFlag<&RF::persistent>, SetRoomFlag<&RF::persistent>},
    {"background_color", GetBackgroundColour, SetBackgroundColour},
    {"background_showcolor", GetRoomFlag<&RF::showColour>, SetRoomFlag<&RF::showColour>},
    {"background_colour", GetBackgroundColour, SetBackgroundColour},
    {"background_showcolour", GetRoomFlag<&RF::showColour>, SetRoomFlag<&RF::showColour>},
    {"background_visible", BgetFlag<&B::visible>, BsetFlag<&B::visible>},
    {"background_foreground", BgetFlag<&B::foreground>, BsetFlag<&B::foreground>},
    {"background_index", BgetInt<&B::index>, BsetInt<&B::index>},
    {"background_x", BgetSingle<&B::x>, BsetSingle<&B::x>},
    {"background_y", BgetSingle<&B::y>, BsetSingle<&B::y>},
    {"background_width", GetBackgroundSize<true>, nullptr},
    {"background_height", GetBackgroundSize<false>, nullptr},
    {"background_htiled", BgetFlag<&B::htiled>, BsetFlag<&B::htiled>},
    {"background_vtiled", BgetFlag<&B::vtiled>, BsetFlag<&B::vtiled>},
    {"background_xscale", BgetSingle<&B::xscale>, BsetSingle<&B::xscale>},
    {"background_yscale", BgetSingle<&B::yscale>, BsetSingle<&B::yscale>},
    {"background_hspeed", BgetSingle<&B::hspeed>, BsetSingle<&B::hspeed>},
    {"background_vspeed", BgetSingle<&B::vspeed>, BsetSingle<&B::vspeed>},
    {"background_blend", BgetInt<&B::blend>, BsetInt<&B::blend>},
    {"background_alpha", BgetSingle<&B::alpha>, BsetSingle<&B::alpha>},
    {"view_enabled", GetRoomFlag<&RF::viewsEnabled>, SetRoomFlag<&RF::viewsEnabled>},
    {"view_current", GetViewCurrent, nullptr},
    {"view_visible", VgetFlag<&V::visible>, VsetFlag<&V::visible>},
    {"view_xview", VgetSingle<&V::xview>, VsetSingle<&V::xview>},
    {"view_yview", VgetSingle<&V::yview>, VsetSingle<&V::yview>},
    {"view_wview", VgetSingle<&V::wview>, VsetSingle<&V::wview>},
    {"view_hview", VgetSingle<&V::hview>, VsetSingle<&V::hview>},
    {"view_xport", VgetInt<&V::xport>, VsetInt<&V::xport>},
    {"view_yport", VgetInt<&V::yport>, VsetInt<&V::yport>},
    {"view_wport", VgetInt<&V::wport>, VsetInt<&V::wport>},
    {"view_hport", VgetInt<&V::hport>, VsetInt<&V::hport>},
    {"view_angle", VgetSingle<&V::angle>, VsetSingle<&V::angle>},
    {"view_hborder", VgetInt<&V::hborder>, VsetInt<&V::hborder>},
    {"view_vborder", VgetInt<&V::vborder>, VsetInt<&V::vborder>},
    {"view_hspeed", VgetInt<&V::hspeed>, VsetInt<&V::hspeed>},
    {"view_vspeed", VgetInt<&V::vspeed>, VsetInt<&V::vspeed>},
    {"view_object", VgetInt<&V::object>, VsetInt<&V::object>},
    {"view_surface_id", VgetInt<&V::surfaceId>, VsetInt<&V::surfaceId>},
    {"view_camera", VgetInt<&V::camera>, VsetInt<&V::camera>},
    {"mouse_x", GetMouseX, nullptr},
    {"mouse_y", GetMouseY, nullptr},
    {"mouse_button", MouseButton::Read, MouseButton::Write},
    {"mouse_lastbutton", LastMouseButton::Read, LastMouseButton::Write},
    {"keyboard_key", CurrentKey::Read, CurrentKey::Write},
    {"keyboard_lastkey", LastKey::Read, LastKey::Write},
    {"keyboard_lastchar", GetLastChar, SetLastChar},
    {"keyboard_string", GetKeyboardString, SetKeyboardString},
    {"cursor_sprite", GetCursorSprite, SetCursorSprite},
    {"show_score", GetGlobalFlag<&g_ShowScore>, SetShowScore},
    {"show_lives", GetGlobalFlag<&g_ShowLives>, SetGlobalFlag<&g_ShowLives>},
    {"show_health", GetGlobalFlag<&g_ShowHealth>, SetGlobalFlag<&g_ShowHealth>},
    {"caption_score", GetCaption<&g_CaptionScore>, SetCaption<&g_CaptionScore>},
    {"caption_lives", GetCaption<&g_CaptionLives>, SetCaption<&g_CaptionLives>},
    {"caption_health", GetCaption<&g_CaptionHealth>, SetCaption<&g_CaptionHealth>},
    {"fps", GetFps, nullptr},
    {"fps_real", GetFpsReal, nullptr},
    {"current_time", GetCurrentTime, nullptr},
    {"current_year", GetDate<DATE_YEAR>, nullptr},
    {"current_month", GetDate<DATE_MONTH>, nullptr},
    {"current_day", GetDate<DATE_DAY>, nullptr},
    {"current_weekday", GetDate<DATE_WEEKDAY>, nullptr},
    {"current_hour", GetDate<DATE_HOUR>, nullptr},
    {"current_minute", GetDate<DATE_MINUTE>, nullptr},
    {"current_second", GetDate<DATE_SECOND>, nullptr},
    {"event_type", GetEventType, nullptr},
    {"event_number", GetEventNumber, nullptr},
    {"event_object", GetEventObject, nullptr},
    {"event_action", GetZero, nullptr},
    {"secure_mode", GetZero, nullptr},
    {"error_occurred", GetErrorOccurred, SetErrorOccurred},
    {"error_last", GetErrorLast, SetErrorLast},
    {"application_surface", GetApplicationSurface, nullptr},
};

// Stops the build when a row is added or dropped without adjusting the id constants. It checks the
// count only, so a changed order passes unnoticed.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == kOSVarFirst - kRunnerVarFirst);

// Kept apart from kRows so that InitOSVariables can add them as the last block, starting at
// kOSVarFirst.
const Row kOSRows[] = {
    {"os_type", GetOSType, nullptr},
    {"os_device", GetMinusOne, nullptr},
    {"os_version", GetOSVersion, nullptr},
    {"os_browser", GetMinusOne, nullptr},
    {"browser_width", GetBrowserWidth, nullptr},
    {"browser_height", GetBrowserHeight, nullptr},
};

// These rows have to fill the table exactly to its end.
static_assert(sizeof(kOSRows) / sizeof(kOSRows[0]) == kBuiltinVarTableCount - kOSVarFirst);

constexpr char kHashLine[] = "#########################################################################\n";
// 73 signs, plus the newline and the terminator that sizeof also counts.
static_assert(sizeof kHashLine == 73 + 2);

}  // namespace

// ---- the table ------------------------------------------------------------------------------------------------------------

void BuiltinVar_RegisterAll()
{
    // Empties the table first, so calling this again rebuilds it instead of appending to it. The
    // entries own their names, which are freed before the entry is overwritten.
    for (BUILTIN_VARIABLE& entry : g_BuiltinVariables) {
        MEM_FREE(entry.name);
        entry = BUILTIN_VARIABLE{};
    }
    // Must be back at 0 before the instance rows are registered, because their ids start at the
    // current count. The three blocks below must keep their order to land on the ids the constants
    // promise.
    g_BuiltinVariableCount = 0;
    g_BuiltinFieldLimit = 0;
    BuiltinVar_RegisterInstanceVars();
    for (const Row& row : kRows) BuiltinVar_Add(row.name, row.get, row.set);
    InitOSVariables();
}

// Appends at the current end of the table, so it has to run after the kRows entries for the ids to
// begin at kOSVarFirst.
void InitOSVariables()
{
    for (const Row& row : kOSRows) BuiltinVar_Add(row.name, row.get, row.set);
}

// Packs the leading "major.minor" of a kernel release into one integer, major in the upper 16
// bits: "5.15.0" gives 5 * 65536 + 15 = 327695, and "6" alone gives 393216. Null, text without a
// leading number, or a major out of range gives -1.
int32_t OS_VersionFromRelease(const char* release)
{
    if (!release) return -1;
    char* end = nullptr;
    const long major = strtol(release, &end, 10);
    // end == release means that no digits were read. The upper limit keeps the result within a
    // signed 32-bit integer: 32767 * 65536 + 65535 is exactly its maximum.
    if (end == release || major < 0 || major > 0x7fff) return -1;
    long minor = 0;
    if (*end == '.') {
        const char* start = end + 1;
        minor = strtol(start, &end, 10);
        // A missing or out-of-range minor counts as 0 and does not spoil the major: "5.x" gives
        // 327680. Without the limit, a large minor would carry into the major's bits.
        if (end == start || minor < 0 || minor > 0xffff) minor = 0;
    }
    return static_cast<int32_t>(major * 65536 + minor);
}

// Asks the system at each call. A failure gives -1, the same value as an unreadable release text.
int32_t OS_GetVersion()
{
    struct utsname name;
    if (uname(&name) != 0) return -1;
    return OS_VersionFromRelease(name.release);
}

// ---- runner globals -------------------------------------------------------------------------------------------------------

void RunnerVar_SetStartValues()
{
    // Writes the globals directly rather than through SetLives and SetHealth, so a restart at 0
    // lives or below raises no event.
    g_Score = 0;
    g_Lives = -1;
    g_Health = 100.0;
    g_ShowScore = true;
    g_ShowLives = false;
    g_ShowHealth = false;
    g_ShowScoreSet = false;
    g_CursorSprite = -1;
    g_TransitionKind = 0;
    // The old records are released before the pointers are replaced; each new record brings the
    // one reference the global owns.
    CSharedString::Release(g_CaptionScore);
    CSharedString::Release(g_CaptionLives);
    CSharedString::Release(g_CaptionHealth);
    g_CaptionScore = CSharedString::New("");
    g_CaptionLives = CSharedString::New("");
    g_CaptionHealth = CSharedString::New("Health: ");
}

// Releases what the globals own and leaves the pointers null, so the caption rows read "" and
// WorkingDirectory_Init can set the folder again. The installed services and the game details
// reader stay in place.
void RunnerVar_Free()
{
    CSharedString::Release(g_CaptionScore);
    CSharedString::Release(g_CaptionLives);
    CSharedString::Release(g_CaptionHealth);
    g_CaptionScore = g_CaptionLives = g_CaptionHealth = nullptr;
    MEM_FREE(g_workingDirectory);
    g_workingDirectory = nullptr;
    ResetStandIns();
}

// Refers to the live record. To change a few members, copy it, edit the copy and hand that to
// RunnerVar_SetServices.
const RunnerVarServices& RunnerVar_GetServices() { return g_services; }

void RunnerVar_SetGameInfo(RunnerGameInfoFn read) { g_gameInfo = read; }

// Replaces the whole set, so members left null return to their fallbacks. The fallback state is
// reset as well: a caption, a typed text or a frame rate stored there before the call is lost.
void RunnerVar_SetServices(const RunnerVarServices& services)
{
    g_services = services;
    ResetStandIns();
}

// Give other modules the same room answers the variables use, fallbacks included.
int32_t RunnerVar_RoomIndex() { return RoomIndex(); }
int32_t RunnerVar_RoomFirst() { return RoomFirst(); }
int32_t RunnerVar_RoomLast() { return RoomLast(); }
bool RunnerVar_RoomExists(int32_t room) { return RoomExists(room); }
int32_t RunnerVar_RoomNext(int32_t room) { return RoomNext(room); }
int32_t RunnerVar_RoomPrevious(int32_t room) { return RoomPrevious(room); }

// ---- the working directory ------------------------------------------------------------------------------------------------

void WorkingDirectory_Init(const char* gameFilePath)
{
    // The first call decides; later ones change nothing until RunnerVar_Free has cleared the
    // pointer.
    if (g_workingDirectory) return;
    const char* saveFolder = LoadSave_GetWorkingDirectory();
    if (*saveFolder) {
        g_workingDirectory = VM_StrDup(saveFolder);
    } else {
        // No save area: the game file's folder, up to and including its
        // last separator.
        const char* path = gameFilePath ? gameFilePath : "";
        const char* separator = strrchr(path, '/');
        // A backslash counts as a separator only when the path has no "/" at all.
        if (!separator) separator = strrchr(path, '\\');
        // The 1 keeps the separator: in "games/demo/data.bin" it stands at position 10, so the
        // length is 11 and the folder "games/demo/". No separator, or one at the very start of the
        // path, gives length 0 and an empty folder.
        const size_t length = separator && separator != path ? static_cast<size_t>(separator - path) + 1 : 0;
        g_workingDirectory = static_cast<char*>(MEM_ALLOC_NOCLEAR(length + 1));
        // Backslashes are turned into "/" during the copy, so "C:\games\data.bin" yields
        // "C:/games/". The memory was not cleared, which is why the terminator is written
        // explicitly afterwards.
        for (size_t i = 0; i < length; ++i) g_workingDirectory[i] = path[i] == '\\' ? '/' : path[i];
        g_workingDirectory[length] = '\0';
    }
    // An empty folder is stored all the same, but not announced on the console.
    if (*g_workingDirectory) {
        tagIConsole* console = Console_Progress();
        console->Output("%s", kHashLine);
        console->Output("####!!!!$$$$$$ pwd - %s\n", g_workingDirectory);
        console->Output("%s", kHashLine);
    }
}

// Null before WorkingDirectory_Init and after RunnerVar_Free, unlike the working_directory
// variable, which falls back to the save module's folder. The text stays owned here, so callers
// must not free it.
const char* WorkingDirectory_Get() { return g_workingDirectory; }
