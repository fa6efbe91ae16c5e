// Functions of outside libraries called by game code: a definition names a
// library, an entry point and a signature of up to 16 arguments (reals or
// texts) with a real or text result, and gets an id; a call passes script
// values by that id and returns the entry's result as a script value.
//
// Libraries come only from the game folder. A library name is taken
// relative to it ("\" reads as "/"); a name ending in ".dll" (any case) names
// the same file ending in ".so"; a name that is absolute or holds a ".."
// part, or whose real path (symbolic links resolved) lies outside the game
// folder, is refused with a line on the debug console. Nothing is looked up
// in the save area or through the system's library search path.
//
// Each definition prepares its call interface once (libffi, the platform's
// one C calling convention). An entry is looked up by its plain name first,
// then by the decorated name "_<name>@<bytes>" (8 bytes per real, 4 per
// text) that such libraries export for the other convention of their
// original platform; both are called the same way here. Definitions of one
// library share its handle; DLL_Free closes it, and every definition made
// from it before then gives the real 0 from then on.
//
// An entry whose name contains "RegisterCallbacks" is called once at
// definition with four runner functions, in this order: post an
// asynchronous event (map index, event sub-type), make a map from
// {key, real, text or null} triples (count, then the triples), and add a
// real or a text to a map under the container lock (index, key, value; true
// when the map exists). Each may be called from any of the library's
// threads.
//
// Main thread only (definitions and calls).
#pragma once

#include <cstdint>

struct RValue;

constexpr int32_t kDLLMaxArguments = 16;
constexpr int32_t kDLLMaxTextArguments = 4;  // a signature with more holds reals only
constexpr int32_t kDLLFlagCount = 17;        // argument-is-text flags passed to DLL_Define

// The new definition's id, or -1: too many arguments, texts among more than
// four arguments (each printed on the log console), a refused name, a
// library that does not load ("LoadLibraryA failed with error code %d" and
// the loader's reason on the debug console) or an entry it does not export.
// The convention argument is not used: how the entry was found decides.
int32_t DLL_Define(const char* path, const char* entryName, int32_t convention,
                   int32_t argumentCount, const int32_t* argumentIsText, bool resultIsText);

// Sets the result to the real 0, then calls the entry when the id names a
// definition whose library is loaded and argc equals its argument count.
// Reals pass numbers, strings (their numeric value), objects, int32, int64
// and bools as doubles, anything else as 0; texts pass a string's text or a
// pointer value's raw pointer, anything else none. A text result is copied at
// once; none gives a string without text.
void DLL_Call(int32_t id, int32_t argc, RValue* args, RValue* result);

// Closes the library the name resolves to (by the rule above) when it is
// loaded; a refused name frees nothing.
void DLL_Free(const char* path);

// "-ext": calls still check their arguments but reach no entry, and give the
// real 0; definitions still load their libraries but call no
// "RegisterCallbacks" entry.
void DLL_SetCallsOff(bool off);

// The convention found for a definition: 0 the plain name, 1 the decorated
// one; -1 for an unknown id.
int32_t DLL_Convention(int32_t id);
int32_t DLL_Count();

// Closes every library and forgets every definition (end of the run).
void DLL_FreeAll();

// The symbol look-up of definitions (null: Platform_LibrarySymbol). ELF has
// no way to export a decorated name with its "@", so tests of the decorated
// look-up install their own.
using DLLSymbolLookupFn = void* (*)(void* library, const char* name);
void DLL_SetSymbolLookup(DLLSymbolLookupFn fn);
