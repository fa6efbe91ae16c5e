// The ini_* built-ins: thin bindings over the open ini of IO/IO_Ini.h,
// registered by InitFileFunctions (Function_File.cpp) in the file family's
// order.
#include "Function/Function_Ini.h"

#include <cstdio>
#include <cstdlib>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Function/Function_Args.h"
#include "IO/IO_Ini.h"
#include "Memory/Memory_Manager.h"

namespace {

constexpr const char* kReadError = "Trying to read from undefined INI file";
constexpr const char* kChangeError = "Trying to change undefined INI file";

// The default of ini_read_string as text.
void SetDefaultText(RValue* result, RValue* value)
{
    // The default may be of another kind than string, so it is converted first: a number becomes
    // its text. The builder is freed only after the result has been set from it.
    TextBuilder builder;
    RValue_GetText(&builder, value);
    RValue_SetBuiltText(result, &builder);
    TextBuilder_Free(&builder);
}

}  // namespace

// The argument count is ignored here and in the functions below, so each relies on being called
// with the number of arguments its row in kIniRows states.
void F_IniOpenFromString(RValue*, CInstance*, CInstance*, int, RValue* args) { Ini_OpenFromString(KQGS(args, 0)); }

void F_IniOpen(RValue*, CInstance*, CInstance*, int, RValue* args) { Ini_Open(KQGS(args, 0)); }

void F_IniClose(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    // The text from Ini_Close is owned here, so it is freed once the result has been set. A null
    // text gives the script an empty string.
    char* text = Ini_Close();
    RValue_SetString(result, text ? text : "");
    MEM_FREE(text);
}

void F_IniReadString(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = Ini_GetOpen();
    const char* section = KQGS(args, 0);
    const char* key = KQGS(args, 1);
    if (!ini) {
        VM_ScriptError("%s", kReadError);
        // The default is delivered after the error too, so a script that carries on has a value to
        // work with.
        SetDefaultText(result, &args[2]);
        return;
    }
    if (const INI_KEY* k = ini->FindKey(section, key)) RValue_SetString(result, k->value);
    else SetDefaultText(result, &args[2]);
}

void F_IniReadReal(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = Ini_GetOpen();
    const char* section = KQGS(args, 0);
    const char* key = KQGS(args, 1);
    // Read up front because two cases need it: no open ini, and a key that is not there.
    const double def = KQGR(args, 2);
    if (!ini) {
        VM_ScriptError("%s", kReadError);
        RValue_SetReal(result, def);
        return;
    }
    const INI_KEY* k = ini->FindKey(section, key);
    // The default stands in for a missing key only, not for a value that is no number: "12abc"
    // reads as 12 and "abc" as 0.
    RValue_SetReal(result, k ? strtod(k->value, nullptr) : def);
}

void F_IniWriteString(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = Ini_GetOpen();
    const char* section = KQGS(args, 0);
    const char* key = KQGS(args, 1);
    const char* value = KQGS(args, 2);
    if (!ini) {
        VM_ScriptError("%s", kReadError);
        return;
    }
    // A refused write only leaves a line on the console; the script gets no result to test.
    if (!ini->Write(section, key, value))
        Console_Debug()->Output("ini_write_string: a section, key or value that would not read back as "
                                "written (a \"]\" or line break in a section, a \"=\", line break or outer "
                                "blank in a key, a line break or trailing blank in a value) was not stored\n");
}

void F_IniWriteReal(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = Ini_GetOpen();
    const char* section = KQGS(args, 0);
    const char* key = KQGS(args, 1);
    const double value = KQGR(args, 2);
    if (!ini) {
        VM_ScriptError("%s", kReadError);
        return;
    }
    // "%f" of the largest double takes 316 characters.
    char text[400];
    // Six decimals are kept, so 1.5 is stored as "1.500000", 0.1234567 as "0.123457", and
    // 0.0000001 as "0.000000", which reads back as 0. The largest double has 309 digits before the
    // point; with the point, six decimals, a sign and the closing zero byte it needs 318 bytes.
    snprintf(text, sizeof text, "%f", value);
    if (!ini->Write(section, key, text))
        Console_Debug()->Output("ini_write_real: a section or key that would not read back as written was "
                                "not stored\n");
}

void F_IniKeyExists(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = Ini_GetOpen();
    // Set before anything can fail, so that the error path below answers 0, the same as for a key
    // that is not found.
    RValue_SetReal(result, 0.0);
    const char* section = KQGS(args, 0);
    const char* key = KQGS(args, 1);
    if (!ini) {
        VM_ScriptError("%s", kReadError);
        return;
    }
    RValue_SetReal(result, ini->FindKey(section, key) ? 1.0 : 0.0);
}

void F_IniSectionExists(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = Ini_GetOpen();
    RValue_SetReal(result, 0.0);
    const char* section = KQGS(args, 0);
    if (!ini) {
        VM_ScriptError("%s", kReadError);
        return;
    }
    // A section counts as existing when FindSection returns one, whatever keys it holds.
    RValue_SetReal(result, ini->FindSection(section) ? 1.0 : 0.0);
}

void F_IniKeyDelete(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = Ini_GetOpen();
    const char* section = KQGS(args, 0);
    const char* key = KQGS(args, 1);
    if (!ini) {
        VM_ScriptError("%s", kChangeError);
        return;
    }
    // Nothing is reported back, so a script that must know whether the key was there has to ask
    // ini_key_exists first.
    ini->DeleteKey(section, key);
}

void F_IniSectionDelete(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = Ini_GetOpen();
    const char* section = KQGS(args, 0);
    if (!ini) {
        VM_ScriptError("%s", kChangeError);
        return;
    }
    ini->DeleteSection(section);
}

namespace {

// The third column must cover the highest argument a body reads: ini_read_string uses args[2] for
// its default, hence 3.
const BuiltinRow kIniRows[] = {
    {"ini_open_from_string", F_IniOpenFromString, 1, 1},
    {"ini_open", F_IniOpen, 1, 1},
    {"ini_close", F_IniClose, 0, 1},
    {"ini_read_string", F_IniReadString, 3, 1},
    {"ini_read_real", F_IniReadReal, 3, 1},
    {"ini_write_string", F_IniWriteString, 3, 1},
    {"ini_write_real", F_IniWriteReal, 3, 1},
    {"ini_key_exists", F_IniKeyExists, 2, 1},
    {"ini_section_exists", F_IniSectionExists, 1, 1},
    {"ini_key_delete", F_IniKeyDelete, 2, 1},
    {"ini_section_delete", F_IniSectionDelete, 1, 1},
};

}  // namespace

// Registers in table order, so a new row placed in the middle moves the names after it.
void Ini_RegisterFunctions()
{
    for (const BuiltinRow& row : kIniRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
