// The object runtime's side of the bytecode interpreter's seam: property
// and element reads and writes of object values (targets -9 and -10), the
// runtime's globals (-11), scope-chain names (-12) and the arguments of an
// enclosing function (-13: bits 0 to 7 of the id the argument, bits 8 to 15
// how many activations out), the operator, comparison and conversion modes
// (JS_Operators.h), calls of function values (call.v), with-blocks over an
// object value and the errors of the runtime's rules; the host through which
// script function objects run their code in the interpreter; and the
// interpreter's try records and unwinding as the exception host (JS_Error.h).
//
// Main thread only.
#pragma once

// Installs both into the interpreter and the function objects.
void JS_InstallInterpreterSeam();
