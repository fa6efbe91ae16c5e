#include "Run/Run_Modules.h"

#include "Buffer/Buffer_Table.h"
#include "Code/Code_Console.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Function/Function_Buffer.h"
#include "Function/Function_DSSecure.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_File.h"
#include "Function/Function_Http.h"
#include "Function/Function_Interaction.h"
#include "IO/IO_Async.h"
#include "IO/IO_FileSystem.h"
#include "IO/IO_Ini.h"
#include "IO/IO_Joystick.h"
#include "IO/IO_LoadSave.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Def.h"
#include "Room/Room_Layer.h"
#include "Room/Room_Life.h"
#include "Run/Run_Boundary.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Event.h"
#include "Run/Run_Stages.h"
#include "Script/Script_Main.h"
#include "Support/Support_Stream.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Global.h"
#include "Variable/Variable_Runner.h"

void Runner_InitModules()
{
    Console_RouteMemoryLog(true);
    GlobalFlags_Init();
    Object_Init();
    Variable_InstallServices();
    BuiltinVar_RegisterAll();
    Code_ConstantsInit();
    RunnerVar_SetStartValues();
    File_InitTempDirectory();

    // Services between modules.
    Error_SetObjectNameHook(Object_GetName);
    Event_Init();
    Collision_Install();
    Stream_SetFileReader(LoadSave_ReadFileForStream);
    DSMap_SetSecureBufferLookup(Buffer_Get);
    Async_Init();
    Http_InstallFileFunctions();
    Layer_InstallServices();
    Rooms_InstallModuleServices();

    RunnerVarServices variables;
    variables.tempDirectory = File_GetTempDirectory;
    Rooms_FillVarServices(&variables);
    RunnerVar_SetServices(variables);

    StageHooks hooks;
    hooks.boundary = HandleOther;
    hooks.collision = HandleCollision;
    hooks.async = HandleAsync;
    hooks.joystick = HandleJoystick;
    Stage_SetHooks(hooks);
}

void InitKSLFunctions()
{
    InitGameFunctions();
    InitDataStructureFunctions();
    InitFileFunctions();
    InitBufferFunctions();
}

void Runner_FreeAll()
{
    File_CloseAll();
    Ini_CloseOpen();
    Joystick_Shutdown();
    Async_Shutdown();
    Buffer_FreeAll();
    DS_FreeAllPools();
    Builtin_FreeAll();
    Room_FreeAll();
    Instance_DeleteAll();
    Run_FreeCarriedInstances();
    ObjectLists_Free();
    Script_FreeAll();
    Code_FreeAll();
    Object_FreeAll();
    Constant_FreeAll();
    BuiltinVar_FreeAll();
    RunnerVar_Free();
    Variable_FreeNames();
    File_FreeTempDirectory();
    Console_RouteMemoryLog(false);
}
