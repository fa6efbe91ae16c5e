// Variable ids and the tables that turn names into ids and back.
//
// A variable id below 10000 is a built-in variable's index; a game variable
// has id slot + 100000. Names get ids in the order they are first asked for
// through one growing name list. An archive's variable chunk fills the global
// and instance name tables, and its function chunk the local variable names
// of each code unit; these name the variables in messages and traces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Memory/Memory_Templates.h"

class KQObjectBase;

constexpr int kVariableBuiltinLimit = 10000;
constexpr int kVariableIdBase = 100000;
constexpr int kNameTableInitialCapacity = 8;
constexpr int kNameTablesMinVersion = 15;

// The name list: private copies, name i has id i + 100000.
extern char** g_VariableNames;
extern int g_VariableNameCount;

// Name tables, each a growable array of private name copies with a used
// length; entries stay null until written. The third has the same shape and
// takes the archive's local count.
extern cARRAY_CLASS<char> g_GlobalVariableNames;
extern cARRAY_CLASS<char> g_InstanceVariableNames;
extern cARRAY_CLASS<char> g_LocalVariableNames;

// Local variable names of one code unit: local slot k is named names[k].
struct CODE_LOCALS {
    char* codeName;
    int count;
    char** names;
};
extern CODE_LOCALS* g_CodeLocals;
extern int g_CodeLocalsCount;

// The names of the built-in variables, from the module that keeps their
// table (Variable/Variable_Builtin.h), which installs them as it adds an
// entry. Until then no name is a built-in one and every built-in id is named
// kUnknownBuiltinVariable.
inline constexpr char kUnknownBuiltinVariable[] = "<unknown built-in variable>";
struct BuiltinVariableNames {
    int (*find)(const char* name);    // the built-in index of a name (null too), -1 when none
    const char* (*nameOf)(int id);    // the name of a built-in index, never null
};
void Variable_SetBuiltinNames(const BuiltinVariableNames& names);

// Which names Variable_NameOf reads for game variables: the name tables for
// an archive whose bytecode version is 15 or more, else the name list. The
// name list is used until an archive sets its version.
void Variable_SetArchiveVersion(int bytecodeVersion);
bool Variable_UsesNameTables();

// The built-in variable index of the name, else its id in the name list,
// adding it when absent. -1 for a null name.
int Variable_IdByName(const char* name);
// The id of a name already in the name list, -1 when absent.
int Variable_FindListedId(const char* name);

// Whether an object's variables are named by the global name table (the
// global scope object while the script object runtime is off) rather than the
// instance name table. Installed by the module that owns the global scope;
// by default every object uses the instance name table.
using VariableUsesGlobalNamesFn = bool (*)(const KQObjectBase* object);
void Variable_SetGlobalNamesTest(VariableUsesGlobalNamesFn fn);

// Index of the name in the object's table, appending a copy at the table's
// end when absent (the table grows by 8). -1 for a null name.
int Variable_FindOrAddName(const KQObjectBase* object, const char* name);
// Index of the name in the object's table, -1 when absent.
int Variable_FindIndex(const KQObjectBase* object, const char* name);
int Variable_FindGlobalName(const char* name);
int Variable_FindInstanceName(const char* name);

// Scope -6: the built-in variable index of the name (-1 when none). Scope -5
// and -1 store a copy of the name at index of the global or instance name
// table. Every scope but -6 gives index + 100000; an index outside the table
// (or negative) is refused with -1.
int Variable_SetName(const char* name, int scope, int index);

// Sizes the name tables to exactly these capacities (0 frees a table; names
// beyond a smaller capacity are freed). A negative local count leaves the
// third table as it is.
void Variable_ResizeNameTables(int globalCount, int instanceCount, int localCount = -1);

// Reads the local names block of an archive's function chunk: u32 entry
// count, then per code unit {u32 local count, u32 name offset} and one
// {u32 index, u32 name offset} per local. Offsets count from the archive's
// first byte; 0 means no name. Replaces the locals read before. Returns false
// when the block is cut short or an offset lies outside the archive; what
// could be read is kept and a bad name stays absent.
bool Variable_LoadCodeLocals(const uint8_t* block, size_t blockSize, const uint8_t* archive,
                             size_t archiveSize);

// The name of a variable for messages; never null ("<unknown variable>" where
// no name exists). codeName picks the local names for scopes -7 and -12.
const char* Variable_NameOf(const char* codeName, int scope, int id);

// Runner shutdown: nothing. Name copies stay until the process ends so ids
// and names stay stable across a restart of the game.
void Variable_FreeNames();

// Frees every name copy (name list, name tables, local names) and returns the
// tables to their start-up state: capacity 8, nothing used, names from the
// name list (as before an archive's version chose the scheme). Runs at process
// exit; tests use it to start afresh.
void Variable_ResetNames();
