// The object runtime's side of the bytecode interpreter's seam: property
// and element reads and writes of object values (targets -9 and -10), the
// runtime's globals (-11) and scope-chain names (-12), calls of function
// values (call.v), with-blocks over an object value and the errors of the
// runtime's rules; and the host through which script function objects run
// their code in the interpreter.
//
// Not yet filled: the operator, comparison and conversion modes, the slots
// of an enclosing function's arguments (-13), and the interpreter's part of
// try blocks (handler records and unwinding): a throw that reaches the
// interpreter is reported as unhandled.
//
// Main thread only.
#pragma once

// Installs both into the interpreter and the function objects.
void JS_InstallInterpreterSeam();
