/*
 * Runs the modal dialogs and the queue of asynchronous ones, and turns answers into return values
 * or result maps. A scripted answer is tried first, then the function table in g_backend. Modal
 * calls pass through RunModal and wait there. A queued dialog is a DialogRecord in g_queue:
 * ShowNext starts the front one, InputQuery_Update collects its answer, Finish stores it, and
 * DialogProcess, the callback given to the record's base class, builds the map, unlinks the record
 * and starts the next. g_queue holds plain pointers; the request list deletes the records, whose
 * destructor takes them out of the queue.
 */
#include "IO/IO_InputQuery.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "Code/Code_Console.h"
#include "Dialog/Platform_MessageBox.h"
#include "Dialog/Platform_TextDialog.h"
#include "IO/IO_Async.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSPool.h"

namespace {

// ---- scripted answers ----------------------------------------------------------------------

struct Scripted {
    // Set once the variable was looked up, even when it was not set, so that
    // Dialog_ScriptedAnswersActive reads it only the first time.
    bool read = false;
    // Stays true after the last token is taken: dialogs then get the empty token instead of going
    // to the back end.
    bool active = false;
    std::vector<std::string> tokens;
    // Index of the first token not taken yet; taken tokens stay in the vector.
    size_t next = 0;
};
Scripted g_scripted;

// Starts over completely: the position returns to 0, and tokens added by Dialog_AddScriptedAnswer
// are dropped too.
void ReadScripted()
{
    g_scripted = Scripted{};
    g_scripted.read = true;
    const char* value = getenv(kDialogAnswersVariable);
    if (!value) return;
    g_scripted.active = true;
    std::string token;
    bool any = false;
    for (const char* p = value; *p; ++p) {
        // Only "\;" and "\\" are escapes; a backslash before another character is kept as it
        // stands. "ok:a\;b;no" gives the two tokens "ok:a;b" and "no".
        if (*p == '\\' && (p[1] == ';' || p[1] == '\\')) {
            token += *++p;
        } else if (*p == ';') {
            g_scripted.tokens.push_back(token);
            token.clear();
        } else {
            token += *p;
        }
        any = true;
    }
    // The last token has no ";" after it, so it is added here. "ok;" gives "ok" and an empty
    // token, while an empty variable gives no token at all.
    if (any) g_scripted.tokens.push_back(token);
}

// Cuts the text at kDialogAnswerLimit bytes, not characters, so a multi-byte character at the
// limit can be split. The result is true whether or not it was cut.
bool Bounded(std::string* text)
{
    if (text->size() > kDialogAnswerLimit) text->resize(kDialogAnswerLimit);
    return true;
}

// ---- the back end -----------------------------------------------------------------------

DialogBackend g_backend = InputQuery_DefaultBackend();

void NoAnswer(const DialogRequest& request, DialogAnswer* answer)
{
    *answer = DialogAnswer{};
    // A message has only its OK button.
    answer->ok = request.kind == DIALOG_MESSAGE;
}

DialogModalHooks g_modalHooks;
DialogWatchFn g_watcher = nullptr;

// A modal dialog, answered by the hook or the back end.
DialogAnswer RunModalDialog(const DialogRequest& request)
{
    DialogAnswer answer;
    std::string token;
    // Taking the token here means that modal and queued dialogs draw on one list, in the order in
    // which they are started.
    if (Dialog_TakeScriptedToken(&token)) return Dialog_AnswerFromToken(request, token);
    if (g_backend.modal) g_backend.modal(request, &answer);
    else NoAnswer(request, &answer);
    Bounded(&answer.text);
    Bounded(&answer.password);
    return answer;
}

// The after hook runs before the watcher, so the watcher's own work is not covered by the hooks.
// Dialogs from the queue do not pass here: they reach the watcher through Finish and call no
// hooks.
DialogAnswer RunModal(const DialogRequest& request)
{
    if (g_modalHooks.before) g_modalHooks.before();
    DialogAnswer answer = RunModalDialog(request);
    if (g_modalHooks.after) g_modalHooks.after();
    if (g_watcher) g_watcher(request, answer);
    return answer;
}

// ---- the asynchronous queue ------------------------------------------------------------

int DialogProcess(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex);
class DialogRecord;
void Forget(DialogRecord* record);

// One queued dialog. It owns copies of its texts, since the caller's pointers need not outlive the
// request call, and null texts become empty ones.
class DialogRecord final : public HTTP_REQ_CONTEXT {
public:
    DialogRecord(DialogKind kind, const char* caption, const char* text, const char* defaultText,
                 const char* defaultPassword)
        : HTTP_REQ_CONTEXT(nullptr, 0, DialogProcess, nullptr, nullptr, false),
          kind(kind),
          caption(caption ? caption : ""),
          text(text ? text : ""),
          defaultText(defaultText ? defaultText : ""),
          defaultPassword(defaultPassword ? defaultPassword : "")
    {
    }
    ~DialogRecord() override
    {
        // Must come first: it removes the pointer from g_queue before the record is gone, and
        // closes the dialog if this record is the one on screen. After a normal delivery
        // DialogProcess has already unlinked the record and this finds nothing.
        Forget(this);
        Dialog_Wipe(&defaultPassword);
        Dialog_Wipe(&answer.password);
        Dialog_Wipe(&answer.text);
    }
    // Records are made with Mem_New in Queue, so they have to be freed by its counterpart.
    void Delete() override { Mem_Delete(this); }

    // The pointers lead into this record's strings, so the request may be used only while the
    // record lives and its texts are unchanged.
    DialogRequest Request() const
    {
        return {kind, caption.c_str(), text.c_str(), defaultText.c_str(), defaultPassword.c_str()};
    }

    DialogKind kind;
    std::string caption, text, defaultText, defaultPassword;
    DialogAnswer answer;
    // Set when ShowNext has taken the record up, so it is not started twice and takes at most one
    // token. For a message or question it is already true before the box appears.
    bool shown = false;
};

// Oldest first; the front is the one on screen once shown.
std::deque<DialogRecord*> g_queue;
// True while the front record's dialog was opened through g_backend.open and has not been answered
// or closed. ShowNext sets it; Forget, InputQuery_Update and InputQuery_Shutdown clear it.
bool g_backendOpen = false;

// A record the request list deletes leaves the queue with it.
void Forget(DialogRecord* record)
{
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (*it != record) continue;
        // Only the front record can be on screen; removing one further back must leave the open
        // dialog alone.
        if (it == g_queue.begin() && g_backendOpen) {
            if (g_backend.close) g_backend.close();
            g_backendOpen = false;
        }
        g_queue.erase(it);
        return;
    }
}

// Completes a record without unlinking it: it stays at the front, holding back the next dialog,
// until DialogProcess delivers it. The answer is stored before the state changes, because
// DialogProcess reads it from the record.
void Finish(DialogRecord* record, DialogAnswer answer)
{
    Bounded(&answer.text);
    Bounded(&answer.password);
    record->answer = std::move(answer);
    record->httpStatus = record->answer.ok ? 1 : 0;
    record->state = ASYNC_STATE_FINISHED;
    if (g_watcher) g_watcher(record->Request(), record->answer);
}

// Shows the oldest queued dialog: a scripted answer finishes it at once; a
// back end that opens without waiting gets it; a message box waits for the
// next frame's step (InputQuery_Update), outside the request list's lock.
void ShowNext()
{
    if (g_queue.empty()) return;
    DialogRecord* record = g_queue.front();
    if (record->shown) return;
    record->shown = true;
    std::string token;
    if (Dialog_TakeScriptedToken(&token)) {
        Finish(record, Dialog_AnswerFromToken(record->Request(), token));
        return;
    }
    // With no open function in the back end, an input query or login stays unfinished here, and
    // InputQuery_Update passes it to the modal function instead.
    if ((record->kind == DIALOG_INPUT || record->kind == DIALOG_LOGIN) && g_backend.open) {
        if (g_backend.open(record->Request())) {
            g_backendOpen = true;
            return;
        }
        // The dialog could not be opened, so the record is finished as Cancel; otherwise it would
        // block the queue.
        DialogAnswer none;
        NoAnswer(record->Request(), &none);
        Finish(record, std::move(none));
    }
}

int32_t Queue(DialogKind kind, const char* caption, const char* text, const char* defaultText,
              const char* password)
{
    // The base constructor gives the record its id; -1 means that no record could be made and
    // nothing was queued.
    auto* record = Mem_New<DialogRecord>(kind, caption, text, defaultText, password);
    if (!record) return -1;
    const int32_t id = record->id;
    g_queue.push_back(record);
    // Only a record that is alone in the queue starts at once. Others wait until DialogProcess or
    // InputQuery_Update finds them at the front.
    if (g_queue.size() == 1) ShowNext();
    return id;
}

int DialogProcess(HTTP_REQ_CONTEXT* base, void*, int32_t* mapIndex)
{
    auto* record = static_cast<DialogRecord*>(base);
    const DialogAnswer& a = record->answer;
    const double id = record->id;
    // Each map entry is a key, a number and a text; a null text makes the entry a number.
    constexpr const char* kReal = nullptr;
    switch (record->kind) {
    // atof reads a leading number and gives 0 where there is none: "12abc" has the value 12, "abc"
    // the value 0, both with status 1.
    case DIALOG_INPUT:
        *mapIndex = DSMap_CreateFromPairs(4, "id", id, kReal, "result", 0.0, a.ok ? a.text.c_str() : "", "value",
                                          a.ok ? atof(a.text.c_str()) : 0.0, kReal, "status", a.ok ? 1.0 : 0.0, kReal);
        break;
    case DIALOG_QUESTION:
        *mapIndex = DSMap_CreateFromPairs(4, "id", id, kReal, "result", 0.0, a.ok ? "1" : "", "value",
                                          a.ok ? 1.0 : 0.0, kReal, "status", a.ok ? 1.0 : 0.0, kReal);
        break;
    case DIALOG_MESSAGE: *mapIndex = DSMap_CreateFromPairs(2, "id", id, kReal, "status", 1.0, kReal); break;
    // The user name "bob" gives status 3 + 1 = 4, an empty one 0 + 1 = 1.
    case DIALOG_LOGIN: {
        // Every OK counts, an empty user name too: status is never the
        // Cancel value after OK.
        const double status = a.ok ? static_cast<double>(a.text.size()) + 1.0 : 0.0;
        *mapIndex = DSMap_CreateFromPairs(4, "id", id, kReal, "username", 0.0, a.ok ? a.text.c_str() : "",
                                          "password", 0.0, a.ok ? a.password.c_str() : "", "status", status, kReal);
        break;
    }
    }
    // The passwords may be wiped only now, as the map was made from the answer's strings.
    Dialog_Wipe(&record->answer.password);
    Dialog_Wipe(&record->defaultPassword);
    // Unlinking has to come before ShowNext, which would otherwise find this record still at the
    // front, already shown, and return.
    Forget(record);
    ShowNext();
    return EVENT_OTHER_ASYNC_DIALOG;
}

TextDialogDesc TextDesc(const DialogRequest& request)
{
    TextDialogDesc desc;
    desc.caption = request.caption;
    desc.prompt = request.text;
    desc.text = request.defaultText;
    desc.password = request.defaultPassword;
    desc.login = request.kind == DIALOG_LOGIN;
    return desc;
}

// Waits until the dialog is answered. The answer starts as Cancel, so the path where no text
// dialog opens can simply return.
void MessageBoxModal(const DialogRequest& request, DialogAnswer* answer)
{
    *answer = DialogAnswer{};
    if (request.kind == DIALOG_MESSAGE) {
        const MessageBoxButton ok[] = {{1, "OK", true, true}};
        Platform_ShowMessageBox(MessageBoxIcon::Information, request.caption, request.text, ok, 1);
        answer->ok = true;
        return;
    }
    if (request.kind == DIALOG_QUESTION) {
        const MessageBoxButton buttons[] = {{1, "Yes", true, false}, {0, "No", false, true}};
        const int chosen =
            Platform_ShowMessageBox(MessageBoxIcon::Information, request.caption, request.text, buttons, 2);
        // Any result other than the Yes button's 1 counts as No.
        answer->ok = chosen == 1;
        Console_Debug()->Output(answer->ok ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
        return;
    }
    const TextDialogDesc desc = TextDesc(request);
    if (!Platform_TextDialogOpen(desc)) {
        Console_Release()->Output("No dialog can be shown here: the %s answers Cancel\n",
                                  request.kind == DIALOG_LOGIN ? "login" : "input query");
        return;
    }
    for (;;) {
        // The events must be pumped on each pass, as this loop holds the main thread while the
        // dialog is open.
        Platform_PumpDialogEvents();
        const TextDialogState state = Platform_TextDialogPoll(&answer->text, &answer->password);
        if (state == TEXT_DIALOG_OPEN) continue;
        answer->ok = state == TEXT_DIALOG_OK;
        return;
    }
}

bool TextDialogOpen(const DialogRequest& request)
{
    if (Platform_TextDialogOpen(TextDesc(request))) return true;
    Console_Release()->Output("No dialog can be shown here: the %s answers Cancel\n",
                              request.kind == DIALOG_LOGIN ? "login" : "input query");
    return false;
}

// Translates the platform's state to the back end's convention: 0 while open, 1 once answered,
// with anything but OK read as Cancel.
int TextDialogPoll(DialogAnswer* answer)
{
    const TextDialogState state = Platform_TextDialogPoll(&answer->text, &answer->password);
    if (state == TEXT_DIALOG_OPEN) return 0;
    answer->ok = state == TEXT_DIALOG_OK;
    return 1;
}

}  // namespace

void Dialog_Wipe(std::string* text)
{
    if (!text) return;
    // Writing through a volatile pointer keeps the compiler from dropping the zeroing as dead
    // stores before the clear.
    volatile char* p = text->data();
    for (size_t i = 0; i < text->size(); ++i) p[i] = 0;
    text->clear();
    text->shrink_to_fit();
}

bool Dialog_ScriptedAnswersActive()
{
    if (!g_scripted.read) ReadScripted();
    return g_scripted.active;
}

bool Dialog_TakeScriptedToken(std::string* token)
{
    if (!Dialog_ScriptedAnswersActive()) return false;
    *token = g_scripted.next < g_scripted.tokens.size() ? g_scripted.tokens[g_scripted.next++] : "";
    return true;
}

void InputQuery_ResetScriptedAnswers() { ReadScripted(); }

void Dialog_AddScriptedAnswer(const char* token)
{
    // Without this read, the first later query would call ReadScripted, which replaces g_scripted
    // and would lose the token added here.
    if (!g_scripted.read) ReadScripted();
    g_scripted.active = true;
    if (token) g_scripted.tokens.emplace_back(token);
}

DialogAnswer Dialog_AnswerFromToken(const DialogRequest& request, const std::string& token)
{
    DialogAnswer answer;
    const size_t colon = token.find(':');
    // Without a colon, find gives npos and the word is the whole token. Words are compared
    // exactly, so "OK" or " ok" is not positive.
    const std::string word = token.substr(0, colon);
    const bool positive = word == "ok" || word == "yes";
    switch (request.kind) {
    case DIALOG_MESSAGE: answer.ok = true; break;
    case DIALOG_QUESTION: answer.ok = positive; break;
    case DIALOG_INPUT:
        answer.ok = positive;
        // Only the first colon separates: "ok:a:b" answers "a:b". "ok:" answers an empty text,
        // while "ok" alone keeps the default.
        if (positive) answer.text = colon == std::string::npos ? (request.defaultText ? request.defaultText : "")
                                                               : token.substr(colon + 1);
        break;
    case DIALOG_LOGIN:
        answer.ok = positive;
        if (!positive) break;
        if (colon == std::string::npos) {
            answer.text = request.defaultText ? request.defaultText : "";
            answer.password = request.defaultPassword ? request.defaultPassword : "";
        } else {
            const std::string both = token.substr(colon + 1);
            // "ok:bob#x#y" gives user "bob" and password "x#y". "ok:bob" leaves the password
            // empty; the default password is used only when there is no colon.
            const size_t hash = both.find('#');
            answer.text = both.substr(0, hash);
            if (hash != std::string::npos) answer.password = both.substr(hash + 1);
        }
        break;
    }
    Bounded(&answer.text);
    Bounded(&answer.password);
    return answer;
}

void InputQuery_SetModalHooks(const DialogModalHooks& hooks) { g_modalHooks = hooks; }
void InputQuery_SetWatcher(DialogWatchFn fn) { g_watcher = fn; }

// To be called while no queued dialog is open: g_backendOpen is left as it is, so the new back end
// would get the poll and close calls for a dialog the old one opened.
void InputQuery_SetBackend(const DialogBackend& backend) { g_backend = backend; }

DialogBackend InputQuery_DefaultBackend()
{
    DialogBackend backend;
    backend.modal = MessageBoxModal;
    backend.open = TextDialogOpen;
    backend.poll = TextDialogPoll;
    backend.close = Platform_TextDialogClose;
    return backend;
}

void InputQuery_ShowMessage(const char* caption, const char* text)
{
    (void)RunModal({DIALOG_MESSAGE, caption ? caption : "", text ? text : "", "", ""});
}

bool InputQuery_ShowQuestion(const char* caption, const char* text)
{
    return RunModal({DIALOG_QUESTION, caption ? caption : "", text ? text : "", "", ""}).ok;
}

bool InputQuery_GetString(const char* caption, const char* prompt, const char* defaultText, std::string* out)
{
    DialogAnswer answer = RunModal({DIALOG_INPUT, caption ? caption : "", prompt ? prompt : "",
                                    defaultText ? defaultText : "", ""});
    if (!answer.ok) return false;
    *out = std::move(answer.text);
    return true;
}

int32_t InputQuery_RequestInput(const char* caption, const char* prompt, const char* defaultText)
{
    return Queue(DIALOG_INPUT, caption, prompt, defaultText, nullptr);
}

int32_t InputQuery_RequestQuestion(const char* caption, const char* text)
{
    return Queue(DIALOG_QUESTION, caption, text, nullptr, nullptr);
}

int32_t InputQuery_RequestMessage(const char* caption, const char* text)
{
    return Queue(DIALOG_MESSAGE, caption, text, nullptr, nullptr);
}

int32_t InputQuery_RequestLogin(const char* caption, const char* userName, const char* password)
{
    return Queue(DIALOG_LOGIN, caption, "", userName, password);
}

// Handles at most the front record per call. A finished one is left alone until DialogProcess has
// delivered it.
void InputQuery_Update()
{
    if (g_queue.empty()) return;
    DialogRecord* record = g_queue.front();
    if (!record->shown) ShowNext();
    if (record->state == ASYNC_STATE_FINISHED) return;
    if (g_backendOpen) {
        DialogAnswer answer;
        // A zero from poll means still open, so the next frame asks again. Without a poll function
        // the dialog ends at once as Cancel.
        if (g_backend.poll && g_backend.poll(&answer) == 0) return;
        // Cleared without calling close, since a poll that reports an answer means the dialog is
        // already gone.
        g_backendOpen = false;
        Finish(record, std::move(answer));
        return;
    }
    // A message or a question: its box waits here, between frames.
    DialogAnswer answer;
    if (g_backend.modal) g_backend.modal(record->Request(), &answer);
    else NoAnswer(record->Request(), &answer);
    Finish(record, std::move(answer));
}

int32_t InputQuery_PendingCount() { return static_cast<int32_t>(g_queue.size()); }

// Emptying the queue here lets the request list delete the records afterwards in any order: their
// destructors call Forget, which then finds nothing to unlink or close.
void InputQuery_Shutdown()
{
    if (g_backendOpen && g_backend.close) g_backend.close();
    g_backendOpen = false;
    g_queue.clear();
}
