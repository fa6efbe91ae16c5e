// The ini_* built-ins over the open ini of IO/IO_Ini.h. Main thread only.
#pragma once

struct RValue;
class CInstance;

// Registers the eleven rows (registry flag 1), called by InitFileFunctions
// at their place in the file family's order.
void Ini_RegisterFunctions();

// The ini_* built-ins, registered by the file family. With no ini open the
// reading and writing ones raise "Trying to read from undefined INI file" and
// the deleting ones "Trying to change undefined INI file".
void F_IniOpenFromString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniOpen(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniClose(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniReadString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniReadReal(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniWriteString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// The real formatted with "%f" in full, however large.
void F_IniWriteReal(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniKeyExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniSectionExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniKeyDelete(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniSectionDelete(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
