// The bytecode interpreter against the same programs as compiled code (the
// value operators of Code/Code_Operators.h, as the compiled game uses them),
// timed in the same run: a loop over locals, a recursive script and string
// building. Each benchmark reports the seconds of both forms and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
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
    "done:\n    push.l.v t\n    ret.v\nend\n";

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

void Report(benchmark::State& state, double bytecode, double compiled, bool correct)
{
    state.counters["bytecode_s"] = bytecode;
    state.counters["compiled_s"] = compiled;
    state.counters["ratio"] = compiled > 0 ? bytecode / compiled : 0;
    if (!correct) state.SkipWithError("the two forms disagree");
}

// ---- the compiled forms ------------------------------------------------------------------

double CompiledLoop()
{
    KslValue s(0.0), i(0.0), limit(50000000.0), seven(7.0), one(1.0), m;
    while (Ksl_Compare(i, limit) < 0) {
        // i mod 7: the floating remainder, as compiled code computes it.
        Ksl_SetReal(m, std::fmod(Ksl_Real(i), Ksl_Real(seven)));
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
    Ksl_Binary<RValue_SubVV>(x, n, one);
    Ksl_CallScriptDirect(CompiledFib, self, other, a, x);
    Ksl_Binary<RValue_SubVV>(y, n, two);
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

// ---- the benchmarks ----------------------------------------------------------------------

void BM_LoopOverLocals(benchmark::State& state)
{
    Load();
    for (auto _ : state) {
        RValue result = RValue_Undefined();
        const double bytecode = RunBytecode(0, &result);
        double expected = 0;
        const double compiled = Time([&] { expected = CompiledLoop(); });
        Report(state, bytecode, compiled, result.Kind() == VALUE_REAL && result.val == expected);
        RValue::Clear(&result);
    }
}
BENCHMARK(BM_LoopOverLocals)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RecursiveFib32(benchmark::State& state)
{
    Load();
    for (auto _ : state) {
        RValue result = RValue_Undefined();
        const double bytecode = RunBytecode(2, &result);
        KslValue n(32.0), fib;
        const double compiled = Time([&] { Ksl_CallScriptDirect(CompiledFib, nullptr, nullptr, fib, n); });
        Report(state, bytecode, compiled,
               result.Kind() == VALUE_REAL && result.val == 2178309.0 && Ksl_Real(fib) == 2178309.0);
        RValue::Clear(&result);
    }
}
BENCHMARK(BM_RecursiveFib32)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StringBuilding(benchmark::State& state)
{
    Load();
    for (auto _ : state) {
        RValue result = RValue_Undefined();
        const double bytecode = RunBytecode(3, &result);
        std::string expected;
        const double compiled = Time([&] { expected = CompiledStrings(); });
        Report(state, bytecode, compiled,
               result.Kind() == VALUE_STRING && expected == RValue_StringText(&result) && expected == "199999,99999.5");
        RValue::Clear(&result);
    }
}
BENCHMARK(BM_StringBuilding)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
