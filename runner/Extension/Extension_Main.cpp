/*
 * Reads extension packages out of the archive chunk into a tree of packages, files and functions,
 * and answers look-ups and calls through two sorted tables built from it. Loading fills the tree
 * and the name table, so names resolve early. Preparation must follow before a call can succeed:
 * it defines the library functions and builds the table from id to definition. A call then finds
 * its id by binary search and passes the definition to the DLL layer. The tables belong to the
 * whole module, and the name table borrows its texts from the tree, so both are released together.
 */
#include "Extension/Extension_Main.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Game.h"
#include "Asset/Asset_Validate.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Extension/Extension_Class.h"
#include "Extension/Extension_DLL.h"
#include "Object/Object_Instance.h"
#include "Script/Script_Main.h"
#include "VM/VM_Exec.h"

namespace {

constexpr char kSkippedPackage[] = "VexaGames";

// Record sizes before their lists: package {name, second, third, count},
// file {name, final, init, kind, count}, function {name, id, call kind,
// result type, external name, count}.
constexpr uint32_t kPackageHead = 16;
constexpr uint32_t kFileHead = 20;
constexpr uint32_t kFunctionHead = 24;

// DISPATCH_LIBRARY also covers functions of files that are neither libraries nor without a body.
// Their definition stays -1, so the DLL layer finds nothing to call and gives the real 0.
enum Dispatch : int32_t { DISPATCH_LIBRARY = 0, DISPATCH_NO_BODY = 2 };

// The name is borrowed from the function, so an entry must not outlive its package. The order
// breaks ties between equal names, because std::sort does not keep their sequence.
struct NameEntry {
    const char* name;  // the function's own text
    int32_t order;     // position over the packages, files and functions
    int32_t id;
};

// One function as preparation saw it. Several may carry the same id until the table is sorted and
// reduced to one entry per id.
struct IdEntry {
    int32_t id;
    int32_t order;
    int32_t definition;  // DLL_Define's id, -1 for none
    int32_t dispatch;
};

// Owns the packages. A slot is null for an absent record and, after preparation, for a skipped
// package, so loops must test each slot.
cARRAY_CLASS<CExtensionPackage> g_packages;
int32_t g_packageCount = 0;
NameEntry* g_names = nullptr;
int32_t g_nameCount = 0;
IdEntry* g_ids = nullptr;
int32_t g_idCount = 0;
// While this is -1, Extension_Call refuses each id, since none can be both at least 0 and at most
// -1.
int32_t g_highestId = -1;  // -1 until prepared
int32_t g_loadedIdCount = 0;  // highest id of the searched packages + 1, as loaded

// Null counts as skipped, so a caller that passes this test may use the package without a further
// check.
bool Skipped(const CExtensionPackage* package)
{
    return !package || (package->name && strcmp(package->name, kSkippedPackage) == 0);
}

// Visits functions in package, file and slot order. Callers walk twice, first to count and then to
// fill an array of exactly that size, so fn must not add or remove functions between the walks.
template <class F>
void ForEachFunction(F&& fn)
{
    for (int32_t p = 0; p < g_packageCount; ++p) {
        CExtensionPackage* package = g_packages.Get(p);
        if (Skipped(package)) continue;
        for (int32_t f = 0; f < package->fileCount; ++f) {
            CExtensionFile* file = package->File(f);
            if (!file) continue;
            for (int32_t i = 0; i < file->functionCount; ++i)
                if (CExtensionFunction* function = file->Function(i)) fn(package, file, function);
        }
    }
}

void FreeTables()
{
    MEM_FREE(g_names);
    MEM_FREE(g_ids);
    g_names = nullptr;
    g_ids = nullptr;
    g_nameCount = g_idCount = 0;
    g_highestId = -1;
    g_loadedIdCount = 0;
}

// The name index: every function of the packages that are searched, by
// name, then by its place in the packages.
void BuildNameIndex()
{
    // Both loading and preparation come here, so the former table goes first and the counters
    // restart from 0.
    MEM_FREE(g_names);
    g_names = nullptr;
    g_nameCount = 0;
    g_loadedIdCount = 0;
    int32_t total = 0;
    ForEachFunction([&](CExtensionPackage*, CExtensionFile*, CExtensionFunction* f) {
        total += f->name ? 1 : 0;
        // Functions without a name count here too, since bytecode can reach them by id. Ids 3 and
        // 7 give 8. A negative id is left out, and so is INT32_MAX, whose + 1 would overflow.
        if (f->id >= 0 && f->id < INT32_MAX) g_loadedIdCount = std::max(g_loadedIdCount, f->id + 1);
    });
    if (total == 0) return;
    g_names = static_cast<NameEntry*>(MEM_ALLOC(sizeof(NameEntry) * static_cast<size_t>(total)));
    ForEachFunction([&](CExtensionPackage*, CExtensionFile*, CExtensionFunction* f) {
        if (f->name) {
            // The running count doubles as the order, so it is stored before it is raised.
            g_names[g_nameCount] = NameEntry{f->name, g_nameCount, f->id};
            ++g_nameCount;
        }
    });
    std::sort(g_names, g_names + g_nameCount, [](const NameEntry& a, const NameEntry& b) {
        const int c = strcmp(a.name, b.name);
        return c != 0 ? c < 0 : a.order < b.order;
    });
}

// Relies on the table being sorted by id with no duplicates. Before preparation the table is empty
// and the result is null.
const IdEntry* FindId(int32_t id)
{
    const IdEntry* begin = g_ids;
    const IdEntry* end = g_ids + g_idCount;
    const IdEntry* at = std::lower_bound(begin, end, id, [](const IdEntry& e, int32_t v) { return e.id < v; });
    return at != end && at->id == id ? at : nullptr;
}

// ---- the chunk ------------------------------------------------------------------------

// Every record lies inside the chunk, and so does every list; the texts lie
// inside the archive. Records may be shared, but the records visited may not
// outnumber what the chunk can hold, so no chunk makes the reader build more
// than its own size in records.
bool CheckFunction(ArchiveCheck& c, uint32_t at)
{
    // The head is checked first because the later tests read fields inside it.
    if (!c.InChunk(at, kFunctionHead, "extension function") || !c.StringAt(at, "extension function name") ||
        !c.StringAt(at + 16, "extension function external name"))
        return false;
    const uint32_t count = c.U32(at + 20);
    // The sum is done in 64 bits. In 32 bits a count of 0x40000000 times 4 would wrap to 0 and
    // pass as an empty list.
    return c.InChunk(uint64_t{at} + kFunctionHead, uint64_t{count} * 4, "extension function argument types");
}

// The budget is shared by the whole chunk and only shrinks, so files and functions of one package
// reduce what is left for the next.
bool CheckFile(ArchiveCheck& c, uint32_t at, uint64_t* budget)
{
    uint32_t count = 0;
    if (!c.InChunk(at, kFileHead, "extension file") || !c.StringAt(at, "extension file name") ||
        !c.StringAt(at + 4, "extension final function") || !c.StringAt(at + 8, "extension init function") ||
        !c.List(at + 16, "extension function list", &count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t function = c.ListEntry(at + 16, i);
        if (function == 0) continue;
        // A record reached through two lists is charged twice. For example, a 100-byte chunk with
        // one package (16) and one file (20) has 64 left: two functions take 48, and a third finds
        // only 16 and is refused.
        if (*budget < kFunctionHead) return c.Fail("extension records outnumber what the chunk holds");
        *budget -= kFunctionHead;
        if (!CheckFunction(c, function)) return false;
    }
    return true;
}

bool CheckPackage(ArchiveCheck& c, uint32_t at, uint64_t* budget)
{
    uint32_t count = 0;
    if (!c.InChunk(at, kPackageHead, "extension package") || !c.StringAt(at, "extension package name") ||
        !c.StringAt(at + 4, "extension package text") || !c.StringAt(at + 8, "extension package text") ||
        !c.List(at + 12, "extension file list", &count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t file = c.ListEntry(at + 12, i);
        if (file == 0) continue;
        if (*budget < kFileHead) return c.Fail("extension records outnumber what the chunk holds");
        *budget -= kFileHead;
        if (!CheckFile(c, file, budget)) return false;
    }
    return true;
}

// The field is a byte offset within the record, not a word index.
const char* TextAt(const uint8_t* record, uint32_t field) { return Archive_String(Archive_U32(record + field)); }

void ReadFunction(CExtensionFunction* function, const uint8_t* r)
{
    function->SetName(TextAt(r, 0));
    function->id = Archive_I32(r + 4);
    function->callKind = Archive_I32(r + 8);
    function->resultType = Archive_I32(r + 12);
    function->SetExternalName(TextAt(r, 16));
    const uint32_t count = Archive_U32(r + 20);
    // The full count is kept even when it exceeds the types stored below. DLL_Define then sees the
    // real number and can refuse the signature instead of defining a shortened one.
    function->argumentCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(kExtensionMaxArguments); ++i)
        function->argumentTypes[i] = Archive_I32(r + kFunctionHead + size_t{i} * 4);
}

// Needs a record that has passed CheckFile, as the counts and offsets are used here without
// another test.
void ReadFile(CExtensionFile* file, const uint8_t* r)
{
    file->SetFileName(TextAt(r, 0));
    file->SetFinalFunction(TextAt(r, 4));
    file->SetInitFunction(TextAt(r, 8));
    file->kind = Archive_I32(r + 12);
    const uint8_t* list = r + 16;
    const uint32_t count = Archive_ListCount(list);
    file->SetFunctionCount(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const auto slot = static_cast<int32_t>(i);
        if (const uint8_t* entry = Archive_ListEntry(list, i, kFunctionHead)) {
            ReadFunction(file->Function(slot), entry);
        } else {
            // The slot already holds a function object made with the count. It is deleted and set
            // to null, so an absent entry keeps its position and walks pass over it.
            Mem_Delete(file->Function(slot));
            file->functions[slot] = nullptr;
        }
    }
}

// ---- init and final functions -----------------------------------------------------------

bool RunFileFunctions(bool init)
{
    for (int32_t p = 0; p < g_packageCount; ++p) {
        CExtensionPackage* package = g_packages.Get(p);
        if (Skipped(package)) continue;
        for (int32_t f = 0; f < package->fileCount; ++f) {
            const CExtensionFile* file = package->File(f);
            // A null or empty name means the file has no such step, which is not an error.
            const char* name = file ? (init ? file->initFunction : file->finalFunction) : nullptr;
            if (!name || !*name) continue;

            // The script needs an instance to run on, so a temporary one serves as both self and
            // other. It lives for this one step and is deleted on success and failure alike.
            auto* instance = new CInstance(0.0f, 0.0f, 0, 0, false);
            bool ok = true;
            const int32_t script = Script_FindByName(name);
            // A script wins over an extension function of the same name.
            if (script >= 0) {
                RValue result = RValue_Undefined();
                ok = Script_Run(script, instance, instance, 0, &result, nullptr);
                RValue::Free(&result);
                if (!ok) Error_Show(Error_GetLastErrorText(), true);
            } else if (const CExtensionFunction* function = package->Find(name)) {
                RValue result = RValue_Undefined();
                // The return value is ignored, so only a failed script or a name found nowhere
                // ends the run. The call goes by id: if a later function shares that id, the later
                // one runs.
                Extension_Call(function->id, 0, nullptr, &result);
                RValue::Free(&result);
            } else {
                char message[1024];
                snprintf(message, sizeof message,
                         init ? "Could not locate initialization function %s" : "Could not locate finalization function %s",
                         name);
                Error_Show(message, true);
                ok = false;
            }
            delete instance;
            // The first failure stops the walk, and the functions of the files after it do not
            // run.
            if (!ok) return false;
        }
    }
    return true;
}

}  // namespace

bool Extension_CheckChunk(ArchiveCheck& c)
{
    if (c.Length() == 0) return true;
    uint32_t count = 0;
    if (!c.List(c.BodyOffset(), "extension package list", &count)) return false;
    // Starts at the chunk's length and is passed down through packages, files and functions.
    uint64_t budget = c.Length();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t package = c.ListEntry(c.BodyOffset(), i);
        if (package == 0) continue;
        if (budget < kPackageHead) return c.Fail("extension records outnumber what the chunk holds");
        budget -= kPackageHead;
        if (!CheckPackage(c, package, &budget)) return false;
    }
    return true;
}

bool Extension_Load(uint8_t* body, uint32_t length, uint8_t*)
{
    // Dropping the former game's packages and tables first lets a second load start from an empty
    // state.
    Extension_FreeAll();
    // Too short to hold even the package count, so the game simply has no extensions.
    if (length < 4) return true;
    const uint32_t count = Archive_ListCount(body);
    g_packages.SetLength(static_cast<int>(count));
    g_packageCount = static_cast<int32_t>(count);
    g_packages.length = g_packageCount;
    for (uint32_t p = 0; p < count; ++p) {
        const uint8_t* r = Archive_ListEntry(body, p, kPackageHead);
        if (!r) continue;
        auto* package = Mem_New<CExtensionPackage>();
        package->SetName(TextAt(r, 0));
        package->SetSecondText(TextAt(r, 4));
        package->SetThirdText(TextAt(r, 8));
        const uint8_t* list = r + 12;
        const uint32_t files = Archive_ListCount(list);
        package->SetFileCount(static_cast<int32_t>(files));
        for (uint32_t f = 0; f < files; ++f) {
            const auto slot = static_cast<int32_t>(f);
            if (const uint8_t* entry = Archive_ListEntry(list, f, kFileHead)) {
                ReadFile(package->File(slot), entry);
            } else {
                Mem_Delete(package->File(slot));
                package->files[slot] = nullptr;
            }
        }
        g_packages[static_cast<int>(p)] = package;
    }
    // Must come after the whole tree is read. It also sets the id count that bytecode checks need
    // before preparation.
    BuildNameIndex();
    return true;
}

ChunkReader Extension_ChunkReader()
{
    ChunkReader reader;
    reader.tag = "EXTN";
    reader.read = Extension_Load;
    reader.check = Extension_CheckChunk;
    reader.when = CHUNK_ALWAYS;
    reader.reset = Extension_FreeAll;
    return reader;
}

bool Extension_Prepare()
{
    for (int32_t p = 0; p < g_packageCount; ++p) {
        CExtensionPackage* package = g_packages.Get(p);
        // Skipped is also true for null, hence the separate test before deleting.
        if (package && Skipped(package)) {
            Mem_Delete(package);
            // Later walks see an empty slot. The name table holds no pointer into this package,
            // since indexing passed it over.
            g_packages[p] = nullptr;
            continue;
        }
        if (!package) continue;
        for (int32_t f = 0; f < package->fileCount; ++f)
            if (const CExtensionFile* file = package->File(f))
                for (int32_t i = 0; i < file->constantCount; ++i)
                    if (const CExtensionConstant* constant = file->Constant(i)) Constant_AddName(constant->name);
    }

    MEM_FREE(g_ids);
    g_ids = nullptr;
    g_idCount = 0;
    // Starts at 0, not -1, to mark preparation as done. Even without any function, id 0 is then
    // known and gives the real 0.
    g_highestId = 0;
    int32_t total = 0;
    ForEachFunction([&](CExtensionPackage*, CExtensionFile*, CExtensionFunction* function) {
        g_highestId = std::max(g_highestId, function->id);
        ++total;
    });
    if (total > 0) g_ids = static_cast<IdEntry*>(MEM_ALLOC(sizeof(IdEntry) * static_cast<size_t>(total)));

    ForEachFunction([&](CExtensionPackage* package, CExtensionFile* file, CExtensionFunction* function) {
        function->package = package;
        // The definition starts at -1 and only a library file replaces it, with DLL_Define's
        // answer, which may be -1 again.
        IdEntry entry{function->id, g_idCount, -1, DISPATCH_LIBRARY};
        if (file->kind == kExtensionFileLibrary) {
            int32_t isText[kDLLFlagCount] = {};
            // Bounded by both limits because argumentCount may exceed the types stored. The flags
            // beyond stay 0, meaning real.
            for (int32_t k = 0; k < function->argumentCount && k < kExtensionMaxArguments; ++k)
                isText[k] = function->argumentTypes[k] == kExtensionTypeText ? 1 : 0;
            entry.definition = DLL_Define(file->fileName, function->externalName,
                                          function->callKind == kExtensionCallKindCdecl ? 0 : 1,
                                          function->argumentCount, isText,
                                          function->resultType == kExtensionTypeText);
        } else if (file->kind == kExtensionFileNoBody) {
            entry.dispatch = DISPATCH_NO_BODY;
        }
        g_ids[g_idCount++] = entry;
    });
    // A later function of the same id takes its place, as it would in a
    // table indexed by id.
    std::sort(g_ids, g_ids + g_idCount, [](const IdEntry& a, const IdEntry& b) {
        return a.id != b.id ? a.id < b.id : a.order > b.order;
    });
    // Keeps the first entry of each run of equal ids, in place. With id and order pairs (5, 3),
    // (5, 1), (7, 2) after sorting, the first and third stay and kept ends at 2. FindId depends on
    // this.
    int32_t kept = 0;
    for (int32_t i = 0; i < g_idCount; ++i)
        if (kept == 0 || g_ids[kept - 1].id != g_ids[i].id) g_ids[kept++] = g_ids[i];
    g_idCount = kept;
    BuildNameIndex();
    return true;
}

bool Extension_RunInitFunctions() { return RunFileFunctions(true); }
bool Extension_RunFinalFunctions() { return RunFileFunctions(false); }

// The search lands on the first of several equal names, which is the earliest in package order.
// Names must match exactly, including case.
int Extension_FindFunction(const char* name)
{
    if (!name || g_nameCount == 0) return -1;
    const NameEntry* begin = g_names;
    const NameEntry* end = g_names + g_nameCount;
    const NameEntry* at = std::lower_bound(begin, end, name,
                                           [](const NameEntry& e, const char* n) { return strcmp(e.name, n) < 0; });
    return at != end && strcmp(at->name, name) == 0 ? at->id : -1;
}

bool Extension_Call(int32_t id, int32_t argc, RValue* args, RValue* result)
{
    // Result is left untouched on this path. With prepared ids 2 and 5, id 6 is refused, while the
    // gap at 3 passes and gives the real 0.
    if (id < 0 || id > g_highestId) return false;
    const IdEntry* entry = FindId(id);
    // Has to come before DLL_Call, which would overwrite result with 0.
    if (entry && entry->dispatch == DISPATCH_NO_BODY) return true;
    DLL_Call(entry ? entry->definition : -1, argc, args, result);
    return true;
}

bool Extension_CallIndexed(int32_t callableId, int32_t argc, RValue* args, RValue* result)
{
    // Callable id 500003 becomes function id 3. One slightly below the base turns negative and is
    // refused.
    return Extension_Call(callableId - kExtensionIdBase, argc, args, result);
}

int32_t Extension_FunctionIdCount() { return g_loadedIdCount; }

int32_t Extension_PackageCount() { return g_packageCount; }
CExtensionPackage* Extension_Package(int32_t index)
{
    return index >= 0 && index < g_packageCount ? g_packages.Get(index) : nullptr;
}

void Extension_InstallServices()
{
    GameData_RegisterChunk(Extension_ChunkReader());
    Builtin_SetExtensionLookup(Extension_FindFunction);
    Builtin_SetExtensionCall(Extension_CallIndexed);
    // The current services are fetched, changed and set back, so entries installed by others
    // survive. The prepare hooks below are handled the same way.
    VMServices vm = VM_GetServices();
    vm.extensionCount = Extension_FunctionIdCount;
    vm.extensionCall = Extension_Call;
    VM_SetServices(vm);
    PrepareHooks prepare = Runner_GetPrepareHooks();
    prepare.extensions = Extension_Prepare;
    Runner_SetPrepareHooks(prepare);
}

void Extension_FreeAll()
{
    // From here until FreeTables the name table points at deleted texts, so no look-up may come
    // between.
    for (int32_t p = 0; p < g_packageCount; ++p) Mem_Delete(g_packages.Get(p));
    g_packages.SetLength(0);
    g_packageCount = 0;
    FreeTables();
}
