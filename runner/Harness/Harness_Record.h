// What the test harness keeps of a run beyond its frame dumps, and the
// members it adds to them: the dialogs opened (dump dialogs), the layout of
// each logged text (dump draws), a voice's track position (dump voices)
// and the modifiers a pushed key event carries (key lines).
//
//   {"frame":F,"dialogs":[{"kind":"message"|"question"|"input"|"login",
//                          "caption":..,"text":..,"answer":..},...]}
// The dialogs answered since the previous dialogs dump, oldest first. The
// answer: "ok" (a message), "yes" / "no" (a question), the text entered or
// null on Cancel (an input query), the user name or null (a login: its
// password is never kept).
//
// Main thread only.
#pragma once

#include <cstdint>

class JsonLine;
struct CAudioVoice;
struct DrawLogEntry;

// Starts and stops keeping the dialogs.
void HarnessRecord_Start();
void HarnessRecord_Stop();

// The "dialogs" member: the dialogs kept, which are then forgotten.
void HarnessRecord_Dialogs(JsonLine& json);
// A text entry's "halign", "valign", "separation" and "lines" members.
void HarnessRecord_TextLayout(JsonLine& json, const DrawLogEntry& entry);
// A voice's "position" member: its track position in seconds.
void HarnessRecord_VoicePosition(JsonLine& json, const CAudioVoice& voice);
// The modifiers of a pushed key event: the keyboard's, with Num Lock for
// the keypad's codes 96 to 110 so that they reach the game as themselves
// (as Platform_PushKeyEvent sends them), not as the navigation keys.
uint16_t HarnessRecord_KeyModifiers(int32_t key);
