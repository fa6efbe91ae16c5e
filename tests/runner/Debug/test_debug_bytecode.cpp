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

}  // namespace
