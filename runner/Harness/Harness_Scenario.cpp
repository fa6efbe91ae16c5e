#include "Harness/Harness_Scenario.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool ParseFrame(const std::string& text, int32_t* out)
{
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long n = strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || n < 0 || n > INT32_MAX) return false;
    *out = static_cast<int32_t>(n);
    return true;
}

bool IsNumber(const std::string& text)
{
    if (text.empty()) return false;
    char* end = nullptr;
    strtod(text.c_str(), &end);
    return *end == '\0';
}

bool OneOf(const std::string& word, std::initializer_list<const char*> choices)
{
    for (const char* c : choices)
        if (word == c) return true;
    return false;
}

// What is wrong with the command's words, or "" when nothing is.
std::string CheckCommand(const ScenarioLine& line)
{
    const std::string& c = line.Command();
    const size_t n = line.words.size();
    if (c == "room") {
        if (n == 2 || (n == 3 && line.Word(2) == "empty")) return "";
        return "usage: room <room> [empty]";
    }
    if (c == "create") {
        if (n < 4 || !IsNumber(line.Word(2)) || !IsNumber(line.Word(3)))
            return "usage: create <object> <x> <y> [depth <d>] [as <label>]";
        for (size_t i = 4; i < n; i += 2) {
            if (i + 1 >= n || !OneOf(line.Word(i), {"depth", "as"}))
                return "usage: create <object> <x> <y> [depth <d>] [as <label>]";
            if (line.Word(i) == "depth" && !IsNumber(line.Word(i + 1))) return "depth is not a number";
        }
        return "";
    }
    if (c == "call") {
        if (n < 2) return "usage: call <name> [self <target>] [other <target>] [args <value>...] [as <label>]";
        for (size_t i = 2; i < n;) {
            const std::string& w = line.Word(i);
            if (w == "args") {
                // Values up to a closing "as <label>".
                for (++i; i < n && !(line.Word(i) == "as" && i + 2 == n && !line.words[i].quoted); ++i) {}
            } else if (OneOf(w, {"self", "other", "as"}) && i + 1 < n) {
                i += 2;
            } else {
                return "usage: call <name> [self <target>] [other <target>] [args <value>...] [as <label>]";
            }
        }
        return "";
    }
    if (c == "set" || c == "get") {
        const size_t want = c == "set" ? 3 : 2;
        const std::string& place = line.Word(1);
        const size_t dot = place.rfind('.');
        if (n != want || dot == std::string::npos || dot == 0 || dot + 1 == place.size())
            return c == "set" ? "usage: set <target>.<variable> <value>" : "usage: get <target>.<variable>";
        return "";
    }
    if (c == "key") {
        if (n == 3 && OneOf(line.Word(1), {"press", "hold", "release"})) return "";
        return "usage: key press|hold|release <key>";
    }
    if (c == "mouse") {
        const std::string& a = line.Word(1);
        if (a == "move" && n == 4 && IsNumber(line.Word(2)) && IsNumber(line.Word(3))) return "";
        if (OneOf(a, {"press", "hold", "release"}) && n == 3 && OneOf(line.Word(2), {"left", "right", "middle"}))
            return "";
        if (a == "wheel" && n == 3 && OneOf(line.Word(2), {"up", "down"})) return "";
        return "usage: mouse move <x> <y> | mouse press|hold|release left|right|middle | mouse wheel up|down";
    }
    if (c == "pad") {
        const std::string& a = line.Word(1);
        if (a == "plug" && (n == 4 || (n == 5 && IsNumber(line.Word(4)))) &&
            OneOf(line.Word(3), {"controller", "joystick"}))
            return "";
        if (a == "unplug" && n == 3) return "";
        if (a == "button" && n == 5 && OneOf(line.Word(4), {"down", "up"})) return "";
        if (a == "axis" && n == 5 && IsNumber(line.Word(4))) return "";
        return "usage: pad plug <pad> controller|joystick [<slot>] | pad unplug <pad> | pad button <pad> <button> down|up | "
               "pad axis <pad> <axis> <value>";
    }
    if (c == "dialog") return n == 2 ? "" : "usage: dialog <answer>";
    if (c == "seed") return n == 2 && IsNumber(line.Word(1)) ? "" : "usage: seed <number>";
    if (c == "dump") {
        const std::string& a = line.Word(1);
        if (n == 2 && OneOf(a, {"room", "counts", "particles", "containers", "voices", "draws", "dialogs"})) return "";
        if (a == "vars" && n >= 3) return "";
        return "usage: dump room|counts|particles|containers|voices|draws|dialogs | dump vars <target> [<variable>...]";
    }
    if (c == "end") return n == 1 ? "" : "usage: end";
    return "unknown command \"" + c + "\"";
}

}  // namespace

const std::string& ScenarioLine::Word(size_t i) const
{
    static const std::string kNone;
    return i < words.size() ? words[i].text : kNone;
}

bool Scenario_SplitWords(const std::string& line, std::vector<ScenarioWord>* words)
{
    words->clear();
    size_t i = 0;
    while (i < line.size()) {
        const char ch = line[i];
        if (ch == ' ' || ch == '\t' || ch == '\r') {
            ++i;
            continue;
        }
        if (ch == '#') break;
        ScenarioWord word;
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
        words->push_back(std::move(word));
    }
    return true;
}

bool Scenario_Parse(const std::string& text, Scenario* out, std::string* error)
{
    *out = Scenario{};
    int32_t number = 0;
    size_t start = 0;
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
        if (words.empty()) continue;

        ScenarioLine line;
        line.lineNumber = number;
        size_t command = 0;
        if (words[0].text == "at" && words.size() >= 3) {
            if (!ParseFrame(words[1].text, &line.first)) return fail("\"" + words[1].text + "\" is not a frame");
            line.last = line.first;
            command = 2;
        } else if (words[0].text == "from" && words.size() >= 5 && words[2].text == "to") {
            if (!ParseFrame(words[1].text, &line.first)) return fail("\"" + words[1].text + "\" is not a frame");
            if (!ParseFrame(words[3].text, &line.last)) return fail("\"" + words[3].text + "\" is not a frame");
            if (line.last < line.first) return fail("the range ends before it starts");
            command = 4;
        } else {
            return fail("a line starts with \"at <frame>\" or \"from <first> to <last>\"");
        }
        line.words.assign(words.begin() + static_cast<std::ptrdiff_t>(command), words.end());
        const std::string problem = CheckCommand(line);
        if (!problem.empty()) return fail(problem);
        if (line.Command() == "end") out->hasEnd = true;
        if (line.last > out->lastFrame) out->lastFrame = line.last;
        out->lines.push_back(std::move(line));
    }
    return true;
}
