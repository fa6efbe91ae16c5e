// The archive's bytecode references: "VARI" and "FUNC" patch their chains,
// hostile chains and unresolved names are refused, both entry forms load,
// and a unit that does not verify refuses the archive before anything runs.
#include "vm_world.h"

#include <cstring>

#include "Asset/Asset_Format.h"
#include "VM/VM_Internal.h"

namespace {

using vm_test::Seen;

struct Load : vm_test::VmWorld {
    // The archive offset of a chunk's body, 0 when it has none.
    static uint32_t ChunkBody(const std::vector<uint8_t>& bytes, const char* tag)
    {
        for (size_t pos = 8; pos + 8 <= bytes.size();) {
            uint32_t length;
            memcpy(&length, bytes.data() + pos + 4, 4);
            if (memcmp(bytes.data() + pos, tag, 4) == 0) return static_cast<uint32_t>(pos + 8);
            pos += 8 + length;
        }
        return 0;
    }
    static uint32_t U32(const std::vector<uint8_t>& b, uint32_t at)
    {
        uint32_t v;
        memcpy(&v, b.data() + at, 4);
        return v;
    }
    static void Put(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }
};

constexpr const char* kTwoUnits =
    "code first\nasm\npush.v self.hp\npop.v.v global.score\ncall.i test_log 0\npopz.v\nend\n"
    "code second\nasm\npush.v self.hp\npop.v.v self.mp\npush.v self.hp\npopz.v\ncall.i test_log 0\npopz.v\nend\n";

TEST_F(Load, ChainsAreLinkedAndPatched)
{
    std::vector<uint8_t> bytes = Archive(kTwoUnits);
    const uint32_t vari = ChunkBody(bytes, "VARI");
    ASSERT_NE(vari, 0u);
    // The header: 1 global, 2 instance variables, no locals.
    EXPECT_EQ(U32(bytes, vari), 1u);
    EXPECT_EQ(U32(bytes, vari + 4), 2u);
    EXPECT_EQ(U32(bytes, vari + 8), 0u);
    // "hp": instance slot 0, three occurrences.
    const uint32_t hp = vari + 12;
    EXPECT_EQ(static_cast<int32_t>(U32(bytes, hp + 4)), -1);
    EXPECT_EQ(U32(bytes, hp + 8), 0u);
    EXPECT_EQ(U32(bytes, hp + 12), 3u);
    const uint32_t first = U32(bytes, hp + 16);
    const uint32_t distance = U32(bytes, first + 4) & VM_REF_ID_MASK;
    EXPECT_GT(distance, 0u);

    ASSERT_TRUE(GameOfBytes(bytes));
    // Each occurrence now holds the id; its flags stayed.
    const uint8_t* base = GameData_Base();
    uint32_t word;
    memcpy(&word, base + first + 4, 4);
    EXPECT_EQ(word, VM_REF_NO_INDEX | VM_REF_TARGET_IMMEDIATE | 100000u);
    memcpy(&word, base + first + distance + 4, 4);
    EXPECT_EQ(word & VM_REF_ID_MASK, 100000u);
    EXPECT_STREQ(Variable_NameOf("second", -1, 100001), "mp");
    EXPECT_STREQ(Variable_NameOf("first", -5, 100000), "score");
    // The function chain: test_log in both units.
    CInstance* self = Make(Def());
    RValue r = Run(0, self, self);
    RValue::Free(&r);
    r = Run(1, self, self);
    RValue::Free(&r);
    EXPECT_EQ(Seen().log.size(), 2u);
}

// The first header chunk gives the version every record check went by; a
// later header chunk of another version no longer changes it for the
// readers (the older layout of the table the checks had read as the newer
// one made the function patch read past the archive).
TEST_F(Load, ALaterHeaderChunkChangesNothingTheChecksWentBy)
{
    std::vector<uint8_t> bytes = Archive(kTwoUnits);
    const uint32_t header = ChunkBody(bytes, "GEN8");
    ASSERT_NE(header, 0u);
    const uint32_t length = U32(bytes, header - 4);
    std::vector<uint8_t> second(bytes.begin() + header - 8, bytes.begin() + header + length);
    second[8 + 1] = 14;  // the version byte: the older form of VARI and FUNC
    bytes.insert(bytes.end(), second.begin(), second.end());
    Put(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
    ASSERT_TRUE(GameOfBytes(bytes));
    EXPECT_EQ(GameHeader_Get().version, 15);
    RValue result = Run(1);
    RValue::Free(&result);
}

TEST_F(Load, HostileChainsAreRefused)
{
    const std::vector<uint8_t> good = Archive(kTwoUnits);
    const uint32_t vari = ChunkBody(good, "VARI");
    const uint32_t func = ChunkBody(good, "FUNC");
    const uint32_t hp = vari + 12;
    const uint32_t first = U32(good, hp + 16);
    const uint32_t logFirst = U32(good, func + 4 + 8);
    struct Case {
        const char* what;
        uint32_t at;
        uint32_t value;
        const char* message;
    } cases[] = {
        {"first offset inside an operand", hp + 16, first + 4, "no instruction of CODE"},
        {"first offset outside CODE", hp + 16, 8, "no instruction of CODE"},
        {"first offset at a call", hp + 16, logFirst, "which refers to no variable"},
        {"a function at a variable", func + 4 + 8, first, "which refers to no function"},
        {"more occurrences than the chain", hp + 12, 4, ""},
        {"a loop", first + 4, VM_REF_NO_INDEX | VM_REF_TARGET_IMMEDIATE, "twice"},
        {"a count past the chunk", func, 1000, "run past the chunk"},
        {"more globals than entries", vari, 1000000000, "declares"},
        {"too many locals", vari + 8, 70000, "declares"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        Put(bytes, c.at, c.value);
        EXPECT_FALSE(GameOfBytes(bytes)) << c.what;
        EXPECT_NE(std::string(GameData_Error()).find(c.message), std::string::npos) << c.what << ": " << GameData_Error();
        EXPECT_NE(std::string(GameData_Error()).find("Bad archive"), std::string::npos) << c.what;
    }
}

TEST_F(Load, UnresolvedNamesAreFatal)
{
    ASSERT_TRUE(Game("code unit\nasm\ncall.i no_such_function 0\npopz.v\nend\n") || true);
    ASSERT_FALSE(Seen().exits.empty());
    EXPECT_EQ(Seen().exits.front(), 1);
    Seen().exits.clear();
    Game("code unit\nasm\npush.v self.@no_such_variable\npopz.v\nend\n");
    ASSERT_FALSE(Seen().exits.empty());
    // With a game to return to, the game's end is asked for instead.
    Seen().exits.clear();
    g_ErrorOptions.hasReturnTarget = true;
    Game("code unit\nasm\ncall.i no_such_function 0\npopz.v\nend\n");
    EXPECT_TRUE(Seen().exits.empty());
    EXPECT_EQ(RoomChangeRequest, -100);
}

TEST_F(Load, AUnitThatDoesNotVerifyRefusesTheArchive)
{
    EXPECT_FALSE(Game("code fine\nasm\npush.i 1\npopz.i\nend\ncode bad\nasm\npush.i 1\npopz.v\nend\n"));
    ASSERT_EQ(Seen().messages.size(), 1u);
    EXPECT_EQ(Seen().messages[0],
              "Bytecode of bad refused at offset 8: takes a script value where the stack holds a 4-byte value");
}

TEST_F(Load, TheOlderFormRunsToo)
{
    ASSERT_TRUE(Game("header version 14\noptions layout current\n"
                     "code unit\nasm\npush.i 5\nconv.i.v\npop.v.v self.hp\npush.v self.hp\npush.v self.hp\npush.i 2\n"
                     "conv.i.v\nset.v.v gt\nbf no\ncall.i test_log 1\nret.v\nno:\npopz.v\nexit.i\nend\n"));
    CInstance* self = Make(Def());
    RValue r = Run(0, self, self);
    EXPECT_EQ(vm_test::Show(&r), "1");
    RValue::Free(&r);
    ASSERT_EQ(Seen().log.size(), 1u);
    EXPECT_EQ(Seen().log[0], "5");
    EXPECT_TRUE(Seen().errors.empty()) << Seen().errors.front();
}

TEST_F(Load, LocalsAreNamedByTheFunctionChunk)
{
    ASSERT_TRUE(Game("code unit\nasm\npush.i 1\npop.v.i local.first\npush.i 2\npop.v.i local.second\n"
                     "push.l.v third\npopz.v\nend\n"));
    RValue r = Run(0);
    RValue::Free(&r);
    ASSERT_EQ(Seen().errors.size(), 1u);
    EXPECT_EQ(Seen().errors[0], "local variable third(100002, -2147483648) not set before reading it.");
    EXPECT_EQ(VM_ArchiveLocalCount(), 3);
}

}  // namespace
