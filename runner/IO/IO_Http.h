// The HTTP and HTTPS client: each request runs on a worker thread of its own
// with its own libcurl easy handle, at most kHttpMaxWorkers at a time; the
// rest wait in the request list and start oldest first as workers end. A
// request is an asynchronous request record (IO_Async.h) whose result map
// reaches game code in Other event 62.
//
// Transfers: HTTP/1.1 only (header names keep their case), redirects
// followed (http and https only), no "Expect: 100-continue", certificate and
// host-name checks always on against the system's CA store, a connect
// time-out and a total time-out so every request ends, the proxy taken from
// the environment as libcurl does but never for this machine's addresses
// (127.0.0.0/8, ::1, "localhost"), whatever no_proxy says, and the request's
// own headers never in a proxy's CONNECT, the user agent "Orvanta HTTP". A
// URL with the http scheme and port 443 is opened with TLS.
//
// Outcome of a request:
//   - a reply: "http_status" is the server's status, "response_headers" the
//     index of a map of the reply's header fields (the first of repeated
//     names wins), valid only while the event runs;
//   - no reply (connect, send or read failure, time-out, refusal of a bad
//     header or method): "http_status" 0, "response_headers" -1, "status" -1,
//     and the error text is logged as "HttpError:%s\n" on the debug console
//     once the worker has ended.
// Sizes: the response grows by half as it arrives, never past
// kHttpMaxResponseSize (a larger reply fails); a server's Content-Length
// above that counts as unknown and sizes the first block only up to
// kHttpPreallocLimit.
//
// Threads: the starters, the reaper and the result callbacks run on the main
// thread. A worker owns its transfer and writes only its record's buffer,
// capacity, received count, content length, state, status, error text and
// collected header lines; the main thread reads the atomics while it runs and
// the rest only after the worker has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "IO/IO_Async.h"

class CThread;

constexpr int kHttpMaxWorkers = 8;
constexpr size_t kHttpInitialBuffer = 0x20000;
constexpr size_t kHttpMaxResponseSize = size_t{256} << 20;
constexpr size_t kHttpPreallocLimit = size_t{16} << 20;
constexpr size_t kHttpMaxBodySize = size_t{256} << 20;
constexpr size_t kHttpErrorTextSize = 512;
constexpr size_t kHttpPathSize = 1024;  // http_get_file's save-area path
extern const char kHttpUserAgent[];     // "Orvanta HTTP"

// States of an HTTP record besides 1, 3 and 7.
constexpr int32_t HTTP_STATE_OPENED = 5;        // GET, POST, or a full request with "GET"
constexpr int32_t HTTP_STATE_POST_OPENING = 6;  // full request with "POST"
constexpr int32_t HTTP_STATE_WAIT_POST = 8;     // waiting for a free worker
constexpr int32_t HTTP_STATE_WAIT_GET = 9;
constexpr int32_t HTTP_STATE_WAIT_REQUEST = 10;

enum HttpWorkerKind : int32_t {
    HTTP_WORKER_GET = 0,
    HTTP_WORKER_POST = 1,
    HTTP_WORKER_REQUEST = 2,
};

// One received header line, kept by the worker until the main thread moves
// it into the record's headers map.
struct HttpHeaderLine {
    HttpHeaderLine* next;
    char* name;   // memory-manager texts
    char* value;
};

// One HTTP request over libcurl.
class HTTP_REQ_CONTEXT_CURL : public HTTP_REQ_CONTEXT {
public:
    HTTP_REQ_CONTEXT_CURL(const char* url, AsyncProcessFn process, AsyncCleanupFn cleanup,
                          void* userData, HttpWorkerKind kind);
    ~HTTP_REQ_CONTEXT_CURL() override;
    void Delete() override;

    HttpWorkerKind kind;
    uint8_t* body = nullptr;  // bytes to send (memory-manager block), or null
    size_t bodyLength = 0;
    char* errorText = nullptr;   // kHttpErrorTextSize bytes once a failure happened
    const char* refusal = nullptr;  // why the request is not sent at all (static text)
    bool replied = false;        // a response status arrived and the transfer completed
    // Header lines of the final response, in arrival order.
    HttpHeaderLine* headerLines = nullptr;
    HttpHeaderLine** headerTail = &headerLines;
    // Links of the list of requests waiting for a worker (main thread).
    HTTP_REQ_CONTEXT_CURL* waitPrev = nullptr;
    HTTP_REQ_CONTEXT_CURL* waitNext = nullptr;
    bool waiting = false;
    // Made while an HttpPlainOnlyToLoopback lived: every hop is checked.
    bool plainOnlyToLoopback = false;
    std::string resolve;  // the settings' resolver entries when it was made
};

// A request with its own method and header text.
class HTTP_REQ_CONTEXT_FULL : public HTTP_REQ_CONTEXT_CURL {
public:
    HTTP_REQ_CONTEXT_FULL(const char* url, const char* method, const char* headerText,
                          AsyncProcessFn process, AsyncCleanupFn cleanup, void* userData);
    ~HTTP_REQ_CONTEXT_FULL() override;
    void Delete() override;

    char* method = nullptr;
    char* headerText = nullptr;
};

// ---- starters (main thread) ------------------------------------------------------------
//
// Each makes a record at the head of the list and starts its worker, or
// leaves it waiting (state 8, 9 or 10) while all workers are busy. Null
// when libcurl cannot be set up (a debug-console line; no record, no id used)
// or when the record could not be started (removed again; no event comes).

HTTP_REQ_CONTEXT* HTTP_Get(const char* url, AsyncProcessFn process, AsyncCleanupFn cleanup,
                           void* userData);
// POST of form data: "Content-Type: application/x-www-form-urlencoded" and
// the text as the body.
HTTP_REQ_CONTEXT* HTTP_Post(const char* url, const char* bodyText, AsyncProcessFn process,
                            AsyncCleanupFn cleanup, void* userData);
// A request with its own method and CR LF separated header lines. The body
// (may be null) is bodyLength bytes, or, for a negative length, the text up to
// its first zero byte. With headersValid false (a header that
// HTTP_HeadersFromMap refused), or a method or header text that is not a
// valid token or field, the request is made but never sent: it is delivered
// as having no reply.
HTTP_REQ_CONTEXT* HTTP_Request(const char* url, const char* method, const char* headerText,
                               const void* body, AsyncProcessFn process, AsyncCleanupFn cleanup,
                               void* userData, int64_t bodyLength, bool headersValid = true);

// Starts the record's worker when fewer than kHttpMaxWorkers run and returns
// true; returns false (record untouched) when all are busy. When the thread
// cannot be made: a debug-console line for "Create Http Thread", the clean-up
// callback, the record removed, and true.
bool HTTP_StartThread(HTTP_REQ_CONTEXT* record, HttpWorkerKind kind);
// At the start of every asynchronous stage: each worker that has ended is
// joined, its record gets its status and headers (or loses its headers map
// when no reply came), "HttpError:%s\n" is logged when it failed and HTTP was
// used, and it is marked finished (state 7). Then waiting requests start,
// oldest first, while workers are free.
void HTTP_ReapThreads();
// Starts the oldest waiting request; false when none waits or no worker is
// free.
bool HTTP_StartPending();
// Number of workers running now.
int32_t HTTP_RunningWorkers();
// Ends every transfer at once and joins the workers (their records finish
// as failed). End of the run and tests.
void HTTP_StopWorkers();

// "%s: %s\n" (operation, message) on the debug console.
void HTTP_ReportError(const char* message, const char* operation);
// The same text into the record's error text (cut to kHttpErrorTextSize).
void HTTP_SetRequestError(HTTP_REQ_CONTEXT_CURL* record, const char* message,
                          const char* operation);

// Set by every HTTP built-in: enables the "HttpError" lines.
extern bool g_HttpUsed;

// Time-outs in milliseconds (10 s to connect, 60 s in all). Tests shorten
// them, and may name addresses for host names ("host:port:address", comma
// separated, libcurl's resolver entries) so that a name reaches a server of
// theirs on this machine and no name is looked up.
struct HttpSettings {
    int32_t connectTimeoutMs = 10000;
    int32_t totalTimeoutMs = 60000;
    std::string resolve;
};
void Http_SetSettings(const HttpSettings& settings);
const HttpSettings& Http_GetSettings();

// ---- plain http only to this machine -------------------------------------------------------

// Whether the URL, parsed as a transfer parses it, names this machine: an
// IPv4 address of 127.0.0.0/8, the IPv6 address ::1, or "localhost" (which
// libcurl answers itself). False for a URL with user-info (whose host is
// what follows the "@", whatever comes before it) or one that cannot be
// parsed. A name that merely begins "127." is a name like any other.
bool Http_IsLoopbackUrl(const char* url);

// While one lives (main thread), the requests made keep plain http to this
// machine: before anything is sent to a hop (the URL, then the target of
// each redirect), the hop may hold no user-info and, with the http scheme,
// must pass Http_IsLoopbackUrl; a hop that does not, or a redirect with more
// than one Location (libcurl would follow the first), ends the request as
// one without a reply ("HttpError" names the refused host). Since this
// machine is never reached through a proxy, plain http then never goes
// through one. For a client whose requests carry credentials.
class HttpPlainOnlyToLoopback {
public:
    HttpPlainOnlyToLoopback();
    ~HttpPlainOnlyToLoopback();
    HttpPlainOnlyToLoopback(const HttpPlainOnlyToLoopback&) = delete;
    HttpPlainOnlyToLoopback& operator=(const HttpPlainOnlyToLoopback&) = delete;
    static bool Active();  // one lives now
};

// The URL a transfer opens for this text: white space trimmed at both ends,
// bytes that may not stand in a URL escaped as %XX (escapes already there
// kept), and the https scheme for the http scheme with port 443. A memory-
// manager text; null when the URL cannot be parsed.
char* Http_TransferUrl(const char* url);

// ---- result callbacks of the built-ins (each returns 62) ---------------------------------------

// "id", "url", "result" (the body as text, up to its first zero byte),
// "http_status", "response_headers", "status" (0 when a byte arrived, else -1).
int HTTP_ResultToString(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex);
// The user data is the full save-area path (a memory-manager text): the body
// is written there as the whole file (atomically, its folder made) when a
// reply came. "result" is the path, "status" 0 when the file was written.
int HTTP_ResultToFile(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex);
// The user data is an HttpBufferTarget: the body is copied into that buffer
// at its position (growing it to fit) and the position moves past it (to 0
// when nothing came). "result" is the position, "contentLength" and
// "sizeDownloaded" the bytes received.
int HTTP_ResultToBuffer(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex);
struct HttpBufferTarget {
    // Looked up again at delivery: the buffer may be gone, or its slot reused.
    int32_t bufferIndex;
    uint32_t bufferGeneration;
};
// Clean-up of the built-ins' records: frees the user data block.
int HTTP_FreeUserData(HTTP_REQ_CONTEXT* record);

// The header text of a map: "name: value\r\n" for every entry, in the map's
// order; strings as they are, numbers and bools in their text form, other
// kinds skipped. *contentLength (when given) receives the integer value of
// the entry named exactly "Content-Length", else -1. A name or value holding
// CR or LF, or a name that is not a token, makes *valid false. A memory-
// manager text the caller frees ("" for a missing map); under "DsMutex".
char* HTTP_HeadersFromMap(int32_t mapIndex, int64_t* contentLength, bool* valid);
