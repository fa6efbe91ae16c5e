/*
 * Keeps the tree of extension records and the memory it owns. Texts are replaced through SetText
 * and child lists are resized through SetCount. The destructors cut the lists to zero, so deleting
 * a package takes its files, functions and constants with it. Find searches the finished tree by
 * function name.
 */
#include "Extension/Extension_Class.h"

#include <cstdio>
#include <cstring>

#include "Support/Support_Random.h"

namespace {

void SetText(char** field, const char* text)
{
    // The old text is freed before the new one is copied, so text must not point into the field's
    // present string.
    MEM_FREE(*field);
    *field = Mem_CopyText(text);
}

// Deletes the entries past count and makes empty ones up to it.
template <class T>
void SetCount(cARRAY_CLASS<T>& list, int32_t* current, int32_t count)
{
    if (count < 0) count = 0;
    // Going from 5 to 3 deletes entries 3 and 4; going from 3 to 5 makes new entries 3 and 4 and
    // leaves the first three alone.
    for (int32_t i = count; i < *current; ++i) {
        Mem_Delete(list.Get(i));
        list[i] = nullptr;
    }
    // The array only grows here. A smaller count above zero keeps the spare slots for later
    // growth.
    if (count > list.capacity) list.SetLength(count);
    for (int32_t i = *current; i < count; ++i) list[i] = Mem_New<T>();
    if (count == 0) list.SetLength(0);
    list.length = count;
    *current = count;
}

}  // namespace

CExtensionFunction::CExtensionFunction()
{
    // Starts each type at 2, the default of resultType too, so an argument is not text until it is
    // set to kExtensionTypeText.
    for (int32_t& type : argumentTypes) type = 2;
}

CExtensionFunction::~CExtensionFunction()
{
    MEM_FREE(name);
    MEM_FREE(externalName);
}

void CExtensionFunction::SetName(const char* text) { SetText(&name, text); }
void CExtensionFunction::SetExternalName(const char* text) { SetText(&externalName, text); }

CExtensionConstant::~CExtensionConstant()
{
    MEM_FREE(name);
    MEM_FREE(value);
}

CExtensionFile::~CExtensionFile()
{
    SetFunctionCount(0);
    SetConstantCount(0);
    MEM_FREE(fileName);
    MEM_FREE(initFunction);
    MEM_FREE(finalFunction);
}

void CExtensionFile::SetFileName(const char* text) { SetText(&fileName, text); }
void CExtensionFile::SetInitFunction(const char* text) { SetText(&initFunction, text); }
void CExtensionFile::SetFinalFunction(const char* text) { SetText(&finalFunction, text); }
void CExtensionFile::SetFunctionCount(int32_t count) { SetCount(functions, &functionCount, count); }
void CExtensionFile::SetConstantCount(int32_t count) { SetCount(constants, &constantCount, count); }

CExtensionPackage::CExtensionPackage() { Clear(); }

CExtensionPackage::~CExtensionPackage()
{
    FreeContents();
    MEM_FREE(name);
}

void CExtensionPackage::FreeContents()
{
    SetFileCount(0);
    MEM_FREE(secondText);
    MEM_FREE(thirdText);
    // Clear goes on using the package, so the freed texts must not stay behind for the next setter
    // to free again. The name is left to SetName or the destructor.
    secondText = thirdText = nullptr;
}

void CExtensionPackage::Clear()
{
    FreeContents();
    char temp[16];
    snprintf(temp, sizeof temp, "temp%d", static_cast<int>(Random_Int(999)));
    SetName(temp);
}

void CExtensionPackage::SetName(const char* text) { SetText(&name, text); }
void CExtensionPackage::SetSecondText(const char* text) { SetText(&secondText, text); }
void CExtensionPackage::SetThirdText(const char* text) { SetText(&thirdText, text); }
void CExtensionPackage::SetFileCount(int32_t count) { SetCount(files, &fileCount, count); }

// The function found still belongs to its file and is gone once that file's function count is cut
// below it.
CExtensionFunction* CExtensionPackage::Find(const char* functionName) const
{
    if (!functionName) return nullptr;
    for (int32_t f = 0; f < fileCount; ++f) {
        const CExtensionFile* file = File(f);
        if (!file) continue;
        for (int32_t i = 0; i < file->functionCount; ++i) {
            CExtensionFunction* function = file->Function(i);
            if (function && function->name && strcmp(function->name, functionName) == 0) return function;
        }
    }
    return nullptr;
}
