/*
 * Converts between script values and texture references: arguments go through the handle table
 * before use, and results leave as pointer-kind values.
 */
#include "Function/Function_TextureValue.h"

#include "Code/Code_Error.h"
#include "Graphics/Graphics_TextureHandle.h"

bool Texture_Arg(RValue* args, int index, TextureRef* texture)
{
    if (TextureHandle_Resolve(Arg_GetNumberOrPtr(args, index), texture)) return true;
    Error_ReportRuntime("Illegal texture supplied.", false);
    return false;
}

void Texture_SetResult(RValue* result, const TextureRef& texture)
{
    RValue_SetUndefined(result);
    // A page entry takes precedence over the id, and an id below 0 becomes -1.
    const int64_t value = texture.entry ? TextureHandle_ForEntry(texture.entry) : texture.id < 0 ? -1 : texture.id;
    result->ptr = reinterpret_cast<void*>(static_cast<intptr_t>(value));
    result->flags = 0;
    result->kind = VALUE_PTR;
}
