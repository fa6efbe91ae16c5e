#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Dialog/Platform_MessageBox.h"
#include "Dialog/Platform_TextDialog.h"
#include "support/test_dialogs.h"

namespace {

// Without a display no box can be shown; the caller learns it and why. The
// test program's hook is set aside so that SDL itself is asked.
TEST(PlatformMessageBox, FailsWithoutADisplayOrButtons)
{
    const MessageBoxHookFn hook = Platform_SetMessageBoxHook(nullptr);
    const char* display = getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const MessageBoxButton ok{0, "OK", true, true};
    EXPECT_EQ(Platform_ShowMessageBox(MessageBoxIcon::Error, "Title", "text\r\n", &ok, 1), MESSAGEBOX_FAILED);
    EXPECT_STRNE(Platform_MessageBoxError(), "");
    if (display) setenv("DISPLAY", saved.c_str(), 1);

    EXPECT_EQ(Platform_ShowMessageBox(MessageBoxIcon::Information, "Title", "text", nullptr, 0), MESSAGEBOX_FAILED);
    Platform_SetMessageBoxHook(hook);
}

// A test that asks for boxes gets each recorded and answered at once: by
// the Return-key button, or by the button it names.
TEST(PlatformMessageBox, TheTestHookRecordsAndAnswersWhatATestAsksFor)
{
    test_dialogs::ExpectDialogs dialogs;
    const MessageBoxButton buttons[] = {{4, "Yes", true, false}, {7, "No", false, true}};
    EXPECT_EQ(Platform_ShowMessageBox(MessageBoxIcon::Information, "Asked", "first", buttons, 2), 4);
    dialogs.Answer("No");
    EXPECT_EQ(Platform_ShowMessageBox(MessageBoxIcon::Information, "Asked", "second", buttons, 2), 7);
    TextDialogDesc desc;
    desc.caption = "Name";
    desc.prompt = "Your name?";
    EXPECT_FALSE(Platform_TextDialogOpen(desc));  // refused: nothing would answer it
    ASSERT_EQ(dialogs.Seen().size(), 2u);  // the window opens only under SDL video
    EXPECT_EQ(dialogs.Seen()[0].title, "Asked");
    EXPECT_EQ(dialogs.Seen()[1].text, "second");
    EXPECT_EQ(dialogs.Seen()[1].buttons, (std::vector<std::string>{"Yes", "No"}));
}

// A box nobody asked for fails the test at once and names its text.
TEST(PlatformMessageBox, AnUnaskedBoxFailsTheTestNamingItsText)
{
    static const MessageBoxButton kOk{0, "OK", true, true};
    EXPECT_NONFATAL_FAILURE(Platform_ShowMessageBox(MessageBoxIcon::Error, "Oops", "the surface failed", &kOk, 1),
                            "\"Oops\": the surface failed");
}

// SIGTERM ends a test program at once, with the signal's own status, also
// after SDL has started (its handlers would only queue a quit event).
TEST(PlatformMessageBox, SigtermEndsATestProgramAtOnce)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        raise(SIGTERM);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
