/*
 * Writes small id files into a temporary folder, points the reader at them and checks which id
 * comes back. The list of paths is process-wide state: Read sets it for each check, and TearDown
 * returns to the defaults. Two different ids are used so that the result tells which source was
 * taken.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "System/Platform_MachineId.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kIdA = "0123456789abcdef0123456789abcdef";
// Upper case on purpose: it shows that the digits are returned as they stand in the file.
constexpr const char* kIdB = "FEDCBA9876543210FEDCBA9876543210";

struct MachineIdFiles : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/machine_id.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // A null list brings back the default sources, so later tests do not see paths into the
        // removed folder.
        Platform_SetMachineIdPaths(nullptr, 0);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string File(const std::string& name, const std::string& content)
    {
        const std::string path = dir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the content is written
        // out before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string Read(const std::vector<std::string>& paths)
    {
        // An empty list is still a list (null would restore the defaults).
        std::vector<const char*> p{nullptr};
        for (const std::string& s : paths) p.push_back(s.c_str());
        // The leading null entry is skipped. It is there so that the pointer is not null even when
        // paths is empty.
        Platform_SetMachineIdPaths(p.data() + 1, paths.size());
        // Starts with text so that a failed read has to clear the buffer to pass the next check.
        char out[64] = "junk";
        const bool found = Platform_ReadMachineId(out, sizeof out);
        EXPECT_EQ(found, out[0] != '\0');
        return out;
    }
};

TEST_F(MachineIdFiles, FirstSourceHoldingAnIdWins)
{
    const std::string a = File("a", std::string(kIdA) + "\n");
    const std::string b = File("b", std::string(kIdB) + "\n");
    const std::string missing = dir + "/missing";
    EXPECT_EQ(Read({a, b}), kIdA);
    EXPECT_EQ(Read({missing, b}), kIdB);  // upper case kept as read
    EXPECT_EQ(Read({missing, dir + "/also-missing"}), "");
    EXPECT_EQ(Read({}), "");  // no source at all
}

TEST_F(MachineIdFiles, OnlyThirtyTwoHexDigitsCount)
{
    const std::string b = File("b", kIdB);
    struct Case {
        const char* what;
        std::string content;
        const char* id;
    };
    const Case cases[] = {
        {"no line end", kIdA, kIdA},
        {"CR LF and blanks", std::string(kIdA) + " \t\r\nmore", kIdA},
        {"empty", "", kIdB},
        {"uninitialized", "uninitialized\n", kIdB},
        {"a GUID with dashes", "01234567-89ab-cdef-0123-456789abcdef\n", kIdB},
        {"one digit short", std::string(kIdA).substr(1) + "\n", kIdB},
        {"one digit more", std::string(kIdA) + "0\n", kIdB},
        {"not hex", std::string("g") + std::string(kIdA).substr(1), kIdB},
        {"id on the second line", std::string("\n") + kIdA, kIdB},
    };
    // File "a" is overwritten for each case. Refused content makes the reader go on to b, so kIdB
    // means "refused" and kIdA means "accepted".
    for (const Case& c : cases) EXPECT_EQ(Read({File("a", c.content), b}), c.id) << c.what;
    // A folder in place of the file passes too.
    fs::create_directory(dir + "/folder");
    EXPECT_EQ(Read({dir + "/folder", b}), kIdB);
}

TEST_F(MachineIdFiles, SmallBufferIsRefused)
{
    const std::string a = File("a", kIdA);
    const char* paths[] = {a.c_str()};
    Platform_SetMachineIdPaths(paths, 1);
    // 32 digits and the NUL need 33 bytes, so this buffer is one byte short.
    char out[32] = "junk";
    EXPECT_FALSE(Platform_ReadMachineId(out, sizeof out));
    EXPECT_STREQ(out, "");
    char fits[33];
    EXPECT_TRUE(Platform_ReadMachineId(fits, sizeof fits));
    EXPECT_STREQ(fits, kIdA);
}

TEST(MachineId, DefaultsReadTheSystemFiles)
{
    // The system's id is never printed, not even by a failing check.
    Platform_SetMachineIdPaths(nullptr, 0);
    char out[33];
    const bool found = Platform_ReadMachineId(out, sizeof out);
    EXPECT_EQ(strlen(out), found ? 32u : 0u);
}

}  // namespace
