/*
 * Runs the joystick stage against virtual SDL devices and checks which mouse-type events it fires.
 * A test builds a game whose events write their own numbers to the game log, attaches devices,
 * sets axes or buttons on them, and compares the log that one run of HandleJoystick leaves. The
 * presence flags in g_JoystickFlags carry over between runs, so attaching a device before or after
 * the first run changes the result.
 */
#include <SDL.h>

#include <string>
#include <vector>

#include "IO/IO_Joystick.h"
#include "Object/Object_Def.h"
#include "runner/Run/event_game.h"

namespace {

// Mouse-type events 16 to 43 of the joystick stage, each logging its number.
std::vector<EventSpec> JoystickEvents()
{
    std::vector<EventSpec> events;
    // The last value is the index that Logs later fills in: sub-event 23 gets index 7, which logs
    // "23".
    for (int sub = 16; sub <= 43; ++sub) events.push_back({EVENT_MOUSE, sub, sub - 16});
    return events;
}

// SDL's joystick subsystem alone (no window, no video) and virtual devices
// that stand in for real ones.
struct JoystickStage : EventGame {
    std::vector<int> attached;  // device indexes of the virtual joysticks
    std::vector<SDL_Joystick*> handles;

    void SetUp() override
    {
        EventGame::SetUp();
        Joystick_Shutdown();
        Joystick_SetNoDirectInput(false);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // The expected logs assume that the first virtual device is the first joystick, which a
        // real one would upset.
        if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is present";
    }
    void TearDown() override
    {
        Joystick_Shutdown();
        // Handles are closed before their devices go, and devices are detached last first:
        // detaching index 0 while 1 is attached would shift the other down and leave its stored
        // index stale.
        for (SDL_Joystick* j : handles) SDL_JoystickClose(j);
        for (auto it = attached.rbegin(); it != attached.rend(); ++it) SDL_JoystickDetachVirtual(*it);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        Joystick_SetNoDirectInput(false);
        EventGame::TearDown();
    }

    // A virtual joystick with two axes and eight buttons; its handle.
    SDL_Joystick* Attach()
    {
        const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 0);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_GE(device, 0) << SDL_GetError();
        attached.push_back(device);
        SDL_Joystick* j = SDL_JoystickOpen(device);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        handles.push_back(j);
        return j;
    }
    void GameWithJoystickEvents()
    {
        Game({Obj("pad", JoystickEvents())});
        Make(0);
        for (int sub = 16; sub <= 43; ++sub) Logs(sub - 16, std::to_string(sub));
    }
    std::vector<std::string> Step()
    {
        // Cleared first, so the result holds the events of this run alone.
        GameLog().clear();
        HandleJoystick();
        return GameLog();
    }
};

using Log = std::vector<std::string>;

TEST_F(JoystickStage, HoldingButtonThreeRunsOnlyTheButtonThreeEvent)
{
    GameWithJoystickEvents();
    SDL_Joystick* pad = Attach();
    EXPECT_EQ(Step(), Log{});  // centred, nothing held
    SDL_JoystickSetVirtualButton(pad, 2, 1);
    // SDL counts buttons from 0 and the first joystick's button events start at 21, so index 2
    // gives 21 + 2 = 23.
    EXPECT_EQ(Step(), Log{"23"});
    SDL_JoystickSetVirtualButton(pad, 2, 0);
    SDL_JoystickSetVirtualButton(pad, 0, 1);
    SDL_JoystickSetVirtualButton(pad, 7, 1);
    EXPECT_EQ(Step(), (Log{"21", "28"}));
}

TEST_F(JoystickStage, AxesRunDirectionsPastTheirThresholds)
{
    GameWithJoystickEvents();
    SDL_Joystick* pad = Attach();
    struct Case {
        int x, y;  // SDL values; the stage sees value + 32768
        Log expected;
    };
    // The pairs around each limit pin it down: 19999 runs event 16 but 20000 does not, and 44001
    // runs 17 but 44000 does not. A centred axis is 32768, between the two.
    const Case cases[] = {
        {-32768, 0, {"16"}},
        {19999 - 32768, 0, {"16"}},
        {20000 - 32768, 0, {}},
        {44000 - 32768, 0, {}},
        {44001 - 32768, 0, {"17"}},
        {32767, -32768, {"17", "18"}},
        {0, 44001 - 32768, {"19"}},
        {-32768, 32767, {"16", "19"}},
    };
    for (const Case& c : cases) {
        SDL_JoystickSetVirtualAxis(pad, 0, static_cast<Sint16>(c.x));
        SDL_JoystickSetVirtualAxis(pad, 1, static_cast<Sint16>(c.y));
        EXPECT_EQ(Step(), c.expected) << c.x << ", " << c.y;
    }
}

TEST_F(JoystickStage, TheSecondJoystickHasItsOwnEvents)
{
    GameWithJoystickEvents();
    SDL_Joystick* first = Attach();
    SDL_Joystick* second = Attach();
    SDL_JoystickSetVirtualAxis(second, 0, 32767);
    SDL_JoystickSetVirtualButton(second, 4, 1);
    SDL_JoystickSetVirtualButton(first, 1, 1);
    // The first joystick's events come before the second's. On the second, the right direction is
    // 32 and button index 4 is 36 + 4 = 40.
    EXPECT_EQ(Step(), (Log{"22", "32", "40"}));
    EXPECT_EQ(g_JoystickFlags, JOYSTICK_PRESENT_1 | JOYSTICK_PRESENT_2);
}

TEST_F(JoystickStage, PresenceIsPolledOncePerRun)
{
    GameWithJoystickEvents();
    EXPECT_EQ(Step(), Log{});
    EXPECT_EQ(g_JoystickFlags & JOYSTICK_POLL_REQUEST, 0u);
    SDL_Joystick* late = Attach();
    SDL_JoystickSetVirtualButton(late, 0, 1);
    EXPECT_EQ(Step(), Log{});  // plugged in after the poll: not seen
    EXPECT_EQ(g_JoystickFlags, 0u);
}

TEST_F(JoystickStage, NothingRunsWhenNoObjectHasAJoystickEvent)
{
    // Sub-events 20 and 35 are not joystick events.
    Game({Obj("other", {{EVENT_MOUSE, 4, 0}, {EVENT_MOUSE, 20, 1}, {EVENT_MOUSE, 35, 2}})});
    Make(0);
    Logs(1, "20");
    Logs(2, "35");
    SDL_Joystick* pad = Attach();
    SDL_JoystickSetVirtualButton(pad, 0, 1);
    SDL_JoystickSetVirtualButton(pad, 1, 1);
    EXPECT_EQ(Step(), Log{});
    EXPECT_EQ(g_JoystickFlags, JOYSTICK_POLL_REQUEST);  // the devices were not even looked at
}

TEST_F(JoystickStage, NoDirectInputTurnsTheStageOff)
{
    GameWithJoystickEvents();
    SDL_Joystick* pad = Attach();
    SDL_JoystickSetVirtualButton(pad, 0, 1);
    Joystick_SetNoDirectInput(true);
    EXPECT_EQ(Step(), Log{});
    EXPECT_EQ(g_JoystickFlags, JOYSTICK_POLL_REQUEST);
    // The poll request outlived the disabled run, so the next run still finds the pad.
    Joystick_SetNoDirectInput(false);
    EXPECT_EQ(Step(), Log{"21"});
}

TEST_F(JoystickStage, ADeviceUnpluggedAfterThePollRunsNothing)
{
    GameWithJoystickEvents();
    SDL_Joystick* pad = Attach();
    SDL_JoystickSetVirtualButton(pad, 5, 1);
    EXPECT_EQ(Step(), Log{"26"});
    for (SDL_Joystick* j : handles) SDL_JoystickClose(j);
    // TearDown walks both lists, so what is closed and detached here must leave them or it would
    // be released twice.
    handles.clear();
    SDL_JoystickDetachVirtual(attached.back());
    attached.pop_back();
    EXPECT_EQ(Step(), Log{});
}

}  // namespace
