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

char g_eventName[512];
char g_keyName[64];
char g_mouseName[64];
char g_otherName[64];

}  // namespace

void ErrorDialog_Create() {}

int ErrorDialog_Show(const ErrorFormRecord& form) { return g_dialog(form); }

ErrorDialogFn ErrorDialog_SetHook(ErrorDialogFn fn)
{
    ErrorDialogFn previous = g_dialog;
    g_dialog = fn ? fn : DefaultErrorDialog;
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

// ---------------------------------------------------------------------------
// Event names

const char* Error_GetKeyName(int32_t key)
{
    switch (key) {
    case 0: return "<no key>";
    case 1: return "<any key>";
    case 8: return "<Backspace>";
    case 9: return "<Tab>";
    case 13: return "<Enter>";
    case 16: return "<Shift>";
    case 17: return "<Ctrl>";
    case 18: return "<Alt>";
    case 27: return "<Escape>";
    case 32: return "<Space>";
    case 33: return "<Page Up>";
    case 34: return "<Page Down>";
    case 35: return "<End>";
    case 36: return "<Home>";
    case 37: return "<Left>";
    case 38: return "<Up>";
    case 39: return "<Right>";
    case 40: return "<Down>";
    case 45: return "<Insert>";
    case 46: return "<Delete>";
    case 106: return "Keypad *";
    case 107: return "Keypad +";
    case 109: return "Keypad -";
    case 110: return "Keypad .";
    case 111: return "Keypad /";
    default: break;
    }
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90))
        snprintf(g_keyName, sizeof g_keyName, "%c-key", static_cast<char>(key));
    else if (key >= 96 && key <= 105)
        snprintf(g_keyName, sizeof g_keyName, "Keypad-%d", key - 96);
    else if (key >= 112 && key <= 123)
        snprintf(g_keyName, sizeof g_keyName, "F%d", key - 111);
    else
        return "<unknown>";
    return g_keyName;
}

const char* Error_GetMouseEventName(int32_t number)
{
    static const char* const kNames[] = {
        "Left Button", "Right Button", "Middle Button", "No Button",
        "Left Pressed", "Right Pressed", "Middle Pressed",
        "Left Released", "Right Released", "Middle Released",
        "Mouse Enter", "Mouse Leave",
    };
    static const char* const kGlobal[] = {
        "Glob Left Button", "Glob Right Button", "Glob Middle Button",
        "Glob Left Pressed", "Glob Right Pressed", "Glob Middle Pressed",
        "Glob Left Released", "Glob Right Released", "Glob Middle Released",
    };
    static const char* const kJoystickDirections[] = {"Left", "Right", "Up", "Down"};

    if (number >= 0 && number <= 11) return kNames[number];
    if (number >= 50 && number <= 58) return kGlobal[number - 50];
    if (number == 60) return "Mouse Wheel Up";
    if (number == 61) return "Mouse Wheel Down";
    for (int pad = 0; pad < 2; ++pad) {
        const int base = 16 + pad * 15;  // 16 for joystick 1, 31 for joystick 2
        if (number >= base && number < base + 4) {
            snprintf(g_mouseName, sizeof g_mouseName, "Joystick %d %s", pad + 1,
                     kJoystickDirections[number - base]);
            return g_mouseName;
        }
        if (number >= base + 5 && number <= base + 12) {
            snprintf(g_mouseName, sizeof g_mouseName, "Joystick %d Button %d", pad + 1, number - base - 4);
            return g_mouseName;
        }
    }
    return "<unknown>";
}

const char* Error_GetOtherEventName(int32_t number)
{
    static const char* const kNames[] = {
        "Outside Room", "Intersect Boundary", "Game Start", "Game End", "Room Start",
        "Room End", "No More Lives", "Animation End", "End Of Path", "No More Health",
    };
    if (number >= 0 && number <= 9) return kNames[number];
    if (number >= 10 && number <= 25)
        snprintf(g_otherName, sizeof g_otherName, "User Defined %d", number - 10);
    else if (number == 30)
        return "Close Button";
    else if (number >= 40 && number <= 47)
        snprintf(g_otherName, sizeof g_otherName, "Outside View %d", number - 40);
    else if (number >= 50 && number <= 57)
        snprintf(g_otherName, sizeof g_otherName, "Boundary View %d", number - 50);
    else if (number == 58)
        return "Animation Update";
    else
        return "<unknown>";
    return g_otherName;
}

const char* Error_GetAsyncEventName(int32_t number)
{
    switch (number) {
    case 60: return "Image Loaded";
    case 61: return "Sound Loaded";
    case 62: return "HTTP";
    case 63: return "Dialog";
    case 66: return "IAP";
    case 67: return "Cloud";
    case 68: return "Networking";
    case 69: return "Steam";
    case 70: return "Social";
    case 71: return "Push";
    case 72: return "Save-Load";
    case 73: return "Audio Recording";
    case 74: return "Audio Playback";
    case 75: return "System Event";
    default: return "<unknown>";
    }
}

const char* Error_GetEventName(int32_t type, int32_t number)
{
    switch (type) {
    case 0: return "Create Event";
    case 1: return "Destroy Event";
    case 2: snprintf(g_eventName, sizeof g_eventName, "Alarm Event for alarm %d", number); break;
    case 3: snprintf(g_eventName, sizeof g_eventName, " Step Event%d", number); break;
    case 4:
        snprintf(g_eventName, sizeof g_eventName, "Collision Event with %s", Error_ObjectName(number));
        break;
    case 5:
        snprintf(g_eventName, sizeof g_eventName, "%s%s%s", "Keyboard Event for ", Error_GetKeyName(number), " Key");
        break;
    case 6: snprintf(g_eventName, sizeof g_eventName, "%s%s", "Mouse Event for ", Error_GetMouseEventName(number)); break;
    case 7:
        if (number < 60)
            snprintf(g_eventName, sizeof g_eventName, "%s%s", "Other Event: ", Error_GetOtherEventName(number));
        else
            snprintf(g_eventName, sizeof g_eventName, "Async Event: %s", Error_GetAsyncEventName(number));
        break;
    case 8: return "Draw Event";
    case 9:
        snprintf(g_eventName, sizeof g_eventName, "%s%s%s", "Key Press Event for ", Error_GetKeyName(number), " Key");
        break;
    case 10:
        snprintf(g_eventName, sizeof g_eventName, "%s%s%s", "Key Release Event for ", Error_GetKeyName(number), " Key");
        break;
    default: return "<Unknown Event>";
    }
    return g_eventName;
}
