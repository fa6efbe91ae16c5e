/*
 * Answers dialogs through hooks and ends the program on SIGTERM or SIGINT. g_install sets both up
 * during static initialization. The two hooks and the ExpectDialogs object share g_state: the
 * object opens it and queues answers, the hooks take answers and append to seen, and the
 * destructor resets it, so only one object at a time may be alive.
 */
#include "support/test_dialogs.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <deque>

#include "Dialog/Platform_MessageBox.h"
#include "Dialog/Platform_TextDialog.h"
#include "support/test_programs.h"

namespace test_dialogs {
namespace {

struct State {
    bool expecting = false;
    bool textWindows = false;
    std::vector<Asked> seen;
    std::deque<std::string> answers;
};
State g_state;

int AnswerBox(MessageBoxIcon, const char* title, const char* text, const MessageBoxButton* buttons, int count)
{
    Asked asked{title ? title : "", text ? text : "", {}};
    for (int i = 0; i < count; ++i) asked.buttons.emplace_back(buttons[i].text ? buttons[i].text : "");
    // Without a queued answer the last button marked as the Return key wins; a box with none
    // counts as closed.
    int chosen = MESSAGEBOX_CLOSED;
    for (int i = 0; i < count; ++i)
        if (buttons[i].returnKey) chosen = buttons[i].id;
    if (!g_state.expecting) {
        ADD_FAILURE() << "a message box was reached: \"" << asked.title << "\": " << asked.text;
        return chosen;
    }
    if (!g_state.answers.empty()) {
        const std::string wanted = g_state.answers.front();
        g_state.answers.pop_front();
        // Dropping the default here lets a label that matches no button be noticed below.
        chosen = MESSAGEBOX_CLOSED;
        for (int i = 0; i < count; ++i)
            if (asked.buttons[static_cast<size_t>(i)] == wanted) chosen = buttons[i].id;
        EXPECT_NE(chosen, MESSAGEBOX_CLOSED) << "the box \"" << asked.text << "\" has no button " << wanted;
    }
    g_state.seen.push_back(std::move(asked));
    return chosen;
}

bool AllowTextWindow(const TextDialogDesc& desc)
{
    Asked asked{desc.caption ? desc.caption : "", desc.prompt ? desc.prompt : "", {}};
    if (!g_state.expecting) {
        ADD_FAILURE() << "a text-entry window was reached: \"" << asked.title << "\": " << asked.text;
        return false;
    }
    g_state.seen.push_back(std::move(asked));
    return g_state.textWindows;
}

// Plain write, which a signal handler may call where stdio may not; the loop finishes partial
// writes and gives up on an error.
void WriteAll(const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(STDERR_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// A stopped test program ends now, with the signal's own status, and takes
// the box on screen (if any) and the programs its tests started with it.
void OnStop(int signal)
{
    static const char kText[] = "test program stopped by a signal\n";
    WriteAll(kText, sizeof kText - 1);
    Platform_EndMessageBoxChild();
    TestPrograms_KillAll();
    ::signal(signal, SIG_DFL);
    // The signal is blocked while its handler runs, so this one stays pending and the default
    // action ends the program when OnStop returns.
    raise(signal);
}

struct Install {
    Install()
    {
        Platform_SetMessageBoxHook(AnswerBox);
        Platform_SetTextDialogHook(AllowTextWindow);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = OnStop;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGTERM, SIGINT}) sigaction(signal, &action, nullptr);
    }
};
// Stands after g_state, which is therefore constructed before a hook can use it.
const Install g_install;

}  // namespace

ExpectDialogs::ExpectDialogs()
{
    g_state.expecting = true;
    g_state.textWindows = false;
    g_state.seen.clear();
    g_state.answers.clear();
}

ExpectDialogs::~ExpectDialogs()
{
    // Must run before the reset below, which empties the queue.
    EXPECT_TRUE(g_state.answers.empty()) << "answers left for boxes that were never shown";
    g_state = State{};
}

const std::vector<Asked>& ExpectDialogs::Seen() const { return g_state.seen; }
void ExpectDialogs::Answer(const char* buttonText) { g_state.answers.emplace_back(buttonText); }
void ExpectDialogs::AllowTextWindows() { g_state.textWindows = true; }

}  // namespace test_dialogs
