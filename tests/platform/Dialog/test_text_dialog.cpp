#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Dialog/Platform_TextDialog.h"
#include "Window/Platform_Quit.h"
#include "support/test_dialogs.h"

namespace {

// The dialog's own window under the test's display (Xvfb in the test run);
// keys and text are pushed as the window system would deliver them. These
// tests ask for the window and answer it themselves.
struct TextDialog : ::testing::Test {
    test_dialogs::ExpectDialogs dialogs;
    void SetUp() override
    {
        dialogs.AllowTextWindows();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video: " << SDL_GetError();
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!driver || strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) GTEST_SKIP() << "no display";
    }
    // Video stays up: its libraries, once unloaded, would leave their blocks
    // behind as leaks.
    void TearDown() override { Platform_TextDialogClose(); }
    static Uint32 DialogWindow()
    {
        SDL_Window* focus = nullptr;
        for (Uint32 id = 1; id < 64 && !focus; ++id) focus = SDL_GetWindowFromID(id);
        return focus ? SDL_GetWindowID(focus) : 0;
    }
    static void Type(Uint32 window, const char* text)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window;
        snprintf(e.text.text, sizeof e.text.text, "%s", text);
        SDL_PushEvent(&e);
    }
    static void Key(Uint32 window, SDL_Keycode key)
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = window;
        e.key.keysym.sym = key;
        SDL_PushEvent(&e);
    }
};

TEST_F(TextDialog, TypedTextAndReturnAnswerOk)
{
    TextDialogDesc desc;
    desc.caption = "Pyrel";
    desc.prompt = "Your name, please. A long prompt wraps onto a second line of the little window.";
    desc.text = "ab";
    ASSERT_TRUE(Platform_TextDialogOpen(desc));
    EXPECT_FALSE(Platform_TextDialogOpen(desc));  // one at a time
    const Uint32 window = DialogWindow();
    ASSERT_NE(window, 0u);
    std::string text, password;
    EXPECT_EQ(Platform_TextDialogPoll(&text, &password), TEXT_DIALOG_OPEN);
    Key(window, SDLK_BACKSPACE);
    Type(window, "c\xC3\xA9");
    Key(window, SDLK_RETURN);
    EXPECT_EQ(Platform_TextDialogPoll(&text, &password), TEXT_DIALOG_OK);
    EXPECT_EQ(text, "ac\xC3\xA9");
    EXPECT_FALSE(Platform_TextDialogIsOpen());
}

TEST_F(TextDialog, LoginTabsToTheMaskedPasswordAndEscapeCancels)
{
    TextDialogDesc desc;
    desc.caption = "Login";
    desc.text = "user";
    desc.password = "old";
    desc.login = true;
    ASSERT_TRUE(Platform_TextDialogOpen(desc));
    const Uint32 window = DialogWindow();
    Type(window, "1");
    Key(window, SDLK_TAB);
    Type(window, "#x");
    Key(window, SDLK_RETURN);
    std::string user, password;
    EXPECT_EQ(Platform_TextDialogPoll(&user, &password), TEXT_DIALOG_OK);
    EXPECT_EQ(user, "user1");
    EXPECT_EQ(password, "old#x");

    ASSERT_TRUE(Platform_TextDialogOpen(desc));
    Key(DialogWindow(), SDLK_ESCAPE);
    user = "kept";
    EXPECT_EQ(Platform_TextDialogPoll(&user, &password), TEXT_DIALOG_CANCEL);
    EXPECT_EQ(user, "kept");
}

// The id the next window SDL makes will have: SDL numbers them in order.
Uint32 NextWindowId()
{
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    if (!probe) return 0;
    const Uint32 id = SDL_GetWindowID(probe);
    SDL_DestroyWindow(probe);
    return id + 1;
}

// A left click at the middle of button `index` of a choice of `count`
// buttons under a one-line text (the choice's layout: 720 wide, buttons 90
// wide 10 apart, right-aligned, their row 48 px from the top).
SDL_Event Click(int index, int count)
{
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = NextWindowId();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 720 - 14 - count * 90 - (count - 1) * 10 + index * 100 + 45;
    e.button.y = 48 + 14;
    return e;
}

SDL_Event KeyEvent(SDL_Keycode key)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = NextWindowId();
    e.key.keysym.sym = key;
    return e;
}

// Runs the modal choice while a timer pushes the answer at its window, as
// the window system would deliver it (again until the dialog takes it: an
// event pushed before the dialog opens is dropped with SDL's queue).
int RunAnswered(const ChoiceDialogDesc& desc, const SDL_Event& answer)
{
    static SDL_Event s_answer;
    s_answer = answer;
    const SDL_TimerID timer = SDL_AddTimer(
        30,
        [](Uint32 interval, void*) -> Uint32 {
            SDL_PushEvent(&s_answer);
            return interval;
        },
        nullptr);
    const int chosen = Platform_ChoiceDialogRun(desc);
    SDL_RemoveTimer(timer);
    return chosen;
}

TEST_F(TextDialog, ChoiceAnswersTheButtonClickedOrTheKeysButtons)
{
    const char* const labels[] = {"Copy", "Clear", "Abort", "Ignore"};
    ChoiceDialogDesc desc;
    desc.caption = "Code Error";
    desc.text = "something failed";
    desc.buttons = labels;
    desc.count = 4;
    desc.returnButton = 2;
    desc.escapeButton = 2;

    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
    EXPECT_EQ(RunAnswered(desc, Click(3, 4)), 3);
    EXPECT_FALSE(Platform_TextDialogIsOpen());
    EXPECT_EQ(RunAnswered(desc, Click(0, 4)), 0);
    EXPECT_EQ(RunAnswered(desc, KeyEvent(SDLK_RETURN)), 2);
    EXPECT_EQ(RunAnswered(desc, KeyEvent(SDLK_ESCAPE)), 2);

    // Without a button for Escape, closing the window answers -1.
    desc.escapeButton = -1;
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = NextWindowId();
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    EXPECT_EQ(RunAnswered(desc, close), -1);

    // One dialog at a time.
    TextDialogDesc text;
    ASSERT_TRUE(Platform_TextDialogOpen(text));
    EXPECT_EQ(Platform_ChoiceDialogRun(desc), CHOICE_DIALOG_FAILED);
}

// SIGTERM while the choice is up closes it (Escape's answer), so the
// program that asked can end: the signal comes from a timer once the
// dialog runs, sent to the process (SDL's threads block it for themselves).
TEST_F(TextDialog, AQuitSignalClosesTheChoice)
{
    const char* const labels[] = {"Copy", "Clear", "Abort"};
    ChoiceDialogDesc desc;
    desc.caption = "Code Error";
    desc.text = "something failed";
    desc.buttons = labels;
    desc.count = 3;
    desc.escapeButton = 2;

    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
    Platform_InstallQuitSignals();
    const SDL_TimerID timer = SDL_AddTimer(
        30,
        [](Uint32, void*) -> Uint32 {
            kill(getpid(), SIGTERM);
            return 0;
        },
        nullptr);
    const int chosen = Platform_ChoiceDialogRun(desc);
    SDL_RemoveTimer(timer);
    const int signal = Platform_QuitSignal();
    Platform_RemoveQuitSignals();
    Platform_ClearQuitSignal();
    EXPECT_EQ(signal, SIGTERM);
    EXPECT_EQ(chosen, 2);
    EXPECT_FALSE(Platform_TextDialogIsOpen());
}

}  // namespace
