/*
 * Covers input that is kept outside the running game: recordings of each step, and the virtual
 * buttons written into a saved game. A recording is a row of records of kInputRecordSize bytes,
 * one for each IO_Update, and playback reads them back in place of live input. IO_SetRecording
 * only notes the file and the mode, so IO_Init has to follow it. Other tests check the byte
 * offsets of a record and what happens with damaged or missing data.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Buffer/Buffer_Core.h"
#include "runner/Input/input_fixture.h"

namespace {

std::string TempFile(const char* name)
{
    const char* dir = getenv("TMPDIR");
    // The process id keeps test runs going on at the same time from sharing a file.
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name + std::to_string(getpid());
}

struct Seen {
    bool space, spacePressed, left;
    std::string text;
    bool operator==(const Seen& o) const
    {
        return space == o.space && spacePressed == o.spacePressed && left == o.left && text == o.text;
    }
};
// The text is copied into a string, so a later step cannot change what was seen.
Seen Now() { return {Keyboard_Check(32), Keyboard_CheckPressed(32), Mouse_Check(1, 0), IO_KeyboardStringUtf8()}; }

}  // namespace

TEST_F(InputTest, RecordingPlaysBackTheSameStepByStep)
{
    const std::string file = TempFile("input_record_");
    IO_SetRecording(file.c_str(), true, false);
    IO_Init();
    std::vector<Seen> live;
    for (int step = 0; step < 6; ++step) {
        if (step == 1) Press(SDL_SCANCODE_SPACE);
        if (step == 2) Text("hi");
        if (step == 3) Mouse(WindowEvent::MouseDown, 1, 4, 5);
        if (step == 4) Release(SDL_SCANCODE_SPACE);
        IO_Update();
        live.push_back(Now());
    }
    // The recording is ended before its size is read. Steps without input count too, which makes
    // six records.
    IO_Shutdown();
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(6 * kInputRecordSize));

    // Puts the state back to its start, so a match in the loop below can only come from the file.
    Reset();
    IO_SetRecording(file.c_str(), true, true);  // playback wins
    IO_Init();
    EXPECT_FALSE(IO_InputState.record);
    Press(SDL_SCANCODE_A);  // live input is not committed during playback
    for (int step = 0; step < 6; ++step) {
        IO_Update();
        EXPECT_TRUE(Now() == live[step]) << "step " << step;
        EXPECT_FALSE(Keyboard_Check(65));
    }
    IO_Update();  // past the end: the last held state stays
    EXPECT_TRUE(Mouse_Check(1, 0));
    IO_Shutdown();
    unlink(file.c_str());
}

TEST_F(InputTest, RecordFieldsSitAtTheirOffsets)
{
    InputState s;
    s.lastChar = 0x1234;
    s.text[0] = 'A';
    s.lastKey = 0x01020304;
    s.keyHeld[32] = 1;
    s.keyPressed[255] = 1;
    s.mouseButton[9] = 7;
    // Many of the marked entries are the last of their array, so a wrong size or start of an array
    // moves the byte that is checked.
    s.mousePressed[29] = 1;
    s.wheelDown[9] = 1;
    s.recordedY = -2;
    uint8_t r[kInputRecordSize];
    IO_EncodeRecord(s, r);
    EXPECT_EQ(r[0], 0x34);
    EXPECT_EQ(r[1], 0x12);
    EXPECT_EQ(r[2], 'A');
    // The text takes 1025 units of two bytes from offset 2, so the last key starts at 2 + 2050 =
    // 2052, lowest byte first.
    EXPECT_EQ(r[2052], 0x04);
    EXPECT_EQ(r[2055], 0x01);
    EXPECT_EQ(r[2060 + 32], 1);
    EXPECT_EQ(r[2572 + 255], 1);
    // Mouse buttons are four bytes each, so entry 9 lies 9 * 4 = 36 bytes in. The pressed flags
    // checked next are one byte each.
    EXPECT_EQ(r[2868 + 36], 7);
    EXPECT_EQ(r[2968 + 29], 1);
    EXPECT_EQ(r[3008 + 9], 1);
    // -2 is stored as FE FF FF FF.
    EXPECT_EQ(r[3030], 0xFE);
    EXPECT_EQ(r[3033], 0xFF);
}

TEST_F(InputTest, PlaybackOfAnUnterminatedStringStopsAtTheBuffer)
{
    uint8_t r[kInputRecordSize] = {};
    // Fills every unit, the last one included, so the record carries no terminating zero.
    for (int i = 0; i < kKeyboardStringUnits; ++i) r[2 + 2 * i] = 'z';
    InputState s;
    IO_DecodeRecord(r, &s);
    // Decoding puts a zero in the last unit, which leaves 1024 characters and keeps the conversion
    // below inside the array.
    EXPECT_EQ(s.text[kKeyboardStringUnits - 1], 0);
    IO_InputState = s;
    EXPECT_EQ(std::string(IO_KeyboardStringUtf8()).size(), 1024u);
}

TEST_F(InputTest, UnopenableRecordFileDoesNothing)
{
    IO_SetRecording("/nonexistent-dir/rec", true, false);
    IO_Init();
    Press(SDL_SCANCODE_A);
    IO_Update();
    EXPECT_TRUE(Keyboard_Check(65)) << "recording asked for: live input goes on";
}

TEST_F(InputTest, VirtualButtonsSurviveASavedGame)
{
    VirtualKey* keys = IO_VirtualKeys();
    keys[0] = VirtualKey{kVirtualKeyActive | kVirtualKeyVisible, 0, 1, 2, 3, 4, 2, 2, 9, 8, 65, 0};
    // The two numbers after the corners are the width and height: 10 - (-1) = 11 and 20 - (-2) =
    // 22.
    keys[5] = VirtualKey{kVirtualKeyActive, 5, -1, -2, 10, 20, 11, 22, 0, 0, 0, 2};
    Buffer_Standard buffer(64, BUFFER_GROW, 1);
    const VirtualKey first = keys[0];
    IO_SerialiseVirtualKeys(&buffer);
    // Rebuilds the table, so what is checked below must come from the buffer; this is why the
    // first key was copied beforehand.
    IO_CreateVirtualKeys();
    buffer.Seek(0, 0);
    ASSERT_TRUE(IO_DeserialiseVirtualKeys(&buffer));
    EXPECT_EQ(IO_VirtualKeyCount(), kVirtualKeyCount);
    EXPECT_EQ(memcmp(&IO_VirtualKeys()[0], &first, sizeof(VirtualKey)), 0);
    EXPECT_EQ(IO_VirtualKeys()[5].mouseButton, 2);
    EXPECT_EQ(IO_VirtualKeys()[5].x1, -1);
    EXPECT_EQ(IO_VirtualKeys()[7].flags, 0);
    // An unused slot still carries its own number.
    EXPECT_EQ(IO_VirtualKeys()[7].index, 7);
}

TEST_F(InputTest, SavedVirtualButtonCountIsCheckedAndTheTagRequired)
{
    Buffer_Standard buffer(64, BUFFER_GROW, 1);
    RValue v = RValue_Undefined();
    RValue_SetReal(&v, 851);
    buffer.Write(BUFFER_S32, &v);
    // The stored count is far larger than the table and has to be cut to its size, or the loop
    // over the keys would run past the end.
    RValue_SetReal(&v, 100000);
    buffer.Write(BUFFER_S32, &v);
    buffer.Seek(0, 0);
    EXPECT_TRUE(IO_DeserialiseVirtualKeys(&buffer));  // reads zeros past the end, within the table
    EXPECT_EQ(IO_VirtualKeyCount(), kVirtualKeyCount);

    Buffer_Standard wrong(64, BUFFER_GROW, 1);
    // The data must start with 851; with 850 it is refused.
    RValue_SetReal(&v, 850);
    wrong.Write(BUFFER_S32, &v);
    wrong.Seek(0, 0);
    EXPECT_FALSE(IO_DeserialiseVirtualKeys(&wrong));
}
