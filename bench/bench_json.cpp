// json_decode and json_encode of a 5 MB reply (an object holding arrays of
// records with nested objects and arrays, as a backend sends) and of an
// object of 200 000 members, beside json-c's own work on the same text:
// json_tokener_parse for decoding (the bare parse into json-c objects) and
// json_object_to_json_string_ext (plain) for encoding.
//
// Each benchmark first checks what it times: json_decode's containers
// against json-c's parse of the same text, and json_encode's text, parsed
// back by json-c, against the containers it was written from. A benchmark
// whose output is wrong reports the error instead of a time, and the
// program exits 1.
#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "Code/Code_Value.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_JSON.h"
#include "Support/Support_DSList.h"
#include "Support/Support_DSMap.h"
#include "Support/Support_DSPool.h"
#include "Support/Support_JSON.h"
#include "bench_ratio.h"

namespace {

bool g_wrongOutput = false;  // a check failed: the program exits 1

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

// ---- the checks ----------------------------------------------------------------------

bool SameMap(json_object* expected, CDS_Map* map, const std::string& where, std::string* why);
bool SameList(json_object* expected, CDS_List* list, const std::string& where, std::string* why);

bool Differ(std::string* why, const std::string& where, const std::string& what)
{
    *why = (where.empty() ? "the top level" : where) + ": " + what;
    return false;
}

// Whether a stored value is what json_decode makes of a JSON value (the
// rules of Support_JSON.h): an object a map it owns, an array a list it
// owns, a boolean the real 1 or 0, a number the real (every number here is
// one a real holds exactly), a string its bytes, null (in an array) 0.
bool SameValue(json_object* expected, const RValue* got, const std::string& where, std::string* why)
{
    const uint32_t kind = got->kind & KIND_MASK;
    const bool ownsMap = kind == VALUE_REAL && (got->kind & KIND_MARK_MAP);
    const bool ownsList = kind == VALUE_REAL && (got->kind & KIND_MARK_LIST);
    switch (json_object_get_type(expected)) {
    case json_type_object:
        if (!ownsMap) return Differ(why, where, "an object is not a map");
        return SameMap(expected, DSMap_Get(static_cast<int32_t>(got->val)), where, why);
    case json_type_array:
        if (!ownsList) return Differ(why, where, "an array is not a list");
        return SameList(expected, DSList_Get(static_cast<int32_t>(got->val)), where, why);
    case json_type_string: {
        const char* text = RValue_StringText(got);
        const int length = json_object_get_string_len(expected);
        if (kind != VALUE_STRING || !text || std::strlen(text) != static_cast<size_t>(length) ||
            std::memcmp(text, json_object_get_string(expected), static_cast<size_t>(length)) != 0)
            return Differ(why, where, std::string("the string \"") + json_object_get_string(expected) + "\" differs");
        return true;
    }
    case json_type_null:
    case json_type_boolean:
    case json_type_int:
    case json_type_double: {
        const json_type type = json_object_get_type(expected);
        const double want = type == json_type_null      ? 0.0
                            : type == json_type_boolean ? (json_object_get_boolean(expected) ? 1.0 : 0.0)
                            : type == json_type_int     ? static_cast<double>(json_object_get_int64(expected))
                                                        : json_object_get_double(expected);
        if (kind != VALUE_REAL || ownsMap || ownsList || got->val != want)
            return Differ(why, where, "the number " + std::to_string(want) + " differs");
        return true;
    }
    }
    return Differ(why, where, "a JSON value of no known type");
}

// Every member that is not null under its name (json_decode leaves null
// members out), and nothing else.
bool SameMap(json_object* expected, CDS_Map* map, const std::string& where, std::string* why)
{
    if (!map) return Differ(why, where, "the map does not exist");
    int32_t members = 0;
    json_object_object_foreach(expected, name, value)
    {
        if (!value) continue;
        ++members;
        RValue key = RValue_Undefined();
        RValue_SetString(&key, name);
        CDS_MapEntry* entry = map->Find(&key);
        RValue::Free(&key);
        const std::string inner = where + "." + name;
        if (!entry) return Differ(why, inner, "missing");
        if (!SameValue(value, &entry->value, inner, why)) return false;
    }
    if (map->Size() != members)
        return Differ(why, where, std::to_string(map->Size()) + " entries for " + std::to_string(members) + " members");
    return true;
}

bool SameList(json_object* expected, CDS_List* list, const std::string& where, std::string* why)
{
    if (!list) return Differ(why, where, "the list does not exist");
    const int32_t length = static_cast<int32_t>(json_object_array_length(expected));
    if (list->Size() != length)
        return Differ(why, where, std::to_string(list->Size()) + " elements for " + std::to_string(length));
    for (int32_t k = 0; k < length; ++k)
        if (!SameValue(json_object_array_get_idx(expected, static_cast<size_t>(k)), list->Get(k),
                       where + "[" + std::to_string(k) + "]", why))
            return false;
    return true;
}

// Whether the map holds what json-c parses from the text; why when not.
bool HoldsParsed(const char* text, int32_t map, const char* what, std::string* why)
{
    json_object* parsed = json_tokener_parse(text);
    const bool same = parsed && SameMap(parsed, DSMap_Get(map), "", why);
    if (!parsed) *why = "json-c does not parse it";
    json_object_put(parsed);
    if (!same) *why = std::string(what) + ": " + *why;
    return same;
}

// The check's failure: reported in place of the benchmark's time.
void Refuse(benchmark::State& state, const std::string& why)
{
    g_wrongOutput = true;
    std::fprintf(stderr, "%s\n", why.c_str());
    state.SkipWithError(why.c_str());
}

void BM_JsonDecode(benchmark::State& state)
{
    const std::string& text = Document(state.range(0));
    RValue arg = RValue_Undefined();
    RValue_SetString(&arg, text.c_str());
    {
        RValue result = RValue_Undefined();
        F_JSONDecode(&result, nullptr, nullptr, 1, &arg);
        std::string why;
        const bool same = HoldsParsed(text.c_str(), static_cast<int32_t>(result.val), "json_decode", &why);
        DSMap_Destroy(static_cast<int32_t>(result.val));
        if (!same) {
            RValue::Free(&arg);
            return Refuse(state, why);
        }
    }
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
    {
        RValue result = RValue_Undefined();
        F_JSONEncode(&result, nullptr, nullptr, 1, &map);
        std::string why;
        const char* encoded = RValue_StringText(&result);
        const bool same = HoldsParsed(encoded ? encoded : "", static_cast<int32_t>(map.val), "json_encode", &why);
        RValue::Free(&result);
        if (!same) {
            DSMap_Destroy(static_cast<int32_t>(map.val));
            RValue::Free(&arg);
            return Refuse(state, why);
        }
    }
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

int main(int argc, char** argv)
{
    const int status = bench::RunWithRatios(argc, argv);
    return g_wrongOutput ? 1 : status;
}
