/*
 * Builds the Math object and implements its functions on doubles. Number converts the arguments;
 * when it returns false a TypeError has been thrown, and the built-in returns without touching
 * result. Most one-argument functions are small wrappers run through the OneArgument template,
 * while functions with other argument counts have bodies of their own. JS_Math_Setup fills the
 * object from two tables and binds it if a global scope exists.
 */
#include "JS/JS_Math.h"

#include <cmath>

#include "JS/JS_Convert.h"
#include "JS/JS_Error.h"
#include "JS/JS_Function.h"
#include "JS/JS_Object.h"
#include "Object/Object_Base.h"
#include "Support/Support_CRand.h"
#include "Variable/Variable_Global.h"

namespace {

constexpr double kInf = HUGE_VAL;

// The number of an argument: false (TypeError "NoMessage" thrown) when it
// cannot be converted. A conversion that leaves an exception pending goes
// on with NaN; the exception stays for the caller.
bool Number(const RValue* arg, double* out)
{
    JSTemp n;
    const int status = JS_ToNumber(&n, arg);
    if (status == JS_FAILED) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    *out = status == JS_DONE ? JSV_NumberOf(n.v) : JS_NaN();
    return true;
}

double Round(double x)
{
    if (!std::isfinite(x)) return 0.0;
    const double r = std::nearbyint(x);  // ties to even in the default rounding mode
    // The range is tested after rounding: 2147483647.4 becomes 2147483647 and is kept, while
    // 2147483647.5 becomes 2147483648 and gives 0. Ties go to the even neighbour, so 2.5 gives 2
    // and 3.5 gives 4.
    return r >= -2147483648.0 && r <= 2147483647.0 ? r : 0.0;
}

// Fn is a template argument, so each instance is a separate function that fits the table in
// JS_Math_Setup. Without arguments the result is NaN and Fn is not called; Round would turn that
// NaN into 0.
template <double (*Fn)(double)>
void OneArgument(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    double x = JS_NaN();
    if (argc > 0 && !Number(&args[0], &x)) return;
    JSV_SetReal(result, argc > 0 ? Fn(x) : JS_NaN());
}

double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }

void Atan2(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    double y = 0.0;
    double x = 0.0;
    if (argc < 2) {
        JSV_SetReal(result, JS_NaN());
        return;
    }
    // y is converted before x, and a refused y ends the call before x is looked at.
    if (!Number(&args[0], &y) || !Number(&args[1], &x)) return;
    JSV_SetReal(result, std::atan2(y, x));
}

// Whether y equals its 32-bit integer conversion (beyond that range: no).
bool IsInt32(double y) { return y >= -2147483648.0 && y <= 2147483647.0 && y == static_cast<int32_t>(y); }
// IsInt32 has to come first, because casting a double beyond the int32_t range is undefined. The
// low bit works for negative numbers too: -3 & 1 is 1.
bool IsOddInt32(double y) { return IsInt32(y) && (static_cast<int32_t>(y) & 1) != 0; }

// Settles the special cases before std::pow is called, and their order matters. NaN to the power 0
// is 1, because y == 0 is tested before the base; 1 to the power NaN is NaN, where std::pow would
// give 1.
double Pow(double x, double y)
{
    if (std::isnan(y)) return JS_NaN();
    if (y == 0.0) return 1.0;
    if (std::isnan(x)) return JS_NaN();
    if (std::isinf(y)) {
        const double a = std::fabs(x);
        // std::pow would give 1 here.
        if (a == 1.0) return JS_NaN();
        if (a > 1.0) return y > 0 ? kInf : 0.0;
        return y > 0 ? 0.0 : kInf;
    }
    if (x == kInf) return y > 0 ? kInf : 0.0;
    if (x == -kInf) {
        // The sign survives only for odd exponents: 3 gives -infinity, 2 gives infinity, -3 gives
        // -0.
        if (y > 0) return IsOddInt32(y) ? -kInf : kInf;
        return IsOddInt32(y) ? -0.0 : 0.0;
    }
    if (x == 0.0) {
        // x == 0.0 also holds for -0, so the sign bit tells them apart: 0 to the power -1 is
        // infinity, -0 to the power -1 is -infinity.
        if (!std::signbit(x)) return y > 0 ? 0.0 : kInf;
        if (y > 0) return IsOddInt32(y) ? -0.0 : 0.0;
        return IsOddInt32(y) ? -kInf : kInf;
    }
    // A negative finite base gets through only with an exponent IsInt32 accepts: -8 to the power 3
    // is -512, to the power 0.5 it is NaN.
    if (x > 0 || IsInt32(y)) return std::pow(x, y);
    return JS_NaN();
}

void PowFn(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    double x = 0.0;
    double y = 0.0;
    if (argc < 2) {
        JSV_SetReal(result, JS_NaN());
        return;
    }
    // The exponent first, then the base.
    if (!Number(&args[1], &y) || !Number(&args[0], &x)) return;
    JSV_SetReal(result, Pow(x, y));
}

void Extreme(RValue* result, int argc, RValue* args, bool max)
{
    // The starting infinity is also the result when there are no arguments.
    double running = max ? -kInf : kInf;
    for (int i = 0; i < argc; ++i) {
        double v = 0.0;
        if (!Number(&args[i], &v)) return;
        // Once NaN, the result stays NaN, yet later arguments are still converted and can still
        // raise. NaN needs its own test below because comparisons with it are false: the maximum
        // of 1, NaN, 5 runs 1, NaN, NaN.
        if (std::isnan(running)) continue;
        if (std::isnan(v) || (max ? v > running : v < running)) running = v;
    }
    JSV_SetReal(result, running);
}

void Max(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { Extreme(result, argc, args, true); }
void Min(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { Extreme(result, argc, args, false); }

void Random(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    // The cast makes this a floating-point division.
    JSV_SetReal(result, static_cast<double>(CRand_Next()) / kCRandMax);
}

}  // namespace

void JS_Math_Setup()
{
    JSTemp mv;
    JS_NewObject(&mv, nullptr, nullptr, 0, nullptr);
    KQObjectBase* math = mv.v.pObj;
    JS_SetOwnString(math, kJSClass, "Math", JS_ATTR_NONE);
    JS_SetOwnObject(math, kJSPrototype, JS_ObjectPrototype(), JS_ATTR_NONE);
    static const struct {
        const char* name;
        double value;
    } kConstants[] = {
        {"E", 2.718281828459045},        {"LN10", 2.302585092994046},  {"LN2", 0.6931471805599453},
        {"LOG2E", 1.4426950408889634},   {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
        {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
    };
    for (const auto& c : kConstants) JS_SetOwnReal(math, c.name, c.value, JS_ATTR_NONE);
    static const struct {
        const char* name;
        BuiltinFn fn;
    } kFunctions[] = {
        {"abs", &OneArgument<Abs>},   {"acos", &OneArgument<Acos>}, {"asin", &OneArgument<Asin>},
        {"atan", &OneArgument<Atan>}, {"atan2", &Atan2},            {"ceil", &OneArgument<Ceil>},
        {"cos", &OneArgument<Cos>},   {"exp", &OneArgument<Exp>},   {"floor", &OneArgument<Floor>},
        {"log", &OneArgument<Log>},   {"max", &Max},                {"min", &Min},
        {"pow", &PowFn},              {"random", &Random},          {"round", &OneArgument<Round>},
        {"sin", &OneArgument<Sin>},   {"sqrt", &OneArgument<Sqrt>}, {"tan", &OneArgument<Tan>},
    };
    for (const auto& f : kFunctions) JS_AddMethod(math, f.name, f.fn, 0, JS_ATTR_NONE);
    if (KQObjectBase* global = Variable_GlobalScope()) JS_SetOwnObject(global, "Math", math, JS_ATTR_NONE);
}
