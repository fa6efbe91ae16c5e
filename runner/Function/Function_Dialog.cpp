/*
 * Turns script calls into dialogs, highscore calls and stored settings, and registers them by name
 * in tables. A blocking dialog builds its caption and text as std::string copies, waits for
 * InputQuery, writes the script result and ends with IO_Clear; the async ones return what the
 * request call gives back instead. Splash and highscore form settings live in two file-local
 * structs that later calls overwrite field by field. InitInteractionFunctions must run before
 * scripts can find these names, and it walks the tables in their written order.
 */
#include "Function/Function_Dialog.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Function/Function_Args.h"
#include "Function/Function_Input.h"
#include "Asset/Asset_Header.h"
#include "Font/Font_Text.h"
#include "Graphics/Graphics_Window.h"
#include "IO/IO_InputQuery.h"
#include "IO/IO_LoadSave.h"
#include "Input/Input_State.h"
#include "Run/Run_Score.h"
#include "Variable/Variable_Runner.h"

namespace {

// The last fallback of Dialog_Caption, used when both the window caption and the display name are
// null or empty.
constexpr const char* kDefaultCaption = "Made with Orvanta: Studio";

// ---- settings kept for compatibility (nothing reads them on this platform) --------------

struct SplashSettings {
    // The defaults hold until a script calls the matching splash_set built-in. show_image,
    // show_video and show_text also overwrite fullscreen and main through ShowSplash.
    std::string caption;
    bool fullscreen = false, border = true, adapt = true, top = false, main = true, cursor = true;
    bool interrupt = false, stopKey = true, stopMouse = true;
    double colour = 0, scale = 1, width = 0, height = 0;
};
SplashSettings g_splash;

// Filled piecemeal: highscore_show_ext sets every field except colour3, caption and escape, which
// keep what highscore_set_colors and highscore_set_strings last stored.
struct ScoreForm {
    double background = 0, colour1 = 0, colour2 = 0, colour3 = 0, fontSize = 0;
    bool border = true;
    std::string font, caption, escape;
};
ScoreForm g_form;

// The paths the player chose in file dialogs, newest first (the file access
// allows exactly these paths outside the roots).
void RememberChosen(bool save, const std::string& path)
{
    // Save choices and open choices go to separate lists, so a path picked for opening is not
    // added to the save list by that choice.
    FileWhitelist_Add(save ? &SaveWhitelist : &BundleWhitelist, path.c_str(), false);
}

// Never returns null, because building or assigning a std::string from a null pointer is undefined
// behaviour. A null argument text therefore reads as an empty string.
const char* Arg(BuiltinArgs& a, int i)
{
    const char* text = a.S(i);
    return text ? text : "";
}

// ---- dialogs ---------------------------------------------------------------------------

KSL_BUILTIN(F_ShowMessage)
{
    BuiltinArgs a(argc, args, 1);
    // The temporary strings behind both c_str calls live until the end of this full statement, so
    // the pointers are valid for the whole call but must not be kept after it.
    InputQuery_ShowMessage(Dialog_Caption().c_str(), Dialog_MessageText(a.At(0)).c_str());
    IO_Clear();
}

KSL_BUILTIN(F_ShowQuestion)
{
    BuiltinArgs a(argc, args, 1);
    Result_Real(result, InputQuery_ShowQuestion(Dialog_Caption().c_str(), Dialog_MessageText(a.At(0)).c_str()));
    IO_Clear();
}

// The default text of an input: the value's text as it is.
std::string DefaultText(RValue* value)
{
    // The text belongs to the builder, so it is copied into a std::string before TextBuilder_Free.
    // Unlike Dialog_MessageText, this leaves "#" and carriage returns alone, so the player edits
    // exactly what the script passed.
    TextBuilder builder;
    RValue_GetText(&builder, value);
    std::string text = TextBuilder_Text(&builder);
    TextBuilder_Free(&builder);
    return text;
}

KSL_BUILTIN(F_GetInteger)
{
    BuiltinArgs a(argc, args, 2);
    const std::string prompt = Arg(a, 0);
    std::string answer;
    // The result is written only when the query reports an answer; otherwise it keeps the value it
    // had on entry. atof reads the leading number and keeps fractions: "3.7" gives 3.7, "12abc"
    // gives 12 and "abc" gives 0.
    if (InputQuery_GetString(Dialog_Caption().c_str(), prompt.c_str(), DefaultText(a.At(1)).c_str(), &answer))
        Result_Real(result, atof(answer.c_str()));
    IO_Clear();
}

KSL_BUILTIN(F_GetString)
{
    BuiltinArgs a(argc, args, 2);
    const std::string prompt = Arg(a, 0);
    std::string answer;
    // The return value is not looked at: the script gets whatever the query left in answer, which
    // is an empty string if the query wrote nothing.
    InputQuery_GetString(Dialog_Caption().c_str(), prompt.c_str(), DefaultText(a.At(1)).c_str(), &answer);
    RValue_SetStringLen(result, answer.data(), answer.size());
    IO_Clear();
}

KSL_BUILTIN(F_ShowMessageAsync)
{
    BuiltinArgs a(argc, args, 1);
    // Hands back the value of the request call at once; the player's reply is not part of this
    // result.
    Result_Real(result, InputQuery_RequestMessage(Dialog_Caption().c_str(), Dialog_MessageText(a.At(0)).c_str()));
    IO_Clear();
}

KSL_BUILTIN(F_ShowQuestionAsync)
{
    BuiltinArgs a(argc, args, 1);
    Result_Real(result, InputQuery_RequestQuestion(Dialog_Caption().c_str(), Dialog_MessageText(a.At(0)).c_str()));
    IO_Clear();
}

// Also serves get_integer_async, so the default of either built-in is passed on as text and no
// number is parsed here.
KSL_BUILTIN(F_GetStringAsync)
{
    BuiltinArgs a(argc, args, 2);
    const std::string prompt = Arg(a, 0);
    Result_Real(result, InputQuery_RequestInput(Dialog_Caption().c_str(), prompt.c_str(), DefaultText(a.At(1)).c_str()));
}

KSL_BUILTIN(F_GetLoginAsync)
{
    BuiltinArgs a(argc, args, 2);
    const std::string user = Arg(a, 0);
    // Not const, unlike the user name, because Dialog_Wipe changes this copy in place once the
    // request has been made. The wipe has to stay after the request, which reads the same buffer.
    std::string password = Arg(a, 1);
    Result_Real(result, InputQuery_RequestLogin(Dialog_Caption().c_str(), user.c_str(), password.c_str()));
    Dialog_Wipe(&password);
}

KSL_BUILTIN(F_ShowError)
{
    BuiltinArgs a(argc, args, 2);
    // Uses the plain text rather than Dialog_MessageText, so a "#" in an error stays a "#". The
    // second argument goes straight to Error_ReportRuntime as its flag.
    const std::string text = DefaultText(a.At(0));
    Error_ReportRuntime(text.c_str(), a.B(1));
}

KSL_BUILTIN(F_ShowMessageExt)
{
    // None of the four arguments is read; the script always receives 1, as if an answer had been
    // given.
    Console_Release()->Output("show_message_ext(str,but1,but2,but3) not impleneted\n");
    Result_Real(result, 1);
    IO_Clear();
}

// File names: no file chooser exists here yet, so each dialog is cancelled
// unless a scripted answer ("ok:/full/path") picks a file.
void FileDialog(RValue* result, bool save)
{
    std::string token;
    std::string chosen;
    // rfind with position 0 tests only the start of the token, so this is a prefix check.
    // "ok:/home/a.sav" leaves "/home/a.sav" in chosen, while any other token leaves it empty,
    // which counts as a cancel.
    if (Dialog_TakeScriptedToken(&token) && token.rfind("ok:", 0) == 0) chosen = token.substr(3);
    // Only an absolute path is accepted and remembered. "ok:a.sav" yields "a.sav", fails the test
    // for the leading slash and is cleared, so the script sees the same empty string as after a
    // cancel.
    if (!chosen.empty() && chosen[0] == '/') RememberChosen(save, chosen);
    else chosen.clear();
    RValue_SetStringLen(result, chosen.data(), chosen.size());
    IO_Clear();
}

// The script's filter and name arguments are not read, which is why the plain and the _ext names
// can share one body despite their different argument counts.
KSL_BUILTIN(F_GetOpenFilename) { FileDialog(result, false); }
KSL_BUILTIN(F_GetSaveFilename) { FileDialog(result, true); }

// ---- highscores ----------------------------------------------------------------------

KSL_BUILTIN(F_HighscoreAdd)
{
    BuiltinArgs a(argc, args, 2);
    const std::string name = Arg(a, 0);
    HighScore_Add(name.c_str(), a.I32(1));
}

KSL_BUILTIN(F_HighscoreAddCurrent)
{
    // Records the running score under a fixed name, so the script passes nothing.
    HighScore_Add("DEFAULT", g_Score);
    IO_Clear();
}

KSL_BUILTIN(F_HighscoreClear) { HighScore_Clear(); }

KSL_BUILTIN(F_HighscoreValue)
{
    BuiltinArgs a(argc, args, 1);
    // The place is passed on as given, with no clamping here. F_DrawHighscore shows the numbering:
    // the first place is 1 and the last is kHighScorePlaces.
    Result_Real(result, HighScore_GetValue(a.I32(0)));
}

KSL_BUILTIN(F_HighscoreName)
{
    BuiltinArgs a(argc, args, 1);
    RValue_SetString(result, HighScore_GetName(a.I32(0)));
}

KSL_BUILTIN(F_HighscoreShow)
{
    BuiltinArgs a(argc, args, 1);
    (void)a.R(0);
    HighScore_Show();
    IO_Clear();
}

KSL_BUILTIN(F_HighscoreShowExt)
{
    BuiltinArgs a(argc, args, 7);
    (void)a.R(0);
    // Argument 0 is read but its value is dropped, so the form fields start at argument 1. They
    // are stored before HighScore_Show is called.
    g_form.background = a.R(1);
    g_form.border = a.B(2);
    g_form.colour1 = a.R(3);
    g_form.colour2 = a.R(4);
    g_form.font = Arg(a, 5);
    g_form.fontSize = a.R(6);
    HighScore_Show();
    IO_Clear();
}

KSL_BUILTIN(F_HighscoreSetBackground)
{
    BuiltinArgs a(argc, args, 1);
    g_form.background = a.R(0);
}

KSL_BUILTIN(F_HighscoreSetBorder)
{
    BuiltinArgs a(argc, args, 1);
    g_form.border = a.B(0);
}

KSL_BUILTIN(F_HighscoreSetFont)
{
    BuiltinArgs a(argc, args, 3);
    g_form.font = Arg(a, 0);
    g_form.fontSize = a.R(1);
    (void)a.R(2);
}

KSL_BUILTIN(F_HighscoreSetColors)
{
    BuiltinArgs a(argc, args, 3);
    g_form.colour1 = a.R(0);
    g_form.colour2 = a.R(1);
    g_form.colour3 = a.R(2);
}

KSL_BUILTIN(F_HighscoreSetStrings)
{
    BuiltinArgs a(argc, args, 3);
    g_form.caption = Arg(a, 0);
    // Only the middle string goes to the highscore table itself; the caption and the escape text
    // stay in g_form.
    HighScore_SetNobodyText(Arg(a, 1));
    g_form.escape = Arg(a, 2);
}

KSL_BUILTIN(F_DrawHighscore)
{
    BuiltinArgs a(argc, args, 4);
    const int32_t x1 = a.I32(0);
    const int32_t y1 = a.I32(1);
    const int32_t x2 = a.I32(2);
    const int32_t y2 = a.I32(3);
    // Integer division drops the remainder, which stays as empty space at the bottom. With 10
    // places, a box from y 0 to 205 would give rows 20 apart. If y2 is above y1 the step is
    // negative and the rows run upwards.
    const int32_t step = (y2 - y1) / kHighScorePlaces;
    int32_t y = y1;
    for (int32_t place = 1; place <= kHighScorePlaces; ++place) {
        GR_Text_Draw(static_cast<float>(x1), static_cast<float>(y), HighScore_GetName(place), -1, -1);
        const std::string score = std::to_string(HighScore_GetValue(place));
        // The score is measured first so that it can be right-aligned: with x2 at 300 and a text
        // 40 wide, it starts at 260. Names start at x1 instead, and nothing here keeps a long name
        // from reaching the score.
        const int32_t width = GR_Text_GetWidth(score.c_str(), -1);
        GR_Text_Draw(static_cast<float>(x2 - width), static_cast<float>(y), score.c_str(), -1, -1);
        y += step;
    }
}

// ---- compatibility built-ins ------------------------------------------------------------

template <const char* Line>
KSL_BUILTIN(F_NotImplemented)
{
    // The line is a template argument, so each message gets its own function with the plain
    // built-in signature. It is printed through "%s", so a percent sign in it would not be taken
    // as a format. The result is left untouched.
    Console_Release()->Output("%s", Line);
}

// These are named arrays rather than literals because a string literal cannot be a template
// argument of pointer type.
constexpr char kMessageAlpha[] = "message_alpha(alpha) not impleneted\n";
constexpr char kMessageBackground[] = "message_background(back) not impleneted\n";
constexpr char kMessageButton[] = "message_button(spr) not impleneted\n";
constexpr char kMessageButtonFont[] = "message_button_font(name,size,color,style) not impleneted\n";
constexpr char kMessageCaption[] = "message_caption(show,str) not impleneted\n";
constexpr char kMessageInputColor[] = "message_input_color(col) not impleneted\n";
constexpr char kMessageInputFont[] = "message_input_font(name,size,color,style) not impleneted\n";
constexpr char kMessageMouseColor[] = "message_mouse_color(col) not impleneted\n";
constexpr char kMessagePosition[] = "message_position(x,y) not impleneted\n";
constexpr char kMessageSize[] = "message_size(w,h)not impleneted\n";
constexpr char kMessageTextFont[] = "message_text_font(name,size,color,style) not impleneted\n";
constexpr char kLoadInfo[] = "load_info(str) not supported\n";

template <const char* Line, int Result>
KSL_BUILTIN(F_NotImplementedClear)
{
    Console_Release()->Output("%s", Line);
    // Result picks the type the script gets: 0 (kZero) writes a real 0, 1 (kEmpty) writes an empty
    // string, and 2 (kNone) matches neither test and leaves the result as it was.
    if (Result == 0) Result_Real(result, 0);
    if (Result == 1) RValue_SetString(result, "");
    IO_Clear();
}

constexpr char kShowMenu[] = "show_menu(str,default) not implemented.\n";
constexpr char kShowMenuPos[] = "show_menu_pos(X,Y,str,default) not implemented.\n";
constexpr char kGetColor[] = "get_color(def) is not implemented\n";
constexpr char kGetDirectory[] = "get_directory(dname) not implemented.\n";
constexpr char kGetDirectoryAlt[] = "get_directory_alt(capt,root) not implemented.\n";
constexpr char kShowInfo[] = "show_info(str) not supported\n";
constexpr int kZero = 0, kEmpty = 1, kNone = 2;

KSL_BUILTIN(F_LoadInfo)
{
    Console_Release()->Output("%s", kLoadInfo);
    Result_Real(result, 0);
}

// The splash routines of this platform show nothing and report success.
bool Splash_Show() { return true; }

// Shared by the show_ and splash_show_ built-ins. Argument 0 is read in both cases, but only the
// show_ forms pass store as true and let argument 1 change the settings; the splash_show_ forms
// keep those set earlier.
void ShowSplash(BuiltinArgs& a, bool store, const char* failure)
{
    (void)Arg(a, 0);
    if (store) {
        g_splash.fullscreen = a.B(1);
        // The two flags are kept as opposites here: fullscreen true stores main false.
        // splash_set_main and splash_set_fullscreen can still set them independently afterwards.
        g_splash.main = !g_splash.fullscreen;
    }
    if (!Splash_Show()) Error_ReportRuntime(failure, false);
    IO_Clear();
}

KSL_BUILTIN(F_ShowImage)
{
    BuiltinArgs a(argc, args, 3);
    ShowSplash(a, true, "Image file not found.");
}

KSL_BUILTIN(F_ShowVideo)
{
    BuiltinArgs a(argc, args, 3);
    ShowSplash(a, true, "Video file not found (or name too long).");
}

KSL_BUILTIN(F_ShowText)
{
    BuiltinArgs a(argc, args, 4);
    // Argument 2 is specific to show_text, so it is stored here before the shared part runs.
    g_splash.colour = a.R(2);
    ShowSplash(a, true, "Text file not found.");
}

KSL_BUILTIN(F_SplashShowImage)
{
    BuiltinArgs a(argc, args, 2);
    ShowSplash(a, false, "Image file not found.");
}

KSL_BUILTIN(F_SplashShowVideo)
{
    BuiltinArgs a(argc, args, 2);
    ShowSplash(a, false, "Video file not found (or name too long).");
}

KSL_BUILTIN(F_SplashShowText)
{
    BuiltinArgs a(argc, args, 2);
    ShowSplash(a, false, "Text file not found.");
}

KSL_BUILTIN(F_SplashSetCaption)
{
    BuiltinArgs a(argc, args, 1);
    g_splash.caption = Arg(a, 0);
}

// The member pointer is a template argument, so one body serves all the on/off settings:
// F_SplashSetFlag<&SplashSettings::border> writes only border. A new switch needs just a bool
// field and a table row.
template <bool SplashSettings::*Flag>
KSL_BUILTIN(F_SplashSetFlag)
{
    BuiltinArgs a(argc, args, 1);
    g_splash.*Flag = a.B(0);
}

template <double SplashSettings::*Value>
KSL_BUILTIN(F_SplashSetValue)
{
    BuiltinArgs a(argc, args, 1);
    g_splash.*Value = a.R(0);
}

KSL_BUILTIN(F_SplashSetSize)
{
    BuiltinArgs a(argc, args, 2);
    g_splash.width = a.R(0);
    g_splash.height = a.R(1);
}

// Reads no arguments and writes no result, so it fits a row with any argument count.
KSL_BUILTIN(F_Nothing) {}

// Each row holds the script name, body, argument count and flag. Where a body builds BuiltinArgs
// with a count, keep it equal to the row's; a body that reads no arguments, such as
// F_GetOpenFilename, may appear with different counts. Append or move rows with care, since
// registration follows this order.
const BuiltinRow kDialogRows[] = {
    {"splash_set_caption", F_SplashSetCaption, 1, 0},
    {"splash_set_fullscreen", F_SplashSetFlag<&SplashSettings::fullscreen>, 1, 0},
    {"splash_set_border", F_SplashSetFlag<&SplashSettings::border>, 1, 0},
    {"splash_set_size", F_SplashSetSize, 2, 0},
    {"splash_set_adapt", F_SplashSetFlag<&SplashSettings::adapt>, 1, 0},
    {"splash_set_top", F_SplashSetFlag<&SplashSettings::top>, 1, 0},
    {"splash_set_color", F_SplashSetValue<&SplashSettings::colour>, 1, 0},
    {"splash_set_main", F_SplashSetFlag<&SplashSettings::main>, 1, 0},
    {"splash_set_scale", F_SplashSetValue<&SplashSettings::scale>, 1, 0},
    {"splash_set_cursor", F_SplashSetFlag<&SplashSettings::cursor>, 1, 0},
    {"splash_set_interrupt", F_SplashSetFlag<&SplashSettings::interrupt>, 1, 0},
    {"splash_set_stop_key", F_SplashSetFlag<&SplashSettings::stopKey>, 1, 0},
    {"splash_set_stop_mouse", F_SplashSetFlag<&SplashSettings::stopMouse>, 1, 0},
    {"splash_show_video", F_SplashShowVideo, 2, 0},
    {"splash_show_image", F_SplashShowImage, 2, 0},
    {"splash_show_text", F_SplashShowText, 2, 0},
    {"show_image", F_ShowImage, 3, 0},
    {"show_video", F_ShowVideo, 3, 0},
    {"show_text", F_ShowText, 4, 0},
    {"show_message", F_ShowMessage, 1, 0},
    {"show_question", F_ShowQuestion, 1, 0},
    {"show_message_async", F_ShowMessageAsync, 1, 0},
    {"show_question_async", F_ShowQuestionAsync, 1, 0},
    {"load_info", F_LoadInfo, 1, 0},
    {"show_error", F_ShowError, 2, 0},
    {"show_info", F_NotImplementedClear<kShowInfo, kNone>, 0, 0},
    {"highscore_show", F_HighscoreShow, 1, 0},
    {"highscore_set_background", F_HighscoreSetBackground, 1, 0},
    {"highscore_set_border", F_HighscoreSetBorder, 1, 0},
    {"highscore_set_font", F_HighscoreSetFont, 3, 0},
    {"highscore_set_strings", F_HighscoreSetStrings, 3, 0},
    {"highscore_set_colors", F_HighscoreSetColors, 3, 0},
    {"highscore_show_ext", F_HighscoreShowExt, 7, 0},
    {"highscore_clear", F_HighscoreClear, 0, 0},
    {"highscore_add", F_HighscoreAdd, 2, 0},
    {"highscore_add_current", F_HighscoreAddCurrent, 0, 0},
    {"highscore_value", F_HighscoreValue, 1, 0},
    {"highscore_name", F_HighscoreName, 1, 0},
    {"draw_highscore", F_DrawHighscore, 4, 0},
    {"show_message_ext", F_ShowMessageExt, 4, 0},
    {"message_background", F_NotImplemented<kMessageBackground>, 1, 0},
    {"message_button", F_NotImplemented<kMessageButton>, 1, 0},
    {"message_text_font", F_NotImplemented<kMessageTextFont>, 4, 0},
    {"message_button_font", F_NotImplemented<kMessageButtonFont>, 4, 0},
    {"message_input_font", F_NotImplemented<kMessageInputFont>, 4, 0},
    {"message_mouse_color", F_NotImplemented<kMessageMouseColor>, 1, 0},
    {"message_input_color", F_NotImplemented<kMessageInputColor>, 1, 0},
    {"message_position", F_NotImplemented<kMessagePosition>, 2, 0},
    {"message_size", F_NotImplemented<kMessageSize>, 2, 0},
    {"message_caption", F_NotImplemented<kMessageCaption>, 2, 0},
    {"message_alpha", F_NotImplemented<kMessageAlpha>, 1, 0},
    {"show_menu", F_NotImplementedClear<kShowMenu, kZero>, 2, 0},
    {"show_menu_pos", F_NotImplementedClear<kShowMenuPos, kZero>, 4, 0},
    {"get_color", F_NotImplementedClear<kGetColor, kZero>, 1, 0},
    {"get_integer", F_GetInteger, 2, 0},
    {"get_integer_async", F_GetStringAsync, 2, 0},
    {"get_string", F_GetString, 2, 0},
    {"get_string_async", F_GetStringAsync, 2, 0},
    {"get_login_async", F_GetLoginAsync, 2, 0},
    {"get_open_filename", F_GetOpenFilename, 2, 0},
    {"get_save_filename", F_GetSaveFilename, 2, 0},
    {"get_open_filename_ext", F_GetOpenFilename, 4, 0},
    {"get_save_filename_ext", F_GetSaveFilename, 4, 0},
    {"get_directory", F_NotImplementedClear<kGetDirectory, kEmpty>, 1, 0},
    {"get_directory_alt", F_NotImplementedClear<kGetDirectoryAlt, kEmpty>, 2, 0},
};

const BuiltinRow kDeviceRows[] = {
    {"browser_input_capture", F_Nothing, 1, 0},
    {"gpio_set", F_Nothing, 2, 0},
    {"gpio_clear", F_Nothing, 1, 0},
    {"gpio_get", F_Nothing, 1, 0},
    {"gpio_set_mode", F_Nothing, 2, 0},
    {"F_GPIO_Set_Function", F_Nothing, 2, 0},
};

}  // namespace

std::string Dialog_Caption()
{
    // Null and empty are treated alike at both steps, so a window without a title falls through to
    // the display name and then to the default. The result is a copy, so it does not depend on the
    // caption buffer staying valid.
    const char* caption = Window_GetCaption();
    if (caption && *caption) return caption;
    const char* name = GameHeader_Get().displayName;
    return name && *name ? name : kDefaultCaption;
}

std::string Dialog_MessageText(RValue* value)
{
    TextBuilder builder;
    RValue_GetText(&builder, value);
    // Text_HashToNewline edits its buffer in place, so the text is first copied into writable
    // storage. The extra 1 copies the terminating zero, which the loop below needs to stop.
    std::vector<char> text(TextBuilder_Text(&builder), TextBuilder_Text(&builder) + strlen(TextBuilder_Text(&builder)) + 1);
    TextBuilder_Free(&builder);
    Text_HashToNewline(text.data());
    std::string out;
    for (const char* p = text.data(); *p; ++p) {
        // A carriage return before a newline is dropped and a lone one becomes a newline, so
        // "a\r\nb\rc" turns into "a\nb\nc". Looking at p[1] stays in bounds, because after the
        // last character it reads the terminating zero.
        if (*p != '\r') out += *p;
        else if (p[1] != '\n') out += '\n';
    }
    return out;
}

void InitInteractionFunctions()
{
    for (const BuiltinRow& row : kDialogRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
    // The input rows go between the two tables; moving this call changes the registration order.
    InitInputFunctions();
    for (const BuiltinRow& row : kDeviceRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
