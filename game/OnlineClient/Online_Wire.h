// The wire form of the online client that the runner's built-ins do not
// give: JSON texts whose members keep a fixed order (the "X-Flox" header,
// the authenticate and query bodies), percent-encoding of query parts and
// path segments, the loopback test for plain http, the quote of a reply in
// an error message, and the privacy of the client's state file.
#pragma once

#include <string>

namespace online {

// A JSON object written without blanks, members in the order added.
class WireObject {
public:
    WireObject& Text(const char* key, const std::string& value);
    WireObject& Raw(const char* key, const std::string& json);  // a JSON value as is
    WireObject& Bool(const char* key, bool value) { return Raw(key, value ? "true" : "false"); }
    std::string Str() const { return m_text + "}"; }

private:
    std::string m_text = "{";
};

// value as a JSON string: quotes, backslashes and control characters escaped.
std::string Wire_JsonString(const std::string& value);
// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX.
std::string Wire_PercentEncode(const std::string& value);
// Whether the base path ("host[:port]/api/") names a loopback host, the only
// hosts the client talks to over plain http: the host as the transfer parses
// it (no user-info; an address of this machine, not a name that looks like one).
bool Wire_IsLoopbackHost(const std::string& basePath);

// At most kWireQuoteBytes of a reply's text, cut where a UTF-8 character
// begins, "..." after it when cut: what an error message quotes of a reply.
inline constexpr size_t kWireQuoteBytes = 200;
std::string Wire_Quote(const std::string& text);
// Removes from the list every element that is not a map it holds (JSON
// objects of a decoded reply are; a number that merely names some map is
// not), destroying any container such an element holds.
void Wire_KeepOnlyMapRows(double list);

// Gives the save-area file of a game file name the mode 0600, making it
// empty first when missing, so that the atomic writer (which keeps the mode
// of the file it replaces) never writes it readable by others.
void Wire_KeepPrivate(const char* name);

}  // namespace online
