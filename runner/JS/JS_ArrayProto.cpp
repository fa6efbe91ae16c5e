#include "JS/JS_Array.h"

#include "JS/JS_Object.h"

void JS_ArrayPrototype_AddMethods(KQObjectBase*) {}
