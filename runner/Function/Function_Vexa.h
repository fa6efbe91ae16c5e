// The platform built-in module: the platform-facing families of built-ins,
// registered with the "Vexa.." family of the registration order: the
// achievement cache loaded, the in-app purchase rows, the platform rows
// (queries, cloud, achievements, URLs, hashes), the stubs of other
// platforms, the Windows 8 family, then the object runtime's intrinsics.
//
// Main thread only.
#pragma once

void InitVexaFunctions();
// Runner teardown: the achievement cache written.
void Vexa_Shutdown();
