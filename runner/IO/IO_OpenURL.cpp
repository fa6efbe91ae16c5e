/*
 * Turns an address given by a game into a launch of the desktop's handler or into a runtime error.
 * OpenURL_FromScript first sorts out game files and "file:/" addresses and passes the rest to
 * OpenURL, which tidies the slashes, checks the tidied text and launches that same text. The check
 * has to follow the tidying, because it refuses backslashes that the tidying replaces.
 */
#include "IO/IO_OpenURL.h"

#include <strings.h>

#include <cstring>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "IO/IO_LoadSave.h"
#include "Process/Platform_Process.h"

namespace {

constexpr const char* kLaunchFailed = "Could not launch openUrl";
constexpr const char* kFileRefused = "file URI protocol not support.";

int Fail(const char* reason)
{
    Console_Release()->Output("%s", reason);
    Error_ReportRuntime(kLaunchFailed, false);
    return 1;
}

}  // namespace

std::string OpenURL_Normalise(const char* address)
{
    std::string text = address ? address : "";
    for (char& c : text)
        if (c == '\\') c = '/';
    size_t at = 0;
    while ((at = text.find("//", at)) != std::string::npos) {
        // The position stays put after an erase, so a longer run shrinks step by step: "a///b"
        // becomes "a//b", then "a/b".
        if (at == 0 || text[at - 1] != ':') text.erase(at, 1);
        else at += 2;
    }
    return text;
}

bool OpenURL_IsAllowed(const std::string& address)
{
    if (address.size() > kOpenURLMaxLength || !Platform_IsOpenableURL(address.c_str())) return false;
    // Read as unsigned, UTF-8 bytes from 0x80 up pass instead of comparing as negative and being
    // refused.
    for (const unsigned char c : address)
        if (c < 0x21 || c == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '`')
            return false;
    return true;
}

int OpenURL(const char* address)
{
    const std::string url = OpenURL_Normalise(address);
    if (!OpenURL_IsAllowed(url)) return Fail("OpenURL: only http, https and mailto addresses are opened.");
    if (!Platform_OpenWithDesktop(url.c_str())) return Fail("OpenURL: xdg-open could not be started.");
    return 0;
}

int OpenURL_FromScript(const char* address)
{
    if (!address) address = "";
    const char* colon = strchr(address, ':');
    // A colon as the second character is a drive letter, as in "C:/a.txt". Refusals made in this
    // function return 0, as a successful launch does; 1 comes from OpenURL.
    if (!colon || colon == address + 1) {
        // A file of the game: opening files is not offered, but a name that
        // is no file at all is told apart for the developer.
        if (!LoadSave_SaveFileExists(address) && !LoadSave_BundleFileExists(address)) {
            Error_ReportRuntime("Protocol missing from URL. Should start with http, https, mailto etc or reference "
                                "a saved or included file.",
                                false);
            return 0;
        }
        Error_ReportRuntime(kFileRefused, false);
        return 0;
    }
    if (strncasecmp(address, "file:/", 6) == 0) {
        Error_ReportRuntime(kFileRefused, false);
        return 0;
    }
    return OpenURL(address);
}
