// Scenario files of the whole-game test harness: what to do at which frame.
//
// One statement a line; "#" starts a comment outside quotes; blank lines
// are skipped. Each statement names its frames, then a command:
//
//   at <frame> <command>               at the start of that frame
//   from <first> to <last> <command>   at the start of every frame between
//
// Frames count from 0, the first frame after the first room was entered
// (Run_FrameCount). Lines of one frame run in file order. Words are
// separated by blanks; a word in double quotes may hold blanks and, after
// a backslash, a quote or a backslash, and is always a string value. The
// commands (Harness_Main.h says
// what each does):
//
//   room <room> [empty]
//   create <object> <x> <y> [depth <d>] [as <label>]
//   call <name> [self <target>] [other <target>] [args <value>...] [as <label>]
//   set <target>.<variable> <value>
//   get <target>.<variable>
//   key press|hold|release <key>
//   mouse move <x> <y> | mouse press|hold|release left|right|middle | mouse wheel up|down
//   pad plug <pad> controller|joystick | pad unplug <pad>
//   pad button <pad> <button> down|up | pad axis <pad> <axis> <value -1..1>
//   dialog <answer>
//   seed <number>
//   dump room|counts|particles|containers|voices|draws|dialogs
//   dump vars <target> [<variable>...]
//   end
//
// Parsing checks every line's shape, so a scenario with a mistake is
// refused before its game runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScenarioWord {
    std::string text;
    bool quoted = false;
};

struct ScenarioLine {
    int32_t first = 0;  // frames, inclusive
    int32_t last = 0;
    int32_t lineNumber = 0;
    std::vector<ScenarioWord> words;  // the command and its arguments

    const std::string& Command() const { return words.front().text; }
    // The word at i, "" past the end.
    const std::string& Word(size_t i) const;
};

struct Scenario {
    std::vector<ScenarioLine> lines;
    bool hasEnd = false;      // an explicit end line
    int32_t lastFrame = -1;   // the last frame any line runs at
};

// Splits a line into words; false for an unclosed quote.
bool Scenario_SplitWords(const std::string& line, std::vector<ScenarioWord>* words);
// Parses a whole file's text; false with "line N: ..." in error.
bool Scenario_Parse(const std::string& text, Scenario* out, std::string* error);
