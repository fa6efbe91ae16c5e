// The records of the extension packages: a package holds files, a file holds
// functions (and constants, which the archive reader never fills). Every text
// is a memory-manager copy owned by its record; a null text stands for none.
// The count setters delete the entries past the new count and make empty
// entries up to it. Records are made with Mem_New and freed with Mem_Delete.
#pragma once

#include <cstdint>

#include "Memory/Memory_Templates.h"

class CExtensionPackage;

constexpr int32_t kExtensionMaxArguments = 16;  // argument types kept per function
constexpr int32_t kExtensionTypeText = 1;       // an argument or result type: a text
constexpr int32_t kExtensionCallKindCdecl = 12; // a call kind that asks for the C convention

// The file kinds the runner acts on.
constexpr int32_t kExtensionFileLibrary = 1;    // its functions are entries of a library
constexpr int32_t kExtensionFileNoBody = 4;     // its functions have no body here

class CExtensionFunction {
public:
    CExtensionFunction();
    virtual ~CExtensionFunction();
    CExtensionFunction(const CExtensionFunction&) = delete;
    CExtensionFunction& operator=(const CExtensionFunction&) = delete;

    void SetName(const char* text);
    void SetExternalName(const char* text);

    char* name = nullptr;          // the name scripts use
    char* externalName = nullptr;  // the library's entry point
    int32_t callKind = 0;
    int32_t id = 0;
    int32_t argumentCount = -1;
    int32_t argumentTypes[kExtensionMaxArguments];
    int32_t resultType = 2;
    CExtensionPackage* package = nullptr;  // set by the preparation
};

class CExtensionConstant {
public:
    CExtensionConstant() = default;
    virtual ~CExtensionConstant();
    CExtensionConstant(const CExtensionConstant&) = delete;
    CExtensionConstant& operator=(const CExtensionConstant&) = delete;

    char* name = nullptr;
    char* value = nullptr;
};

class CExtensionFile {
public:
    CExtensionFile() = default;
    virtual ~CExtensionFile();
    CExtensionFile(const CExtensionFile&) = delete;
    CExtensionFile& operator=(const CExtensionFile&) = delete;

    void SetFileName(const char* text);
    void SetInitFunction(const char* text);
    void SetFinalFunction(const char* text);
    void SetFunctionCount(int32_t count);
    void SetConstantCount(int32_t count);
    CExtensionFunction* Function(int32_t i) const { return functions.Get(i); }
    CExtensionConstant* Constant(int32_t i) const { return constants.Get(i); }

    char* fileName = nullptr;
    int32_t kind = 0;
    char* initFunction = nullptr;
    char* finalFunction = nullptr;
    cARRAY_CLASS<CExtensionFunction> functions;
    int32_t functionCount = 0;
    cARRAY_CLASS<CExtensionConstant> constants;
    int32_t constantCount = 0;
};

class CExtensionPackage {
public:
    // Named "temp%d" with a random number below 999 until the reader names it.
    CExtensionPackage();
    virtual ~CExtensionPackage();
    CExtensionPackage(const CExtensionPackage&) = delete;
    CExtensionPackage& operator=(const CExtensionPackage&) = delete;

    // Frees the texts and files and gives the package a fresh "temp%d" name.
    void Clear();
    void SetName(const char* text);
    void SetSecondText(const char* text);
    void SetThirdText(const char* text);
    void SetFileCount(int32_t count);
    CExtensionFile* File(int32_t i) const { return files.Get(i); }
    // The first function, over the files and their functions in order,
    // whose name equals the name exactly; null when none.
    CExtensionFunction* Find(const char* functionName) const;

    char* secondText = nullptr;
    char* name = nullptr;
    char* thirdText = nullptr;
    cARRAY_CLASS<CExtensionFile> files;
    int32_t fileCount = 0;

private:
    void FreeContents();
};
