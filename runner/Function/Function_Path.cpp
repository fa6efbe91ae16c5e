// The path and time-line built-ins: queries, creation, copying, point
// editing, whole-path transforms, and adding or removing time-line moments.
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Function/Function_Args.h"
#include "Function/Function_Resource.h"
#include "Path/Path_Main.h"
#include "TimeLine/TimeLine_Main.h"

namespace {

// Integer results pass through here as well. A double holds each 32-bit integer exactly, so
// indices and counts lose nothing.
void SetNumber(RValue* result, double d) { RValue_SetReal(result, d); }

// ---- paths ---------------------------------------------------------------------------------

CPath* PathArg(BuiltinArgs& a) { return Path_Get(a.Index(0)); }

// Serves both path_name and path_get_name. There is no existence check here, so the text for a
// missing path is whatever Path_GetName gives.
KSL_BUILTIN(F_PathName)
{
    BuiltinArgs a(argc, args, 1);
    RValue_SetString(result, Path_GetName(a.Index(0)));
}

KSL_BUILTIN(F_PathExists)
{
    BuiltinArgs a(argc, args, 1);
    SetNumber(result, Path_Exists(a.Index(0)) ? 1.0 : 0.0);
}

// Common body of the path queries. It reads the arguments, finds the path from argument 0 and
// calls get only when the path exists, so the getter may use its reference freely. Otherwise the
// script receives the value of missing, with no error report. Need is a template argument because
// the count is built at compile time.
template <int Need, class F>
void PathGetter(RValue* result, int argc, RValue* args, double missing, F get)
{
    BuiltinArgs a(argc, args, BuiltinArgs::Need::Of<Need>());
    CPath* p = PathArg(a);
    SetNumber(result, p ? static_cast<double>(get(*p, a)) : missing);
}

// Defines one built-in whose expression can use p, the path, and a, the arguments. The lambda is
// called only for an existing path, so further arguments are not read when the path is missing.
// The cast to void keeps getters that use only argument 0 from warning about an unused parameter.
#define PATH_GETTER(name, need, missing, expression)                                                         \
    KSL_BUILTIN(name)                                                                                        \
    {                                                                                                        \
        PathGetter<need>(result, argc, args, missing, [](CPath& p, BuiltinArgs& a) {                         \
            (void)a;                                                                                         \
            return (expression);                                                                             \
        });                                                                                                  \
    }

// A missing path reads -1, except for the closed query, where it reads 0 and so counts as not
// closed. For coordinates -1 can also be a genuine value, so scripts need path_exists to tell the
// two apart. path_get_time multiplies its second argument by the path's time: 0.5 on a path with
// time 40 gives 20.
PATH_GETTER(F_PathGetLength, 1, -1.0, p.GetLength())
PATH_GETTER(F_PathGetTime, 2, -1.0, a.F(1) * p.GetTime())
PATH_GETTER(F_PathGetKind, 1, -1.0, p.GetKind())
PATH_GETTER(F_PathGetClosed, 1, 0.0, p.GetClosed() ? 1 : 0)
PATH_GETTER(F_PathGetPrecision, 1, -1.0, p.GetPrecision())
PATH_GETTER(F_PathGetNumber, 1, -1.0, p.GetNumberOfPoints())
PATH_GETTER(F_PathGetPointX, 2, -1.0, p.GetPoint(a.I32(1)).x)
PATH_GETTER(F_PathGetPointY, 2, -1.0, p.GetPoint(a.I32(1)).y)
PATH_GETTER(F_PathGetPointSpeed, 2, -1.0, p.GetPoint(a.I32(1)).speed)
PATH_GETTER(F_PathGetX, 2, -1.0, p.GetX(a.F(1)))
PATH_GETTER(F_PathGetY, 2, -1.0, p.GetY(a.F(1)))
PATH_GETTER(F_PathGetSpeed, 2, -1.0, p.GetSpeed(a.F(1)))

KSL_BUILTIN(F_PathSetKind)
{
    BuiltinArgs a(argc, args, 2);
    // A missing path is ignored without a report, and the result is left untouched. The other
    // setters, the point edits and the transforms follow the same pattern; only duplicate, assign,
    // append and delete report an error.
    if (CPath* p = PathArg(a)) p->SetKind(a.I32(1));
}

KSL_BUILTIN(F_PathSetClosed)
{
    BuiltinArgs a(argc, args, 2);
    if (CPath* p = PathArg(a)) p->SetClosed(a.B(1));
}

KSL_BUILTIN(F_PathSetPrecision)
{
    BuiltinArgs a(argc, args, 2);
    if (CPath* p = PathArg(a)) p->SetPrecision(a.I32(1));
}

KSL_BUILTIN(F_PathAdd) { SetNumber(result, Path_Add()); }

KSL_BUILTIN(F_PathDuplicate)
{
    BuiltinArgs a(argc, args, 1);
    // Read once and kept, so the check and the copy are certain to use the same index.
    const int32_t index = a.Index(0);
    if (!Path_Exists(index)) {
        // -1, never an index another path could hold.
        Error_ReportRuntime("Trying to duplicate non-existing path.", false);
        SetNumber(result, -1.0);
        return;
    }
    SetNumber(result, Path_Duplicate(index));
}

KSL_BUILTIN(F_PathAssign)
{
    BuiltinArgs a(argc, args, 2);
    // Here the existence check is left to Path_Assign, and one message covers any failure. The
    // result is not set.
    if (!Path_Assign(a.Index(0), a.Index(1))) Error_ReportRuntime("Error assigning a path.", false);
}

KSL_BUILTIN(F_PathAppend)
{
    BuiltinArgs a(argc, args, 2);
    // Both paths are looked up before either is checked, but the destination is reported first. If
    // both are missing, the script sees only the message about the destination.
    CPath* destination = Path_Get(a.Index(0));
    const CPath* source = Path_Get(a.Index(1));
    if (!destination) {
        Error_ReportRuntime("Appending to non-existing path.", false);
        return;
    }
    if (!source) {
        Error_ReportRuntime("Appending a non-existing path.", false);
        return;
    }
    // When both arguments name the same path, source and destination are one object, so Append has
    // to cope with reading the points it is adding to.
    destination->Append(source);
}

KSL_BUILTIN(F_PathDelete)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Index(0);
    // A missing path gives a report and 0. A path that exists but that Path_Delete does not remove
    // also gives 0, but without a report.
    if (!Path_Exists(index)) {
        Error_ReportRuntime("Trying to delete non-existing path.", false);
        SetNumber(result, 0.0);
        return;
    }
    SetNumber(result, Path_Delete(index) ? 1.0 : 0.0);
}

KSL_BUILTIN(F_PathAddPoint)
{
    BuiltinArgs a(argc, args, 4);
    if (CPath* p = PathArg(a)) p->AddPoint(a.F(1), a.F(2), a.F(3));
}

KSL_BUILTIN(F_PathInsertPoint)
{
    BuiltinArgs a(argc, args, 5);
    // The position in the point list comes first as an integer, then three reals.
    // F_PathChangePoint uses the same layout, while F_PathAddPoint has no position and so takes
    // one argument fewer.
    if (CPath* p = PathArg(a)) p->InsertPoint(a.I32(1), a.F(2), a.F(3), a.F(4));
}

KSL_BUILTIN(F_PathChangePoint)
{
    BuiltinArgs a(argc, args, 5);
    if (CPath* p = PathArg(a)) p->ChangePoint(a.I32(1), a.F(2), a.F(3), a.F(4));
}

KSL_BUILTIN(F_PathDeletePoint)
{
    BuiltinArgs a(argc, args, 2);
    if (CPath* p = PathArg(a)) p->DeletePoint(a.I32(1));
}

KSL_BUILTIN(F_PathClearPoints)
{
    BuiltinArgs a(argc, args, 1);
    if (CPath* p = PathArg(a)) p->Clear();
}

KSL_BUILTIN(F_PathReverse)
{
    BuiltinArgs a(argc, args, 1);
    if (CPath* p = PathArg(a)) p->Reverse();
}

KSL_BUILTIN(F_PathMirror)
{
    BuiltinArgs a(argc, args, 1);
    if (CPath* p = PathArg(a)) p->Mirror();
}

KSL_BUILTIN(F_PathFlip)
{
    BuiltinArgs a(argc, args, 1);
    if (CPath* p = PathArg(a)) p->Flip();
}

KSL_BUILTIN(F_PathRotate)
{
    BuiltinArgs a(argc, args, 2);
    if (CPath* p = PathArg(a)) p->Rotate(a.F(1));
}

KSL_BUILTIN(F_PathRescale)
{
    BuiltinArgs a(argc, args, 3);
    if (CPath* p = PathArg(a)) p->Scale(a.F(1), a.F(2));
}

KSL_BUILTIN(F_PathShift)
{
    BuiltinArgs a(argc, args, 3);
    if (CPath* p = PathArg(a)) p->Shift(a.F(1), a.F(2));
}

// The first number is the argument count and must match what the function asks of BuiltinArgs:
// path_insert_point reads arguments 0 to 4, so it has 5. The second number is 1 on the queries of
// this table and 0 on the rows that create, change or delete. path_name and path_get_name share
// one function.
constexpr ResourceRow kPathRows[] = {
    {"path_name", F_PathName, 1, 1, ROW_ALWAYS},
    {"path_get_name", F_PathName, 1, 1, ROW_ALWAYS},
    {"path_exists", F_PathExists, 1, 1, ROW_ALWAYS},
    {"path_get_length", F_PathGetLength, 1, 1, ROW_ALWAYS},
    {"path_get_time", F_PathGetTime, 2, 1, ROW_ALWAYS},
    {"path_get_kind", F_PathGetKind, 1, 1, ROW_ALWAYS},
    {"path_get_closed", F_PathGetClosed, 1, 1, ROW_ALWAYS},
    {"path_get_precision", F_PathGetPrecision, 1, 1, ROW_ALWAYS},
    {"path_get_number", F_PathGetNumber, 1, 1, ROW_ALWAYS},
    {"path_get_point_x", F_PathGetPointX, 2, 1, ROW_ALWAYS},
    {"path_get_point_y", F_PathGetPointY, 2, 1, ROW_ALWAYS},
    {"path_get_point_speed", F_PathGetPointSpeed, 2, 1, ROW_ALWAYS},
    {"path_get_x", F_PathGetX, 2, 1, ROW_ALWAYS},
    {"path_get_y", F_PathGetY, 2, 1, ROW_ALWAYS},
    {"path_get_speed", F_PathGetSpeed, 2, 1, ROW_ALWAYS},
    {"path_set_kind", F_PathSetKind, 2, 0, ROW_ALWAYS},
    {"path_set_closed", F_PathSetClosed, 2, 0, ROW_ALWAYS},
    {"path_set_precision", F_PathSetPrecision, 2, 0, ROW_ALWAYS},
    {"path_add", F_PathAdd, 0, 0, ROW_ALWAYS},
    {"path_duplicate", F_PathDuplicate, 1, 0, ROW_ALWAYS},
    {"path_assign", F_PathAssign, 2, 0, ROW_ALWAYS},
    {"path_append", F_PathAppend, 2, 0, ROW_ALWAYS},
    {"path_delete", F_PathDelete, 1, 0, ROW_ALWAYS},
    {"path_add_point", F_PathAddPoint, 4, 0, ROW_ALWAYS},
    {"path_insert_point", F_PathInsertPoint, 5, 0, ROW_ALWAYS},
    {"path_change_point", F_PathChangePoint, 5, 0, ROW_ALWAYS},
    {"path_delete_point", F_PathDeletePoint, 2, 0, ROW_ALWAYS},
    {"path_clear_points", F_PathClearPoints, 1, 0, ROW_ALWAYS},
    {"path_reverse", F_PathReverse, 1, 0, ROW_ALWAYS},
    {"path_mirror", F_PathMirror, 1, 0, ROW_ALWAYS},
    {"path_flip", F_PathFlip, 1, 0, ROW_ALWAYS},
    {"path_rotate", F_PathRotate, 2, 0, ROW_ALWAYS},
    {"path_rescale", F_PathRescale, 3, 0, ROW_ALWAYS},
    {"path_shift", F_PathShift, 3, 0, ROW_ALWAYS},
};

// ---- time lines ----------------------------------------------------------------------------

KSL_BUILTIN(F_TimeLineName)
{
    BuiltinArgs a(argc, args, 1);
    RValue_SetString(result, TimeLine_GetName(a.Index(0)));
}

KSL_BUILTIN(F_TimeLineExists)
{
    BuiltinArgs a(argc, args, 1);
    SetNumber(result, TimeLine_Exists(a.Index(0)) ? 1.0 : 0.0);
}

KSL_BUILTIN(F_TimeLineAdd) { SetNumber(result, TimeLine_Add()); }

KSL_BUILTIN(F_TimeLineDelete)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Index(0);
    // Same rule as F_PathDelete: a missing time line is reported and gives 0, and a failed delete
    // gives 0 silently.
    if (!TimeLine_Exists(index)) {
        Error_ReportRuntime("Trying to delete non-existing timeline.", false);
        SetNumber(result, 0.0);
        return;
    }
    SetNumber(result, TimeLine_Delete(index) ? 1.0 : 0.0);
}

KSL_BUILTIN(F_TimeLineMomentClear)
{
    BuiltinArgs a(argc, args, 2);
    if (CTimeLine* t = TimeLine_Get(a.Index(0))) t->ClearMoment(a.I32(1));
}

KSL_BUILTIN(F_TimeLineClear)
{
    BuiltinArgs a(argc, args, 1);
    if (CTimeLine* t = TimeLine_Get(a.Index(0))) t->Clear();
}

// Only writes a line to the debug console; no argument is read and no time line changes. The row
// stays in the table, so scripts that use the name still find it.
KSL_BUILTIN(F_TimeLineMomentAdd) { Console_Debug()->Output("timeline_moment_add :: deprecated function\n"); }

KSL_BUILTIN(F_TimeLineMomentAddScript)
{
    BuiltinArgs a(argc, args, 3);
    CTimeLine* t = TimeLine_Get(a.Index(0));
    // A missing time line ends the call silently, before the other arguments are read.
    if (!t) return;
    const int32_t step = a.I32(1);
    const int32_t script = a.Index(2);
    // A negative answer from FindMoment means the step has no moment yet. Calling this with step
    // 30 twice therefore adds a moment the first time and replaces its script the second time, so
    // this built-in does not put two moments on one step.
    if (t->FindMoment(step) < 0) t->AddMoment(step, script);
    else t->SetMomentScript(step, script);
}

KSL_BUILTIN(F_TimeLineSize)
{
    BuiltinArgs a(argc, args, 1);
    const CTimeLine* t = TimeLine_Get(a.Index(0));
    // -1 for a missing time line stays distinct from 0, the size of an empty one.
    SetNumber(result, t ? t->GetCount() : -1);
}

KSL_BUILTIN(F_TimeLineMaxMoment)
{
    BuiltinArgs a(argc, args, 1);
    const CTimeLine* t = TimeLine_Get(a.Index(0));
    // Reads the time of the last entry, which is the largest only as long as the moments are kept
    // in time order. With three moments it asks for entry 2; with none it asks for entry -1, which
    // GetMomentTime has to handle.
    SetNumber(result, t ? t->GetMomentTime(t->GetCount() - 1) : -1);
}

// Here the second number is 1 only for the name and existence queries; timeline_size and
// timeline_max_moment carry 0 although they change nothing.
constexpr ResourceRow kTimeLineRows[] = {
    {"timeline_name", F_TimeLineName, 1, 1, ROW_ALWAYS},
    {"timeline_get_name", F_TimeLineName, 1, 1, ROW_ALWAYS},
    {"timeline_exists", F_TimeLineExists, 1, 1, ROW_ALWAYS},
    {"timeline_add", F_TimeLineAdd, 0, 0, ROW_ALWAYS},
    {"timeline_delete", F_TimeLineDelete, 1, 0, ROW_ALWAYS},
    {"timeline_moment_clear", F_TimeLineMomentClear, 2, 0, ROW_ALWAYS},
    {"timeline_clear", F_TimeLineClear, 1, 0, ROW_ALWAYS},
    {"timeline_moment_add", F_TimeLineMomentAdd, 3, 0, ROW_ALWAYS},
    {"timeline_moment_add_script", F_TimeLineMomentAddScript, 3, 0, ROW_ALWAYS},
    {"timeline_size", F_TimeLineSize, 1, 0, ROW_ALWAYS},
    {"timeline_max_moment", F_TimeLineMaxMoment, 1, 0, ROW_ALWAYS},
};

}  // namespace

// Gives outside code access to a table that is private to the unnamed namespace. The pointer stays
// valid for the whole run because the array has static storage, and the count follows from the
// array size, so a new row needs no other edit.
ResourceRowTable Resource_PathRows() { return {kPathRows, static_cast<int>(sizeof kPathRows / sizeof kPathRows[0])}; }

// Works like Resource_PathRows; the division gives 11 for the rows above.
ResourceRowTable Resource_TimeLineRows()
{
    return {kTimeLineRows, static_cast<int>(sizeof kTimeLineRows / sizeof kTimeLineRows[0])};
}
