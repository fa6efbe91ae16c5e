// The platform services behind the platform built-ins: the user's language
// and region, the pause event, the per-frame platform step, process
// priorities, the network check, the deferred script-call queue and the
// result map of cloud requests.
//
// Language: the locale the environment names (LC_ALL, else LC_MESSAGES, else
// LANG, "ll_CC.codeset@modifier"), turned into the language id of the
// runner's 120-row table and answered with that row's code, so the game sees
// the same codes on every platform; "--" for a language the table lacks. The
// "C" and "POSIX" locales (and no locale at all) answer "en", the language
// their messages are in.
//
// Main thread only, except the script-call queue, which any thread may add to.
#pragma once

#include <cstdint>
#include <string>

struct RValue;
class HTTP_REQ_CONTEXT;

// ---- language and region ---------------------------------------------------------------

// The code of the table's first row with that primary language id, "--" for none.
const char* OS_LanguageCodeForId(int32_t id);
// The primary language id of a locale name ("da_DK.UTF-8"), 0 for none.
int32_t OS_LanguageIdForLocale(const char* locale);
// The locale the environment names for messages ("C" when none).
std::string OS_MessagesLocale();
// os_get_language: the code for the environment's locale.
const char* OS_GetLanguageName();
// os_get_region: the country part of the environment's locale ("DK" of
// "da_DK.UTF-8"), upper case; "" when it names none.
std::string OS_GetRegionName();

// ---- the pause event ------------------------------------------------------------------

// The window lost the activation to another program.
void OS_RegisterPauseEvent();
// True during the one frame after a pause event.
bool OS_IsPaused();
// The per-frame platform step: the achievement queue, then the pause flags
// ("Pause event has been registered for this frame\n" and "Pause event has
// been unregistered\n" on the debug console).
void PlatformServices_Update();
// Both pause flags cleared (start-up, tests).
void OS_ResetPause();

// ---- other queries ------------------------------------------------------------------

// The process's scheduling for set_program_priority: -3 idle, -2 and -1
// lower, 0 normal, 1 to 3 higher (any other value as 0), as a nice value
// (-3 gives 19, -2 10, -1 5, 0 0, 1 -5, 2 -10, 3 -20). Raising the priority
// needs privileges this process seldom has; a refused change is ignored.
int OS_NiceForPriority(int32_t priority);
void OS_SetProgramPriority(int32_t priority);
// Whether an interface other than the loopback is up and has an address. No
// traffic is sent.
bool OS_IsNetworkConnected();
// Whether the run is a later pass of the restart loop (kqg_player_restarted).
void OS_SetRestarted(bool restarted);
bool OS_Restarted();

// ---- deferred script calls -----------------------------------------------------------

// Appends one call (script index, then its arguments, copied) under
// "comskslcallbacks". Any thread.
void ScriptCallQueue_Add(int32_t script, int argc, const RValue* args);
// The asynchronous stage's step: runs every queued call in order, with no
// self or other, dropping results; a run that leaves a runtime error reports
// it. A call a script adds while the queue drains runs in the same drain.
void ScriptCallQueue_Process();
int32_t ScriptCallQueue_Count();
// Drops every queued call (shutdown).
void ScriptCallQueue_Clear();

// ---- cloud -------------------------------------------------------------------------------

constexpr int EVENT_OTHER_ASYNC_CLOUD = 67;
// The completion callback of a cloud request: the result map ("id",
// "errorString", "resultString", "status", "description") from the record's
// id, status (httpStatus) and data (buffer, received bytes); returns 67.
int Cloud_ProcessResult(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex);
