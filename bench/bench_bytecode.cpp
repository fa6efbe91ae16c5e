// The bytecode interpreter and the same programs as compiled code (written
// on the game's own layer, game/Link/Game_Unit.h, as every unit of the game
// is) against Lua 5.4 running them, timed in the same run: a loop over
// locals, a recursive script, string building, a pass over arrays of
// per-instance values and "game", a controller's `with` over 400 instances
// in the shape of the game's own step events (instance variables by id, a
// script call and a built-in call). Each benchmark takes BENCH_SAMPLES
// samples (5 by default), the three forms interleaved in each, and reports
// each form's best and median seconds and Lua's best over each form's best
// (above 1: faster than Lua).
#include <benchmark/benchmark.h>

#include <lua5.4/lua.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Archive_Description.h"
#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Game.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Function/Function_Math.h"
#include "Link/Game_Unit.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Run.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Global.h"
#include "Variable/Variable_Runner.h"
#include "VM/VM_Exec.h"
#include "VM/VM_Load.h"

namespace {

// Scripts by index: fib and clampf in bytecode, their compiled forms after
// them (bodiless units the benchmark binds to its functions).
constexpr int32_t kScriptFibCompiled = 2;
constexpr int32_t kScriptClampCompiled = 3;

// The "game" program's sizes: instances of object 0 and steps of the controller.
constexpr int kThings = 400;
constexpr int kSteps = 2500;

constexpr const char* kPrograms =
    "header version 15\n"
    "options layout current\n"
    "object obj_thing\n"
    "object obj_holder\n"
    "script fib 1\n"
    "script clampf 5\n"
    "script fib_c 6\n"
    "script clampf_c 7\n"
    // 0: s = s + i mod 7 for i below 50,000,000
    "code loop\nasm\n"
    "    push.i.e 0\n    conv.i.v\n    pop.v.v local.s\n"
    "    push.i.e 0\n    conv.i.v\n    pop.v.v local.i\n"
    "top:\n"
    "    push.l.v i\n    push.i 50000000\n    set.i.v lt\n    bf done\n"
    "    push.l.v s\n    push.l.v i\n    push.i.e 7\n    mod.i.v\n    add.v.v\n    pop.v.v local.s\n"
    "    push.l.v i\n    push.i.e 1\n    add.i.v\n    pop.v.v local.i\n"
    "    b top\n"
    "done:\n    push.l.v s\n    ret.v\nend\n"
    // 1: fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2)
    "code gml_Script_fib\nasm\n"
    "    push.b.v argument0\n    push.i.e 2\n    set.i.v lt\n    bf more\n"
    "    push.b.v argument0\n    ret.v\n"
    "more:\n"
    "    push.b.v argument0\n    push.i.e 1\n    sub.i.v\n    call.i fib 1\n"
    "    push.b.v argument0\n    push.i.e 2\n    sub.i.v\n    call.i fib 1\n"
    "    add.v.v\n    ret.v\nend\n"
    // 2: fib(32)
    "code fib32\nasm\n    push.i.e 32\n    conv.i.v\n    call.i fib 1\n    ret.v\nend\n"
    // 3: t = string(i) + "," + string(i * 0.5) for i below 200,000
    "code strings\nasm\n"
    "    push.i.e 0\n    conv.i.v\n    pop.v.v local.i\n"
    "top:\n"
    "    push.l.v i\n    push.i 200000\n    set.i.v lt\n    bf done\n"
    "    push.l.v i\n    call.i string 1\n    push.s \",\"\n    conv.s.v\n    add.v.v\n"
    "    push.l.v i\n    push.d 0.5\n    mul.d.v\n    call.i string 1\n    add.v.v\n    pop.v.v local.t\n"
    "    push.l.v i\n    push.i.e 1\n    add.i.v\n    pop.v.v local.i\n"
    "    b top\n"
    "done:\n    push.l.v t\n    ret.v\nend\n"
    // 4: 1 000 per-instance x and speed values, 10 000 passes of
    //    x[k] = x[k] + v[k]; if x[k] > 1000 then x[k] = x[k] - 1000; the
    //    sum of x at the end
    "code arrays\nasm\n"
    "    push.i.e 0\n    conv.i.v\n    pop.v.v local.k\n"
    "fill:\n"
    "    push.l.v k\n    push.i 1000\n    set.i.v lt\n    bf filled\n"
    "    push.l.v k\n    conv.v.i\n    push.l.v k\n    pop.i.v local.x[]\n"
    "    push.l.v k\n    conv.v.i\n    push.l.v k\n    push.i.e 5\n    mod.i.v\n    push.i.e 1\n    add.i.v\n"
    "    pop.i.v local.v[]\n"
    "    push.l.v k\n    push.i.e 1\n    add.i.v\n    pop.v.v local.k\n"
    "    b fill\n"
    "filled:\n"
    "    push.i.e 0\n    conv.i.v\n    pop.v.v local.p\n"
    "pass:\n"
    "    push.l.v p\n    push.i 10000\n    set.i.v lt\n    bf passed\n"
    "    push.i.e 0\n    conv.i.v\n    pop.v.v local.k\n"
    "each:\n"
    "    push.l.v k\n    push.i 1000\n    set.i.v lt\n    bf next\n"
    "    push.l.v k\n    conv.v.i\n"
    "    push.l.v k\n    conv.v.i\n    push.v local.x[]\n    push.l.v k\n    conv.v.i\n    push.v local.v[]\n    add.v.v\n"
    "    pop.i.v local.x[]\n"
    "    push.l.v k\n    conv.v.i\n    push.v local.x[]\n    push.i 1000\n    set.i.v gt\n    bf kept\n"
    "    push.l.v k\n    conv.v.i\n"
    "    push.l.v k\n    conv.v.i\n    push.v local.x[]\n    push.i 1000\n    sub.i.v\n    pop.i.v local.x[]\n"
    "kept:\n"
    "    push.l.v k\n    push.i.e 1\n    add.i.v\n    pop.v.v local.k\n"
    "    b each\n"
    "next:\n"
    "    push.l.v p\n    push.i.e 1\n    add.i.v\n    pop.v.v local.p\n"
    "    b pass\n"
    "passed:\n"
    "    push.i.e 0\n    conv.i.v\n    pop.v.v local.s\n"
    "    push.i.e 0\n    conv.i.v\n    pop.v.v local.k\n"
    "sum:\n"
    "    push.l.v k\n    push.i 1000\n    set.i.v lt\n    bf done\n"
    "    push.l.v s\n    push.l.v k\n    conv.v.i\n    push.v local.x[]\n    add.v.v\n    pop.v.v local.s\n"
    "    push.l.v k\n    push.i.e 1\n    add.i.v\n    pop.v.v local.k\n"
    "    b sum\n"
    "done:\n    push.l.v s\n    ret.v\nend\n"
    // 5: clampf(v, lo, hi)
    "code gml_Script_clampf\nasm\n"
    "    push.b.v argument0\n    push.b.v argument1\n    set.v.v lt\n    bf notlow\n"
    "    push.b.v argument1\n    ret.v\n"
    "notlow:\n"
    "    push.b.v argument0\n    push.b.v argument2\n    set.v.v gt\n    bf nothigh\n"
    "    push.b.v argument2\n    ret.v\n"
    "nothigh:\n    push.b.v argument0\n    ret.v\nend\n"
    // 6, 7: the compiled scripts' units
    "code gml_Script_fib_c\n"
    "code gml_Script_clampf_c\n"
    // 8: the controller's step, kSteps times:
    //    with (obj_thing) {
    //        x += vx; y += vy;
    //        if (x < 0) x += 960; if (x >= 960) x -= 960;
    //        if (y < 0) y += 480; if (y >= 480) y -= 480;
    //        vy = clampf(vy + 0.0625, -4, 4);
    //        hp = max(hp - 1, -1);
    //    }
    "code game\nasm\n"
    "    push.i.e 0\n    conv.i.v\n    pop.v.v local.step\n"
    "top:\n"
    "    push.l.v step\n    push.i 2500\n    set.i.v lt\n    bf done\n"
    "    push.i.e 0\n    pushenv wend\n"
    "wbody:\n"
    "    push.v self.@x\n    push.v self.vx\n    add.v.v\n    pop.v.v self.@x\n"
    "    push.v self.@y\n    push.v self.vy\n    add.v.v\n    pop.v.v self.@y\n"
    "    push.v self.@x\n    push.i.e 0\n    set.i.v lt\n    bf xhigh\n"
    "    push.v self.@x\n    push.i 960\n    add.i.v\n    pop.v.v self.@x\n"
    "xhigh:\n"
    "    push.v self.@x\n    push.i 960\n    set.i.v ge\n    bf ylow\n"
    "    push.v self.@x\n    push.i 960\n    sub.i.v\n    pop.v.v self.@x\n"
    "ylow:\n"
    "    push.v self.@y\n    push.i.e 0\n    set.i.v lt\n    bf yhigh\n"
    "    push.v self.@y\n    push.i 480\n    add.i.v\n    pop.v.v self.@y\n"
    "yhigh:\n"
    "    push.v self.@y\n    push.i 480\n    set.i.v ge\n    bf speed\n"
    "    push.v self.@y\n    push.i 480\n    sub.i.v\n    pop.v.v self.@y\n"
    "speed:\n"
    "    push.i.e 4\n    conv.i.v\n    push.i.e -4\n    conv.i.v\n"
    "    push.v self.vy\n    push.d 0.0625\n    add.d.v\n    call.i clampf 3\n    pop.v.v self.vy\n"
    "    push.i.e -1\n    conv.i.v\n    push.v self.hp\n    push.i.e 1\n    sub.i.v\n    call.i max 2\n"
    "    pop.v.v self.hp\n"
    "wend:\n    popenv wbody\n"
    "    push.l.v step\n    push.i.e 1\n    add.i.v\n    pop.v.v local.step\n"
    "    b top\n"
    "done:\n    push.i.e 0\n    conv.i.v\n    ret.v\nend\n"
    // 9: the holder's arrays xs and vs for the compiled arrays program
    "code holder\nasm\n    push.i.e 0\n    push.i.e 0\n    conv.i.v\n    pop.i.v self.xs[]\n"
    "    push.i.e 0\n    push.i.e 0\n    conv.i.v\n    pop.i.v self.vs[]\nend\n";

// The same programs in Lua 5.4, written as a Lua programmer would.
constexpr const char* kLuaLoop =
    "local s, i = 0, 0\n"
    "while i < 50000000 do s = s + i % 7; i = i + 1 end\n"
    "return s\n";
constexpr const char* kLuaFib =
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
    "return fib(32)\n";
// str is string(): a whole number without decimals, any other with two.
constexpr const char* kLuaStrings =
    "local function str(x)\n"
    "  if x % 1 == 0 then return string.format('%d', x) end\n"
    "  return string.format('%.2f', x)\n"
    "end\n"
    "local t\n"
    "for i = 0, 199999 do t = str(i) .. ',' .. str(i * 0.5) end\n"
    "return t\n";
constexpr const char* kLuaArrays =
    "local x, v = {}, {}\n"
    "for k = 1, 1000 do x[k] = k - 1; v[k] = (k - 1) % 5 + 1 end\n"
    "for p = 1, 10000 do\n"
    "  for k = 1, 1000 do\n"
    "    x[k] = x[k] + v[k]\n"
    "    if x[k] > 1000 then x[k] = x[k] - 1000 end\n"
    "  end\n"
    "end\n"
    "local s = 0\n"
    "for k = 1, 1000 do s = s + x[k] end\n"
    "return s\n";
// The instances as tables with their fields, the script a local function,
// max the library's.
constexpr const char* kLuaGame =
    "local things = {}\n"
    "for k = 0, 399 do\n"
    "  things[k + 1] = {x = k % 20 * 48, y = k // 20 * 24, vx = k % 7 - 3, vy = k % 5 - 2, hp = 100 + k % 50}\n"
    "end\n"
    "local function clampf(v, lo, hi)\n"
    "  if v < lo then return lo end\n"
    "  if v > hi then return hi end\n"
    "  return v\n"
    "end\n"
    "local max = math.max\n"
    "for step = 1, 2500 do\n"
    "  for i = 1, #things do\n"
    "    local t = things[i]\n"
    "    t.x = t.x + t.vx\n"
    "    t.y = t.y + t.vy\n"
    "    if t.x < 0 then t.x = t.x + 960 end\n"
    "    if t.x >= 960 then t.x = t.x - 960 end\n"
    "    if t.y < 0 then t.y = t.y + 480 end\n"
    "    if t.y >= 480 then t.y = t.y - 480 end\n"
    "    t.vy = clampf(t.vy + 0.0625, -4, 4)\n"
    "    t.hp = max(t.hp - 1, -1)\n"
    "  end\n"
    "end\n"
    "local s = 0\n"
    "for i = 1, #things do local t = things[i]; s = s + t.x + t.y + t.vy + t.hp end\n"
    "return string.format('%.17g', s)\n";

// ---- the compiled forms' names -------------------------------------------------------------
// Bound by Load to the ids and indexes of the loaded programs, as the
// runner binds the game's cells.

namespace cv {
GAME_VARIABLE(vx)
GAME_VARIABLE(vy)
GAME_VARIABLE(hp)
GAME_VARIABLE(xs)
GAME_VARIABLE(vs)
GAME_BUILTIN_VARIABLE(x)
GAME_BUILTIN_VARIABLE(y)
}  // namespace cv
namespace cfn {
GAME_BUILTIN(max)
GAME_BUILTIN(string)
}  // namespace cfn

// ---- the compiled forms ------------------------------------------------------------------

double CompiledLoop()
{
    ScriptFrameScope frame("ksl_Object_loop");
    Val s = 0, i = 0;
    while (i < Val(50000000)) {
        s = s + i % Val(7);
        i = i + Val(1);
    }
    return s.Num();
}

RValue* CompiledFib(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_fib_c");
    const Val n = Arg(argc, args, 0);
    if (n < Val(2)) return Return(result, n);
    return Return(result, Script(kScriptFibCompiled, self, other, n - Val(1)) +
                              Script(kScriptFibCompiled, self, other, n - Val(2)));
}

std::string CompiledStrings()
{
    ScriptFrameScope frame("ksl_Object_strings");
    Val t;
    for (Val i = 0; i < Val(200000); i = i + Val(1))
        t = Call(cfn::string, nullptr, nullptr, i) + Val(",") + Call(cfn::string, nullptr, nullptr, i * Val(0.5));
    return RValue_StringText(t.get());
}

// Per-instance values as units keep them: arrays in instance variables of
// one holder instance, read and written by element.
double CompiledArrays(CInstance* self)
{
    ScriptFrameScope frame("ksl_Object_arrays");
    constexpr int kCount = 1000;
    for (int k = 0; k < kCount; ++k) {
        Set(self, cv::xs, k, k);
        Set(self, cv::vs, k % 5 + 1, k);
    }
    for (int p = 0; p < 10000; ++p)
        for (int k = 0; k < kCount; ++k) {
            Set(self, cv::xs, Get(self, cv::xs, k) + Get(self, cv::vs, k), k);
            if (Get(self, cv::xs, k) > Val(1000)) Set(self, cv::xs, Get(self, cv::xs, k) - Val(1000), k);
        }
    Val sum = 0;
    for (int k = 0; k < kCount; ++k) sum = sum + Get(self, cv::xs, k);
    return sum.Num();
}

RValue* CompiledClamp(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_clampf_c");
    const Val v = Arg(argc, args, 0), lo = Arg(argc, args, 1), hi = Arg(argc, args, 2);
    if (v < lo) return Return(result, lo);
    if (v > hi) return Return(result, hi);
    return Return(result, v);
}

// The controller's step of the "game" program, kSteps times.
void CompiledGame(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_controller_Step_0");
    for (int step = 0; step < kSteps; ++step) {
        With(self, other, Val(0), [](CInstance* s, CInstance* o) {
            Set(s, cv::x, Get(s, cv::x) + Get(s, cv::vx));
            Set(s, cv::y, Get(s, cv::y) + Get(s, cv::vy));
            if (Get(s, cv::x) < Val(0)) Add(s, cv::x, 960);
            if (Get(s, cv::x) >= Val(960)) Add(s, cv::x, -960);
            if (Get(s, cv::y) < Val(0)) Add(s, cv::y, 480);
            if (Get(s, cv::y) >= Val(480)) Add(s, cv::y, -480);
            Set(s, cv::vy, Script(kScriptClampCompiled, s, o, Get(s, cv::vy) + Val(0.0625), -4, 4));
            Set(s, cv::hp, Call(cfn::max, s, o, Get(s, cv::hp) - Val(1), -1));
        });
    }
}

// ---- the world the programs run in ------------------------------------------------------

bool g_loaded = false;
std::vector<CInstance*> g_things;
CInstance* g_holder = nullptr;

int32_t InstanceVariableId(const char* name) { return Variable_FindInstanceName(name) + kVariableIdBase; }

void Load()
{
    if (g_loaded) return;
    g_loaded = true;
    g_ErrorOptions.headless = true;
    Object_Init();
    BuiltinVar_RegisterAll();
    VM_Install();
    const std::vector<uint8_t> bytes = archive::BuildArchive(archive::ParseDescription(kPrograms, "."));
    GameDataHooks hooks;
    hooks.verifyCode = VM_VerifyArchive;
    hooks.registerBuiltins = InitMathFunctions;
    RunnerGame_InstallLoaderHooks(hooks);
    RunnerGame_RegisterChunkReaders();
    uint8_t* base = GameData_TakeCopy(bytes.data(), bytes.size());
    GameData_PrePass(base, GameData_Size());
    if (!GameData_ProcessChunks(base, GameData_Size())) fprintf(stderr, "the programs do not load: %s\n", GameData_Error());
    Script_Prepare(reinterpret_cast<CInstance*>(Variable_GlobalScope()));

    static const COMPILED_CODE_ENTRY fib("ksl_Script_fib_c", CompiledFib);
    static const COMPILED_CODE_ENTRY clamp("ksl_Script_clampf_c", CompiledClamp);
    Script_Get(kScriptFibCompiled)->SetCompiledEntry(&fib);
    Script_Get(kScriptClampCompiled)->SetCompiledEntry(&clamp);
    for (GameVariable* v : {&cv::vx, &cv::vy, &cv::hp, &cv::xs, &cv::vs}) v->Entry()->slot = InstanceVariableId(v->Name());
    for (GameVariable* v : {&cv::x, &cv::y}) v->Entry()->slot = BuiltinVar_Find(v->Name());
    for (GameBuiltin* b : {&cfn::max, &cfn::string}) b->Entry()->index = Builtin_FindRegistered(b->Cell().name);

    RunRoom = new CRoom();
    int32_t id = 100000;
    auto make = [&id](int32_t object) {
        auto* instance = new CInstance(0, 0, id, object, true);
        Instance_IdMapAdd(id++, instance);
        RunRoom->instances.AddByDepth(instance);
        return instance;
    };
    for (int k = 0; k < kThings; ++k) g_things.push_back(make(0));
    g_holder = make(1);
    RValue ignored = RValue_Undefined();
    VM_ExecuteBytecode(Code_Get(Code_Add(9)), g_holder, g_holder, &ignored);
    RValue::Clear(&ignored);
}

// The things as the Lua program makes them.
void PlaceThings()
{
    for (int k = 0; k < kThings; ++k) {
        CInstance* t = g_things[static_cast<size_t>(k)];
        t->x = static_cast<float>(k % 20 * 48);
        t->y = static_cast<float>(k / 20 * 24);
        Set(t, cv::vx, k % 7 - 3);
        Set(t, cv::vy, k % 5 - 2);
        Set(t, cv::hp, 100 + k % 50);
    }
}

double ThingsSum()
{
    double s = 0;
    for (CInstance* t : g_things) s += t->x + t->y + Get(t, cv::vy).Num() + Get(t, cv::hp).Num();
    return s;
}

double RunBytecode(int32_t unit, RValue* result, CInstance* self = nullptr)
{
    CCode* code = Code_Get(Code_Add(unit));
    RValue::Clear(result);
    const auto start = std::chrono::steady_clock::now();
    VM_ExecuteBytecode(code, self, self, result);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Fn>
double Time(Fn fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a Lua program in a fresh state; its seconds, and its result as text
// in *result.
double RunLua(const char* program, std::string* result)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const auto start = std::chrono::steady_clock::now();
    const bool ran = luaL_loadstring(L, program) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const char* text = lua_tostring(L, -1);
    *result = ran && text ? text : std::string("error: ") + (text ? text : "?");
    lua_close(L);
    return seconds;
}

int Samples()
{
    const char* text = getenv("BENCH_SAMPLES");
    const int n = text ? atoi(text) : 5;
    return n > 0 ? n : 5;
}

// The seconds of each sample of one form.
struct Series {
    std::vector<double> seconds;
    double Best() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double Median() const
    {
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
    }
};

const char* const kFormNames[3] = {"bytecode", "compiled", "lua"};

// BENCH_FORM=bytecode, compiled or lua runs that form alone (for a profiler
// or callgrind, whose counts need no reference); the ratios are then void.
bool FormChosen(int form)
{
    const char* only = getenv("BENCH_FORM");
    return !only || !*only || std::string(only) == kFormNames[form];
}

// Takes the samples, the three forms in turn in each; sample() times one
// form (0 bytecode, 1 compiled, 2 Lua) and says whether its result is right.
template <class Sample>
void Measure(benchmark::State& state, const char* label, Sample sample)
{
    Series forms[3];
    bool correct = true;
    const int n = Samples();
    for (int k = 0; k < n; ++k)
        for (int form = 0; form < 3; ++form) {
            double seconds = 1;
            if (FormChosen(form) && !sample(form, &seconds)) correct = false;
            forms[form].seconds.push_back(seconds);
        }
    const char* const* names = kFormNames;
    for (int form = 0; form < 3; ++form) {
        state.counters[std::string(names[form]) + "_best_s"] = forms[form].Best();
        state.counters[std::string(names[form]) + "_median_s"] = forms[form].Median();
    }
    const double lua = forms[2].Best();
    state.counters["bytecode_vs_lua"] = lua / forms[0].Best();
    state.counters["compiled_vs_lua"] = lua / forms[1].Best();
    std::printf("%-22s best/median s: bytecode %.3f/%.3f compiled %.3f/%.3f Lua %.3f/%.3f; "
                "Lua/bytecode %.2fx (goal >= 1), Lua/compiled %.2fx (goal >= 3)\n",
                label, forms[0].Best(), forms[0].Median(), forms[1].Best(), forms[1].Median(), lua,
                forms[2].Median(), lua / forms[0].Best(), lua / forms[1].Best());
    if (!correct) state.SkipWithError("the forms disagree");
}

// ---- the benchmarks ----------------------------------------------------------------------

double LuaNumber(const char* program, double* seconds)
{
    std::string text;
    *seconds = RunLua(program, &text);
    return strtod(text.c_str(), nullptr);
}

// A bytecode form whose unit returns a number.
bool BytecodeNumber(int32_t unit, double expected, double* seconds, CInstance* self = nullptr)
{
    RValue result = RValue_Undefined();
    *seconds = RunBytecode(unit, &result, self);
    const bool right = result.Kind() == VALUE_REAL && result.val == expected;
    if (!right) fprintf(stderr, "unit %d: bytecode gave %s %.17g\n", unit, RValue_KindName(result.kind), result.val);
    RValue::Clear(&result);
    return right;
}

void BM_LoopOverLocals(benchmark::State& state)
{
    Load();
    for (auto _ : state) {
        // The sum of i mod 7 below 50 000 000: 7 142 857 whole rounds of 21.
        constexpr double kSum = 149999997.0;
        Measure(state, "loop", [](int form, double* seconds) {
            if (form == 2) return LuaNumber(kLuaLoop, seconds) == kSum;
            if (form == 1) {
                double value = 0;
                *seconds = Time([&] { value = CompiledLoop(); });
                if (value != kSum) fprintf(stderr, "loop: compiled gave %.17g\n", value);
                return value == kSum;
            }
            return BytecodeNumber(0, kSum, seconds);
        });
    }
}
BENCHMARK(BM_LoopOverLocals)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RecursiveFib32(benchmark::State& state)
{
    Load();
    for (auto _ : state) {
        Measure(state, "fib(32)", [](int form, double* seconds) {
            if (form == 2) return LuaNumber(kLuaFib, seconds) == 2178309.0;
            if (form == 1) {
                Val fib;
                *seconds = Time([&] { fib = Script(kScriptFibCompiled, nullptr, nullptr, 32); });
                return fib.Num() == 2178309.0;
            }
            return BytecodeNumber(2, 2178309.0, seconds);
        });
    }
}
BENCHMARK(BM_RecursiveFib32)->Iterations(1)->Unit(benchmark::kMillisecond);

// string(199999) + "," + string(99999.5)
const std::string kStringsResult = "199999,99999.50";

void BM_StringBuilding(benchmark::State& state)
{
    Load();
    for (auto _ : state) {
        Measure(state, "strings", [](int form, double* seconds) {
            if (form == 2) {
                std::string text;
                *seconds = RunLua(kLuaStrings, &text);
                if (text != kStringsResult) fprintf(stderr, "strings: Lua gave %s\n", text.c_str());
                return text == kStringsResult;
            }
            if (form == 1) {
                std::string text;
                *seconds = Time([&] { text = CompiledStrings(); });
                if (text != kStringsResult) fprintf(stderr, "strings: compiled gave %s\n", text.c_str());
                return text == kStringsResult;
            }
            RValue result = RValue_Undefined();
            *seconds = RunBytecode(3, &result);
            const bool right = result.Kind() == VALUE_STRING && std::string(RValue_StringText(&result)) == kStringsResult;
            if (!right) fprintf(stderr, "strings: bytecode gave %s\n", RValue_StringText(&result));
            RValue::Clear(&result);
            return right;
        });
    }
}
BENCHMARK(BM_StringBuilding)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ArraysOfInstanceValues(benchmark::State& state)
{
    Load();
    static double expected = 0;
    if (expected == 0) expected = CompiledArrays(g_holder);
    for (auto _ : state) {
        Measure(state, "arrays", [](int form, double* seconds) {
            if (form == 2) return LuaNumber(kLuaArrays, seconds) == expected;
            if (form == 1) {
                double value = 0;
                *seconds = Time([&] { value = CompiledArrays(g_holder); });
                return value == expected;
            }
            return BytecodeNumber(4, expected, seconds);
        });
    }
}
BENCHMARK(BM_ArraysOfInstanceValues)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GameStep(benchmark::State& state)
{
    Load();
    static double expected = 0;
    if (expected == 0) {
        std::string text;
        RunLua(kLuaGame, &text);
        expected = strtod(text.c_str(), nullptr);
    }
    for (auto _ : state) {
        Measure(state, "game", [](int form, double* seconds) {
            if (form == 2) return LuaNumber(kLuaGame, seconds) == expected;
            PlaceThings();
            if (form == 1) {
                *seconds = Time([] { CompiledGame(nullptr, nullptr); });
            } else {
                RValue result = RValue_Undefined();
                *seconds = RunBytecode(8, &result);
                RValue::Clear(&result);
            }
            const double sum = ThingsSum();
            if (sum != expected) fprintf(stderr, "game: form %d gave %.17g, Lua %.17g\n", form, sum, expected);
            return sum == expected;
        });
    }
}
BENCHMARK(BM_GameStep)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
