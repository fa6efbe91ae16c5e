// The Math object of the script object runtime (ECMA-262 5.1 section 15.8):
// eight constants and eighteen functions over the C library's mathematics.
// round rounds ties to even into a 32-bit integer (0 outside); random draws
// from the C run time's 15-bit generator divided by 32767, so 0 and 1 can
// both occur.
//
// Main thread only.
#pragma once

// Builds the object and binds "Math" (step 6 of the set-up).
void JS_Math_Setup();
