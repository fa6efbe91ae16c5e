// The bytecode interpreter and the same programs as compiled code (the
// helpers of Code/Code_Compiled.h, as the compiled game uses them) against
// Lua 5.4 running them, timed in the same run: a loop over locals, a
// recursive script, string building and a pass over arrays of per-instance
// values. Each benchmark takes BENCH_SAMPLES samples (5 by default), the
// three forms interleaved in each, and reports each form's best and median
// seconds and Lua's best over each form's best (above 1: faster than Lua).
#include <benchmark/benchmark.h>

#include <lua5.4/lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Archive_Description.h"
#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Game.h"
#include "Code/Code_Compiled.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Object/Object_Def.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Global.h"
#include "Variable/Variable_Runner.h"
#include "VM/VM_Exec.h"
#include "VM/VM_Load.h"

namespace {

constexpr const char* kPrograms =
    "header version 15\n"
    "options layout current\n"
    "script fib 1\n"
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
    // 3: t = conv(i) + "," + conv(i * 0.5) for i below 200,000
    "code strings\nasm\n"
    "    push.i.e 0\n    conv.i.v\n    pop.v.v local.i\n"
    "top:\n"
    "    push.l.v i\n    push.i 200000\n    set.i.v lt\n    bf done\n"
    "    push.l.v i\n    conv.v.s\n    push.s \",\"\n    add.s.s\n"
    "    push.l.v i\n    push.d 0.5\n    mul.d.v\n    conv.v.s\n    add.s.s\n    conv.s.v\n    pop.v.v local.t\n"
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
    "done:\n    push.l.v s\n    ret.v\nend\n";

// The same programs in Lua 5.4, written as a Lua programmer would.
constexpr const char* kLuaLoop =
    "local s, i = 0, 0\n"
    "while i < 50000000 do s = s + i % 7; i = i + 1 end\n"
    "return s\n";
constexpr const char* kLuaFib =
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
    "return fib(32)\n";
constexpr const char* kLuaStrings =
    "local t\n"
    "for i = 0, 199999 do t = tostring(i) .. ',' .. tostring(i * 0.5) end\n"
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

bool g_loaded = false;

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
    RunnerGame_InstallLoaderHooks(hooks);
    RunnerGame_RegisterChunkReaders();
    uint8_t* base = GameData_TakeCopy(bytes.data(), bytes.size());
    GameData_PrePass(base, GameData_Size());
    if (!GameData_ProcessChunks(base, GameData_Size())) fprintf(stderr, "the programs do not load: %s\n", GameData_Error());
    Script_Prepare(reinterpret_cast<CInstance*>(Variable_GlobalScope()));
}

double RunBytecode(int32_t unit, RValue* result)
{
    CCode* code = Code_Get(Code_Add(unit));
    RValue::Clear(result);
    const auto start = std::chrono::steady_clock::now();
    VM_ExecuteBytecode(code, nullptr, nullptr, result);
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
            double seconds = 0;
            if (!sample(form, &seconds)) correct = false;
            forms[form].seconds.push_back(seconds);
        }
    const char* names[3] = {"bytecode", "compiled", "lua"};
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

// ---- the compiled forms ------------------------------------------------------------------

double CompiledLoop()
{
    KslValue s(0.0), i(0.0), limit(50000000.0), seven(7.0), one(1.0), m;
    while (Ksl_Compare(i, limit) < 0) {
        // i mod 7: the remainder of reals, as compiled code and the bytecode take it.
        Ksl_SetReal(m, Script_Remainder(Ksl_Real(i), Ksl_Real(seven)));
        Ksl_Add(s, s, m);
        Ksl_Add(i, i, one);
    }
    return Ksl_Real(s);
}

RValue* CompiledFib(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    RValue* n = argc > 0 ? args[0] : nullptr;
    KslValue two(2.0), one(1.0);
    if (n && Ksl_Compare(n, two) < 0) return Ksl_Return(result, n);
    KslValue a, b, x, y;
    Ksl_Sub(x, n, one);
    Ksl_CallScriptDirect(CompiledFib, self, other, a, x);
    Ksl_Sub(y, n, two);
    Ksl_CallScriptDirect(CompiledFib, self, other, b, y);
    KslValue sum;
    Ksl_Add(sum, a, b);
    return Ksl_Return(result, sum);
}

std::string CompiledStrings()
{
    KslValue i(0.0), limit(200000.0), one(1.0), half(0.5), t, comma(","), product;
    char text[64];
    while (Ksl_Compare(i, limit) < 0) {
        snprintf(text, sizeof text, "%g", Ksl_Real(i));
        KslValue left(text);
        Ksl_Add(left, left, comma);
        Ksl_Mul(product, i, half);
        snprintf(text, sizeof text, "%g", Ksl_Real(product));
        KslValue right(text);
        Ksl_Add(t, left, right);
        Ksl_Add(i, i, one);
    }
    return RValue_StringText(t);
}

// Per-instance values as compiled code reaches them: value cells, read and
// written through the helpers.
double CompiledArrays()
{
    constexpr int kCount = 1000;
    std::vector<KslValue> x(kCount), v(kCount);
    for (int k = 0; k < kCount; ++k) {
        Ksl_SetReal(x[k], k);
        Ksl_SetReal(v[k], k % 5 + 1);
    }
    KslValue limit(1000.0);
    for (int p = 0; p < 10000; ++p)
        for (int k = 0; k < kCount; ++k) {
            Ksl_Add(x[k], x[k], v[k]);
            if (Ksl_Compare(x[k], limit) > 0) Ksl_Sub(x[k], x[k], limit);
        }
    KslValue sum(0.0);
    for (int k = 0; k < kCount; ++k) Ksl_Add(sum, sum, x[k]);
    return Ksl_Real(sum);
}

// ---- the benchmarks ----------------------------------------------------------------------

double LuaNumber(const char* program, double* seconds)
{
    std::string text;
    *seconds = RunLua(program, &text);
    return strtod(text.c_str(), nullptr);
}

void BM_LoopOverLocals(benchmark::State& state)
{
    Load();
    for (auto _ : state) {
        // The sum of i mod 7 below 50 000 000.
        constexpr double kSum = 149999994.0;
        Measure(state, "loop", [](int form, double* seconds) {
            if (form == 2) return LuaNumber(kLuaLoop, seconds) == kSum;
            if (form == 1) {
                double value = 0;
                *seconds = Time([&] { value = CompiledLoop(); });
                return value == kSum;
            }
            RValue result = RValue_Undefined();
            *seconds = RunBytecode(0, &result);
            const bool right = result.Kind() == VALUE_REAL && result.val == kSum;
            RValue::Clear(&result);
            return right;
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
                KslValue n(32.0), fib;
                *seconds = Time([&] { Ksl_CallScriptDirect(CompiledFib, nullptr, nullptr, fib, n); });
                return Ksl_Real(fib) == 2178309.0;
            }
            RValue result = RValue_Undefined();
            *seconds = RunBytecode(2, &result);
            const bool right = result.Kind() == VALUE_REAL && result.val == 2178309.0;
            RValue::Clear(&result);
            return right;
        });
    }
}
BENCHMARK(BM_RecursiveFib32)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StringBuilding(benchmark::State& state)
{
    Load();
    for (auto _ : state) {
        Measure(state, "strings", [](int form, double* seconds) {
            if (form == 2) {
                std::string text;
                *seconds = RunLua(kLuaStrings, &text);
                return text == "199999,99999.5";
            }
            if (form == 1) {
                std::string text;
                *seconds = Time([&] { text = CompiledStrings(); });
                return text == "199999,99999.5";
            }
            RValue result = RValue_Undefined();
            *seconds = RunBytecode(3, &result);
            const bool right = result.Kind() == VALUE_STRING && std::string(RValue_StringText(&result)) == "199999,99999.5";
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
    if (expected == 0) expected = CompiledArrays();
    for (auto _ : state) {
        Measure(state, "arrays", [](int form, double* seconds) {
            if (form == 2) return LuaNumber(kLuaArrays, seconds) == expected;
            if (form == 1) {
                double value = 0;
                *seconds = Time([&] { value = CompiledArrays(); });
                return value == expected;
            }
            RValue result = RValue_Undefined();
            *seconds = RunBytecode(4, &result);
            const bool right = result.Kind() == VALUE_REAL && result.val == expected;
            if (!right) fprintf(stderr, "arrays: bytecode gave %s\n", RValue_KindName(result.kind));
            RValue::Clear(&result);
            return right;
        });
    }
}
BENCHMARK(BM_ArraysOfInstanceValues)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
