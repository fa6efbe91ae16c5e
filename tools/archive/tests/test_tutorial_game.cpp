// The tutorial in the game program, driven by harness scenarios in
// rm_Tutorial: the intro's slides and hand-over, section 1's six tasks and
// their texts, the target patterns of section 2, turret practice and the
// cockpit marker of section 3, the end that records "Tutorial Completed",
// and a whole playthrough from the menu's Tutorial button by input alone
// (release test tree). A scenario starts a part by setting the controller's
// `tutorialSection` and `section`; frame F's dumps show what the steps of
// frames before F did (the room's step n is frame n - 1).
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>

#include "Game_Assets.h"
#include "Harness_TestSupport.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_Base64.h"
#include "Support/Support_DSSecure.h"

using namespace harness_test;

namespace {

std::string F(int frame) { return std::to_string(frame); }

struct Inst {
    int64_t id = 0;
    std::string object;
    std::map<std::string, double> n;
};

// The dumps of one run, parsed.
class TutorialRun {
public:
    explicit TutorialRun(const ScenarioRun& r) : run(r.run)
    {
        for (const std::string& line : r.lines) {
            json_object* root = json_tokener_parse(line.c_str());
            if (!root) continue;
            json_object* frame = nullptr;
            json_object_object_get_ex(root, "frame", &frame);
            m_dumps.push_back({json_object_get_int(frame), root});
        }
    }
    ~TutorialRun()
    {
        for (auto& d : m_dumps) json_object_put(d.second);
    }
    TutorialRun(const TutorialRun&) = delete;
    TutorialRun& operator=(const TutorialRun&) = delete;

    // The member of the first line of the frame that has it (and, for a
    // get, names what).
    json_object* Find(int frame, const char* kind, const std::string& what = "") const
    {
        for (const auto& [f, root] : m_dumps) {
            json_object* member = nullptr;
            if (f != frame || !json_object_object_get_ex(root, kind, &member)) continue;
            if (what.empty()) return member;
            if (what != json_object_get_string(member)) continue;
            json_object* values = nullptr;
            if (json_object_object_get_ex(root, "values", &values)) return json_object_array_get_idx(values, 0);
            json_object_object_get_ex(root, "value", &values);
            return values;
        }
        return nullptr;
    }
    // A got value as a number (NaN when missing or not a number).
    double Number(int frame, const std::string& what) const
    {
        json_object* v = Find(frame, "get", what);
        const json_type t = v ? json_object_get_type(v) : json_type_null;
        return t == json_type_double || t == json_type_int ? json_object_get_double(v) : NAN;
    }
    std::string Text(int frame, const std::string& what) const
    {
        json_object* v = Find(frame, "get", what);
        return v && json_object_get_type(v) == json_type_string ? json_object_get_string(v) : "(none)";
    }
    int Count(int frame, const std::string& object) const
    {
        json_object* counts = Find(frame, "counts");
        if (!counts) {
            ADD_FAILURE() << "no counts at frame " << frame;
            return -1;
        }
        json_object* n = nullptr;
        return json_object_object_get_ex(counts, object.c_str(), &n) ? json_object_get_int(n) : 0;
    }
    std::vector<Inst> Vars(int frame) const
    {
        std::vector<Inst> out;
        json_object* list = Find(frame, "vars");
        for (size_t k = 0; list && k < json_object_array_length(list); ++k) {
            Inst inst;
            json_object_object_foreach(json_object_array_get_idx(list, k), key, value)
            {
                const std::string name = key;
                if (name == "id") inst.id = json_object_get_int64(value);
                else if (name == "object") inst.object = json_object_get_string(value);
                else inst.n[name] = json_object_get_type(value) == json_type_null ? NAN : json_object_get_double(value);
            }
            out.push_back(inst);
        }
        return out;
    }

    ProgramRun run;

private:
    std::vector<std::pair<int, json_object*>> m_dumps;
};

// The controller put at the start of a part's step (its test reads
// `condition`, which the steps before it would have left at 0).
std::string At(int tutorialSection, int section)
{
    return "at 0 room rm_Tutorial\nat 0 seed 7\nat 0 set con_Tutorial.tutorialSection " + F(tutorialSection) +
           "\nat 0 set con_Tutorial.section " + F(section) + "\nat 0 set con_Tutorial.condition 0\n";
}

// "get con_Tutorial.<var>" at each frame.
std::string Gets(const std::string& var, std::initializer_list<int> frames)
{
    std::string s;
    for (int f : frames) s += "at " + F(f) + " get con_Tutorial." + var + "\n";
    return s;
}

std::string ScenarioFolder()
{
    // GAME_MANIFEST_PATH is <source>/game/assets/pyrel.assets.
    return (std::filesystem::path(GAME_MANIFEST_PATH).parent_path().parent_path().parent_path() / "tests" / "game" /
            "TutorialStory")
        .string();
}

class TutorialGame : public GameHarness {
protected:
    std::filesystem::path SaveFile(const std::string& name) const { return folder.Path() / "save" / "Pyrel" / name; }
    // A save file holding the JSON object, in the secure form of this machine.
    void WriteSave(const std::string& name, const std::string& json) const
    {
        std::filesystem::create_directories(SaveFile(name).parent_path());
        char* header = DSMap_SecureHeader();
        ASSERT_NE(header, nullptr);
        std::vector<char> body(Base64_EncodedSize(json.size() + 1));
        Base64_Encode(json.c_str(), json.size() + 1, body.data());
        std::ofstream(SaveFile(name), std::ios::binary) << header << body.data();
        MEM_FREE(header);
    }
    // The keys of a save file with their values as JSON text ({} when
    // missing or not this machine's).
    std::map<std::string, std::string> ReadSave(const std::string& name) const
    {
        std::map<std::string, std::string> keys;
        const std::string text = program_test::ReadAll(SaveFile(name).string());
        if (text.size() < kSecureHeaderLength || !DSMap_CheckSecureHeader(text.c_str())) return keys;
        std::vector<uint8_t> out(Base64_DecodedCapacity(text.size()));
        const size_t n = Base64_Decode(text.c_str() + kSecureHeaderLength, out.size(), out.data(), true);
        json_object* root =
            json_tokener_parse(std::string(reinterpret_cast<const char*>(out.data()), n > 0 && out[n - 1] == 0 ? n - 1 : n)
                                   .c_str());
        if (!root) return keys;
        json_object_object_foreach(root, key, value)
        {
            const json_type t = json_object_get_type(value);
            char number[32];
            snprintf(number, sizeof number, "%g", json_object_get_double(value));
            keys[key] = t == json_type_double || t == json_type_int ? number : json_object_to_json_string(value);
        }
        json_object_put(root);
        return keys;
    }
    // Runs with the ten default bindings set first; a runtime error or an
    // exit code other than 0 fails the test.
    std::unique_ptr<TutorialRun> Play(const std::string& scenario)
    {
        auto r = std::make_unique<TutorialRun>(RunScenario(PYREL_EXE_PATH, {}, folder, DefaultBindings(0) + scenario,
                                                           {"ALSOFT_DRIVERS=null", "PYREL_BACKEND_URL=http://127.0.0.1:9"}));
        EXPECT_EQ(r->run.exitCode, 0) << r->run.output;
        EXPECT_EQ(r->run.output.find("ERROR!!!"), std::string::npos) << r->run.output;
        return r;
    }
};

// ---- the intro -------------------------------------------------------------------------------

// Each slide's banner comes 9 steps after its phase ends (the old banner
// outlives the phase), so the slides are created in steps 1, 191, 381 and
// 571 while `section` moves on in 181, 362, 543 and 724; the pause of 61
// steps hands over to section 1 in step 785, whose title comes in 786.
TEST_F(TutorialGame, TheIntroShowsFourSlidesAndHandsOverToSectionOne)
{
    const int created[] = {1, 191, 381, 571, 786};
    const int32_t pictures[] = {assets::sprite::spr_Intro_1, assets::sprite::spr_Intro_2, assets::sprite::spr_Intro_3,
                                assets::sprite::spr_Intro_4, assets::sprite::spr_BasicControls};
    std::string s = "at 0 room rm_Tutorial\n";
    for (int step : created)
        s += "from " + F(step - 1) + " to " + F(step) + " dump vars obj_SectionStartMsg sprite alpha\n";
    s += Gets("section", {180, 181, 361, 362, 542, 543, 723, 724}) + Gets("tutorialSection", {784, 785});
    s += "at 11 dump vars obj_SectionStartMsg alpha\nat 150 dump vars obj_SectionStartMsg alpha\n";
    s += "at 100 dump voices\nat 786 end\n";
    const auto r = Play(s);

    int64_t before = 0;
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE("banner " + F(k + 1));
        const auto old = r->Vars(created[k] - 1), now = r->Vars(created[k]);
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now[0].n.at("sprite"), pictures[k]);
        EXPECT_EQ(now[0].n.at("alpha"), 0);
        if (!old.empty()) {
            EXPECT_EQ(old[0].id, before);
        }
        EXPECT_NE(now[0].id, before);
        before = now[0].id;
    }
    for (int k = 0; k < 4; ++k) {
        const int step = 181 + 181 * k;
        EXPECT_EQ(r->Number(step - 1, "con_Tutorial.section"), k) << step;
        EXPECT_EQ(r->Number(step, "con_Tutorial.section"), k + 1) << step;
    }
    EXPECT_EQ(r->Number(784, "con_Tutorial.tutorialSection"), 0);
    EXPECT_EQ(r->Number(785, "con_Tutorial.tutorialSection"), 1);
    // 0.01 a step from 0, opaque well before the end of its 190 steps.
    EXPECT_NEAR(r->Vars(11)[0].n.at("alpha"), 0.1, 1e-9);
    EXPECT_NEAR(r->Vars(150)[0].n.at("alpha"), 1, 1e-9);
    const std::string voices = json_object_to_json_string(r->Find(100, "voices"));
    EXPECT_NE(voices.find("\"msc_Tutorial\""), std::string::npos) << voices;
}

// ---- section 1 --------------------------------------------------------------------------------

struct TaskRow {
    const char* name;
    int section;
    std::string lines;
    std::function<void(const TutorialRun&)> check;
};

// Each task from its first step: what ends it and what does not.
TEST_F(TutorialGame, SectionOneTasksEndOnTheirOwnTests)
{
    const std::vector<TaskRow> rows = {
        {"move: the 301st step, whatever the player does; 91 steps of transition", 1,
         Gets("transition", {300, 301}) + Gets("section", {391, 392}) + "at 301 dump counts\n",
         [](const TutorialRun& r) {
             EXPECT_EQ(r.Number(300, "con_Tutorial.transition"), 0);
             EXPECT_EQ(r.Number(301, "con_Tutorial.transition"), 1);
             EXPECT_EQ(r.Count(301, "obj_TutorialCongratsMsg"), 1);
             EXPECT_EQ(r.Count(301, "obj_TutorialTextBox"), 0);
             EXPECT_EQ(r.Number(391, "con_Tutorial.section"), 1);
             EXPECT_EQ(r.Number(392, "con_Tutorial.section"), 2);
         }},
        {"white: a pyrel already on screen ends it in its first step, its box never kept", 2,
         "at 0 create obj_Pyrel_White 300 300\n" + Gets("transition", {1}) + "at 1 dump counts\n",
         [](const TutorialRun& r) {
             EXPECT_EQ(r.Number(1, "con_Tutorial.transition"), 1);
             EXPECT_EQ(r.Count(1, "obj_TutorialTextBox"), 0);
             EXPECT_EQ(r.Count(1, "obj_TutorialCongratsMsg"), 1);
         }},
        {"colours: whites alone never, one green does; the charge kept at 0", 3,
         "at 1 key press vk_space\nat 40 key press vk_space\nat 80 key press vk_space\nat 120 key press vk_space\n"
         "at 5 set obj_Laserbar.charge 100\nat 6 get obj_Laserbar.charge\nat 100 dump counts\nat 160 key press 97\n" +
             Gets("transition", {159, 165}),
         [](const TutorialRun& r) {
             EXPECT_GT(r.Count(100, "obj_Pyrel_White"), 0);
             EXPECT_EQ(r.Number(6, "obj_Laserbar.charge"), 0);
             EXPECT_EQ(r.Number(159, "con_Tutorial.transition"), 0);
             EXPECT_EQ(r.Number(165, "con_Tutorial.transition"), 1);
         }},
        {"combo: a White catching a fired Red charges the bar", 4,
         "at 1 key press 99\nat 30 key press vk_space\nfrom 20 to 60 get con_Tutorial.transition\n"
         "from 20 to 60 get obj_Laserbar.charge\n",
         [](const TutorialRun& r) {
             int ended = -1;
             for (int f = 20; f <= 60 && ended < 0; ++f)
                 if (r.Number(f, "con_Tutorial.transition") == 1) ended = f;
             ASSERT_GT(ended, 30);
             EXPECT_EQ(r.Number(ended - 1, "obj_Laserbar.charge") > 0, true);
             EXPECT_EQ(r.Number(ended - 2, "obj_Laserbar.charge"), 0);
         }},
        {"meter: one highlight while it fills, done only when full, none left after", 5,
         "at 1 set obj_Laserbar.charge 499\nat 3 dump counts\nat 5 set obj_Laserbar.charge 500\nat 6 dump counts\n"
         "at 40 dump counts\n" +
             Gets("transition", {5, 6}),
         [](const TutorialRun& r) {
             EXPECT_EQ(r.Count(3, "obj_Laserbar_Highlight"), 1);
             EXPECT_EQ(r.Number(5, "con_Tutorial.transition"), 0);
             EXPECT_EQ(r.Number(6, "con_Tutorial.transition"), 1);
             EXPECT_EQ(r.Count(6, "obj_Laserbar_Highlight"), 0);
             EXPECT_EQ(r.Count(40, "obj_Laserbar_Highlight"), 0);
         }},
        {"laser: eleven targets in the field, again when all are gone; done when the fired laser empties the bar",
         6,
         "at 0 set obj_Laserbar.charge 500\nat 0 create obj_Laserbar_Highlight 0 0\nat 1 dump vars obj_Target\n"
         "at 1 dump counts\nat 3 key press F\nat 10 call deleteAll self con_Tutorial args obj_Target\n"
         "at 11 dump vars obj_Target\nfrom 200 to 300 get con_Tutorial.transition\n"
         "from 200 to 300 get obj_Laserbar.charge\n",
         [](const TutorialRun& r) {
             const auto first = r.Vars(1), second = r.Vars(11);
             ASSERT_EQ(first.size(), 11u);
             ASSERT_EQ(second.size(), 11u);
             for (const auto& field : {first, second})
                 for (const Inst& t : field) {
                     EXPECT_TRUE(t.n.at("x") >= 200 && t.n.at("x") <= 910 && t.n.at("x") == std::floor(t.n.at("x")))
                         << t.n.at("x");
                     EXPECT_TRUE(t.n.at("y") >= 200 && t.n.at("y") <= 450 && t.n.at("y") == std::floor(t.n.at("y")))
                         << t.n.at("y");
                 }
             EXPECT_NE(first[0].id, second[0].id);
             EXPECT_EQ(r.Count(1, "obj_Laserbar_Highlight"), 0);
             int ended = -1;
             for (int f = 200; f <= 300 && ended < 0; ++f)
                 if (r.Number(f, "con_Tutorial.transition") == 1) ended = f;
             ASSERT_GT(ended, 200);
             EXPECT_EQ(r.Number(ended - 1, "obj_Laserbar.charge"), 0);
             EXPECT_GT(r.Number(ended - 2, "obj_Laserbar.charge"), 0);
         }},
    };
    for (const TaskRow& row : rows) {
        SCOPED_TRACE(row.name);
        const int last = 400;
        const auto r = Play(At(1, row.section) + row.lines + "at " + F(last) + " end\n");
        row.check(*r);
    }
}

// The instructions name the keys bound when they are built; the text box
// shows them in fnt_Tutorial, centred on (480, 100), wrapped at 700 px.
TEST_F(TutorialGame, InstructionsNameTheBoundKeysInTheTextBox)
{
    struct Row {
        int section;
        std::string lines;
        const char* text;
    };
    const Row rows[] = {
        {1, "", "Press 'WASD' buttons to move"},
        {1, "at 0 set global.up_button \"38\"\n", "Press 'UP ARROWASD' buttons to move"},
        {2, "", "Press 'SPACEBAR' to create a Pyrel, your offensive ability"},
        {3, "", "Press NUMPAD 1, NUMPAD 2, or NUMPAD 3 to shoot more powerful Pyrels"},
        {6, "at 0 set obj_Laserbar.charge 500\n",
         "GREAT! In order to activate the laser press 'F'... Now use it to tear through those targets!!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto r = Play(At(1, row.section) + row.lines + "at 2 get obj_TutorialTextBox.text\nat 3 end\n");
        EXPECT_EQ(r->Text(2, "obj_TutorialTextBox.text"), row.text);
    }

    // Section 1's combo task: the box and its text as drawn, and a picture.
    const auto r = Play(At(1, 4) + "at 5 dump draws\nat 5 call screen_save args \"tutorial_box.png\"\nat 7 end\n");
    json_object* draws = r->Find(5, "draws");
    ASSERT_NE(draws, nullptr);
    auto member = [](json_object* o, const char* key) {
        json_object* m = nullptr;
        json_object_object_get_ex(o, key, &m);
        return m;
    };
    bool box = false;
    json_object* text = nullptr;
    for (size_t k = 0; k < json_object_array_length(draws); ++k) {
        json_object* d = json_object_array_get_idx(draws, k);
        if (json_object* sprite = member(d, "sprite"))
            box = box || (std::string(json_object_get_string(sprite)) == "spr_TutorialTextBox" &&
                          json_object_get_double(member(d, "x")) == 480 && json_object_get_double(member(d, "y")) == 100);
        if (member(d, "text")) text = d;
    }
    EXPECT_TRUE(box) << json_object_to_json_string(draws);
    ASSERT_NE(text, nullptr) << json_object_to_json_string(draws);
    EXPECT_EQ(std::string(json_object_get_string(member(text, "text"))).rfind("You can create awesome combos", 0), 0u);
    EXPECT_STREQ(json_object_get_string(member(text, "font")), "fnt_Tutorial");
    for (const char* key : {"x", "y", "halign", "valign", "separation"}) {
        const std::map<std::string, double> want = {{"x", 480}, {"y", 100}, {"halign", 1}, {"valign", 1}, {"separation", 20}};
        EXPECT_EQ(json_object_get_double(member(text, key)), want.at(key)) << key;
    }
    // Wider than 700 px in the font: two lines.
    EXPECT_EQ(json_object_array_length(member(text, "lines")), 2u) << json_object_to_json_string(text);
    EXPECT_TRUE(std::filesystem::exists(SaveFile("tutorial_box.png")));
}

// ---- sections 2 and 3 -------------------------------------------------------------------------

// The three practices' patterns, each after the pause that followed the
// last; cleared by any means, a practice passes.
TEST_F(TutorialGame, TargetPracticeMakesItsPatternsAndPassesWhenTheyAreGone)
{
    // Step 3 starts in frame 0; each pattern is cleared 2 frames after it
    // came, and the next comes 181 + 1 steps after that.
    const int starts[] = {0, 184, 368};
    std::string s = At(2, 3);
    for (int start : starts)
        s += "at " + F(start + 1) + " dump vars obj_Target\nat " + F(start + 2) +
             " call deleteAll self con_Tutorial args obj_Target\nat " + F(start + 3) + " dump counts\n" +
             Gets("section", {start + 183, start + 184}) + Gets("transition", {start + 2, start + 3});
    const auto r = Play(s + "at 560 end\n");
    const std::vector<std::vector<std::pair<int, int>>> patterns = {
        {{608, 160}, {608, 224}, {608, 288}},
        {{352, 196}, {512, 196}, {512, 356}, {352, 356}},
        {{64, 96}, {64, 352}},
    };
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("pattern " + F(k));
        std::vector<std::pair<int, int>> at;
        for (const Inst& t : r->Vars(starts[k] + 1)) {
            EXPECT_EQ(t.object, "obj_Target");
            at.push_back({int(t.n.at("x")), int(t.n.at("y"))});
        }
        EXPECT_EQ(at, patterns[k]);
        EXPECT_EQ(r->Number(starts[k] + 2, "con_Tutorial.transition"), 0);
        EXPECT_EQ(r->Number(starts[k] + 3, "con_Tutorial.transition"), 1);
        EXPECT_EQ(r->Count(starts[k] + 3, "obj_TutorialCongratsMsg"), 1);
        EXPECT_EQ(r->Count(starts[k] + 3, "obj_TutorialTextBox"), 0);
        EXPECT_EQ(r->Number(starts[k] + 183, "con_Tutorial.section"), 3 + k);
        EXPECT_EQ(r->Number(starts[k] + 184, "con_Tutorial.section"), 4 + k);
    }
}

// "Behind Player" passes to a Green catching a Yellow in front of the ship:
// the White fan of that merge flies back past the ship, its outer members
// taking both targets in one step.
TEST_F(TutorialGame, BehindPlayerFallsToAMergeWhoseFanFliesLeft)
{
    const auto r = Play(At(2, 5) + "at 2 create obj_Pyrel_Yellow 226 224\nat 2 create obj_Pyrel_Green 196 224\n"
                                   "from 1 to 60 dump counts\nat 14 dump vars obj_Pyrel_White bulletAngle\n"
                                   "from 1 to 60 get con_Tutorial.transition\nat 61 end\n");
    EXPECT_EQ(r->Count(2, "obj_Target"), 2);
    int fanned = 0;
    for (const Inst& p : r->Vars(14)) fanned += p.n.at("bulletAngle") > 90 && p.n.at("bulletAngle") < 270;
    EXPECT_EQ(fanned, 5);
    int ended = -1;
    for (int f = 1; f <= 60 && ended < 0; ++f)
        if (r->Number(f, "con_Tutorial.transition") == 1) ended = f;
    ASSERT_GT(ended, 14);
    EXPECT_EQ(r->Count(ended, "obj_Target"), 0);
    EXPECT_EQ(r->Count(ended - 1, "obj_Target"), 0);
    EXPECT_EQ(r->Count(ended - 2, "obj_Target"), 2);
}

// Twenty fields of the laser task's targets, each destroyed with its puffs:
// the particle systems, types and maps left are those left by the first.
TEST_F(TutorialGame, TwentyTargetFieldsLeaveNoParticleSystemsOrMapsBehind)
{
    std::string s = NoClientTraffic() + At(1, 6) + "at 0 set obj_Laserbar.charge 500\n";
    for (int k = 1; k <= 20; ++k) s += "at " + F(2 * k) + " call deleteAll self con_Tutorial args obj_Target\n";
    for (int f : {3, 41}) s += "at " + F(f) + " dump particles\nat " + F(f) + " dump containers\nat " + F(f) + " dump counts\n";
    const auto r = Play(s + "at 42 end\n");
    EXPECT_EQ(r->Count(41, "obj_Target"), 11);
    auto indexes = [](json_object* list) {
        std::vector<int> out;
        for (size_t k = 0; list && k < json_object_array_length(list); ++k) {
            json_object* item = json_object_array_get_idx(list, k);
            json_object* index = nullptr;
            out.push_back(json_object_object_get_ex(item, "index", &index) ? json_object_get_int(index)
                                                                           : json_object_get_int(item));
        }
        return out;
    };
    for (const char* kind : {"particles", "containers"})
        for (const char* list : {"systems", "types", "maps", "lists"}) {
            json_object *first = nullptr, *last = nullptr;
            if (!json_object_object_get_ex(r->Find(3, kind), list, &first)) continue;
            ASSERT_TRUE(json_object_object_get_ex(r->Find(41, kind), list, &last)) << list;
            EXPECT_EQ(indexes(first), indexes(last)) << list;
        }
}

// Turret practice judges the health bar once the time has run out: full,
// it passes; a hit taken fails it, restores the health and runs the step
// again after the pause with the same turret. The cockpit marker comes in
// step 2, freezes in step 3 and goes in step 4.
TEST_F(TutorialGame, TurretPracticePassesUnhitAndRunsAgainAfterAHit)
{
    // Out of the fire: every enemy pyrel removed as the frame starts.
    const std::string noFire = "from 1 to 300 call deleteAll self con_Tutorial args obj_EnemyPyrel\n";
    const std::string watch = "from 0 to 484 dump counts\n" + Gets("transition", {300, 301, 482}) +
                              Gets("section", {481, 482, 483}) + Gets("timer", {482, 483}) +
                              "at 301 get obj_Healthbar.hp\nat 2 dump vars obj_Turret\nat 480 dump vars obj_Turret\n";
    {
        SCOPED_TRACE("unhit");
        const auto r = Play(At(3, 3) + noFire + watch + "at 485 end\n");
        EXPECT_EQ(r->Number(300, "con_Tutorial.transition"), 0);
        EXPECT_EQ(r->Number(301, "con_Tutorial.transition"), 1);
        EXPECT_EQ(r->Count(301, "obj_TutorialCongratsMsg"), 1);
        EXPECT_EQ(r->Count(301, "obj_TutorialTextBox"), 0);
        EXPECT_EQ(r->Number(481, "con_Tutorial.section"), 3);
        EXPECT_EQ(r->Number(482, "con_Tutorial.section"), 4);
        EXPECT_EQ(r->Count(482, "obj_Turret"), 0);  // destroyed at the end of the pause
        EXPECT_EQ(r->Count(483, "obj_Turret"), 1);  // the next step's own
        EXPECT_EQ(r->Count(301, "obj_TutorialFailMsg"), 0);
    }
    {
        SCOPED_TRACE("hit once");
        const auto r = Play(At(3, 3) + noFire + "at 100 set obj_Healthbar.hp 2\n" + watch + "at 485 end\n");
        EXPECT_EQ(r->Count(301, "obj_TutorialFailMsg"), 1);
        EXPECT_EQ(r->Count(301, "obj_TutorialCongratsMsg"), 0);
        EXPECT_EQ(r->Count(301, "obj_TutorialTextBox"), 1);
        EXPECT_EQ(r->Number(301, "obj_Healthbar.hp"), 3);
        EXPECT_EQ(r->Number(301, "con_Tutorial.transition"), 1);
        EXPECT_EQ(r->Number(482, "con_Tutorial.transition"), 0);
        EXPECT_EQ(r->Number(482, "con_Tutorial.section"), 3);
        EXPECT_EQ(r->Number(482, "con_Tutorial.timer"), 0);
        EXPECT_EQ(r->Number(483, "con_Tutorial.timer"), 1);
        for (int f = 1; f <= 484; ++f) EXPECT_EQ(r->Count(f, "obj_Turret"), 1) << f;
        ASSERT_EQ(r->Vars(2).size(), 1u);
        ASSERT_EQ(r->Vars(480).size(), 1u);
        EXPECT_EQ(r->Vars(2)[0].id, r->Vars(480)[0].id);
    }
    {
        SCOPED_TRACE("cockpit marker");
        const auto r = Play(At(3, 2) + "at 2 dump vars obj_Daz_Hitbox image_speed\nat 3 set con_Tutorial.section 3\n"
                                       "at 4 dump vars obj_Daz_Hitbox image_speed image_index\n"
                                       "at 5 set con_Tutorial.section 4\nat 6 dump counts\nat 7 end\n");
        ASSERT_EQ(r->Vars(2).size(), 1u);
        EXPECT_NEAR(r->Vars(2)[0].n.at("image_speed"), 0.3, 1e-6);
        ASSERT_EQ(r->Vars(4).size(), 1u);
        EXPECT_EQ(r->Vars(4)[0].n.at("image_speed"), 0);
        EXPECT_EQ(r->Vars(4)[0].n.at("image_index"), 0);
        EXPECT_EQ(r->Count(6, "obj_Daz_Hitbox"), 0);
    }
}

// ---- the end ---------------------------------------------------------------------------------

// "Tutorial Completed" = 1 with every other key kept, back to the menu with
// every voice stopped and no map left; a file gone by then is written anew.
TEST_F(TutorialGame, TheEndRecordsCompletionKeepingEveryKeyAndReturnsToTheMenu)
{
    const std::string end = NoClientTraffic() + At(3, 6) + "at 2 dump containers\n" + Gets("tutorialSection", {180, 181}) +
                            "at 180 dump room\nat 181 dump room\nat 181 dump voices\nat 181 dump containers\n"
                            "at 181 dump counts\nat 182 end\n";
    WriteSave("metadata.dat", R"({"Version":"0.0.9","Tutorial Completed":0,"Skip Survival":1,"Skip Puzzles":1,"Extra":"kept"})");
    {
        SCOPED_TRACE("kept keys");
        const auto r = Play(end);
        EXPECT_EQ(r->Number(180, "con_Tutorial.tutorialSection"), 3);
        EXPECT_STREQ(json_object_to_json_string(r->Find(180, "room")), R"({ "index": 7, "name": "rm_Tutorial" })");
        EXPECT_STREQ(json_object_to_json_string(r->Find(181, "room")), R"({ "index": 1, "name": "rm_Menu" })");
        EXPECT_STREQ(json_object_to_json_string(r->Find(181, "voices")), "[ ]");
        EXPECT_STREQ(json_object_to_json_string(json_object_object_get(r->Find(181, "containers"), "maps")),
                     json_object_to_json_string(json_object_object_get(r->Find(2, "containers"), "maps")));
        const std::map<std::string, std::string> expected = {{"Version", "\"0.0.9\""}, {"Tutorial Completed", "1"},
                                                             {"Skip Survival", "1"},   {"Skip Puzzles", "1"},
                                                             {"Extra", "\"kept\""}};
        EXPECT_EQ(ReadSave("metadata.dat"), expected);
    }
    {
        SCOPED_TRACE("file gone");
        const auto r = Play("at 100 call file_delete args \"metadata.dat\"\n" + end);
        const std::map<std::string, std::string> expected = {{"Tutorial Completed", "1"}};
        EXPECT_EQ(ReadSave("metadata.dat"), expected);
        EXPECT_STREQ(json_object_to_json_string(r->Find(181, "room")), R"({ "index": 1, "name": "rm_Menu" })");
    }
}

// The whole tutorial played by input alone (tests/game/TutorialStory/
// tutorial_playthrough.scenario): the menu's Play and Tutorial buttons, each
// task done with the bound keys, the practices passed, and back in the menu
// with "Tutorial Completed" added to the keys "metadata.dat" held.
TEST_F(TutorialGame, APlaythroughByInputAloneRecordsCompletionAndReturnsToTheMenu)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "thousands of frames: runs in the release test tree";
#endif
    WriteSave("metadata.dat", R"({"Version":"0.0.9","Tutorial Completed":0,"Skip Survival":1,"Skip Puzzles":0,"Extra":"kept"})");
    const std::string input = program_test::ReadAll(ScenarioFolder() + "/tutorial_playthrough.scenario");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(input, m, std::regex(R"(# Back in the menu at frame (\d+))"))) << input;
    // The file names the frame its run reached the menu in; a run may take
    // a step more or less.
    const int expectedMenu = std::stoi(m[1]);
    std::string watch = "at 51 dump room\nat 52 dump room\n";
    for (int f = expectedMenu - 30; f <= expectedMenu + 30; ++f)
        watch += "at " + F(f) + " dump room\nat " + F(f) + " dump voices\n";
    for (int f = 52; f < expectedMenu - 30; f += 10) watch += "at " + F(f) + " get con_Tutorial.tutorialSection\n";
    const auto r = std::make_unique<TutorialRun>(RunScenario(PYREL_EXE_PATH, {}, folder, input + watch,
                                                             {"ALSOFT_DRIVERS=null", "PYREL_BACKEND_URL=http://127.0.0.1:9"}));
    ASSERT_EQ(r->run.exitCode, 0) << r->run.output;
    EXPECT_EQ(r->run.output.find("ERROR!!!"), std::string::npos) << r->run.output;
    auto room = [&](int f) {
        json_object* name = nullptr;
        json_object* at = r->Find(f, "room");
        return at && json_object_object_get_ex(at, "name", &name) ? std::string(json_object_get_string(name)) : "";
    };
    EXPECT_EQ(room(51), "rm_Menu");
    EXPECT_EQ(room(52), "rm_Tutorial");
    EXPECT_EQ(room(expectedMenu - 30), "rm_Tutorial");
    EXPECT_EQ(room(expectedMenu + 30), "rm_Menu");
    int menu = expectedMenu - 30;
    while (room(menu) != "rm_Menu") ++menu;
    // Every voice stopped by the tutorial's last step.
    EXPECT_STREQ(json_object_to_json_string(r->Find(menu, "voices")), "[ ]") << menu;
    std::vector<double> parts;
    for (int f = 52; f < expectedMenu - 30; f += 10) {
        const double part = r->Number(f, "con_Tutorial.tutorialSection");
        if (parts.empty() || parts.back() != part) parts.push_back(part);
    }
    EXPECT_EQ(parts, (std::vector<double>{0, 1, 2, 3}));
    const std::map<std::string, std::string> expected = {{"Version", "\"0.0.9\""}, {"Tutorial Completed", "1"},
                                                         {"Skip Survival", "1"},   {"Skip Puzzles", "0"},
                                                         {"Extra", "\"kept\""}};
    EXPECT_EQ(ReadSave("metadata.dat"), expected);
}

}  // namespace
