// The host rule of HttpPlainOnlyToLoopback (IO_Http.h) on URLs libcurl has
// parsed: for the transfer's own use.
#pragma once

#include <cstddef>

#include <curl/curl.h>

// Why a hop to the parsed URL breaks the rule: into `why` (naming the host),
// "" when it keeps it.
void Http_HopRefusal(CURLU* parts, char* why, size_t size);
