// Extension packages: functions brought into the game from outside its
// scripts, most of them entries of libraries in the game folder
// (Extension_DLL.h). The archive's "EXTN" chunk lists the packages, their
// files and each file's functions; game preparation defines every library
// function (Extension_Prepare), every file's init function runs when the
// game starts and its final function when the game ends. Packages named
// "VexaGames" are read but never prepared, searched or run.
//
// Chunk body (little-endian u32 words; a text is a string reference, a record
// an archive offset, 0 for none or an absent entry, which is skipped
// everywhere):
//   count, record x count of packages;
//   package: name, second text, third text, count, record x count of files;
//   file: file name, final function, init function, kind (1 a library,
//         4 functions without a body here, others: functions that do nothing),
//         count, record x count of functions;
//   function: name, id, call kind, result type (1 text, else real), external
//         name, count, type x count (1 text, else real; the first 16 kept).
// A count or record that does not lie inside the chunk refuses the archive.
//
// Function ids come from the archive (one range over all packages); the
// built-in registry offers function id i to game code as the callable id
// 500000 + i (Builtin_SetExtensionLookup). Calls: an id from 0 to the highest
// prepared id is known; a library function calls DLL_Call, a function of a
// kind-4 file does nothing, any other gives the real 0.
//
// Main thread only.
#pragma once

#include <cstdint>

class ArchiveCheck;
class CExtensionPackage;
struct ChunkReader;
struct RValue;

// The "EXTN" reader and its structure check.
bool Extension_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool Extension_CheckChunk(ArchiveCheck& check);
ChunkReader Extension_ChunkReader();

// The first step of game preparation: the packages' constants, the id
// tables and the library definitions. Always true; a library or entry that
// cannot be had leaves its function without a definition.
bool Extension_Prepare();
// Runs every file's init (or final) function: a script of that name, else a
// function of the file's own package; neither is a fatal error ("Could not
// locate initialization function %s", "Could not locate finalization
// function %s"), and so is a script that fails. False then, true otherwise.
bool Extension_RunInitFunctions();
bool Extension_RunFinalFunctions();

// The id of the function with that name over the packages in order, -1 when
// none.
int Extension_FindFunction(const char* name);
// Calls function id with the arguments; false for an id below 0 or above the
// highest prepared one. A function without a body leaves result unchanged.
bool Extension_Call(int32_t id, int32_t argc, RValue* args, RValue* result);
// Extension_Call with the callable id less 500000.
bool Extension_CallIndexed(int32_t callableId, int32_t argc, RValue* args, RValue* result);
// The ids a loaded game may call (its highest function id + 1, 0 for none),
// known before preparation so that bytecode can be checked at load.
int32_t Extension_FunctionIdCount();

// The package table as read (an absent or skipped entry is null).
int32_t Extension_PackageCount();
CExtensionPackage* Extension_Package(int32_t index);

// Registers the chunk reader and installs the function look-up, the
// preparation step and the calls of extension ids by the registry and the
// bytecode interpreter (the loop installs the init and final steps).
void Extension_InstallServices();
// Deletes every package and forgets the tables; the definitions stay with
// Extension_DLL.h.
void Extension_FreeAll();
