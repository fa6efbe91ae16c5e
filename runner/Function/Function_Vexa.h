// The platform built-in module: the platform-facing families of built-ins,
// registered with the "Vexa.." family of the registration order.
//
// Main thread only.
#pragma once

void InitVexaFunctions();
