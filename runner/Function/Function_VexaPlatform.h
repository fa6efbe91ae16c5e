// The platform module's own built-ins (the "Vexa.." family): platform
// queries and services, cloud requests, achievements, opening addresses, and
// hashes and Base64; and the platform rows of the miscellaneous family
// (clipboard, window handle and device, priority, title), whose bodies live
// here. Thin bindings over IO_Platform, IO_Achievement, IO_OpenURL and
// Support_Hash.
//
// Main thread only.
#pragma once

#include <string>

// The family's rows of queries, cloud, achievements, URLs and hashes, in
// their registration order.
void Vexa_RegisterPlatformRows();
// Gives the miscellaneous family's platform rows their bodies.
void Vexa_FillMiscRows();

// The digests of the hash built-ins, for compiled code and tests: MD5 / SHA-1
// of the text's bytes, or of its characters as UTF-16 code units (two bytes
// each, low byte first; one unit per character, code points above U+FFFF
// given as their low 16 bits as the decoder of 1-3 byte sequences reads
// them). Lower-case hexadecimal.
std::string Vexa_Md5Utf8(const char* text);
std::string Vexa_Md5Unicode(const char* text);
std::string Vexa_Sha1Utf8(const char* text);
std::string Vexa_Sha1Unicode(const char* text);
// The digest of a file of the game (save area first, then the bundle); ""
// when it exists in neither.
std::string Vexa_Md5File(const char* name);
std::string Vexa_Sha1File(const char* name);
