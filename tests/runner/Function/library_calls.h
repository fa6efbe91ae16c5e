// Calls of registered built-ins by name for the function-library tests.
// Fatal errors (VM_ScriptError) are collected instead of ending the run;
// non-fatal ones are shown headless and read back as the last error.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "runner/Support/ds_test_values.h"

struct RegistryRow {
    const char* name;
    int argc;
    int flag;
};

inline std::vector<std::string>& LibraryErrors()
{
    static std::vector<std::string> errors;
    return errors;
}

// Installs the collector while it lives.
struct FatalErrorCollector {
    ScriptErrorHandler previous = VM_SetScriptErrorHandler([](const char* m) { LibraryErrors().emplace_back(m); });
    FatalErrorCollector() { LibraryErrors().clear(); }
    ~FatalErrorCollector() { VM_SetScriptErrorHandler(previous); }
    FatalErrorCollector(const FatalErrorCollector&) = delete;
    FatalErrorCollector& operator=(const FatalErrorCollector&) = delete;
    static std::vector<std::string> Take()
    {
        std::vector<std::string> e;
        e.swap(LibraryErrors());
        return e;
    }
};

// The registry from index `first` on, against the family's table.
inline void ExpectRegistry(const std::vector<RegistryRow>& rows, int first = 0)
{
    ASSERT_EQ(g_BuiltinCount - first, static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const BUILTIN_FUNCTION* record = Builtin_Record(first + static_cast<int>(i));
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->name, rows[i].name) << "row " << i;
        EXPECT_EQ(record->argumentCount, rows[i].argc) << rows[i].name;
        EXPECT_EQ(record->flag, rows[i].flag) << rows[i].name;
        EXPECT_NE(record->function, nullptr) << rows[i].name;
    }
}

// Calls the registered built-in; the result starts undefined.
inline Val CallBuiltin(const char* name, std::vector<Val> args, CInstance* self = nullptr,
                       CInstance* other = nullptr)
{
    int id = -1;
    BuiltinFn fn = nullptr;
    EXPECT_TRUE(Builtin_Find(name, &id)) << name;
    Builtin_Get(id, nullptr, &fn, nullptr, nullptr);
    Val result;
    if (fn) fn(result.p(), self, other, static_cast<int>(args.size()), args.empty() ? nullptr : &args[0].v);
    return result;
}

// The real result (NaN, with a failure, when it is not a real).
inline double CallReal(const char* name, std::vector<Val> args, CInstance* self = nullptr)
{
    const Val r = CallBuiltin(name, std::move(args), self);
    EXPECT_EQ(r.v.Kind(), VALUE_REAL) << name << " gave " << Show(r);
    return r.v.Kind() == VALUE_REAL ? r.v.val : std::nan("");
}

// The reals of an array result's first row (none when it is not an array).
inline std::vector<double> ArrayReals(const Val& v)
{
    std::vector<double> out;
    if (v.v.Kind() != VALUE_ARRAY || !v.v.pArr || v.v.pArr->rowCount < 1) return out;
    for (int i = 0; i < v.v.pArr->rows[0].length; ++i) out.push_back(v.v.pArr->rows[0].items[i].val);
    return out;
}

// The string result ("<not a string>" when it is not one).
inline std::string CallText(const char* name, std::vector<Val> args)
{
    const Val r = CallBuiltin(name, std::move(args));
    if (r.v.Kind() != VALUE_STRING) return "<not a string>";
    const char* t = RValue_StringText(r.p());
    return t ? t : "";
}
