// The frame pacing's sleep margin in milliseconds (default 2: a sleep on
// Linux ends within a fraction of a millisecond of its time, so a wider
// margin only adds waiting that is not sleep). Four places
// may set it; a value is taken when its source ranks at least as high as the
// source of the current value: the command line ("-sleepmargin") over
// "options.ini" over the archive ("@@SleepMargin") over the default. So the
// command line wins whenever it was given, whatever is read later.
//
// Main thread only.
#pragma once

#include <cstdint>

enum SleepMarginSource { SLEEPMARGIN_DEFAULT = 0, SLEEPMARGIN_ARCHIVE, SLEEPMARGIN_INI,
                         SLEEPMARGIN_COMMAND_LINE };
constexpr int32_t kDefaultSleepMargin = 2;
void SleepMargin_Set(SleepMarginSource source, int32_t milliseconds);
int32_t SleepMargin_Get();
SleepMarginSource SleepMargin_Source();
void SleepMargin_Reset();
