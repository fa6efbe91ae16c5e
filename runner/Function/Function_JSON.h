// The json_* built-ins: json_encode and json_decode, bound over the JSON
// texts of the containers (Support/Support_JSON.h).
#pragma once

// Registers json_encode and json_decode (one argument each, registry flag
// 1). Called by InitFileFunctions, in the file family's order.
void JSON_RegisterFunctions();
