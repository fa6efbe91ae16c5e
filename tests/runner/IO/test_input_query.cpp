#include <cstdlib>
#include <string>
#include <vector>

#include "IO/IO_ErrorDialog.h"
#include "IO/IO_InputQuery.h"
#include "System/Platform_Clipboard.h"
#include "async_game.h"

namespace {

// Every dialog of these tests answers from RUNNER_DIALOG_ANSWERS.
struct Dialogs : AsyncGame {
    void SetUp() override
    {
        AsyncGame::SetUp();
        Game({Obj("receiver", {{EVENT_OTHER, EVENT_OTHER_ASYNC_DIALOG, 0}})});
        Make(0);
        EventGame::On(0, [this](CInstance*, CInstance*) { seen.push_back(ReadMap(g_AsyncLoad)); });
        // A back end that must never be reached while answers are scripted.
        DialogBackend loud;
        loud.modal = [](const DialogRequest&, DialogAnswer*) { ADD_FAILURE() << "a dialog waited"; };
        loud.open = [](const DialogRequest&) {
            ADD_FAILURE() << "a dialog opened";
            return false;
        };
        InputQuery_SetBackend(loud);
    }
    void TearDown() override
    {
        unsetenv(kDialogAnswersVariable);
        InputQuery_ResetScriptedAnswers();
        InputQuery_SetBackend(InputQuery_DefaultBackend());
        InputQuery_Shutdown();
        AsyncGame::TearDown();
    }
    static void Answers(const char* text)
    {
        setenv(kDialogAnswersVariable, text, 1);
        InputQuery_ResetScriptedAnswers();
    }
    std::vector<SeenMap> seen;
};

TEST_F(Dialogs, ModalDialogsTakeTheScriptedAnswersInOrder)
{
    Answers("yes;no;ok:3.5;cancel;ok;anything");
    EXPECT_TRUE(InputQuery_ShowQuestion("Pyrel", "Quit?"));
    EXPECT_FALSE(InputQuery_ShowQuestion("Pyrel", "Quit?"));
    std::string out = "before";
    EXPECT_TRUE(InputQuery_GetString("Pyrel", "Number", "7", &out));
    EXPECT_EQ(out, "3.5");
    EXPECT_FALSE(InputQuery_GetString("Pyrel", "Number", "7", &out));
    EXPECT_EQ(out, "3.5");  // Cancel leaves it
    EXPECT_TRUE(InputQuery_GetString("Pyrel", "Number", "7", &out));
    EXPECT_EQ(out, "7");  // plain ok keeps the default
    InputQuery_ShowMessage("Pyrel", "hello");  // any answer closes a message
    // Run out: questions No, inputs Cancel; nothing waits.
    EXPECT_FALSE(InputQuery_ShowQuestion("Pyrel", "again?"));
    EXPECT_FALSE(InputQuery_GetString("Pyrel", "p", "d", &out));
}

TEST_F(Dialogs, SemicolonsAndBackslashesCanBePartOfAnAnswer)
{
    Answers("ok:a\\;b\\\\c;ok:");
    std::string out;
    EXPECT_TRUE(InputQuery_GetString("c", "p", "d", &out));
    EXPECT_EQ(out, "a;b\\c");
    EXPECT_TRUE(InputQuery_GetString("c", "p", "d", &out));
    EXPECT_EQ(out, "");
}

TEST_F(Dialogs, AsynchronousDialogsQueueAndDeliverTheirMapsOldestFirst)
{
    Answers("ok:12abc;cancel;yes;ok;ok:abc#pa#ss;ok:#secret;cancel");
    const int32_t first = InputQuery_RequestInput("c", "p", "d");
    const int32_t second = InputQuery_RequestInput("c", "p", "d");
    const int32_t question = InputQuery_RequestQuestion("c", "q");
    const int32_t message = InputQuery_RequestMessage("c", "m");
    const int32_t login = InputQuery_RequestLogin("c", "user", "pw");
    const int32_t emptyUser = InputQuery_RequestLogin("c", "", "");
    const int32_t cancelled = InputQuery_RequestLogin("c", "u", "p");
    EXPECT_EQ(InputQuery_PendingCount(), 7);
    for (int step = 0; step < 10 && InputQuery_PendingCount() > 0; ++step) {
        InputQuery_Update();
        HandleAsync();
    }
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0].Real("id"), first);
    EXPECT_EQ(seen[0].Text("result"), "12abc");
    EXPECT_EQ(seen[0].Real("value"), 12);
    EXPECT_EQ(seen[0].Real("status"), 1);
    EXPECT_EQ(seen[1].Real("id"), second);
    EXPECT_EQ(seen[1].Text("result"), "");
    EXPECT_EQ(seen[1].Real("value"), 0);
    EXPECT_EQ(seen[1].Real("status"), 0);
    EXPECT_EQ(seen[2].Real("id"), question);
    EXPECT_EQ(seen[2].Text("result"), "1");
    EXPECT_EQ(seen[2].Real("value"), 1);
    EXPECT_EQ(seen[3].Real("id"), message);
    EXPECT_EQ(seen[3].Real("status"), 1);
    EXPECT_FALSE(seen[3].Has("result"));
    // The first "#" splits user name and password; the password keeps its own.
    EXPECT_EQ(seen[4].Real("id"), login);
    EXPECT_EQ(seen[4].Text("username"), "abc");
    EXPECT_EQ(seen[4].Text("password"), "pa#ss");
    EXPECT_EQ(seen[4].Real("status"), 4);
    // OK with an empty user name is still OK, never Cancel's 0.
    EXPECT_EQ(seen[5].Real("id"), emptyUser);
    EXPECT_EQ(seen[5].Text("username"), "");
    EXPECT_EQ(seen[5].Text("password"), "secret");
    EXPECT_EQ(seen[5].Real("status"), 1);
    EXPECT_EQ(seen[6].Real("id"), cancelled);
    EXPECT_EQ(seen[6].Real("status"), 0);
    EXPECT_EQ(seen[6].Text("password"), "");
    EXPECT_EQ(Async_ListCount(), 0);
}

TEST_F(Dialogs, AnswersLongerThanAnyFixedBufferArriveWhole)
{
    const std::string longAnswer(20000, 'x');
    Answers(("ok:" + longAnswer + ";ok:" + std::string(9000, 'u') + "#" + std::string(9000, 'p')).c_str());
    std::string out;
    ASSERT_TRUE(InputQuery_GetString("c", "p", "", &out));
    EXPECT_EQ(out, longAnswer);
    InputQuery_RequestLogin("c", "", "");
    HandleAsync();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Text("username").size(), 9000u);
    EXPECT_EQ(seen[0].Text("password").size(), 9000u);
    EXPECT_EQ(seen[0].Real("status"), 9001);
}

// A back end that keeps an asynchronous dialog on screen until the test
// answers it, and answers modal dialogs at once.
DialogAnswer g_pendingAnswer;
bool g_answered = false;

TEST_F(Dialogs, AModalDialogDuringAnAsynchronousOneNeverAnswersIt)
{
    unsetenv(kDialogAnswersVariable);
    InputQuery_ResetScriptedAnswers();
    DialogBackend backend;
    backend.modal = [](const DialogRequest& request, DialogAnswer* answer) {
        answer->ok = true;
        answer->text = std::string("modal ") + request.text;
    };
    backend.open = [](const DialogRequest&) { return true; };
    backend.poll = [](DialogAnswer* answer) {
        if (!g_answered) return 0;
        *answer = g_pendingAnswer;
        return 1;
    };
    InputQuery_SetBackend(backend);
    g_answered = false;
    const int32_t id = InputQuery_RequestInput("c", "async", "d");
    InputQuery_Update();
    HandleAsync();
    std::string out;
    ASSERT_TRUE(InputQuery_GetString("c", "prompt", "", &out));
    EXPECT_EQ(out, "modal prompt");
    InputQuery_Update();
    HandleAsync();
    EXPECT_TRUE(seen.empty());  // still on screen
    g_pendingAnswer.ok = true;
    g_pendingAnswer.text = "typed";
    g_answered = true;
    InputQuery_Update();
    HandleAsync();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Real("id"), id);
    EXPECT_EQ(seen[0].Text("result"), "typed");
}

// ---- the error dialog ---------------------------------------------------------------

TEST_F(Dialogs, TheErrorDialogCopiesClearsAndEndsOnAbortOrIgnore)
{
    const ErrorFormRecord ignorable{"line one\r\nline two", true};
    const ErrorFormRecord fatal{"fatal text", false};
    Platform_ClipboardSetText("untouched");
    const ErrorDialogFn previous = ErrorDialog_SetHook(nullptr);  // the real dialog, answered by the hook

    Answers("copy;ignore");
    EXPECT_EQ(ErrorDialog_Show(ignorable), 0);
    EXPECT_EQ(Platform_ClipboardGetText(), "line one\r\nline two");

    // Copy after Clear leaves the clipboard as it was.
    Platform_ClipboardSetText("untouched");
    Answers("clear;copy;abort");
    EXPECT_EQ(ErrorDialog_Show(ignorable), 1);
    EXPECT_EQ(Platform_ClipboardGetText(), "untouched");

    // Without Ignore on offer the only way out is Abort; so is running out.
    Answers("ignore");
    EXPECT_EQ(ErrorDialog_Show(fatal), 1);
    Answers("");
    EXPECT_EQ(ErrorDialog_Show(ignorable), 1);
    ErrorDialog_SetHook(previous);
}

}  // namespace
