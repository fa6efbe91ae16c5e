// The whole-game test harness: built only into test builds
// (RUNNER_TEST_HARNESS), never into the program a player runs.
//
// When RUNNER_SCENARIO names a scenario file (Harness_Scenario.h), the run
// is unpaced, every dialog answers from scripted answers (so none ever
// waits for a user), the audio mixes into a loopback device that advances by
// exactly one frame's time each frame (so track positions and fades repeat),
// and the scenario's lines run at the start of their frames, before the
// sound tick and the step:
//
//   room          switches to the room at once (Room End, then the room's
//                 start); with "empty" the room places none of its own
//                 instances, persistent ones carried over still arrive
//   create        instance_create_depth's work (its Create runs); the label
//                 names its id for later lines
//   call          a built-in, else a script, by name, with self and other
//                 (default none) and the arguments; the result is dumped and
//                 a label takes it
//   set, get      a variable of an instance (a label or an id), of every
//                 instance of an object (its name), or of global; get dumps
//   key, mouse    SDL events pushed into SDL's queue and pumped at once, so
//                 they reach the game through the window's own handler, as
//                 a player's would ("-record" records them, "-playback"
//                 replays them); press goes down now and up at the next
//                 frame, hold stays down until a release; the keypad's
//                 codes 96-110 carry Num Lock, so they stay themselves
//   window        the events SDL sends when the window system resizes the
//                 window (a player dragging its border): resized, then
//                 size changed, pushed and pumped as key and mouse are
//   text          SDL's text-input event with the quoted characters (at
//                 most 31 bytes), for what no key line types ("!",
//                 capitals); it reaches keyboard_string whole
//   pad           SDL virtual game controllers (SDL's names: the six axes
//                 leftx, lefty, rightx, righty, lefttrigger, righttrigger
//                 and the fifteen buttons a, b, x, y, back, guide, start,
//                 leftstick, rightstick, leftshoulder, rightshoulder,
//                 dpup, dpdown, dpleft, dpright) or plain joysticks (axes
//                 and buttons by number); the runner gives them their slots
//                 as it does real devices (controllers 0..3, then joysticks)
//   dialog        the next game dialog's answer ("ok", "ok:text", "yes",
//                 "no", "cancel"; IO/IO_InputQuery.h)
//   error         the next error dialog's answer ("abort", "ignore",
//                 "copy", "clear"). Game dialogs and error dialogs take
//                 their own answers: a dialog line never answers an error.
//                 An error dialog with no error line left answers Abort, so
//                 a runtime error the scenario did not expect ends the run
//                 with exit code 1
//   seed          random_set_seed's work; randomize then takes this seed too
//   clock         "at 0 clock fixed <date>": from the run's start the clock
//                 reads that date (UTC) and advances one frame's time (at
//                 the game's speed) per frame: current_time, get_timer, the
//                 timers, date_current_datetime, current_year ... and the
//                 script Date all follow it, so timed things dump the same
//                 on every run
//   dump          a JSON line (below); "dump vars" names each variable once,
//                 in time linear in its names
//   end           the game ends after this frame; without an end line it
//                 ends after the last frame any line names
//
// Values: a quoted word is a string; a number is a real; a label gives its
// id; otherwise the name of an asset or a constant (vk_space, c_red,
// obj_Daz...). Keys are vk_* constants, key codes or a letter or digit. A
// label takes a call's result only when it is a whole number that fits an
// id.
//
// Once the game is loaded, before frame 0 runs, every name a line uses is
// resolved: rooms, objects, built-ins and scripts, targets, values, keys,
// pad buttons and axes, and labels, which must come from a line that surely
// runs earlier: a line of frame 0's count at an earlier frame, or earlier in
// the file at the same frame; a line of a room's count serves only later
// lines of the same room's count (KnownNames in Harness_Main.cpp); the parse
// followed the pads' life. Window input at frame 0 of the room the run
// starts in (an "in" line) is refused then: that frame is the run's frame 0.
//
// Dumps go to RUNNER_SCENARIO_OUTPUT (a file, truncated at start-up), else
// to standard output, one JSON object a line, each with its "frame":
//   {"frame":F,"room":{"index":I,"name":N}}
//   {"frame":F,"counts":{"<object>":n,...}}            objects in index order
//   {"frame":F,"vars":[{"id":..,"object":..,"x":..,"y":..,"<var>":..},...]}
//   {"frame":F,"get":"<target>.<var>","value":V}       (an object: "values":[..])
//   {"frame":F,"call":"<name>","result":V}
//     (V: a number, a text, null; an array as a JSON array, a
//     two-dimensional one as an array of rows; a struct as an object of
//     its set members; nested to kJsonDepthCap levels, deeper values,
//     pointers and methods as {"kind":"<kind>"})
//   {"frame":F,"particles":{"systems":[{"index":i,"particles":n}],"types":[i,...]}}
//   {"frame":F,"containers":{"lists":[{"index":i,"size":n}],"maps":[..],"buffers":[{"index":i,"size":n}]}}
//   {"frame":F,"voices":[{"id":..,"sound":"<name>","gain":g,"position":seconds}]}
//   {"frame":F,"draws":[{"sprite":"<name>","frame":f,"x":..,"y":..,"xscale":..,"yscale":..,
//                        "angle":..,"colour":c,"alpha":a} | {"text":"..","font":"<name>","x":..,"y":..,...,
//                        "halign":h,"valign":v,"separation":pixels,"box":[left,top,right,bottom],
//                        "lineHeight":pixels,"lines":["..",..]}]}
//   {"frame":F,"dialogs":[...]}                         Harness_Record.h
//   {"frame":F,"profile":{"frames":n,"step":us,"draw":us,"present":us}}
//     the frame profiler's totals over the frames that have ended (a run
//     with -profiledump): the steps, the draw passes inside them and the
//     frames' ends, in microseconds; two dumps of one run give what the
//     frames between them cost
// A draws line is written when its frame has closed, with the sprite frames
// and texts the game drew in it (Graphics_DrawLog.h). Numbers are written
// with up to 9 significant digits (floats) or 17 (values), so one scenario
// run twice gives identical dumps.
//
// Run a scenario without "-headless": a headless run ends at the first
// room creation code it meets (test mode), whatever the scenario says.
//
// A scenario that cannot be read (a folder, a read error) or parsed, a name
// that does not resolve, or a line that cannot be done, ends the game with a
// fatal error naming the file or the line, before frame 0 for all but the
// last: exit code 1.
//
// Main thread only.
#pragma once

constexpr const char* kScenarioVariable = "RUNNER_SCENARIO";
constexpr const char* kScenarioOutputVariable = "RUNNER_SCENARIO_OUTPUT";
// Addresses for host names, "host:port:address" comma separated: the HTTP
// requests of a scenario's run reach the test's servers under other hosts'
// names, and no name is looked up (HttpSettings::resolve).
constexpr const char* kScenarioResolveVariable = "RUNNER_SCENARIO_RESOLVE";

// Reads the scenario named by RUNNER_SCENARIO and installs the harness into
// the run; nothing without the variable. A scenario drives the first pass
// of the restart loop only (frames count from that pass's start): a later
// pass (a game change, a restart that starts the loop again) runs without.
void Harness_Install();
