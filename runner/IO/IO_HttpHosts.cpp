/*
 * Decides from a URL's host text alone, with no name lookup, whether it names this machine, and
 * counts the live guards that ask for that rule. The hop check reads a handle its caller has
 * already parsed, while the URL test first builds and parses the transfer form itself. Both end in
 * the same host test, so they agree on what is local.
 */
#include "IO/IO_HttpHosts.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "IO/IO_Http.h"
#include "Memory/Memory_Manager.h"

namespace {

// Main thread: how many HttpPlainOnlyToLoopback live now.
int g_plainOnlyDepth = 0;

// A parsed host that is this machine's: 127.0.0.0/8 (libcurl writes every
// IPv4 form dotted), ::1, "localhost": the hosts every transfer reaches
// without a proxy. An IPv4-mapped 127 address is not among them: libcurl's
// list of hosts without a proxy cannot name that range.
bool IsLoopbackHost(const char* host)
{
    if (!host) return false;
    if (strcasecmp(host, "localhost") == 0) return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host, &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    const size_t length = strlen(host);
    if (length < 2 || host[0] != '[' || host[length - 1] != ']') return false;
    char inner[INET6_ADDRSTRLEN + 1] = {};
    // Strictly less than the size, so the zeroed array keeps a terminator after the copy.
    if (length - 2 >= sizeof inner) return false;
    memcpy(inner, host + 1, length - 2);
    // inet_pton takes no zone, so "::1%lo" is cut to "::1" first.
    char* zone = strchr(inner, '%');
    if (zone) *zone = '\0';
    in6_addr v6{};
    if (inet_pton(AF_INET6, inner, &v6) != 1) return false;
    return IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

void Http_HopRefusal(CURLU* parts, char* why, size_t size)
{
    // Written before any check, so size must be at least 1.
    why[0] = '\0';
    char* user = nullptr;
    char* scheme = nullptr;
    char* host = nullptr;
    const bool hasUser = curl_url_get(parts, CURLUPART_USER, &user, 0) == CURLUE_OK;
    curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(parts, CURLUPART_HOST, &host, 0);
    // Tested before the scheme, so https does not excuse user-info.
    if (hasUser)
        snprintf(why, size, "a URL with user-info is refused (host %s)", host ? host : "?");
    else if (!scheme || (strcmp(scheme, "https") != 0 && !IsLoopbackHost(host)))
        snprintf(why, size, "plain http to %s, which is not this machine, is refused", host ? host : "?");
    curl_free(user);
    curl_free(scheme);
    curl_free(host);
}

// A count rather than a flag, so ending an inner guard leaves an outer one in force.
HttpPlainOnlyToLoopback::HttpPlainOnlyToLoopback() { ++g_plainOnlyDepth; }
HttpPlainOnlyToLoopback::~HttpPlainOnlyToLoopback() { --g_plainOnlyDepth; }
bool HttpPlainOnlyToLoopback::Active() { return g_plainOnlyDepth > 0; }

bool Http_IsLoopbackUrl(const char* url)
{
    char* canonical = Http_TransferUrl(url);
    CURLU* parts = canonical ? curl_url() : nullptr;
    bool loopback = false;
    if (parts && curl_url_set(parts, CURLUPART_URL, canonical, 0) == CURLUE_OK) {
        char* user = nullptr;
        char* host = nullptr;
        const bool hasUser = curl_url_get(parts, CURLUPART_USER, &user, 0) == CURLUE_OK;
        if (!hasUser && curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK) loopback = IsLoopbackHost(host);
        curl_free(user);
        curl_free(host);
    }
    curl_url_cleanup(parts);
    MEM_FREE(canonical);
    return loopback;
}
