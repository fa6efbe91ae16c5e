// json_decode and json_encode of a 5 MB reply (an object holding arrays of
// records with nested objects and arrays, as a backend sends) and of an
// object of 200 000 members, beside json-c's own work on the same text:
// json_tokener_parse for decoding (the bare parse into json-c objects) and
// json_object_to_json_string_ext (plain) for encoding.
#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "Code/Code_Value.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_JSON.h"
#include "Support/Support_JSON.h"
#include "bench_ratio.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// About 5 MB: {"status":"ok","entries":[{"id":...,"name":...,"score":...,
// "tags":[...],"meta":{...}}, ...],"page":{...}}
const std::string& Reply()
{
    static const std::string text = [] {
        std::string t = "{\"status\":\"ok\",\"entries\":[";
        char record[512];
        for (int i = 0; t.size() < (5u << 20); ++i) {
            std::snprintf(record, sizeof record,
                          "%s{\"id\":\"e%08d\",\"name\":\"Player \\u00e9 %d\",\"score\":%d,"
                          "\"ratio\":%d.%03d,\"tags\":[\"survival\",\"level%d\",true,null],"
                          "\"meta\":{\"created\":\"2026-12-%02dT10:%02d:00Z\",\"rank\":%d,\"ok\":false}}",
                          i ? "," : "", i, i, i * 37 % 100000, i % 97, i % 1000, i % 20, i % 28 + 1,
                          i % 60, i);
            t += record;
        }
        t += "],\"page\":{\"next\":null,\"count\":12345}}";
        return t;
    }();
    return text;
}

// {"k0":0,"k1":1.5,"k2":"v2",...}: 200 000 members.
const std::string& Wide()
{
    static const std::string text = [] {
        std::string t = "{";
        char member[64];
        for (int i = 0; i < 200000; ++i) {
            if (i % 3 == 0) std::snprintf(member, sizeof member, "%s\"k%d\":%d", i ? "," : "", i, i);
            else if (i % 3 == 1) std::snprintf(member, sizeof member, "%s\"k%d\":%d.5", i ? "," : "", i, i);
            else std::snprintf(member, sizeof member, "%s\"k%d\":\"v%d\"", i ? "," : "", i, i);
            t += member;
        }
        t += "}";
        return t;
    }();
    return text;
}

const std::string& Document(int64_t which) { return which == 0 ? Reply() : Wide(); }

void BM_JsonDecode(benchmark::State& state)
{
    const std::string& text = Document(state.range(0));
    RValue arg = RValue_Undefined();
    RValue_SetString(&arg, text.c_str());
    for (auto _ : state) {
        RValue result = RValue_Undefined();
        const auto start = Clock::now();
        F_JSONDecode(&result, nullptr, nullptr, 1, &arg);
        state.SetIterationTime(Seconds(start));
        DSMap_Destroy(static_cast<int32_t>(result.val));
    }
    RValue::Free(&arg);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_JsonCParse(benchmark::State& state)
{
    const std::string& text = Document(state.range(0));
    for (auto _ : state) {
        const auto start = Clock::now();
        json_object* object = json_tokener_parse(text.c_str());
        state.SetIterationTime(Seconds(start));
        json_object_put(object);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_JsonEncode(benchmark::State& state)
{
    const std::string& text = Document(state.range(0));
    RValue arg = RValue_Undefined();
    RValue_SetString(&arg, text.c_str());
    RValue map = RValue_Undefined();
    F_JSONDecode(&map, nullptr, nullptr, 1, &arg);
    for (auto _ : state) {
        RValue result = RValue_Undefined();
        const auto start = Clock::now();
        F_JSONEncode(&result, nullptr, nullptr, 1, &map);
        state.SetIterationTime(Seconds(start));
        RValue::Free(&result);
    }
    DSMap_Destroy(static_cast<int32_t>(map.val));
    RValue::Free(&arg);
}

void BM_JsonCPrint(benchmark::State& state)
{
    json_object* object = json_tokener_parse(Document(state.range(0)).c_str());
    for (auto _ : state) {
        // Each call prints the whole object again (into the object's own
        // buffer, which json-c keeps from one call to the next).
        const auto start = Clock::now();
        const char* printed = json_object_to_json_string_ext(object, JSON_C_TO_STRING_PLAIN);
        benchmark::DoNotOptimize(printed);
        state.SetIterationTime(Seconds(start));
    }
    json_object_put(object);
}

void Documents(benchmark::internal::Benchmark* b)
{
    b->ArgName("doc")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_JsonDecode)->Apply(Documents);
BENCHMARK(BM_JsonCParse)->Apply(Documents);
BENCHMARK(BM_JsonEncode)->Apply(Documents);
BENCHMARK(BM_JsonCPrint)->Apply(Documents);

// doc:0 is the 5 MB reply, doc:1 the object of 200 000 members.
static const bool kPairs = bench::Compare("json_decode / json-c parse", "BM_JsonDecode", "BM_JsonCParse") &&
                           bench::Compare("json_encode / json-c print", "BM_JsonEncode", "BM_JsonCPrint");

BENCH_MAIN_WITH_RATIOS()
