// Scenario files of the whole-game harness: the frames each line runs at,
// quoted words, and the lines refused before a game runs; the JSON text of
// the dumps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "Code/Code_Value.h"
#include "Harness/Harness_Json.h"
#include "Harness/Harness_Scenario.h"
#include "Object/Object_Base.h"

namespace {

TEST(ScenarioParse, LinesKeepTheirFramesWordsAndOrder)
{
    Scenario s;
    std::string error;
    ASSERT_TRUE(Scenario_Parse("# a comment\n"
                               "\n"
                               "at 3 call show_message args \"two words # not a comment\" 4 # a comment\n"
                               "from 2 to 5 key hold vk_left\n"
                               "at 0 set p.x \"say \\\"hi\\\" \\\\\"\r\n",
                               &s, &error))
        << error;
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[0].first, 3);
    EXPECT_EQ(s.lines[0].last, 3);
    EXPECT_EQ(s.lines[0].lineNumber, 3);
    // The words are call, show_message, args, the quoted text and 4. The frame prefix is kept
    // apart in first and last, and the trailing comment is dropped, while a # inside quotes stays
    // text.
    ASSERT_EQ(s.lines[0].words.size(), 5u);
    EXPECT_EQ(s.lines[0].Word(3), "two words # not a comment");
    // The quoted flag is what still tells a text from a bare word once the quotes themselves are
    // stripped.
    EXPECT_TRUE(s.lines[0].words[3].quoted);
    EXPECT_FALSE(s.lines[0].words[4].quoted);
    EXPECT_EQ(s.lines[1].first, 2);
    EXPECT_EQ(s.lines[1].last, 5);
    EXPECT_EQ(s.lines[2].Word(2), "say \"hi\" \\");
    // This is the highest frame of the file, not that of its last line: "from 2 to 5" gives 5
    // although the line after it runs at 0.
    EXPECT_EQ(s.lastFrame, 5);
    EXPECT_FALSE(s.hasEnd);
    // The same Scenario is parsed into again. The next parse expects exactly three lines, so
    // earlier contents have to be discarded by each parse rather than added to.
    ASSERT_TRUE(Scenario_Parse("at 9 end\n", &s, &error));
    EXPECT_TRUE(s.hasEnd);
    // A line in a room keeps its room and its frames from the room's entry;
    // only the plain lines bound the run.
    ASSERT_TRUE(Scenario_Parse("in rm_a from 0 to 500 dump room\nin rm_a at 0 key press vk_left\nat 9 end\n", &s,
                               &error))
        << error;
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[0].room, "rm_a");
    EXPECT_EQ(s.lines[0].first, 0);
    EXPECT_EQ(s.lines[0].last, 500);
    // Command() is the first word after the prefix, so "in rm_a at 0" does not shift it.
    EXPECT_EQ(s.lines[1].Command(), "key");
    EXPECT_FALSE(s.lines[2].Relative());
    // The first line reaches frame 500, but counted from the entry to rm_a, so it leaves the run's
    // bound at the 9 of the plain end line.
    EXPECT_EQ(s.lastFrame, 9);
    EXPECT_EQ(s.endFrame, 9);
}

TEST(ScenarioParse, MistakesNameTheirLine)
{
    // Each row pairs a scenario text with the complete message it must produce, so rewording a
    // message in the parser means changing the rows that quote it.
    struct Case {
        const char* text;
        const char* error;
    };
    // The rows also fix which complaint wins. Infinity and numbers too large for an integer count
    // as out of range, not as unreadable, while 1.5 and 4.5 are told they are not whole. Plain
    // lines need not be in frame order: with the end at frame 5, a following line at 3 passes and
    // the one at 6 is refused. An end inside a room does not count as the run's end, and that
    // message carries no line number because it concerns the whole file. For pads, a line can be
    // refused because of a later one, as with the unplug at frame 5 inside frames 1 to 9.
    const Case cases[] = {
        {"dump room\n", "line 1: a line starts with \"at <frame>\" or \"from <first> to <last>\""},
        {"at -1 dump room\n", "line 1: -1 is out of range for a frame (0 to 1000000)"},
        {"at x dump room\n", "line 1: \"x\" is not a number for a frame"},
        {"at 2147483647 dump room\n", "line 1: 2147483647 is out of range for a frame (0 to 1000000)"},
        {"at 1.5 dump room\n", "line 1: 1.5 is not a whole number for a frame"},
        {"at 1\n", "line 1: a line starts with \"at <frame>\" or \"from <first> to <last>\""},
        {"\nfrom 5 to 2 dump room\n", "line 2: the range ends before it starts"},
        {"at 1 jump high\n", "line 1: unknown command \"jump\""},
        {"at 1 dump \"room\n", "line 1: a quote is not closed"},
        {"at 1 dump nothing\n", "line 1: usage: dump room|counts|particles|containers|voices|draws|dialogs|profile | "
                                 "dump vars <target> [<variable>...]"},
        {"at 1 room\n", "line 1: usage: room <room> [empty]"},
        {"at 1 create obj 1\n", "line 1: usage: create <object> <x> <y> [depth <d>] [as <label>]"},
        {"at 1 create obj 1 2 depth deep\n", "line 1: \"deep\" is not a number for a depth"},
        {"at 1 create obj 1e300 2\n", "line 1: 1e300 is out of range for a coordinate (-1000000000 to 1000000000)"},
        {"at 0 pad plug p controller 99999999999999999999\n",
         "line 1: 99999999999999999999 is out of range for a controller's slot (0 to 3)"},
        {"at 0 pad plug p controller inf\n", "line 1: inf is out of range for a controller's slot (0 to 3)"},
        {"at 0 pad plug p joystick 4.5\n", "line 1: 4.5 is not a whole number for a joystick's slot"},
        {"at 0 pad plug p joystick 2\n", "line 1: 2 is out of range for a joystick's slot (4 to 255)"},
        {"at 1 pad axis p leftx 2\n", "line 1: 2 is out of range for an axis value (-1 to 1)"},
        {"at 1 pad button p 1e9 down\n", "line 1: 1e9 is out of range for a pad button or axis (0 to 255)"},
        {"at 1 call power args 10 1e400\n",
         "line 1: 1e400 is out of range for a value (-1.7976931348623157e+308 to 1.7976931348623157e+308)"},
        {"at 1 set global.x -1e999\n",
         "line 1: -1e999 is out of range for a value (-1.7976931348623157e+308 to 1.7976931348623157e+308)"},
        {"at 0 key press vk_space\n",
         "line 1: key input starts at frame 1 (the window reads no input before frame 0 has run)"},
        {"from 0 to 3 mouse move 1 2\n",
         "line 1: mouse input starts at frame 1 (the window reads no input before frame 0 has run)"},
        {"at 0 window resize 640 360\n",
         "line 1: window input starts at frame 1 (the window reads no input before frame 0 has run)"},
        {"at 2 window resize 0 360\n", "line 1: 0 is out of range for a window side (1 to 16384)"},
        {"at 2 window grow 640 360\n", "line 1: usage: window resize <width> <height>"},
        {"at 5 end\nat 3 dump room\nat 6 dump room\n", "line 3: frame 6 comes after the end at frame 5"},
        {"at 1 error maybe\n", "line 1: usage: error abort|ignore|copy|clear"},
        {"at 0 clock fixed 2024-02-30\n", "line 1: 30 is out of range for a day of 2024-02 (1 to 29)"},
        {"at 0 clock fixed 2024-04-01T10:00\n",
         "line 1: \"2024-04-01T10:00\" is no date (YYYY-MM-DD, or YYYY-MM-DDTHH:MM:SS, in UTC)"},
        {"at 0 clock fixed 2024-04-01T+1:00:00\n",
         "line 1: \"2024-04-01T+1:00:00\" is no date (YYYY-MM-DD, or YYYY-MM-DDTHH:MM:SS, in UTC)"},
        {"at 0 clock fixed 2024-13-01\n", "line 1: 13 is out of range for a month (1 to 12)"},
        {"in rm_a at 0 clock fixed 2024-01-01\nat 9 end\n",
         "line 1: the clock is fixed at 0 (\"at 0 clock fixed <date>\")"},
        {"at 0 clock running\n", "line 1: usage: clock fixed <date>"},
        {"at 1 set x 1\n", "line 1: usage: set <target>.<variable> <value>"},
        {"at 1 get p.\n", "line 1: usage: get <target>.<variable>"},
        {"at 1 key tap vk_left\n", "line 1: usage: key press|hold|release <key>"},
        {"at 1 mouse press thumb\n",
         "line 1: usage: mouse move <x> <y> | mouse press|hold|release left|right|middle | mouse wheel up|down"},
        {"at 1 pad plug p wheel\n",
         "line 1: usage: pad plug <pad> controller|joystick [<slot>] | pad unplug <pad> | pad button <pad> <button> down|up | "
         "pad axis <pad> <axis> <value>"},
        {"at 1 call f self\n",
         "line 1: usage: call <name> [self <target>] [other <target>] [args <value>...] [as <label>]"},
        {"at 1 seed lots\n", "line 1: \"lots\" is not a number for a seed"},
        {"at 1 seed -1\n", "line 1: -1 is out of range for a seed (0 to 4294967295)"},
        {"at 1 end now\n", "line 1: usage: end"},
        {"at 1 settle http\n", "line 1: usage: settle"},
        {"in rm_a at 3 dump room\n", "a scenario with \"in <room>\" lines needs an \"at <frame> end\" line"},
        {"in rm_a at 3 dump room\nin rm_a at 5 end\n",
         "a scenario with \"in <room>\" lines needs an \"at <frame> end\" line"},
        {"at 9 end\nin rm_a dump room\n", "line 2: a line starts with \"at <frame>\" or \"from <first> to <last>\""},
        {"at 9 end\nin \"rm a\" at 1 dump room\n", "line 2: \"in\" names a room"},
        // Every number through the one reader, in the range of what it gives.
        {"at 1 key press 1e300\n", "line 1: 1e300 is out of range for a key code (0 to 255)"},
        {"at 1 call f self -4\n", "line 1: -4 is out of range for an instance id (0 to 2147483647)"},
        {"at 1 dump vars 1.5 hp\n", "line 1: 1.5 is not a whole number for an instance id"},
        {"at 1 room -1\n", "line 1: -1 is out of range for a room index (0 to 2147483647)"},
        {"at 1 dialog \"\"\n", "line 1: \"\" is no dialog answer (ok, ok:<text>, yes, no, cancel)"},
        // The pads' life: plugged at one frame, counted from frame 0, used
        // only while plugged in over a line's whole range.
        {"at 0 pad plug p controller\nfrom 1 to 9 pad button p a down\nat 5 pad unplug p\n",
         "line 2: pad \"p\" is unplugged by line 3 at frame 5, within this line's frames"},
        {"from 0 to 2 pad plug p controller\n", "line 1: a pad is plugged at one frame (\"at <frame> pad plug ...\")"},
        {"at 9 end\nin rm_a at 1 pad plug p controller\n",
         "line 2: pad lines count from frame 0, not from a room's entry"},
        {"at 3 pad unplug p\n", "line 1: pad \"p\" is not plugged in at frame 3"},
        {"at 2 pad axis p leftx 0.5\nat 2 pad plug p controller\n", "line 1: pad \"p\" is not plugged in at frame 2"},
    };
    // Every row gets a fresh Scenario and error string, so nothing carries over. The EXPECT checks
    // let the loop go on after a failure, and the streamed text tells which row it was.
    for (const Case& c : cases) {
        Scenario s;
        std::string error;
        EXPECT_FALSE(Scenario_Parse(c.text, &s, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// The bad scenarios a fresh look at the harness found accepted, each refused
// with its line and reason (the program refuses them before frame 0:
// test_harness_game.cpp).
TEST(ScenarioParse, TheBadScenariosOnceAcceptedAreRefused)
{
    // Same shape as the table above: the text, then the whole message expected for it.
    struct Case {
        const char* text;
        const char* error;
    };
    // Several rows sit just past a limit. 4294967296 is one more than the largest 32-bit unsigned
    // seed, and "from 2 to 999999" starts before the end at frame 3 but runs beyond it. In
    // "1e300.hp" the part before the dot is read as a number and so is checked as an instance id.
    // The underflow rows cover a value that would become 0 (1e-400) and one that a double holds
    // only with fewer digits (-1e-310).
    const Case cases[] = {
        {"at 5 seed 4294967296\n", "line 1: 4294967296 is out of range for a seed (0 to 4294967295)"},
        {"at 0 pad plug p controller\nat 1 pad plug p controller\n",
         "line 2: pad \"p\" is plugged in already (line 1)"},
        {"at 0 pad plug p controller\nat 1 pad unplug p\nat 2 pad button p a down\n",
         "line 3: pad \"p\" is not plugged in at frame 2 (unplugged by line 2)"},
        {"at 0 pad plug p controller 1\nat 1 pad plug q controller 1\n",
         "line 2: slot 1 is taken by pad \"p\" (line 1)"},
        {"at 1 dialog yse\n", "line 1: \"yse\" is no dialog answer (ok, ok:<text>, yes, no, cancel)"},
        {"at 0 clock fixed 2024-05-01T-1:-5:-9\n", "line 1: -1 is out of range for an hour (0 to 23)"},
        {"at 1 get 1e300.hp\n", "line 1: 1e300 is out of range for an instance id (0 to 2147483647)"},
        {"at 1 get nan.hp\n", "line 1: nan is out of range for an instance id (0 to 2147483647)"},
        {"at 1 room 1.5\n", "line 1: 1.5 is not a whole number for a room index"},
        {"at 3 end\nfrom 2 to 999999 dump room\n", "line 2: frames 2 to 999999 run past the end at frame 3"},
        // A file that runs nothing, a clock fixed twice (the first won), and
        // numbers too near 0 to hold (read as 0 or short of their digits).
        {"", "no line to run (the file is empty, or blank lines and comments only)"},
        {"# at 1 dump room\n\n  \t\r\n", "no line to run (the file is empty, or blank lines and comments only)"},
        {"at 0 clock fixed 2024-05-01\nat 0 clock fixed 2024-06-01T10:00:00\n",
         "line 2: the clock is fixed already (line 1)"},
        {"at 1 seed 1e-400\n", "line 1: 1e-400 underflows (too near 0 to hold) for a seed"},
        {"at 1 set global.x -1e-310\n", "line 1: -1e-310 underflows (too near 0 to hold) for a value"},
        {"at 1 call power args 0x1p-1080 2\n", "line 1: 0x1p-1080 underflows (too near 0 to hold) for a value"},
    };
    // The message is compared as well as the refusal, since a text turned down for some other
    // reason would otherwise pass unnoticed.
    for (const Case& c : cases) {
        Scenario s;
        std::string error;
        EXPECT_FALSE(Scenario_Parse(c.text, &s, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // A pad plugged again after its unplug, a slot taken again after its
    // pad left, and the seeds random_set_seed takes are sound.
    Scenario s;
    std::string error;
    // These are the accepted neighbours of the refused rows. Within one frame the order of the
    // lines decides: slot 1 is freed and taken again at frame 1, and p may be unplugged at frame 4
    // after a button line that lasts through frame 4. The seed 3000000000 lies above the signed
    // 32-bit range, 0e-400 is a true zero and no underflow, and 2.2250738585072014e-308 is the
    // smallest normal double.
    EXPECT_TRUE(Scenario_Parse("at 0 pad plug p controller 1\nat 1 pad unplug p\nat 1 pad plug q controller 1\n"
                               "at 2 pad plug p joystick\nfrom 3 to 4 pad button p 2 down\nat 4 pad unplug p\n"
                               "at 5 seed 4294967295\nat 5 seed 3000000000\nat 5 seed 0e-400\n"
                               "at 5 set global.x 2.2250738585072014e-308\n",
                               &s, &error))
        << error;
    // Index 4 is the button line for frames 3 to 4. Pad p was plugged first as a controller and
    // then, at frame 2, as a joystick, so the line must take its kind from the latest plug before
    // it, not from the first one with that name.
    EXPECT_FALSE(s.lines[4].padController);  // p is a joystick by then
}

TEST(ScenarioParse, DatesReadAsSecondsSince1970InUtc)
{
    int64_t t = 0;
    ASSERT_TRUE(Scenario_ReadDate("1970-01-01", &t));
    EXPECT_EQ(t, 0);
    // Midnight of that day is 1709164800; 12:30:15 adds 45015 seconds. The closing Z is optional
    // after a time, as the next date shows.
    ASSERT_TRUE(Scenario_ReadDate("2024-02-29T12:30:15Z", &t));
    EXPECT_EQ(t, 1709209815);
    // The year 2000 is a leap year because it divides by 400. Counting its 29 February gives 11017
    // days since 1970, and 11017 * 86400 = 951868800.
    ASSERT_TRUE(Scenario_ReadDate("2000-03-01T00:00:00", &t));
    EXPECT_EQ(t, 951868800);
    // Refused here are dates before 1970, days and months the calendar lacks, hour 24, a space in
    // place of the T, a Z without a time, signs or exponents inside a field, and anything left
    // over after the last field.
    for (const char* bad : {"1969-12-31", "2023-02-29", "2024-13-01", "2024-01-01T24:00:00", "2024-01-01 10:00",
                            "2024-1-1x", "", "2024-05-01T-1:-5:-9", "2024-01-01Z", "2024-01-01T1e1:00:00",
                            "2024-01-01T10:00:00:00", "2024-01-01-01"})
        EXPECT_FALSE(Scenario_ReadDate(bad, &t)) << bad;
}

TEST(ScenarioParse, CallArgumentsRunUpToAClosingLabel)
{
    Scenario s;
    std::string error;
    // "as" occurs twice in the first line, once among the arguments and once before the closing
    // label; neither this nor the quoted "as" of the second line may make the parse fail.
    ASSERT_TRUE(Scenario_Parse("at 0 call f self p args 1 as 2 as result\nat 0 call g args \"as\" x\n", &s, &error))
        << error;
    // The count covers everything after "at 0", from call to result, so the label's two words stay
    // in the list.
    EXPECT_EQ(s.lines[0].words.size(), 10u);
}

TEST(JsonLine, NumbersTextsAndValuesPrintTheSameEveryTime)
{
    JsonLine json(7);
    // Numbers are written with up to 17 significant digits, enough to restore the same double,
    // which is why 0.1 shows its long form. Negative zero has to print as plain 0, so that two
    // dumps do not differ by a sign that means nothing.
    json.Name("n").Number(0.1).Name("f").Float(1.5f).Name("neg").Number(-0.0).Name("big").Number(1e300);
    // JSON has no NaN, so it becomes null, as does a null text pointer.
    json.Name("nan").Number(std::nan("")).Name("t").Text("a\"b\\c\n").Name("none").Text(nullptr);
    json.Name("list").Open('[').Int(1).Int(-2).Open('{').Close('{').Close('[');
    RValue s = RValue_Undefined();
    RValue_SetString(&s, "str");
    RValue u = RValue_Undefined();
    json.Name("s").Value(&s).Name("u").Value(&u);
    // The string is released before Finish() is called, so Value() must have put its text into the
    // line already.
    RValue::Clear(&s);
    EXPECT_EQ(json.Finish(), R"({"frame":7,"n":0.10000000000000001,"f":1.5,"neg":0,"big":1.0000000000000001e+300,)"
                             R"("nan":null,"t":"a\"b\\c\u000a","none":null,"list":[1,-2,{}],"s":"str","u":null})");
}

// Arrays (one row, or rows) and structs dump nested, down to the depth cap;
// a struct that holds itself ends there.
TEST(JsonLine, ArraysAndStructsDumpNested)
{
    // Builds inner as [2, "t"] and outer as [1, inner]. The last two arguments of the store are
    // row and column, and these arrays use row 0 alone, which is why they print as flat lists.
    RValue inner = RValue_Undefined();
    RValue_SetNewArray(&inner);
    RValue two = RValue_Real(2), text = RValue_Undefined();
    RValue_SetString(&text, "t");
    CSharedArray_StoreInPlace(inner.pArr, &two, 0, 0);
    CSharedArray_StoreInPlace(inner.pArr, &text, 0, 1);
    RValue outer = RValue_Undefined();
    RValue_SetNewArray(&outer);
    RValue one = RValue_Real(1);
    CSharedArray_StoreInPlace(outer.pArr, &one, 0, 0);
    CSharedArray_StoreInPlace(outer.pArr, &inner, 0, 1);
    RValue grid = RValue_Undefined();
    RValue_SetNewArray(&grid);
    CSharedArray_StoreInPlace(grid.pArr, &one, 0, 0);
    // Writing row 1, column 1 leaves column 0 of that row unset. The dump shows the gap as 0, and
    // the second row makes it print as a list of rows: [[1],[0,2]].
    CSharedArray_StoreInPlace(grid.pArr, &two, 1, 1);

    KQObjectBase* object = KQObjectBase_New(0);
    object->AddReal("n", 5, RV_FLAGS_DEFAULT_PROPERTY);
    object->AddRValue("list", &outer, RV_FLAGS_DEFAULT_PROPERTY);
    // The value points straight at the object and is then added to that same object as "me".
    // Following it has no natural end, so only the depth cap stops the dump.
    RValue structValue = RValue_Undefined();
    structValue.kind = VALUE_OBJECT;
    structValue.pObj = object;
    object->AddRValue("me", &structValue, RV_FLAGS_DEFAULT_PROPERTY);

    JsonLine json(0);
    json.Name("a").Value(&outer).Name("grid").Value(&grid).Name("s").Value(&structValue);
    const std::string& line = json.Finish();
    // The part before "s" is compared literally. The struct's text depends on the cap and is built
    // by the functions below.
    EXPECT_EQ(line.substr(0, line.find(",\"s\":")), R"({"frame":0,"a":[1,[2,"t"]],"grid":[[1],[0,2]])");
    // The cap counts arrays and structs alike; below it values show their
    // kind. The members come in the struct's own (bucket) order.
    const std::function<std::string(int)> list2 = [](int depth) {
        // Gives the text of inner at a given depth: its contents above the cap, just its kind from
        // the cap on.
        return depth < kJsonDepthCap ? std::string("[2,\"t\"]") : std::string("{\"kind\":\"array\"}");
    };
    // The same for outer, whose second element is inner and so sits one level deeper.
    const std::function<std::string(int)> list = [&](int depth) {
        return depth < kJsonDepthCap ? "[1," + list2(depth + 1) + "]" : std::string("{\"kind\":\"array\"}");
    };
    // Calls itself for "me" until the cap is reached. At each level the list starts one deeper
    // than its struct, so near the cap it is the list or its inner array that collapses first.
    const std::function<std::string(int)> structure = [&](int depth) -> std::string {
        if (depth >= kJsonDepthCap) return "{\"kind\":\"" + std::string(RValue_KindName(VALUE_OBJECT)) + "\"}";
        // The order list, n, me is the bucket order and not the order of adding, so a change to
        // the hashing of member names would alter this text.
        return "{\"list\":" + list(depth + 1) + ",\"n\":5,\"me\":" + structure(depth + 1) + "}";
    };
    // The 5 skips the characters of ,"s": and the added brace closes the line's own object, since
    // "s" is its last member.
    EXPECT_EQ(line.substr(line.find(",\"s\":") + 5), structure(0) + "}");

    // The object refers to itself, so it is freed directly. structValue is then left out of the
    // loop below because it still points at that freed object; the plain reals own nothing that
    // needs freeing.
    KQObjectBase_Free(object);
    for (RValue* v : {&inner, &outer, &grid, &text}) RValue::Free(v);
}

}  // namespace
