/*
 * Binds entry points of native libraries to numeric ids and calls them through libffi with numbers
 * and texts. DLL_Define resolves the path inside the game folder, loads the library if needed,
 * looks up the entry, prepares the call and stores a definition whose table index is the id.
 * DLL_Call checks the id and converts the script values. Definitions share library records, which
 * stay in the hash after DLL_Free, so their pointers hold until DLL_FreeAll drops both tables.
 */
#include "Extension/Extension_DLL.h"

#include <ffi.h>

#include <cstdio>
#include <cstring>

#include "Code/Code_Args.h"
#include "Code/Code_Console.h"
#include "Code/Code_Value.h"
#include "File/Platform_File.h"
#include "IO/IO_Async.h"
#include "IO/IO_LoadSave.h"
#include "Library/Platform_Library.h"
#include "Memory/Memory_Templates.h"
#include "Memory/Memory_CRC32.h"
#include "Support/Support_DSPool.h"

namespace {

constexpr int kTableGrowStep = 5;

// One library file, by its resolved path. A load gives it a new generation:
// definitions made under an older one lost their handle when it was freed.
struct DLL_LIBRARY {
    char* path;
    void* handle;
    uint32_t generation;
};

struct DLL_FUNCTION {
    DLL_LIBRARY* library;
    uint32_t generation;
    char* entryName;
    void* entry;
    int32_t convention;
    int32_t argumentCount;
    int32_t argumentIsText[kDLLFlagCount];
    int32_t resultIsText;
    ffi_cif cif;
    // The prepared cif keeps a pointer to this array, so a definition must stay at its address and
    // cannot be copied bytewise to another.
    ffi_type* argumentTypes[kDLLMaxArguments];

    // A definition made at generation 1 stays dead after its library is freed and loaded again as
    // generation 2, because its entry pointer belongs to the earlier load.
    bool Loaded() const { return library && library->handle && library->generation == generation; }
};

cARRAY_CLASS<DLL_FUNCTION> g_definitions(0, kTableGrowStep);
int32_t g_definitionCount = 0;
Hash<DLL_LIBRARY> g_libraries(64);
// While set, DLL_Call makes no native call and DLL_Define hands out no callbacks, though libraries
// are still loaded and defined.
bool g_callsOff = false;
DLLSymbolLookupFn g_symbol = Platform_LibrarySymbol;

DLL_LIBRARY* FindLibrary(const char* path)
{
    const auto key = static_cast<int32_t>(CRC32_String(path));
    // The checksum only picks the bucket and narrows the search; comparing the paths settles two
    // paths with the same checksum.
    for (auto* n = g_libraries.BucketOf(key).head; n; n = n->next)
        if (n->key == key && strcmp(n->value->path, path) == 0) return n->value;
    return nullptr;
}

// Adds a record without loading anything. The record stays when the load fails, and the next
// definition for that path uses it again.
DLL_LIBRARY* LibraryOf(const char* path)
{
    if (DLL_LIBRARY* found = FindLibrary(path)) return found;
    auto* library = static_cast<DLL_LIBRARY*>(MEM_ALLOC(sizeof(DLL_LIBRARY)));
    library->path = Mem_CopyText(path);
    g_libraries.Insert(static_cast<int32_t>(CRC32_String(path)), library);
    return library;
}

// The suffix must be given in lower case, since only the text's letters are folded, and only A to
// Z.
bool EndsWithNoCase(const char* text, size_t length, const char* suffix)
{
    const size_t n = strlen(suffix);
    if (length < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[length - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// The real path of a library name inside the game folder, or false with a
// line naming the refused name.
bool ResolveLibrary(const char* caller, const char* name, char* out, size_t size)
{
    out[0] = '\0';
    char given[kLoadSavePathSize];
    const size_t length = name ? strlen(name) : 0;
    bool refused = length == 0 || length + 1 > sizeof given;
    if (!refused) {
        memcpy(given, name, length + 1);
        // Backslashes are turned first, so the folder check and the path calls below see a
        // Windows-style name with one kind of separator.
        for (char* c = given; *c; ++c)
            if (*c == '\\') *c = '/';
        refused = Platform_PathLeavesFolder(given);
        // The 4 bytes copied are ".so" and its NUL, which fit exactly over ".dll": "audio.DLL"
        // becomes "audio.so".
        if (!refused && EndsWithNoCase(given, length, ".dll")) memcpy(given + length - 4, ".so", 4);
    }
    const char* folder = LoadSave_GetGameFolder();
    char joined[kLoadSavePathSize];
    char found[kLoadSavePathSize];
    // Each step feeds the next, and the first failure stops the chain. The folder test is repeated
    // on the final path, the one that gets loaded, and not just on the given name.
    refused = refused || !Platform_NormalisePath(folder, given, joined, sizeof joined) ||
              !Platform_FindNoCase(folder, joined, found, sizeof found) ||
              !Platform_RealPath(found, out, size) || !Platform_PathAfterFolder(out, folder);
    if (refused) {
        Console_Debug()->Output("ERROR :: %s :: library %s is not in the game folder %s\n", caller,
                                name ? name : "", folder);
        out[0] = '\0';
        return false;
    }
    return true;
}

// Leaves the library alone, as other definitions may share it.
void FreeDefinition(DLL_FUNCTION* definition)
{
    if (!definition) return;
    MEM_FREE(definition->entryName);
    MEM_FREE(definition);
}

// ---- the runner functions handed to a "RegisterCallbacks" entry ---------------------------

void CallbackPostEvent(int32_t map, int32_t subtype) { Async_PostEvent(map, subtype); }
bool CallbackAddReal(int32_t map, const char* key, double value) { return DSMap_AddRealLocked(map, key, value); }
bool CallbackAddText(int32_t map, const char* key, const char* text) { return DSMap_AddStringLocked(map, key, text); }

using RegisterCallbacksFn = void (*)(void* postEvent, void* createMap, void* addReal, void* addText);

void RegisterCallbacks(void* entry)
{
    // The order of the four pointers is the contract with the library: post an event, create a
    // map, add a number, add a text.
    reinterpret_cast<RegisterCallbacksFn>(entry)(
        reinterpret_cast<void*>(&CallbackPostEvent), reinterpret_cast<void*>(&DSMap_CreateFromPairs),
        reinterpret_cast<void*>(&CallbackAddReal), reinterpret_cast<void*>(&CallbackAddText));
}

}  // namespace

// Returns the new id, or -1 on failure. The third argument has no effect: the stored convention
// tells which of the two look-ups found the entry.
int32_t DLL_Define(const char* path, const char* entryName, int32_t, int32_t argumentCount,
                   const int32_t* argumentIsText, bool resultIsText)
{
    const char* name = entryName ? entryName : "";
    if (argumentCount > kDLLMaxArguments) {
        Console_Progress()->Output("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n",
                                   name, static_cast<int>(argumentCount));
        return -1;
    }
    // A negative count means no arguments, so DLL_Call will accept the definition only with argc
    // 0.
    if (argumentCount < 0) argumentCount = 0;
    bool anyText = false;
    for (int32_t i = 0; i < argumentCount; ++i) anyText = anyText || (argumentIsText && argumentIsText[i] == 1);
    // Up to 4 arguments may mix texts and numbers; from 5 to 16 they must be numbers. Five with
    // one text are refused, sixteen numbers pass. The result type does not count.
    if (argumentCount > kDLLMaxTextArguments && anyText) {
        Console_Progress()->Output("ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n",
                                   name);
        return -1;
    }

    char resolved[kLoadSavePathSize];
    if (!ResolveLibrary("DLL_Define", path, resolved, sizeof resolved)) return -1;
    DLL_LIBRARY* library = LibraryOf(resolved);
    // Remembers whether this call did the loading, so a later failure closes only a library that
    // no other definition is using.
    const bool loadedHere = !library->handle;
    if (loadedHere) {
        PlatformLibraryError error;
        library->handle = Platform_LoadLibrary(resolved, &error);
        if (!library->handle) {
            Console_Debug()->Output("LoadLibraryA failed with error code %d\n", error.code);
            Console_Debug()->Output("%s\n", error.text);
            return -1;
        }
        // Rises only on a real load, so definitions made during one load share a number.
        ++library->generation;
    }

    // The one convention of this platform serves both look-ups.
    int32_t convention = 0;
    void* entry = g_symbol(library->handle, name);
    if (!entry) {
        // The second try uses the decorated stdcall name of 32-bit Windows, with 4 bytes for a
        // text pointer and 8 for a number. "Foo" taking number, text, number gives 8 + 4 + 8 = 20
        // and so "_Foo@20".
        int32_t bytes = 0;
        for (int32_t i = 0; i < argumentCount; ++i) bytes += argumentIsText && argumentIsText[i] == 1 ? 4 : 8;
        char decorated[512];
        snprintf(decorated, sizeof decorated, "_%s@%d", name, static_cast<int>(bytes));
        entry = g_symbol(library->handle, decorated);
        convention = 1;
    }

    // A missing entry leaves the definition null and takes the same failure path as a refused call
    // interface.
    auto* definition = entry ? static_cast<DLL_FUNCTION*>(MEM_ALLOC(sizeof(DLL_FUNCTION))) : nullptr;
    if (definition) {
        definition->library = library;
        definition->generation = library->generation;
        definition->entry = entry;
        definition->convention = convention;
        definition->argumentCount = argumentCount;
        for (int32_t i = 0; i < argumentCount; ++i) {
            definition->argumentIsText[i] = argumentIsText && argumentIsText[i] == 1 ? 1 : 0;
            definition->argumentTypes[i] = definition->argumentIsText[i] ? &ffi_type_pointer : &ffi_type_double;
        }
        definition->resultIsText = resultIsText ? 1 : 0;
        if (ffi_prep_cif(&definition->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(argumentCount),
                         resultIsText ? &ffi_type_pointer : &ffi_type_double,
                         definition->argumentTypes) != FFI_OK) {
            // The entry name is copied only after this point, so the block is all there is to
            // free.
            MEM_FREE(definition);
            definition = nullptr;
        }
    }
    if (!definition) {
        // A library loaded only for this definition is not kept open.
        if (loadedHere) {
            Platform_FreeLibrary(library->handle);
            library->handle = nullptr;
        }
        return -1;
    }
    definition->entryName = Mem_CopyText(name);

    const int32_t id = g_definitionCount;
    // The id is the next free index, and the table grows by a fixed step when that index is past
    // its end: with a capacity of 5, id 5 grows it to 10.
    if (id >= g_definitions.capacity) g_definitions.SetLength(g_definitions.capacity + kTableGrowStep);
    g_definitions[id] = definition;
    g_definitions.length = ++g_definitionCount;

    // Any name that contains this text matches. The entry is called at once, during the
    // definition, with the four callbacks and not with its declared arguments.
    if (strstr(name, "RegisterCallbacks") && !g_callsOff) RegisterCallbacks(entry);
    return id;
}

void DLL_Call(int32_t id, int32_t argc, RValue* args, RValue* result)
{
    // Set first, so each early return below leaves the number 0 as the result.
    RValue_SetReal(result, 0.0);
    DLL_FUNCTION* definition = (id >= 0 && id < g_definitionCount) ? g_definitions[id] : nullptr;
    // The count must match exactly because the prepared call reads that many values. This also
    // keeps argc within the arrays, as DLL_Define accepts no more than kDLLMaxArguments.
    if (!definition || argc != definition->argumentCount || !definition->Loaded()) return;

    // The zero start covers arguments of the wrong kind: a number passed for a text goes out as a
    // null pointer, an unhandled kind for a number as 0.0.
    double reals[kDLLFlagCount] = {};
    const char* texts[kDLLFlagCount] = {};
    void* values[kDLLMaxArguments];
    for (int32_t i = 0; i < argc; ++i) {
        switch (args[i].Kind()) {
        case VALUE_REAL:
        case VALUE_STRING:
        case VALUE_OBJECT:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
            reals[i] = KQGR(args, i);
            break;
        default:
            break;
        }
        if (args[i].Kind() == VALUE_PTR) texts[i] = static_cast<const char*>(args[i].ptr);
        else if (args[i].Kind() == VALUE_STRING && args[i].pStr) texts[i] = args[i].pStr->text;
        // libffi wants the address of each argument, so a text passes the address of its pointer.
        // The definition's flag, not the value's kind, chooses between the two arrays.
        values[i] = definition->argumentIsText[i] ? static_cast<void*>(&texts[i]) : static_cast<void*>(&reals[i]);
    }
    // Tested after the conversion, so the arguments are still read while calls are off.
    if (g_callsOff) return;

    if (definition->resultIsText) {
        // libffi may write a whole ffi_arg for an integer or pointer result, so the pointer is
        // received in one and cast back.
        ffi_arg returned = 0;
        ffi_call(&definition->cif, FFI_FN(definition->entry), &returned, values);
        const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(returned));
        if (text) {
            RValue_SetString(result, text);
        } else {
            // A null text still gives a result of the string kind, with no string behind it,
            // instead of the number 0.
            RValue::Free(result);
            result->pStr = nullptr;
            result->flags = 0;
            result->kind = VALUE_STRING;
        }
    } else {
        double returned = 0.0;
        ffi_call(&definition->cif, FFI_FN(definition->entry), &returned, values);
        RValue_SetReal(result, returned);
    }
}

// The definitions stay in the table and keep their ids, but Loaded now fails for them, so calling
// one gives 0. A path that does not resolve or is not loaded changes nothing.
void DLL_Free(const char* path)
{
    char resolved[kLoadSavePathSize];
    if (!ResolveLibrary("DLL_Free", path, resolved, sizeof resolved)) return;
    DLL_LIBRARY* library = FindLibrary(resolved);
    if (!library || !library->handle) return;
    Platform_FreeLibrary(library->handle);
    library->handle = nullptr;
}

void DLL_SetCallsOff(bool off) { g_callsOff = off; }
// Null brings back the platform's own look-up.
void DLL_SetSymbolLookup(DLLSymbolLookupFn fn) { g_symbol = fn ? fn : Platform_LibrarySymbol; }

int32_t DLL_Convention(int32_t id)
{
    // 0 means the plain name was found, 1 the decorated one, and -1 an id outside the table.
    return (id >= 0 && id < g_definitionCount) ? g_definitions[id]->convention : -1;
}

int32_t DLL_Count() { return g_definitionCount; }

void DLL_FreeAll()
{
    // Definitions point at library records, so they go first. The count returns to 0 and later ids
    // start over.
    for (int32_t i = 0; i < g_definitionCount; ++i) FreeDefinition(g_definitions[i]);
    g_definitions.SetLength(0);
    g_definitionCount = 0;
    g_libraries.ForEach([](int32_t, DLL_LIBRARY* library) {
        Platform_FreeLibrary(library->handle);
        MEM_FREE(library->path);
        MEM_FREE(library);
    });
    // The records were freed in the loop above, so the table must drop its entries without
    // releasing the values again.
    g_libraries.Clear(HASH_RELEASE_NONE);
}
