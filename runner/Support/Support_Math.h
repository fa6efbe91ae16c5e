// Typed cores of the math and random built-ins: plain C arguments, no
// registry and no argument readers, so compiled game code and other modules
// (particles, the action library, motion) call them directly.
//
// Precision: the trigonometric and geometric cores work in single precision
// as the script language always did: arguments are floats, each
// intermediate is rounded to a float, and most results snap tiny values to
// exact zero. The others work in double precision. Angles are degrees,
// counter-clockwise on a screen whose y axis points down.
//
// The comparison epsilon (g_MathEpsilon, Code_Compare.h) is set here.
//
// Main thread only (the random cores share one generator state).
#pragma once

#include <cstdint>

struct RValue;

// The float nearest to pi: the pi of every degree conversion.
constexpr double kMathPi = 3.1415927410125732;
constexpr float kMathPiF = 3.14159274f;
// A float result whose magnitude is below this becomes 0.
constexpr float kMathZeroSnap = 9.999999747378752e-06f;
// lengthdir results whose fraction is below this become whole numbers.
constexpr float kMathIntegerSnap = 9.999999747378752e-05f;

// ---- random ------------------------------------------------------------------------

// b > a: a + Random_Real(1) x (b - a); otherwise b + Random_Real(1) x (a - b).
// One draw.
double Math_RandomRange(double a, double b);
// 0 .. n inclusive (n .. 0 for n < 0). Two draws.
int32_t Math_IRandom(int32_t n);
// a .. b inclusive, either order. Two draws.
int32_t Math_IRandomRange(int32_t a, int32_t b);
// Releases the result's old content and stores a copy of one of the n values
// (one draw). With n below 1 the result is the number 0 and nothing is drawn.
RValue* Math_Choose(RValue* result, int n, RValue** values);

// ---- double precision --------------------------------------------------------------

double Math_Abs(double x);
// -1, 0 or 1 (0 for NaN).
double Math_Sign(double x);
// cos(x) with results below kMathZeroSnap in magnitude made 0.
double Math_Cos(double x);
double Math_DegToRad(double x);
double Math_RadToDeg(double x);
// Nearest integer, ties to even, as a 32-bit integer; out of range, NaN and
// infinities give 0.
int32_t Math_Round(double x);
// Releases the result's old content and makes it a copy of the value whose
// number is smallest (the earliest on ties), keeping that value's kind; the
// number 0 for n below 1. Numbers are read as script arguments are, so a
// value without one raises the reader's error.
RValue* Math_Min(RValue* result, int n, RValue** values);
RValue* Math_Max(RValue* result, int n, RValue** values);
// The same over a built-in's contiguous arguments (readers' messages name
// the argument).
RValue* Math_MinArgs(RValue* result, int n, RValue* args);
RValue* Math_MaxArgs(RValue* result, int n, RValue* args);
// 0 when a - b is 0, -1 when below, else 1.
int Math_CompareReals(double a, double b);
// math_set_epsilon: a value below 0, not below 1, or NaN is ignored; 0 is
// stored as 1e-11.
void Math_SetEpsilon(double e);

// ---- single precision --------------------------------------------------------------

// 0 for a float below kMathZeroSnap in magnitude.
float Math_SnapZero(float r);
// dx == 0 gives 270 below, 90 above and 0 on the point; otherwise the angle
// in [0, 360) (a point straight to the right gives -0).
float Math_PointDirection(float x1, float y1, float x2, float y2);
float Math_PointDistance(float x1, float y1, float x2, float y2);
float Math_PointDistance3D(float x1, float y1, float z1, float x2, float y2, float z2);
// The x and y of a vector of length len at angle dir; nearly whole results
// become whole (lengthdir_x(10, 90) is -0, lengthdir_y(10, 90) is -10).
float Math_LengthDirX(float len, float dir);
float Math_LengthDirY(float len, float dir);
// The signed shortest turn from b to a, in [-180, 180).
float Math_AngleDifference(float a, float b);
