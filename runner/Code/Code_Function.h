// The built-in function registry. Every built-in family registers its
// functions by name at start-up; game code then calls them by number, the
// registry index. Name look-up (Builtin_Find) also resolves scripts and
// extension functions, whose modules install their look-ups as hooks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct RValue;
class CInstance;

using BuiltinFn = void (*)(RValue* result, CInstance* self, CInstance* other, int argc,
                           RValue* args);

constexpr int kBuiltinNameSize = 64;  // at most 63 significant characters
constexpr int kBuiltinGrowStep = 500;
constexpr int kBuiltinAnyArgs = -1;

// Callable id ranges of Builtin_Find.
constexpr int kScriptIdBase = 100000;
constexpr int kExtensionIdBase = 500000;
constexpr int kScriptExecuteId = 499999;  // "script_execute" in a bytecode game

// The argument counts of a built-in: the count it is registered with (the
// registry's argument count, -1 any number) and the counts its body reads,
// which the bytecode verifier holds calls to and the call paths pad to. By
// default the registered count alone (any number for -1); a family's row
// names the others where its body reads more forms:
//   BuiltinArity(0).Or(1)        none, or a bucket count (ds_map_create)
//   BuiltinArity(4).Through(10)  4 to 10 (camera_create_view)
//   BuiltinArity(3).Only(4)      registered with 3, reads 4
//   BuiltinArity(-1).AtLeast(2)  registered with any number, reads 2 or more
//   BuiltinArity(3).AnyCount()   reads whatever it is given
// A body that reads past what it is given (a fixed count read before argc
// is tested) sees undefined values up to its largest count (Builtin_ReadCount);
// ReadsGiven() says the body reads no value past argc, so its calls need no
// padding:
//   BuiltinArity(-1).ReadsGiven()  any number, each read only when given
class BuiltinArity {
public:
    static constexpr int kCountBits = 31;  // counts below this are listed one by one

    constexpr BuiltinArity(int registered)  // NOLINT: a row's plain count converts
        : m_registered(registered),
          m_counts(registered >= 0 && registered < kCountBits ? 1u << registered : 0u),
          m_from(registered < 0 ? 0 : (registered >= kCountBits ? registered : -1))
    {
    }
    // The count n is taken too.
    constexpr BuiltinArity Or(int n) const { return With(m_counts | Bit(n)); }
    // Every count from the registered one through n.
    constexpr BuiltinArity Through(int n) const
    {
        uint32_t counts = m_counts;
        for (int k = m_registered < 0 ? 0 : m_registered; k <= n; ++k) counts |= Bit(k);
        return With(counts);
    }
    // Only the count n, not the registered one.
    constexpr BuiltinArity Only(int n) const
    {
        BuiltinArity a = *this;
        a.m_counts = Bit(n);
        a.m_from = -1;
        return a;
    }
    // Every count from n on, and no other.
    constexpr BuiltinArity AtLeast(int n) const
    {
        BuiltinArity a = *this;
        a.m_counts = 0;
        a.m_from = n < 0 ? 0 : n;
        return a;
    }
    constexpr BuiltinArity AnyCount() const
    {
        BuiltinArity a = *this;
        a.m_counts = 0;
        a.m_from = 0;
        return a;
    }

    constexpr BuiltinArity ReadsGiven() const
    {
        BuiltinArity a = *this;
        a.m_readsGiven = true;
        return a;
    }

    constexpr int Registered() const { return m_registered; }
    // A row's count read as a number is its registered count.
    constexpr operator int() const { return m_registered; }  // NOLINT
    constexpr bool Accepts(int n) const
    {
        return n >= 0 && ((m_from >= 0 && n >= m_from) || (n < kCountBits && (m_counts >> n & 1u)));
    }
    // The largest count taken, -1 when there is none (any number from one on).
    constexpr int Largest() const
    {
        if (m_from >= 0) return -1;
        return static_cast<int>(std::bit_width(m_counts)) - 1;
    }
    constexpr int Smallest() const
    {
        for (int n = 0; n < kCountBits; ++n)
            if (Accepts(n)) return n;
        return m_from;
    }
    constexpr uint32_t Counts() const { return m_counts; }
    constexpr int From() const { return m_from; }
    constexpr bool ReadsOnlyGiven() const { return m_readsGiven; }

private:
    static constexpr uint32_t Bit(int n) { return n >= 0 && n < kCountBits ? 1u << n : 0u; }
    constexpr BuiltinArity With(uint32_t counts) const
    {
        BuiltinArity a = *this;
        a.m_counts = counts;
        return a;
    }
    int32_t m_registered;
    uint32_t m_counts;  // bit n: a call of n arguments
    int32_t m_from;     // every count from this one on (-1: none)
    bool m_readsGiven = false;  // the body reads nothing past argc
};

// The counts as the verifier names them: "3", "2 or 3", "4 to 10",
// "6, 8 or 10", "at least 1", into out (cut to size).
void Builtin_DescribeCounts(const BuiltinArity& arity, char* out, size_t size);

struct BUILTIN_FUNCTION {
    char name[kBuiltinNameSize];
    BuiltinFn function;
    int32_t argumentCount;  // -1: any number
    uint8_t flag;           // given at registration, read back by Builtin_Get
    int32_t nameId;         // -1 at registration
    // The argument counts a call may pass (the registered count is
    // argumentCount).
    BuiltinArity arity;
};

// The registry: a memory-manager block of records, its count and capacity.
extern BUILTIN_FUNCTION* g_BuiltinFunctions;
extern int g_BuiltinCount;
extern int g_BuiltinCapacity;

// Appends a record. Duplicate names are allowed; look-ups find the first.
// A name longer than 63 characters is cut to 63.
void Builtin_Register(const char* name, BuiltinFn function, BuiltinArity arity, int flag);

// The id of a callable by name: a script (index + 100000), an extension
// function (index + 500000), "script_execute" in a bytecode game (499999),
// else the first registry record of that name. Always writes *id (-1 when
// nothing has the name) and returns whether one was found.
bool Builtin_Find(const char* name, int* id);

// The index of the first registry record of that name, -1 when there is
// none; scripts and extension functions are not looked at. Compiled code's
// built-in index cells are bound with this, so a script that happens to
// share a built-in's name never takes over the built-in's cell.
int Builtin_FindRegistered(const char* name);
// The callable id (500000 + its id) of the extension function of that name,
// -1 when there is none.
int Builtin_FindExtension(const char* name);

// Fills the outputs from the record at index when it exists, else leaves them
// untouched. Null outputs are skipped.
bool Builtin_Get(int index, const char** name, BuiltinFn* function, int* argumentCount,
                 int* flag);

// The record at index, null outside the registry.
BUILTIN_FUNCTION* Builtin_Record(int index);

// Gives the first record of that name a new function; nothing when absent.
void Builtin_ReplaceFunction(const char* name, BuiltinFn function);

// Frees the record array; count and capacity become 0.
void Builtin_FreeAll();


// Look-ups that later modules install. A name look-up returns an index or -1;
// the defaults find nothing and report a compiled-code game.
using BuiltinNameLookupFn = int (*)(const char* name);
using BuiltinGameTestFn = bool (*)();
void Builtin_SetScriptLookup(BuiltinNameLookupFn fn);     // Script_FindByName
void Builtin_SetExtensionLookup(BuiltinNameLookupFn fn);  // Extension_FindFunction
void Builtin_SetBytecodeGameTest(BuiltinGameTestFn fn);   // true while bytecode runs

// Calls the extension function of a callable id (500000 + its id): false when
// the id names none. The default knows none.
using BuiltinExtensionCallFn = bool (*)(int32_t callableId, int32_t argc, RValue* args, RValue* result);
void Builtin_SetExtensionCall(BuiltinExtensionCallFn fn);    // Extension_CallIndexed
bool Builtin_CallExtension(int32_t callableId, int32_t argc, RValue* args, RValue* result);
