/*
 * Records the dialogs a run answers and writes run details as JSON members. Start hands Watch to
 * the input query code, Watch appends one DialogSeen per call to g_dialogs, and
 * HarnessRecord_Dialogs writes that list and empties it; Stop detaches the watcher. The remaining
 * functions keep no state here and work from their arguments, SDL's modifier state and the audio
 * track position.
 */
#include "Harness/Harness_Record.h"

#include <SDL.h>

#include <string>
#include <vector>

#include "Graphics/Graphics_DrawLog.h"
#include "Harness/Harness_Json.h"
#include "IO/IO_InputQuery.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Sound.h"

namespace {

struct DialogSeen {
    DialogKind kind;
    std::string caption, text;
    bool hasAnswer = false;
    std::string answer;
};

std::vector<DialogSeen> g_dialogs;

const char* KindName(DialogKind kind)
{
    switch (kind) {
    case DIALOG_INPUT: return "input";
    case DIALOG_QUESTION: return "question";
    case DIALOG_MESSAGE: return "message";
    case DIALOG_LOGIN: return "login";
    }
    return "dialog";
}

// Keeps what a test may read of a dialog; a login's password is left where
// it is (the answer's owner wipes it).
void Watch(const DialogRequest& request, const DialogAnswer& answer)
{
    DialogSeen seen;
    seen.kind = request.kind;
    // A null caption or text becomes an empty string, since building a std::string from null is
    // undefined.
    seen.caption = request.caption ? request.caption : "";
    seen.text = request.text ? request.text : "";
    switch (request.kind) {
    case DIALOG_MESSAGE:
        seen.hasAnswer = true;
        seen.answer = "ok";
        break;
    case DIALOG_QUESTION:
        seen.hasAnswer = true;
        seen.answer = answer.ok ? "yes" : "no";
        break;
    case DIALOG_INPUT:
    case DIALOG_LOGIN:
        // A cancelled input or login keeps hasAnswer false, which tells it from one answered with
        // empty text.
        seen.hasAnswer = answer.ok;
        if (answer.ok) seen.answer = answer.text;
        break;
    }
    g_dialogs.push_back(std::move(seen));
}

}  // namespace

void HarnessRecord_Start()
{
    g_dialogs.clear();
    InputQuery_SetWatcher(Watch);
}

void HarnessRecord_Stop()
{
    // Detached before the clear, so that no later dialog is added to the emptied list.
    InputQuery_SetWatcher(nullptr);
    g_dialogs.clear();
}

void HarnessRecord_Dialogs(JsonLine& json)
{
    json.Name("dialogs").Open('[');
    for (const DialogSeen& d : g_dialogs) {
        json.Open('{');
        json.Name("kind").Text(KindName(d.kind));
        json.Name("caption").Text(d.caption.c_str());
        json.Name("text").Text(d.text.c_str());
        json.Name("answer").Text(d.hasAnswer ? d.answer.c_str() : nullptr);
        json.Close('{');
    }
    json.Close('[');
    g_dialogs.clear();
}

void HarnessRecord_TextLayout(JsonLine& json, const DrawLogEntry& entry)
{
    json.Name("halign").Int(entry.halign).Name("valign").Int(entry.valign);
    json.Name("separation").Int(entry.separation);
    json.Name("box").Open('[').Float(entry.left).Float(entry.top).Float(entry.right).Float(entry.bottom).Close('[');
    json.Name("lineHeight").Float(entry.lineHeight);
    json.Name("lines").Open('[');
    for (int32_t k = 0; k < entry.lineCount; ++k) json.Text(entry.lines[k]);
    json.Close('[');
}

void HarnessRecord_VoicePosition(JsonLine& json, const CAudioVoice& voice)
{
    json.Name("position").Float(Audio_GetTrackPos(voice.id));
}

uint16_t HarnessRecord_KeyModifiers(int32_t key)
{
    // Keys 96 and 110 get KMOD_NUM on top of the live modifiers; 95 and 111 get the live ones
    // alone.
    return static_cast<uint16_t>(SDL_GetModState() | (key >= 96 && key <= 110 ? KMOD_NUM : 0));
}
