// Scenario files of the whole-game test harness: what to do at which frame.
//
// One statement a line; "#" starts a comment outside quotes; blank lines
// are skipped. Each statement names its frames, then a command:
//
//   at <frame> <command>               at the start of that frame
//   from <first> to <last> <command>   at the start of every frame between
//   in <room> at|from ...              the frames counted from the first
//                                      frame of the room's latest entry
//                                      (0; a restart is an entry); such a
//                                      line runs only once the room has
//                                      been entered, and the scenario needs
//                                      an "at <frame> end" line
//
// Frames count from 0, the first frame after the first room was entered
// (Run_FrameCount), up to kScenarioFrameCap. Lines of one frame run in file
// order. Words are separated by blanks; a word in double quotes may hold
// blanks and, after a backslash, a quote or a backslash, and is always a
// string value. The commands (Harness_Main.h says what each does):
//
//   room <room> [empty]
//   create <object> <x> <y> [depth <d>] [as <label>]
//   call <name> [self <target>] [other <target>] [args <value>...] [as <label>]
//   set <target>.<variable> <value>
//   get <target>.<variable>
//   key press|hold|release <key>                               (from frame 1)
//   text "<characters>"                                        (from frame 1)
//   mouse move <x> <y> | mouse press|hold|release left|right|middle | mouse wheel up|down
//                                                              (from frame 1)
//   window resize <width> <height>                             (from frame 1)
//   pad plug <pad> controller|joystick [<slot>] | pad unplug <pad>    (at one frame)
//   pad button <pad> <button> down|up | pad axis <pad> <axis> <value -1..1>
//                                      (pad lines count from frame 0, not from a room)
//   dialog ok|ok:<text>|yes|no|cancel
//   error abort|ignore|copy|clear
//   seed <number>
//   clock fixed <YYYY-MM-DD[THH:MM:SS]>
//   dump room|counts|particles|containers|voices|draws|dialogs|profile
//   dump vars <target> [<variable>...]
//   end
//
// Parsing checks every line's shape and every number (through one reader,
// against the range of what it gives: "line 4: 1e300 is out of range for a
// controller's slot (0 to 3)"; seeds, slots, instance ids, room indexes, key
// codes, each field of a date; a number too near 0 to hold is refused too),
// takes answers from their fixed lists, refuses window input at frame 0,
// lines and ranges of frames after the first end line, a second clock line
// and a file with no line at all, and follows each pad's life (plugged,
// used, unplugged; one pad a slot) through the frames, so a scenario with a
// mistake is refused before its game runs. The names a line uses (rooms, objects, built-ins,
// scripts, labels) are resolved once the game is loaded, before frame 0 runs
// (Harness_Main.h). A new command is one checker in the command table of
// Harness_Scenario.cpp, a new dump kind one name in its list.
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
    std::string room;                 // "in <room>": the frames count from its latest entry
    std::vector<ScenarioWord> words;  // the command and its arguments
    bool padController = false;       // pad button and axis lines: the pad is a controller

    bool Relative() const { return !room.empty(); }

    const std::string& Command() const { return words.front().text; }
    // The word at i, "" past the end.
    const std::string& Word(size_t i) const;
};

struct Scenario {
    std::vector<ScenarioLine> lines;
    bool hasEnd = false;      // an explicit end line
    int32_t endFrame = -1;    // the first end line's frame
    int32_t lastFrame = -1;   // the last frame any line of frame 0's count runs at
    bool relative = false;    // some line counts from a room's entry
};

// The last frame a line may name: about 4.6 hours of a 60-frame game, far
// beyond any test, and a bound on a run whose scenario has no end line.
constexpr int32_t kScenarioFrameCap = 1000000;

// What a number word gives, and its range.
struct ScenarioRange {
    const char* what;  // "a pad slot"
    double min;
    double max;
    bool whole;
    // A script value may be NaN or infinite when the line says so ("nan",
    // "inf", "-inf"); a number too large to hold is still refused.
    bool nonFinite = false;
};
constexpr ScenarioRange kFrameRange{"a frame", 0, kScenarioFrameCap, true};
constexpr ScenarioRange kValueRange{"a value", -1.7976931348623157e308, 1.7976931348623157e308, false, true};
// What random_set_seed takes.
constexpr ScenarioRange kSeedRange{"a seed", 0, 4294967295.0, true};
// A target or a room named by its number.
constexpr ScenarioRange kInstanceIdRange{"an instance id", 0, 2147483647.0, true};
constexpr ScenarioRange kRoomIndexRange{"a room index", 0, 2147483647.0, true};
constexpr ScenarioRange kKeyCodeRange{"a key code", 0, 255, true};
// A controller takes the first four slots, a joystick those after them.
constexpr ScenarioRange kControllerSlotRange{"a controller's slot", 0, 3, true};
constexpr ScenarioRange kJoystickSlotRange{"a joystick's slot", 4, 255, true};
constexpr ScenarioRange kPadPartRange{"a pad button or axis", 0, 255, true};
constexpr ScenarioRange kAxisValueRange{"an axis value", -1, 1, false};
constexpr ScenarioRange kCoordinateRange{"a coordinate", -1e9, 1e9, false};
constexpr ScenarioRange kDepthRange{"a depth", -2147483648.0, 2147483647.0, true};
constexpr ScenarioRange kMouseRange{"a mouse position", -1e6, 1e6, false};
constexpr ScenarioRange kWindowSideRange{"a window side", 1, 16384, true};

// The one reader of numbers: the whole word a number (strtod's grammar), in
// the range, whole when asked for; else false with why ("\"x\" is not a
// number for a pad slot", "1e300 is out of range for a pad slot (0 to
// 255)").
bool Scenario_ReadNumber(const std::string& text, const ScenarioRange& range, double* out, std::string* error);
// Whether strtod reads the whole word (in range or not).
bool Scenario_LooksNumeric(const std::string& text);
// Whether word i of a call line is the "as" of its closing "as <label>".
bool Scenario_IsClosingLabel(const ScenarioLine& line, size_t i);
// A date in UTC, YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS (a trailing "Z" allowed),
// from 1970 to 9999, as seconds since 1970-01-01; each field is read by
// Scenario_ReadNumber in its range (the day in its month's), else false
// with why ("-1 is out of range for an hour (0 to 23)").
bool Scenario_ReadDate(const std::string& text, int64_t* unixSeconds, std::string* error = nullptr);
// Whether the command is window input (key, text, mouse, window), which the
// window reads from frame 1 on.
bool Scenario_IsInputCommand(const std::string& command);
// Whether the word is a game dialog's answer: ok, ok:<text>, yes, no, cancel.
bool Scenario_IsDialogAnswer(const std::string& word);

// Splits a line into words; false for an unclosed quote.
bool Scenario_SplitWords(const std::string& line, std::vector<ScenarioWord>* words);
// Parses a whole file's text; false with "line N: ..." in error.
bool Scenario_Parse(const std::string& text, Scenario* out, std::string* error);
