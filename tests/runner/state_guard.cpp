// Puts back, after every test of this program, the process-wide settings a
// test may change on its way, the loader hooks a game's start-up installs
// (with them a later test's archive would make a game's global scope), the
// containers it left in the pools and the freed objects kept for reuse
// (made under the settings of their test), so
// that no test sees what another left behind (the program also runs whole
// in one process, in order and shuffled).
#include <gtest/gtest.h>

#include "Asset/Asset_Archive.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Value.h"
#include "Object/Object_Base.h"
#include "Support/Support_DSPool.h"

namespace {

class StateGuard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_errorOptions = g_ErrorOptions;
        m_objectRuntime = ObjectRuntimeEnabled;
        m_objectToNumber = JS_SetObjectToNumberHook(nullptr);
        JS_SetObjectToNumberHook(m_objectToNumber);
        m_whiteSpace = JS_SetWhiteSpaceTest(nullptr);
        JS_SetWhiteSpaceTest(m_whiteSpace);
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        g_ErrorOptions = m_errorOptions;
        JS_SetObjectToNumberHook(m_objectToNumber);
        JS_SetWhiteSpaceTest(m_whiteSpace);
        ObjectRuntimeEnabled = m_objectRuntime;
        GameData_SetHooks(GameDataHooks{});
        // Every container goes, and the indexes count from 0 again.
        DS_FreeAllPools();
        KQObjectBase_FreePool();
    }
    ErrorOptions m_errorOptions;
    bool m_objectRuntime = false;
    JSObjectToNumberFn m_objectToNumber = nullptr;
    JSWhiteSpaceFn m_whiteSpace = nullptr;
};

const bool g_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new StateGuard);
    return true;
}();

}  // namespace
