// The external-call built-ins (external_define, external_define0 to 8,
// external_call, external_call0 to 8, external_free): thin bindings over
// Extension/Extension_DLL.h that check and translate their arguments. The
// misc family registers them in its order (none while sandboxed).
//
// Main thread only.
#pragma once

#include "Function/Function_Args.h"

// Registers external_define ... external_call8 in their fixed order; none
// while the sandbox setting is on.
void External_RegisterFunctions();

BuiltinBody F_ExternalDefine, F_ExternalCall, F_ExternalFree;
BuiltinBody F_ExternalDefine0, F_ExternalDefine1, F_ExternalDefine2, F_ExternalDefine3, F_ExternalDefine4;
BuiltinBody F_ExternalDefine5, F_ExternalDefine6, F_ExternalDefine7, F_ExternalDefine8;
BuiltinBody F_ExternalCall0, F_ExternalCall1, F_ExternalCall2, F_ExternalCall3, F_ExternalCall4;
BuiltinBody F_ExternalCall5, F_ExternalCall6, F_ExternalCall7, F_ExternalCall8;
