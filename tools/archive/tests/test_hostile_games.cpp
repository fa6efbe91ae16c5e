// Games that try to break the plain runner from their own code: calls that
// pass fewer arguments than a built-in reads, indexes that are no whole
// numbers, sizes past what the machine can make, values that are no numbers.
// Each is a writer-made archive the runner plays as a player would; the
// runner refuses or reports and never crashes (the sanitizer build watches
// every case, and its leak check runs at every exit).
#include <sys/resource.h>

#include <sstream>
#include <string>
#include <vector>

#include "Archive_Description.h"
#include "Archive_Vector.h"
#include "Game_TestSupport.h"
#include "Program_TestSupport.h"

using namespace archive;
using namespace game_test;
using namespace program_test;

namespace {

#if defined(RUNNER_EXE_PATH) && defined(PYREL_EXE_PATH)
const char* const kRunner = RUNNER_EXE_PATH;
const char* const kPyrel = PYREL_EXE_PATH;
#else
#error "the build names the programs under test"
#endif

// A game whose global-init unit runs `body` (assembly) and ends the game;
// `assets` are description lines before the code.
std::string Game(const std::string& body, const std::string& assets = "")
{
    return "header version 15\nheader project Hostile\nheader room 0\noptions layout current\noptions flags 0x480216\n" + assets +
           "room rm_start\nglob 0\ncode gml_GlobalScript_init\nasm\n" + body +
           "    call.i game_end 0\n    popz.v\nend\n";
}

// Assembly that prints the value a call of `call` leaves (one line).
std::string Print(const std::string& call) { return call + "    call.i show_debug_message 1\n    popz.v\n"; }

// A file the game's folder holds beside its archive.
struct GameFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

ProgramRun Play(const std::string& description, const std::vector<std::string>& extra = {},
                const std::vector<GameFile>& files = {})
{
    ScratchFolder folder;
    for (const GameFile& f : files) folder.Write(f.name, f.bytes);
    const std::string game = folder.Write("game.win", BuildArchive(ParseDescription(description, folder.Path())));
    std::vector<std::string> args = {"-noerrors", "-game", game};
    args.insert(args.end(), extra.begin(), extra.end());
    return Start(kRunner, args, folder, 3);
}

// A call with fewer arguments than the built-in reads is refused at load; it
// once made file_exists read the plain values beneath as a string.
TEST(HostileGames, ACallWithTooFewArgumentsIsRefusedAtLoad)
{
    const ProgramRun run = Play(Game("    push.i 1\n    push.i 0\n    push.l 0x4141414141414140\n"
                                     "    call.i file_exists 0\n    popz.v\n    popz.l\n    popz.i\n    popz.i\n"));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Bytecode of gml_GlobalScript_init refused at offset 28: call of file_exists with 0 "
                              "arguments, which takes 1"),
              std::string::npos)
        << run.output;
}

// A game whose room creation code runs `body` and ends the game (unless
// `end` is false: the frame limit ends it), in a room with one instance of
// object 0; `assets` come before the room.
std::string RoomGame(const std::string& body, const std::string& assets = "", bool end = true)
{
    return "header version 15\nheader project Hostile\nheader room 0\noptions layout current\noptions flags 0x480216\n" + assets +
           "room rm_start code 0\ninstance 0 0 0 100001\ncode gml_RoomCC_rm_start\nasm\n" + body +
           (end ? "    call.i game_end 0\n    popz.v\n" : "") + "end\n";
}

// The lines of the output, in order.
std::vector<std::string> Lines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether `wanted` appear in `lines` in this order, each directly after the one before.
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted)
{
    for (size_t first = 0; first + wanted.size() <= lines.size(); ++first) {
        size_t k = 0;
        while (k < wanted.size() && lines[first + k] == wanted[k]) ++k;
        if (k == wanted.size()) return true;
    }
    return false;
}

// One rule for every family's index: a value that is no finite whole number
// in 32 bits is missing, never the first entry. Before, NaN and huge numbers
// read as 0 and named sprite 0, object 0, room 0, list 0 and object 0's
// instance.
TEST(HostileGames, IndexesThatAreNoWholeNumbersAreMissing)
{
    const char* const values[] = {"0", "nan", "inf", "-inf", "1e10", "1e300", "0.5", "-0.5"};
    struct Family {
        const char* call;   // a built-in of one index
        const char* first;  // what it answers for index 0
        const char* missing;
    } families[] = {
        {"sprite_get_name", "spr_zero", "<undefined>"},
        {"sprite_exists", "1", "0"},
        {"sprite_get_width", "3", "-1"},
        {"background_get_transparent", "1", "-1"},
        {"font_get_first", "32", "-1"},
        {"object_get_name", "obj_zero", "<undefined>"},
        {"object_exists", "1", "0"},
        {"room_get_name", "rm_start", "<undefined>"},
        {"room_exists", "1", "0"},
        {"instance_exists", "1", "0"},
        {"instance_number", "1", "0"},
        {"buffer_exists", "1", "0"},
        {"part_system_exists", "1", "0"},
        {"part_type_exists", "1", "0"},
    };
    // Entry 0 of each table: a buffer, a particle system and type, a list.
    std::string body = "    push.i.e 1\n    conv.i.v\n    push.i.e 1\n    conv.i.v\n    push.i.e 16\n    conv.i.v\n"
           "    call.i buffer_create 3\n    popz.v\n"
           "    call.i part_system_create 0\n    popz.v\n    call.i part_type_create 0\n    popz.v\n"
           "    call.i ds_list_create 0\n    popz.v\n";
    std::vector<std::string> wanted;
    for (const Family& f : families)
        for (const char* v : values) {
            body += Print(std::string("    push.d ") + v + "\n    conv.d.v\n    call.i " + f.call + " 1\n");
            wanted.push_back(std::string(v) == "0" ? f.first : f.missing);
        }
    // ds_exists(index, ds_type_list), and the deleting built-ins leave the first entry be.
    for (const char* v : values) {
        body += Print(std::string("    push.i.e 2\n    conv.i.v\n    push.d ") + v +
                      "\n    conv.d.v\n    call.i ds_exists 2\n");
        wanted.push_back(std::string(v) == "0" ? "1" : "0");
    }
    for (const char* v : values) {
        if (std::string(v) == "0") continue;
        body += std::string("    push.d ") + v + "\n    conv.d.v\n    call.i sprite_delete 1\n    popz.v\n" +
                "    push.d " + v + "\n    conv.d.v\n    call.i ds_list_destroy 1\n    popz.v\n" +
                "    push.d " + v + "\n    conv.d.v\n    call.i instance_destroy 1\n    popz.v\n";
    }
    body += Print("    push.i.e 0\n    conv.i.v\n    call.i sprite_exists 1\n");
    body += Print("    push.i.e 2\n    conv.i.v\n    push.i.e 0\n    conv.i.v\n    call.i ds_exists 2\n");
    body += Print("    push.i.e 0\n    conv.i.v\n    call.i instance_number 1\n");

    // Indexes in later arguments: each call's first arguments are fixed, the
    // index is the value; `then` (when set) is a call whose answer is printed.
    struct Later {
        const char* what;
        std::vector<const char*> before;  // number words before the index
        const char* then;                 // assembly printed after the call, or null: the call's answer
        const char* first;
        const char* missing;
    } later[] = {
        {"object_is_ancestor", {"1"}, nullptr, "1", "0"},
        {"instance_find", {"0"}, nullptr, "100001", "-4"},
        {"object_set_sprite", {"0"}, "    push.i.e 0\n    conv.i.v\n    call.i object_get_sprite 1\n", "0", "-1"},
        {"object_set_parent", {"2"}, "    push.i.e 2\n    conv.i.v\n    call.i object_get_parent 1\n", "0", "-1"},
    };
    std::vector<std::string> after;
    for (const Later& l : later)
        for (const char* v : values) {
            std::string call;
            for (size_t i = l.before.size() + 1; i-- > 0;)
                call += std::string("    push.d ") + (i == l.before.size() ? v : l.before[i]) + "\n    conv.d.v\n";
            call += std::string("    call.i ") + l.what + " " + std::to_string(l.before.size() + 1) + "\n";
            body += l.then ? call + "    popz.v\n" + Print(l.then) : Print(call);
            after.push_back(std::string(v) == "0" ? l.first : l.missing);
        }
    // instance_create_depth of a missing object makes nothing (it made object 0's).
    for (const char* v : values)
        body += std::string("    push.d ") + v + "\n    conv.d.v\n    push.d 0\n    conv.d.v\n    push.d 0\n"
                "    conv.d.v\n    push.d 0\n    conv.d.v\n    call.i instance_create_depth 4\n    popz.v\n";
    body += Print("    push.i.e 0\n    conv.i.v\n    call.i instance_number 1\n");

    const ProgramRun run = Play(RoomGame(body, "sprite spr_zero 3 1\nbackground bg_zero transparent 1\n"
                                               "font fnt_zero Arial 12 first 32\n"
                                               "object obj_zero\nobject obj_one parent 0\nobject obj_two\n"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> lines = Lines(run.out);
    EXPECT_TRUE(InOrder(lines, wanted)) << run.output;
    // The destroying calls each report the missing list; the entries stay.
    EXPECT_EQ(Count(run.output, "Data structure with index does not exist."), std::size(values) - 1) << run.output;
    EXPECT_TRUE(InOrder(lines, {"called from - ds_list_destroy", "", "1", "1", "1"})) << run.output;
    EXPECT_TRUE(InOrder(lines, after)) << run.output;
    EXPECT_EQ(Count(run.output, "Creating instance for non-existing object: -1"), std::size(values) - 1) << run.output;
    EXPECT_TRUE(InOrder(lines, {"called from - instance_create_depth", "", "2"})) << run.output;

    // script_execute of an index that is no whole number calls no script, as
    // any missing one (it ran script 0).
    for (const char* v : values) {
        SCOPED_TRACE(v);
        const ProgramRun call =
            Play(RoomGame(Print(std::string("    push.d ") + v + "\n    conv.d.v\n    call.i script_execute 1\n"),
                          "script scr_zero 1\n") +
                 "code gml_Script_scr_zero\nasm\n    push.s \"script zero\"\n    conv.s.v\n    ret.v\nend\n");
        const bool first = std::string(v) == "0";
        EXPECT_EQ(call.exitCode, first ? 0 : 255) << call.output;
        EXPECT_EQ(Count(call.out, "script zero"), first ? 1u : 0u) << call.output;
        if (!first) {
            EXPECT_NE(call.output.find("call to non-existent script"), std::string::npos) << call.output;
        }
    }
}

// A fatal error ends the run through the same teardown as a normal end: the
// tables of added fonts and backgrounds free their textures while the
// texture table is still there, and cameras, gamepads and texture slots go
// too (the sanitizer build reports any use after free or leak at exit).
TEST(HostileGames, AFatalErrorEndsTheRunWithEverythingFreed)
{
    const std::vector<uint8_t> face = ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (face.empty()) GTEST_SKIP() << "no DejaVuSans.ttf on this machine";
    const std::string addFont =
        "    push.i.e 127\n    conv.i.v\n    push.i.e 32\n    conv.i.v\n    push.i.e 0\n    conv.i.v\n"
        "    push.i.e 0\n    conv.i.v\n    push.i.e 12\n    conv.i.v\n    push.s \"DejaVuSans.ttf\"\n"
        "    conv.s.v\n    call.i font_add 6\n    pop.v.v global.font\n";
    const std::string readUnset = "    push.g.v never_set\n    call.i show_debug_message 1\n    popz.v\n";
    const ProgramRun run = Play(RoomGame(addFont + readUnset), {}, {{"DejaVuSans.ttf", face}});
    EXPECT_EQ(run.exitCode, 255) << run.output;  // a fatal error of game code exits with -1
    EXPECT_NE(run.output.find("never_set"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("AddressSanitizer"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos) << run.output;
}

// Assembly that calls `name` with the arguments (each a number word, pushed
// last to first as the compiler does) and drops the result.
std::string Call(const std::string& name, const std::vector<std::string>& args)
{
    std::string code;
    for (size_t i = args.size(); i-- > 0;) code += "    push.d " + args[i] + "\n    conv.d.v\n";
    return code + "    call.i " + name + " " + std::to_string(args.size()) + "\n    popz.v\n";
}

// A value word of the assembly: "g.name" a global, a quoted text a string,
// anything else a number.
std::string Push(const std::string& v)
{
    if (v.rfind("g.", 0) == 0) return "    push.g.v " + v.substr(2) + "\n";
    if (!v.empty() && v[0] == '"') return "    push.s " + v + "\n    conv.s.v\n";
    return "    push.d " + v + "\n    conv.d.v\n";
}

// A call with the value words, its result dropped or kept in global.into.
std::string CallInto(const std::string& name, const std::vector<std::string>& args, const std::string& into = "")
{
    std::string code;
    for (size_t i = args.size(); i-- > 0;) code += Push(args[i]);
    code += "    call.i " + name + " " + std::to_string(args.size()) + "\n";
    return code + (into.empty() ? "    popz.v\n" : "    pop.v.v global." + into + "\n");
}

// Every form the built-ins' bodies read loads and runs: the optional
// arguments (a map's bucket count, a view's angle to border, the _read
// flags, the creators' long forms) and the built-ins registered with another
// count than they read. Each was refused at load before.
TEST(HostileGames, EveryFormTheBuiltinsReadLoadsAndRuns)
{
    std::string code = CallInto("ds_map_create", {"8"}, "m") + CallInto("ds_list_create", {}, "l") +
                       CallInto("ds_grid_create", {"2", "2"}, "dg") + CallInto("ds_queue_create", {}, "q") +
                       CallInto("ds_stack_create", {}, "st") + CallInto("ds_priority_create", {}, "pr") +
                       CallInto("surface_create", {"4", "4"}, "surf");
    const std::vector<std::string> view = {"0", "0", "64", "48", "15", "-1", "2", "3", "4", "5"};
    for (size_t n = 5; n <= view.size(); ++n) code += CallInto("camera_create_view", {view.begin(), view.begin() + n});
    for (const char* family : {"map", "list", "grid", "queue", "stack", "priority"}) {
        const std::string id = std::string("g.") + (std::string(family) == "map"     ? "m"
                                                    : std::string(family) == "list"  ? "l"
                                                    : std::string(family) == "grid"  ? "dg"
                                                    : std::string(family) == "queue" ? "q"
                                                    : std::string(family) == "stack" ? "st"
                                                                                     : "pr");
        code += CallInto(std::string("ds_") + family + "_write", {id}, "text");
        code += CallInto(std::string("ds_") + family + "_read", {id, "g.text", "1"});
    }
    code += CallInto("sprite_add", {"\"none.png\"", "1", "0", "0", "0", "0", "0", "0"});
    code += CallInto("sprite_create_from_screen", {"0", "0", "2", "2", "0", "0", "0", "0", "0", "0"});
    code += CallInto("sprite_create_from_surface", {"g.surf", "0", "0", "2", "2", "0", "0", "0", "0", "0", "0"});
    code += CallInto("sprite_replace", {"0", "\"none.png\"", "1", "0", "0", "0", "0", "0", "0"});
    code += CallInto("background_create_colour", {"4", "4", "255", "1"});
    code += CallInto("background_create_gradient", {"4", "4", "255", "0", "0", "1"});
    code += CallInto("background_create_from_screen", {"0", "0", "2", "2", "0", "0", "0"});
    code += CallInto("background_create_from_surface", {"g.surf", "0", "0", "2", "2", "0", "0", "0"});
    code += CallInto("background_add", {"\"none.png\"", "0", "0", "1"});
    code += CallInto("audio_create_sync_group", {"0"}, "sync") + CallInto("audio_play_in_sync_group", {"g.sync", "0"});
    code += CallInto("physics_particle_group_circle", {"8"}) + CallInto("physics_particle_group_box", {"8", "8"}) +
            CallInto("physics_particle_group_polygon", {}) + CallInto("physics_particle_group_add_point", {"1", "1"});
    code += CallInto("network_create_socket", {"1"}, "udp") + CallInto("buffer_create", {"4", "1", "1"}, "buf") +
            CallInto("network_send_broadcast", {"g.udp", "1", "g.buf", "0"});
    code += CallInto("mp_grid_create", {"0", "0", "2", "2", "16", "16"}, "mp") +
            CallInto("mp_grid_to_ds_grid", {"g.mp", "g.dg"});
    code += Print(Push("\"every form ran\""));
    const ProgramRun run = Play("header version 15\nheader project Hostile\nheader room 0\noptions layout current\n"
                                "options flags 0x480216\nsprite spr_zero 1 1\nbackground bg_zero\n"
                                "room rm_start code 0 physics 1\ncode gml_RoomCC_rm_start\nasm\n" +
                                code + "    call.i game_end 0\n    popz.v\nend\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("refused at offset"), std::string::npos) << run.output;
    EXPECT_NE(run.out.find("every form ran"), std::string::npos) << run.output;
}

// A physics room (of `scale` metres a pixel) with one instance of obj_body at
// (100, 100): its Create runs `create` (the fixture made is in global.g), its
// Step `step` and then prints its x.
std::string PhysicsGame(const std::string& create, const std::string& step, const std::string& scale = "0.1")
{
    return "header version 15\nheader project Hostile\nheader room 0\noptions layout current\noptions flags 0x480216\n"
           "object obj_body\nevent 0 0 0\nevent 3 0 1\n"
           "room rm_start physics 1 scale " + scale + "\ninstance 100 100 0 100001\n"
           "code gml_Object_obj_body_Create_0\nasm\n"
           "    call.i physics_fixture_create 0\n    pop.v.v global.g\n" +
           create + "end\ncode gml_Object_obj_body_Step_0\nasm\n" + step + Print("    push.v self.@x\n") + "end\n";
}

// Assembly that calls a fixture built-in on global.g with the number words.
std::string OnFixture(const std::string& name, const std::vector<std::string>& args)
{
    std::string code;
    for (size_t i = args.size(); i-- > 0;) code += "    push.d " + args[i] + "\n    conv.d.v\n";
    return code + "    push.g.v g\n    call.i " + name + " " + std::to_string(args.size() + 1) + "\n    popz.v\n";
}

// Box2D stops the process on bodies whose mass or inertia its float sums
// cannot hold, and silently gives NaN positions for forces and sizes past
// the float range. Each is refused or reported and the game runs on with
// finite positions.
TEST(HostileGames, PhysicsBodiesPastTheFloatRangeLeaveTheGameRunning)
{
    const std::string bind = OnFixture("physics_fixture_bind", {"0"});
    const std::string circle = OnFixture("physics_fixture_set_circle_shape", {"20"});
    const char* const stopped = "Physics: the step gave instance 100001 of obj_body no finite position or speed";
    struct Case {
        const char* what;
        std::string create;
        std::string step;
        const char* report;  // a line the run writes (empty: none looked for)
        std::string scale = "0.1";
    } cases[] = {
        {"a dense circle", circle + OnFixture("physics_fixture_set_density", {"3e38"}) + bind, "", ""},
        {"a small polygon far from its instance",
         OnFixture("physics_fixture_set_polygon_shape", {}) + OnFixture("physics_fixture_add_point", {"1000", "1000"}) +
             OnFixture("physics_fixture_add_point", {"1001", "1000"}) +
             OnFixture("physics_fixture_add_point", {"1001", "1001"}) +
             OnFixture("physics_fixture_set_density", {"1"}) + bind,
         "", ""},
        {"a circle made dense once bound",
         circle + OnFixture("physics_fixture_set_density", {"1"}) + bind + Call("physics_set_density", {"0", "3e38"}),
         "", ""},
        // A speed past the float range: the step's translation limit turns it into NaN.
        {"a huge force on a light body",
         OnFixture("physics_fixture_set_circle_shape", {"0.1"}) + OnFixture("physics_fixture_set_density", {"1"}) +
             bind,
         Call("physics_apply_force", {"100", "100", "1e38", "0"}), stopped},
        // Corners near the float range: Box2D's centroid, worked out in
        // float, met 0 x infinity and stopped the process at the bind.
        {"a polygon of corners near the float range",
         OnFixture("physics_fixture_set_polygon_shape", {}) + OnFixture("physics_fixture_add_point", {"-3.19e38", "-3.19e38"}) +
             OnFixture("physics_fixture_add_point", {"3.19e38", "-3.19e38"}) +
             OnFixture("physics_fixture_add_point", {"3.19e38", "3.19e38"}) +
             OnFixture("physics_fixture_set_density", {"1"}) + bind,
         "", "", "1"},
        {"a box of sides near the float range",
         OnFixture("physics_fixture_set_box_shape", {"3e38", "3e38"}) + OnFixture("physics_fixture_set_density", {"1"}) +
             bind,
         "", "", "1"},
        // Its rotational inertia is past the float range: refused at the bind.
        {"a huge box", OnFixture("physics_fixture_set_box_shape", {"5e18", "5e18"}) +
                          OnFixture("physics_fixture_set_density", {"1"}) + bind,
         Call("physics_apply_force", {"100", "100", "1e30", "1e30"}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = Play(PhysicsGame(c.create, c.step, c.scale));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output.find("Assertion"), std::string::npos) << run.output;
        // Every frame's x is a number, and the instance stays where it was or moved finitely.
        size_t frames = 0;
        for (const std::string& line : Lines(run.out)) {
            if (line.empty() || line.find_first_not_of("0123456789.-e+naifNIF") != std::string::npos) continue;
            ++frames;
            EXPECT_EQ(line.find_first_of("naifNIF"), std::string::npos) << line << "\n" << run.output;
        }
        EXPECT_GE(frames, 2u) << run.output;
        if (*c.report) {
            EXPECT_NE(run.output.find(c.report), std::string::npos) << run.output;
        }
    }
}

// A world asked for a billion steps a second or a billion iterations a step
// refuses them with a line and steps as before: one frame took 15 s, or
// never ended (the sub-step count ran in float).
TEST(HostileGames, PhysicsUpdateSpeedAndIterationsAreBounded)
{
    const std::string create = OnFixture("physics_fixture_set_circle_shape", {"10"}) +
                               OnFixture("physics_fixture_set_density", {"1"}) +
                               OnFixture("physics_fixture_bind", {"0"}) +
                               Call("physics_world_update_speed", {"1e9"}) +
                               Call("physics_world_update_speed", {"2147483647"}) +
                               Call("physics_world_update_iterations", {"1e9"}) +
                               Call("physics_world_update_speed", {"1200"}) +
                               Call("physics_world_update_iterations", {"100"});
    const ProgramRun run = Play(PhysicsGame(create, ""));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Count(run.output, "physics_world_update_speed: a world takes at most 1200 steps a second; "), 2u)
        << run.output;
    EXPECT_NE(run.output.find("physics_world_update_speed: a world takes at most 1200 steps a second; 2147483647 is "
                              "refused"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(Count(run.output, "physics_world_update_iterations: a world takes at most 100 iterations a step; "
                                "1000000000 is refused"),
              1u)
        << run.output;
    size_t frames = 0;
    for (const std::string& line : Lines(run.out)) frames += !line.empty() && line.find_first_not_of("0123456789.-") == std::string::npos;
    EXPECT_GE(frames, 2u) << run.output;
}

// A listener or emitter value that is no finite number, or no finite float,
// is refused at the call, once; it used to reach OpenAL and fail again at
// every frame.
TEST(HostileGames, NonFiniteAudioValuesAreRefusedOnce)
{
    const struct {
        const char* what;
        std::string code;
        const char* refusal;
    } cases[] = {
        {"listener", Call("audio_listener_position", {"nan", "0", "0"}),
         "audio_listener_position: argument 1 is not a finite number"},
        {"listener orientation", Call("audio_listener_orientation", {"0", "0", "1", "0", "inf", "0"}),
         "audio_listener_orientation: argument 5 is not a finite number"},
        {"master gain", Call("audio_master_gain", {"nan"}), "audio_master_gain: argument 1 is not a finite number"},
        // Finite as a double, infinite as the float OpenAL takes.
        {"listener past the float range", Call("audio_listener_position", {"-1e39", "0", "0"}),
         "audio_listener_position: argument 1 is not a finite number"},
        {"emitter past the float range",
         "    call.i audio_emitter_create 0\n    pop.v.v global.e\n    push.d 0\n    conv.d.v\n"
         "    push.d 3.5e38\n    conv.d.v\n    push.d 0\n    conv.d.v\n    push.g.v e\n"
         "    call.i audio_emitter_position 4\n    popz.v\n",
         "audio_emitter_position: argument 3 is not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const std::string game = folder.Write("game.win", BuildArchive(ParseDescription(RoomGame(c.code, "", false), folder.Path())));
        const ProgramRun run = Start(kRunner, {"-noerrors", "-game", game}, folder, 10, {"ALSOFT_DRIVERS=null"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(Count(run.output, c.refusal), 1u) << run.output;
        EXPECT_EQ(Count(run.output, "Error setting"), 0u) << run.output;
    }
}

// The legacy sound device's master volume: a value that is no finite number
// is refused at the call, once, and the volume stays; before, it reached
// OpenAL and every later play printed an AL error.
TEST(HostileGames, ALegacyMasterVolumeThatIsNoNumberIsRefusedOnce)
{
    ScratchFolder folder;
    folder.Write("click.wav", {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                               16, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xac, 0, 0, 2, 0, 16, 0,
                               'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 0, 2, 0});
    // The audio-system bit of the options clear: the legacy device plays.
    const std::string game = std::string("header version 15\nheader project LegacyVolume\nheader room 0\n"
                                         "options layout current\noptions flags 0x480212\n"
                                         "sound snd_click click.wav kind 0 type .wav audio 0 preload 1 pan 0\n"
                                         "audio click.wav\nobject obj_player\nevent 3 0 1\n"
                                         "room rm_start code 0\ninstance 0 0 0 100001\n"
                                         "code gml_RoomCC_rm_start\nasm\n") +
                             Call("sound_global_volume", {"0.5"}) + Call("sound_global_volume", {"nan"}) +
                             Call("sound_global_volume", {"-inf"}) +
                             "end\ncode gml_Object_obj_player_Step_0\nasm\n" + Call("sound_play", {"0"}) + "end\n";
    const std::string archive = folder.Write("game.win", BuildArchive(ParseDescription(game, folder.Path())));
    const ProgramRun run = Start(kRunner, {"-noerrors", "-game", archive}, folder, 10, {"ALSOFT_DRIVERS=null"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Count(run.output, "sound_global_volume: argument 1 is not a finite number"), 2u) << run.output;
    EXPECT_EQ(Count(run.output, "AL Error"), 0u) << run.output;
    EXPECT_EQ(Count(run.output, "OpenAL error"), 0u) << run.output;
    EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
}

// A vector sprite file of a few hundred bytes may claim masks of any size:
// one whose masks would take 1 GiB gets none, and the game runs on.
TEST(HostileGames, AVectorSpriteWhoseMasksWouldTakeAGigabyteGetsNone)
{
    VectorDesc v;
    v.width = v.height = 8192;
    v.bounds[1] = v.bounds[3] = 8192;
    v.frames.resize(16);
    v.masks.assign(16, std::vector<uint8_t>{0x81});
    ScratchFolder folder;
    WriteKqsFile(folder.File("big.kqs"), v);
    const std::string add = "    push.d 0\n    conv.d.v\n    push.d 0\n    conv.d.v\n    push.d 0\n    conv.d.v\n"
                            "    push.d 0\n    conv.d.v\n    push.d 16\n    conv.d.v\n    push.s \"big.kqs\"\n"
                            "    conv.s.v\n    call.i sprite_add 6\n    popz.v\n";
    const std::string game = folder.Write(
        "game.win",
        BuildArchive(ParseDescription(RoomGame(add + Print("    push.s \"still running\"\n    conv.s.v\n")),
                                      folder.Path())));
    const ProgramRun run = Start(kRunner, {"-noerrors", "-game", game}, folder, 3);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("its collision masks would take more than 256 MiB; it has none"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("still running"), std::string::npos) << run.output;
}

// The same rule in the game itself, driven by a harness scenario: NaN and
// huge indexes no longer name spr_1_bullet, con_Music or room 0.
TEST(HostileGames, PyrelsTablesAreSafeFromIndexesThatAreNoWholeNumbers)
{
    if (!HarnessBuiltIn(kPyrel)) GTEST_SKIP() << "the programs are built without RUNNER_TEST_HARNESS";
    ScratchFolder folder;
    const std::string scenario = folder.WriteText("scenario.txt",
                                              std::string("at 1 call sprite_get_name args nan\n"
                                                          "at 1 call object_get_name args 1e300\n"
                                                          "at 1 call sprite_delete args 1e10\n"
                                                          "at 1 call sprite_exists args spr_1_bullet\n"
                                                          "at 1 call room_duplicate args 1e300\n"));
    const std::string dumps = folder.File("dumps.jsonl");
    const ProgramRun run =
        Start(kPyrel, {}, folder, 0, {"RUNNER_SCENARIO=" + scenario, "RUNNER_SCENARIO_OUTPUT=" + dumps});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Lines(ReadAll(dumps)), (std::vector<std::string>{
                                         R"({"frame":1,"call":"sprite_get_name","result":"<undefined>"})",
                                         R"({"frame":1,"call":"object_get_name","result":"<undefined>"})",
                                         R"({"frame":1,"call":"sprite_delete","result":-1})",
                                         R"({"frame":1,"call":"sprite_exists","result":1})",
                                         R"({"frame":1,"call":"room_duplicate","result":-1})",
                                     }))
        << run.output;
}

// The report names the code that raised the error, for the compiled game as
// for bytecode: a script a scenario calls runs outside any event (it was
// named as the Create event of obj_stats_loader, the last object the start
// prepared).
TEST(HostileGames, PyrelsErrorReportNamesTheCodeThatRaisedIt)
{
    if (!HarnessBuiltIn(kPyrel)) GTEST_SKIP() << "the programs are built without RUNNER_TEST_HARNESS";
    ScratchFolder folder;
    const std::string scenario = folder.WriteText("scenario.txt", "at 0 room rm_Survival\n"
                                                                  "at 3 create obj_Daz 100 100 as c\n"
                                                                  "at 5 call BuffKamikaze self c args \"x\"\n"
                                                                  "at 20 end\n");
    const ProgramRun run = Start(kPyrel, {}, folder, 0, {"RUNNER_SCENARIO=" + scenario, "RUNNER_DIALOG_ANSWERS="});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("ERROR in\naction number 1\nof ksl_Script_BuffKamikaze, outside any event:\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("obj_stats_loader"), std::string::npos) << run.output;
}

// The same for bytecode: room and instance creation code, an event, and the
// global initialisation each name themselves (an error of room creation code
// was named as the Create event of the last object prepared).
TEST(HostileGames, TheErrorReportNamesTheCodeThatRaisedIt)
{
    const std::string unset = "    push.g.v never_set\n    call.i show_debug_message 1\n    popz.v\n";
    const std::string head = "header version 15\nheader project Hostile\nheader room 0\noptions layout current\n"
                             "options flags 0x480216\nobject obj_zero\nobject obj_walker\n";
    struct Case {
        const char* what;
        std::string game;
        const char* header;
    } cases[] = {
        {"room creation code",
         head + "room rm_start code 0\ninstance 0 0 1 100001\ncode gml_RoomCC_rm_start\nasm\n" + unset + "end\n",
         "FATAL ERROR in\naction number 1\nof Room Creation Code\nfor room rm_start:\n"},
        {"instance creation code",
         head + "room rm_start\ninstance 0 0 1 100001 code 0\ncode gml_RoomCC_instance\nasm\n" + unset + "end\n",
         "FATAL ERROR in\naction number 1\nof Instance Creation Code\nfor object obj_walker:\n"},
        {"a Step event",
         "header version 15\nheader project Hostile\nheader room 0\noptions layout current\n"
         "options flags 0x480216\nobject obj_zero\nobject obj_walker\nevent 3 0 0\nroom rm_start\n"
         "instance 0 0 1 100001\ncode gml_Object_obj_walker_Step_0\nasm\n" + unset + "end\n",
         "FATAL ERROR in\naction number 1\nof  Step Event0\nfor object obj_walker:\n"},
        {"global initialisation",
         head + "room rm_start\nglob 0\ncode gml_GlobalScript_init\nasm\n" + unset + "end\n",
         "FATAL ERROR in\naction number 1\nof gml_GlobalScript_init, outside any event:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = Play(c.game);
        EXPECT_EQ(run.exitCode, 255) << run.output;
        EXPECT_NE(run.output.find(c.header), std::string::npos) << run.output;
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the address sanitizer reserves more address space than any limit leaves
#else
constexpr bool kSanitized = false;
#endif

// Sizes and counts past what the runner makes are refused with the
// family's message, and an allocation the machine cannot give is a runtime
// error; the game runs on. Where the sanitizers allow it, the runner runs
// under a 1 GiB address-space limit, so the string asked for cannot be made,
// on the display when there is one.
TEST(HostileGames, SizesPastTheCapsAreRefusedAndTheGameRunsOn)
{
    struct Case {
        std::string code;
        const char* message;
        bool needsLimit;  // only meaningful (and cheap) under the memory limit
    } cases[] = {
        {Call("array_create", {"1073741824"}), "array_create : the size is past the largest array", false},
        {Call("audio_channel_num", {"2147483647"}), "audio_channel_num: at most 256 channels", false},
        // The containers' caps: a message each, and the game goes on.
        {Call("ds_grid_create", {"5000", "5000"}),
         "ds_grid_create: a grid of 5000 x 5000 cells is refused (at most 16777216 cells, no side below 0)", false},
        {"    push.d 1\n    conv.d.v\n    push.d 1\n    conv.d.v\n    call.i ds_grid_create 2\n"
         "    pop.v.v global.grid\n    push.d 5000\n    conv.d.v\n    push.d 5000\n    conv.d.v\n"
         "    push.g.v grid\n    call.i ds_grid_resize 3\n    popz.v\n",
         "ds_grid_resize: a grid of 5000 x 5000 cells is refused (at most 16777216 cells)", false},
        {"    call.i ds_list_create 0\n    pop.v.v global.list\n    push.d 1\n    conv.d.v\n"
         "    push.d 2e8\n    conv.d.v\n    push.g.v list\n    call.i ds_list_set 3\n    popz.v\n",
         "ds_list_set: index 200000000 is past the largest list of 16777216 elements", false},
        {"    call.i part_system_create 0\n    pop.v.v global.ps\n    call.i part_type_create 0\n"
         "    pop.v.v global.pt\n    push.d 2000000000\n    conv.d.v\n    push.g.v pt\n    push.d 10\n"
         "    conv.d.v\n    push.d 10\n    conv.d.v\n    push.g.v ps\n    call.i part_particles_create 5\n"
         "    popz.v\n",
         "part_particles_create :: a particle system holds at most 4194304 particles", false},
        {"    push.s \"big.png\"\n    conv.s.v\n" + std::string("    push.d 100000\n    conv.d.v\n") +
             "    push.d 100000\n    conv.d.v\n    call.i surface_create 2\n    call.i surface_save 2\n    popz.v\n",
         "Trying to use non-existing surface.", false},
        {"    push.s \"none.png\"\n    conv.s.v\n    push.d 0\n    conv.d.v\n    push.d 0\n    conv.d.v\n"
         "    call.i surface_create 2\n    call.i surface_save 2\n    popz.v\n",
         "Trying to use non-existing surface.", false},
        {"    push.d 400000000\n    conv.d.v\n    push.s \"abc\"\n    conv.s.v\n    call.i string_repeat 2\n"
         "    popz.v\n",
         "string_repeat : out of memory for the result", true},
        // A string doubled by joins until the memory left cannot hold the
        // result (by 800 MB at the latest).
        {"    push.d 100000000\n    conv.d.v\n    push.s \"a\"\n    conv.s.v\n    call.i string_repeat 2\n"
         "    pop.v.v global.s\n"
         "    push.g.v s\n    push.g.v s\n    add.v.v\n    pop.v.v global.s\n"
         "    push.g.v s\n    push.g.v s\n    add.v.v\n    pop.v.v global.s\n"
         "    push.g.v s\n    push.g.v s\n    add.v.v\n    pop.v.v global.s\n"
         "    push.d 0\n    conv.d.v\n    pop.v.v global.s\n",
         "string + : out of memory for a string of ", true},
        // A buffer of 1 GB, made or grown to, is no buffer and no empty one.
        {Call("buffer_create", {"1000000000", "1", "1"}), "buffer_create: out of memory for 1000000000 bytes", true},
        {"    push.d 1\n    conv.d.v\n    push.d 1\n    conv.d.v\n    push.d 16\n    conv.d.v\n"
         "    call.i buffer_create 3\n    pop.v.v global.b\n    push.d 1000000000\n    conv.d.v\n    push.g.v b\n"
         "    call.i buffer_resize 2\n    popz.v\n",
         "buffer_resize: out of memory for 1000000000 bytes", true},
        // A read of a region no texture could hold is refused before its
        // 1.6 GB are asked for (it gave an empty sprite without a word).
        {"    push.d 0\n    conv.d.v\n    push.d 0\n    conv.d.v\n    push.d 0\n    conv.d.v\n    push.d 0\n"
         "    conv.d.v\n    push.d 20000\n    conv.d.v\n    push.d 20000\n    conv.d.v\n    push.d 0\n    conv.d.v\n"
         "    push.d 0\n    conv.d.v\n    push.d 16\n    conv.d.v\n    push.d 16\n    conv.d.v\n"
         "    call.i surface_create 2\n    call.i sprite_create_from_surface 9\n    popz.v\n",
         "sprite_create_from_surface: a region of 20000 x 20000 pixels is refused", false},
        // A surface whose texture the memory left cannot hold is none: the
        // texture is made with the surface, the GPU's refusal is reported
        // and surface_create answers -1, which surface_save then finds no
        // surface (before, the surface had an id, and what was drawn into
        // it was lost).
        {"    push.s \"huge.png\"\n    conv.s.v\n    push.d 12000\n    conv.d.v\n    push.d 12000\n    conv.d.v\n"
         "    call.i surface_create 2\n    call.i surface_save 2\n    popz.v\n",
         "Call: GR_D3D_Device->CreateTexture2D", true},
    };
    std::string code;
    for (const Case& c : cases)
        if (!c.needsLimit || !kSanitized) code += c.code;
    code += Print("    push.s \"still running\"\n    conv.s.v\n");
    // Writes by index: the last column of one row after another grows the
    // array past its largest size (about 256 MiB of values) at row 524; a
    // negative index writes nothing. Each is a message and the game goes on.
    // Run apart, without the memory limit: under it how much is left for the
    // array depends on the machine's threads, not on the cap.
    std::string far;
    for (int row = 0; row <= 530; ++row)
        far += "    push.i " + std::to_string(row * 32000 + 31999) + "\n    push.i 1\n    conv.i.v\n    pop.i.v global.far[]\n";
    far += "    push.i -5\n    push.i 1\n    conv.i.v\n    pop.i.v global.far[]\n";
    far += Print("    push.s \"still running\"\n    conv.s.v\n");
    ScratchFolder folder;
    const std::string game = folder.Write("game.win", BuildArchive(ParseDescription(RoomGame(code), folder.Path())));
    rlimit saved{};
    getrlimit(RLIMIT_AS, &saved);
    if (!kSanitized) {
        rlimit limited = saved;
        limited.rlim_cur = rlim_t{1} << 30;
        setrlimit(RLIMIT_AS, &limited);
    }
    // On the display, with the rasteriser's threads, as a player's run: each
    // thread's heap arena once took the limit's room and the GL driver
    // crashed at start. The GPU's refusal of the huge surface is a message
    // box there, which the empty answer list answers.
    std::vector<std::string> env = {"ALSOFT_DRIVERS=null", "LP_NUM_THREADS=8", "RUNNER_DIALOG_ANSWERS="};
    if (const char* display = getenv("DISPLAY")) env.push_back(std::string("DISPLAY=") + display);
    Started started = Spawn(kRunner, {"-noerrors", "-game", game}, folder, "3", env);
    setrlimit(RLIMIT_AS, &saved);
    const ProgramRun run = Finish(started);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const Case& c : cases) {
        if (c.needsLimit && kSanitized) continue;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.message << "\n" << run.output;
    }
    EXPECT_EQ(Count(run.output, "Trying to use non-existing surface."), kSanitized ? 2u : 3u) << run.output;
    EXPECT_NE(run.output.find("still running"), std::string::npos) << run.output;

    const std::string farGame = folder.Write("far.win", BuildArchive(ParseDescription(RoomGame(far), folder.Path())));
    const ProgramRun farRun = Finish(Spawn(kRunner, {"-noerrors", "-game", farGame}, folder, "3", {"ALSOFT_DRIVERS=null"}));
    EXPECT_EQ(farRun.exitCode, 0) << farRun.output;
    EXPECT_NE(farRun.output.find("Array index [524,31999] is past the largest array (16777216 elements)"),
              std::string::npos)
        << farRun.output;
    EXPECT_EQ(Count(farRun.output, "is past the largest array (16777216 elements)"), 7u) << farRun.output;
    EXPECT_NE(farRun.output.find("Array index [0,-5] is negative: nothing is written"), std::string::npos)
        << farRun.output;
    EXPECT_NE(farRun.output.find("still running"), std::string::npos) << farRun.output;
}

}  // namespace
