/*
 * Binds game code to functions in external libraries in two steps. A define call turns a library
 * name, a function name and a list of argument types into an id through DLL_Define. A call
 * built-in later hands that id and its values to DLL_Call. The general forms carry their own
 * argument count and check it, while the numbered forms fix the count at compile time through
 * templates. Errors in a definition are reported and also returned as a negative id.
 */
#include "Function/Function_External.h"

#include "Asset/Asset_Header.h"
#include "Code/Code_Error.h"
#include "Extension/Extension_DLL.h"

namespace {

constexpr int kFixedDefineHead = 2;  // dll, name

void Report(const char* message) { Error_ReportRuntime(message, false); }

// The result of a fixed-form definition: the id, or -1 with the message.
void DefineFixed(RValue* result, RValue* args, int argumentCount, const int32_t* isText, int32_t resultType)
{
    const char* dll = KQGS(args, 0);
    const char* name = KQGS(args, 1);
    // The fixed forms have no convention argument and pass 0. A result type of 1 marks a text
    // result, and other values do not.
    const int32_t id = DLL_Define(dll, name, 0, argumentCount, isText, resultType == 1);
    if (id < 0) Report("Error defining an external function.");
    // The negative id is returned as well as reported, so game code can test for it.
    // F_ExternalCall answers such an id with -1.
    Result_Real(result, id);
}

// external_defineN for N texts-or-reals typed by the arguments after the
// name, then the result type.
template <int N>
void DefineTyped(RValue* result, int argc, RValue* args)
{
    // For N = 2 this asks for five arguments: library, name, two types and the result type.
    BuiltinArgs a(argc, args, BuiltinArgs::Need::Of<kFixedDefineHead + N + 1>());
    // Sized by the library limit and not by N, so the array also exists for N = 0 and flags beyond
    // N stay 0.
    int32_t isText[kDLLFlagCount] = {};
    for (int i = 0; i < N; ++i) isText[i] = a.I32(kFixedDefineHead + i) == 1 ? 1 : 0;
    // The result type follows the N types, at index 2 + N: index 5 for three arguments.
    DefineFixed(result, a.Values(), N, isText, a.I32(kFixedDefineHead + N));
}

// external_defineN for N reals.
template <int N>
void DefineReals(RValue* result, int argc, RValue* args)
{
    // Three arguments whatever N is: library, name and result type. That is why external_define5
    // to 8 are registered with 3.
    BuiltinArgs a(argc, args, kFixedDefineHead + 1);
    const int32_t isText[kDLLFlagCount] = {};
    DefineFixed(result, a.Values(), N, isText, a.I32(kFixedDefineHead));
}

// external_callN: the N arguments after the id; missing ones are undefined.
template <int N>
void CallFixed(RValue* result, int argc, RValue* args)
{
    RValue values[1 + N];
    // Fills N + 1 places, the id and N values. CallFixed<3> called with two arguments copies those
    // two and leaves the last two undefined.
    for (int i = 0; i <= N; ++i) values[i] = (args && i < argc) ? args[i] : RValue_Undefined();
    DLL_Call(KQGI32(values, 0), N, values + 1, result);
}

}  // namespace

KSL_BUILTIN(F_ExternalDefine)
{
    // Set first so that the early returns below leave -1 as the result.
    Result_Real(result, -1);
    // The argument count sits at index 4, so at least five arguments are needed before it can be
    // read.
    if (argc <= 4 || !args) {
        Report("Wrong number of arguments to external_define()");
        return;
    }
    const int32_t count = KQGI32(args, 4);
    // Five leading arguments plus one type for each parameter: a count of 3 needs 8. The sum is
    // made in 64 bits so that a huge count cannot overflow, and a negative count cannot match,
    // since argc is at least 5 here.
    if (static_cast<int64_t>(count) + 5 != argc) {
        Report("Wrong number of arguments to external_define()");
        return;
    }
    if (count > kDLLMaxArguments) {
        Report("DLL functions can have at most 16 arguments");
        return;
    }
    int32_t isText[kDLLFlagCount] = {};
    for (int32_t i = 0; i < count; ++i) {
        const int32_t type = KQGI32(args, 5 + i);
        // The test uses the total count, so with five parameters a single type other than 0
        // rejects the definition.
        if (count > kDLLMaxTextArguments && type != 0) {
            Report("DLL functions with more than 4 arguments cannot have string arguments");
            return;
        }
        isText[i] = type == 1 ? 1 : 0;
    }
    const char* dll = KQGS(args, 0);
    const char* name = KQGS(args, 1);
    const int32_t convention = KQGI32(args, 2);
    const int32_t resultType = KQGI32(args, 3);
    const int32_t id = DLL_Define(dll, name, convention, count, isText, resultType == 1);
    if (id < 0) Report("Error defining an external function.");
    Result_Real(result, id);
}

KSL_BUILTIN(F_ExternalDefine0) { DefineTyped<0>(result, argc, args); }
KSL_BUILTIN(F_ExternalDefine1) { DefineTyped<1>(result, argc, args); }
KSL_BUILTIN(F_ExternalDefine2) { DefineTyped<2>(result, argc, args); }
KSL_BUILTIN(F_ExternalDefine3) { DefineTyped<3>(result, argc, args); }
KSL_BUILTIN(F_ExternalDefine4) { DefineTyped<4>(result, argc, args); }
KSL_BUILTIN(F_ExternalDefine5) { DefineReals<5>(result, argc, args); }
KSL_BUILTIN(F_ExternalDefine6) { DefineReals<6>(result, argc, args); }
KSL_BUILTIN(F_ExternalDefine7) { DefineReals<7>(result, argc, args); }
KSL_BUILTIN(F_ExternalDefine8) { DefineReals<8>(result, argc, args); }

KSL_BUILTIN(F_ExternalCall)
{
    if (argc < 1 || !args) {
        Result_Real(result, -1);
        return;
    }
    const int32_t id = KQGI32(args, 0);
    if (id < 0) {
        Result_Real(result, -1);
        return;
    }
    // No definition takes more arguments than this: more reach no entry.
    if (argc - 1 > kDLLMaxArguments) {
        Result_Real(result, 0);
        return;
    }
    RValue values[kDLLFlagCount];
    // Places past the given arguments become undefined, so the array is filled completely before
    // the call.
    for (int i = 0; i < kDLLFlagCount; ++i) values[i] = i + 1 < argc ? args[i + 1] : RValue_Undefined();
    RValue returned = RValue_Undefined();
    DLL_Call(id, argc - 1, values, &returned);
    RValue::Assign(result, &returned);
    // Has to follow the assignment, which still reads this value.
    RValue::Free(&returned);
}

KSL_BUILTIN(F_ExternalCall0) { CallFixed<0>(result, argc, args); }
KSL_BUILTIN(F_ExternalCall1) { CallFixed<1>(result, argc, args); }
KSL_BUILTIN(F_ExternalCall2) { CallFixed<2>(result, argc, args); }
KSL_BUILTIN(F_ExternalCall3) { CallFixed<3>(result, argc, args); }
KSL_BUILTIN(F_ExternalCall4) { CallFixed<4>(result, argc, args); }
KSL_BUILTIN(F_ExternalCall5) { CallFixed<5>(result, argc, args); }
KSL_BUILTIN(F_ExternalCall6) { CallFixed<6>(result, argc, args); }
KSL_BUILTIN(F_ExternalCall7) { CallFixed<7>(result, argc, args); }
KSL_BUILTIN(F_ExternalCall8) { CallFixed<8>(result, argc, args); }

KSL_BUILTIN(F_ExternalFree)
{
    BuiltinArgs a(argc, args, 1);
    // A null library name frees nothing.
    if (const char* dll = a.S(0)) DLL_Free(dll);
}

namespace {

constexpr int kFlagged = 1;

// The counts follow the templates: external_callN takes N + 1, external_define0 to 4 take N + 3,
// and external_define5 to 8 take 3.
const BuiltinRow kExternalRows[] = {
    {"external_define", F_ExternalDefine, kBuiltinAnyArgs, kFlagged},
    {"external_call", F_ExternalCall, kBuiltinAnyArgs, kFlagged},
    {"external_free", F_ExternalFree, 1, kFlagged},
    {"external_define0", F_ExternalDefine0, 3, kFlagged},
    {"external_call0", F_ExternalCall0, 1, kFlagged},
    {"external_define1", F_ExternalDefine1, 4, kFlagged},
    {"external_call1", F_ExternalCall1, 2, kFlagged},
    {"external_define2", F_ExternalDefine2, 5, kFlagged},
    {"external_call2", F_ExternalCall2, 3, kFlagged},
    {"external_define3", F_ExternalDefine3, 6, kFlagged},
    {"external_call3", F_ExternalCall3, 4, kFlagged},
    {"external_define4", F_ExternalDefine4, 7, kFlagged},
    {"external_call4", F_ExternalCall4, 5, kFlagged},
    {"external_define5", F_ExternalDefine5, 3, kFlagged},
    {"external_call5", F_ExternalCall5, 6, kFlagged},
    {"external_define6", F_ExternalDefine6, 3, kFlagged},
    {"external_call6", F_ExternalCall6, 7, kFlagged},
    {"external_define7", F_ExternalDefine7, 3, kFlagged},
    {"external_call7", F_ExternalCall7, 8, kFlagged},
    {"external_define8", F_ExternalDefine8, 3, kFlagged},
    {"external_call8", F_ExternalCall8, 9, kFlagged},
};

}  // namespace

void External_RegisterFunctions()
{
    // The sandbox setting leaves every external call out.
    if (Header_Sandboxed()) return;
    // Registers in table order, with each numbered define next to its call.
    for (const BuiltinRow& row : kExternalRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
