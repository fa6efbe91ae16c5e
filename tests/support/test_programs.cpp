// The table of started programs (tests/support/test_programs.h): a fixed
// array of atomics, so that a signal handler may read it while a test
// thread changes it.
#include "support/test_programs.h"

#include <signal.h>

#include <atomic>

namespace {

constexpr int kCapacity = 256;
std::atomic<pid_t> g_groups[kCapacity];

}  // namespace

bool TestPrograms_Own(pid_t group)
{
    for (std::atomic<pid_t>& slot : g_groups) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, group)) return true;
    }
    return false;
}

void TestPrograms_Disown(pid_t group)
{
    for (std::atomic<pid_t>& slot : g_groups) {
        pid_t held = group;
        if (slot.compare_exchange_strong(held, 0)) return;
    }
}

void TestPrograms_KillAll()
{
    for (std::atomic<pid_t>& slot : g_groups) {
        const pid_t group = slot.exchange(0);
        if (group > 0) kill(-group, SIGKILL);
    }
}
