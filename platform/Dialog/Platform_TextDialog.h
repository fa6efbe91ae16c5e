// A small text-entry window of the runner's own: a caption, a prompt, one
// text field (or, for a login, a user name field and a masked password
// field) and the buttons OK and Cancel; and the same window as a choice (a
// text and a row of buttons), which stands in for a message box where SDL
// cannot show one (an X server without core fonts). SDL has no such widget, so the
// window is drawn here in software, its text set in Liberation Sans (or
// DejaVu Sans) through FreeType. Return is OK, Escape or closing the window
// is Cancel, Tab moves between the fields.
//
// One dialog at a time. While it is open it takes its own window's events
// out of SDL's queue (an event filter), so the main loop's message pump may
// go on running beside it: the asynchronous dialogs stay open across
// frames; Platform_TextDialogRun is the modal form.
//
// Main thread only.
#pragma once

#include <string>

struct TextDialogDesc {
    const char* caption = "";
    const char* prompt = "";
    const char* text = "";      // the field's default; the login's user name
    const char* password = "";  // the login's default password
    bool login = false;
};

enum TextDialogState { TEXT_DIALOG_OPEN = 0, TEXT_DIALOG_OK = 1, TEXT_DIALOG_CANCEL = 2 };

// Opens the window; false when none can be shown (no video, no display, no
// font) or the hook below refused it.
bool Platform_TextDialogOpen(const TextDialogDesc& desc);
// Test seam: asked before each window opens; false refuses it, so that no
// test waits on a window nobody answers. Null (the default) allows every
// one. Returns the previous hook.
using TextDialogHookFn = bool (*)(const TextDialogDesc& desc);
TextDialogHookFn Platform_SetTextDialogHook(TextDialogHookFn hook);
// Handles the window's events and redraws it; on OK or Cancel the window
// closes and the texts are handed out (the copies here are wiped).
TextDialogState Platform_TextDialogPoll(std::string* text, std::string* password);
void Platform_TextDialogClose();
bool Platform_TextDialogIsOpen();
// One wait of a modal dialog: SDL's events pumped (the dialog's go to it),
// then a pause of a frame.
void Platform_PumpDialogEvents();
// Opens, waits for the answer (pumping SDL's events itself) and closes. OK
// or Cancel; Cancel too when the window cannot be shown.
TextDialogState Platform_TextDialogRun(const TextDialogDesc& desc, std::string* text, std::string* password);

// A choice: the text (word-wrapped, at most kChoiceLines lines) over a row
// of buttons in the order given. Return chooses returnButton and Escape
// escapeButton (-1: the key does nothing); closing the window chooses
// escapeButton.
constexpr int kChoiceLines = 44;
constexpr int CHOICE_DIALOG_FAILED = -2;
struct ChoiceDialogDesc {
    const char* caption = "";
    const char* text = "";
    const char* const* buttons = nullptr;
    int count = 0;
    int returnButton = -1;
    int escapeButton = -1;
};
// Shows the choice modally (pumping SDL's events itself) and returns the
// chosen button's index, -1 for a window closed with no Escape button (a
// quit signal closes it too), or
// CHOICE_DIALOG_FAILED when no window can be shown (SDL video not started,
// no display, no font, another dialog open).
int Platform_ChoiceDialogRun(const ChoiceDialogDesc& desc);
