/*
 * Starts image downloads, recognises image bytes by their signatures and builds the map that
 * reports a finished download. The record passes to the request when it starts, and FreeRecord
 * releases it with the request.
 */
#include "Asset/Asset_Download.h"

#include <cstring>

#include "Asset/Asset_Files.h"
#include "IO/IO_Http.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSMap.h"
#include "Support/Support_DSPool.h"

namespace {

int FreeRecord(HTTP_REQ_CONTEXT* request)
{
    // Cleared after the free so the request keeps no dangling pointer.
    MEM_FREE(request->userData);
    request->userData = nullptr;
    return 0;
}

}  // namespace

AssetImageKind Asset_ImageKind(const uint8_t* data, size_t size)
{
    static const uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
    static const uint8_t kGif[] = {'G', 'I', 'F', '8'};
    static const uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
    if (!data) return ASSET_IMAGE_UNKNOWN;
    if (size >= 3 && memcmp(data, kJpeg, 3) == 0) return ASSET_IMAGE_JPEG;
    if (size >= 4 && memcmp(data, kGif, 4) == 0) return ASSET_IMAGE_GIF;
    if (size >= 4 && memcmp(data, kPng, 4) == 0) return ASSET_IMAGE_PNG;
    return ASSET_IMAGE_UNKNOWN;
}

bool Asset_StartImageDownload(const char* url, AsyncProcessFn completion, void* record)
{
    g_HttpUsed = true;
    g_ImageLoadPending = true;
    if (!HTTP_Get(url, completion, FreeRecord, record)) {
        // No request took the record over, so it is freed here and the caller must not touch it
        // again.
        MEM_FREE(record);
        return false;
    }
    return true;
}

const uint8_t* Asset_DownloadData(HTTP_REQ_CONTEXT* request, size_t* size)
{
    *size = request->received.load();
    if (!request->buffer || *size == 0) {
        *size = 0;
        return nullptr;
    }
    return request->buffer;
}

int32_t Asset_DownloadResultMap(HTTP_REQ_CONTEXT* request, int32_t slot)
{
    size_t size = 0;
    // Only the presence of bytes counts: an error page with a body still gives status 0, and
    // http_status tells the difference.
    const bool arrived = Asset_DownloadData(request, &size) != nullptr;
    CDS_Map* map = Mem_New<CDS_Map>();
    if (!map) return -1;
    map->AddPair("filename", 0, request->publicUrl ? request->publicUrl : "");
    map->AddPair("id", slot, nullptr);
    map->AddPair("http_status", request->httpStatus, nullptr);
    map->AddPair("status", arrived ? 0 : -1, nullptr);
    const int32_t index = DS_AddMap(map);
    // The map never entered the table, so it is still owned here.
    if (index < 0) Mem_Delete(map);
    return index;
}
