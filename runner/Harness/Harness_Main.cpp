#include "Harness/Harness_Main.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Audio/Platform_Audio.h"
#include "Buffer/Buffer_Core.h"
#include "Buffer/Buffer_Table.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_Exec.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Font/Font_Main.h"
#include "Function/Function_Math.h"
#include "Graphics/Graphics_DrawLog.h"
#include "Harness/Harness_Json.h"
#include "Harness/Harness_Record.h"
#include "Harness/Harness_Scenario.h"
#include "IO/IO_Async.h"
#include "IO/IO_Http.h"
#include "IO/IO_InputQuery.h"
#include "Input/Input_Gamepad.h"
#include "Input/Platform_KeyCodes.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Particle/Particle_Main.h"
#include "Profiler/Profiler_Main.h"
#include "Room/Room_Def.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"
#include "Run/Run_Command.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Main.h"
#include "Script/Script_Main.h"
#include "Sound/Audio_Hardware.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Sound.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Support_Clock.h"
#include "Support/Support_DSList.h"
#include "Support/Support_DSMap.h"
#include "Support/Support_DSPool.h"
#include "Support/Support_Date.h"
#include "Support/Support_Random.h"
#include "Variable/Variable_ByName.h"
#include "Window/Platform_Window.h"

namespace {

constexpr int32_t kLoopbackRate = 44100;

// A virtual device of a "pad plug" line.
struct VirtualPad {
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID instanceId = -1;
    bool controller = false;
};

struct HarnessState {
    bool active = false;
    Scenario scenario;
    std::string problem;  // a scenario that could not be read: reported before the game starts
    FILE* out = nullptr;
    bool ownsOut = false;
    std::map<std::string, int32_t> labels;
    std::map<std::string, VirtualPad> pads;
    // Keys and mouse buttons pressed (not held) last frame: released now.
    std::vector<int32_t> tappedKeys;
    std::vector<int32_t> tappedButtons;
    int32_t mouseX = 0, mouseY = 0;
    bool pumpNeeded = false;
    bool endRequested = false;
    bool namesChecked = false;  // by the first pass, before its game starts
    bool startChecked = false;  // the first pass's frame 0
    bool logDraws = false;
    std::vector<std::string> draws;  // the frame's logged draws, as JSON members
    int64_t audioRemainder = 0;      // sample frames times the frame rate, not yet rendered
    std::vector<int16_t> mix;
    uint32_t seed = 0;
    // "clock fixed": the wall clock's start (Unix microseconds) and the
    // time the frames have run since the start of the run.
    bool clockFixed = false;
    int64_t clockStart = 0;
    int64_t clockMicros = 0;
    // "in <room>" lines: each line's room index (-1 for the others), and
    // the frame each room was last entered in (-1: not yet).
    std::vector<int32_t> lineRooms;
    std::vector<int32_t> entered;
    uint32_t entries = 0;  // Room_EntryCount when last looked at
};
HarnessState g_harness;

void WriteLine(const std::string& line)
{
    if (!g_harness.out) return;
    fputs(line.c_str(), g_harness.out);
    fputc('\n', g_harness.out);
    fflush(g_harness.out);
}

// ---- failures -------------------------------------------------------------------------

// A line that cannot be done ends the game: a test that asked for it must
// not pass on a run that silently skipped it.
struct LineFailure {
    std::string message;
};

[[noreturn]] void Fail(const ScenarioLine& line, const std::string& why)
{
    throw LineFailure{"scenario line " + std::to_string(line.lineNumber) + ": " + why};
}

// ---- values and targets --------------------------------------------------------------

// A number word of the range (the parse refused a number outside it).
bool ParseNumber(const std::string& text, double* out, const ScenarioRange& range = kValueRange)
{
    std::string unused;
    return Scenario_ReadNumber(text, range, out, &unused);
}

// A value word as a script value (the caller clears it).
RValue ResolveValue(const ScenarioLine& line, const ScenarioWord& word)
{
    RValue value = RValue_Undefined();
    if (word.quoted) {
        RValue_SetString(&value, word.text.c_str());
        return value;
    }
    double d;
    if (ParseNumber(word.text, &d)) return RValue_Real(d);
    if (word.text == "true") return RValue_Real(1);
    if (word.text == "false") return RValue_Real(0);
    if (auto it = g_harness.labels.find(word.text); it != g_harness.labels.end())
        return RValue_Real(it->second);
    if (Constant_Lookup(word.text.c_str(), &value)) return value;
    RValue::Clear(&value);
    Fail(line, "\"" + word.text + "\" is no number, label, asset or constant");
}

int32_t ResolveInt(const ScenarioLine& line, const ScenarioWord& word)
{
    RValue value = ResolveValue(line, word);
    const double d = RValue_AsReal(&value);
    RValue::Clear(&value);
    if (!std::isfinite(d) || d < INT32_MIN || d > INT32_MAX) Fail(line, "\"" + word.text + "\" is out of range");
    return static_cast<int32_t>(d);
}

// What a target word names.
struct Target {
    enum Kind { Global, Instance, Object, None } kind = None;
    int32_t index = -1;  // instance id or object index
};

Target ResolveTarget(const ScenarioLine& line, const std::string& text)
{
    Target t;
    if (text == "global") {
        t.kind = Target::Global;
        return t;
    }
    if (text == "none" || text == "noone") return t;
    if (auto it = g_harness.labels.find(text); it != g_harness.labels.end()) {
        t.kind = Target::Instance;
        t.index = it->second;
        return t;
    }
    double d;
    if (ParseNumber(text, &d, kInstanceIdRange)) {
        t.kind = Target::Instance;
        t.index = static_cast<int32_t>(d);
        return t;
    }
    const int32_t object = Object_FindByName(text.c_str());
    if (object >= 0) {
        t.kind = Target::Object;
        t.index = object;
        return t;
    }
    Fail(line, "\"" + text + "\" is no label, instance id, object or global");
}

// A room by its index or its name; -1 for none.
int32_t RoomOf(const std::string& text)
{
    double d;
    return ParseNumber(text, &d, kRoomIndexRange) ? static_cast<int32_t>(d) : Room_FindByName(text.c_str());
}

bool IsInstanceOf(const CInstance* instance, int32_t object)
{
    if (instance->object_index == object) return true;
    const CObject* o = Object_FindByIndex(instance->object_index);
    return o && o->InheritsFrom(object);
}

// The room's live instances (destroyed ones left out), in the room's order.
std::vector<CInstance*> LiveInstances()
{
    std::vector<CInstance*> list;
    if (!RunRoom) return list;
    for (CInstance* i = RunRoom->instances.head; i; i = i->listNext)
        if (!i->markedDestroyed) list.push_back(i);
    return list;
}

std::vector<CInstance*> TargetInstances(const Target& t)
{
    std::vector<CInstance*> list;
    if (t.kind == Target::Instance) {
        CInstance* i = Instance_FindById(t.index);
        if (i && !i->markedDestroyed) list.push_back(i);
    } else if (t.kind == Target::Object) {
        for (CInstance* i : LiveInstances())
            if (IsInstanceOf(i, t.index)) list.push_back(i);
    }
    return list;
}

CInstance* TargetSelf(const ScenarioLine& line, const std::string& text)
{
    const Target t = ResolveTarget(line, text);
    if (t.kind == Target::None || t.kind == Target::Global) return nullptr;
    std::vector<CInstance*> list = TargetInstances(t);
    if (list.empty()) Fail(line, "\"" + text + "\" names no live instance");
    return list.front();
}

// ---- input through SDL's queue ---------------------------------------------------------

void Push(SDL_Event& event)
{
    event.common.timestamp = 0;
    SDL_PushEvent(&event);
    g_harness.pumpNeeded = true;
}

void PushKey(int32_t key, bool down)
{
    const auto scancode = static_cast<SDL_Scancode>(Platform_ScancodeOfVirtualKey(key));
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = HarnessRecord_KeyModifiers(key);
    // Letters and digits are named by the layout's key, as a typed key is.
    if (key >= 'A' && key <= 'Z') event.key.keysym.sym = key - 'A' + 'a';
    else if (key >= '0' && key <= '9') event.key.keysym.sym = key;
    else event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    Push(event);
    // A typed character follows its key as SDL's text event.
    if (down && ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') || key == ' ')) {
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        text.text.text[0] = static_cast<char>(event.key.keysym.sym);
        Push(text);
    }
}

int32_t KeyCode(const ScenarioLine& line, const ScenarioWord& word)
{
    if (!word.quoted && word.text.size() == 1 && isalnum(static_cast<unsigned char>(word.text[0])))
        return toupper(static_cast<unsigned char>(word.text[0]));
    double code = 0;
    const int32_t key = ParseNumber(word.text, &code, kKeyCodeRange) ? static_cast<int32_t>(code) : ResolveInt(line, word);
    if (Platform_ScancodeOfVirtualKey(key) == 0) Fail(line, "no key is typed as \"" + word.text + "\"");
    return key;
}

Uint8 MouseButton(const std::string& name)
{
    if (name == "right") return SDL_BUTTON_RIGHT;
    if (name == "middle") return SDL_BUTTON_MIDDLE;
    return SDL_BUTTON_LEFT;
}

void PushMouseButton(Uint8 button, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = g_harness.mouseX;
    event.button.y = g_harness.mouseY;
    Push(event);
}

VirtualPad& FindPad(const ScenarioLine& line, const std::string& name)
{
    auto it = g_harness.pads.find(name);
    if (it == g_harness.pads.end()) Fail(line, "no pad \"" + name + "\" is plugged in");
    return it->second;
}

int DeviceIndexOf(SDL_JoystickID id)
{
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    return -1;
}

void Unplug(VirtualPad& pad)
{
    SDL_JoystickClose(pad.joystick);
    const int device = DeviceIndexOf(pad.instanceId);
    if (device >= 0) SDL_JoystickDetachVirtual(device);
    g_harness.pumpNeeded = true;
}

void PadCommand(const ScenarioLine& line)
{
    const std::string& what = line.Word(1);
    const std::string& name = line.Word(2);
    if (what == "plug") {
        if (g_harness.pads.count(name)) Fail(line, "pad \"" + name + "\" is plugged in already");
        if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0 && SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0)
            Fail(line, std::string("no joysticks: ") + SDL_GetError());
        VirtualPad pad;
        pad.controller = line.Word(3) == "controller";
        // A chosen slot: a controller's 0..3, a joystick's from 4, and free.
        int32_t slot = -1;
        if (line.words.size() == 5) {
            double d = 0;
            ParseNumber(line.Word(4), &d, pad.controller ? kControllerSlotRange : kJoystickSlotRange);
            slot = static_cast<int32_t>(d);
            // A device of the machine may hold it.
            if (Gamepad_Get(slot) && Gamepad_Get(slot)->Connected())
                Fail(line, "slot " + line.Word(4) + " is taken by a gamepad of this machine");
        }

        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = pad.controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = pad.controller ? SDL_CONTROLLER_AXIS_MAX : 4;
        desc.nbuttons = pad.controller ? SDL_CONTROLLER_BUTTON_MAX : 16;
        desc.nhats = 0;
        desc.name = pad.controller ? "Harness controller" : "Harness joystick";
        const int device = SDL_JoystickAttachVirtualEx(&desc);
        if (device < 0) Fail(line, std::string("cannot plug in a virtual pad: ") + SDL_GetError());
        pad.joystick = SDL_JoystickOpen(device);
        if (!pad.joystick) {
            SDL_JoystickDetachVirtual(device);
            Fail(line, std::string("cannot open the virtual pad: ") + SDL_GetError());
        }
        pad.instanceId = SDL_JoystickInstanceID(pad.joystick);
        if (slot >= 0) Gamepad_ChooseSlot(pad.instanceId, slot);
        g_harness.pads[name] = pad;
        g_harness.pumpNeeded = true;
        return;
    }
    VirtualPad& pad = FindPad(line, name);
    if (what == "unplug") {
        Unplug(pad);
        g_harness.pads.erase(name);
        return;
    }
    const ScenarioWord& part = line.words[3];
    if (what == "button") {
        int button = -1;
        if (pad.controller) button = SDL_GameControllerGetButtonFromString(part.text.c_str());
        double d = -1;
        if (button < 0 && ParseNumber(part.text, &d, kPadPartRange)) button = static_cast<int>(d);
        if (button < 0 || button >= SDL_JoystickNumButtons(pad.joystick)) Fail(line, "no button \"" + part.text + "\"");
        SDL_JoystickSetVirtualButton(pad.joystick, button, line.Word(4) == "down" ? SDL_PRESSED : SDL_RELEASED);
    } else {
        int axis = -1;
        if (pad.controller) axis = SDL_GameControllerGetAxisFromString(part.text.c_str());
        double d = -1;
        if (axis < 0 && ParseNumber(part.text, &d, kPadPartRange)) axis = static_cast<int>(d);
        if (axis < 0 || axis >= SDL_JoystickNumAxes(pad.joystick)) Fail(line, "no axis \"" + part.text + "\"");
        double v = 0;
        ParseNumber(line.Word(4), &v, kAxisValueRange);
        SDL_JoystickSetVirtualAxis(pad.joystick, axis, static_cast<Sint16>(std::lround(v < 0 ? v * 32768 : v * 32767)));
    }
    g_harness.pumpNeeded = true;
}

// ---- dumps -----------------------------------------------------------------------------

int32_t Frame() { return Run_FrameCount(); }

void DumpInstance(JsonLine& json, CInstance* i, const std::vector<std::string>& names)
{
    json.Open('{');
    json.Name("id").Int(i->id);
    json.Name("object").Text(Object_GetName(i->object_index));
    json.Name("x").Float(i->x);
    json.Name("y").Float(i->y);
    for (const std::string& name : names) {
        RValue value = RValue_Undefined();
        Variable_InstanceGet(i->id, name.c_str(), &value);
        json.Name(name.c_str()).Value(&value);
        RValue::Clear(&value);
    }
    json.Close('{');
}

// The frame profiler's totals over the frames that have ended: the steps,
// the draw passes inside them and the frames' ends (the present), in
// microseconds. Two dumps of one run give what the frames between them
// cost, each total only growing.
void DumpProfile(JsonLine& json)
{
    const Profiler& profiler = Profiler_Get();
    const std::vector<ProfileRecord>& records = profiler.Records();
    const auto engine = [](int section) { return (uint32_t{kProfileKindEngine} << 28) | static_cast<uint32_t>(section); };
    uint64_t step = 0, draw = 0, present = 0;
    // The tree from its root, each record once, with whether a step holds it.
    std::vector<std::pair<int32_t, bool>> pending;
    if (!records.empty()) pending.push_back({records[0].firstChild, false});
    while (!pending.empty()) {
        const auto [index, inStep] = pending.back();
        pending.pop_back();
        if (index < 0 || static_cast<size_t>(index) >= records.size()) continue;
        const ProfileRecord& record = records[static_cast<size_t>(index)];
        pending.push_back({record.nextSibling, inStep});
        const bool isStep = record.key == engine(PROFILE_DO_A_STEP);
        if (isStep) step += record.totalTime;
        if (inStep && record.key == engine(PROFILE_DRAW_ROOM)) draw += record.totalTime;
        if (record.key == engine(PROFILE_END_FRAME)) present += record.totalTime;
        pending.push_back({record.firstChild, inStep || isStep});
    }
    json.Name("profile").Open('{');
    json.Name("frames").Int(profiler.FrameCount());
    json.Name("step").Int(static_cast<int64_t>(step));
    json.Name("draw").Int(static_cast<int64_t>(draw));
    json.Name("present").Int(static_cast<int64_t>(present));
    json.Close('{');
}

void Dump(const ScenarioLine& line)
{
    const std::string& what = line.Word(1);
    JsonLine json(Frame());
    if (what == "room") {
        const int32_t room = Room_CurrentIndex();
        json.Name("room").Open('{');
        json.Name("index").Int(room);
        json.Name("name").Text(room >= 0 ? Room_GetName(room) : nullptr);
        json.Close('{');
    } else if (what == "counts") {
        std::map<int32_t, int32_t> counts;
        for (CInstance* i : LiveInstances()) ++counts[i->object_index];
        json.Name("counts").Open('{');
        for (const auto& [object, n] : counts) json.Name(Object_GetName(object)).Int(n);
        json.Close('{');
    } else if (what == "vars") {
        const Target t = ResolveTarget(line, line.Word(2));
        // Each variable once, in the line's order: id, object, x and y are
        // always there.
        std::unordered_set<std::string_view> seen{"id", "object", "x", "y"};
        std::vector<std::string> names;
        for (size_t k = 3; k < line.words.size(); ++k)
            if (seen.insert(line.Word(k)).second) names.push_back(line.Word(k));
        json.Name("vars").Open('[');
        for (CInstance* i : TargetInstances(t)) DumpInstance(json, i, names);
        json.Close('[');
    } else if (what == "particles") {
        json.Name("particles").Open('{');
        json.Name("systems").Open('[');
        for (int32_t s = 0; s < ParticleSystem_TableLength(); ++s) {
            if (!ParticleSystem_Exists(s)) continue;
            json.Open('{').Name("index").Int(s).Name("particles").Int(ParticleSystem_CountParticles(s)).Close('{');
        }
        json.Close('[');
        json.Name("types").Open('[');
        for (int32_t p = 0; p < ParticleType_TableLength(); ++p)
            if (ParticleType_Exists(p)) json.Int(p);
        json.Close('[');
        json.Close('{');
    } else if (what == "containers") {
        json.Name("containers").Open('{');
        json.Name("lists").Open('[');
        for (int32_t k = 0; k < DS_PoolCapacity(DS_TYPE_LIST); ++k)
            if (CDS_List* list = DS_Exists(k, DS_TYPE_LIST) ? DSList_Get(k) : nullptr)
                json.Open('{').Name("index").Int(k).Name("size").Int(list->Size()).Close('{');
        json.Close('[');
        json.Name("maps").Open('[');
        for (int32_t k = 0; k < DS_PoolCapacity(DS_TYPE_MAP); ++k)
            if (CDS_Map* map = DS_Exists(k, DS_TYPE_MAP) ? DSMap_Get(k) : nullptr)
                json.Open('{').Name("index").Int(k).Name("size").Int(map->Size()).Close('{');
        json.Close('[');
        json.Name("buffers").Open('[');
        for (int32_t k = 0; k < Buffer_TableCount(); ++k)
            if (IBuffer* buffer = Buffer_Get(k))
                json.Open('{').Name("index").Int(k).Name("size").Int(buffer->m_size).Close('{');
        json.Close('[');
        json.Close('{');
    } else if (what == "voices") {
        json.Name("voices").Open('[');
        for (int32_t k = 0; k < Audio_VoiceCount(); ++k) {
            const CAudioVoice* voice = Audio_VoiceAt(k);
            if (!voice || !voice->active || voice->stopping != 0 || !Audio_VoiceIsPlaying(voice)) continue;
            json.Open('{');
            json.Name("id").Int(voice->id);
            json.Name("sound").Text(Audio_GetSoundName(voice->soundId));
            json.Name("gain").Float(voice->gain);
            HarnessRecord_VoicePosition(json, *voice);
            json.Close('{');
        }
        json.Close('[');
    } else if (what == "draws") {
        g_harness.logDraws = true;  // written when the frame has closed
        return;
    } else if (what == "dialogs") {
        HarnessRecord_Dialogs(json);
    } else if (what == "profile") {
        DumpProfile(json);
    }
    WriteLine(json.Finish());
}

void LogDraw(const DrawLogEntry& e)
{
    JsonLine json(0);  // only its members are kept
    json.Name("item").Open('{');
    if (e.kind == DrawLogEntry::Sprite) {
        json.Name("sprite").Text(Sprite_GetName(e.sprite));
        json.Name("frame").Int(e.frame);
    } else {
        json.Name("text").Text(e.text);
        json.Name("font").Text(e.font >= 0 ? Font_GetName(e.font) : nullptr);
    }
    json.Name("x").Float(e.x).Name("y").Float(e.y);
    json.Name("xscale").Float(e.xscale).Name("yscale").Float(e.yscale);
    json.Name("angle").Float(e.angle);
    json.Name("colour").Int(e.colour).Name("alpha").Float(e.alpha);
    if (e.kind == DrawLogEntry::Text) HarnessRecord_TextLayout(json, e);
    json.Close('{');
    const std::string& text = json.Finish();
    // {"frame":0,"item":{...}} -> {...}
    const size_t start = text.find("\"item\":") + 7;
    g_harness.draws.push_back(text.substr(start, text.size() - start - 1));
}

void WriteDraws()
{
    std::string line = "{\"frame\":" + std::to_string(Frame()) + ",\"draws\":[";
    for (size_t k = 0; k < g_harness.draws.size(); ++k) {
        if (k) line += ',';
        line += g_harness.draws[k];
    }
    line += "]}";
    WriteLine(line);
    g_harness.draws.clear();
}

// ---- commands ---------------------------------------------------------------------------

// Holds the frame until no asynchronous request (HTTP above all) is left and
// each one's event has run: the run is unpaced, so on a loaded machine a
// reply may take any number of frames, and a line after this one sees every
// reply made before it. Every request ends by its transfer's time-out, so a
// request still there after a longer wait fails the line.
void Settle(const ScenarioLine& line)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(90);
    for (;;) {
        HandleAsync();
        if (Async_ListCount() == 0) return;
        if (Clock::now() > end)
            Fail(line, std::to_string(Async_ListCount()) + " asynchronous requests still waiting after 90 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Call(const ScenarioLine& line)
{
    const std::string& name = line.Word(1);
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    std::vector<RValue> args;
    std::string label;
    for (size_t i = 2; i < line.words.size();) {
        const std::string& w = line.Word(i);
        if (w == "self") self = TargetSelf(line, line.Word(i + 1)), i += 2;
        else if (w == "other") other = TargetSelf(line, line.Word(i + 1)), i += 2;
        else if (w == "as") label = line.Word(i + 1), i += 2;
        else {  // args
            for (++i; i < line.words.size() && !(line.Word(i) == "as" && i + 2 == line.words.size() &&
                                                 !line.words[i].quoted);
                 ++i)
                args.push_back(ResolveValue(line, line.words[i]));
        }
    }
    if (!other) other = self;
    std::vector<RValue*> argv;
    for (RValue& a : args) argv.push_back(&a);
    argv.push_back(nullptr);
    RValue result = RValue_Undefined();
    const int builtin = Builtin_FindRegistered(name.c_str());
    const int32_t script = Script_FindByName(name.c_str());
    if (builtin >= 0) {
        VM_CallBuiltin(self, other, &result, static_cast<int>(args.size()), builtin, argv.data());
    } else if (script >= 0) {
        // Compiled or bytecode alike; the call releases the arguments.
        RValueArray arguments{static_cast<int32_t>(args.size()), args.data()};
        Script_Run(script, self, other, static_cast<int>(args.size()), &result, &arguments);
    } else {
        for (RValue& a : args) RValue::Clear(&a);
        Fail(line, "no built-in or script is named \"" + name + "\"");
    }
    for (RValue& a : args) RValue::Clear(&a);
    if (!label.empty()) {
        // A label holds an id or an index: a whole number that fits.
        const uint32_t kind = result.Kind();
        const bool number = kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
        const double d = number ? RValue_AsReal(&result) : 0;
        if (!number || !(d >= INT32_MIN && d <= INT32_MAX) || d != std::floor(d)) {
            char shown[64];
            if (number) snprintf(shown, sizeof shown, "%.17g", d);
            else snprintf(shown, sizeof shown, "(%s)", RValue_KindName(&result));
            RValue::Clear(&result);
            Fail(line, std::string("the result ") + shown + " of " + name + " is no id or index for the label \"" +
                           label + "\"");
        }
        g_harness.labels[label] = static_cast<int32_t>(d);
    }
    JsonLine json(Frame());
    json.Name("call").Text(name.c_str()).Name("result").Value(&result);
    RValue::Clear(&result);
    WriteLine(json.Finish());
}

void SetOrGet(const ScenarioLine& line)
{
    const std::string& place = line.Word(1);
    const size_t dot = place.rfind('.');
    const std::string targetName = place.substr(0, dot);
    const std::string variable = place.substr(dot + 1);
    const Target t = ResolveTarget(line, targetName);
    if (t.kind == Target::None) Fail(line, "no instance to reach");
    if (line.Command() == "set") {
        RValue value = ResolveValue(line, line.words[2]);
        if (t.kind == Target::Global) {
            Variable_GlobalSet(variable.c_str(), &value);
        } else {
            const std::vector<CInstance*> list = TargetInstances(t);
            if (list.empty()) {
                RValue::Clear(&value);
                Fail(line, "\"" + targetName + "\" names no live instance");
            }
            for (CInstance* i : list) Variable_InstanceSet(i->id, variable.c_str(), &value);
        }
        RValue::Clear(&value);
        return;
    }
    JsonLine json(Frame());
    json.Name("get").Text(place.c_str());
    RValue value = RValue_Undefined();
    if (t.kind == Target::Global) {
        Variable_GlobalGet(variable.c_str(), &value);
        json.Name("value").Value(&value);
    } else if (t.kind == Target::Instance) {
        Variable_InstanceGet(t.index, variable.c_str(), &value);
        json.Name("value").Value(&value);
    } else {
        json.Name("values").Open('[');
        for (CInstance* i : TargetInstances(t)) {
            Variable_InstanceGet(i->id, variable.c_str(), &value);
            json.Value(&value);
        }
        json.Close('[');
    }
    RValue::Clear(&value);
    WriteLine(json.Finish());
}

uint64_t SeededClock() { return static_cast<uint64_t>(g_harness.seed) << 32; }

// The fixed clock: one frame's time at the game's speed per frame.
int64_t FixedTiming() { return g_harness.clockMicros; }
int64_t FixedDate() { return g_harness.clockStart + g_harness.clockMicros; }

void AdvanceFixedClock()
{
    double fps = Timing_GameTimer().GetFPS();
    if (!(fps > 0)) fps = 60;
    g_harness.clockMicros += std::llround(1e6 / fps);
}

// Fixes the clock from the run's start when a line asks for it (the parse
// allows it at frame 0 only).
void InstallFixedClock()
{
    for (const ScenarioLine& line : g_harness.scenario.lines) {
        int64_t seconds = 0;
        if (line.Command() != "clock" || !Scenario_ReadDate(line.Word(2), &seconds)) continue;
        g_harness.clockFixed = true;
        g_harness.clockStart = seconds * 1000000;
        g_harness.clockMicros = 0;
        Timing_SetClockHook(FixedTiming);
        Date_SetClockHook(FixedDate);
        return;
    }
}

void Run(const ScenarioLine& line)
{
    const std::string& c = line.Command();
    if (c == "room") {
        const int32_t room = RoomOf(line.Word(1));
        if (room < 0 || room >= Room_Count() || !Room_FindByIndex(room)) Fail(line, "no room \"" + line.Word(1) + "\"");
        Room_SkipPlacedInstancesOnce(line.Word(2) == "empty");
        const MainLoopHooks& hooks = Run_MainLoopHooks();
        if (hooks.switchRoom) hooks.switchRoom(room);
        else SwitchRoom(room);
        Room_SkipPlacedInstancesOnce(false);
    } else if (c == "create") {
        const int32_t object = Object_FindByName(line.Word(1).c_str());
        if (object < 0) Fail(line, "no object \"" + line.Word(1) + "\"");
        double x = 0, y = 0, depth = 0;
        ParseNumber(line.Word(2), &x, kCoordinateRange);
        ParseNumber(line.Word(3), &y, kCoordinateRange);
        std::string label;
        for (size_t i = 4; i + 1 < line.words.size(); i += 2) {
            if (line.Word(i) == "depth") ParseNumber(line.Word(i + 1), &depth, kDepthRange);
            else label = line.Word(i + 1);
        }
        if (!RunRoom) Fail(line, "no room to create an instance in");
        CInstance* instance = Command_InstanceCreateDepth(static_cast<float>(x), static_cast<float>(y),
                                                          static_cast<int32_t>(depth), object);
        if (!instance) Fail(line, "the instance was not created");
        if (!label.empty()) g_harness.labels[label] = instance->id;
    } else if (c == "call") {
        Call(line);
    } else if (c == "set" || c == "get") {
        SetOrGet(line);
    } else if (c == "key") {
        const int32_t key = KeyCode(line, line.words[2]);
        const std::string& how = line.Word(1);
        PushKey(key, how != "release");
        if (how == "press") g_harness.tappedKeys.push_back(key);
    } else if (c == "window") {
        // As SDL reports a resize by the window system: resized, then size changed.
        double w = 0, h = 0;
        ParseNumber(line.Word(2), &w, kWindowSideRange);
        ParseNumber(line.Word(3), &h, kWindowSideRange);
        for (const Uint8 what : {SDL_WINDOWEVENT_RESIZED, SDL_WINDOWEVENT_SIZE_CHANGED}) {
            SDL_Event event{};
            event.type = SDL_WINDOWEVENT;
            event.window.event = what;
            event.window.data1 = static_cast<Sint32>(w);
            event.window.data2 = static_cast<Sint32>(h);
            Push(event);
        }
    } else if (c == "text") {
        // What no key line types ("!", capitals): the characters as one text event.
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        const std::string& characters = line.Word(1);
        characters.copy(text.text.text, sizeof text.text.text - 1);
        Push(text);
    } else if (c == "mouse") {
        const std::string& how = line.Word(1);
        if (how == "move") {
            double x = 0, y = 0;
            ParseNumber(line.Word(2), &x, kMouseRange);
            ParseNumber(line.Word(3), &y, kMouseRange);
            SDL_Event event{};
            event.type = SDL_MOUSEMOTION;
            event.motion.xrel = static_cast<Sint32>(x) - g_harness.mouseX;
            event.motion.yrel = static_cast<Sint32>(y) - g_harness.mouseY;
            g_harness.mouseX = event.motion.x = static_cast<Sint32>(x);
            g_harness.mouseY = event.motion.y = static_cast<Sint32>(y);
            Push(event);
        } else if (how == "wheel") {
            SDL_Event event{};
            event.type = SDL_MOUSEWHEEL;
            event.wheel.y = line.Word(2) == "up" ? 1 : -1;
            event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
            Push(event);
        } else {
            const Uint8 button = MouseButton(line.Word(2));
            PushMouseButton(button, how != "release");
            if (how == "press") g_harness.tappedButtons.push_back(button);
        }
    } else if (c == "pad") {
        PadCommand(line);
    } else if (c == "dialog") {
        Dialog_AddScriptedAnswer(line.Word(1).c_str(), DIALOG_ANSWER_GAME);
    } else if (c == "error") {
        Dialog_AddScriptedAnswer(line.Word(1).c_str(), DIALOG_ANSWER_ERROR);
    } else if (c == "seed") {
        double seed = 0;
        ParseNumber(line.Word(1), &seed, kSeedRange);
        g_harness.seed = static_cast<uint32_t>(seed);
        Random_SetSeed(g_harness.seed);
        Math_SetRandomizeClock(SeededClock);
    } else if (c == "dump") {
        Dump(line);
    } else if (c == "settle") {
        Settle(line);
    } else if (c == "end") {
        g_harness.endRequested = true;
    }
}

// ---- names, resolved before frame 0 ------------------------------------------------------

// A line's first run as the file tells it: its first frame (of its count)
// and its place in the file.
struct FirstRun {
    int32_t frame = 0;
    size_t index = 0;
    bool operator<(const FirstRun& o) const { return frame != o.frame ? frame < o.frame : index < o.index; }
};

// The labels of the "as" words, and where each is made: a label is known to
// a line only when a line that makes it surely runs before it.
//
// A line that counts from frame 0 runs at its frame; a line that counts from
// a room's entry runs no earlier than its own frame number (a room is
// entered at frame 0 at the earliest). So a maker counting from frame 0
// serves every line whose first run comes after its own. A maker counting
// from a room's entry serves only the lines of the same room after it: the
// room may never be entered before a line of frame 0's count, and a line of
// another room may run first. Lines of a room's frame 0 run after the line
// that entered it (a room line), so a maker of frame 0 that a room line of
// its room follows in the file may be skipped for that entry: it serves none.
class KnownNames {
public:
    // Notes the makers of every label (rooms: each line's room, -1 for the
    // lines of frame 0's count).
    KnownNames(const std::vector<ScenarioLine>& lines, const std::vector<int32_t>& rooms)
    {
        std::vector<bool> enteredLater(static_cast<size_t>(std::max<int32_t>(Room_Count(), 0)), false);
        for (size_t i = lines.size(); i-- > 0;) {
            const ScenarioLine& line = lines[i];
            const int32_t room = rooms[i];
            const bool sure = room < 0 || line.first > 0 || !enteredLater[static_cast<size_t>(room)];
            for (const std::string& label : Made(line)) {
                Makers& makers = m_labels[label];
                makers.firstLine = line.lineNumber;  // the file's first maker, last visited
                if (!sure) continue;
                FirstRun& best =
                    room < 0 ? makers.fromFrameZero : makers.inRoom.try_emplace(room, kNever).first->second;
                best = std::min(best, FirstRun{line.first, i});
            }
            if (line.Command() == "room") {
                const int32_t entered = RoomOf(line.Word(1));
                if (entered >= 0 && static_cast<size_t>(entered) < enteredLater.size())
                    enteredLater[static_cast<size_t>(entered)] = true;
            }
        }
    }

    // The line the next questions are about: its place in the file and its room.
    void Use(const ScenarioLine& line, size_t index, int32_t room)
    {
        m_use = FirstRun{line.first, index};
        m_room = room;
    }
    bool Knows(const std::string& label) const
    {
        const auto it = m_labels.find(label);
        if (it == m_labels.end()) return false;
        const Makers& makers = it->second;
        if (makers.fromFrameZero < m_use) return true;
        if (m_room < 0) return false;
        const auto room = makers.inRoom.find(m_room);
        return room != makers.inRoom.end() && room->second < m_use;
    }
    // Why a word that names no label made before the line is refused.
    std::string NotMade(const std::string& word, const char* otherwise) const
    {
        const auto it = m_labels.find(word);
        if (it == m_labels.end()) return "\"" + word + "\" is no " + otherwise;
        return "the label \"" + word + "\" is made by line " + std::to_string(it->second.firstLine) +
               ", which does not surely run before this line";
    }

private:
    static std::vector<std::string> Made(const ScenarioLine& line)
    {
        std::vector<std::string> made;
        const std::string& c = line.Command();
        if (c == "create") {
            for (size_t i = 4; i + 1 < line.words.size(); i += 2)
                if (line.Word(i) == "as") made.push_back(line.Word(i + 1));
        } else if (c == "call") {
            for (size_t i = 2; i < line.words.size();) {
                if (line.Word(i) == "self" || line.Word(i) == "other") {
                    i += 2;
                } else if (line.Word(i) == "as") {
                    made.push_back(line.Word(i + 1));
                    i += 2;
                } else {
                    for (++i; i < line.words.size() && !Scenario_IsClosingLabel(line, i); ++i) {
                    }
                }
            }
        }
        return made;
    }

    static constexpr FirstRun kNever{INT32_MAX, SIZE_MAX};
    struct Makers {
        FirstRun fromFrameZero = kNever;
        std::map<int32_t, FirstRun> inRoom;
        int32_t firstLine = 0;
    };
    std::map<std::string, Makers> m_labels;
    FirstRun m_use;
    int32_t m_room = -1;
};

void CheckTargetName(const ScenarioLine& line, const KnownNames& known, const std::string& text)
{
    double d;
    if (text == "global" || text == "none" || text == "noone" || known.Knows(text) ||
        ParseNumber(text, &d, kInstanceIdRange) || Object_FindByName(text.c_str()) >= 0)
        return;
    Fail(line, known.NotMade(text, "label, instance id, object or global"));
}

void CheckValueName(const ScenarioLine& line, const KnownNames& known, const ScenarioWord& word)
{
    double d;
    if (word.quoted || ParseNumber(word.text, &d) || word.text == "true" || word.text == "false" ||
        known.Knows(word.text))
        return;
    RValue value = RValue_Undefined();
    const bool found = Constant_Lookup(word.text.c_str(), &value);
    RValue::Clear(&value);
    if (!found) Fail(line, known.NotMade(word.text, "number, label, asset or constant"));
}

void CheckPadPart(const ScenarioLine& line, bool controller)
{
    const ScenarioWord& part = line.words[3];
    double d;
    if (ParseNumber(part.text, &d, kPadPartRange)) return;
    const bool button = line.Word(1) == "button";
    if (controller && (button ? SDL_GameControllerGetButtonFromString(part.text.c_str()) != SDL_CONTROLLER_BUTTON_INVALID
                              : SDL_GameControllerGetAxisFromString(part.text.c_str()) != SDL_CONTROLLER_AXIS_INVALID))
        return;
    Fail(line, std::string("no ") + (button ? "button" : "axis") + " \"" + part.text + "\"" +
                   (controller ? "" : " (a joystick's are numbered from 0)"));
}

// Everything a line names, resolved against the loaded game and the labels
// made before it, so that a misspelt name fails before frame 0 and not when
// its frame comes.
void CheckNames(const ScenarioLine& line, const KnownNames& known)
{
    const std::string& c = line.Command();
    const size_t n = line.words.size();
    if (c == "room") {
        const int32_t room = RoomOf(line.Word(1));
        if (room < 0 || room >= Room_Count() || !Room_FindByIndex(room)) Fail(line, "no room \"" + line.Word(1) + "\"");
    } else if (c == "create") {
        if (Object_FindByName(line.Word(1).c_str()) < 0) Fail(line, "no object \"" + line.Word(1) + "\"");
    } else if (c == "call") {
        const std::string& name = line.Word(1);
        if (Builtin_FindRegistered(name.c_str()) < 0 && Script_FindByName(name.c_str()) < 0)
            Fail(line, "no built-in or script is named \"" + name + "\"");
        for (size_t i = 2; i < n;) {
            const std::string& w = line.Word(i);
            if (w == "self" || w == "other") {
                CheckTargetName(line, known, line.Word(i + 1));
                i += 2;
            } else if (w == "as") {
                i += 2;
            } else {
                for (++i; i < n && !Scenario_IsClosingLabel(line, i); ++i) CheckValueName(line, known, line.words[i]);
            }
        }
    } else if (c == "set" || c == "get") {
        const std::string& place = line.Word(1);
        CheckTargetName(line, known, place.substr(0, place.rfind('.')));
        if (c == "set") CheckValueName(line, known, line.words[2]);
    } else if (c == "key") {
        KeyCode(line, line.words[2]);
    } else if (c == "pad") {
        if (line.Word(1) == "button" || line.Word(1) == "axis") CheckPadPart(line, line.padController);
        if (line.Word(1) == "plug" && line.words.size() == 5) {
            double slot = 0;
            ParseNumber(line.Word(4), &slot, kJoystickSlotRange);
            if (line.Word(3) == "joystick" && slot >= Gamepad_Count())
                Fail(line, "slot " + line.Word(4) + " is past the last pad slot (" + std::to_string(Gamepad_Count() - 1) +
                               ")");
        }
    } else if (c == "dump" && line.Word(1) == "vars") {
        CheckTargetName(line, known, line.Word(2));
    } else if (c == "dump" && line.Word(1) == "profile" &&
               !(Runner_Options().profileDumpFile && *Runner_Options().profileDumpFile)) {
        // The profiler starts with the main loop, after this check: its switch is read.
        Fail(line, "dump profile reads the frame profiler's totals: run with -profiledump <file>");
    }
}

// The room the run is in at frame 0 was entered then, when the window reads
// no input yet: its frame 0 is the run's, and input lines there are refused.
void CheckStartInput(const ScenarioLine& line, int32_t room, int32_t startRoom)
{
    const std::string& c = line.Command();
    if (line.Relative() && line.first == 0 && room >= 0 && room == startRoom && Scenario_IsInputCommand(c))
        Fail(line, c + " input starts at frame 1 of " + line.room + " (the run starts in it, and the window reads " +
                       "no input before frame 0 has run)");
}

// The lines' rooms first, then each line's names, in the order the lines
// first run (frame, then file order). Before the game runs anything: the
// run starts in the first room.
void CheckAllNames()
{
    const std::vector<ScenarioLine>& lines = g_harness.scenario.lines;
    g_harness.lineRooms.clear();
    for (const ScenarioLine& line : lines) {
        const int32_t room = line.Relative() ? Room_FindByName(line.room.c_str()) : -1;
        if (line.Relative() && room < 0) Fail(line, "no room \"" + line.room + "\"");
        CheckStartInput(line, room, Room_First());
        g_harness.lineRooms.push_back(room);
    }
    std::vector<size_t> order(lines.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lines[a].first < lines[b].first; });
    KnownNames known(lines, g_harness.lineRooms);
    for (size_t i : order) {
        known.Use(lines[i], i, g_harness.lineRooms[i]);
        CheckNames(lines[i], known);
    }
    g_harness.entered.assign(static_cast<size_t>(std::max<int32_t>(Room_Count(), 0)), -1);
}

// Notes the frame a room was entered in, for the lines that count from it.
void NoteRoomEntry(int32_t frame)
{
    const uint32_t entries = Room_EntryCount();
    if (entries == g_harness.entries) return;
    g_harness.entries = entries;
    const int32_t room = Room_CurrentIndex();
    if (room >= 0 && static_cast<size_t>(room) < g_harness.entered.size()) g_harness.entered[room] = frame;
}

// Whether the line runs in this frame.
bool RunsAt(size_t index, int32_t frame)
{
    const ScenarioLine& line = g_harness.scenario.lines[index];
    if (line.Relative()) {
        const int32_t room = g_harness.lineRooms[index];
        const int32_t since = g_harness.entered[room];
        if (since < 0) return false;
        frame -= since;
    }
    return frame >= line.first && frame <= line.last;
}

// ---- the frame --------------------------------------------------------------------------

// One frame's time of the loopback mix, so the audio clock follows the
// frames and not the wall clock.
void AdvanceAudio()
{
    AudioDevice* device = Sound_Device();
    if (!device) return;
    const AudioServices& audio = Audio_Services();
    int32_t rate = audio.framesPerSecond ? audio.framesPerSecond() : 0;
    if (rate <= 0) rate = 60;
    g_harness.audioRemainder += kLoopbackRate;
    const int64_t frames = g_harness.audioRemainder / rate;
    g_harness.audioRemainder -= frames * rate;
    if (frames <= 0) return;
    g_harness.mix.resize(static_cast<size_t>(frames) * 2);
    AudioDevice_Render(device, g_harness.mix.data(), static_cast<int32_t>(frames));
}

void PumpIfNeeded()
{
    if (!g_harness.pumpNeeded) return;
    g_harness.pumpNeeded = false;
    if (!Platform_PumpMessages()) Run_SetRunning(false);
}

// Once the archive is loaded and before any of the game's code runs (its
// global init scripts, the first room): a scenario that cannot run is
// refused here, and the game never starts.
bool GameLoaded()
{
    if (!g_harness.problem.empty()) {
        const std::string problem = g_harness.problem;
        g_harness.problem.clear();
        Error_Show(problem.c_str(), true);
        return false;
    }
    if (g_harness.namesChecked) return true;
    g_harness.namesChecked = true;
    try {
        CheckAllNames();
    } catch (const LineFailure& failure) {
        Error_Show(failure.message.c_str(), true);
        return false;
    }
    return true;
}

void BeforeFrame()
{
    const int32_t frame = Frame();
    // The first room's creation code may have gone on to another room.
    if (!g_harness.startChecked && g_harness.namesChecked) {
        g_harness.startChecked = true;
        if (Room_CurrentIndex() != Room_First()) {
            try {
                for (size_t i = 0; i < g_harness.scenario.lines.size(); ++i)
                    CheckStartInput(g_harness.scenario.lines[i], g_harness.lineRooms[i], Room_CurrentIndex());
            } catch (const LineFailure& failure) {
                Error_Show(failure.message.c_str(), true);
                return;
            }
        }
    }
    if (frame > 0) AdvanceAudio();
    if (frame > 0 && g_harness.clockFixed) AdvanceFixedClock();
    for (int32_t key : g_harness.tappedKeys) PushKey(key, false);
    g_harness.tappedKeys.clear();
    for (int32_t button : g_harness.tappedButtons) PushMouseButton(static_cast<Uint8>(button), false);
    g_harness.tappedButtons.clear();
    NoteRoomEntry(frame);
    try {
        for (size_t i = 0; i < g_harness.scenario.lines.size(); ++i) {
            if (!RunsAt(i, frame)) continue;
            Run(g_harness.scenario.lines[i]);
            NoteRoomEntry(frame);  // a room line's room counts from this frame
        }
    } catch (const LineFailure& failure) {
        Error_Show(failure.message.c_str(), true);
    }
    PumpIfNeeded();
    if (g_harness.logDraws) GR_SetDrawLog(LogDraw);
}

void AfterFrame()
{
    if (g_harness.logDraws) {
        GR_SetDrawLog(nullptr);
        WriteDraws();
        g_harness.logDraws = false;
    }
    const bool last = g_harness.scenario.hasEnd ? g_harness.endRequested : Frame() >= g_harness.scenario.lastFrame;
    if (last && RoomChangeRequest != ROOM_CHANGE_QUIT) RoomChangeRequest = ROOM_CHANGE_END_GAME;
}

AudioDevice* OpenLoopback()
{
    char why[256] = "";
    if (AudioDevice* device = AudioDevice_OpenLoopback(kLoopbackRate, why, sizeof why)) return device;
    fprintf(stderr, "No loopback audio device (%s): sound is silent\n", why);
    return AudioDevice_CreateNull();
}

void StopHarness()
{
    for (auto& [name, pad] : g_harness.pads) Unplug(pad);
    g_harness.pads.clear();
    GR_SetDrawLog(nullptr);
    HarnessRecord_Stop();
    Math_SetRandomizeClock(nullptr);
    if (g_harness.clockFixed) {
        Timing_SetClockHook(nullptr);
        Date_SetClockHook(nullptr);
        g_harness.clockFixed = false;
    }
    if (g_harness.out && g_harness.ownsOut) fclose(g_harness.out);
    g_harness.out = nullptr;
}

void (*g_otherFreeAll)() = nullptr;

void FreeAll()
{
    StopHarness();
    // The scenario's frames are the first pass's: a pass the restart loop
    // runs after it (a game change, a restart without an in-place hook)
    // runs without it.
    MainLoopHooks loop = Run_MainLoopHooks();
    if (loop.beforeFrame == BeforeFrame) loop.beforeFrame = nullptr;
    if (loop.afterFrame == AfterFrame) loop.afterFrame = nullptr;
    loop.freeAll = g_otherFreeAll;
    Run_SetMainLoopHooks(loop);
    if (g_otherFreeAll) g_otherFreeAll();
}

bool g_used = false;  // installed once in this process

// The whole file, or false with why: a file that does not open, or whose
// read fails (a folder, an I/O error), is told and not taken for its part.
bool ReadWhole(const char* path, std::string* text, std::string* why)
{
    FILE* f = fopen(path, "rb");
    if (!f) {
        *why = strerror(errno);
        return false;
    }
    char buffer[65536];
    int error = 0;
    for (;;) {
        errno = 0;
        const size_t n = fread(buffer, 1, sizeof buffer, f);
        text->append(buffer, n);
        if (n == sizeof buffer) continue;
        if (ferror(f)) error = errno ? errno : EIO;
        break;
    }
    fclose(f);
    if (error) *why = strerror(error);
    return error == 0;
}

}  // namespace

void Harness_Install()
{
    const char* file = getenv(kScenarioVariable);
    if (!file || !*file || g_used) return;
    g_used = true;
    StopHarness();
    g_harness = HarnessState{};
    g_harness.active = true;

    std::string text, error;
    if (!ReadWhole(file, &text, &error)) {
        g_harness.problem = std::string("Cannot read the scenario ") + file + ": " + error;
    } else if (!Scenario_Parse(text, &g_harness.scenario, &error)) {
        g_harness.problem = std::string("Scenario ") + file + ", " + error;
    }
    const char* output = getenv(kScenarioOutputVariable);
    if (output && *output) {
        g_harness.out = fopen(output, "w");
        g_harness.ownsOut = g_harness.out != nullptr;
        if (!g_harness.out && g_harness.problem.empty())
            g_harness.problem = std::string("Cannot write the scenario's dumps to ") + output + ": " + strerror(errno);
    } else {
        g_harness.out = stdout;
    }

    if (const char* resolve = getenv(kScenarioResolveVariable)) {
        HttpSettings http = Http_GetSettings();
        http.resolve = resolve;
        Http_SetSettings(http);
    }
    InstallFixedClock();
    Runner_Options().noSync = true;
    Dialog_AddScriptedAnswer(nullptr);
    HarnessRecord_Start();
    Sound_SetDeviceOpener(OpenLoopback);

    MainLoopHooks loop = Run_MainLoopHooks();
    loop.gameLoaded = GameLoaded;
    loop.beforeFrame = BeforeFrame;
    loop.afterFrame = AfterFrame;
    if (loop.freeAll != FreeAll) {
        g_otherFreeAll = loop.freeAll;
        loop.freeAll = FreeAll;
    }
    Run_SetMainLoopHooks(loop);
}
