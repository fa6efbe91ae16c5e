// Images that sprites and backgrounds fetch from http and https URLs, and
// the signatures by which image bytes are told apart.
//
// A download runs on an HTTP worker (IO_Http.h: certificate checks on, a
// size cap, time-outs); its completion runs on the main thread in the
// asynchronous stage, decodes the bytes with the checked decoders and
// delivers Other event 60 with the map {"filename" (the URL), "id" (the
// asset's slot), "http_status", "status" (0 when data arrived, else -1)}.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IO/IO_Async.h"

constexpr int kAsyncImageLoadEvent = 60;

enum AssetImageKind : int32_t { ASSET_IMAGE_UNKNOWN = 0, ASSET_IMAGE_JPEG, ASSET_IMAGE_GIF, ASSET_IMAGE_PNG };
// By the first bytes: FF D8 FF, "GIF8", 89 "PNG".
AssetImageKind Asset_ImageKind(const uint8_t* data, size_t size);

// Starts the GET; the record (a memory-manager block) is the completion's
// user data and is freed with the request. False (the record freed) when
// the request cannot be started.
bool Asset_StartImageDownload(const char* url, AsyncProcessFn completion, void* record);
// The bytes that arrived (null when none).
const uint8_t* Asset_DownloadData(HTTP_REQ_CONTEXT* request, size_t* size);
// The event map of a finished download for the slot; its index (-1 when it
// cannot be made).
int32_t Asset_DownloadResultMap(HTTP_REQ_CONTEXT* request, int32_t slot);
