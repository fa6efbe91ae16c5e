// Puts the code and script modules back to their start state around a test.
#pragma once

#include <gtest/gtest.h>

#include "Code/Code_Error.h"
#include "Code/Code_Error.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Memory/Memory_Manager.h"
#include "Code/Code_Main.h"
#include "Object/Object_Base.h"
#include "Script/Script_Main.h"

// Makes a copy of text the last error, as a shown error would.
inline void SetLastError(const char* text)
{
    CSharedString* record = CSharedString::New(text);
    Error_SetLastError(record);
    CSharedString::Release(record);
}

inline void CodeModules_Reset()
{
    Code_FreeAll();
    Script_FreeAll();
    Code_InstallLink(nullptr);
    Code_SetBytecodeChunk(nullptr, 0, nullptr, 0, false);
    Code_SetRunSwitch(true);
    VM_SetExecuteHook(nullptr);
    Builtin_FreeAll();
    Builtin_SetScriptLookup(nullptr);
    Error_Reset();
    g_ErrorOptions.headless = true;  // no dialogs
    VM_SetScriptErrorHandler(nullptr);
    ObjectRuntimeEnabled = false;
    g_CurrentBuiltin = nullptr;
    g_ScriptArguments = {0, nullptr};
    Builtin_SetCurrentName(nullptr);
}

struct CodeFixture : ::testing::Test {
    void SetUp() override { CodeModules_Reset(); }
    void TearDown() override { CodeModules_Reset(); }
};
