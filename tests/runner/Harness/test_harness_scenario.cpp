// Scenario files of the whole-game harness: the frames each line runs at,
// quoted words, and the lines refused before a game runs; the JSON text of
// the dumps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Code/Code_Value.h"
#include "Harness/Harness_Json.h"
#include "Harness/Harness_Scenario.h"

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
    ASSERT_EQ(s.lines[0].words.size(), 5u);
    EXPECT_EQ(s.lines[0].Word(3), "two words # not a comment");
    EXPECT_TRUE(s.lines[0].words[3].quoted);
    EXPECT_FALSE(s.lines[0].words[4].quoted);
    EXPECT_EQ(s.lines[1].first, 2);
    EXPECT_EQ(s.lines[1].last, 5);
    EXPECT_EQ(s.lines[2].Word(2), "say \"hi\" \\");
    EXPECT_EQ(s.lastFrame, 5);
    EXPECT_FALSE(s.hasEnd);
    ASSERT_TRUE(Scenario_Parse("at 9 end\n", &s, &error));
    EXPECT_TRUE(s.hasEnd);
}

TEST(ScenarioParse, MistakesNameTheirLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"dump room\n", "line 1: a line starts with \"at <frame>\" or \"from <first> to <last>\""},
        {"at -1 dump room\n", "line 1: \"-1\" is not a frame"},
        {"at 1\n", "line 1: a line starts with \"at <frame>\" or \"from <first> to <last>\""},
        {"\nfrom 5 to 2 dump room\n", "line 2: the range ends before it starts"},
        {"at 1 jump high\n", "line 1: unknown command \"jump\""},
        {"at 1 dump \"room\n", "line 1: a quote is not closed"},
        {"at 1 dump nothing\n",
         "line 1: usage: dump room|counts|particles|containers|voices|draws|dialogs | dump vars <target> [<variable>...]"},
        {"at 1 room\n", "line 1: usage: room <room> [empty]"},
        {"at 1 create obj 1\n", "line 1: usage: create <object> <x> <y> [depth <d>] [as <label>]"},
        {"at 1 create obj 1 2 depth deep\n", "line 1: depth is not a number"},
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
        {"at 1 seed lots\n", "line 1: usage: seed <number>"},
        {"at 1 end now\n", "line 1: usage: end"},
    };
    for (const Case& c : cases) {
        Scenario s;
        std::string error;
        EXPECT_FALSE(Scenario_Parse(c.text, &s, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(ScenarioParse, CallArgumentsRunUpToAClosingLabel)
{
    Scenario s;
    std::string error;
    ASSERT_TRUE(Scenario_Parse("at 0 call f self p args 1 as 2 as result\nat 0 call g args \"as\" x\n", &s, &error))
        << error;
    EXPECT_EQ(s.lines[0].words.size(), 10u);
}

TEST(JsonLine, NumbersTextsAndValuesPrintTheSameEveryTime)
{
    JsonLine json(7);
    json.Name("n").Number(0.1).Name("f").Float(1.5f).Name("neg").Number(-0.0).Name("big").Number(1e300);
    json.Name("nan").Number(std::nan("")).Name("t").Text("a\"b\\c\n").Name("none").Text(nullptr);
    json.Name("list").Open('[').Int(1).Int(-2).Open('{').Close('{').Close('[');
    RValue s = RValue_Undefined();
    RValue_SetString(&s, "str");
    RValue u = RValue_Undefined();
    json.Name("s").Value(&s).Name("u").Value(&u);
    RValue::Clear(&s);
    EXPECT_EQ(json.Finish(), R"({"frame":7,"n":0.10000000000000001,"f":1.5,"neg":0,"big":1.0000000000000001e+300,)"
                             R"("nan":null,"t":"a\"b\\c\u000a","none":null,"list":[1,-2,{}],"s":"str","u":null})");
}

}  // namespace
