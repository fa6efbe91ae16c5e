// The cost of calling a library entry of two reals and a real result from
// game code (the external_call built-in over the prepared libffi call)
// against a direct C call of the same entry through its address, the
// reference timed in the same run; "ratio" is the first over the second.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Extension/Extension_DLL.h"
#include "File/Platform_File.h"
#include "Function/Function_Misc.h"

namespace {

constexpr int kCallsPerRound = 1000;

// Holds both routes to one loaded library entry. A setup step that fails leaves its field at the
// initial null or -1, which Ready() tests before anything is timed.
struct Library {
    std::string folder;
    BuiltinFn externalCall = nullptr;
    int32_t id = -1;
    double (*direct)(double, double) = nullptr;

    Library()
    {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array, not
        // a pointer to a literal.
        char tmpl[] = "/tmp/bench-extension.XXXXXX";
        if (!mkdtemp(tmpl)) return;
        folder = tmpl;
        std::filesystem::copy_file(EXT_TEST_LIBRARY, folder + "/ext_test.so");
        Platform_SetGameFile((folder + "/data.win").c_str());
        InitMiscFunctions();
        int index = -1;
        if (Builtin_Find("external_call", &index)) Builtin_Get(index, nullptr, &externalCall, nullptr, nullptr);
        const int32_t reals[kDLLFlagCount] = {};
        id = DLL_Define("ext_test.so", "trr_r", 0, 2, reals, false);
        // RTLD_NOLOAD yields a handle only if the library is already loaded, so the direct pointer
        // reaches the same copy that DLL_Define loaded, never a second one.
        void* handle = dlopen((folder + "/ext_test.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) {
            direct = reinterpret_cast<double (*)(double, double)>(dlsym(handle, "trr_r"));
            // Drops just the reference taken here; the pointer stays usable only while the library
            // remains loaded.
            dlclose(handle);
        }
    }
    ~Library()
    {
        DLL_FreeAll();
        Builtin_FreeAll();
        Platform_SetGameFile(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    bool Ready() const { return externalCall && id >= 0 && direct; }
};

// Built on the first call and kept until process exit, so repeated runs of the benchmark share one
// setup.
Library& Shared()
{
    static Library library;
    return library;
}

// Seconds for one round of calls through the built-in.
double BuiltinRound(Library& lib)
{
    RValue args[3] = {RValue_Real(lib.id), RValue_Real(1.5), RValue_Real(2.5)};
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCallsPerRound; ++i) {
        RValue result = RValue_Undefined();
        lib.externalCall(&result, nullptr, nullptr, 3, args);
        benchmark::DoNotOptimize(result.val);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double DirectRound(Library& lib)
{
    // The volatile pointer is read again for each call, which stops the compiler from assuming its
    // target or hoisting the load.
    double (*volatile entry)(double, double) = lib.direct;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCallsPerRound; ++i) benchmark::DoNotOptimize(entry(1.5, 2.5));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ExternalCallAgainstDirectCall(benchmark::State& state)
{
    Library& lib = Shared();
    if (!lib.Ready()) {
        state.SkipWithError("the test library could not be defined");
        return;
    }
    double viaBuiltin = 0, direct = 0;
    // Both rounds run in every iteration, so drift in processor speed touches both sums. The
    // library's own time covers the two together; the counters separate them.
    for (auto _ : state) {
        viaBuiltin += BuiltinRound(lib);
        direct += DirectRound(lib);
    }
    // With 10 iterations this is 10000 calls, so a sum of 0.0005 s gives 50 ns per call.
    const double calls = static_cast<double>(state.iterations()) * kCallsPerRound;
    state.counters["external_call_ns"] = viaBuiltin / calls * 1e9;
    state.counters["direct_ns"] = direct / calls * 1e9;
    state.counters["ratio"] = direct > 0 ? viaBuiltin / direct : 0;
}
BENCHMARK(BM_ExternalCallAgainstDirectCall);

}  // namespace
