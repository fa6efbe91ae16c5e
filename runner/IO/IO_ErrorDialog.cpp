#include "IO/IO_ErrorDialog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Code/Code_Error.h"
#include "Dialog/Platform_MessageBox.h"
#include "Dialog/Platform_TextDialog.h"
#include "IO/IO_InputQuery.h"
#include "Memory/Memory_Manager.h"
#include "System/Platform_Clipboard.h"

namespace {

constexpr char kTruncatedNote[] = "(the full report is on the console)";
constexpr int kAbortButton = 1;
constexpr int kIgnoreButton = 0;
constexpr int kCopyButton = 2;
constexpr int kClearButton = 3;

// What the dialog's buttons do; Copy and Clear keep it open.
enum class ErrorChoice { Abort, Ignore, Copy, Clear };

ErrorChoice ChoiceFromToken(const std::string& token, bool canIgnore)
{
    if (token == "copy") return ErrorChoice::Copy;
    if (token == "clear") return ErrorChoice::Clear;
    if (token == "ignore" && canIgnore) return ErrorChoice::Ignore;
    return ErrorChoice::Abort;
}

// Asks the player (or the scripted answers) once. Failed boxes abort.
ErrorChoice Ask(const ErrorFormRecord& form, const std::string* text)
{
    std::string token;
    if (Dialog_TakeScriptedToken(&token, DIALOG_ANSWER_ERROR)) return ChoiceFromToken(token, form.canIgnore);
    char* shown = ErrorDialog_BoxText(text ? text->c_str() : " ");
    MessageBoxButton buttons[4];
    int count = 0;
    buttons[count++] = {kCopyButton, "Copy", false, false};
    buttons[count++] = {kClearButton, "Clear", false, false};
    // Return, Escape and closing the box all abort: going on is a choice.
    buttons[count++] = {kAbortButton, "Abort", true, true};
    if (form.canIgnore) buttons[count++] = {kIgnoreButton, "Ignore", false, false};
    int chosen = Platform_ShowMessageBox(MessageBoxIcon::Error, "Code Error", shown ? shown : "", buttons, count);
    if (chosen == MESSAGEBOX_FAILED) {
        // SDL's box needs what a bare X server may lack (its core fonts): the
        // same choice in the runner's own window, which needs only a font
        // file. Only without any window does the error take its default.
        const std::string why = Platform_MessageBoxError();
        const char* labels[4];
        for (int i = 0; i < count; ++i) labels[i] = buttons[i].text;
        ChoiceDialogDesc choice;
        choice.caption = "Code Error";
        choice.text = shown ? shown : "";
        choice.buttons = labels;
        choice.count = count;
        choice.returnButton = choice.escapeButton = 2;  // Abort
        const int index = Platform_ChoiceDialogRun(choice);
        if (index == CHOICE_DIALOG_FAILED) {
            MEM_FREE(shown);
            fprintf(stderr, "The error dialog cannot be shown (%s); the error is treated as Abort.\n", why.c_str());
            return ErrorChoice::Abort;
        }
        chosen = index >= 0 && index < count ? buttons[index].id : kAbortButton;
    }
    MEM_FREE(shown);
    if (chosen == kCopyButton) return ErrorChoice::Copy;
    if (chosen == kClearButton) return ErrorChoice::Clear;
    return form.canIgnore && chosen == kIgnoreButton ? ErrorChoice::Ignore : ErrorChoice::Abort;
}

int DefaultErrorDialog(const ErrorFormRecord& form)
{
    if (!Dialog_ScriptedAnswersActive()) Platform_PumpBeforeDialog();
    // The form's own copy: Clear drops it, and Copy then has nothing to copy.
    std::string kept = form.text ? form.text : "";
    bool cleared = false;
    for (;;) {
        switch (Ask(form, cleared ? nullptr : &kept)) {
        case ErrorChoice::Abort: return 1;
        case ErrorChoice::Ignore: return 0;
        case ErrorChoice::Copy:
            if (!cleared) Platform_ClipboardSetText(kept.c_str());
            break;
        case ErrorChoice::Clear:
            cleared = true;
            kept.clear();
            break;
        }
    }
}

ErrorDialogFn g_dialog = DefaultErrorDialog;

}  // namespace

void ErrorDialog_Create() { Error_SetDialogHook(ErrorDialog_Show); }

int ErrorDialog_Show(const ErrorFormRecord& form) { return g_dialog(form); }

ErrorDialogFn ErrorDialog_SetHook(ErrorDialogFn fn)
{
    ErrorDialogFn previous = g_dialog;
    g_dialog = fn ? fn : DefaultErrorDialog;
    ErrorDialog_Create();
    return previous;
}

char* ErrorDialog_BoxText(const char* text)
{
    if (!text) text = "";
    const size_t capacity = strlen(text) + kErrorBoxLines + sizeof kTruncatedNote + 2;
    auto* out = static_cast<char*>(MEM_ALLOC_NOCLEAR(capacity));
    if (!out) return nullptr;
    size_t length = 0;
    int lines = 1;     // the line being written
    int columns = 0;   // characters on it so far
    bool truncated = false;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\r') continue;
        const bool startsCharacter = (c & 0xC0) != 0x80;
        const bool wrap = c != '\n' && startsCharacter && columns == kErrorBoxColumns;
        if (c == '\n' || wrap) {
            if (lines == kErrorBoxLines) {
                truncated = true;
                break;
            }
            out[length++] = '\n';
            ++lines;
            columns = 0;
            if (c == '\n') continue;
        }
        out[length++] = static_cast<char>(c);
        if (startsCharacter) ++columns;
    }
    if (truncated) {
        out[length++] = '\n';
        memcpy(out + length, kTruncatedNote, sizeof kTruncatedNote - 1);
        length += sizeof kTruncatedNote - 1;
    }
    out[length] = '\0';
    return out;
}
