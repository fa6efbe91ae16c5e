// Fixture of the layer built-in tests: the layer world (a run room in layer
// mode with objects and instances) with only the layer family registered,
// and short forms of the calls. Non-fatal errors are read back as the last
// error text, debug-console lines through a capture.
#pragma once

#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Layer.h"
#include "Room/Room_Layer.h"
#include "runner/Function/library_calls.h"
#include "runner/Room/layer_world.h"
#include "runner/console_capture.h"

struct LayerCalls : LayerWorld {
    void SetUp() override
    {
        LayerWorld::SetUp();
        Builtin_FreeAll();
        InitLayerFunctions();
        CLayerManager::InitPools();
        Error_SetLastError(nullptr);
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        CLayerManager::SetTargetRoom(-1);
        Layer_SetForcedDrawDepth(false, 0);
        Layer_SetTilemapGlobalMask(0x7fffffff);
        Error_SetLastError(nullptr);
        LayerWorld::TearDown();
    }
    static Val N(double d) { return Real(d); }
    static double R(const char* name, std::vector<Val> args = {}) { return CallReal(name, std::move(args)); }
    // The last non-fatal error, cleared.
    static std::string TakeError()
    {
        std::string text = Error_GetLastErrorText();
        Error_SetLastError(nullptr);
        return text;
    }
    // The numbers of a one-row array result ({NaN} when it is not an array).
    static std::vector<double> Numbers(const Val& v)
    {
        if (v.v.Kind() != VALUE_ARRAY || !v.v.pArr) return {std::nan("")};
        std::vector<double> out;
        if (v.v.pArr->rowCount < 1) return out;
        const CSharedArrayRow& row = v.v.pArr->rows[0];
        for (int32_t i = 0; i < row.length; ++i) out.push_back(row.items[i].val);
        return out;
    }
};
