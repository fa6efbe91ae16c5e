// The whole-game test harness, driving the built programs through scenario
// files: each line kind on a small game of its own, the same scenario twice
// on a busy room, and the game's own archive in pyrel.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <csignal>

#include "Archive_Description.h"
#include "Graphics/Graphics_Image.h"
#include "Memory/Memory_Manager.h"
#include "Harness_TestSupport.h"
#include "Program_TestSupport.h"

using namespace archive;
using namespace archive_test;
using namespace program_test;
using namespace harness_test;

namespace {

#if !defined(RUNNER_EXE_PATH) || !defined(PYREL_EXE_PATH)
#error "the build names the programs under test"
#endif
const char* const kRunner = RUNNER_EXE_PATH;

// A ball (two frames, 16 x 16, origin at its centre) whose Create sets hp,
// whose Step keeps what keyboard_check_pressed(vk_space) answered and whose
// Draw draws itself and its name at its place; a
// wall without code; a label that draws centred, wrapped text; a script that
// marks its self; two rooms. The
// gamepad function group (4) lets the runner scan for game controllers.
constexpr const char* kHarnessGame = R"(header version 15
header project HarnessGame
header lastinstance 100010
header functions 4
header speed 60
header room 0
header room 1
options layout current
image ball0 ball0.png
image ball1 ball1.png
sprite spr_ball 16 16 xorigin 8 yorigin 8
spriteframes ball0 ball1
object obj_ball sprite 0
event 0 0 0
event 3 0 1
event 8 0 3
object obj_wall
object obj_label
event 8 0 4
room rm_first width 320 height 240 speed 60
instance 100 50 0 100001
instance 10 10 1 100002
room rm_second width 320 height 240 speed 60
instance 20 20 1 100003
script touch 2
code gml_Object_obj_ball_Create_0
asm
    push.i.e 5
    pop.v.i self.hp
end
code gml_Object_obj_ball_Step_0
asm
    push.i.e 32
    conv.i.v
    call.i keyboard_check_pressed 1
    pop.v.v self.pressed
    push.i.e 1
    conv.i.v
    call.i mouse_check_button_pressed 1
    pop.v.v self.clicked
end
code gml_Script_touch
asm
    push.i.e 7
    pop.v.i self.touched
end
code gml_Object_obj_ball_Draw_0
asm
    call.i draw_self 0
    popz.v
    push.s "ball"
    conv.s.v
    push.v self.@y
    push.v self.@x
    call.i draw_text 3
    popz.v
end
code gml_Object_obj_label_Draw_0
asm
    push.i.e 1
    conv.i.v
    call.i draw_set_halign 1
    popz.v
    push.i.e 40
    conv.i.v
    push.i.e 20
    conv.i.v
    push.s "one two three"
    conv.s.v
    push.v self.@y
    push.v self.@x
    call.i draw_text_ext 5
    popz.v
    push.i.e 0
    conv.i.v
    call.i draw_set_halign 1
    popz.v
end
)";

void WritePng(const ScratchFolder& folder, const std::string& name, uint32_t rgba)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16 * 16; ++i)
        pixels.insert(pixels.end(), {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba)});
    size_t size = 0;
    uint8_t* png = PNG_Encode(pixels.data(), 16, 16, PixelOrder::RGBA, &size);
    ASSERT_NE(png, nullptr);
    folder.Write(name, std::vector<uint8_t>(png, png + size));
    MEM_FREE(png);
}

std::string HarnessGame(const ScratchFolder& folder)
{
    WritePng(folder, "ball0.png", 0xFF8000FF);
    WritePng(folder, "ball1.png", 0x0080FFFF);
    return folder.Write("harness.win", BuildArchive(ParseDescription(kHarnessGame, folder.Path())));
}

// Whether the programs were built with the harness (probed once).
bool HarnessBuiltIn()
{
    static const bool built = program_test::HarnessBuiltIn(kRunner);
    return built;
}

class Harness : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HarnessBuiltIn()) GTEST_SKIP() << "the programs are built without RUNNER_TEST_HARNESS";
        game = HarnessGame(folder);
    }
    ScenarioRun Run(const std::string& scenario, const std::vector<std::string>& extraArgs = {})
    {
        std::vector<std::string> args = {"-game", game};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        return RunScenario(kRunner, args, folder, scenario);
    }
    ScratchFolder folder;
    std::string game;
};

TEST_F(Harness, RoomLinesEnterRoomsWithOrWithoutTheirInstances)
{
    const ScenarioRun r = Run("at 0 dump room\n"
                              "at 0 dump counts\n"
                              "at 1 room rm_second\n"
                              "at 1 dump room\n"
                              "at 1 dump counts\n"
                              "at 2 room rm_first empty\n"
                              "at 2 dump counts\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           R"({"frame":0,"room":{"index":0,"name":"rm_first"}})",
                           R"({"frame":0,"counts":{"obj_ball":1,"obj_wall":1}})",
                           R"({"frame":1,"room":{"index":1,"name":"rm_second"}})",
                           R"({"frame":1,"counts":{"obj_wall":1}})",
                           R"({"frame":2,"counts":{}})",
                       }));
}

TEST_F(Harness, CreatedInstancesRunTheirCreateAndAreReachedByTheirLabel)
{
    const ScenarioRun r = Run("at 0 create obj_ball 40 60 as b\n"
                              "at 0 get b.hp\n"
                              "at 1 set b.hp 9\n"
                              "at 1 set obj_ball.rank \"high\"\n"
                              "at 1 set global.lives 3\n"
                              "at 2 dump vars b hp x rank y hp\n"
                              "at 2 get obj_ball.hp\n"
                              "at 2 get global.lives\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_EQ(r.lines.size(), 4u) << r.run.output;
    EXPECT_EQ(r.lines[0], R"({"frame":0,"get":"b.hp","value":5})");
    // Each variable once, x and y in their place.
    EXPECT_EQ(r.lines[1],
              R"({"frame":2,"vars":[{"id":100011,"object":"obj_ball","x":40,"y":60,"hp":9,"rank":"high"}]})");
    EXPECT_EQ(r.lines[2], R"({"frame":2,"get":"obj_ball.hp","values":[5,9]})");
    EXPECT_EQ(r.lines[3], R"({"frame":2,"get":"global.lives","value":3})");
}

TEST_F(Harness, CallsReachBuiltInsAndScriptsByName)
{
    const ScenarioRun r = Run("at 0 call point_distance args 0 0 3 4\n"
                              "at 0 call instance_number args obj_ball\n"
                              "at 0 call touch self 100001\n"
                              "at 0 get 100001.touched\n"

                              "at 0 call string_upper args \"quiet words\"\n"
                              "at 1 call instance_create_depth args 5 5 0 obj_wall as w\n"
                              "at 1 dump vars w\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           R"({"frame":0,"call":"point_distance","result":5})",
                           R"({"frame":0,"call":"instance_number","result":1})",
                           R"({"frame":0,"call":"touch","result":null})",
                           R"({"frame":0,"get":"100001.touched","value":7})",
                           R"({"frame":0,"call":"string_upper","result":"QUIET WORDS"})",
                           R"({"frame":1,"call":"instance_create_depth","result":100011})",
                           R"({"frame":1,"vars":[{"id":100011,"object":"obj_wall","x":5,"y":5}]})",
                       }));
}

TEST_F(Harness, AKeyPressIsSeenByThatFramesStepOnly)
{
    const ScenarioRun r = Run("at 3 key press vk_space\n"
                              "at 5 mouse move 30 40\n"
                              "at 5 mouse press left\n"
                              "from 3 to 7 get 100001.pressed\n"
                              "at 7 get 100001.clicked\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    // Read at the start of a frame: what the previous frame's step saw.
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           R"({"frame":3,"get":"100001.pressed","value":0})",
                           R"({"frame":4,"get":"100001.pressed","value":1})",
                           R"({"frame":5,"get":"100001.pressed","value":0})",
                           R"({"frame":6,"get":"100001.pressed","value":0})",
                           R"({"frame":7,"get":"100001.pressed","value":0})",
                           R"({"frame":7,"get":"100001.clicked","value":0})",
                       }));
    // A room entered later reads input from its own frame 0 on.
    const ScenarioRun later = Run("at 3 room rm_second\nat 3 create obj_ball 0 0 as b\n"
                                  "in rm_second at 0 key press vk_space\nat 4 get b.pressed\nat 5 get b.pressed\n"
                                  "at 5 end\n");
    EXPECT_EQ(later.run.exitCode, 0) << later.run.output;
    EXPECT_EQ(later.lines, (std::vector<std::string>{R"({"frame":4,"get":"b.pressed","value":1})",
                                                     R"({"frame":5,"get":"b.pressed","value":0})"}));
}

// A text line types what no key line can ("!", capitals), whole, after what
// the keys typed; bad text lines are refused before frame 0.
TEST_F(Harness, TextLinesTypeTheirCharactersWhole)
{
    const ScenarioRun r = Run("at 1 key press x\n"
                              "at 2 text \"a!B\"\n"
                              "at 3 get global.keyboard_string\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_EQ(r.lines, (std::vector<std::string>{R"({"frame":3,"get":"global.keyboard_string","value":"xa!B"})"}));
    const std::pair<const char*, const char*> bad[] = {
        {"at 1 text abc\n", "text \"<characters>\""},
        {"at 1 text \"\"\n", "no characters to type"},
        {"at 1 text \"0123456789012345678901234567890123\"\n", "at most 31 bytes"},
        {"at 0 text \"a\"\n", "text input starts at frame 1"},
    };
    for (const auto& [lines, message] : bad) {
        SCOPED_TRACE(lines);
        const ScenarioRun refused = Run(lines);
        EXPECT_EQ(refused.run.exitCode, 1) << refused.run.output;
        EXPECT_NE(refused.run.output.find(message), std::string::npos) << refused.run.output;
    }
}

// A virtual button of the options.ini beside the game acts as its key while
// the mouse is held on it.
TEST_F(Harness, OptionsIniVirtualButtonsActAsTheirKey)
{
    folder.WriteText("options.ini", "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=1\n"
                                    "[IO_BUTTON_0]\nX=0\nY=0\nW=100\nH=100\nKEY=VK_SPACE\n");
    const ScenarioRun r = Run("at 2 mouse move 30 40\n"
                              "from 2 to 6 mouse hold left\n"
                              "at 1 call keyboard_check args 32\n"
                              "at 6 call keyboard_check args 32\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           R"({"frame":1,"call":"keyboard_check","result":0})",
                           R"({"frame":6,"call":"keyboard_check","result":1})",
                       }));
}

// A peer that reads nothing for a while: the frames the game sends meanwhile
// wait in the socket's queue and arrive whole, in order, once it reads.
TEST_F(Harness, FramedPacketsToASlowPeerArriveWhole)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_EQ(listen(listener, 1), 0);
    constexpr int kFrames = 20;
    constexpr uint32_t kPayload = 1000000;  // 20 MB, more than the kernel holds for the peer
    const std::string port = std::to_string(ntohs(address.sin_port));
    const std::string scenario = folder.WriteText(
        "scenario.txt", "at 0 call network_create_socket args 0 as s\n"
                        "at 0 call network_connect_raw args s \"127.0.0.1\" " + port + "\n"
                        "at 0 call buffer_create args 1000000 0 1 as b\n"
                        "from 1 to 20 call network_send_packet args s b 1000000\n"
                        "at 1000000 end\n");
    const std::string dumps = folder.File("dumps.jsonl");
    Started started = Spawn(kRunner, {"-game", game}, folder, "",
                                  {"RUNNER_SCENARIO=" + scenario, "RUNNER_SCENARIO_OUTPUT=" + dumps});
    ASSERT_GT(started.pid, 0) << started.failure;
    // The peer reads nothing until the game has sent every packet, then
    // everything; the game runs on meanwhile, sending the rest as it goes.
    // A program that refused its scenario never connects: wait until the
    // test's deadline, not for ever.
    pollfd ready{listener, POLLIN, 0};
    if (poll(&ready, 1, test_support::MillisecondsLeft()) != 1) {
        close(listener);
        kill(started.pid, SIGTERM);
        FAIL() << Finish(started).output;
    }
    const int client = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(client, 0);
    EXPECT_TRUE(WaitForText(dumps, "\"frame\":20,\"call\":\"network_send_packet\"")) << ReadAll(dumps);
    std::string received;
    const size_t whole = kFrames * (kPayload + 12);
    const int left = test_support::MillisecondsLeft();
    timeval wait{left / 1000, (left % 1000) * 1000};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char chunk[65536];
    for (ssize_t n; received.size() < whole && (n = recv(client, chunk, sizeof chunk, 0)) > 0;)
        received.append(chunk, static_cast<size_t>(n));
    close(client);
    kill(started.pid, SIGTERM);
    const ProgramRun run = Finish(started);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Each call took its whole frame.
    std::istringstream lines(ReadAll(dumps));
    int sends = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("network_send_packet") == std::string::npos) continue;
        ++sends;
        EXPECT_NE(line.find("\"result\":1000012"), std::string::npos) << line;
    }
    EXPECT_EQ(sends, kFrames);
    // The stream is whole frames, one after another.
    ASSERT_EQ(received.size(), whole) << run.output;
    for (int i = 0; i < kFrames; ++i) {
        uint32_t header[3];
        memcpy(header, received.data() + static_cast<size_t>(i) * (kPayload + 12), sizeof header);
        EXPECT_EQ(header[0], 0xdeadc0deu) << "frame " << i;
        EXPECT_EQ(header[1], 12u);
        EXPECT_EQ(header[2], kPayload);
    }
}

// Every escape of JSON decodes, "\f" too (a reply a server may send).
TEST_F(Harness, JsonDecodeReadsEveryEscape)
{
    const ScenarioRun r = Run("at 0 call json_decode args \"{\\\"k\\\": \\\"a\\\\fb\\\\n\\\"}\" as m\n"
                              "at 0 call ds_map_find_value args m \"k\"\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           R"({"frame":0,"call":"json_decode","result":0})",
                           R"({"frame":0,"call":"ds_map_find_value","result":"a\u000cb\u000a"})",
                       }));
}

TEST_F(Harness, InjectedInputIsRecordedAndPlayedBack)
{
    const std::string record = folder.File("input.rec");
    const ScenarioRun recorded = Run("at 2 key hold vk_space\nat 4 key release vk_space\nat 6 end\n",
                                     {"-record", record});
    EXPECT_EQ(recorded.run.exitCode, 0) << recorded.run.output;
    const std::string bytes = ReadAll(record);
    ASSERT_EQ(bytes.size(), 7u * 3034u);
    // Played back with no key lines the same step sees the press.
    const ScenarioRun played = Run("from 0 to 6 get 100001.pressed\n", {"-playback", record});
    EXPECT_EQ(played.run.exitCode, 0) << played.run.output;
    ASSERT_EQ(played.lines.size(), 7u);
    EXPECT_EQ(played.lines[3], R"({"frame":3,"get":"100001.pressed","value":1})");
    EXPECT_EQ(played.lines[2], R"({"frame":2,"get":"100001.pressed","value":0})");
}

TEST_F(Harness, DialogLinesAnswerTheNextDialog)
{
    const ScenarioRun r = Run("at 1 dialog ok:Ada\n"
                              "at 1 call get_string args \"Name?\" \"nobody\"\n"
                              "at 2 call get_string args \"Name?\" \"nobody\"\n"
                              "at 3 dialog yes\n"
                              "at 3 call show_question args \"Sure?\"\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           R"({"frame":1,"call":"get_string","result":"Ada"})",
                           // No answer given: Cancel.
                           R"({"frame":2,"call":"get_string","result":""})",
                           R"({"frame":3,"call":"show_question","result":1})",
                       }));
}

TEST_F(Harness, SeedMakesRandomAndRandomizeRepeat)
{
    const std::string scenario = "at 0 seed 1234\nat 0 call irandom args 1000000\n"
                                 "at 1 call randomize\nat 1 call irandom args 1000000\n";
    const ScenarioRun a = Run(scenario);
    const ScenarioRun b = Run(scenario);
    EXPECT_EQ(a.run.exitCode, 0) << a.run.output;
    ASSERT_EQ(a.lines.size(), 3u) << ::testing::PrintToString(a.lines);
    EXPECT_EQ(a.lines, b.lines);
    EXPECT_EQ(a.lines[1], R"({"frame":1,"call":"randomize","result":1234})");
    // randomize seeded the generator with the scenario's seed again.
    EXPECT_EQ(a.lines[0].substr(a.lines[0].find("result")), a.lines[2].substr(a.lines[2].find("result")));
    // Any seed random_set_seed takes.
    const ScenarioRun wide = Run("at 5 seed 3000000000\nat 5 call random_get_seed\n");
    EXPECT_EQ(wide.run.exitCode, 0) << wide.run.output;
    EXPECT_EQ(wide.lines, std::vector<std::string>{R"({"frame":5,"call":"random_get_seed","result":3000000000})"});
}

TEST_F(Harness, PadsPlugInAsControllersAndJoysticks)
{
    const ScenarioRun r = Run("at 0 pad plug p1 controller\n"
                              "at 0 pad plug j joystick\n"
                              "at 2 pad button p1 a down\n"
                              "at 2 pad axis p1 leftx -1\n"
                              "at 2 pad button j 3 down\n"
                              "at 3 call gamepad_is_connected args 0\n"
                              "at 3 call gamepad_button_check args 0 gp_face1\n"
                              "at 3 call gamepad_axis_value args 0 gp_axislh\n"
                              "at 3 call gamepad_get_description args 4\n"
                              "at 3 call gamepad_button_check args 4 3\n"
                              "at 4 pad unplug p1\n"
                              "at 4 pad unplug j\n"
                              "at 5 call gamepad_is_connected args 0\n"
                              "at 5 call gamepad_is_connected args 4\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           R"({"frame":3,"call":"gamepad_is_connected","result":1})",
                           R"({"frame":3,"call":"gamepad_button_check","result":1})",
                           R"({"frame":3,"call":"gamepad_axis_value","result":-1})",
                           R"({"frame":3,"call":"gamepad_get_description","result":"Harness joystick"})",
                           R"({"frame":3,"call":"gamepad_button_check","result":1})",
                           R"({"frame":5,"call":"gamepad_is_connected","result":0})",
                           R"({"frame":5,"call":"gamepad_is_connected","result":0})",
                       }));
}

// The joystick built-ins follow plugging as the gamepads do: a stick
// plugged in after another was unplugged is joystick 1.
TEST_F(Harness, JoysticksAreSeenAgainAfterAnUnplug)
{
    const ScenarioRun r = Run("at 0 pad plug j1 joystick\n"
                              "at 2 call joystick_exists args 1\n"
                              "at 3 pad unplug j1\n"
                              "at 4 call joystick_exists args 1\n"
                              "at 5 pad plug j2 joystick\n"
                              "at 7 call joystick_exists args 1\n"
                              "at 7 call gamepad_is_connected args 4\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           R"({"frame":2,"call":"joystick_exists","result":1})",
                           R"({"frame":4,"call":"joystick_exists","result":0})",
                           R"({"frame":7,"call":"joystick_exists","result":1})",
                           R"({"frame":7,"call":"gamepad_is_connected","result":1})",
                       }));
}

TEST_F(Harness, PadsPlugInAtChosenSlots)
{
    const ScenarioRun r = Run("at 0 pad plug p controller 2\n"
                              "at 0 pad plug j joystick 6\n"
                              "at 2 call gamepad_is_connected args 0\n"
                              "at 2 call gamepad_is_connected args 2\n"
                              "at 2 call gamepad_get_description args 4\n"
                              "at 2 call gamepad_get_description args 6\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           R"({"frame":2,"call":"gamepad_is_connected","result":0})",
                           R"({"frame":2,"call":"gamepad_is_connected","result":1})",
                           R"({"frame":2,"call":"gamepad_get_description","result":""})",
                           R"({"frame":2,"call":"gamepad_get_description","result":"Harness joystick"})",
                       }));
    // A slot of the other kind is refused, naming the line.
    const ScenarioRun bad = Run("at 0 pad plug p controller 5\n");
    EXPECT_EQ(bad.run.exitCode, 1);
    EXPECT_NE(bad.run.output.find("line 1: 5 is out of range for a controller's slot (0 to 3)"), std::string::npos)
        << bad.run.output;
}

TEST_F(Harness, TheDrawLogHoldsEachSpriteAndTextWithItsPlace)
{
    const ScenarioRun r = Run("at 2 dump draws\nat 3 set 100001.x 150\nat 3 dump draws\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_EQ(r.lines.size(), 2u) << r.run.output;
    // image_index advances one frame a step, wrapping at the sprite's two frames;
    // text takes the draw colour, white from the start in layer mode.
    EXPECT_EQ(r.lines[0], R"({"frame":2,"draws":[{"sprite":"spr_ball","frame":1,"x":100,"y":50,"xscale":1,)"
                          R"("yscale":1,"angle":0,"colour":16777215,"alpha":1},{"text":"ball","font":null,"x":100,"y":50,)"
                          R"("xscale":1,"yscale":1,"angle":0,"colour":16777215,"alpha":1,"halign":0,"valign":0,)"
                          R"("separation":14,"box":[100,50,120,64],"lineHeight":14,"lines":["ball"]}]})");
    EXPECT_EQ(r.lines[1], R"({"frame":3,"draws":[{"sprite":"spr_ball","frame":0,"x":150,"y":50,"xscale":1,)"
                          R"("yscale":1,"angle":0,"colour":16777215,"alpha":1},{"text":"ball","font":null,"x":150,"y":50,)"
                          R"("xscale":1,"yscale":1,"angle":0,"colour":16777215,"alpha":1,"halign":0,"valign":0,)"
                          R"("separation":14,"box":[150,50,170,64],"lineHeight":14,"lines":["ball"]}]})");
}

// A label's text: where the call put it, the alignment in force, the line
// separation, the box its lines lie in (the widest, "three", centred on x;
// two separations and one line's cell down from y) and the lines as wrapped
// at its width.
TEST_F(Harness, TextEntriesCarryTheirAlignmentSeparationAndWrappedLines)
{
    const ScenarioRun r = Run("at 1 create obj_label 60 30\nat 2 dump draws\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_EQ(r.lines.size(), 1u) << r.run.output;
    const std::string& draws = r.lines[0];
    const size_t label = draws.find(R"({"text":"one two three")");
    ASSERT_NE(label, std::string::npos) << draws;
    EXPECT_EQ(draws.substr(label, draws.find('}', label) - label + 1),
              R"({"text":"one two three","font":null,"x":60,"y":30,"xscale":1,"yscale":1,"angle":0,)"
              R"("colour":16777215,"alpha":1,"halign":1,"valign":0,"separation":20,)"
              R"("box":[46,30,74,84],"lineHeight":14,"lines":["one","two","three"]})");
    // The ball's name after it: left-aligned again, one line.
    EXPECT_NE(draws.find(R"("halign":0,"valign":0,"separation":)"), std::string::npos) << draws;
}

// Each dialog answered since the last dump once: kind, caption, text and
// answer; a login's password never appears.
TEST_F(Harness, DialogsAnsweredSinceTheLastDumpAreListedOnce)
{
    const ScenarioRun r = Run("at 1 call show_message args \"Saved\"\n"
                              "at 1 dialog ok:Ada\n"
                              "at 1 call get_string args \"Name?\" \"nobody\"\n"
                              "at 1 call get_string args \"Again?\" \"nobody\"\n"
                              "at 1 dialog no\n"
                              "at 1 call show_question args \"Sure?\"\n"
                              "at 1 dialog ok:bob#secret\n"
                              "at 1 call get_login_async args \"bob\" \"hidden\"\n"
                              "at 3 dump dialogs\n"
                              "at 4 dump dialogs\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    const std::vector<std::string> dialogs = With(r, "dialogs");
    ASSERT_EQ(dialogs.size(), 2u) << r.run.output;
    EXPECT_EQ(dialogs[0], R"({"frame":3,"dialogs":[)"
                          R"({"kind":"message","caption":"game","text":"Saved","answer":"ok"},)"
                          R"({"kind":"input","caption":"game","text":"Name?","answer":"Ada"},)"
                          R"({"kind":"input","caption":"game","text":"Again?","answer":null},)"
                          R"({"kind":"question","caption":"game","text":"Sure?","answer":"no"},)"
                          R"({"kind":"login","caption":"game","text":"","answer":"bob"}]})");
    EXPECT_EQ(dialogs[1], R"({"frame":4,"dialogs":[]})");
    EXPECT_EQ(r.run.output.find("secret"), std::string::npos);
    EXPECT_EQ(ReadAll(folder.File("dumps.jsonl")).find("secret"), std::string::npos);
}

// The keypad's codes 96-110 come back as themselves, not as the navigation
// keys the same keys give without Num Lock (97 would read as 35, End).
TEST_F(Harness, KeypadKeysReachTheGameAsTheirOwnCodes)
{
    std::string scenario;
    for (int key = 96; key <= 110; ++key) {
        scenario += "at 1 key hold " + std::to_string(key) + "\n";
        scenario += "at 3 call keyboard_check args " + std::to_string(key) + "\n";
    }
    scenario += "at 3 call keyboard_check args 35\nat 3 call keyboard_check args 45\n";
    const ScenarioRun r = Run(scenario);
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_EQ(r.lines.size(), 17u) << r.run.output;
    for (size_t k = 0; k < 15; ++k)
        EXPECT_EQ(r.lines[k], R"({"frame":3,"call":"keyboard_check","result":1})") << "key " << 96 + k;
    EXPECT_EQ(r.lines[15], R"({"frame":3,"call":"keyboard_check","result":0})");
    EXPECT_EQ(r.lines[16], R"({"frame":3,"call":"keyboard_check","result":0})");
}

TEST_F(Harness, ContainersParticlesAndVoicesAreListed)
{
    const ScenarioRun r = Run("at 0 call ds_list_create as l\n"
                              "at 0 call ds_list_add args l 1 2 3\n"
                              "at 0 call ds_map_create\n"
                              "at 0 call buffer_create args 64 0 1\n"
                              "at 0 call part_system_create as ps\n"
                              "at 0 call part_type_create as pt\n"
                              "at 0 call part_particles_create args ps 10 10 pt 5\n"
                              "at 1 dump containers\n"
                              "at 1 dump particles\n"
                              "at 1 dump voices\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    const std::vector<std::string> containers = With(r, "containers");
    ASSERT_EQ(containers.size(), 1u) << r.run.output;
    EXPECT_EQ(containers[0], R"({"frame":1,"containers":{"lists":[{"index":0,"size":3}],"maps":[{"index":0,)"
                             R"("size":0}],"buffers":[{"index":0,"size":64}]}})");
    const std::vector<std::string> particles = With(r, "particles");
    ASSERT_EQ(particles.size(), 1u);
    EXPECT_EQ(particles[0], R"({"frame":1,"particles":{"systems":[{"index":0,"particles":5}],"types":[0]}})");
    EXPECT_EQ(With(r, "voices"), std::vector<std::string>{R"({"frame":1,"voices":[]})"});
}

// A game with one decoded sound: its voice and the track position follow
// the frames, not the wall clock.
TEST_F(Harness, VoicesAreListedAndTheAudioClockFollowsTheFrames)
{
    std::filesystem::copy_file(std::string(AUDIO_FIXTURES_DIR) + "/tone_long.ogg", folder.File("tone.ogg"));
    const std::string sounds = folder.Write("sound.win", BuildArchive(ParseDescription(R"(header project SoundHarness
header room 0
options flags 0x480216
audiogroup audiogroup_default
sound snd_tone tone.ogg kind decode audio 0
audio tone.ogg
room rm_start speed 60
)",
                                                                                         folder.Path())));
    const std::string scenario = "at 0 call audio_play_sound args snd_tone 10 0 as v\n"
                                 "at 1 call audio_sound_gain args v 0.5 0\n"
                                 "at 30 dump voices\n"
                                 "at 30 call audio_sound_get_track_position args v\n";
    const ScenarioRun a = RunScenario(kRunner, {"-game", sounds}, folder, scenario);
    const ScenarioRun b = RunScenario(kRunner, {"-game", sounds}, folder, scenario);
    EXPECT_EQ(a.run.exitCode, 0) << a.run.output;
    EXPECT_EQ(a.lines, b.lines);
    const std::vector<std::string> voices = With(a, "voices");
    ASSERT_EQ(voices.size(), 1u) << a.run.output;
    // Thirty frames of 1/60 s mixed since the sound started (frames 1 to 30).
    EXPECT_EQ(voices[0], R"({"frame":30,"voices":[{"id":400001,"sound":"snd_tone","gain":0.5,"position":0.5}]})");
    const std::vector<std::string> position = With(a, "result");
    ASSERT_EQ(position.size(), 3u);
    // Thirty frames of 1/60 s mixed since the sound started (frames 1 to 30).
    const double seconds = std::stod(position[2].substr(position[2].find("\"result\":") + 9));
    EXPECT_NEAR(seconds, 0.5, 0.02) << position[2];
}

// A player's first resize of a sizeable window is taken (SDL sends no size
// event when it makes the window, so nothing is an echo to skip): after the
// countdown the window and the frame drawn into it take the new size.
TEST_F(Harness, TheFirstResizeOfASizeableWindowIsTaken)
{
    const std::string game = folder.Write("resize.win", BuildArchive(ParseDescription(R"(header project ResizeHarness
header room 0
header width 320
header height 240
header info 0x40
options flags 0x480216
room rm_start width 320 height 240 speed 60
)",
                                                                                       folder.Path())));
    const std::string scenario = "at 5 window resize 640 360\n"
                                 "at 30 call window_get_width\n"
                                 "at 30 call window_get_height\n";
    const ScenarioRun a = RunScenario(kRunner, {"-game", game}, folder, scenario);
    EXPECT_EQ(a.run.exitCode, 0) << a.run.output;
    EXPECT_EQ(With(a, "result"), (std::vector<std::string>{
                                     R"({"frame":30,"call":"window_get_width","result":640})",
                                     R"({"frame":30,"call":"window_get_height","result":360})",
                                 }))
        << a.run.output;
}

// A sync group's track position tells what was heard: stopped, the blocks
// still queued go unheard and the position stays where the stop left it
// (it once counted them, 1.858 s for 1.54 s heard).
TEST_F(Harness, ASyncGroupsPositionAfterAStopIsWhatWasHeard)
{
    std::filesystem::copy_file(std::string(AUDIO_FIXTURES_DIR) + "/tone_long.ogg", folder.File("tone.ogg"));
    const std::string sounds = folder.Write("sync.win", BuildArchive(ParseDescription(R"(header project SyncHarness
header room 0
options flags 0x480216
audiogroup audiogroup_default
sound snd_tone tone.ogg kind streamed
room rm_start speed 60
)",
                                                                                      folder.Path())));
    const std::string scenario = "at 0 call audio_create_sync_group args 0 as g\n"
                                 "at 0 call audio_play_in_sync_group args g snd_tone\n"
                                 "at 0 call audio_start_sync_group args g\n"
                                 "at 60 call audio_sync_group_get_track_pos args g\n"
                                 "at 60 call audio_stop_sync_group args g\n"
                                 "at 90 call audio_sync_group_get_track_pos args g\n"
                                 "at 120 call audio_sync_group_get_track_pos args g\n";
    const ScenarioRun a = RunScenario(kRunner, {"-game", sounds}, folder, scenario);
    EXPECT_EQ(a.run.exitCode, 0) << a.run.output;
    std::vector<std::string> results;
    for (const std::string& line : With(a, "result"))
        if (line.find("\"call\":\"audio_sync_group_get_track_pos\"") != std::string::npos) results.push_back(line);
    ASSERT_EQ(results.size(), 3u) << a.run.output;
    auto seconds = [](const std::string& line) { return std::stod(line.substr(line.find("\"result\":") + 9)); };
    const double playing = seconds(results[0]), stopped = seconds(results[1]), later = seconds(results[2]);
    // Up to a second mixed by frame 60 (the worker queues the first blocks
    // when it gets to them). The stream's worker takes the stop a few frames
    // later, and from then on the position stays: the blocks it unqueued
    // unheard (two of 0.093 s) are not counted. Frames run faster than the
    // worker refills, so the source may have run dry by then: it played
    // every block it held, and they are counted.
    EXPECT_GT(playing, 0.3) << results[0];
    EXPECT_LE(playing, 1.0 + 0.02) << results[0];
    EXPECT_GE(stopped, playing) << results[1];
    EXPECT_LT(stopped - playing, 0.33) << results[1];
    EXPECT_DOUBLE_EQ(later, stopped) << results[2];
}

// Each bad scenario is refused before frame 0 runs (its frame 0 dump is
// never written), naming its line and the reason: mistakes of a line's
// shape or numbers, of the pads' life and of the frames when the file is
// read, names once the game is loaded.
TEST_F(Harness, ABadScenarioIsRefusedBeforeFrameZeroWithItsLineAndReason)
{
    struct Case {
        const char* lines;  // after "at 0 dump room"
        const char* message;
    };
    const Case cases[] = {
        {"at x dump room\n", "line 2: \"x\" is not a number for a frame"},
        {"at 2147483647 dump room\n", "line 2: 2147483647 is out of range for a frame (0 to 1000000)"},
        {"at 0 pad plug p controller 1e300\n", "line 2: 1e300 is out of range for a controller's slot (0 to 3)"},
        {"at 3 end\nat 4 dump room\n", "line 3: frame 4 comes after the end at frame 3"},
        {"at 0 key press vk_space\n", "line 2: key input starts at frame 1"},
        {"at 5000 create obj_nothing 0 0\n", "scenario line 2: no object \"obj_nothing\""},
        {"at 9 room rm_nowhere\n", "scenario line 2: no room \"rm_nowhere\""},
        {"at 3 call no_such_function\n", "scenario line 2: no built-in or script is named \"no_such_function\""},
        {"at 2 set ghost.x 1\n", "scenario line 2: \"ghost\" is no label, instance id, object or global"},
        {"at 2 call point_distance args 0 0 c_nothing 4\n",
         "scenario line 2: \"c_nothing\" is no number, label, asset or constant"},
        {"at 1 get b.hp\nat 2 create obj_ball 0 0 as b\n",
         "scenario line 2: the label \"b\" is made by line 3, which does not surely run before this line"},
        {"at 1 get c.hp\nat 2 create obj_ball 0 0 as b\n",
         "scenario line 2: \"c\" is no label, instance id, object or global"},
        {"at 1 key press vk_nothing\n", "scenario line 2: \"vk_nothing\" is no number, label, asset or constant"},
        {"at 1 pad axis p leftx 0.5\n", "line 2: pad \"p\" is not plugged in at frame 1"},
        {"at 0 pad plug p controller\nat 1 pad axis p triggerleft 0.5\n", "scenario line 3: no axis \"triggerleft\""},
        {"at 0 pad plug j joystick\nat 1 pad button j a down\n",
         "scenario line 3: no button \"a\" (a joystick's are numbered from 0)"},
        {"at 0 pad plug j joystick 255\n", "scenario line 2: slot 255 is past the last pad slot"},
        {"at 5 seed 4294967296\n", "line 2: 4294967296 is out of range for a seed (0 to 4294967295)"},
        {"at 0 pad plug p controller\nat 1 pad plug p controller\n",
         "line 3: pad \"p\" is plugged in already (line 2)"},
        {"at 0 pad plug p controller\nat 1 pad unplug p\nat 2 pad button p a down\n",
         "line 4: pad \"p\" is not plugged in at frame 2 (unplugged by line 3)"},
        {"at 0 pad plug p controller 1\nat 1 pad plug q controller 1\n",
         "line 3: slot 1 is taken by pad \"p\" (line 2)"},
        {"at 1 dialog yse\n", "line 2: \"yse\" is no dialog answer (ok, ok:<text>, yes, no, cancel)"},
        {"at 0 clock fixed 2024-05-01T-1:-5:-9\n", "line 2: -1 is out of range for an hour (0 to 23)"},
        {"at 1 get 1e300.hp\n", "line 2: 1e300 is out of range for an instance id (0 to 2147483647)"},
        {"at 1 get nan.hp\n", "line 2: nan is out of range for an instance id (0 to 2147483647)"},
        {"at 1 room 1.5\n", "line 2: 1.5 is not a whole number for a room index"},
        {"at 1 room 2\n", "scenario line 2: no room \"2\""},
        {"at 3 end\nfrom 2 to 999999 dump room\n", "line 3: frames 2 to 999999 run past the end at frame 3"},
        {"at 9 end\nin rm_first at 0 key press vk_space\n", "scenario line 3: key input starts at frame 1 of rm_first"},
        {"at 0 clock fixed 2024-05-01\nat 0 clock fixed 2024-06-01\n", "line 3: the clock is fixed already (line 2)"},
        {"at 1 seed 1e-400\n", "line 2: 1e-400 underflows (too near 0 to hold) for a seed"},
        {"at 1 dump profile\n", "scenario line 2: dump profile reads the frame profiler's totals: run with -profiledump"},
        // A label is known only where a line that surely runs earlier made
        // it: a room may be entered late or never (an absolute line, another
        // room's line), and a room line after a maker of the room's frame 0
        // enters the room past it.
        {"at 9 end\nin rm_first at 0 create obj_ball 0 0 as b\nat 1 get b.hp\n",
         "scenario line 4: the label \"b\" is made by line 3, which does not surely run before this line"},
        {"at 9 end\nin rm_second at 0 create obj_ball 0 0 as b\nin rm_first at 2 get b.hp\n",
         "scenario line 4: the label \"b\" is made by line 3"},
        {"at 9 end\nin rm_first at 5 create obj_ball 0 0 as b\nin rm_first at 2 get b.hp\n",
         "scenario line 4: the label \"b\" is made by line 3"},
        {"at 9 end\nin rm_second at 0 create obj_ball 0 0 as b\nat 2 room rm_second\nin rm_second at 1 get b.hp\n",
         "scenario line 5: the label \"b\" is made by line 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const ScenarioRun r = Run(std::string("at 0 dump room\n") + c.lines);
        EXPECT_EQ(r.run.exitCode, 1) << r.run.output;
        EXPECT_NE(r.run.output.find(c.message), std::string::npos) << r.run.output;
        EXPECT_EQ(r.lines, std::vector<std::string>{});
    }
    // Files the harness cannot take: a folder and a read that fails (the
    // kernel refuses reads of the unmapped start of /proc/self/mem) are told
    // with why, as a file with no line to run is; one error line each.
    const std::string empty = folder.WriteText("empty.txt", "");
    const std::string comments = folder.WriteText("comments.txt", "# at 0 dump room\n\n   \n");
    const struct {
        std::string file;
        std::string message;
    } files[] = {
        {folder.Path().string(), "Cannot read the scenario " + folder.Path().string() + ": Is a directory"},
        {"/proc/self/mem", "Cannot read the scenario /proc/self/mem: Input/output error"},
        {empty, "Scenario " + empty + ", no line to run (the file is empty, or blank lines and comments only)"},
        {comments, "Scenario " + comments + ", no line to run"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const ScenarioRun r = RunScenario(kRunner, {"-game", game}, folder, "", {"RUNNER_SCENARIO=" + f.file});
        EXPECT_EQ(r.run.exitCode, 1) << r.run.output;
        EXPECT_EQ(Count(r.run.output, "ERROR!!! :: "), 1u) << r.run.output;
        EXPECT_NE(r.run.output.find("ERROR!!! :: " + f.message), std::string::npos) << r.run.output;
        EXPECT_EQ(r.lines, std::vector<std::string>{});
    }
    // The labels that lines surely make first are taken: a line of frame 0's
    // count serves a room's line at a later frame, a room's line its later
    // lines (the room line that enters it comes before it in the file).
    const ScenarioRun labels = Run("at 0 create obj_ball 5 5 as a\nin rm_first at 1 get a.hp\nat 2 room rm_second\n"
                                   "in rm_second at 0 create obj_ball 1 1 as b\nin rm_second at 1 get b.hp\n"
                                   "in rm_second at 1 get a.x\nat 4 end\n");
    EXPECT_EQ(labels.run.exitCode, 0) << labels.run.output;
    EXPECT_EQ(labels.lines, (std::vector<std::string>{R"({"frame":1,"get":"a.hp","value":5})",
                                                      R"({"frame":3,"get":"b.hp","value":5})",
                                                      R"({"frame":3,"get":"a.x","value":null})"}));
    // SDL's own axis names are taken.
    const ScenarioRun axes = Run("at 0 pad plug p controller\nat 1 pad axis p lefttrigger 1\n"
                                 "at 1 pad axis p righttrigger 0.5\nat 2 dump room\n");
    EXPECT_EQ(axes.run.exitCode, 0) << axes.run.output;
    // A result a label cannot hold ends the run at its frame.
    const ScenarioRun label = Run("at 0 dump room\nat 1 call power args 10 300 as x\n");
    EXPECT_EQ(label.run.exitCode, 1) << label.run.output;
    EXPECT_NE(label.run.output.find("scenario line 2: the result 1.0000000000000001e+300 of power is no id or index "
                                    "for the label \"x\""),
              std::string::npos)
        << label.run.output;
}

// A refused scenario refuses the start: neither the global init script nor
// the first room's creation code has run (each would leave a file).
TEST(HarnessStart, ARefusedScenarioRunsNoneOfTheGame)
{
    const char* const description =
        "header version 15\nheader project RefusedStart\nheader room 0\noptions layout current\n"
        "object obj_ball\nroom rm_start code 1\nglob 0\n"
        "code gml_GlobalScript_init\nasm\n"
        "    push.s \"init.txt\"\n    conv.s.v\n    call.i file_text_open_write 1\n    call.i file_text_close 1\n"
        "    popz.v\nend\n"
        "code gml_RoomCC_rm_start\nasm\n"
        "    push.s \"room.txt\"\n    conv.s.v\n    call.i file_text_open_write 1\n    call.i file_text_close 1\n"
        "    popz.v\nend\n";
    const struct {
        const char* scenario;
        const char* message;  // empty: the scenario runs
    } cases[] = {
        {"", "no line to run"},
        {"at 1 create obj_nothing 0 0\n", "scenario line 1: no object \"obj_nothing\""},
        {"at 9 end\nin rm_start at 2 create obj_ball 0 0 as b\nat 3 get b.x\n", "the label \"b\" is made by line 2"},
        {"at 1 end\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        ScratchFolder folder;
        const std::string game = folder.Write("game.win", BuildArchive(ParseDescription(description, folder.Path())));
        const ScenarioRun r = RunScenario(kRunner, {"-game", game}, folder, c.scenario);
        const bool refused = *c.message != '\0';
        EXPECT_EQ(r.run.exitCode, refused ? 1 : 0) << r.run.output;
        if (refused) {
            EXPECT_NE(r.run.output.find(c.message), std::string::npos) << r.run.output;
        }
        EXPECT_EQ(std::filesystem::exists(folder.File("save/RefusedStart/init.txt")), !refused) << r.run.output;
        EXPECT_EQ(std::filesystem::exists(folder.File("save/RefusedStart/room.txt")), !refused) << r.run.output;
    }
}

// Arrays come back as JSON arrays, nested ones nested.
TEST_F(Harness, ArrayResultsDumpAsJsonArrays)
{
    const ScenarioRun r = Run("at 0 call array_create args 3 7\nat 0 call array_create args 0\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           R"({"frame":0,"call":"array_create","result":[7,7,7]})",
                           R"({"frame":0,"call":"array_create","result":[]})",
                       }));
}

// Error dialogs take "error" answers, game dialogs "dialog" answers (none
// of which is an error dialog's): an error answer lets a runtime error
// pass, and a dialog answer waits for the next game dialog.
TEST_F(Harness, ErrorDialogsAndGameDialogsTakeTheirOwnAnswers)
{
    const std::string failing = "at 1 call ds_list_add args 999 1\nat 2 dump room\n";
    const ScenarioRun unanswered = Run("at 1 dialog ok\n" + failing);
    EXPECT_EQ(unanswered.run.exitCode, 1) << unanswered.run.output;
    EXPECT_EQ(With(unanswered, "room"), std::vector<std::string>{});
    const ScenarioRun ignored = Run("at 1 error ignore\nat 1 dialog ok:Ada\n" + failing +
                                    "at 2 call get_string args \"Name?\" \"nobody\"\n");
    EXPECT_EQ(ignored.run.exitCode, 0) << ignored.run.output;
    EXPECT_EQ(With(ignored, "room").size(), 1u);
    EXPECT_EQ(With(ignored, "call").back(), R"({"frame":2,"call":"get_string","result":"Ada"})");
}

// A script that calls itself without end meets the interpreter's stack
// limit: its report goes through the dialog layer, so a scenario run (whose
// answers are scripted) waits on no box, as RUNNER_DIALOG_ANSWERS does for a
// plain run, and the game goes on. The programs run on the display, where an
// unanswered box would wait.
TEST_F(Harness, AStackOverflowReportWaitsOnNoOne)
{
    const std::string deep = folder.Write("deep.win", BuildArchive(ParseDescription(R"(header version 15
header project DeepGame
header lastinstance 100001
header speed 60
header room 0
room rm_deep width 64 height 64 speed 60 code 1
script down 0
code gml_Script_down
asm
    push.i.e 1
    conv.i.v
    call.i down 1
    popz.v
end
code gml_RoomCC_rm_deep
asm
    push.i.e 1
    conv.i.v
    call.i down 1
    popz.v
end
)", folder.Path())));
    const ScenarioRun scenario =
        RunScenario(kRunner, {"-game", deep}, folder, "at 1 call down\nat 2 dump room\n", DisplayEnv());
    EXPECT_EQ(scenario.run.exitCode, 0) << scenario.run.output;
    EXPECT_EQ(Count(scenario.run.output, "Stack overflow... gml_Script_down\n"), 2u) << scenario.run.output;
    EXPECT_EQ(With(scenario, "room").size(), 1u) << scenario.run.output;
    std::vector<std::string> answers = DisplayEnv();
    answers.push_back("RUNNER_DIALOG_ANSWERS=");
    const ProgramRun answered = Start(kRunner, {"-game", deep}, folder, 3, answers);
    EXPECT_EQ(answered.exitCode, 0) << answered.output;
    EXPECT_EQ(Count(answered.output, "Stack overflow... gml_Script_down\n"), 1u) << answered.output;
}

// "clock fixed": the date, current_time and the timers start at the date
// and advance one frame's time per frame, the same on every run.
TEST_F(Harness, AFixedClockGivesTheSameTimesOnEveryRun)
{
    const std::string scenario = "at 0 clock fixed 2024-05-01T10:00:00\n"
                                 "at 0 call date_current_datetime\n"
                                 "at 0 get global.current_time\n"
                                 "at 120 call date_current_datetime\n"
                                 "at 120 get global.current_time\n"
                                 "at 120 call get_timer\n"
                                 "at 120 call date_get_year args 45413.5\n";
    const ScenarioRun a = Run(scenario);
    const ScenarioRun b = Run(scenario);
    EXPECT_EQ(a.run.exitCode, 0) << a.run.output;
    EXPECT_EQ(a.lines, b.lines);
    ASSERT_EQ(a.lines.size(), 6u);
    // 2024-05-01 is day 45413 of the date numbering; 10:00 is 10/24 of a day
    // (and the half second a whole second's date carries).
    EXPECT_EQ(a.lines[0], R"({"frame":0,"call":"date_current_datetime","result":45413.416672453706})");
    EXPECT_EQ(a.lines[1], R"({"frame":0,"get":"global.current_time","value":0})");
    // 120 frames at 60 a second: two seconds.
    EXPECT_EQ(a.lines[2], R"({"frame":120,"call":"date_current_datetime","result":45413.416695601853})");
    EXPECT_EQ(a.lines[3], R"({"frame":120,"get":"global.current_time","value":2000})");
}

// "dump profile": the frame profiler's totals over the frames that have
// ended, so that two dumps of one run give what the frames between them
// cost; each total only grows, and the draw pass is inside the step.
TEST_F(Harness, AProfileDumpGivesTheTotalsOfTheFramesThatEnded)
{
    const ScenarioRun r = Run("at 5 dump profile\nat 30 dump profile\nat 30 end\n",
                              {"-profiledump", folder.File("profile.txt"), "0"});
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_EQ(r.lines.size(), 2u) << r.run.output;
    struct Totals {
        long long frames, step, draw, present;
    };
    std::vector<Totals> totals;
    for (const std::string& line : r.lines) {
        Totals t{};
        ASSERT_EQ(sscanf(line.c_str(), R"({"frame":%*d,"profile":{"frames":%lld,"step":%lld,"draw":%lld,"present":%lld}})",
                         &t.frames, &t.step, &t.draw, &t.present),
                  4)
            << line;
        totals.push_back(t);
    }
    EXPECT_EQ(totals[0].frames, 5);
    EXPECT_EQ(totals[1].frames, 30);
    EXPECT_GT(totals[1].draw, totals[0].draw);
    EXPECT_GE(totals[1].step - totals[0].step, totals[1].draw - totals[0].draw);
    EXPECT_GE(totals[1].present, totals[0].present);
    EXPECT_GE(totals[0].step, totals[0].draw);
    EXPECT_NE(ReadAll(folder.File("profile.txt")).find("Frame Count:"), std::string::npos);
}

// A busy room: forty balls made at random places, random draws every frame,
// particles; the same scenario gives the same dumps twice.
TEST_F(Harness, AScenarioRunTwiceGivesIdenticalDumps)
{
    std::string scenario = "at 0 seed 99\nat 0 call part_system_create as ps\nat 0 call part_type_create as pt\n";
    for (int i = 0; i < 40; ++i)
        scenario += "at 0 call instance_create_depth args " + std::to_string(i * 7 % 300) + " " +
                    std::to_string(i * 13 % 200) + " 0 obj_ball\n";
    scenario += "from 1 to 30 call part_particles_create args ps 50 50 pt 3\n"
                "from 1 to 30 call random args 100\n"
                "from 5 to 8 key hold vk_right\n"
                "at 30 dump counts\nat 30 dump particles\nat 30 dump draws\nat 30 dump vars obj_ball hp\n";
    const ScenarioRun a = Run(scenario);
    const ScenarioRun b = Run(scenario);
    EXPECT_EQ(a.run.exitCode, 0) << a.run.output;
    EXPECT_GT(a.lines.size(), 34u);
    EXPECT_EQ(a.lines, b.lines);
}

// ---- the game's own archive -------------------------------------------------------------


TEST_F(GameHarness, EntersTheLogoRoomAndTheMenu)
{
    const ScenarioRun r = Run("at 0 dump room\nat 1 room rm_Menu\nat 1 dump room\nat 2 dump counts\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_EQ(r.lines.size(), 3u) << r.run.output;
    EXPECT_EQ(r.lines[0], R"({"frame":0,"room":{"index":0,"name":"rm_DuskwrightIntro"}})");
    EXPECT_EQ(r.lines[1], R"({"frame":1,"room":{"index":1,"name":"rm_Menu"}})");
    EXPECT_NE(r.lines[2].find("\"obj_Button_Play\":1"), std::string::npos) << r.lines[2];
}

// "in <room>" lines count from the room's latest entry, whoever entered it
// (the game at the start, a room line, a second entry of the same room);
// a room never entered runs none of its lines.
TEST_F(GameHarness, LinesInARoomCountFromItsLatestEntry)
{
    const ScenarioRun r = Run("at 3 room rm_Menu\nat 10 room rm_Menu\n"
                              "in rm_DuskwrightIntro at 1 dump room\n"
                              "in rm_Menu at 0 dump room\nin rm_Menu at 4 dump room\n"
                              "in rm_Stage1 from 0 to 5 dump room\n"
                              "at 20 end\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    std::vector<int> frames;
    for (const std::string& line : r.lines) frames.push_back(std::stoi(line.substr(9)));
    EXPECT_EQ(frames, (std::vector<int>{1, 3, 7, 10, 14})) << r.run.output;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_NE(r.lines[0].find("rm_DuskwrightIntro"), std::string::npos) << r.lines[0];
    for (size_t i = 1; i < r.lines.size(); ++i) EXPECT_NE(r.lines[i].find("rm_Menu"), std::string::npos) << r.lines[i];
}

TEST_F(GameHarness, CreatesAnInstanceAndDrawsItWhereItIs)
{
    const ScenarioRun r = Run("at 1 room rm_Menu empty\n"
                              "at 1 create obj_blackbox 300 200 as box\n"
                              "at 1 dump vars box image_index\n"
                              "at 2 dump draws\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_EQ(r.lines.size(), 2u) << r.run.output;
    // Its Create has run: the curtain starts half a room off the left edge.
    EXPECT_NE(r.lines[0].find("\"object\":\"obj_blackbox\",\"x\":-480,\"y\":240,\"image_index\":0"), std::string::npos)
        << r.lines[0];
    // Drawn where two steps slid it, its frame 0, under the work-in-progress
    // mark that came along from the logo room.
    EXPECT_EQ(r.lines[1], R"({"frame":2,"draws":[{"sprite":"spr_blackbox","frame":0,"x":-405,"y":240,"xscale":1,)"
                          R"("yscale":1,"angle":0,"colour":16777215,"alpha":1},{"sprite":"spr_Work_In_Progress",)"
                          R"("frame":0,"x":674,"y":20,"xscale":1,"yscale":1,"angle":0,"colour":16777215,)"
                          R"("alpha":0.600000024}]})");
}

TEST_F(GameHarness, AKeyPressAndADialogReachTheGame)
{
    // Read at the start of frame 3: what frame 2's step saw.
    const ScenarioRun r = Run("at 2 key press vk_enter\n"
                              "at 3 call keyboard_check_pressed args vk_enter\n"
                              "at 3 dialog ok:Pyrel\n"
                              "at 3 call get_string args \"Name\" \"\"\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           R"({"frame":3,"call":"keyboard_check_pressed","result":1})",
                           R"({"frame":3,"call":"get_string","result":"Pyrel"})",
                       }));
}

}  // namespace
