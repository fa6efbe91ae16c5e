/*
 * Keeps one locale object behind a mutex: setting a name frees the old object and stores the text,
 * and the next request builds the locale and caches it.
 */
#include "Support/Support_Locale.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_lock;
locale_t g_user = static_cast<locale_t>(nullptr);
char g_name[64] = "";  // "" asks the environment
// Kept apart from g_user so that a failed creation, which leaves null, is also remembered.
bool g_made = false;

locale_t Make(const char* name)
{
    for (const char* candidate : {name, "C.UTF-8", "C"}) {
        locale_t made = newlocale(LC_ALL_MASK, candidate, static_cast<locale_t>(nullptr));
        if (made) return made;
    }
    return static_cast<locale_t>(nullptr);
}

}  // namespace

locale_t Locale_User()
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_made) {
        g_user = Make(g_name);
        g_made = true;
    }
    return g_user;
}

void Locale_SetUserName(const char* name)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_user) freelocale(g_user);
    g_user = static_cast<locale_t>(nullptr);
    g_made = false;
    snprintf(g_name, sizeof g_name, "%s", name ? name : "");
}
