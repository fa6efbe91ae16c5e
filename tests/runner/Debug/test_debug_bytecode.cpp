// The debugger link over bytecode the archive writer assembled: breakpoints
// by code-space address and watches run as debugger code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "../VM/vm_world.h"
#include "Buffer/Buffer_Core.h"
#include "Debug/Debug_Commands.h"
#include "Debug/Debug_Link.h"
#include "Debug/Debug_Wire.h"
#include "Networking/Networking_Server.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Main.h"
#include "Run/Run_Modules.h"

namespace {

class DebugBytecode : public vm_test::VmWorld {
protected:
    void SetUp() override
    {
        vm_test::VmWorld::SetUp();
        m_loop = Run_MainLoopHooks();
        m_modules = Runner_GetModuleHooks();
        Debug_Install();
    }
    void TearDown() override
    {
        Debug_ShutdownRemoteInterface();
        RunnerOptions_Free();
        Run_SetMainLoopHooks(m_loop);
        Runner_SetModuleHooks(m_modules);
        Network_SetDebuggerLink(NetworkDebuggerLink{});
        vm_test::VmWorld::TearDown();
    }
    // A packet straight into the command handler, its reply in the buffer.
    bool Packet(uint32_t command, const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> packet;
        for (uint32_t w : {kDebugMagic, kDebugRequestHeaderWord, static_cast<uint32_t>(16 + payload.size()), command})
            Put(packet, w);
        packet.insert(packet.end(), payload.begin(), payload.end());
        return ProcessDebugPacket(nullptr, &m_reply, packet.data(), static_cast<int32_t>(packet.size()));
    }
    static void Put(std::vector<uint8_t>& out, uint32_t v)
    {
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        out.insert(out.end(), b, b + 4);
    }
    std::vector<uint8_t> Breakpoint(uint32_t address, bool set)
    {
        std::vector<uint8_t> payload;
        Put(payload, 1);
        Put(payload, address);
        Put(payload, 0);
        Put(payload, set ? 1 : 0);
        return payload;
    }

    Buffer_Standard m_reply{64, BUFFER_GROW, 1};
    MainLoopHooks m_loop;
    ModuleHooks m_modules;
};

TEST_F(DebugBytecode, BreakpointsByAddressOnInstructionStartsOnly)
{
    std::string code;
    for (int i = 0; i < 150; ++i) code += "push.i 1\npopz.i\n";
    ASSERT_TRUE(Game("code unit\nasm\n" + code + "end\n"));
    CCode* unit = Unit(0);
    ASSERT_NE(unit, nullptr);
    Debug_ResetConnectionTables();
    const uint32_t base = Debug_CodeBase(0);
    ASSERT_GE(base, kDebugCodeSpaceBase);

    ASSERT_TRUE(Packet(DEBUG_CMD_BREAKPOINTS, Breakpoint(base + 8, true)));
    ASSERT_TRUE(Packet(DEBUG_CMD_BREAKPOINTS, Breakpoint(base + 8, true)));  // one entry
    EXPECT_EQ(VM_BreakpointCount(), 1);
    ASSERT_TRUE(Packet(DEBUG_CMD_BREAKPOINTS, Breakpoint(base + 4, true)));  // inside an operand
    ASSERT_TRUE(Packet(DEBUG_CMD_BREAKPOINTS, Breakpoint(base + 9, true)));  // off a word
    ASSERT_TRUE(Packet(DEBUG_CMD_BREAKPOINTS, Breakpoint(base - 4, true)));  // before the unit
    ASSERT_TRUE(Packet(DEBUG_CMD_BREAKPOINTS, Breakpoint(0xDEADBEEF, true)));
    EXPECT_EQ(VM_BreakpointCount(), 1);
    ASSERT_TRUE(Packet(DEBUG_CMD_BREAKPOINTS, Breakpoint(base + 8, false)));
    EXPECT_EQ(VM_BreakpointCount(), 0);

    // 300 asked for, 255 set: the 256th never is.
    std::vector<uint8_t> many;
    Put(many, 300);
    for (int i = 0; i < 300; ++i) {
        Put(many, base + 12 * (i / 2) + (i % 2 ? 8 : 0));
        Put(many, 0);
        Put(many, 1);
    }
    ASSERT_TRUE(Packet(DEBUG_CMD_BREAKPOINTS, many));
    EXPECT_EQ(VM_BreakpointCount(), VM_BREAKPOINT_SLOTS);
}

TEST_F(DebugBytecode, AWatchGivesItsValue)
{
    ASSERT_TRUE(Game("code unit\nasm\npush.i 7\nconv.i.v\nret.v\nend\n"));
    CODE_ENTRY_INFO info;
    ASSERT_TRUE(Code_ReadBytecodeEntry(0, &info, nullptr));
    std::vector<uint8_t> payload;
    Put(payload, 1);
    Put(payload, 5);
    Put(payload, 2);
    payload.push_back('x');
    payload.push_back(0);
    Put(payload, static_cast<uint32_t>(info.length));
    payload.insert(payload.end(), info.words, info.words + info.length);
    for (int i = 0; i < 4; ++i) Put(payload, 0);  // no fix-ups, strings or exits
    ASSERT_TRUE(Packet(DEBUG_CMD_WATCHES, payload));
    const uint8_t* r = m_reply.m_data;
    uint32_t words[4];
    memcpy(words, r + 12, 16);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 5u);
    const uint32_t kind = words[2] & 0x0FFFFFFF;
    if (kind == VALUE_INT32) {
        EXPECT_EQ(static_cast<int32_t>(words[3]), 7);
    } else {
        ASSERT_EQ(kind, static_cast<uint32_t>(VALUE_REAL));
        double v;
        memcpy(&v, r + 24, 8);
        EXPECT_EQ(v, 7.0);
    }
}

class DebugWatchBudget : public DebugBytecode {
protected:
    // A watch of code unit `unit` of the loaded game, evaluated; its value
    // as text ("Unable to evaluate" when refused).
    std::string Watch(int32_t unit)
    {
        CODE_ENTRY_INFO info;
        if (!Code_ReadBytecodeEntry(unit, &info, nullptr)) return "no unit";
        std::vector<uint8_t> payload;
        Put(payload, 1);
        Put(payload, 9);
        Put(payload, 2);
        payload.push_back('w');
        payload.push_back(0);
        Put(payload, static_cast<uint32_t>(info.length));
        payload.insert(payload.end(), info.words, info.words + info.length);
        for (int i = 0; i < 4; ++i) Put(payload, 0);  // no fix-ups, strings or exits
        if (!Packet(DEBUG_CMD_WATCHES, payload)) return "no reply";
        const uint8_t* r = m_reply.m_data;
        uint32_t kind;
        memcpy(&kind, r + 20, 4);
        kind &= 0x0FFFFFFF;
        if (kind == VALUE_STRING) return reinterpret_cast<const char*>(r + 28);
        if (kind != VALUE_REAL) return "kind " + std::to_string(kind);
        double v;
        memcpy(&v, r + 24, 8);
        return std::to_string(static_cast<int64_t>(v));
    }
};

// Watch code runs under a budget of branches: an endless loop, and one
// through a nested run (a built-in that runs code), are refused with
// "Unable to evaluate" and the game goes on; a loop within the budget gives
// its value, and code outside a watch runs past it (before, a watch that
// looped never returned).
TEST_F(DebugWatchBudget, WatchesPastTheirBranchBudgetAreUnableToEvaluate)
{
    const std::string count = [](int n) {
        return "    push.i.e 0\n    conv.i.v\n    pop.v.v local.i\n"
               "top:\n    push.l.v i\n    push.i " + std::to_string(n) + "\n    set.i.v lt\n    bf done\n"
               "    push.l.v i\n    push.i.e 1\n    add.i.v\n    pop.v.v local.i\n    b top\n"
               "done:\n    push.l.v i\n    ret.v\n";
    }(1000);
    std::string many = count;
    many.replace(many.find("push.i 1000"), 11, "push.i 600000");  // 1 200 000 branches
    ASSERT_TRUE(Game("code spin\nasm\ntop:\n    b top\nend\n"
                     "code count\nasm\n" + count + "end\n"
                     "code nested\nasm\ntop:\n    push.i.e 0\n    conv.i.v\n    call.i test_nest 1\n"
                     "    popz.v\n    b top\nend\n"
                     "code many\nasm\n" + many + "end\n"));
    EXPECT_EQ(Watch(0), "Unable to evaluate");
    EXPECT_EQ(Watch(1), "1000");
    EXPECT_EQ(Watch(2), "Unable to evaluate");
    EXPECT_EQ(Watch(3), "Unable to evaluate");
    EXPECT_FALSE(g_RuntimeError);
    RValue result = Run(3);
    EXPECT_EQ(vm_test::Show(&result), "600000");
    RValue::Free(&result);
    EXPECT_FALSE(g_RuntimeError);
}

}  // namespace
