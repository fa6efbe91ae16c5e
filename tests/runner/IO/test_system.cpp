/*
 * Checks which text OS_GetMachineGuid hands out: the content of a configured id file, the fallback
 * "NOT SUPPORTED", or an override. The path list and the override outlive a test, so each test
 * puts back what it set before it ends.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Memory/Memory_Manager.h"
#include "Support/Support_MachineId.h"
#include "System/Platform_MachineId.h"

namespace {

std::string Guid()
{
    char* text = OS_GetMachineGuid();
    EXPECT_NE(text, nullptr);
    std::string s = text ? text : "";
    // The text belongs to the caller, so it is copied into a string first and then freed here.
    MEM_FREE(text);
    return s;
}

TEST(MachineGuid, SystemIdElseNotSupported)
{
    char tmpl[] = "/tmp/machine_guid.XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    const std::string id = "00112233445566778899aabbccddeeff";
    ASSERT_EQ(write(fd, (id + "\n").c_str(), id.size() + 1), static_cast<ssize_t>(id.size() + 1));
    close(fd);

    const std::string missing = std::string(tmpl) + ".missing";
    const char* withId[] = {missing.c_str(), tmpl};
    Platform_SetMachineIdPaths(withId, 2);
    // The missing path stands first, so a match shows that the lookup went on to the second one.
    // The newline written after the id is not part of the answer.
    EXPECT_EQ(Guid(), id);
    const char* none[] = {missing.c_str()};
    Platform_SetMachineIdPaths(none, 1);
    EXPECT_EQ(Guid(), "NOT SUPPORTED");
    Platform_SetMachineIdPaths(nullptr, 0);
    unlink(tmpl);
}

TEST(MachineGuid, OverrideIsAnsweredUntilCleared)
{
    const char* none[] = {"/nonexistent/machine-id"};
    Platform_SetMachineIdPaths(none, 1);
    OS_SetMachineGuidOverride("test-machine");
    EXPECT_EQ(Guid(), "test-machine");
    // Each call hands out its own copy.
    char* a = OS_GetMachineGuid();
    char* b = OS_GetMachineGuid();
    EXPECT_NE(a, b);
    MEM_FREE(a);
    MEM_FREE(b);
    OS_SetMachineGuidOverride(nullptr);
    // The missing path is still set here, so the answer without the override is the fallback.
    EXPECT_EQ(Guid(), "NOT SUPPORTED");
    Platform_SetMachineIdPaths(nullptr, 0);
}

}  // namespace
