// The bytecode interpreter and the same programs as compiled code (written
// on the game's own layer, game/Link/Game_Unit.h, as every unit of the game
// is) against Lua 5.4 running them, timed in the same run: a loop over
// locals, a recursive script, string building, a pass over arrays of
// per-instance values and "game", a controller's `with` over 400 instances
// in the shape of the game's own step events (instance variables by id, a
// script call and a built-in call). Each benchmark takes BENCH_SAMPLES
// samples (5 by default), the three forms interleaved in each, and reports
// each form's best and median seconds and Lua's best over each form's best
// (above 1: faster than Lua). The bytecode is also timed in the plain runner
// (runner -game) on an archive of the same programs, and the loop in Lua's
// numeric for beside its while. Exits 1 when the forms disagree.
#include <benchmark/benchmark.h>

#include <lua5.4/lua.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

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
// The loop as a Lua programmer writes it, Lua's numeric for (about twice as
// fast as the while, which mirrors the bytecode's own loop).
constexpr const char* kLuaLoopFor =
    "local s = 0\n"
    "for i = 0, 49999999 do s = s + i % 7 end\n"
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
    bool Ran() const { return !seconds.empty(); }
    double Best() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double Median() const
    {
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
    }
};

// The forms, in the order each sample runs them: the interpreter in this
// process, the compiled form, Lua, the plain runner on an archive of the
// same bytecode (runner -game, its own timer around the run), and for the
// loop Lua's numeric for beside its while.
enum Form { kBytecode, kCompiled, kLua, kRunner, kLuaFor, kForms };
const char* const kFormNames[kForms] = {"bytecode", "compiled", "lua", "runner", "lua_for"};

// BENCH_FORM=bytecode, compiled, lua (both Lua forms) or runner runs that
// form alone (for a profiler or callgrind, whose counts need no
// reference); only the ratios of forms that ran are printed.
bool FormChosen(int form)
{
    const char* only = getenv("BENCH_FORM");
    if (!only || !*only) return true;
    return std::string(only) == kFormNames[form == kLuaFor ? kLua : form];
}

// Set when a benchmark's forms disagree: the program then exits 1.
bool g_disagreed = false;

// Takes the samples, the forms in turn in each; sample() times one form and
// says whether its result is right. Lua's goal is measured against the
// faster of its forms. The ratios are printed only when every form that ran
// gave the right result.
template <class Sample>
void Measure(benchmark::State& state, const char* label, bool luaFor, Sample sample)
{
    Series forms[kForms];
    bool correct = true;
    const int n = Samples();
    for (int k = 0; k < n; ++k)
        for (int form = 0; form < kForms; ++form) {
            if (!FormChosen(form) || (form == kLuaFor && !luaFor)) continue;
            double seconds = 0;
            if (!sample(form, &seconds)) correct = false;
            forms[form].seconds.push_back(seconds);
        }
    std::string line = std::string(label) + " best/median s:";
    char part[160];
    for (int form = 0; form < kForms; ++form) {
        if (!forms[form].Ran()) continue;
        snprintf(part, sizeof part, " %s %.3f/%.3f", kFormNames[form], forms[form].Best(), forms[form].Median());
        line += part;
        state.counters[std::string(kFormNames[form]) + "_best_s"] = forms[form].Best();
        state.counters[std::string(kFormNames[form]) + "_median_s"] = forms[form].Median();
    }
    if (!correct) {
        std::printf("%-22s %s; the forms disagree: no ratio\n", label, line.c_str() + strlen(label) + 1);
        g_disagreed = true;
        state.SkipWithError("the forms disagree");
        return;
    }
    if (forms[kLua].Ran()) {
        const double lua = forms[kLuaFor].Ran() ? std::min(forms[kLua].Best(), forms[kLuaFor].Best())
                                                : forms[kLua].Best();
        const bool against = forms[kBytecode].Ran() || forms[kRunner].Ran() || forms[kCompiled].Ran();
        if (against) line += ";";
        if (forms[kLuaFor].Ran() && against) {
            snprintf(part, sizeof part, " (Lua's faster form, %s)",
                     forms[kLuaFor].Best() < forms[kLua].Best() ? "the for" : "the while");
            line += part;
        }
        const struct {
            int form;
            const char* name;
            const char* key;
            double goal;
        } ratios[] = {{kBytecode, "bytecode", "bytecode_vs_lua", 1},
                      {kRunner, "runner", "runner_vs_lua", 1},
                      {kCompiled, "compiled", "compiled_vs_lua", 3}};
        for (const auto& r : ratios) {
            if (!forms[r.form].Ran()) continue;
            const double ratio = lua / forms[r.form].Best();
            state.counters[r.key] = ratio;
            snprintf(part, sizeof part, " Lua/%s %.2fx (goal >= %g)", r.name, ratio, r.goal);
            line += part;
        }
        if (forms[kLuaFor].Ran()) {
            snprintf(part, sizeof part, "; against the while: Lua/bytecode %.2fx, Lua/compiled %.2fx",
                     forms[kBytecode].Ran() ? forms[kLua].Best() / forms[kBytecode].Best() : 0.0,
                     forms[kCompiled].Ran() ? forms[kLua].Best() / forms[kCompiled].Best() : 0.0);
            if (forms[kBytecode].Ran() && forms[kCompiled].Ran()) line += part;
        }
    }
    std::printf("%-22s %s\n", label, line.c_str() + strlen(label) + 1);
}

// ---- the plain runner -------------------------------------------------------------------

// Each program as the plain runner plays it: the programs above in an
// archive, each unit also a script, the "game" program's things placed in
// the room, and the room's creation code timing the program `samples`
// times with the runner's own timer (get_timer, microseconds), printing
// "bench <microseconds> <result>" for each, before it ends the game. One
// archive and one run of the runner per program: a game runs long, and the
// first run of a program in a fresh process was slower than the later ones
// (fib 0.32 s against 0.18 to 0.26 s at load 22), as a fresh process of any
// kind is.
std::string RunnerDescription(const std::string& program, int samples)
{
    std::string text = kPrograms;
    const std::string holder = "object obj_holder\n";
    text.replace(text.find(holder), holder.size(),
                 holder + "script p_loop 0\nscript p_fib32 2\nscript p_strings 3\nscript p_arrays 4\nscript p_game 8\n");
    std::string driver = "code driver\nasm\n"
                         "    push.i.e 0\n    conv.i.v\n    pop.v.v local.n\n"
                         "again:\n    push.l.v n\n    push.i " + std::to_string(samples) + "\n    set.i.v lt\n    bf over\n";
    if (program == "game") {
        // The things as PlaceThings makes them: the k-th x = k mod 20 * 48,
        // y = k div 20 * 24, vx = k mod 7 - 3, vy = k mod 5 - 2, hp = 100 +
        // k mod 50 (which thing is the k-th changes no sum).
        driver +=
            "    push.i.e 0\n    conv.i.v\n    pop.v.v local.k\n"
            "    push.i.e 0\n    pushenv placed\n"
            "place:\n"
            "    push.l.v k\n    push.i.e 20\n    mod.i.v\n    push.i 48\n    mul.i.v\n    pop.v.v self.@x\n"
            "    push.l.v k\n    push.l.v k\n    push.i.e 20\n    mod.i.v\n    sub.v.v\n    push.i.e 20\n    div.i.v\n"
            "    push.i.e 24\n    mul.i.v\n    pop.v.v self.@y\n"
            "    push.l.v k\n    push.i.e 7\n    mod.i.v\n    push.i.e 3\n    sub.i.v\n    pop.v.v self.vx\n"
            "    push.l.v k\n    push.i.e 5\n    mod.i.v\n    push.i.e 2\n    sub.i.v\n    pop.v.v self.vy\n"
            "    push.l.v k\n    push.i.e 50\n    mod.i.v\n    push.i 100\n    add.i.v\n    pop.v.v self.hp\n"
            "    push.l.v k\n    push.i.e 1\n    add.i.v\n    pop.v.v local.k\n"
            "placed:\n    popenv place\n";
    }
    driver += "    call.i get_timer 0\n    pop.v.v local.t\n"
              "    call.i p_" + program + " 0\n    pop.v.v local.r\n"
              "    call.i get_timer 0\n    push.l.v t\n    sub.v.v\n    pop.v.v local.t\n";
    if (program == "game") {
        // The sum of what the things hold, as ThingsSum takes it.
        driver += "    push.i.e 0\n    conv.i.v\n    pop.v.v local.r\n"
                  "    push.i.e 0\n    pushenv summed\n"
                  "sum:\n"
                  "    push.l.v r\n    push.v self.@x\n    add.v.v\n    push.v self.@y\n    add.v.v\n"
                  "    push.v self.vy\n    add.v.v\n    push.v self.hp\n    add.v.v\n    pop.v.v local.r\n"
                  "summed:\n    popenv sum\n";
    }
    // The result as text: a number with four decimals (every sum here is a
    // multiple of 1/16), a text as it is.
    const std::string result = program == "strings"
                                   ? "    push.l.v r\n"
                                   : "    push.i.e 4\n    conv.i.v\n    push.i.e 1\n    conv.i.v\n    push.l.v r\n"
                                     "    call.i string_format 3\n";
    driver += "    push.s \"bench \"\n    conv.s.v\n    push.l.v t\n    call.i string 1\n    add.v.v\n"
              "    push.s \" \"\n    conv.s.v\n    add.v.v\n" +
              result +
              "    add.v.v\n    call.i show_debug_message 1\n    popz.v\n"
              "    push.l.v n\n    push.i.e 1\n    add.i.v\n    pop.v.v local.n\n    b again\n"
              "over:\n    call.i game_end 0\n    popz.v\nend\n";
    text += driver;
    // 10: the driver, the room's creation code; the things placed in it.
    text += "header room 0\nroom rm_bench width 960 height 480 speed 60 code 10\n";
    if (program == "game") {
        text += "layer Instances 1 instances 0\nlayerinstances";
        for (int k = 0; k < kThings; ++k) text += " " + std::to_string(100001 + k);
        text += "\n";
        for (int k = 0; k < kThings; ++k) text += "instance 0 0 0 " + std::to_string(100001 + k) + "\n";
    }
    return text;
}

// The next sample of the plain runner on the program: the seconds its
// timer took and its result. The first asks for them all: the archive is
// written (removed at exit) and the runner run once.
bool RunRunner(const std::string& program, double* seconds, std::string* result)
{
    struct Taken {
        std::vector<std::pair<double, std::string>> taken;
        size_t next = 0;
        bool ran = false, ok = false;
    };
    static std::vector<std::pair<std::string, Taken>> programs;
    static std::string folder;
    Taken* samples = nullptr;
    for (auto& entry : programs)
        if (entry.first == program) samples = &entry.second;
    if (!samples) {
        programs.emplace_back(program, Taken{});
        samples = &programs.back().second;
    }
    if (!samples->ran) {
        samples->ran = true;
        if (folder.empty()) {
            const char* tmp = getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_bytecode.XXXXXX";
            std::vector<char> name(pattern.begin(), pattern.end());
            name.push_back(0);
            if (!mkdtemp(name.data())) return false;
            folder = name.data();
            atexit([] {
                for (const auto& entry : programs) remove((folder + "/" + entry.first + ".win").c_str());
                rmdir(folder.c_str());
            });
        }
        const std::string path = folder + "/" + program + ".win";
        const std::vector<uint8_t> bytes =
            archive::BuildArchive(archive::ParseDescription(RunnerDescription(program, Samples()), "."));
        FILE* out = fopen(path.c_str(), "wb");
        const bool written = out && fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        if (out) fclose(out);
        if (!written) {
            fprintf(stderr, "runner: cannot write %s\n", path.c_str());
            return false;
        }
        const std::string command = std::string("'") + BENCH_RUNNER + "' -game '" + path + "' 2>&1";
        FILE* run = popen(command.c_str(), "r");
        if (!run) return false;
        char line[4096];
        while (fgets(line, sizeof line, run)) {
            if (strncmp(line, "bench ", 6) != 0) continue;
            char* end = nullptr;
            const double micros = strtod(line + 6, &end);
            if (end == line + 6 || *end != ' ') continue;
            std::string text = end + 1;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            samples->taken.emplace_back(micros / 1e6, text);
        }
        const int status = pclose(run);
        samples->ok = status == 0 && samples->taken.size() == static_cast<size_t>(Samples());
        if (!samples->ok)
            fprintf(stderr, "runner on %s: %zu times printed, status %d\n", program.c_str(), samples->taken.size(),
                    status);
    }
    if (!samples->ok || samples->next >= samples->taken.size()) return false;
    *seconds = samples->taken[samples->next].first;
    *result = samples->taken[samples->next].second;
    ++samples->next;
    return true;
}

// The runner's form of a program whose result is a number.
bool RunnerNumber(const char* program, double expected, double* seconds)
{
    std::string text;
    if (!RunRunner(program, seconds, &text)) return false;
    const bool right = strtod(text.c_str(), nullptr) == expected;
    if (!right) fprintf(stderr, "%s: the runner gave %s, expected %.17g\n", program, text.c_str(), expected);
    return right;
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
        Measure(state, "loop", true, [](int form, double* seconds) {
            if (form == kLua) return LuaNumber(kLuaLoop, seconds) == kSum;
            if (form == kLuaFor) return LuaNumber(kLuaLoopFor, seconds) == kSum;
            if (form == kRunner) return RunnerNumber("loop", kSum, seconds);
            if (form == kCompiled) {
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
        Measure(state, "fib(32)", false, [](int form, double* seconds) {
            if (form == kLua) return LuaNumber(kLuaFib, seconds) == 2178309.0;
            if (form == kRunner) return RunnerNumber("fib32", 2178309.0, seconds);
            if (form == kCompiled) {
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
        Measure(state, "strings", false, [](int form, double* seconds) {
            if (form == kRunner) {
                std::string text;
                const bool ran = RunRunner("strings", seconds, &text);
                if (ran && text != kStringsResult) fprintf(stderr, "strings: the runner gave %s\n", text.c_str());
                return ran && text == kStringsResult;
            }
            if (form == kLua) {
                std::string text;
                *seconds = RunLua(kLuaStrings, &text);
                if (text != kStringsResult) fprintf(stderr, "strings: Lua gave %s\n", text.c_str());
                return text == kStringsResult;
            }
            if (form == kCompiled) {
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
        Measure(state, "arrays", false, [](int form, double* seconds) {
            if (form == kLua) return LuaNumber(kLuaArrays, seconds) == expected;
            if (form == kRunner) return RunnerNumber("arrays", expected, seconds);
            if (form == kCompiled) {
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
        Measure(state, "game", false, [](int form, double* seconds) {
            if (form == kLua) return LuaNumber(kLuaGame, seconds) == expected;
            if (form == kRunner) return RunnerNumber("game", expected, seconds);
            PlaceThings();
            if (form == kCompiled) {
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

// The benchmarks, then exit 1 when any of them found its forms disagreeing.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_disagreed ? 1 : 0;
}
