/*
 * Turns a scenario's text into checked lines, each a frame range with a command and its words, and
 * stops at the first fault with a message. Scenario_Parse splits a line into words, takes off the
 * room and frame prefix and passes the rest to CheckCommand, which looks the command up in
 * kCommands and runs its check on a LineCheck. Numbers go through Scenario_ReadNumber with a named
 * range, so limits and messages have one source. Once the lines are read, Scenario_Parse compares
 * them with the end frame, and FollowPads then replays the pad lines in run order and fills in
 * padController.
 */
#include "Harness/Harness_Scenario.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

bool OneOf(const std::string& word, std::initializer_list<const char*> choices)
{
    for (const char* c : choices)
        if (word == c) return true;
    return false;
}

// The problem found in a line, "" while there is none: the checks of a
// command stop at the first.
struct LineCheck {
    // Held by reference, so a LineCheck must not outlive the line it checks.
    const ScenarioLine& line;
    std::string problem;

    // Returns false whatever happens, so a check can end with "return c.Fail(...)"; a second call
    // leaves the first message in place.
    bool Fail(const std::string& why)
    {
        if (problem.empty()) problem = why;
        return false;
    }
    bool Usage(const char* usage) { return Fail(std::string("usage: ") + usage); }
    // The word at i as a number of the range (whole when asked for).
    bool Number(size_t i, const ScenarioRange& range)
    {
        // The value is thrown away because the line keeps its words as text. A missing word reads
        // as "" and fails here as not a number.
        double unused = 0;
        std::string why;
        if (Scenario_ReadNumber(line.Word(i), range, &unused, &why)) return true;
        return Fail(why);
    }
    // The text as a number of the range when it is written as a number.
    bool NumberIfNumeric(const std::string& text, const ScenarioRange& range)
    {
        double unused = 0;
        std::string why;
        // A name such as "wall" passes untested, while "12" must fit the range. strtod also reads
        // "inf" and "nan" as numbers, so those words are judged by the range too.
        if (!Scenario_LooksNumeric(text) || Scenario_ReadNumber(text, range, &unused, &why)) return true;
        return Fail(why);
    }
    // A value word (call arguments, set): a number in it must be finite.
    bool Value(size_t i)
    {
        const ScenarioWord& word = line.words[i];
        // Quotes make the word a text, so "5" in quotes skips the number check.
        return word.quoted || NumberIfNumeric(word.text, kValueRange);
    }
    // A target word: a number names an instance id.
    bool Target(const std::string& text) { return NumberIfNumeric(text, kInstanceIdRange); }
};

// ---- the commands: each checks the shape of its words ------------------------------------

bool CheckRoom(LineCheck& c)
{
    const size_t n = c.line.words.size();
    if (n != 2 && (n != 3 || c.line.Word(2) != "empty")) return c.Usage("room <room> [empty]");
    return c.NumberIfNumeric(c.line.Word(1), kRoomIndexRange);
}

bool CheckCreate(LineCheck& c)
{
    constexpr const char* kUsage = "create <object> <x> <y> [depth <d>] [as <label>]";
    const ScenarioLine& line = c.line;
    const size_t n = line.words.size();
    if (n < 4) return c.Usage(kUsage);
    if (!c.Number(2, kCoordinateRange) || !c.Number(3, kCoordinateRange)) return false;
    // Options come in pairs after the four fixed words. In "create o 1 2 depth 5 as a" (n = 8), i
    // = 4 checks the 5 and i = 6 accepts the label; an option left without its value has i + 1 >=
    // n and gets the usage.
    for (size_t i = 4; i < n; i += 2) {
        if (i + 1 >= n || !OneOf(line.Word(i), {"depth", "as"})) return c.Usage(kUsage);
        if (line.Word(i) == "depth" && !c.Number(i + 1, kDepthRange)) return false;
    }
    return true;
}

bool CheckCall(LineCheck& c)
{
    constexpr const char* kUsage = "call <name> [self <target>] [other <target>] [args <value>...] [as <label>]";
    const ScenarioLine& line = c.line;
    const size_t n = line.words.size();
    if (n < 2) return c.Usage(kUsage);
    // Each branch moves i by its own amount, so the loop header has no step.
    for (size_t i = 2; i < n;) {
        const std::string& w = line.Word(i);
        if (w == "args") {
            // Values run up to a closing label. In "call f args 1 2 as r" the loop checks words 3
            // and 4 and stops at word 5, which the outer loop then takes as the label; an "as"
            // further from the end is a plain value.
            for (++i; i < n && !Scenario_IsClosingLabel(line, i); ++i)
                if (!c.Value(i)) return false;
        } else if (OneOf(w, {"self", "other"}) && i + 1 < n) {
            if (!c.Target(line.Word(i + 1))) return false;
            i += 2;
        } else if (w == "as" && i + 1 < n) {
            i += 2;
        } else {
            return c.Usage(kUsage);
        }
    }
    return true;
}

bool CheckSetOrGet(LineCheck& c)
{
    const bool set = c.line.Command() == "set";
    const std::string& place = c.line.Word(1);
    // The last dot splits target from variable: "a.b.c" gives the target "a.b" and the variable
    // "c". A missing place reads as "", has no dot and so gets the usage.
    const size_t dot = place.rfind('.');
    if (c.line.words.size() != (set ? 3u : 2u) || dot == std::string::npos || dot == 0 || dot + 1 == place.size())
        return c.Usage(set ? "set <target>.<variable> <value>" : "get <target>.<variable>");
    return c.Target(place.substr(0, dot)) && (!set || c.Value(2));
}

bool CheckKey(LineCheck& c)
{
    if (c.line.words.size() != 3 || !OneOf(c.line.Word(1), {"press", "hold", "release"}))
        return c.Usage("key press|hold|release <key>");
    // An unquoted number must be a key code in range; a quoted key is accepted as written.
    return c.line.words[2].quoted || c.NumberIfNumeric(c.line.Word(2), kKeyCodeRange);
}

// SDL's text event holds at most 31 bytes of UTF-8 and a terminator.
bool CheckText(LineCheck& c)
{
    if (c.line.words.size() != 2 || !c.line.words[1].quoted) return c.Usage("text \"<characters>\"");
    const std::string& text = c.line.Word(1);
    if (text.empty()) return c.Fail("no characters to type");
    // Counts bytes, not characters: sixteen two-byte letters make 32 bytes and are refused.
    if (text.size() > 31) return c.Fail("at most 31 bytes of text in one line");
    return true;
}

bool CheckMouse(LineCheck& c)
{
    const ScenarioLine& line = c.line;
    const std::string& a = line.Word(1);
    const size_t n = line.words.size();
    if (a == "move" && n == 4) return c.Number(2, kMouseRange) && c.Number(3, kMouseRange);
    if (OneOf(a, {"press", "hold", "release"}) && n == 3 && OneOf(line.Word(2), {"left", "right", "middle"}))
        return true;
    if (a == "wheel" && n == 3 && OneOf(line.Word(2), {"up", "down"})) return true;
    return c.Usage("mouse move <x> <y> | mouse press|hold|release left|right|middle | mouse wheel up|down");
}

bool CheckWindow(LineCheck& c)
{
    const ScenarioLine& line = c.line;
    if (line.Word(1) == "resize" && line.words.size() == 4)
        return c.Number(2, kWindowSideRange) && c.Number(3, kWindowSideRange);
    return c.Usage("window resize <width> <height>");
}

bool CheckPad(LineCheck& c)
{
    const ScenarioLine& line = c.line;
    const std::string& a = line.Word(1);
    const size_t n = line.words.size();
    // A button or axis may be a name or a number, and only a number is checked here.
    const auto part = [&] { return !Scenario_LooksNumeric(line.Word(3)) || c.Number(3, kPadPartRange); };
    if (a == "plug" && (n == 4 || n == 5) && OneOf(line.Word(3), {"controller", "joystick"}))
        return n == 4 || c.Number(4, line.Word(3) == "controller" ? kControllerSlotRange : kJoystickSlotRange);
    if (a == "unplug" && n == 3) return true;
    if (a == "button" && n == 5 && OneOf(line.Word(4), {"down", "up"})) return part();
    if (a == "axis" && n == 5) return part() && c.Number(4, kAxisValueRange);
    return c.Usage("pad plug <pad> controller|joystick [<slot>] | pad unplug <pad> | pad button <pad> <button> down|up | "
                   "pad axis <pad> <axis> <value>");
}

bool CheckDialog(LineCheck& c)
{
    if (c.line.words.size() != 2) return c.Usage("dialog ok|ok:<text>|yes|no|cancel");
    return Scenario_IsDialogAnswer(c.line.Word(1)) ||
           c.Fail("\"" + c.line.Word(1) + "\" is no dialog answer (ok, ok:<text>, yes, no, cancel)");
}

bool CheckError(LineCheck& c)
{
    return (c.line.words.size() == 2 && OneOf(c.line.Word(1), {"abort", "ignore", "copy", "clear"})) ||
           c.Usage("error abort|ignore|copy|clear");
}

bool CheckSeed(LineCheck& c) { return c.line.words.size() == 2 ? c.Number(1, kSeedRange) : c.Usage("seed <number>"); }

bool CheckClock(LineCheck& c)
{
    int64_t unused = 0;
    std::string why;
    if (c.line.words.size() != 3 || c.line.Word(1) != "fixed") return c.Usage("clock fixed <date>");
    // The relative test is needed besides the frame test, because a line under "in <room>" can
    // also have first and last 0.
    if (c.line.first != 0 || c.line.last != 0 || c.line.Relative())
        return c.Fail("the clock is fixed at 0 (\"at 0 clock fixed <date>\")");
    return Scenario_ReadDate(c.line.Word(2), &unused, &why) || c.Fail(why);
}

// The dump kinds: those that take no more words, then "vars".
const char* const kDumpKinds[] = {"room", "counts", "particles", "containers", "voices", "draws", "dialogs", "profile"};

bool CheckDump(LineCheck& c)
{
    const std::string& a = c.line.Word(1);
    const size_t n = c.line.words.size();
    // The plain kinds need exactly two words, so "dump room x" falls through to the usage.
    if (n == 2)
        for (const char* kind : kDumpKinds)
            if (a == kind) return true;
    if (a == "vars" && n >= 3) return c.Target(c.line.Word(2));
    std::string usage = "dump ";
    // "dump " is 5 characters long, so the first kind gets no bar before it and the later ones do.
    for (const char* kind : kDumpKinds) usage += std::string(usage.size() > 5 ? "|" : "") + kind;
    return c.Usage((usage + " | dump vars <target> [<variable>...]").c_str());
}

bool CheckEnd(LineCheck& c) { return c.line.words.size() == 1 || c.Usage("end"); }
bool CheckSettle(LineCheck& c) { return c.line.words.size() == 1 || c.Usage("settle"); }

// One command: its name, the check for its words and whether it is window input. A new command
// needs a row in kCommands, since CheckCommand refuses a name that is not there.
struct CommandRule {
    const char* name;
    bool (*check)(LineCheck& c);
    bool input;  // window input: from frame 1, when the window reads it
};
const CommandRule kCommands[] = {
    {"room", CheckRoom, false},   {"create", CheckCreate, false}, {"call", CheckCall, false},
    {"set", CheckSetOrGet, false}, {"get", CheckSetOrGet, false}, {"key", CheckKey, true},
    {"text", CheckText, true},    {"mouse", CheckMouse, true},  {"pad", CheckPad, false},       {"dialog", CheckDialog, false},
    {"error", CheckError, false}, {"seed", CheckSeed, false},     {"clock", CheckClock, false},
    {"dump", CheckDump, false},   {"end", CheckEnd, false},     {"window", CheckWindow, true},
    {"settle", CheckSettle, false},
};

const CommandRule* FindCommand(const std::string& name)
{
    for (const CommandRule& rule : kCommands)
        if (name == rule.name) return &rule;
    // Null means an unknown command, so callers test the result before using it.
    return nullptr;
}

// What is wrong with the command's words, or "" when nothing is.
std::string CheckCommand(const ScenarioLine& line)
{
    const CommandRule* rule = FindCommand(line.Command());
    if (!rule) return "unknown command \"" + line.Command() + "\"";
    // Relative lines are let through, as their frame 0 is a room's entry and not the start of the
    // run.
    if (rule->input && line.first == 0 && !line.Relative())
        return line.Command() + " input starts at frame 1 (the window reads no input before frame 0 has run)";
    if (line.Command() == "pad") {
        // FollowPads orders pad lines by absolute frame, which a line counted from a room's entry
        // does not have.
        if (line.Relative()) return "pad lines count from frame 0, not from a room's entry";
        // The message joins the word with "ged", giving "plugged" or "unplugged".
        if (OneOf(line.Word(1), {"plug", "unplug"}) && line.first != line.last)
            return "a pad is " + line.Word(1) + "ged at one frame (\"at <frame> pad " + line.Word(1) + " ...\")";
    }
    LineCheck check{line, {}};
    // The returned bool is ignored and only problem counts, so a check must report through Fail or
    // Usage: a bare false would pass as correct.
    rule->check(check);
    return check.problem;
}

// ---- the pads' life, followed through the frames -----------------------------------------

// A line's place in the run: its frame, then its place in the file.
struct Moment {
    int32_t frame;
    size_t index;
    // Frame first, then place in the file: frame 5 at index 2 comes before frame 5 at index 3, and
    // both come before frame 6 at index 0.
    bool operator<(const Moment& o) const { return frame != o.frame ? frame < o.frame : index < o.index; }
};

// The state of one pad name while FollowPads walks the lines. It stays in the map after an unplug,
// so a later misuse can name the line that unplugged it.
struct PadLife {
    bool plugged = false;
    bool controller = false;
    int32_t slot = -1;       // chosen at its plug, else -1
    int32_t plugLine = 0;    // the line of its latest plug
    int32_t unplugLine = 0;  // the line of its latest unplug (0: none)
    // The last moment a line uses it at (its range's end), and that line.
    Moment usedUntil{-1, 0};
    int32_t useLine = 0;
};

// Plays the pad lines in the order they run (their first frames, then the
// file): a pad is plugged in once until it is unplugged, used only while
// plugged in (over a line's whole range), and one pad holds a chosen slot.
// Fills each use line's padController. False with "line N: ..." in error.
bool FollowPads(Scenario* scenario, std::string* error)
{
    // Holds indexes rather than copies, so each line keeps its file place for Moment and can be
    // written to.
    std::vector<size_t> order;
    for (size_t i = 0; i < scenario->lines.size(); ++i)
        if (scenario->lines[i].Command() == "pad") order.push_back(i);
    // The sort must be stable: lines with the same first frame have to stay in file order, so that
    // a plug and a use at one frame run as written.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return scenario->lines[a].first < scenario->lines[b].first; });
    std::map<std::string, PadLife> pads;
    std::map<int32_t, std::string> slots;  // chosen slot -> the pad plugged into it
    const auto fail = [&](int32_t line, const std::string& why) {
        *error = "line " + std::to_string(line) + ": " + why;
        return false;
    };
    for (size_t i : order) {
        ScenarioLine& line = scenario->lines[i];
        const std::string& name = line.Word(2);
        const std::string quoted = "pad \"" + name + "\"";
        // A name seen for the first time gets a fresh, unplugged entry, so a use before any plug
        // reaches the "not plugged in" error.
        PadLife& pad = pads[name];
        const Moment at{line.first, i};
        if (line.Word(1) == "plug") {
            if (pad.plugged) return fail(line.lineNumber, quoted + " is plugged in already (line " +
                                                               std::to_string(pad.plugLine) + ")");
            int32_t slot = -1;
            if (line.words.size() == 5) {
                double d = 0;
                // CheckPad has already accepted this slot against the same range, so the result is
                // not tested again.
                std::string unused;
                Scenario_ReadNumber(line.Word(4), line.Word(3) == "controller" ? kControllerSlotRange : kJoystickSlotRange,
                                    &d, &unused);
                slot = static_cast<int32_t>(d);
                // The map is keyed by number alone, whatever the pad's type. Pads plugged in
                // without a slot are not entered and cannot clash here.
                if (const auto taken = slots.find(slot); taken != slots.end())
                    return fail(line.lineNumber, "slot " + std::to_string(slot) + " is taken by pad \"" +
                                                     taken->second + "\" (line " +
                                                     std::to_string(pads[taken->second].plugLine) + ")");
                slots[slot] = name;
            }
            // Starts a new life for the pad: usedUntil goes back to {-1, 0}, so uses from before
            // an earlier unplug do not block the next one.
            pad = PadLife{true, line.Word(3) == "controller", slot, line.lineNumber, pad.unplugLine, {-1, 0}, 0};
        } else if (!pad.plugged) {
            return fail(line.lineNumber,
                        quoted + " is not plugged in at frame " + std::to_string(line.first) +
                            (pad.unplugLine ? " (unplugged by line " + std::to_string(pad.unplugLine) + ")"
                                            : ""));
        } else if (line.Word(1) == "unplug") {
            // A line that began while it was plugged in must end before this.
            if (at < pad.usedUntil)
                return fail(pad.useLine, quoted + " is unplugged by line " + std::to_string(line.lineNumber) +
                                             " at frame " + std::to_string(line.first) + ", within this line's frames");
            // Frees the chosen slot, so a plug later in the order may take it.
            if (pad.slot >= 0) slots.erase(pad.slot);
            pad.plugged = false;
            pad.unplugLine = line.lineNumber;
        } else {
            line.padController = pad.controller;
            // For "from 5 to 10 pad button p a down" at index 3 this is {10, 3}. An unplug at
            // frame 8 is less than that and is refused; one at frame 10 from a later line is not
            // less and passes.
            const Moment until{line.last, i};
            // Keeps the furthest end, since a later line can finish sooner: after a range of 2 to
            // 20, a use at frame 5 leaves 20 in place.
            if (pad.usedUntil < until) {
                pad.usedUntil = until;
                pad.useLine = line.lineNumber;
            }
        }
    }
    return true;
}

std::string NumberText(double value)
{
    // Whole values print without a fraction, 1970 as "1970". The 1e15 limit keeps the cast within
    // int64_t and sends infinity to to_chars.
    if (value == std::floor(value) && std::fabs(value) < 1e15) return std::to_string(static_cast<int64_t>(value));
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminator, so the string is built from the start of the buffer to the
    // returned end.
    return std::string(buffer, result.ptr);
}

}  // namespace

// An index past the end gives a shared empty string, which lets a check look at a word before it
// has counted them.
const std::string& ScenarioLine::Word(size_t i) const
{
    static const std::string kNone;
    return i < words.size() ? words[i].text : kNone;
}

// Clears words first and returns false only for an unclosed quote; words then holds what came
// before it.
bool Scenario_SplitWords(const std::string& line, std::vector<ScenarioWord>* words)
{
    words->clear();
    size_t i = 0;
    while (i < line.size()) {
        const char ch = line[i];
        // A carriage return counts as blank, so files with CRLF line ends split the same way.
        if (ch == ' ' || ch == '\t' || ch == '\r') {
            ++i;
            continue;
        }
        // Starts a comment only where a word could begin: "a#b" stays one word.
        if (ch == '#') break;
        ScenarioWord word;
        // A quote opens a quoted word only as its first character. An answer with a space is
        // therefore quoted whole, "ok:x y"; with the quote after the colon it would split at the
        // space.
        if (ch == '"') {
            word.quoted = true;
            bool closed = false;
            for (++i; i < line.size(); ++i) {
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                    word.text += line[++i];
                } else if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    word.text += line[i];
                }
            }
            if (!closed) return false;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word.text += line[i++];
        }
        // An empty pair of quotes is pushed too, as a quoted word with no text.
        words->push_back(std::move(word));
    }
    return true;
}

// On false, out may hold the lines read before the fault, so use it only after true. The error
// pointer is written without a test and must not be null.
bool Scenario_Parse(const std::string& text, Scenario* out, std::string* error)
{
    *out = Scenario{};
    int32_t number = 0;
    int32_t clockLine = 0;  // the clock fixed line, 0 while there is none
    size_t start = 0;
    // The <= also visits an empty last line, so an empty text passes through once. When no newline
    // is left, end is the text's size and start becomes one more, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string raw = text.substr(start, end - start);
        start = end + 1;
        ++number;
        auto fail = [&](const std::string& why) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        std::vector<ScenarioWord> words;
        if (!Scenario_SplitWords(raw, &words)) return fail("a quote is not closed");
        // Skipped lines have already been counted, so reported numbers match the file.
        if (words.empty()) continue;

        ScenarioLine line;
        line.lineNumber = number;
        size_t command = 0;
        std::string why;
        const auto frame = [&](const std::string& text, int32_t* out) {
            double d = 0;
            if (!Scenario_ReadNumber(text, kFrameRange, &d, &why)) return false;
            *out = static_cast<int32_t>(d);
            return true;
        };
        // "in <room> ..." counts the frames from the room's latest entry.
        size_t first = 0;
        if (words[0].text == "in" && words.size() >= 2) {
            if (words[1].quoted || words[1].text.empty()) return fail("\"in\" names a room");
            line.room = words[1].text;
            first = 2;
        }
        // Counts from behind an optional "in <room>", so both forms share the tests below.
        const auto word = [&](size_t i) -> const std::string& { return words[first + i].text; };
        const size_t count = words.size() - first;
        // Three words at least, so that a command follows "at <frame>"; the range form needs five
        // for the same reason.
        if (count >= 3 && word(0) == "at") {
            if (!frame(word(1), &line.first)) return fail(why);
            line.last = line.first;
            command = first + 2;
        } else if (count >= 5 && word(0) == "from" && word(2) == "to") {
            if (!frame(word(1), &line.first) || !frame(word(3), &line.last)) return fail(why);
            if (line.last < line.first) return fail("the range ends before it starts");
            command = first + 4;
        } else {
            return fail("a line starts with \"at <frame>\" or \"from <first> to <last>\"");
        }
        // The prefix is dropped, so words[0] is the command and the checks count from there.
        line.words.assign(words.begin() + static_cast<std::ptrdiff_t>(command), words.end());
        const std::string problem = CheckCommand(line);
        if (!problem.empty()) return fail(problem);
        if (line.Command() == "clock") {
            if (clockLine) return fail("the clock is fixed already (line " + std::to_string(clockLine) + ")");
            clockLine = number;
        }
        // Relative frames cannot be compared with absolute ones, so these lines affect neither
        // endFrame nor lastFrame.
        if (line.Relative()) {
            out->relative = true;
        } else {
            // The earliest end wins: ends at 100 and 40 give endFrame 40, whichever is written
            // first.
            if (line.Command() == "end" && (!out->hasEnd || line.first < out->endFrame)) {
                out->hasEnd = true;
                out->endFrame = line.first;
            }
            if (line.last > out->lastFrame) out->lastFrame = line.last;
        }
        out->lines.push_back(std::move(line));
    }
    // A file of blank lines and comments runs nothing, which a test that
    // named the wrong file would take for a pass.
    if (out->lines.empty()) {
        *error = "no line to run (the file is empty, or blank lines and comments only)";
        return false;
    }
    // A room may never be entered: the run needs a frame it ends by.
    if (out->relative && !out->hasEnd) {
        *error = "a scenario with \"in <room>\" lines needs an \"at <frame> end\" line";
        return false;
    }
    // The game ends after the first end line's frame: a line of a later
    // frame would never run, nor the frames of a range past it.
    for (const ScenarioLine& line : out->lines) {
        // A line at the end frame itself passes. With the end at 50, a range of 10 to 60 is
        // refused even though part of it could run.
        if (!out->hasEnd || line.Relative() || line.last <= out->endFrame) continue;
        const std::string frames = line.first == line.last
                                       ? "frame " + std::to_string(line.first) + " comes after"
                                       : "frames " + std::to_string(line.first) + " to " + std::to_string(line.last) +
                                             " run past";
        *error = "line " + std::to_string(line.lineNumber) + ": " + frames + " the end at frame " +
                 std::to_string(out->endFrame);
        return false;
    }
    return FollowPads(out, error);
}

bool Scenario_LooksNumeric(const std::string& text)
{
    // Needed because strtod reads nothing from "" and leaves end on the terminator, which would
    // look like a full match.
    if (text.empty()) return false;
    char* end = nullptr;
    strtod(text.c_str(), &end);
    // The whole text must be used up: "12abc" stops at the "a" and is no number.
    return *end == '\0';
}

// Writes out only on success; on failure it writes error and leaves out as it was.
bool Scenario_ReadNumber(const std::string& text, const ScenarioRange& range, double* out, std::string* error)
{
    if (!Scenario_LooksNumeric(text)) {
        *error = "\"" + text + "\" is not a number for " + range.what;
        return false;
    }
    // strtod sets errno on a range error but does not reset it, and the call inside
    // Scenario_LooksNumeric may just have set it.
    errno = 0;
    const double d = strtod(text.c_str(), nullptr);
    // A number too near 0 to hold (strtod's underflow gives 0, or a value
    // short of its digits) would run the line with a number it does not say.
    if (errno == ERANGE && std::fabs(d) <= DBL_MIN) {
        *error = text + " underflows (too near 0 to hold) for " + range.what;
        return false;
    }
    // Lets a written "inf" or "nan" through where the range allows it. "1e999" also becomes
    // infinity but sets ERANGE, so it goes on to be refused as an overflow.
    if (range.nonFinite && errno != ERANGE && !std::isfinite(d)) {
        *out = d;
        return true;
    }
    // Out of range: overflows (ERANGE), infinities and NaN included.
    if (errno == ERANGE || !(d >= range.min && d <= range.max)) {
        *error = text + " is out of range for " + range.what + " (" + NumberText(range.min) + " to " +
                 NumberText(range.max) + ")";
        return false;
    }
    // Judges the value, not the spelling: "2.0" and "1e3" are whole, "2.5" is not.
    if (range.whole && d != std::floor(d)) {
        *error = text + " is not a whole number for " + range.what;
        return false;
    }
    *out = d;
    return true;
}

bool Scenario_IsInputCommand(const std::string& command)
{
    const CommandRule* rule = FindCommand(command);
    return rule && rule->input;
}

bool Scenario_IsDialogAnswer(const std::string& word)
{
    // rfind from position 0 tests the prefix only. "ok:" with nothing after it is accepted as
    // well.
    return OneOf(word, {"ok", "yes", "no", "cancel"}) || word.rfind("ok:", 0) == 0;
}

bool Scenario_IsClosingLabel(const ScenarioLine& line, size_t i)
{
    // The label must be the last word and "as" unquoted, so a quoted "as" stays a value. The size
    // test comes before words[i] and proves that the index exists.
    return line.Word(i) == "as" && i + 2 == line.words.size() && !line.words[i].quoted;
}

namespace {

// The parts of text between the separators, in order (as many as there are).
std::vector<std::string> SplitAt(const std::string& text, char separator)
{
    // Gives one part more than there are separators, empty ones included: "2024--05" yields
    // "2024", "" and "05", and an empty text yields one empty part.
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

bool Scenario_ReadDate(const std::string& text, int64_t* unixSeconds, std::string* error)
{
    std::string unused;
    std::string& why = error ? *error : unused;
    // Set up front as the message for a wrong shape; a field that fails in the number reader
    // replaces it with a closer one.
    why = "\"" + text + "\" is no date (YYYY-MM-DD, or YYYY-MM-DDTHH:MM:SS, in UTC)";
    std::string body = text;
    if (!body.empty() && body.back() == 'Z') body.pop_back();
    const size_t t = body.find('T');
    if (t == std::string::npos && body.size() != text.size()) return false;  // a "Z" needs a time
    const std::vector<std::string> date = SplitAt(body.substr(0, t), '-');
    // A date alone means midnight.
    const std::vector<std::string> time = t == std::string::npos ? std::vector<std::string>{"0", "0", "0"}
                                                                 : SplitAt(body.substr(t + 1), ':');
    if (date.size() != 3 || time.size() != 3) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Each field through the number reader, in its range; the day's range is its month's.
    double field[6] = {};
    const auto read = [&](int i, const std::string& word, const ScenarioRange& range) {
        return Scenario_ReadNumber(word, range, &field[i], &why);
    };
    // Year and month come first: the day's limit depends on both, and month must be 1 to 12 before
    // it indexes kDays.
    if (!read(0, date[0], {"a year", 1970, 9999, true}) || !read(1, date[1], {"a month", 1, 12, true})) return false;
    const int year = static_cast<int>(field[0]), month = static_cast<int>(field[1]);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const std::string dayOf = "a day of " + date[0] + "-" + date[1];
    // The bool adds one day in a leap February: 2024-02 allows 28 + 1 = 29, while 2023-02 reports
    // a range of 1 to 28.
    if (!read(2, date[2], {dayOf.c_str(), 1, static_cast<double>(kDays[month - 1] + (month == 2 && leap)), true}) ||
        !read(3, time[0], {"an hour", 0, 23, true}) || !read(4, time[1], {"a minute", 0, 59, true}) ||
        !read(5, time[2], {"a second", 0, 59, true}))
        return false;
    // Written as digits only ("+5", "1e1" and " 5" are numbers, not date fields).
    for (const std::string* part : {&date[0], &date[1], &date[2], &time[0], &time[1], &time[2]})
        if (part->find_first_not_of("0123456789") != std::string::npos) return false;
    // Takes back the message set at the top, so a successful read leaves error empty.
    why.clear();
    const int day = static_cast<int>(field[2]), hour = static_cast<int>(field[3]);
    const int minute = static_cast<int>(field[4]), second = static_cast<int>(field[5]);
    // Days from 1970-01-01 to the date (the civil calendar, proleptic).
    const int y = year - (month <= 2);
    // The year starts in March here, which puts the leap day last. y is at least 1969, so plain
    // division rounds down as needed.
    const int era = y / 400;
    const int yoe = y - era * 400;
    // Days since 1 March. April is month 1 in this count: (153 * 1 + 2) / 5 = 31, the length of
    // March.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Checked on 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306 and doe = 134685 + 92 - 3 +
    // 306 = 135080, so days = 584388 + 135080 - 719468 = 0.
    const int64_t days = int64_t{era} * 146097 + doe - 719468;
    *unixSeconds = days * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}
