/*
 * Starts web requests for scripts and returns their ids at once, while the reply comes later
 * through the handler passed along with the request. Each built-in presets the result to -1,
 * checks its argument count and URL, notes the next id, makes the request and stores the id. The
 * handler decides whether the reply becomes a string, a file in the save area or the content of a
 * buffer. The last two need a heap block as user data, which belongs to the request once that has
 * been made.
 */
#include "Function/Function_Http.h"

#include "Function/Function_File.h"

#include <cstring>

#include "Buffer/Buffer_Core.h"
#include "Buffer/Buffer_Table.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "IO/IO_Async.h"
#include "IO/IO_Http.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"

namespace {

bool HasHttpPrefix(const char* url)
{
    return url && (strncmp(url, "http://", 7) == 0 || strncmp(url, "https://", 8) == 0);
}

// The id of the request just made, or the counter's value when none was
// (the next record will carry it).
void SetId(RValue* result, const HTTP_REQ_CONTEXT* record, int32_t before)
{
    RValue_SetReal(result, record ? record->id : before);
}

void F_HttpGet(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    g_HttpUsed = true;
    RValue_SetReal(result, -1);
    if (argc < 1) return;
    const char* url = KQGS(args, 0);
    if (!HasHttpPrefix(url)) return;
    // Read before the request is made, because a new record takes an id from this counter. If the
    // counter stands at 7 and no record comes back, the script gets 7.
    const int32_t before = Async_PeekRequestId();
    SetId(result, HTTP_Get(url, HTTP_ResultToString, nullptr, nullptr), before);
}

void F_HttpGetFile(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    g_HttpUsed = true;
    RValue_SetReal(result, -1);
    if (argc < 2) return;
    const char* url = KQGS(args, 0);
    const char* name = KQGS(args, 1);
    if (!HasHttpPrefix(url)) return;
    char path[kHttpPathSize];
    if (!LoadSave_SaveFilename(path, sizeof path, name)) return;
    File_CreateDirectoryFor(path);
    // The reply arrives after this function has returned and its local path is gone, so the
    // request needs a heap copy. HTTP_FreeUserData releases it with the record; without a record
    // it has to be freed here.
    char* copy = Mem_CopyText(path);
    if (!copy) return;
    const int32_t before = Async_PeekRequestId();
    HTTP_REQ_CONTEXT* record = HTTP_Get(url, HTTP_ResultToFile, HTTP_FreeUserData, copy);
    if (!record) MEM_FREE(copy);
    SetId(result, record, before);
}

void F_HttpPostString(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    g_HttpUsed = true;
    RValue_SetReal(result, -1);
    if (argc < 2) return;
    const char* url = KQGS(args, 0);
    const char* body = KQGS(args, 1);
    if (!HasHttpPrefix(url)) return;
    const int32_t before = Async_PeekRequestId();
    SetId(result, HTTP_Post(url, body ? body : "", HTTP_ResultToString, nullptr, nullptr), before);
}

void F_HttpRequest(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    g_HttpUsed = true;
    RValue_SetReal(result, -1);
    if (argc < 4) return;
    const char* url = KQGS(args, 0);
    const char* method = KQGS(args, 1);
    const int32_t headerMap = KQGIndex(args, 2);
    // Every string is a text body, the empty one too: reading "" as a number
    // would name buffer 0.
    const bool textBody = args[3].Kind() == VALUE_STRING;
    const int32_t bufferIndex = textBody ? -1 : KQGIndex(args, 3);

    int64_t contentLength = -1;
    bool headersValid = true;
    // Failing to build the headers does not end the call: the request is still made, with
    // headersValid false to tell HTTP_Request about it. From here on, each way out must free the
    // headers.
    char* headers = HTTP_HeadersFromMap(headerMap, &contentLength, &headersValid);
    if (!headers) headersValid = false;
    if (!HasHttpPrefix(url)) {
        MEM_FREE(headers);
        return;
    }
    const int32_t before = Async_PeekRequestId();
    HTTP_REQ_CONTEXT* record = nullptr;
    if (textBody) {
        const char* text = RValue_StringText(&args[3]);
        record = HTTP_Request(url, method ? method : "", headers, text ? text : "",
                              HTTP_ResultToString, nullptr, nullptr, -1, headersValid);
    } else {
        IBuffer* buffer = Buffer_Get(bufferIndex);
        if (!buffer) {
            MEM_FREE(headers);
            return;
        }
        // The position only chooses the direction, sending or receiving; the bytes sent still
        // start at 0. With 4 used bytes, a Content-Length of 10 sends 4 and one of 2 sends 2.
        // Without that header, the bytes "ab", zero, "c" send 2.
        if (buffer->m_position != 0) {
            // The body never reads past what was written into the buffer.
            const int32_t end = buffer->m_usedSize < buffer->m_size ? buffer->m_usedSize : buffer->m_size;
            const size_t used = end > 0 ? static_cast<size_t>(end) : 0;
            size_t length = 0;
            if (contentLength >= 0)
                length = static_cast<uint64_t>(contentLength) < used ? static_cast<size_t>(contentLength) : used;
            else if (buffer->m_data)
                length = strnlen(reinterpret_cast<const char*>(buffer->m_data), used);
            record = HTTP_Request(url, method ? method : "", headers,
                                  buffer->m_data ? buffer->m_data : reinterpret_cast<const uint8_t*>(""),
                                  HTTP_ResultToString, nullptr, nullptr,
                                  static_cast<int64_t>(length), headersValid);
        } else {
            // The target names the buffer by index and generation, not by pointer, since the
            // buffer may be deleted and its index reused before the reply comes.
            auto* target = static_cast<HttpBufferTarget*>(MEM_ALLOC(sizeof(HttpBufferTarget)));
            if (target) {
                target->bufferIndex = bufferIndex;
                target->bufferGeneration = Buffer_Generation(bufferIndex);
                record = HTTP_Request(url, method ? method : "", headers, nullptr,
                                      HTTP_ResultToBuffer, HTTP_FreeUserData, target, 0,
                                      headersValid);
                if (!record) MEM_FREE(target);
            }
        }
    }
    MEM_FREE(headers);
    SetId(result, record, before);
}

}  // namespace

void Http_InstallFileFunctions()
{
    FileHttpFunctions functions;
    functions.postString = F_HttpPostString;
    functions.get = F_HttpGet;
    functions.getFile = F_HttpGetFile;
    functions.request = F_HttpRequest;
    File_SetHttpFunctions(functions);
}
