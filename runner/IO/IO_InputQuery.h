// The dialogs behind the script's dialog built-ins: an input query (prompt,
// text field, OK and Cancel), a yes/no question, a message with OK and a
// login form (user name and a masked password). The input query and the
// question also exist as modal dialogs that return their answer; all four
// exist as asynchronous dialogs whose answer arrives later as the Dialog
// event (other event 63) with a result map in async_load.
//
// Asynchronous dialogs queue: one is on screen at a time, the oldest; the
// next is shown once the previous answer has been delivered. A modal dialog
// opened meanwhile is a dialog of its own and never answers the queued one.
//
// Result maps (keys in this order):
//   input query  "id", "result" (the answer, "" for Cancel), "value" (the
//                answer read with atof), "status" (1 OK, 0 Cancel)
//   question     "id", "result" ("1" or ""), "value" (1 or 0), "status"
//   message      "id", "status" 1
//   login        "id", "username", "password", "status": 0 for Cancel, else
//                the user name's length in bytes + 1 (also for an empty name)
// The login map is the only place the password reaches the game; the copies
// this module held are wiped once the map is made, and none is ever logged.
//
// Who answers (DialogBackend): a scripted answer when RUNNER_DIALOG_ANSWERS
// is set (below), else the installed back end: SDL message boxes for
// messages and questions, the runner's own text-entry window for input
// queries and logins. Without a display an input query or login answers
// Cancel, with a console line.
//
// Scripted answers: RUNNER_DIALOG_ANSWERS holds answers separated by ";"
// ("\;" is a semicolon inside an answer, "\\" a backslash). Every dialog,
// modal or not, takes the next one at once:
//   ok          OK / Yes; an input query keeps its default text, a login its
//               default user name and password
//   ok:TEXT     OK with the answer TEXT; for a login "user#password" (the
//               first "#" separates them)
//   yes, no     the question's buttons (yes counts as ok elsewhere)
//   cancel      Cancel / No
//   abort, ignore, copy, clear   the error dialog's buttons (Error dialog)
// Once the answers run out (or when the variable is set but empty): messages
// OK, questions No, input queries and logins Cancel, the error dialog Abort.
// So a test or CI run never waits on a dialog.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

enum DialogKind : int32_t {
    DIALOG_INPUT = 0,
    DIALOG_QUESTION = 1,
    DIALOG_MESSAGE = 2,
    DIALOG_LOGIN = 3,
};

constexpr int EVENT_OTHER_ASYNC_DIALOG = 63;
constexpr const char* kDialogAnswersVariable = "RUNNER_DIALOG_ANSWERS";
// Answers are bounded: a text field takes at most this many bytes.
constexpr size_t kDialogAnswerLimit = 65536;

struct DialogRequest {
    DialogKind kind;
    const char* caption;
    const char* text;         // message, question or prompt
    const char* defaultText;  // input default; login user name
    const char* defaultPassword;
};

struct DialogAnswer {
    bool ok = false;
    std::string text;      // the answer; the login's user name
    std::string password;  // the login's password
};

// Overwrites the string's bytes before clearing it (passwords).
void Dialog_Wipe(std::string* text);

// ---- scripted answers ------------------------------------------------------------------

// Whether RUNNER_DIALOG_ANSWERS is set; read afresh by InputQuery_ResetScriptedAnswers.
bool Dialog_ScriptedAnswersActive();
// Takes the next scripted answer token ("" once they ran out). False when
// the hook is not active.
bool Dialog_TakeScriptedToken(std::string* token);
// Reads the variable again from its start (start-up, tests).
void InputQuery_ResetScriptedAnswers();
// Makes scripted answers active as if the variable were set (the answers it
// holds stay first) and, unless token is null, adds the token after the
// answers not taken yet (the test harness's "answer the next dialog").
void Dialog_AddScriptedAnswer(const char* token);
// The answer a scripted token gives a dialog of that kind.
DialogAnswer Dialog_AnswerFromToken(const DialogRequest& request, const std::string& token);

// ---- back end -------------------------------------------------------------------------

// What shows dialogs when no scripted answer applies. modal shows and waits;
// open shows without waiting and poll then reports: 0 still open, 1 answered
// (answer filled, the dialog gone). Null members: the dialog answers as
// when the answers ran out.
struct DialogBackend {
    void (*modal)(const DialogRequest& request, DialogAnswer* answer) = nullptr;
    bool (*open)(const DialogRequest& request) = nullptr;
    int (*poll)(DialogAnswer* answer) = nullptr;
    void (*close)() = nullptr;
};
void InputQuery_SetBackend(const DialogBackend& backend);
// The default: message boxes, and the text-entry window for the rest.
DialogBackend InputQuery_DefaultBackend();

// Around every modal dialog (scripted answers included): the debugger link
// keeps itself served meanwhile. Null members do nothing.
struct DialogModalHooks {
    void (*before)() = nullptr;
    void (*after)() = nullptr;
};
void InputQuery_SetModalHooks(const DialogModalHooks& hooks);

// Sees every dialog once it has its answer, modal or not, however it was
// answered (the test harness's log of dialogs). The answer's password is the
// watcher's to ignore. Null stops the watching.
using DialogWatchFn = void (*)(const DialogRequest& request, const DialogAnswer& answer);
void InputQuery_SetWatcher(DialogWatchFn fn);

// ---- modal ---------------------------------------------------------------------------------

// show_message: OK only.
void InputQuery_ShowMessage(const char* caption, const char* text);
// True for Yes.
bool InputQuery_ShowQuestion(const char* caption, const char* text);
// On OK *out becomes the answer and the result is true; on Cancel *out is
// left as it was.
bool InputQuery_GetString(const char* caption, const char* prompt, const char* defaultText, std::string* out);

// ---- asynchronous ----------------------------------------------------------------------

// Each queues a dialog and returns its request id.
int32_t InputQuery_RequestInput(const char* caption, const char* prompt, const char* defaultText);
int32_t InputQuery_RequestQuestion(const char* caption, const char* text);
int32_t InputQuery_RequestMessage(const char* caption, const char* text);
int32_t InputQuery_RequestLogin(const char* caption, const char* userName, const char* password);
// The per-frame step: shows the oldest queued dialog when none is up and
// collects the answer of the one on screen.
void InputQuery_Update();
// Queued dialogs (the one on screen included).
int32_t InputQuery_PendingCount();
// Shutdown: the dialog on screen closed and the queue forgotten (the records
// belong to the request list, which deletes them).
void InputQuery_Shutdown();
