/*
 * Turns date fields, ISO text or the clock into one number, milliseconds since the start of 1970
 * in UTC, and keeps it in a script object. JS_Date_Construct picks the source by argument count
 * and hands the number to JS_NewDateObject, which stores it in the object's own kJSPrimitiveValue
 * slot. ToISOString later reads that slot back and splits the number into calendar parts.
 * JS_Date_Setup has to run before a date is made, because new objects take the shared
 * g_datePrototype as it stands then.
 */
#include "JS/JS_Date.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "Code/Code_Args.h"
#include "JS/JS_Convert.h"
#include "JS/JS_Error.h"
#include "JS/JS_Function.h"
#include "JS/JS_Global.h"
#include "JS/JS_Object.h"
#include "JS/JS_Time.h"
#include "JS/JS_UTF16.h"
#include "Object/Object_Base.h"
#include "Support/Support_Date.h"
#include "Variable/Variable_Global.h"

namespace {

// Null until JS_Date_Setup has run.
KQObjectBase* g_datePrototype = nullptr;

double Now() { return static_cast<double>(Date_UnixMillis()); }

// A year of 0 to 99 means 1900 to 1999.
double FullYear(double y) { return !std::isnan(y) && y >= 0 && y <= 99 ? y + 1900 : y; }

// A missing argument gives the absent value without reading args, so short argument lists need no
// check in the caller.
double Field(int argc, RValue* args, int i, double absent) { return i < argc ? KQGR(args, i) : absent; }

double FromFields(int argc, RValue* args, double yearAbsent)
{
    // With no year given and yearAbsent 0, FullYear turns the 0 into 1900.
    const double year = FullYear(Field(argc, args, 0, yearAbsent));
    const double month = Field(argc, args, 1, 0);
    // Days count from 1 while months count from 0, so the defaults differ: fields 2020 and 1 alone
    // mean 1 February 2020.
    const double date = Field(argc, args, 2, 1);
    const double hours = Field(argc, args, 3, 0);
    const double minutes = Field(argc, args, 4, 0);
    const double seconds = Field(argc, args, 5, 0);
    const double ms = Field(argc, args, 6, 0);
    const double day = JS_MakeDay(year, month, date);
    const double time = JS_MakeTime(hours, minutes, seconds, ms);
    return JS_TimeClip(JS_MakeDate(day, time));
}

void DateNow(RValue* result, CInstance*, CInstance*, int, RValue*) { JSV_SetReal(result, Now()); }

void DateUTC(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    JSV_SetReal(result, FromFields(argc, args, 0));
}

void DateParse(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* text = argc > 0 ? KQGS(args, 0) : "";
    JSV_SetReal(result, JS_DateParseText(text ? text : ""));
}

// a modulo b with the sign of b.
double Modulo(double a, double b)
{
    // fmod keeps the sign of a, so a negative remainder is moved up by b: -1 modulo 24 is -1 + 24
    // = 23.
    const double r = std::fmod(a, b);
    return r < 0 ? r + b : r;
}

// Works on an object with an own kJSPrimitiveValue slot that holds a finite number. In the other
// cases it raises a RangeError and returns with result unwritten.
void ToISOString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KQObjectBase* o = JS_ThisObject(self);
    const RValue* v = o ? JS_OwnValue(o, kJSPrimitiveValue) : nullptr;
    const double t = v ? JSV_NumberOf(*v) : JS_NaN();
    if (!v || !std::isfinite(t)) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    char text[1024];
    // Each quotient is floored before Modulo, so times before 1970 count back from midnight. For t
    // = -1 the hours are floor(-1 / 3600000) = -1, which becomes 23, and the text ends in
    // T23:59:59.999Z. Months are stored from 0, hence the + 1.
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<int>(JS_YearFromTime(t)),
             static_cast<int>(JS_MonthFromTime(t) + 1), static_cast<int>(JS_DateFromTime(t)),
             static_cast<int>(Modulo(std::floor(t / 3600000), 24)), static_cast<int>(Modulo(std::floor(t / 60000), 60)),
             static_cast<int>(Modulo(std::floor(t / 1000), 60)), static_cast<int>(Modulo(t, 1000)));
    JSV_SetString(result, text);
}

// Reads n ASCII digits into *value; false (nothing stored) when one is none.
bool Digits(const uint32_t* chars, int count, int at, int n, int* value)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (at + i >= count) return false;
        const uint32_t c = chars[at + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<int>(c - '0');
    }
    *value = v;
    return true;
}

}  // namespace

// Reads fields from left to right until one is missing or its separator does not match. What was
// read so far stays and the rest keep their defaults: "2020-05" gives 1 May 2020 at midnight, and
// text that does not start with four digits gives 0.
double JS_DateParseText(const char* text)
{
    // The characters of the text, as far as the form reaches.
    uint32_t chars[40];
    int count = 0;
    Utf8Cursor cursor(text);
    // The longest form, 23 characters up to the milliseconds and 6 of offset, is 29 long, so the
    // limit of 40 cuts off nothing the parser reads.
    for (uint32_t c = cursor.Next(); c && count < 40; c = cursor.Next()) chars[count++] = c;

    // The defaults are the start of 1970. Digits leaves a field alone when it fails, so these
    // values need no repair after a break.
    int field[7] = {1970, 1, 1, 0, 0, 0, 0};
    static const int kWidth[7] = {4, 2, 2, 2, 2, 2, 3};
    static const char kSeparator[7] = {'-', '-', 'T', ':', ':', '.', 0};
    int at = 0;
    int read = 0;
    for (; read < 7; ++read) {
        if (!Digits(chars, count, at, kWidth[read], &field[read])) break;
        at += kWidth[read];
        if (read == 6) {
            ++read;
            break;
        }
        // The field just read counts even when the text ends here or another character follows, so
        // read goes up before the loop is left.
        if (at >= count || chars[at] != static_cast<uint32_t>(kSeparator[read])) {
            ++read;
            break;
        }
        ++at;
    }
    double sign = 1;
    int offsetHours = 0;
    int offsetMinutes = 0;
    // An offset is looked at when all seven fields were read, that is, directly after the
    // milliseconds.
    if (read == 7 && at < count && (chars[at] == '+' || chars[at] == '-')) {
        sign = chars[at] == '-' ? -1 : 1;
        ++at;
        if (Digits(chars, count, at, 2, &offsetHours)) {
            at += 2;
            // The minutes are optional: "+02" and "+02:00" give the same offset.
            if (at < count && chars[at] == ':' && !Digits(chars, count, at + 1, 2, &offsetMinutes)) offsetMinutes = 0;
        } else {
            offsetHours = 0;
        }
    }
    // The text counts months from 1 and JS_MakeDay from 0.
    const double day = JS_MakeDay(field[0], field[1] - 1, field[2]);
    const double time = JS_MakeTime(field[3], field[4], field[5], field[6]);
    if (!std::isfinite(day) || !std::isfinite(time)) return JS_NaN();
    // The offset says how far local time is ahead of UTC, so it is taken off: 12:00 with +02:00 is
    // 10:00 UTC, and with -02:00 it is 14:00.
    return day * kJSMsPerDay + time - sign * JS_MakeTime(offsetHours, offsetMinutes, 0, 0);
}

void JS_NewDateObject(RValue* result, double time)
{
    JSTemp ov;
    JS_NewObject(&ov, nullptr, nullptr, 0, nullptr);
    KQObjectBase* o = ov.v.pObj;
    JS_SetBasics(o, g_datePrototype, "Date");
    JS_SetOwnReal(o, kJSPrimitiveValue, time, JS_ATTR_NONE);
    JSV_Set(result, &ov);
}

// No argument takes the current time, one argument is a text to parse or a number, and two or more
// are calendar fields starting with the year.
void JS_Date_Construct(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    double t = 0.0;
    if (argc <= 0) {
        t = Now();
    } else if (argc == 1) {
        t = args[0].Kind() == VALUE_STRING ? JS_DateParseText(JSV_Text(args[0])) : KQGR(args, 0);
    } else {
        t = FromFields(argc, args, 0);
        // Converting a field can raise an exception. The object is still made, with time 0, and
        // the exception stays pending for the caller.
        if (JS_ExceptionPending()) t = 0.0;
    }
    JS_NewDateObject(result, t);
}

void JS_Date_Call(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    JSTemp date;
    JS_Date_Construct(&date, self, other, argc, args);
    JS_ToString(result, &date.v);
}

KQObjectBase* JS_DatePrototype() { return g_datePrototype; }

void JS_Date_Setup()
{
    JSTemp pv;
    JS_NewObject(&pv, nullptr, nullptr, 0, nullptr);
    KQObjectBase* prototype = pv.v.pObj;
    JS_SetBasics(prototype, JS_ObjectPrototype(), "Date");
    static const char* const kMethods[] = {
        "toString", "toDateString", "toTimeString", "toLocaleString", "toLocaleDateString", "toLocaleTimeString",
        "valueOf", "getTime", "getFullYear", "getUTCFullYear", "getMonth", "getUTCMonth", "getDate", "getUTCDate",
        "getDay", "getUTCDay", "getHours", "getUTCHours", "getMinutes", "getUTCMinutes", "getSeconds",
        "getUTCSeconds", "getMilliseconds", "getUTCMilliseconds", "getTimezoneOffset", "setTime",
        "setMilliseconds", "setUTCMilliseconds", "setSeconds", "setUTCSeconds", "setMinutes", "setUTCMinutes",
        "setHours", "setUTCHours", "setDate", "setUTCDate", "setMonth", "setUTCMonth", "setFullYear",
        "setUTCFullYear", "toUTCString", "toISOString", "toJSON",
    };
    // The whole list shares JS_Unimplemented except toISOString. A method that gains a body here
    // needs its own case in this choice.
    for (const char* name : kMethods) {
        const bool iso = name[0] == 't' && std::string_view(name) == "toISOString";
        JS_AddMethod(prototype, name, iso ? &ToISOString : &JS_Unimplemented, 0, JS_ATTR_HIDDEN);
    }
    g_datePrototype = prototype;

    // The function has two entries: a plain call runs JS_Date_Call, while the kJSConstruct slot
    // holds JS_Date_Construct.
    KQObjectBase* constructor = JS_NewBuiltinFunction(&JS_Date_Call, 7, false);
    JS_SetOwnFunction(constructor, kJSConstruct, &JS_Date_Construct);
    JS_AddMethod(constructor, "now", &DateNow, 0, JS_ATTR_NONE);
    JS_AddMethod(constructor, "UTC", &DateUTC, 7, JS_ATTR_NONE);
    JS_AddMethod(constructor, "parse", &DateParse, 0, JS_ATTR_NONE);
    JS_SetOwnObject(prototype, "constructor", constructor, JS_ATTR_NONE);
    JS_SetPrototypeSlot(constructor, prototype, JS_ATTR_HIDDEN);
    if (KQObjectBase* global = Variable_GlobalScope()) JS_SetOwnObject(global, "Date", constructor, JS_ATTR_NONE);
}
