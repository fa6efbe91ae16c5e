/*
 * Holds the current margin together with the rank of the source that set it, so a later call from
 * a lower-ranked source is dropped until a reset.
 */
#include "Support/Support_SleepMargin.h"

namespace {

int32_t g_sleepMargin = kDefaultSleepMargin;
SleepMarginSource g_sleepSource = SLEEPMARGIN_DEFAULT;

}  // namespace

void SleepMargin_Set(SleepMarginSource source, int32_t milliseconds)
{
    if (source < g_sleepSource) return;
    g_sleepSource = source;
    g_sleepMargin = milliseconds < 0 ? 0 : milliseconds;
}
int32_t SleepMargin_Get() { return g_sleepMargin; }
SleepMarginSource SleepMargin_Source() { return g_sleepSource; }
void SleepMargin_Reset()
{
    g_sleepMargin = kDefaultSleepMargin;
    g_sleepSource = SLEEPMARGIN_DEFAULT;
}
