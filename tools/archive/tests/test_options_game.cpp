// The options screen, the key names, the music controller and the gamepad
// navigation in the game program, driven by harness scenarios. Until the
// save data is loaded at start-up, each scenario sets the twelve globals of
// "controls.dat" and the test writes the file into the save area first. The
// options room is entered at frame 0; its curtain rests from frame 116, so
// the controls answer from kReady on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "Harness_TestSupport.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_Base64.h"
#include "Support/Support_DSSecure.h"

using namespace harness_test;

namespace {

// Fourteen frames past the one the curtain rests at. The options tests count their steps from here
// as c + n, so a change moves a whole scenario at once; frames written as plain numbers, such as
// the pad button at 130, do not move with it.
constexpr int kReady = 130;

// Key codes are strings and volumes are numbers, as the tests expect to read them back. Tests swap
// single entries by matching this exact text, "Music Volume":1.0 for one: with another spelling
// here the replacement finds nothing and the file silently stays fresh. Green on 97 is relied on
// as well, as the key that duplicates are made with.
const char* const kFreshControls =
    R"({"White Button":"32","Green Button":"97","Yellow Button":"98","Red Button":"99","Up Button":"87",)"
    R"("Down Button":"83","Left Button":"65","Right Button":"68","Laser Button":"70","Powerup Button":"101",)"
    R"("Music Volume":1.0,"SFX Volume":0.75})";

std::string F(int frame) { return std::to_string(frame); }

// The twelve globals as a fresh "controls.dat" holds them, at frame 0.
std::string Globals(double music = 1, double sfx = 0.75)
{
    // %.17g writes enough digits to read back the very same double, so exact comparisons hold. The
    // fixed text takes 58 characters and each number at most 24, so 106 and the terminator fit in
    // the 128.
    char volumes[128];
    snprintf(volumes, sizeof volumes, "at 0 set global.music_volume %.17g\nat 0 set global.sfx_volume %.17g\n", music,
             sfx);
    return DefaultBindings(0) + volumes;
}

// A click at a room position (the window shows the room one to one): the
// press is seen by the steps of frame `frame`.
std::string ClickAt(int frame, double x, double y)
{
    // The move goes in one frame ahead, so the pointer already rests on the target when the press
    // is seen. That needs a frame of 1 or later, and a click in the next frame would move the
    // pointer in the frame of this press.
    return "at " + F(frame - 1) + " mouse move " + std::to_string(x) + " " + std::to_string(y) + "\nat " + F(frame) +
           " mouse press left\n";
}

// Readers over the output lines of one run. They hold no state and scan the lines anew at each
// call, which is why Run can fill in just the ScenarioRun part. What was not found comes back as
// "(none)", NAN, an empty string, an empty list or 0, so a failed lookup shows in the test's own
// expectation instead of a crash.
struct OptionsRun : ScenarioRun {
    // Every "get" of the target.variable by frame, as JSON text (an object's
    // values with their brackets stripped: one instance, one value).
    std::map<int, std::string> Got(const std::string& what) const
    {
        std::map<int, std::string> found;
        // The lazy group leaves a closing bracket to the optional one after it: "values":[861.75]
        // gives 861.75, and "value":"75" gives "75" with its quotes. The name goes into the
        // pattern unescaped, so the dot in global.dvc stands for any character. With two reads of
        // one name in a frame, the later line wins.
        const std::regex get(R"re(^\{"frame":(\d+),"get":")re" + what + R"re(","values?":\[?(.*?)\]?\}$)re");
        std::smatch m;
        for (const std::string& line : lines)
            if (std::regex_match(line, m, get)) found[std::stoi(m[1])] = m[2];
        return found;
    }
    std::string At(const std::string& what, int frame) const
    {
        // The text is raw JSON, so a string keeps its quotes: a key held as the string "75" can be
        // told from the number 75, which matters because bindings are strings.
        const auto all = Got(what);
        const auto it = all.find(frame);
        return it == all.end() ? "(none)" : it->second;
    }
    double Number(const std::string& what, int frame) const
    {
        const std::string text = At(what, frame);
        // NAN equals nothing, itself included, so EXPECT_EQ and EXPECT_NEAR both fail on a value
        // that was not read or is a string. Other text that is no number, such as null, makes stod
        // throw.
        return text == "(none)" || text.empty() || text[0] == '"' ? NAN : std::stod(text);
    }
    // The dump line of that kind at that frame ("" when none).
    std::string Dump(const std::string& kind, int frame) const
    {
        // The comma after the number keeps frame 13 from matching a line of frame 130. rfind from
        // position 0 tests the start of the line alone, and the first such line is taken.
        const std::string head = "{\"frame\":" + F(frame) + ",\"" + kind + "\":";
        for (const std::string& line : lines)
            if (line.rfind(head, 0) == 0) return line;
        return "";
    }
    std::string Room(int frame) const
    {
        std::smatch m;
        // Kept in a variable of its own, as the match holds iterators into the searched string and
        // is read after the search. The regex iterators in Texts and Voices need their line to
        // live on in the same way.
        const std::string line = Dump("room", frame);
        return std::regex_search(line, m, std::regex(R"re("name":"([^"]*)")re")) ? m[1].str() : "";
    }
    int CountOf(const std::string& object, int frame) const
    {
        const std::string line = Dump("counts", frame);
        // The quotes on both sides keep out objects whose names merely contain this one. stoi
        // stops at the first character after the digits. The result is 0 both when the dump does
        // not list the object and when the frame has no dump.
        const std::string key = "\"" + object + "\":";
        const size_t at = line.find(key);
        return at == std::string::npos ? 0 : std::stoi(line.substr(at + key.size()));
    }
    // The text entries drawn at that frame: text -> its colour, by position "x,y".
    std::map<std::string, std::pair<std::string, double>> Texts(int frame) const
    {
        std::map<std::string, std::pair<std::string, double>> found;
        const std::string line = Dump("draws", frame);
        // [^}]*? skips the fields between y and colour without leaving the entry. The map's key is
        // the position as the dump spells it, so a lookup of "192,160" needs the coordinates
        // printed without decimals. Of two texts at one position the later one stays.
        const std::regex entry(R"re(\{"text":"([^"]*)","font":"[^"]*","x":([-0-9.e]+),"y":([-0-9.e]+),[^}]*?"colour":([0-9]+))re");
        for (std::sregex_iterator it(line.begin(), line.end(), entry), end; it != end; ++it)
            found[(*it)[2].str() + "," + (*it)[3].str()] = {(*it)[1].str(), std::stod((*it)[4].str())};
        return found;
    }
    // The voices at that frame: {id, sound, gain}.
    struct Voice {
        // Tells one start of a sound from another start of the same sound. ByAge and Newest take a
        // higher id as a later start.
        long id;
        std::string sound;
        double gain;
    };
    std::vector<Voice> Voices(int frame) const
    {
        std::vector<Voice> found;
        const std::string line = Dump("voices", frame);
        const std::regex entry(R"re(\{"id":(\d+),"sound":"([^"]*)","gain":([-0-9.e]+))re");
        for (std::sregex_iterator it(line.begin(), line.end(), entry), end; it != end; ++it)
            found.push_back({std::stol((*it)[1]), (*it)[2], std::stod((*it)[3])});
        return found;
    }
    // The voices in the order they were started.
    std::vector<Voice> ByAge(int frame) const
    {
        std::vector<Voice> found = Voices(frame);
        std::sort(found.begin(), found.end(), [](const Voice& a, const Voice& b) { return a.id < b.id; });
        return found;
    }
    Voice Newest(int frame) const
    {
        const auto all = ByAge(frame);
        return all.empty() ? Voice{-1, "", NAN} : all.back();
    }
    std::vector<Voice> VoicesOf(int frame, const std::string& sound) const
    {
        std::vector<Voice> found;
        for (const Voice& v : Voices(frame))
            if (v.sound == sound) found.push_back(v);
        return found;
    }
};

// A test may put its own "controls.dat" in place, calls Run, then reads the file back through
// Stored or Contents. The runs of one test share the folder, so what one run saved is what the
// next one loads unless the test removes the file in between.
class OptionsGame : public GameHarness {
protected:
    std::filesystem::path ControlsPath() const { return folder.Path() / "save" / "Pyrel" / "controls.dat"; }
    // "controls.dat" in the save area, in the secure form, holding the JSON object.
    void WriteControls(const std::string& json) const
    {
        // The game has not run in this folder yet, so the save area may not exist, and opening the
        // stream would not create it.
        std::filesystem::create_directories(ControlsPath().parent_path());
        // The header belongs to this function and goes back through MEM_FREE once written.
        // ASSERT_NE needs a function that returns void, and a failure leaves this function but not
        // the test that called it.
        char* header = DSMap_SecureHeader();
        ASSERT_NE(header, nullptr);
        // The JSON is encoded with its terminating zero (size + 1), which ReadControls takes off
        // again. Both the header and the body are streamed as C strings, so each is written up to
        // its own terminator.
        std::vector<char> body(Base64_EncodedSize(json.size() + 1));
        Base64_Encode(json.c_str(), json.size() + 1, body.data());
        std::ofstream(ControlsPath(), std::ios::binary) << header << body.data();
        MEM_FREE(header);
    }
    // The JSON text of "controls.dat" ("" when it is missing or not this machine's).
    std::string ReadControls() const
    {
        const std::string text = program_test::ReadAll(ControlsPath().string());
        // The length is tested first: the header check and the offset behind the header both need
        // at least that many characters. Tests see "" for a missing file, a short one and one with
        // a header this machine does not accept.
        if (text.size() < kSecureHeaderLength || !DSMap_CheckSecureHeader(text.c_str())) return "";
        std::vector<uint8_t> out(Base64_DecodedCapacity(text.size()));
        const size_t n = Base64_Decode(text.c_str() + kSecureHeaderLength, out.size(), out.data(), true);
        // Drops one terminating zero if there is one, so the text compares as plain JSON. The test
        // of n keeps an empty result from reading the byte before the buffer.
        return std::string(reinterpret_cast<const char*>(out.data()), n > 0 && out[n - 1] == 0 ? n - 1 : n);
    }
    // The file's keys and values, numbers read as numbers: the start-up
    // writes the file again in its own form, with the same contents.
    static std::map<std::string, std::string> Contents(const std::string& json)
    {
        std::map<std::string, std::string> keys;
        const std::regex entry(R"re("([^"]*)"\s*:\s*("[^"]*"|[-0-9.eE]+))re");
        for (std::sregex_iterator it(json.begin(), json.end(), entry), end; it != end; ++it) {
            const std::string value = (*it)[2];
            // Numbers go through stod and back, so 1.0 and 1 both become "1.000000" and compare
            // equal, to six decimals. Strings keep their quotes, so a binding written as a number
            // would differ from one written as a string.
            keys[(*it)[1]] = value[0] == '"' ? value : std::to_string(std::stod(value));
        }
        return keys;
    }
    // A key's value in the file as JSON text ("\"75\"", "0.75").
    std::string Stored(const std::string& key) const
    {
        const std::string json = ReadControls();
        std::smatch m;
        // An unreadable file gives empty JSON and so "(none)" as well. Callers that pass the
        // result to stod then get an exception, which fails the test.
        return std::regex_search(json, m, std::regex("\"" + key + R"re("\s*:\s*("[^"]*"|[-0-9.eE]+))re")) ? m[1].str()
                                                                                                          : "(none)";
    }
    // The file written fresh, the globals set, rm_Options entered, then the body.
    OptionsRun Run(const std::string& body, const std::string& prelude = "")
    {
        // Written only if the test has not put a file there, so a call of WriteControls before Run
        // stands. For the same reason a second Run in one test starts from the file the first one
        // left.
        if (!std::filesystem::exists(ControlsPath())) WriteControls(kFreshControls);
        OptionsRun r;
        // The cast assigns the base part and leaves the readers as they are. A prelude replaces
        // the whole default start, the globals and the room entry alike, so it has to bring
        // whatever of the two the test needs. The null driver lets OpenAL Soft run without a sound
        // device.
        static_cast<ScenarioRun&>(r) = RunScenario(PYREL_EXE_PATH, {}, folder,
                                                   prelude.empty() ? Globals() + "at 0 room rm_Options\n" + body
                                                                   : prelude + body,
                                                   {"ALSOFT_DRIVERS=null"});
        // These are EXPECTs because an ASSERT cannot stand in a function that returns a value. A
        // test therefore goes on after a failed run, and its later checks may fail only as a
        // result.
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        EXPECT_EQ(r.run.output.find("ERROR!!!"), std::string::npos) << r.run.output;
        return r;
    }
};

// ---- key names --------------------------------------------------------------------------------

TEST_F(OptionsGame, KeyNamesNameTheTableTheDigitsAndTheLettersOnly)
{
    // The pairs show two ways of matching. The named keys go by their exact text: "32" is
    // SPACEBAR, while "032", " 32" and the number 32 are not. Digits and letters go by value:
    // "65", "065" and the number 65 are all A. Each range is tested at its ends and just outside
    // them: 48 to 57, and 64 to 90, where 64 gives "@".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"32\"", "SPACEBAR"}, {"\"9\"", "TAB"},      {"\"105\"", "NUMPAD 9"},   {"\"165\"", "RIGHT ALT"},
        {"\"999\"", "DUPLICATE"}, {"\"48\"", "0"},     {"\"57\"", "9"},           {"\"64\"", "@"},
        {"\"65\"", "A"},        {"\"90\"", "Z"},        {"\"065\"", "A"},          {"\"47\"", "INVALID KEY"},
        {"\"58\"", "INVALID KEY"}, {"\"63\"", "INVALID KEY"}, {"\"91\"", "INVALID KEY"}, {"\"112\"", "INVALID KEY"},
        {"\"27\"", "INVALID KEY"}, {"\"8\"", "INVALID KEY"}, {"\"16\"", "INVALID KEY"}, {"\"186\"", "INVALID KEY"},
        {"\"\"", "INVALID KEY"}, {"\"abc\"", "INVALID KEY"}, {"\"032\"", "INVALID KEY"}, {"\" 32\"", "INVALID KEY"},
        {"32", "INVALID KEY"},  {"999", "INVALID KEY"}, {"65", "A"},
    };
    std::string scenario;
    for (const auto& c : cases) scenario += "at 1 call keyToName args " + c.first + "\n";
    const OptionsRun r = Run(scenario + "at 2 end\n", "at 0 room rm_Menu empty\n");
    std::vector<std::string> results;
    for (const std::string& line : With(r, "call")) {
        std::smatch m;
        if (std::regex_search(line, m, std::regex(R"re("result":"([^"]*)")re"))) results.push_back(m[1]);
    }
    // Results are paired with cases by position, since the calls run in the order they were
    // written. A missing result would shift all that follow, so the count has to hold before the
    // comparison starts.
    ASSERT_EQ(results.size(), cases.size()) << r.run.output;
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(results[i], cases[i].second) << cases[i].first;
}

// ---- rebinding and leaving ------------------------------------------------------------------

TEST_F(OptionsGame, WhiteRebindToKIsShownSavedWithTheVolumesAndUsed)
{
    // The file says 0.5 while Run's default start sets the global to 1. The 0.5 found in the file
    // at the end therefore shows that saving the bindings kept the stored volume and did not write
    // the global over it.
    WriteControls(std::regex_replace(kFreshControls, std::regex("\"Music Volume\":1.0"), "\"Music Volume\":0.5"));
    const int c = kReady;
    const OptionsRun r = Run(ClickAt(c, 60, 160) + "at " + F(c + 2) + " key press K\n" +
                             "at " + F(c + 3) + " get con_Options.white_key\n" + "at " + F(c + 4) + " dump draws\n" +
                             "at " + F(c + 4) + " call screen_save args \"options.png\"\n" + "at " + F(c + 6) +
                             " key press vk_escape\n" + "at " + F(c + 8) + " dump room\n" + "at " + F(c + 8) +
                             " get global.white_button\n");
    // 75 is the code of K, held as a string like the other bindings. So far it is in the screen's
    // own copy; the global is read after Escape has led back to the menu.
    EXPECT_EQ(r.At("con_Options.white_key", c + 3), "\"75\"");
    const auto texts = r.Texts(c + 4);
    ASSERT_TRUE(texts.count("192,160")) << r.Dump("draws", c + 4);
    EXPECT_EQ(texts.at("192,160").first, "K");
    EXPECT_EQ(texts.at("192,224").first, "NUMPAD 1");
    EXPECT_GT(std::filesystem::file_size(folder.Path() / "save" / "Pyrel" / "options.png"), 1000u);
    EXPECT_EQ(r.Room(c + 8), "rm_Menu");
    EXPECT_EQ(r.At("global.white_button", c + 8), "\"75\"");
    EXPECT_EQ(Stored("White Button"), "\"75\"");
    EXPECT_EQ(Stored("Green Button"), "\"97\"");
    EXPECT_EQ(std::stod(Stored("Music Volume")), 0.5);
    EXPECT_EQ(std::stod(Stored("SFX Volume")), 0.75);
}

TEST_F(OptionsGame, CapturesKeepTheSideOfModifiersAndTheKeypadAndRefuseFunctionKeys)
{
    struct Row {
        // The name given to the harness, then the code captured, the name shown, and whether
        // Escape is then accepted. The last field also decides the colour of the name and what the
        // file holds afterwards.
        const char* key;
        const char* code;
        const char* name;
        bool leaves;
    };
    const Row rows[] = {{"161", "\"161\"", "RIGHT SHIFT", true},
                        {"97", "\"97\"", "NUMPAD 1", true},
                        {"vk_f1", "\"112\"", "INVALID KEY", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        // The row before may have saved its own binding. Without the removal Run would keep that
        // file, and the expected "97" of the refused row would not be sure to come from a fresh
        // start.
        std::filesystem::remove(ControlsPath());
        // Green is rebound: it holds numpad 1 already.
        const int c = kReady;
        const OptionsRun r = Run(ClickAt(c, 60, 224) + "at " + F(c + 2) + " key press " + row.key + "\n" + "at " +
                                 F(c + 3) + " get con_Options.green_key\n" + "at " + F(c + 4) + " dump draws\n" +
                                 "at " + F(c + 6) + " key press vk_escape\nat " + F(c + 8) + " dump room\n");
        EXPECT_EQ(r.At("con_Options.green_key", c + 3), row.code);
        const auto texts = r.Texts(c + 4);
        ASSERT_TRUE(texts.count("192,224"));
        EXPECT_EQ(texts.at("192,224").first, row.name);
        // 16777215 is 0xFFFFFF, white, for a key that can be saved; 255 marks the name of one that
        // cannot.
        EXPECT_EQ(texts.at("192,224").second, row.leaves ? 16777215 : 255);
        EXPECT_EQ(r.Room(c + 8), row.leaves ? "rm_Menu" : "rm_Options");
        // In the refused row F1 stays in the screen's copy, while the file still has the "97" it
        // started with.
        EXPECT_EQ(Stored("Green Button"), row.leaves ? row.code : "\"97\"");
    }
}

TEST_F(OptionsGame, DuplicatesAreMarkedAndRefusedWhileEscapeIsHeld)
{
    const int c = kReady;
    // White takes green's key, and one frame after the capture both copies turn into "999".
    // Rebinding white to J then mends white alone: green's own code was overwritten by the mark,
    // so green stays "999" and Escape has something to refuse.
    std::string s = ClickAt(c, 60, 160) + "at " + F(c + 2) + " key press 97\n" + "at " + F(c + 3) +
                    " get con_Options.white_key\nat " + F(c + 4) + " get con_Options.white_key\nat " + F(c + 4) +
                    " get con_Options.green_key\n" + ClickAt(c + 6, 60, 160) + "at " + F(c + 8) + " key press J\n" +
                    "at " + F(c + 10) + " get con_Options.white_key\nat " + F(c + 10) + " get con_Options.green_key\n";
    const int h = c + 20;
    s += "at " + F(h) + " key hold vk_escape\nat " + F(h + 60) + " key release vk_escape\n";
    // Sixty frames, each with its own dumps, so the count can be checked step by step: the first
    // frame after the hold begins expects 1 pop-up, the last expects 60.
    for (int f = h + 1; f <= h + 60; ++f) s += "at " + F(f) + " dump counts\nat " + F(f) + " dump voices\n";
    s += "at " + F(h + 61) + " dump room\n" + ClickAt(h + 70, 300, 440) + "at " + F(h + 72) + " dump counts\n";
    const OptionsRun r = Run(s);
    EXPECT_EQ(r.At("con_Options.white_key", c + 3), "\"97\"");
    EXPECT_EQ(r.At("con_Options.white_key", c + 4), "\"999\"");
    EXPECT_EQ(r.At("con_Options.green_key", c + 4), "\"999\"");
    EXPECT_EQ(r.At("con_Options.white_key", c + 10), "\"74\"");
    EXPECT_EQ(r.At("con_Options.green_key", c + 10), "\"999\"");
    // The refusal each held step: one more pop-up and a new error voice.
    std::set<long> voiceIds;
    for (int f = h + 1; f <= h + 60; ++f) {
        EXPECT_EQ(r.CountOf("obj_PopUpMessage", f), f - h) << f;
        for (const auto& v : r.VoicesOf(f, "snd_InvalidCommand")) voiceIds.insert(v.id);
    }
    // A voice shows up in the dumps of several frames, so the set counts starts, not sightings.
    // One start of the sixty may go unseen.
    EXPECT_GE(voiceIds.size(), 59u);
    EXPECT_EQ(r.Room(h + 61), "rm_Options");
    // A single left press has cleared the whole pile of sixty pop-ups.
    EXPECT_EQ(r.CountOf("obj_PopUpMessage", h + 72), 0);
    EXPECT_EQ(Contents(ReadControls()), Contents(kFreshControls)) << "the file holds what it held";
}

TEST_F(OptionsGame, AnEqualPairNotMarkedYetIsRefusedToo)
{
    // White captures numpad 1 and Escape comes in the next step, before
    // the controller's mark reaches the copies' array.
    const int c = kReady;
    // In the duplicates test the copies still show "97" one frame after the capture and "999" the
    // frame after that. Escape comes in the first of the two, so the refusal has to compare the
    // keys themselves and cannot lean on the mark.
    const OptionsRun r = Run(ClickAt(c, 60, 160) + "at " + F(c + 2) + " key press 97\nat " + F(c + 3) +
                             " key press vk_escape\nat " + F(c + 5) + " dump room\nat " + F(c + 5) +
                             " get global.white_button\n");
    EXPECT_EQ(r.Room(c + 5), "rm_Options");
    EXPECT_EQ(r.At("global.white_button", c + 5), "\"32\"");
}

TEST_F(OptionsGame, OneButtonListensAtATime)
{
    const int c = kReady;
    // The click on green while white listens must be refused, with its sound played once, and
    // leave white listening. A second click on white then ends the listening, so that the last
    // part starts with no button waiting for a key.
    const OptionsRun r = Run(
        ClickAt(c, 60, 160) + ClickAt(c + 3, 60, 224) + "at " + F(c + 5) + " get obj_white_select.listen\nat " +
        F(c + 5) + " get obj_green_select.listen\nat " + F(c + 5) + " dump voices\n" + ClickAt(c + 8, 60, 160) +
        "at " + F(c + 9) + " get obj_white_select.listen\n" +
        // A key in the step of the click that starts listening.
        "at " + F(c + 14) + " mouse move 60 288\nat " + F(c + 15) + " mouse press left\nat " + F(c + 15) +
        " key press M\nat " + F(c + 16) + " get con_Options.yellow_key\nat " + F(c + 16) +
        " get con_Options.white_key\nat " + F(c + 16) + " get obj_yellow_select.listen\n");
    EXPECT_EQ(r.Number("obj_white_select.listen", c + 5), 1);
    EXPECT_EQ(r.Number("obj_green_select.listen", c + 5), 0);
    EXPECT_EQ(r.VoicesOf(c + 5, "snd_Duh").size(), 1u) << r.Dump("voices", c + 5);
    EXPECT_EQ(r.Number("obj_white_select.listen", c + 9), 0);
    EXPECT_EQ(r.At("con_Options.white_key", c + 16), "\"32\"");
    // The click and the key M (77) arrive in one step: the button starts to listen, takes the key
    // and stops, all at once. White, which listened earlier, must keep its "32".
    EXPECT_EQ(r.At("con_Options.yellow_key", c + 16), "\"77\"");
    EXPECT_EQ(r.Number("obj_yellow_select.listen", c + 16), 0);
}

TEST_F(OptionsGame, ResetPutsTheDefaultsInTheCopiesAndBackSavesThem)
{
    WriteControls(std::regex_replace(kFreshControls, std::regex("\"Up Button\":\"87\""), "\"Up Button\":\"73\""));
    const int c = kReady;
    // The line for the up button has to come after Globals, which sets the default 87: the later
    // set wins. File and global then both say 73, so an 87 further on can only come from the
    // reset.
    std::string prelude = Globals() + "at 0 set global.up_button \"73\"\nat 0 room rm_Options\n";
    // No first: nothing changes. Then two reset clicks: two pop-ups; Yes
    // while White listens.
    const std::string body =
        ClickAt(c, 795, 412) + "at " + F(c + 1) + " dump counts\n" + ClickAt(c + 3, 581, 240) + "at " + F(c + 4) +
        " dump counts\nat " + F(c + 4) + " get con_Options.up_key\n" + ClickAt(c + 6, 795, 412) +
        ClickAt(c + 8, 795, 412) + "at " + F(c + 9) + " dump counts\n" + ClickAt(c + 11, 60, 160) +
        ClickAt(c + 13, 379, 240) + "at " + F(c + 14) + " dump counts\nat " + F(c + 15) +
        " get con_Options.up_key\nat " + F(c + 15) + " get obj_white_select.listen\nat " + F(c + 16) + " key press vk_escape\nat " + F(c + 18) +
        " dump room\n";
    // The file is read after the run, so the stored 87 covers the whole path: Yes puts the default
    // in the copies, and Escape, which leads to the menu, saves them.
    const OptionsRun r = Run(body, prelude);
    EXPECT_EQ(r.CountOf("obj_PopUpSelect_Reset", c + 1), 1);
    EXPECT_EQ(r.CountOf("obj_Select_Reset_Yes", c + 1), 1);
    EXPECT_EQ(r.CountOf("obj_PopUpSelect_Reset", c + 4), 0);
    EXPECT_EQ(r.At("con_Options.up_key", c + 4), "\"73\"");
    EXPECT_EQ(r.CountOf("obj_PopUpSelect_Reset", c + 9), 2);
    // Both Yes buttons lie under the pointer: each closes its own pop-up.
    EXPECT_EQ(r.CountOf("obj_PopUpSelect_Reset", c + 14), 0);
    EXPECT_EQ(r.At("con_Options.up_key", c + 15), "\"87\"");
    // Yes also ends white's listening. Otherwise the Escape that follows would come while a button
    // still waits for a key.
    EXPECT_EQ(r.Number("obj_white_select.listen", c + 15), 0);
    EXPECT_EQ(r.Room(c + 18), "rm_Menu");
    EXPECT_EQ(Stored("Up Button"), "\"87\"");
}

// ---- sliders ----------------------------------------------------------------------------------

TEST_F(OptionsGame, TheMusicKnobStoresItsVolumeEachHeldStepAndTheMusicFollows)
{
    WriteControls(std::regex_replace(kFreshControls, std::regex("\"Music Volume\":1.0"), "\"Music Volume\":0.75"));
    const int c = kReady;
    // The press lands on the knob, then the pointer goes to y 300, off the track: the drag must go
    // on by x alone while the button is held.
    std::string s = "at 1 set con_Music.play_song 1\n" + std::string("at ") + F(c - 1) +
                    " get obj_Slider_Music.x\nat " + F(c - 1) + " mouse move 862 267\nat " + F(c) +
                    " mouse hold left\nat " + F(c + 1) + " mouse move 700 300\n";
    for (int f = c + 1; f <= c + 8; ++f) s += "at " + F(f) + " get global.music_volume\nat " + F(f) + " dump voices\n";
    // x 500 and x 1000 lie beyond the two ends of the track, 663 and 928, and must give exactly 0
    // and 1. The pointer then returns to 700 before the release, so the later checks have a value
    // between the ends to look for.
    s += "at " + F(c + 9) + " mouse move 500 267\nat " + F(c + 11) + " get global.music_volume\nat " + F(c + 11) +
         " mouse move 1000 267\nat " + F(c + 13) + " get global.music_volume\nat " + F(c + 13) +
         " mouse move 700 267\nat " + F(c + 15) + " mouse release left\nat " + F(c + 17) +
         " get global.music_volume\n" +
         // A press on the track away from the knob.
         ClickAt(c + 20, 800, 267) + "at " + F(c + 22) + " get global.music_volume\nat " + F(c + 22) +
         " get obj_Slider_Music.x\n";
    const OptionsRun r = Run(s, Globals(0.75) + "at 0 room rm_Options\n");
    // The track is 265 wide and ends at 928, so a volume of 0.75 puts the knob at 928 - 265 * 0.25
    // = 861.75. That is why the press goes to 862.
    EXPECT_EQ(r.Number("obj_Slider_Music.x", c - 1), 861.75);
    // The inverse of the knob's position: 37 / 265, about 0.14.
    const double dragged = (700.0 - 663) / 265;
    for (int f = c + 2; f <= c + 8; ++f) EXPECT_NEAR(r.Number("global.music_volume", f), dragged, 1e-12) << f;
    EXPECT_EQ(r.Number("global.music_volume", c + 11), 0);
    EXPECT_EQ(r.Number("global.music_volume", c + 13), 1);
    EXPECT_NEAR(r.Number("global.music_volume", c + 17), dragged, 1e-12);
    EXPECT_NEAR(r.Number("global.music_volume", c + 22), dragged, 1e-12);
    // The press at 800 hit the track but not the knob, so neither the volume nor the knob moved.
    EXPECT_EQ(r.Number("obj_Slider_Music.x", c + 22), 700);
    EXPECT_NEAR(std::stod(Stored("Music Volume")), dragged, 1e-6);
    EXPECT_EQ(std::stod(Stored("SFX Volume")), 0.75);
    EXPECT_EQ(Stored("White Button"), "\"32\"");
    // The playing track's gain closes 1/12 of the gap each step.
    std::vector<double> gains;
    for (int f = c + 4; f <= c + 8; ++f) {
        const auto music = r.Voices(f);
        ASSERT_FALSE(music.empty()) << f;
        gains.push_back(r.Newest(f).gain);
    }
    // Each gain is checked against the one before, so the frame in which the fade began does not
    // matter. From 0.75, for example, the gap to 0.1396 is 0.6104, and one step later it should be
    // 0.5595.
    for (size_t i = 1; i < gains.size(); ++i)
        EXPECT_NEAR(gains[i] - dragged, (gains[i - 1] - dragged) * 11 / 12, 1e-4) << i;
}

// Volumes the file holds outside 0..1 (a hand-edited or damaged file) are
// clamped into it when the game starts: the knobs sit at the ends of their
// tracks, where the player can take them, and effects play at the clamped
// volume; a volume inside stays as it is.
TEST_F(OptionsGame, StoredVolumesOutsideTheirRangeAreClampedOnLoad)
{
    struct Row {
        const char* music;
        const char* sfx;
        double musicVolume, sfxVolume;
    };
    // Each side of the range is covered: 50 and 1.5 become 1, -3 and -0.5 become 0. The 0.25 and
    // the 0.5 show that a value inside is left alone even when the other one is clamped.
    const Row rows[] = {{"50", "-3", 1, 0}, {"1.5", "0.25", 1, 0.25}, {"0.5", "-0.5", 0.5, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.music) + ", " + row.sfx);
        std::filesystem::remove(ControlsPath());
        std::string json = std::regex_replace(kFreshControls, std::regex("\"Music Volume\":1.0"),
                                              std::string("\"Music Volume\":") + row.music);
        json = std::regex_replace(json, std::regex("\"SFX Volume\":0.75"), std::string("\"SFX Volume\":") + row.sfx);
        WriteControls(json);
        const int c = kReady;
        // The bindings only: the volumes come from the file, as the start-up read them.
        const OptionsRun r = Run("at " + F(c) + " get global.music_volume\nat " + F(c) + " get global.sfx_volume\nat " +
                                     F(c) + " get obj_Slider_Music.x\nat " + F(c) + " get obj_Slider_SFX.x\nat " +
                                     F(c - 1) + " mouse move 32 32\nat " + F(c + 4) + " dump voices\nat " + F(c + 4) +
                                     " end\n",
                                 "at 0 call draw_enable_drawevent args 0\n" + DefaultBindings(0) +
                                     "at 0 room rm_Options\n");
        EXPECT_EQ(r.Number("global.music_volume", c), row.musicVolume);
        EXPECT_EQ(r.Number("global.sfx_volume", c), row.sfxVolume);
        // The knob's place follows from the clamped volume: 1 gives 928, 0.5 gives 795.5 and 0
        // gives 663. An unclamped 50 would put it far to the right of its track.
        EXPECT_EQ(r.Number("obj_Slider_Music.x", c), 928 - 265 * (1 - row.musicVolume));
        EXPECT_EQ(r.Number("obj_Slider_SFX.x", c), 928 - 265 * (1 - row.sfxVolume));
        // The back button's hover sound: 0.5 scaled by the effects volume.
        const auto hover = r.VoicesOf(c + 4, "snd_Menu_Scroll");
        // One voice is expected even where the volume is 0: the sound still starts, with a gain of
        // 0.
        ASSERT_EQ(hover.size(), 1u) << r.Dump("voices", c + 4);
        EXPECT_NEAR(hover[0].gain, 0.5 * row.sfxVolume, 1e-6);
    }
}

// A write of "controls.dat" the disk refuses (here a folder stands in its
// place): a dragged volume tells the player once, on the spot; new bindings
// hold for the run and the menu the back button leads to tells the player.
TEST_F(OptionsGame, ARefusedControlsWriteIsToldAndTheBindingsHoldForTheRun)
{
    const int c = kReady;
    // Drawn only in the two frames whose draws are read.
    std::string s = "at 0 call draw_enable_drawevent args 0\n";
    s += "at " + F(c + 6) + " call draw_enable_drawevent args 1\nat " + F(c + 7) + " call draw_enable_drawevent args 0\n";
    s += "at " + F(c + 40) + " call draw_enable_drawevent args 1\n";
    // The file goes first, since a folder cannot be made under a name that is taken. Both calls
    // come long after the start-up has read the file, so the run begins with good controls and
    // only the later writes are refused.
    s += "at " + F(c - 5) + " call file_delete args \"controls.dat\"\nat " + F(c - 5) +
         " call directory_create args \"controls.dat\"\n";
    // Two moves in one hold, to 769 and then 800, give the drag more than one new volume to store.
    // The counts are read after the release, so a pop-up for each refused write would show as more
    // than one.
    s += "at " + F(c - 1) + " mouse move 862 351\nat " + F(c) + " mouse hold left\nat " + F(c + 1) +
         " mouse move 769 351\nat " + F(c + 3) + " mouse move 800 351\nat " + F(c + 5) + " mouse release left\nat " +
         F(c + 6) + " dump counts\nat " + F(c + 6) + " dump draws\nat " + F(c + 6) + " get global.sfx_volume\n";
    // Any left press closes the pop-up; then White is rebound to K.
    s += ClickAt(c + 10, 60, 160) + "at " + F(c + 12) + " key press K\nat " + F(c + 16) + " key press vk_escape\nat " +
         F(c + 18) + " dump room\nat " + F(c + 18) + " get global.white_button\nat " + F(c + 40) + " dump counts\nat " +
         F(c + 40) + " dump draws\nat " + F(c + 40) + " end\n";
    const OptionsRun r = Run(s);
    EXPECT_EQ(r.CountOf("obj_PopUpMessage", c + 6), 1) << "one pop-up for the whole drag";
    const auto onOptions = r.Texts(c + 6);
    ASSERT_TRUE(onOptions.count("480,170")) << r.Dump("draws", c + 6);
    EXPECT_EQ(onOptions.at("480,170").first, "NOT SAVED");
    EXPECT_NEAR(r.Number("global.sfx_volume", c + 6), (800.0 - 663) / 265, 1e-12);
    EXPECT_EQ(r.Room(c + 18), "rm_Menu");
    // The write was refused, yet the global has K (75): leaving the screen hands over the bindings
    // whether or not they could be saved.
    EXPECT_EQ(r.At("global.white_button", c + 18), "\"75\"");
    EXPECT_EQ(r.CountOf("obj_PopUpMessage", c + 40), 1);
    const auto onMenu = r.Texts(c + 40);
    ASSERT_TRUE(onMenu.count("480,170")) << r.Dump("draws", c + 40);
    EXPECT_EQ(onMenu.at("480,170").first, "NOT SAVED");
    // The folder still stands, so no write got through by replacing it.
    EXPECT_TRUE(std::filesystem::is_directory(ControlsPath()));
}

TEST_F(OptionsGame, SoundEffectsFollowTheEffectsVolume)
{
    const int c = kReady;
    // The press takes the knob where 0.75 puts it. At 769 the volume is (769 - 663) / 265 = 0.4,
    // and the pointer then goes to the back button, whose hover sound should play at 0.5 * 0.4 =
    // 0.2.
    const OptionsRun r = Run("at " + F(c - 1) + " mouse move 862 351\nat " + F(c) + " mouse hold left\nat " +
                             F(c + 1) + " mouse move 769 351\nat " + F(c + 3) + " mouse release left\nat " + F(c + 5) +
                             " get global.sfx_volume\nat " + F(c + 6) + " mouse move 32 32\nat " + F(c + 9) +
                             " dump voices\n");
    EXPECT_NEAR(r.Number("global.sfx_volume", c + 5), 0.4, 1e-12);
    const auto hover = r.VoicesOf(c + 9, "snd_Menu_Scroll");
    ASSERT_EQ(hover.size(), 1u) << r.Dump("voices", c + 9);
    EXPECT_NEAR(hover[0].gain, 0.2, 1e-6);
    EXPECT_NEAR(std::stod(Stored("SFX Volume")), 0.4, 1e-6);
}

// The main menu's hover sound is a sound effect too: its 0.5 scaled by sfx_volume.
TEST_F(OptionsGame, TheMenuHoverFollowsTheEffectsVolume)
{
    // The volume comes from the prelude in each round, so the file the rounds share does not
    // matter. At 0.0 the voice must still exist, with a gain of 0.
    for (const double sfx : {0.4, 0.75, 0.0}) {
        SCOPED_TRACE(sfx);
        const OptionsRun r = Run("at 25 mouse move 848 240\nat 29 dump voices\nat 30 end\n",
                                 Globals(1, sfx) + "at 0 room rm_Menu\nat 0 set con_GamePad.selectPressed 0\n");
        const auto hover = r.VoicesOf(29, "snd_Menu_Scroll");
        ASSERT_EQ(hover.size(), 1u) << r.Dump("voices", 29);
        EXPECT_NEAR(hover[0].gain, 0.5 * sfx, 1e-6);
    }
}

// ---- full screen ------------------------------------------------------------------------------

TEST_F(OptionsGame, TheToggleSwitchesFullScreenAndStartsOffEachVisit)
{
    const int c = kReady;
    // Used by both runs, so that the second reaches full screen in exactly the way the first did
    // when it measured the window.
    const std::string first = ClickAt(c, 915, 148) + "at " + F(c + 2) + " call window_get_fullscreen\nat " + F(c + 2) +
                              " call window_get_width\nat " + F(c + 2) + " call window_get_height\n";
    // Takes the first call of that name and its numeric result. NAN, when there is none, fails the
    // comparisons that follow.
    auto result = [](const OptionsRun& r, const std::string& name) -> double {
        for (const std::string& line : With(r, "call")) {
            std::smatch m;
            if (std::regex_search(line, m, std::regex("\"call\":\"" + name + R"re(","result":([-0-9.e]+))re")))
                return std::stod(m[1]);
        }
        return NAN;
    };
    // The full-screen window's size, then the box there: the room shown at
    // the largest scale that fits, centred.
    const OptionsRun probe = Run(first + "at " + F(c + 3) + " end\n");
    ASSERT_EQ(result(probe, "window_get_fullscreen"), 1);
    const double w = result(probe, "window_get_width"), h = result(probe, "window_get_height");
    // The smaller ratio fits the whole 960 by 480 room, and what is left over becomes equal
    // borders. In a 1920 by 1080 window the scale is min(2, 2.25) = 2 and the top border is 60, so
    // the box is clicked at 1831, 357. The added half aims at the middle of a room pixel.
    const double scale = std::min(w / 960, h / 480);
    const int bx = static_cast<int>((w - 960 * scale) / 2 + 915.5 * scale);
    const int by = static_cast<int>((h - 480 * scale) / 2 + 148.5 * scale);
    std::filesystem::remove(ControlsPath());
    const OptionsRun r = Run(first + "at " + F(c + 2) + " mouse move 10 10\nat " + F(c + 4) +
                             " get obj_window_toggle.subImage\n" + ClickAt(c + 8, bx, by) + "at " + F(c + 10) +
                             " call window_get_fullscreen\nat " + F(c + 11) + " room rm_Options\nat " + F(c + 13) +
                             " get obj_window_toggle.full_screen\nat " + F(c + 13) + " get obj_window_toggle.subImage\n");
    EXPECT_EQ(r.Number("obj_window_toggle.subImage", c + 4), 1) << "on, away from the box";
    std::vector<std::string> calls;
    for (const std::string& line : With(r, "call"))
        if (line.find("window_get_fullscreen") != std::string::npos) calls.push_back(line);
    // The first call is the one in the shared opening, the second comes after the click on the
    // scaled position. Both must be there before the second can be read by its index.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[1].find("\"result\":0"), std::string::npos) << calls[1];
    EXPECT_EQ(r.Number("obj_window_toggle.full_screen", c + 13), 0);
    EXPECT_EQ(r.Number("obj_window_toggle.subImage", c + 13), 0);
}

// ---- music ------------------------------------------------------------------------------------

TEST_F(OptionsGame, TheMusicControllerFadesCrossFadesAndRotates)
{
    // Keys 1, 3 and 4 in the menu; ten presses of 1 in ten steps.
    std::string s = "at 3 dump counts\nat 10 key press 1\n";
    for (int f = 11; f <= 140; ++f) s += "at " + F(f) + " dump voices\n";
    s += "at 150 key press 3\nat 152 dump voices\nat 160 key press 4\nat 162 dump voices\n";
    // Ten presses in ten successive steps start ten voices. The dump comes 130 steps after the
    // last press, more than the 125 a rise takes, so the newest has arrived at its volume.
    s += "from 200 to 209 key press 1\nat 339 dump voices\n";
    s += "at 400 call audio_stop_all\nat 400 get con_Music.current_song\nat 402 get con_Music.current_song\nat 402 "
         "dump voices\n";
    const OptionsRun r = Run(s + "at 403 end\n", Globals() + "at 0 room rm_Menu\n");
    EXPECT_EQ(r.CountOf("con_Music", 3), 1);
    // The new voice rises straight to the volume in 125 steps; the one
    // before loses 1/125 of what is left each step and plays on.
    auto cocktail = [&](int f) { return r.Newest(f); };
    EXPECT_EQ(cocktail(12).sound, "msc_Main_Cocktail");
    // The rise ends about 125 steps after the press at 10, so samples up to frame 130 all lie on
    // the slope. Equal differences along it show a straight line, not an approach that slows down.
    for (int f = 12; f < 130; f += 9) EXPECT_NEAR(cocktail(f + 1).gain - cocktail(f).gain, 1.0 / 125, 1e-4) << f;
    EXPECT_NEAR(cocktail(140).gain, 1, 1e-6);
    const auto old12 = r.ByAge(12).front(), old13 = r.ByAge(13).front();
    // The fall is a share of what is left, not a fixed amount: a voice at 1 goes to 0.992 and is
    // still near 0.37 after 125 steps. That is why the old track must still be heard at frame 140.
    EXPECT_NEAR(old13.gain, old12.gain * 124 / 125, 1e-4);
    EXPECT_GT(r.ByAge(140).front().gain, 0);
    EXPECT_EQ(r.Newest(152).sound, "msc_Main_DatDoe");
    EXPECT_EQ(r.Newest(162).sound, "msc_SlimyPickle");
    // Ten presses: eleven voices since, nine silent, one fading, the newest at the volume.
    const auto after = r.ByAge(339);
    std::vector<OptionsRun::Voice> since;
    // The voice of the last single key press is the first of the eleven. Older voices may still be
    // in the dump and would spoil the count, so they are left out by id.
    const long firstId = r.Newest(162).id;
    for (const auto& v : after)
        if (v.id >= firstId) since.push_back(v);
    ASSERT_EQ(since.size(), 11u) << r.Dump("voices", 339);
    // (0 to the float precision of the mixer's ramp)
    for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(since[i].gain, 0, 1e-6) << i;
    EXPECT_GT(since[9].gain, 0);
    EXPECT_LT(since[9].gain, 1);
    EXPECT_NEAR(since[10].gain, 1, 1e-6);
    // After every voice is stopped a new track is playing within two steps.
    EXPECT_NE(r.At("con_Music.current_song", 400), r.At("con_Music.current_song", 402));
    const auto playing = r.Voices(402);
    ASSERT_EQ(playing.size(), 1u) << r.Dump("voices", 402);
    EXPECT_TRUE(playing[0].sound == "msc_Main_DatDoe" || playing[0].sound == "msc_Main_Cocktail" ||
                playing[0].sound == "msc_Main_PreciseAim");
}

TEST_F(OptionsGame, ATrackTwoSecondsFromItsEndMakesWayForAnother)
{
    // The length is asked of the game, so the test does not depend on how long the track happens
    // to be. The room is entered empty in both runs.
    const OptionsRun probe = Run("at 1 call audio_sound_length args msc_Main_DatDoe\nat 2 end\n", "at 0 room rm_Menu empty\n");
    std::smatch m;
    const std::string call = With(probe, "call").empty() ? "" : With(probe, "call").front();
    ASSERT_TRUE(std::regex_search(call, m, std::regex(R"re("result":([0-9.]+))re"))) << call;
    const double length = std::stod(m[1]);
    char position[64];
    snprintf(position, sizeof position, "%.3f", length - 2.5);
    // Half a second before the rotation point (the streamed track takes
    // the move a step after it started).
    const OptionsRun r = Run(std::string("at 20 call audio_play_sound args msc_Main_DatDoe 1 0 as t\nat 20 set "
                                         "con_Music.current_song t\nat 22 call audio_sound_set_track_position args t ") +
                                 position + "\nat 22 dump voices\nat 40 get con_Music.current_song\nat 150 get "
                                            "con_Music.current_song\nat 150 dump voices\nat 151 end\n",
                             Globals() + "at 0 room rm_Menu empty\n");
    // current_song names a voice, not a track. Frame 40 has to fall before the change and frame
    // 150 after it, or the two reads would be equal.
    EXPECT_NE(r.At("con_Music.current_song", 40), r.At("con_Music.current_song", 150)) << r.Dump("voices", 22);
    const auto voices = r.ByAge(150);
    // The old voice is still there beside the new one: the change is a cross-fade, not a stop. The
    // new pick may be the same track again, so DatDoe is accepted among the names below.
    ASSERT_GE(voices.size(), 2u) << r.Dump("voices", 150);
    EXPECT_TRUE(voices.back().sound == "msc_Main_DatDoe" || voices.back().sound == "msc_Main_Cocktail" ||
                voices.back().sound == "msc_Main_PreciseAim");
}

// ---- gamepad ----------------------------------------------------------------------------------

TEST_F(OptionsGame, PadDetectionFixesTheDeviceAndTheLayout)
{
    struct Row {
        const char* name;
        const char* pads;
        int dvc;
        std::vector<int> layout;  // white, green, yellow, red, bottom, right, left
    };
    // The two layouts hold the same four codes in a different order. In each, bottom, right and
    // left repeat the codes of green, red and white, so a change to one of those needs its partner
    // changed too.
    const std::vector<int> xinput = {32771, 32769, 32772, 32770, 32769, 32770, 32771};
    const std::vector<int> direct = {32769, 32770, 32772, 32771, 32770, 32771, 32769};
    // dvc is not the number the pad was plugged in under: the joystick in slot 0 gives 4, and a
    // controller in slot 1 gives 0. With both present the controller wins, and with none its
    // layout is the default.
    const std::vector<Row> rows = {
        {"none", "", 0, xinput},
        {"controller", "at 0 pad plug 0 controller\n", 0, xinput},
        {"joystick", "at 0 pad plug 0 joystick\n", 4, direct},
        {"both", "at 0 pad plug 0 joystick\nat 0 pad plug 1 controller\n", 0, xinput},
    };
    const char* globals[] = {"gp_white_button", "gp_green_button", "gp_yellow_button", "gp_red_button",
                             "gp_bottom_button", "gp_right_button", "gp_left_button"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The pads go in at frame 0 and the menu is entered at frame 1, so the detection finds
        // them in place when the results are read at frame 3.
        std::string s = std::string(row.pads) + "at 1 room rm_Menu\nat 3 get global.dvc\n";
        for (const char* g : globals) s += std::string("at 3 get global.") + g + "\n";
        const OptionsRun r = Run(s + "at 4 end\n", Globals());
        EXPECT_EQ(r.Number("global.dvc", 3), row.dvc);
        for (size_t i = 0; i < 7; ++i) EXPECT_EQ(r.Number(std::string("global.") + globals[i], 3), row.layout[i]) << globals[i];
    }
}

TEST_F(OptionsGame, TheStickWalksTheMenuOncePerEightStepsInAnyWindowSize)
{
    for (const bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "1200 x 600" : "960 x 480");
        std::string s = "at 0 pad plug 0 controller\n" + std::string(scaled ? "at 1 call window_set_size args 1200 600\n" : "") +
                        "at 1 room rm_Menu\nat 3 get con_GamePad.position\nat 3 get obj_mouse.x\n"
                        "at 150 pad axis 0 lefty 1\n";
        // The stick is held from 150 to 166, long enough for two moves eight steps apart; it is
        // let go before a third could come.
        for (int f = 150; f <= 175; ++f) s += "at " + F(f) + " get con_GamePad.position\n";
        s += "at 166 pad axis 0 lefty 0\nat 176 get obj_mouse.x\nat 176 get obj_mouse.y\n"
             "at 180 pad button 0 a down\nat 181 pad button 0 a up\nat 230 dump room\n";
        const OptionsRun r = Run(s + "at 231 end\n", Globals());
        // Moves come 8 steps apart; two of them select Options.
        std::vector<int> moves;
        // Assumes that the menu starts at position 0: any other start would count as a move in the
        // first frame looked at.
        double last = 0;
        for (const auto& [frame, text] : r.Got("con_GamePad.position")) {
            if (frame < 150) continue;
            if (std::stod(text) != last) moves.push_back(frame);
            last = std::stod(text);
        }
        ASSERT_EQ(moves.size(), 2u);
        EXPECT_EQ(moves[1] - moves[0], 8);
        // Room coordinates, the same for both window sizes: the pointer must land on the button
        // and not at a place scaled by 1.25.
        EXPECT_EQ(r.Number("obj_mouse.x", 176), 848);
        EXPECT_EQ(r.Number("obj_mouse.y", 176), 240);
        EXPECT_EQ(r.Room(230), "rm_Options");
    }
}

TEST_F(OptionsGame, TheStickMovesByRowsInThePuzzleSelect)
{
    struct Move {
        int from;
        const char* axis;
        int to;
    };
    // Inside the grid a push moves by five, from 7 up to 2 and from 2 down to 7. From 5 up and 14
    // down it moves by one, to 4 and 15, and the ends 0 and 19 stay where they are.
    const Move moves[] = {{7, "-1", 2}, {5, "-1", 4}, {2, "1", 7}, {14, "1", 15}, {0, "-1", 0}, {19, "1", 19}};
    std::string s = "at 0 pad plug 0 controller\nat 1 room rm_puzzleselect\nat 3 get obj_mouse.x\nat 3 get obj_mouse.y\n"
                    "at 2 get obj_puzzle1select.x\nat 2 get obj_puzzle1select.y\nat 2 set par_puzzleIntro.active 1\n";
    int f = 10;
    for (const Move& m : moves) {
        // The stick is held for eight frames, the length of one repeat, so each push makes a
        // single move. The position is set anew in the same frame as the push, which keeps a row
        // from depending on the one before.
        s += "at " + F(f) + " set con_GamePad.position " + std::to_string(m.from) + "\nat " + F(f) + " pad axis 0 lefty " +
             m.axis + "\nat " + F(f + 8) + " pad axis 0 lefty 0\nat " + F(f + 9) + " get con_GamePad.position\n";
        // Leaves a few frames with the stick at rest between one read and the next push. The loop
        // that checks the results has to step by the same 12.
        f += 12;
    }
    const OptionsRun r = Run(s + "at " + F(f) + " end\n", Globals());
    // The pointer's move shows in the room's mouse position a step later.
    EXPECT_EQ(r.Number("obj_mouse.x", 3), r.Number("obj_puzzle1select.x", 2));
    EXPECT_EQ(r.Number("obj_mouse.y", 3), r.Number("obj_puzzle1select.y", 2));
    f = 10;
    for (const Move& m : moves) {
        EXPECT_EQ(r.Number("con_GamePad.position", f + 9), m.to) << "from " << m.from << " by " << m.axis;
        f += 12;
    }
}

TEST_F(OptionsGame, APadLostAfterAPressClicksNothingMore)
{
    // Within frame 131 the read stands before the unplugging, so it sees the press still held. No
    // release of the button is ever sent: what clears the flag by 132 is the loss of the pad.
    const OptionsRun r = Run("at 3 get obj_mouse.x\nat 3 get obj_mouse.y\nat 3 room rm_Options\nat 4 pad plug 0 controller\n"
                             "at 130 pad button 0 a down\n"
                             "at 131 get con_GamePad.selectPressed\nat 131 pad unplug 0\nat 132 get con_GamePad.selectPressed\n"
                             "at 133 get con_GamePad.position\n",
                             Globals() + "at 0 room rm_Menu\n");
    EXPECT_EQ(r.Number("obj_mouse.x", 3), 864);
    EXPECT_EQ(r.Number("obj_mouse.y", 3), 112);
    EXPECT_EQ(r.Number("con_GamePad.selectPressed", 131), 1);
    EXPECT_EQ(r.Number("con_GamePad.selectPressed", 132), 0);
    // The position is -1 and not 0, so that no button counts as selected where there is none to
    // walk to.
    EXPECT_EQ(r.Number("con_GamePad.position", 133), -1) << "no navigable button on the options screen";
}

// ---- no growth --------------------------------------------------------------------------------

TEST_F(OptionsGame, RoomChangesVisitsAndDragsLeaveNoContainersBehind)
{
    std::string s = NoClientTraffic() + "at 4 dump containers\n";
    int f = 5;
    // Fifty changes, two frames apart, that end in the menu, the room of the first dump: equal
    // sizes can then be asked for. f leaves the loop at 105, so the second dump is at 107 and the
    // options room is entered at 108.
    for (int i = 0; i < 50; ++i, f += 2) s += "at " + F(f) + " room " + (i % 2 ? "rm_Menu" : "rm_Options") + "\n";
    s += "at " + F(f + 2) + " dump containers\nat " + F(f + 3) + " room rm_Options\n";
    const int c = f + 3 + kReady;
    // 928 is where the knob stands at volume 1, so the press takes hold of it. The 300 held frames
    // each store the volume, and a container left behind by each store would show plainly in the
    // third dump.
    s += "at " + F(c - 1) + " mouse move 928 267\nat " + F(c) + " mouse hold left\nat " + F(c + 300) +
         " mouse release left\nat " + F(c + 302) + " dump containers\n";
    // The prelude visits both rooms once before the first dump at frame 4, so whatever a first
    // visit creates and keeps is already part of the baseline.
    const OptionsRun r = Run(s, Globals() + "at 0 room rm_Options\nat 2 room rm_Menu\n");
    const auto containers = With(r, "containers");
    ASSERT_EQ(containers.size(), 3u);
    // The same containers: after the first menu visit and the 50th room
    // change (in the menu both times: the same sizes), and after the drag
    // on the options screen (its navigation list empty).
    auto body = [](const std::string& line, bool sizes) {
        // Cuts off the frame number, which differs in each dump. The sizes stay in the comparison
        // only between the two menu dumps; against the options screen just the set of containers
        // is compared.
        const std::string part = line.substr(line.find("\"containers\""));
        return sizes ? part : std::regex_replace(part, std::regex(R"re("size":\d+)re"), "");
    };
    EXPECT_EQ(body(containers[0], true), body(containers[1], true));
    EXPECT_EQ(body(containers[0], false), body(containers[2], false));
}

}  // namespace
