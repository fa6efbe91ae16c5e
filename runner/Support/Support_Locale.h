// The user's locale for the few texts that follow it: case mapping of the
// string built-ins and the date texts. It is a locale object handed to the
// C library's *_l functions, so the process locale stays "C" and number text
// on other threads is never affected.
//
// Any thread may call these.
#pragma once

#include <locale.h>

// The user's default locale (the environment's LANG / LC_* settings, the
// name "" of setlocale), made on first use; the "C.UTF-8" locale when the
// environment names none that exists, else "C".
locale_t Locale_User();

// Which locale Locale_User makes: a locale name, or null for the
// environment's. The next Locale_User call makes it afresh. For tests, which
// pin the locale; call it while no other thread uses the locale.
void Locale_SetUserName(const char* name);
