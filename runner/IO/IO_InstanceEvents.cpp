#include "IO/IO_InstanceEvents.h"

namespace {

// Constant-initialised: the loop's fill at program load may run first.
InstanceEventServices g_services;

}  // namespace

void InstanceEvents_Set(const InstanceEventServices& services) { g_services = services; }
const InstanceEventServices& InstanceEvents() { return g_services; }
