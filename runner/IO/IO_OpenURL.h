// Opening addresses in the desktop's default handler (url_open and its
// aliases). Only "http:", "https:" and "mailto:" addresses are opened, each
// handed to xdg-open as its one argument (an argument vector, never a
// shell): a game's address can never become a command.
#pragma once

#include <cstddef>
#include <string>

// Longest address handed on; longer ones are refused.
constexpr size_t kOpenURLMaxLength = 8192;

// Backslashes become slashes, then a doubled slash is reduced to one unless a
// ':' comes right before it (the "//" after a scheme stays).
std::string OpenURL_Normalise(const char* address);

// Whether the address may be opened: an http, https or mailto address
// (Platform_IsOpenableURL), no longer than kOpenURLMaxLength, with no control
// character, space, quote, '<', '>' or backslash left in it.
bool OpenURL_IsAllowed(const std::string& address);

// Normalises, checks and launches. 0 on success; 1 on failure, after the
// reason on the console and the non-fatal runtime error "Could not launch
// openUrl".
int OpenURL(const char* address);

// url_open's work on its address: a file of the game (no ':' or a drive
// letter) and "file:" addresses are refused ("file URI protocol not
// support."; an unknown file: "Protocol missing from URL. ..."); any other
// address goes to OpenURL. The result of the built-in.
int OpenURL_FromScript(const char* address);
