/*
 * Runs HTTP and HTTPS requests with libcurl on a small set of worker threads and turns their
 * outcomes into result maps. A starter builds a record holding its own copies of the request, and
 * the record either gets a worker or joins a waiting list. On the worker, RunTransfer performs the
 * blocking transfer while libcurl's callbacks fill the record with headers and body. Back on the
 * main thread, HTTP_ReapThreads joins ended workers, finishes their records and starts waiting
 * ones, so it has to be called again and again for queued requests to move. The worker table and
 * the waiting list belong to the main thread, and a running worker is reached through its record
 * and the atomic g_abortAll. The result callbacks read a record once its worker has been joined.
 */
#include "IO/IO_Http.h"

#include <curl/curl.h>
#include <strings.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Buffer/Buffer_Core.h"
#include "Buffer/Buffer_Table.h"
#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "IO/IO_HttpHosts.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSCommon.h"
#include "Support/Support_DSPool.h"
#include "Thread/Platform_Thread.h"

// Sent by every transfer unless a full request brings its own User-Agent line: HeaderList passes
// that line on, and libcurl then uses it in place of this one.
const char kHttpUserAgent[] = "Orvanta HTTP";
// While this is false, FinishRecord keeps the error text of a failed request off the debug
// console; the text still stays in the record.
bool g_HttpUsed = false;

namespace {

// The slot owns the thread, which is deleted after it has been joined, but merely borrows the
// record. The record must therefore outlive its worker: the worker writes to it, and FinishRecord
// is called on it after the join.
struct WorkerSlot {
    CThread* thread;
    HTTP_REQ_CONTEXT_CURL* record;
};

// Main thread only.
WorkerSlot g_workers[kHttpMaxWorkers];
// Slots 0 to g_workerCount - 1 are in use with no gaps; new workers go in at the end, and
// HTTP_ReapThreads fills a hole with the last slot.
int32_t g_workerCount = 0;
bool g_curlReady = false;
HttpSettings g_settings;
// Requests waiting for a worker, oldest first, linked through the records
// themselves: putting a request on the list cannot fail.
HTTP_REQ_CONTEXT_CURL* g_waitHead = nullptr;
// Null exactly when g_waitHead is null. Keeping the tail lets Enqueue append without walking the
// list, which preserves the oldest-first order.
HTTP_REQ_CONTEXT_CURL* g_waitTail = nullptr;

// Read by every running transfer: set to end them all at once.
std::atomic<bool> g_abortAll{false};



bool IsTokenChar(unsigned char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    // The test for zero is needed because strchr also finds the terminating zero of its string, so
    // a zero byte would otherwise count as a token character.
    return c != 0 && strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(const char* text, size_t length)
{
    // An empty name is no token, so a header line such as ": value" is turned down by the callers
    // of this check.
    if (length == 0) return false;
    for (size_t i = 0; i < length; ++i)
        if (!IsTokenChar(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// Compares a run of `length` bytes, which needs no terminating zero, with a zero-terminated text.
// Only ASCII letters are folded, so the result does not depend on the locale, as suits header
// names.
bool EqualNoCase(const char* a, size_t length, const char* b)
{
    if (strlen(b) != length) return false;
    for (size_t i = 0; i < length; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// A decimal size of at most `limit`; -1 for anything else.
int64_t ParseSize(const char* text, size_t length, uint64_t limit)
{
    while (length && IsSpace(*text)) ++text, --length;
    while (length && IsSpace(text[length - 1])) --length;
    if (length == 0) return -1;
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        // For "42" the value goes 0, 4, 42. With a limit of 40 the second digit takes it past the
        // limit and the result is -1, the same answer as for text that is not a number.
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > limit) return -1;
    }
    return static_cast<int64_t>(value);
}

// Leaves the list empty and ready for use: headerTail points at the link the next line is to be
// stored in, which for an empty list is headerLines itself. Without that reset OnHeader would
// write through a pointer into a freed line.
void FreeHeaderLines(HTTP_REQ_CONTEXT_CURL* record)
{
    for (HttpHeaderLine* line = record->headerLines; line;) {
        HttpHeaderLine* next = line->next;
        MEM_FREE(line->name);
        MEM_FREE(line->value);
        MEM_FREE(line);
        line = next;
    }
    record->headerLines = nullptr;
    record->headerTail = &record->headerLines;
}

// The record must not be on the list already, since its links are overwritten. It is linked both
// ways so that Dequeue can take it out from any position.
void Enqueue(HTTP_REQ_CONTEXT_CURL* record)
{
    record->waitPrev = g_waitTail;
    record->waitNext = nullptr;
    if (g_waitTail) g_waitTail->waitNext = record;
    else g_waitHead = record;
    g_waitTail = record;
    record->waiting = true;
}

// Does nothing for a record that is not waiting, so the destructor can call it for every record. A
// missing neighbour means the record was the head or the tail, and then that end of the list is
// moved instead.
void Dequeue(HTTP_REQ_CONTEXT_CURL* record)
{
    if (!record->waiting) return;
    if (record->waitPrev) record->waitPrev->waitNext = record->waitNext;
    else g_waitHead = record->waitNext;
    if (record->waitNext) record->waitNext->waitPrev = record->waitPrev;
    else g_waitTail = record->waitPrev;
    record->waitPrev = record->waitNext = nullptr;
    record->waiting = false;
}

// Every starter calls this before making a record, so libcurl's global set-up is done on the main
// thread before the first worker uses the library. After a failure g_curlReady stays false, and
// the next request tries again.
bool CurlReady()
{
    if (g_curlReady) return true;
    const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) {
        HTTP_ReportError(curl_easy_strerror(code), "InternetOpen");
        return false;
    }
    g_curlReady = true;
    return true;
}

// ---- URLs ---------------------------------------------------------------------------------

// The URL with white space trimmed at both ends and every byte that may not
// stand in a URL (controls, space, non-ASCII and "\"<>\\^`{|}") escaped as
// %XX; "%" itself is kept, so escapes already made stay as they are.
char* CanonicalUrl(const char* text)
{
    if (!text) return nullptr;
    size_t begin = 0, end = strlen(text);
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    // Control bytes, zero included, are caught by the first comparison, so strchr is never asked
    // for a zero byte, which it would find at the end of its string.
    auto escaped = [](unsigned char c) {
        return c <= ' ' || c >= 0x7F || strchr("\"<>\\^`{|}", c) != nullptr;
    };
    // First pass: count the bytes of the result, three for an escaped byte and one for the others.
    // For "a b" that is 1 + 3 + 1 = 5, the length of "a%20b". The second pass must use the same
    // test, or it would write past the block.
    size_t length = 0;
    for (size_t i = begin; i < end; ++i)
        length += escaped(static_cast<unsigned char>(text[i])) ? 3 : 1;
    char* out = static_cast<char*>(MEM_ALLOC_NOCLEAR(length + 1));
    if (!out) return nullptr;
    static const char hex[] = "0123456789ABCDEF";
    char* o = out;
    for (size_t i = begin; i < end; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (escaped(c)) {
            *o++ = '%';
            *o++ = hex[c >> 4];
            *o++ = hex[c & 15];
        } else {
            *o++ = static_cast<char>(c);
        }
    }
    *o = '\0';
    // The caller frees the text. A null result means a null input or no memory; a text of nothing
    // but white space gives an empty string.
    return out;
}

// ---- the transfer (worker thread) --------------------------------------------------------------

struct Transfer {
    // Borrowed from RunTransfer's caller. The Transfer itself lives on RunTransfer's stack and is
    // handed to OnBody and OnHeader as their context, so what they note here explains a failure
    // once curl_easy_perform has returned.
    HTTP_REQ_CONTEXT_CURL* record;
    CURL* easy = nullptr;
    bool sawStatus = false;   // a response status line arrived
    bool tooLarge = false;    // the body passed kHttpMaxResponseSize
    char refusedHop[256] = {};  // a redirect HttpPlainOnlyToLoopback refused
};

// At the end of a redirect's headers: whether the request may follow its
// Location (resolved against the URL it answered, as libcurl resolves it)
// under the rule. libcurl follows the first Location that is not empty, so
// a response with more than one is refused: the rule is judged on the hop
// the transfer would really take, never on another header.
bool RedirectAllowed(Transfer* transfer)
{
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    // Only a 3xx response can send the transfer on to another address; the headers of a 200 or a
    // 404 pass, whatever Location they carry.
    if (status < 300 || status > 399) return true;
    const char* location = nullptr;
    int locations = 0;
    for (const HttpHeaderLine* line = transfer->record->headerLines; line; line = line->next)
        if (strcasecmp(line->name, "Location") == 0) {
            location = line->value;
            ++locations;
        }
    if (locations > 1) {
        snprintf(transfer->refusedHop, sizeof transfer->refusedHop, "a redirect with %d Location headers is refused",
                 locations);
        return false;
    }
    if (!location || !location[0]) return true;
    char* current = nullptr;
    curl_easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_URL, &current);
    CURLU* target = curl_url();
    if (!target) return false;
    const bool parsed =
        current && curl_url_set(target, CURLUPART_URL, current, 0) == CURLUE_OK &&
        curl_url_set(target, CURLUPART_URL, location, CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK;
    if (parsed) Http_HopRefusal(target, transfer->refusedHop, sizeof transfer->refusedHop);
    else snprintf(transfer->refusedHop, sizeof transfer->refusedHop, "a redirect that cannot be parsed is refused");
    curl_url_cleanup(target);
    // An empty refusedHop means that the hop is allowed. The text is filled at most once per
    // transfer, since a refusal makes OnHeader end it.
    return transfer->refusedHop[0] == '\0';
}

// The hosts no transfer reaches through a proxy: this machine's (a proxy
// would carry the request, headers and all, in clear to another machine,
// whose own loopback it would reach), then the user's no_proxy list (read
// as libcurl reads it), which still holds for the others. "*" alone means
// no proxy for any host.
std::string NoProxyList()
{
    const char* user = getenv("no_proxy");
    if (!user) user = getenv("NO_PROXY");
    if (user && strcmp(user, "*") == 0) return "*";
    std::string list = "localhost,127.0.0.0/8,::1";
    if (user && user[0]) list += std::string(",") + user;
    return list;
}

// Makes room for at least `need` bytes, growing by half to keep the number of reallocations low:
// from 1000, a need of 1200 gives 1500 and a need of 2000 gives 2000. The capacity never passes
// kHttpMaxResponseSize + 1, the largest body and its spare byte. The record's fields change only
// on success.
bool Reserve(HTTP_REQ_CONTEXT_CURL* record, size_t need)
{
    if (need <= record->capacity) return true;
    size_t grown = record->capacity + record->capacity / 2;
    if (grown < need) grown = need;
    if (grown > kHttpMaxResponseSize + 1) grown = kHttpMaxResponseSize + 1;
    if (grown < need) return false;
    auto* block = static_cast<uint8_t*>(MEM_REALLOC(record->buffer, grown));
    if (!block) return false;
    record->buffer = block;
    record->capacity = grown;
    return true;
}

// libcurl calls this for each piece of the body. Returning a number other than the bytes it
// offered makes libcurl end the transfer with a write error, so the 0 returned below is how a
// transfer is stopped from here.
size_t OnBody(char* data, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    HTTP_REQ_CONTEXT_CURL* record = transfer->record;
    if (size != 0 && count > SIZE_MAX / size) return 0;
    const size_t bytes = size * count;
    // Relaxed order is enough because this worker is the one that writes the count during the
    // transfer.
    const size_t received = record->received.load(std::memory_order_relaxed);
    // Subtracting from the limit instead of adding to the count avoids overflow; the difference
    // cannot go below zero, since received never passes the limit.
    if (bytes > kHttpMaxResponseSize - received) {
        transfer->tooLarge = true;
        return 0;
    }
    // One spare byte keeps room for the zero that ends the text form.
    if (!Reserve(record, received + bytes + 1)) {
        transfer->tooLarge = true;
        return 0;
    }
    if (bytes) memcpy(record->buffer + received, data, bytes);
    // Stored after the bytes are in place, so the count never covers bytes that have not been
    // copied yet.
    record->received.store(received + bytes);
    return bytes;
}

// libcurl hands over one complete header line per call, without a terminating zero, so everything
// below works with lengths. A status line starts a new set of headers, an empty line ends it, and
// the others are parsed. Lines that cannot be used are answered with `bytes`, since any other
// number would end the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    HTTP_REQ_CONTEXT_CURL* record = transfer->record;
    if (size != 0 && count > SIZE_MAX / size) return 0;
    const size_t bytes = size * count;
    size_t length = bytes;
    while (length && (data[length - 1] == '\r' || data[length - 1] == '\n')) --length;

    if (length >= 5 && memcmp(data, "HTTP/", 5) == 0) {
        // A new response (after an interim one or a redirect): only the
        // headers of the last one count.
        transfer->sawStatus = true;
        FreeHeaderLines(record);
        record->contentLength = -1;
        return bytes;
    }
    if (length == 0) {
        // End of this response's headers: a redirect the rule refuses ends
        // the transfer before libcurl follows it.
        if (record->plainOnlyToLoopback && !RedirectAllowed(transfer)) return 0;
        const int64_t expected = record->contentLength.load();
        if (expected >= 0) {
            // Reserves the announced size at once to spare OnBody repeated growth, but no more
            // than kHttpPreallocLimit, because the length is merely the server's word. A failure
            // here is ignored: OnBody asks again for what it really needs.
            size_t want = static_cast<size_t>(expected) + 1;
            if (want > kHttpPreallocLimit) want = kHttpPreallocLimit;
            if (want > record->capacity) Reserve(record, want);
        }
        record->state = ASYNC_STATE_PROGRESS;
        return bytes;
    }
    // A folded continuation line has no name of its own: passed over.
    if (IsSpace(data[0])) return bytes;
    const char* colon = static_cast<const char*>(memchr(data, ':', length));
    if (!colon) return bytes;
    const size_t nameLength = static_cast<size_t>(colon - data);
    if (!IsToken(data, nameLength)) return bytes;
    // The value is trimmed by moving its ends, so "Name:  abc " gives "abc", and a header without
    // a value gives an empty text that is still kept.
    const char* value = colon + 1;
    size_t valueLength = length - nameLength - 1;
    while (valueLength && IsSpace(*value)) ++value, --valueLength;
    while (valueLength && IsSpace(value[valueLength - 1])) --valueLength;

    // contentLength goes back to -1 at each status line and also becomes -1 for a value that is no
    // number or is above the limit. In these cases nothing is reserved ahead and the body grows
    // piece by piece.
    if (EqualNoCase(data, nameLength, "Content-Length"))
        record->contentLength = ParseSize(value, valueLength, kHttpMaxResponseSize);

    auto* line = static_cast<HttpHeaderLine*>(MEM_ALLOC(sizeof(HttpHeaderLine)));
    if (!line) return bytes;
    line->name = Mem_CopyBytes(data, nameLength);
    line->value = Mem_CopyBytes(value, valueLength);
    line->next = nullptr;
    if (!line->name || !line->value) {
        MEM_FREE(line->name);
        MEM_FREE(line->value);
        MEM_FREE(line);
        return bytes;
    }
    *record->headerTail = line;
    // The tail moves to the link inside the new line, so the next header is stored behind it and
    // the lines keep the order in which they arrived.
    record->headerTail = &line->next;
    return bytes;
}

// libcurl calls this regularly during a transfer, even while no data flows, and a nonzero result
// ends it with CURLE_ABORTED_BY_CALLBACK. That is how HTTP_StopWorkers reaches a worker that is
// waiting for a silent server.
int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return g_abortAll.load() ? 1 : 0;
}

// The header lines of a full request for libcurl: every line of the text but
// Content-Length (libcurl sets it from the body that is really sent) and
// Expect (never sent). libcurl reads "Name:" as "drop my own header of that
// name", so a line with an empty value goes as "Name;", which it sends as
// the empty header the game asked for; an empty Host is left out, as a
// request without its host cannot reach a server.
curl_slist* HeaderList(const char* text, bool* hasContentType)
{
    curl_slist* list = nullptr;
    for (const char* next = text; next && *next;) {
        const char* start = next;
        const char* end = strstr(start, "\r\n");
        const size_t length = end ? static_cast<size_t>(end - start) : strlen(start);
        next = end ? end + 2 : start + length;
        if (length == 0) continue;
        const char* colon = static_cast<const char*>(memchr(start, ':', length));
        // Without a colon the whole line counts as the name and the value as empty.
        const size_t nameLength = colon ? static_cast<size_t>(colon - start) : length;
        if (EqualNoCase(start, nameLength, "Content-Length") || EqualNoCase(start, nameLength, "Expect"))
            continue;
        size_t valueStart = colon ? nameLength + 1 : length;
        while (valueStart < length && IsSpace(start[valueStart])) ++valueStart;
        const bool emptyValue = valueStart == length;
        if (emptyValue && EqualNoCase(start, nameLength, "Host")) continue;
        if (EqualNoCase(start, nameLength, "Content-Type")) *hasContentType = true;
        // For an empty value the name and one more byte are copied, and that byte is then
        // overwritten with ";". "X-Empty:  " has a name of 7 bytes, so 8 are copied and the result
        // is "X-Empty;".
        char* copy = emptyValue ? Mem_CopyBytes(start, nameLength + 1) : Mem_CopyBytes(start, length);
        if (!copy) continue;
        if (emptyValue) copy[nameLength] = ';';
        // curl_slist_append returns null on failure and leaves the list as it was, so the result
        // is checked before it replaces `list`; otherwise the lines gathered so far would be lost.
        // It copies the text, so ours can be freed straight away.
        if (curl_slist* grown = curl_slist_append(list, copy)) list = grown;
        MEM_FREE(copy);
    }
    return list;
}

// Which operation a failed transfer stopped in.
const char* FailedOperation(CURLcode code, const Transfer& transfer)
{
    switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return "InternetConnect";
    case CURLE_SEND_ERROR:
        return "HttpSendRequest";
    default:
        // Codes not listed above are sorted by progress: once a status line has arrived the
        // failure happened while reading, before that while sending.
        return transfer.sawStatus ? "InternetReadFile" : "HttpSendRequest";
    }
}

// Parses the URL the transfer opens: canonical form, and TLS for port 443.
CURLUcode CrackUrl(CURLU* parts, const char* url)
{
    char* canonical = CanonicalUrl(url);
    if (!canonical) return CURLUE_OUT_OF_MEMORY;
    // No default scheme is asked for, so a text without one, such as "example.org/a", is refused
    // by the parser.
    const CURLUcode set = curl_url_set(parts, CURLUPART_URL, canonical, 0);
    MEM_FREE(canonical);
    if (set != CURLUE_OK) return set;
    // Port 443 means TLS whatever the scheme says.
    char* scheme = nullptr;
    char* port = nullptr;
    curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(parts, CURLUPART_PORT, &port, 0);
    if (scheme && port && strcmp(scheme, "http") == 0 && strcmp(port, "443") == 0)
        curl_url_set(parts, CURLUPART_SCHEME, "https", 0);
    curl_free(scheme);
    curl_free(port);
    return CURLUE_OK;
}

// The handle is given to libcurl by reference and not copied, so `parts` must stay alive until the
// transfer is over; RunTransfer frees it after the easy handle.
bool SetUrl(CURL* easy, CURLU* parts, const char* url, HTTP_REQ_CONTEXT_CURL* record)
{
    const CURLUcode set = CrackUrl(parts, url);
    if (set != CURLUE_OK) {
        HTTP_SetRequestError(record, curl_url_strerror(set), "InternetConnect");
        return false;
    }
    curl_easy_setopt(easy, CURLOPT_CURLU, parts);
    return true;
}

// Performs the whole request on the worker thread and returns when it has ended. Success leaves
// replied and httpStatus set in the record, failure leaves an error text there. Setup failures
// skip the transfer but still reach the clean-up at the end.
bool RunTransfer(HTTP_REQ_CONTEXT_CURL* record)
{
    CURL* easy = curl_easy_init();
    CURLU* parts = curl_url();
    if (!easy || !parts) {
        HTTP_SetRequestError(record, "cannot make a transfer handle", "InternetConnect");
        curl_url_cleanup(parts);
        curl_easy_cleanup(easy);
        return false;
    }
    Transfer transfer{record};
    transfer.easy = easy;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    curl_slist* resolve = nullptr;
    bool ok = SetUrl(easy, parts, record->url, record);
    // Judges the first address, before any connection is made; later hops are judged by
    // RedirectAllowed as their headers end. The rule was noted in the record when it was
    // constructed, so a change made since then does not affect this request.
    if (ok && record->plainOnlyToLoopback) {
        char why[256];
        Http_HopRefusal(parts, why, sizeof why);
        if (why[0]) {
            HTTP_SetRequestError(record, why, "InternetConnect");
            ok = false;
        }
    }
    if (ok) {
        // Splits the comma-separated list of fixed host entries, passing over empty pieces: "x,,y"
        // gives "x" and "y". The list is the record's own copy, taken from the settings at
        // construction. libcurl does not copy the slist, so it is freed after the transfer.
        for (size_t start = 0; start < record->resolve.size();) {
            size_t end = record->resolve.find(',', start);
            if (end == std::string::npos) end = record->resolve.size();
            const std::string entry = record->resolve.substr(start, end - start);
            if (!entry.empty())
                if (curl_slist* grown = curl_slist_append(resolve, entry.c_str())) resolve = grown;
            start = end + 1;
        }
        if (resolve) curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve);
        // Proxies as the environment names them, never for this machine;
        // the request's own headers go only to the server, never in a
        // proxy's CONNECT.
        const std::string noProxy = NoProxyList();
        curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
        curl_easy_setopt(easy, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        // Keeps libcurl from using signals for its timeouts, which act on the whole process and do
        // not suit transfers on several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        // The twenty-first redirect makes the transfer fail, so a loop of redirects cannot keep a
        // worker busy until the total timeout.
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, kHttpUserAgent);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(g_settings.connectTimeoutMs));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(g_settings.totalTimeoutMs));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        // libcurl leaves the progress callback alone unless this is switched to 0, and without
        // that callback g_abortAll would have no effect.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);

        bool hasContentType = false;
        const bool sendsBody = record->kind != HTTP_WORKER_GET;
        if (record->kind == HTTP_WORKER_REQUEST) {
            auto* full = static_cast<HTTP_REQ_CONTEXT_FULL*>(record);
            const char* method = full->method ? full->method : "";
            // Other methods get no state of their own here: their record stays at
            // ASYNC_STATE_RUNNING until OnHeader reports progress.
            if (strcmp(method, "POST") == 0) record->state = HTTP_STATE_POST_OPENING;
            else if (strcmp(method, "GET") == 0) record->state = HTTP_STATE_OPENED;
            headers = HeaderList(full->headerText, &hasContentType);
            // A GET with a body does not take this branch: it goes out as a request with post
            // fields whose method is set back to "GET" below. A HEAD request is sent without its
            // body.
            if (strcmp(method, "GET") == 0 && record->bodyLength == 0) {
                curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            } else if (strcmp(method, "HEAD") == 0) {
                curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            } else {
                // POST, PUT and PATCH send a body even when it is empty, so the server sees a
                // length of 0. Another method such as DELETE gets one only when the game supplied
                // bytes.
                const bool withBody = record->bodyLength > 0 || strcmp(method, "POST") == 0 ||
                                      strcmp(method, "PUT") == 0 || strcmp(method, "PATCH") == 0;
                if (withBody) {
                    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                     static_cast<curl_off_t>(record->bodyLength));
                    // libcurl reads the body straight from the record without copying it. An empty
                    // text stands in for a missing body, because a null pointer would make libcurl
                    // ask a read callback for the data.
                    curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                                     record->body ? reinterpret_cast<const char*>(record->body) : "");
                }
                // Replaces just the method word; how the request is built still follows from the
                // options set above.
                if (strcmp(method, "POST") != 0) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method);
            }
        } else if (record->kind == HTTP_WORKER_POST) {
            headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
            hasContentType = true;
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(record->bodyLength));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                             record->body ? reinterpret_cast<const char*>(record->body) : "");
            record->state = HTTP_STATE_OPENED;
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            record->state = HTTP_STATE_OPENED;
        }
        // No body type but the caller's; never "Expect: 100-continue".
        if (sendsBody && !hasContentType)
            if (curl_slist* grown = curl_slist_append(headers, "Content-Type:")) headers = grown;
        // A name with nothing after the colon tells libcurl to leave that header out.
        if (curl_slist* grown = curl_slist_append(headers, "Expect:")) headers = grown;
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

        // Blocks until the transfer ends. OnHeader, OnBody and OnProgress run inside this call, on
        // this same thread.
        const CURLcode code = curl_easy_perform(easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // Any HTTP status counts as a reply, 404 and 500 included. A transfer that breaks off
        // after its status line does not, because its code is not CURLE_OK.
        if (code == CURLE_OK && status > 0) {
            record->replied = true;
            record->httpStatus = status > INT32_MAX ? INT32_MAX : static_cast<int32_t>(status);
        } else {
            ok = false;
            char message[CURL_ERROR_SIZE + 64];
            // The causes noted by our own callbacks come first, since libcurl would describe them
            // as a failed write and the real reason would be lost.
            if (transfer.tooLarge) {
                snprintf(message, sizeof message, "the response is larger than %zu bytes",
                         kHttpMaxResponseSize);
            } else if (transfer.refusedHop[0]) {
                snprintf(message, sizeof message, "the redirect: %s", transfer.refusedHop);
            } else if (code == CURLE_ABORTED_BY_CALLBACK) {
                snprintf(message, sizeof message, "the request was stopped");
            } else {
                snprintf(message, sizeof message, "%s",
                         errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
            }
            HTTP_SetRequestError(record, message, FailedOperation(code, transfer));
        }
    }
    // The easy handle goes first because it still refers to the URL handle, both lists and the
    // local error buffer.
    curl_easy_cleanup(easy);
    curl_url_cleanup(parts);
    curl_slist_free_all(headers);
    curl_slist_free_all(resolve);
    return ok;
}

uint32_t WorkerMain(CThread* thread)
{
    auto* record = static_cast<HTTP_REQ_CONTEXT_CURL*>(thread->UserData());
    return RunTransfer(record) ? 0 : UINT32_MAX;
}

// ---- finishing (main thread) ------------------------------------------------------------------

// The worker has ended (or never ran): the outcome goes into the record,
// which is then marked finished.
void FinishRecord(HTTP_REQ_CONTEXT_CURL* record)
{
    // Runs on the main thread after the join, so the record can be read without a lock. A request
    // without a complete reply ends with status 0 and no response headers, even when part of an
    // answer arrived; Replied relies on that 0.
    if (record->replied) {
        for (HttpHeaderLine* line = record->headerLines; line; line = line->next)
            record->AddResponseHeader(line->name, line->value);
    } else {
        record->httpStatus = 0;
        record->DropResponseHeaders();
    }
    FreeHeaderLines(record);
    if (record->errorText && g_HttpUsed) Console_Debug()->Output("HttpError:%s\n", record->errorText);
    record->state = ASYNC_STATE_FINISHED;
}

// Started also covers a refused request that was finished on the spot. Busy means that every slot
// is taken and the record may wait. After Failed the record still exists, and the caller has to
// remove it.
enum class StartResult { Started, Busy, Failed };

StartResult StartWorker(HTTP_REQ_CONTEXT_CURL* record)
{
    // Workers and waiting requests exist only from here on: from now the
    // asynchronous stage reaps them and its shutdown stops them.
    AsyncWorkerHooks workers;
    workers.reap = HTTP_ReapThreads;
    workers.stop = HTTP_StopWorkers;
    Async_SetWorkerHooks(workers);
    if (record->refusal) {
        // Never sent: it finishes at once, as a request without a reply.
        HTTP_SetRequestError(record, record->refusal, "HttpOpenRequest");
        FinishRecord(record);
        return StartResult::Started;
    }
    // Tested after the refusal, so a refused request neither needs a free worker nor has to wait
    // for one.
    if (g_workerCount >= kHttpMaxWorkers) return StartResult::Busy;
    // Set before the thread starts: the worker moves the state on by itself, and setting it
    // afterwards could overwrite a later state.
    record->state = ASYNC_STATE_RUNNING;
    CThread* thread = Mem_New<CThread>();
    if (!thread || !thread->Start(WorkerMain, record)) {
        const int error = thread ? static_cast<int>(thread->LastError()) : ENOMEM;
        HTTP_ReportError(strerror(error), "Create Http Thread");
        Mem_Delete(thread);
        return StartResult::Failed;
    }
    // There is room because the count was checked above and this table is changed on the main
    // thread alone.
    g_workers[g_workerCount++] = {thread, record};
    return StartResult::Started;
}

// Starts a new record, or leaves it waiting. Null when it had to be removed.
HTTP_REQ_CONTEXT* Launch(HTTP_REQ_CONTEXT_CURL* record, int32_t waitState)
{
    if (!record) return nullptr;
    switch (StartWorker(record)) {
    case StartResult::Started:
        return record;
    case StartResult::Busy:
        record->state = waitState;
        Enqueue(record);
        return record;
    case StartResult::Failed:
        break;
    }
    // This path does not itself call the record's cleanup, unlike HTTP_StartThread, where the
    // starter has long returned. The null result tells the starter's caller that no request
    // exists.
    HTTP_RemoveRequest(record);
    return nullptr;
}

// A method is a token; header lines are "name: value" with a token name and
// no lone CR or LF.
const char* CheckRequest(const char* method, const char* headerText, bool headersValid)
{
    // Returns null when the request may be sent, else a fixed text for the record's refusal, which
    // is never freed. The first problem found is the one reported.
    if (!headersValid) return "a header name or value holds a line break or is not valid";
    if (!method || !IsToken(method, strlen(method))) return "the method is not valid";
    for (const char* line = headerText; line && *line;) {
        const char* end = strstr(line, "\r\n");
        const size_t length = end ? static_cast<size_t>(end - line) : strlen(line);
        // Each line ends at the first CR LF pair, so a CR or LF still inside it stands alone.
        // Letting it through could make one header read as two on the other side.
        if (memchr(line, '\r', length) || memchr(line, '\n', length))
            return "a header line holds a line break";
        if (length) {
            const char* colon = static_cast<const char*>(memchr(line, ':', length));
            if (!colon || !IsToken(line, static_cast<size_t>(colon - line)))
                return "a header line is not valid";
        }
        line = end ? end + 2 : line + length;
    }
    return nullptr;
}

// Copies the body because the worker reads it after the starter has returned. A null or empty body
// is a success that leaves the record's body as it was.
bool CopyBody(HTTP_REQ_CONTEXT_CURL* record, const void* body, size_t length)
{
    if (!body || length == 0) return true;
    if (length > kHttpMaxBodySize) return false;
    record->body = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(length));
    if (!record->body) return false;
    memcpy(record->body, body, length);
    record->bodyLength = length;
    return true;
}

// A number for a result map: what a received count reads as.
double Count(size_t n) { return static_cast<double>(n); }

// True for any status a server sent; it says nothing about whether that status means success.
bool Replied(const HTTP_REQ_CONTEXT* record) { return record->httpStatus > 0; }

// The common entries of a result map.
CDS_Map* ResultMap(HTTP_REQ_CONTEXT* record)
{
    CDS_Map* map = Mem_New<CDS_Map>();
    if (!map) return nullptr;
    map->AddPair("id", record->id, nullptr);
    map->AddPair("url", 0, record->publicUrl ? record->publicUrl : "");
    return map;
}

// On success the map belongs to the table of maps and is known by its index. When the table does
// not take it, it is deleted here and the negative index is returned; a null map gives -1.
int32_t Publish(CDS_Map* map)
{
    if (!map) return -1;
    const int32_t index = DS_AddMap(map);
    if (index < 0) Mem_Delete(map);
    return index;
}

}  // namespace

// ---- records ----------------------------------------------------------------------------------

HTTP_REQ_CONTEXT_CURL::HTTP_REQ_CONTEXT_CURL(const char* urlText, AsyncProcessFn processFn,
                                             AsyncCleanupFn cleanupFn, void* data,
                                             HttpWorkerKind workerKind)
    : HTTP_REQ_CONTEXT(urlText, kHttpInitialBuffer, processFn, cleanupFn, data, false),
      kind(workerKind),
      plainOnlyToLoopback(HttpPlainOnlyToLoopback::Active()),
      resolve(g_settings.resolve)
{
}

// Taking the record off the waiting list comes first: a record removed while it waits would
// otherwise leave its neighbours, or the list's ends, pointing at freed memory.
HTTP_REQ_CONTEXT_CURL::~HTTP_REQ_CONTEXT_CURL()
{
    Dequeue(this);
    FreeHeaderLines(this);
    MEM_FREE(body);
    MEM_FREE(errorText);
    body = nullptr;
    errorText = nullptr;
}

void HTTP_REQ_CONTEXT_CURL::Delete() { Mem_Delete(this); }

// The method and the header text are copied, since the transfer may start long after the caller's
// texts are gone.
HTTP_REQ_CONTEXT_FULL::HTTP_REQ_CONTEXT_FULL(const char* urlText, const char* methodText,
                                             const char* headers, AsyncProcessFn processFn,
                                             AsyncCleanupFn cleanupFn, void* data)
    : HTTP_REQ_CONTEXT_CURL(urlText, processFn, cleanupFn, data, HTTP_WORKER_REQUEST),
      method(Mem_CopyText(methodText)),
      headerText(Mem_CopyText(headers))
{
}

HTTP_REQ_CONTEXT_FULL::~HTTP_REQ_CONTEXT_FULL()
{
    MEM_FREE(method);
    MEM_FREE(headerText);
    method = headerText = nullptr;
}

void HTTP_REQ_CONTEXT_FULL::Delete() { Mem_Delete(this); }

// ---- starters ------------------------------------------------------------------------------------

HTTP_REQ_CONTEXT* HTTP_Get(const char* url, AsyncProcessFn process, AsyncCleanupFn cleanup,
                           void* userData)
{
    if (!CurlReady()) return nullptr;
    return Launch(Mem_New<HTTP_REQ_CONTEXT_CURL>(url, process, cleanup, userData, HTTP_WORKER_GET),
                  HTTP_STATE_WAIT_GET);
}

HTTP_REQ_CONTEXT* HTTP_Post(const char* url, const char* bodyText, AsyncProcessFn process,
                            AsyncCleanupFn cleanup, void* userData)
{
    if (!CurlReady()) return nullptr;
    auto* record = Mem_New<HTTP_REQ_CONTEXT_CURL>(url, process, cleanup, userData, HTTP_WORKER_POST);
    if (!record) return nullptr;
    // A body that is not taken does not lose the request: the record is launched with a refusal
    // and finishes at once, so the game hears of the failure the same way as for other requests.
    if (!CopyBody(record, bodyText, bodyText ? strlen(bodyText) : 0))
        record->refusal = "the body is too large";
    return Launch(record, HTTP_STATE_WAIT_POST);
}

HTTP_REQ_CONTEXT* HTTP_Request(const char* url, const char* method, const char* headerText,
                               const void* body, AsyncProcessFn process, AsyncCleanupFn cleanup,
                               void* userData, int64_t bodyLength, bool headersValid)
{
    if (!CurlReady()) return nullptr;
    auto* record =
        Mem_New<HTTP_REQ_CONTEXT_FULL>(url, method, headerText, process, cleanup, userData);
    if (!record) return nullptr;
    record->refusal = CheckRequest(method, headerText, headersValid);
    size_t length = 0;
    // A negative bodyLength means that the body is a zero-terminated text to be measured;
    // otherwise the length is taken as given, so the body may hold zero bytes.
    if (body) length = bodyLength < 0 ? strlen(static_cast<const char*>(body)) : static_cast<size_t>(bodyLength);
    if (!record->refusal && !CopyBody(record, body, length)) record->refusal = "the body is too large";
    return Launch(record, HTTP_STATE_WAIT_REQUEST);
}

// False means that no worker was free and the record is untouched but for its kind. True means the
// matter is settled, which includes a failed start, after which the record has been cleaned up and
// removed; so the caller must not use the record after true.
bool HTTP_StartThread(HTTP_REQ_CONTEXT* record, HttpWorkerKind kind)
{
    auto* http = static_cast<HTTP_REQ_CONTEXT_CURL*>(record);
    http->kind = kind;
    switch (StartWorker(http)) {
    case StartResult::Busy:
        return false;
    case StartResult::Started:
        return true;
    case StartResult::Failed:
        break;
    }
    if (http->cleanup) http->cleanup(http);
    HTTP_RemoveRequest(http);
    return true;
}

// Takes the oldest waiting request. True means that one left the list, even if its thread could
// not be started, so a loop over this call ends when the list is empty or the slots are full.
bool HTTP_StartPending()
{
    if (g_workerCount >= kHttpMaxWorkers || !g_waitHead) return false;
    HTTP_REQ_CONTEXT_CURL* record = g_waitHead;
    Dequeue(record);
    record->state = ASYNC_STATE_RUNNING;
    HTTP_StartThread(record, record->kind);
    return true;
}

void HTTP_ReapThreads()
{
    for (int32_t i = 0; i < g_workerCount;) {
        WorkerSlot slot = g_workers[i];
        if (slot.thread->IsRunning()) {
            ++i;
            continue;
        }
        slot.thread->WaitForExit();
        Mem_Delete(slot.thread);
        // The last slot moves into the hole and `i` stays where it is, so the moved worker is
        // looked at next. The slot was copied out above because this line overwrites it.
        g_workers[i] = g_workers[--g_workerCount];
        FinishRecord(slot.record);
    }
    // Runs after the loop above, when the slots of ended workers are free, so several waiting
    // requests can start in one call.
    while (HTTP_StartPending()) {
    }
}

int32_t HTTP_RunningWorkers() { return g_workerCount; }

// Raises the flag first, so that all transfers wind down together while they are joined one by
// one. Requests still on the waiting list are not touched.
void HTTP_StopWorkers()
{
    g_abortAll = true;
    for (int32_t i = 0; i < g_workerCount; ++i) {
        g_workers[i].thread->WaitForExit();
        Mem_Delete(g_workers[i].thread);
        FinishRecord(g_workers[i].record);
    }
    g_workerCount = 0;
    // Lowered only after the last join; a worker that had not yet seen it would otherwise run on.
    // From here new requests can run again.
    g_abortAll = false;
}

void HTTP_ReportError(const char* message, const char* operation)
{
    Console_Debug()->Output("%s: %s\n", operation ? operation : "", message ? message : "");
}

// The text block is made on first use and reused, so a later message replaces an earlier one and a
// long one is cut to kHttpErrorTextSize. The worker calls this during its transfer, the main
// thread only for records that have no worker.
void HTTP_SetRequestError(HTTP_REQ_CONTEXT_CURL* record, const char* message, const char* operation)
{
    if (!record) return;
    if (!record->errorText) {
        record->errorText = static_cast<char*>(MEM_ALLOC(kHttpErrorTextSize));
        if (!record->errorText) return;
    }
    snprintf(record->errorText, kHttpErrorTextSize, "%s: %s\n", operation ? operation : "",
             message ? message : "");
}

// The resolve list is copied into each record as it is made, so a change does not reach existing
// requests. The timeouts are read when a transfer begins, so it does reach requests that are still
// waiting.
void Http_SetSettings(const HttpSettings& settings) { g_settings = settings; }
const HttpSettings& Http_GetSettings() { return g_settings; }

char* Http_TransferUrl(const char* url)
{
    CURLU* parts = curl_url();
    if (!parts) return nullptr;
    char* result = nullptr;
    char* text = nullptr;
    if (CrackUrl(parts, url) == CURLUE_OK && curl_url_get(parts, CURLUPART_URL, &text, 0) == CURLUE_OK)
        result = Mem_CopyText(text);
    curl_free(text);
    curl_url_cleanup(parts);
    return result;
}

// ---- result callbacks ---------------------------------------------------------------------------

int HTTP_ResultToString(HTTP_REQ_CONTEXT* record, void*, int32_t* mapIndex)
{
    CDS_Map* map = ResultMap(record);
    if (map) {
        const size_t received = record->received.load();
        const char* bytes = reinterpret_cast<const char*>(record->buffer);
        // The text ends at the first zero byte or at the received count, whichever comes first.
        // The count is needed as a bound because nothing in OnBody writes a zero after the body.
        const size_t length = bytes ? strnlen(bytes, received) : 0;
        RValue key = RValue_Undefined(), value = RValue_Undefined();
        RValue_SetString(&key, "result");
        RValue_SetStringLen(&value, bytes ? bytes : "", length);
        map->Add(&key, &value);
        RValue::Free(&key);
        RValue::Free(&value);
        map->AddPair("http_status", record->httpStatus, nullptr);
        map->AddPair("response_headers", record->responseHeaders, nullptr);
        // Status 0 means that a reply with a body arrived, so a 404 with an error page gives 0 and
        // a 204 without content gives -1. The code itself is in http_status.
        map->AddPair("status", Replied(record) && received > 0 ? 0 : -1, nullptr);
    }
    if (mapIndex) *mapIndex = Publish(map);
    return EVENT_OTHER_ASYNC_HTTP;
}

int HTTP_ResultToFile(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex)
{
    const char* path = static_cast<const char*>(userData);
    bool written = false;
    // A request that failed leaves any earlier file alone.
    if (path && Replied(record)) {
        const size_t received = record->received.load();
        written = LoadSave_WriteSaveFile(path, record->buffer ? record->buffer : reinterpret_cast<const uint8_t*>(""), received);
    }
    CDS_Map* map = ResultMap(record);
    if (map) {
        map->AddPair("result", 0, path ? path : "");
        map->AddPair("http_status", record->httpStatus, nullptr);
        map->AddPair("response_headers", record->responseHeaders, nullptr);
        // Here the status tells whether the file was written, so unlike HTTP_ResultToString an
        // empty reply can report 0.
        map->AddPair("status", written ? 0 : -1, nullptr);
    }
    if (mapIndex) *mapIndex = Publish(map);
    return EVENT_OTHER_ASYNC_HTTP;
}

int HTTP_ResultToBuffer(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex)
{
    const auto* target = static_cast<const HttpBufferTarget*>(userData);
    // The buffer may have been deleted, and its slot given to another one.
    IBuffer* buffer = target && Buffer_Generation(target->bufferIndex) == target->bufferGeneration
                          ? Buffer_Get(target->bufferIndex)
                          : nullptr;
    const size_t received = record->received.load();
    bool copied = false;
    double position = 0;
    if (buffer) {
        if (Replied(record) && received > 0) {
            // The body goes in at the buffer's current position. At position 10 with 5 bytes
            // received, end is 15: a buffer of 12 bytes is resized to 15, the used size rises to
            // at least 15, and the position ends at 15, which is also the map's result.
            const int64_t start = buffer->m_position < 0 ? 0 : buffer->m_position;
            const int64_t end = start + static_cast<int64_t>(received);
            if (end <= kBufferMaxSize && (end <= buffer->m_size || buffer->Resize(static_cast<int32_t>(end)))) {
                // m_data is read after the resize, which may have moved the block.
                memcpy(buffer->m_data + start, record->buffer, received);
                if (buffer->m_usedSize < end) buffer->m_usedSize = static_cast<int32_t>(end);
                buffer->Seek(0, static_cast<int32_t>(end));
                copied = true;
            }
        } else if (Replied(record)) {
            // An empty reply rewinds the buffer and copies nothing, so the result is position 0
            // with status -1.
            buffer->Seek(0, 0);
        }
        position = buffer->m_position;
    }
    CDS_Map* map = ResultMap(record);
    if (map) {
        map->AddPair("result", position, nullptr);
        map->AddPair("http_status", record->httpStatus, nullptr);
        map->AddPair("response_headers", record->responseHeaders, nullptr);
        map->AddPair("contentLength", Count(received), nullptr);
        map->AddPair("sizeDownloaded", Count(received), nullptr);
        map->AddPair("status", copied ? 0 : -1, nullptr);
    }
    if (mapIndex) *mapIndex = Publish(map);
    return EVENT_OTHER_ASYNC_HTTP;
}

// A cleanup for requests whose user data is a single memory-manager block. Clearing the pointer
// keeps a second call from freeing the same block again.
int HTTP_FreeUserData(HTTP_REQ_CONTEXT* record)
{
    if (!record) return 0;
    MEM_FREE(record->userData);
    record->userData = nullptr;
    return 0;
}

// ---- header maps --------------------------------------------------------------------------------

namespace {

// The text of a header value, or null for a kind that makes no header.
const char* ValueText(const RValue* value, TextBuilder* builder)
{
    switch (value->Kind()) {
    case VALUE_STRING:
        return RValue_StringText(value);
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
        // The number is turned into text from a copy, so the map's own entry stays unchanged. The
        // text belongs to the builder, so the caller must be done with it before freeing the
        // builder.
        RValue plain = *value;
        plain.kind = value->Kind();
        RValue_GetText(builder, &plain);
        return TextBuilder_Text(builder);
    }
    default:
        return nullptr;
    }
}

// Every negative number becomes -1, the same answer as for a value that gives no length, so a
// caller has one value to test for.
int64_t ContentLengthOf(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: {
        const int64_t n = Real_ToInt64(value->val);
        return n < 0 ? -1 : n;
    }
    case VALUE_INT32:
        return value->v32 < 0 ? -1 : value->v32;
    case VALUE_INT64:
        return value->v64 < 0 ? -1 : value->v64;
    case VALUE_STRING: {
        const char* text = RValue_StringText(value);
        return text ? ParseSize(text, strlen(text), INT64_MAX) : -1;
    }
    default:
        return -1;
    }
}

}  // namespace

char* HTTP_HeadersFromMap(int32_t mapIndex, int64_t* contentLength, bool* valid)
{
    if (contentLength) *contentLength = -1;
    if (valid) *valid = true;
    // Held across both passes: the block is sized in the first and filled in the second, so an
    // entry added or lengthened between them would overrun it.
    DSLockGuard lock;
    CDS_Map* map = DSMap_Get(mapIndex);
    // Two passes over the map: the size, then the text.
    size_t size = 1;
    bool ok = true;
    for (int pass = 0; pass < 2; ++pass) {
        char* text = nullptr;
        char* cursor = nullptr;
        if (pass == 1) {
            text = static_cast<char*>(MEM_ALLOC_NOCLEAR(size));
            if (!text) return nullptr;
            cursor = text;
        }
        if (map) {
            map->ForEach([&](CDS_MapEntry* entry) {
                // Entries whose key is not a text are passed over in both passes, as are values
                // for which ValueText gives null, so neither makes the request invalid.
                if (entry->key.Kind() != VALUE_STRING) return;
                const char* name = RValue_StringText(&entry->key);
                if (!name) return;
                TextBuilder builder;
                const char* value = ValueText(&entry->value, &builder);
                if (value) {
                    const size_t nameLength = strlen(name);
                    const size_t valueLength = strlen(value);
                    if (pass == 0) {
                        // A bad name or a line break in a value does not stop the work: the text
                        // is still built and *valid becomes false. CheckRequest turns such a false
                        // flag into a refusal.
                        if (!IsToken(name, nameLength) || strpbrk(value, "\r\n")) ok = false;
                        if (contentLength && strcmp(name, "Content-Length") == 0)
                            *contentLength = ContentLengthOf(&entry->value);
                        if (size != SIZE_MAX && nameLength + valueLength + 4 <= SIZE_MAX - size)
                            size += nameLength + valueLength + 4;
                        else
                            size = SIZE_MAX;
                    } else {
                        memcpy(cursor, name, nameLength);
                        cursor += nameLength;
                        memcpy(cursor, ": ", 2);
                        cursor += 2;
                        memcpy(cursor, value, valueLength);
                        cursor += valueLength;
                        memcpy(cursor, "\r\n", 2);
                        cursor += 2;
                    }
                }
                TextBuilder_Free(&builder);
            });
        }
        if (pass == 0 && size == SIZE_MAX) return nullptr;
        if (pass == 1) {
            *cursor = '\0';
            if (valid) *valid = ok;
            // The caller frees the text. A map that does not exist, or has no usable entries,
            // gives an empty text and not null.
            return text;
        }
    }
    return nullptr;
}
