#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "Dialog/Platform_TextDialog.h"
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

}  // namespace
