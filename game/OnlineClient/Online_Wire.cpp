/*
 * Builds and checks the texts the client exchanges with its server, and guards what it keeps from
 * a reply or on disk. WireObject grows one string member by member, passing keys and text values
 * through the JSON escaper, while Raw values go in as they are. The remaining functions share no
 * state and can be called in any order.
 */
#include "OnlineClient/Online_Wire.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "IO/IO_Http.h"
#include "IO/IO_LoadSave.h"
#include "Support/Support_DSCommon.h"
#include "Support/Support_DSList.h"
#include "Support/Support_DSPool.h"

namespace online {

std::string Wire_JsonString(const std::string& value)
{
    std::string out = "\"";
    // Read as unsigned so that UTF-8 bytes from 0x80 up are copied as they are; as negative chars
    // they would fall under the 0x20 test.
    for (const unsigned char c : value) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

WireObject& WireObject::Text(const char* key, const std::string& value) { return Raw(key, Wire_JsonString(value)); }

WireObject& WireObject::Raw(const char* key, const std::string& json)
{
    // The text starts as "{", so a length above 1 means a member is already there and needs a
    // comma after it.
    if (m_text.size() > 1) m_text += ",";
    m_text += Wire_JsonString(key) + ":" + json;
    return *this;
}

std::string Wire_PercentEncode(const std::string& value)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Works byte by byte: a blank becomes %20, a two-byte "é" becomes %C3%A9.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool Wire_IsLoopbackHost(const std::string& basePath)
{
    return Http_IsLoopbackUrl(("http://" + basePath).c_str());
}

std::string Wire_Quote(const std::string& text)
{
    if (text.size() <= kWireQuoteBytes) return text;
    // text[cut] is the first byte left out. While it continues a character the cut moves back, so
    // a three-byte character starting at 199 is dropped whole.
    size_t cut = kWireQuoteBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "...";
}

void Wire_KeepOnlyMapRows(double list)
{
    // Phrased so that NaN fails too, before the cast to int32_t.
    if (!(list >= 0 && list < 2147483647.0)) return;
    CDS_List* rows = DSList_Get(static_cast<int32_t>(list));
    if (!rows) return;
    // Backwards, because a removal shifts the later rows down.
    for (int32_t i = rows->Size() - 1; i >= 0; --i) {
        RValue* row = rows->Get(i);
        if (DS_OwnedMap(row)) continue;
        DS_DestroyOwned(row);
        rows->Remove(i);
    }
}

void Wire_KeepPrivate(const char* name)
{
    char path[kLoadSavePathSize];
    if (!name || !LoadSave_SaveFilename(path, sizeof path, name)) return;
    // Without O_TRUNC an existing file keeps its content. The mode given here applies just to a
    // new file, hence the fchmod.
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        fchmod(fd, 0600);
        close(fd);
    }
}

}  // namespace online
