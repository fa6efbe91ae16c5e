// The names of events in error reports.
#include <cstdio>

#include "Code/Code_Error.h"

namespace {

// Each function formats into its own buffer, so Error_GetEventName can print a name held in
// g_keyName, g_mouseName or g_otherName into g_eventName without source and target overlapping.
char g_eventName[512];
char g_keyName[64];
char g_mouseName[64];
char g_otherName[64];

}  // namespace

// Fixed names are returned as constants, which stay valid; only the ranges after the switch write
// g_keyName, and the next such call overwrites that text.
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
    // In these two ranges the key code equals the ASCII code of its digit or capital letter, so 65
    // gives "A-key". Lower-case codes mean other keys: 97 falls in the next range and gives
    // "Keypad-1", and 112 gives "F1".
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
    // The order must match the offset of the number from the joystick's base: 0 is left, 3 is
    // down.
    static const char* const kJoystickDirections[] = {"Left", "Right", "Up", "Down"};

    if (number >= 0 && number <= 11) return kNames[number];
    if (number >= 50 && number <= 58) return kGlobal[number - 50];
    if (number == 60) return "Mouse Wheel Up";
    if (number == 61) return "Mouse Wheel Down";
    // Each joystick owns 15 numbers from its base: offsets 0 to 3 are directions and 5 to 12 are
    // buttons 1 to 8. For example 33 is offset 2 from 31, "Joystick 2 Up", and 21 is 21 - 16 - 4,
    // "Joystick 1 Button 1". The offsets between and after, such as 20, match neither test and end
    // as "<unknown>".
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
    // User events count from 0, so 10 gives "User Defined 0" and 25 gives "User Defined 15"; the
    // view events below are numbered the same way from 40 and 50.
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

// Returns constants only, so no buffer is involved. Numbers 64 and 65 inside the range have no
// name. The same number means something else under another event type: 60 is the mouse wheel for
// Error_GetMouseEventName.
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

// The type selects how the number is read: an alarm index, an object index, a key or a sub-event.
// Types 0, 1 and 8 ignore it. EVENT_TYPE_SHADER and EVENT_TYPE_TIMELINE have no case and give
// "<Unknown Event>", so a caller has to name those itself.
const char* Error_GetEventName(int32_t type, int32_t number)
{
    switch (type) {
    case 0: return "Create Event";
    case 1: return "Destroy Event";
    case 2: snprintf(g_eventName, sizeof g_eventName, "Alarm Event for alarm %d", number); break;
    case 3: snprintf(g_eventName, sizeof g_eventName, " Step Event%d", number); break;
    case 4:
        // The number is the index of the other object, and its name comes from the object-name
        // hook. That name has no fixed length, so snprintf cuts the text at 511 characters.
        snprintf(g_eventName, sizeof g_eventName, "Collision Event with %s", Error_ObjectName(number));
        break;
    case 5:
        snprintf(g_eventName, sizeof g_eventName, "%s%s%s", "Keyboard Event for ", Error_GetKeyName(number), " Key");
        break;
    case 6: snprintf(g_eventName, sizeof g_eventName, "%s%s", "Mouse Event for ", Error_GetMouseEventName(number)); break;
    case 7:
        // Type 7 covers two groups split at 60: 58 gives "Other Event: Animation Update", 62 gives
        // "Async Event: HTTP".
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
