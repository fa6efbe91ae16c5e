// The secure map file built-ins (the file form is in Support/Support_DSSecure.h):
//   ds_map_secure_save(map, file)          0, always; a file that cannot be
//                                          written is reported on the debug
//                                          console
//   ds_map_secure_load(file)               a new map's index, or -1
//   ds_map_secure_save_buffer(map, buffer) the buffer write's result (0, -2
//                                          no room, -4 a fast buffer); -1 and
//                                          "Illegal Buffer Index" for an index
//                                          that names no buffer
//   ds_map_secure_load_buffer(buffer)      a new map's index, or -1
// Registered right after the other ds_map built-ins
// (DSBuiltins::RegisterMapSecure); each holds "DsMutex" throughout, as they
// do.
#pragma once

#include <cstdint>

class CInstance;
class IBuffer;
struct RValue;

void F_DsMapSecureSave(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DsMapSecureLoad(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DsMapSecureSaveBuffer(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DsMapSecureLoadBuffer(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// How the buffer forms find the buffer of an index: the buffer table installs
// its lookup (null for an index that names no buffer). Until one is
// installed no index names a buffer. Null uninstalls.
using DSSecureBufferLookupFn = IBuffer* (*)(int32_t index);
void DSMap_SetSecureBufferLookup(DSSecureBufferLookupFn fn);
