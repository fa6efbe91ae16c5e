#include "IO/IO_Ini.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_SleepMargin.h"

namespace {

// A copy of the text, empty for null.
char* CopyText(const char* text) { return Mem_CopyText(text ? text : ""); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#' || c == ';'; }

bool Same(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

// How a value is written so that it reads back as it is: in double quotes
// when it holds none, else in single quotes when it holds none of those,
// else bare when a bare value reads back whole (no comment mark or line
// break, no blank or quote at its start, no blank at its end). 0 when no form
// keeps it: a line break, or blanks at its end (the reader cuts them, also
// inside quotes), or both quote marks where it cannot stand bare.
char FormFor(const char* value)
{
    const size_t length = strlen(value);
    if (strpbrk(value, "\r\n")) return 0;
    if (length && (value[length - 1] == ' ' || value[length - 1] == '\t')) return 0;
    if (!strchr(value, '"')) return '"';
    if (!strchr(value, '\'')) return '\'';
    if (strpbrk(value, "#;") || IsBlank(value[0]) || value[0] == '"' || value[0] == '\'') return 0;
    return 'b';
}

// A key name reads back whole when it holds no "=" and starts and ends with
// no blank (a leading "#" or ";" would start a comment, a leading "[" a
// section). A line break would end the line: what follows it shows as lines
// of their own to any other reader of the file (a "[section]" even).
bool KeyNameKept(const char* name)
{
    const size_t length = strlen(name);
    if (strchr(name, '=') || strpbrk(name, "\r\n")) return false;
    if (length == 0) return true;
    return !IsBlank(name[0]) && name[0] != '[' && !IsBlank(name[length - 1]);
}

// A section name reads back whole when it holds no "]" and no line break.
bool SectionNameKept(const char* name) { return !strpbrk(name, "]\r\n"); }

}  // namespace

// ---------------------------------------------------------------------------
// IniFile

IniFile::IniFile() = default;

IniFile::IniFile(const char* fileName)
{
    if (!fileName) return;
    m_fileName = CopyText(fileName);
    int32_t size = 0;
    void* data = LoadSave_ReadSaveFile(fileName, &size);
    if (!data) data = LoadSave_ReadBundleFile(fileName, &size);
    if (data) Load(static_cast<char*>(data), size);
}

IniFile::~IniFile() { Clear(); }

void IniFile::Clear()
{
    while (INI_SECTION* s = m_sections) {
        m_sections = s->next;
        FreeSection(s);
    }
    MEM_FREE(m_fileName);
    m_fileName = nullptr;
    MEM_FREE(m_text);
    m_text = nullptr;
    m_textSize = 0;
    m_position = 0;
    m_changed = 0;
}

void IniFile::OpenFromString(const char* text)
{
    Clear();
    const size_t length = text ? strlen(text) : 0;
    if (length > static_cast<size_t>(INT32_MAX)) return;
    if (char* copy = Mem_CopyBytes(text ? text : "", length)) Load(copy, static_cast<int32_t>(length));
}

void IniFile::FreeKey(INI_KEY* key)
{
    MEM_FREE(key->name);
    MEM_FREE(key->value);
    MEM_FREE(key);
}

void IniFile::FreeSection(INI_SECTION* section)
{
    while (INI_KEY* k = section->keys) {
        section->keys = k->next;
        FreeKey(k);
    }
    MEM_FREE(section->name);
    MEM_FREE(section);
}

// ---------------------------------------------------------------------------
// Parsing. m_text holds m_textSize bytes (no terminator needed); every scan
// stops at the size.

bool IniFile::SkipBlanks()
{
    bool passed = false;
    while (m_position < m_textSize) {
        const char c = m_text[m_position];
        if (c == '#' || c == ';') {
            // A comment runs to the end of its line; the next line is read
            // from its first character.
            while (m_position < m_textSize && m_text[m_position] != '\n') ++m_position;
            if (m_position < m_textSize) ++m_position;
            ++m_lineCount;
            passed = true;
        } else if (c == '\n') {
            ++m_position;
            ++m_lineCount;
            passed = true;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++m_position;
        } else {
            break;
        }
    }
    return passed;
}

INI_SECTION* IniFile::ReadSection()
{
    SkipBlanks();
    const char* end = m_text + m_textSize;
    const char* open = m_text + m_position;
    if (open < end && *open != '[') open = static_cast<const char*>(memchr(open, '[', static_cast<size_t>(end - open)));
    if (!open || open >= end) {
        m_position = m_textSize;
        return nullptr;
    }
    const char* close = static_cast<const char*>(memchr(open + 1, ']', static_cast<size_t>(end - open - 1)));
    if (!close) {
        m_position = m_textSize;
        return nullptr;
    }
    auto* section = static_cast<INI_SECTION*>(MEM_ALLOC(sizeof(INI_SECTION)));
    if (!section) return nullptr;
    section->name = Mem_CopyBytes(open + 1, static_cast<size_t>(close - open - 1));
    section->keys = nullptr;
    section->next = nullptr;
    m_position = static_cast<int32_t>(close + 1 - m_text);
    return section;
}

INI_KEY* IniFile::ReadKey()
{
    SkipBlanks();
    if (m_position >= m_textSize || m_text[m_position] == '[') return nullptr;

    // The name runs to the next "=" (across line ends), without trailing
    // blanks.
    const char* start = m_text + m_position;
    const char* end = m_text + m_textSize;
    const char* equals = static_cast<const char*>(memchr(start, '=', static_cast<size_t>(end - start)));
    if (!equals) return nullptr;
    const char* nameEnd = equals;
    while (nameEnd > start && IsBlank(nameEnd[-1])) --nameEnd;

    // The value must stand on the same line.
    m_position = static_cast<int32_t>(equals + 1 - m_text);
    if (SkipBlanks() || m_position >= m_textSize) return nullptr;

    const char* p = m_text + m_position;
    const char* valueStart;
    const char* valueEnd;
    if (*p == '"' || *p == '\'') {
        const char quote = *p++;
        valueStart = p;
        while (p < end && *p != quote && *p != '\r' && *p != '\n') ++p;
        valueEnd = p;
        if (p < end && *p == quote) {
            // The rest of the line is passed over; its line feed is left
            // for the next skip to count.
            while (p < end && *p != '\n') ++p;
        }
    } else {
        valueStart = p;
        while (p < end && *p != '#' && *p != ';' && *p != '\r' && *p != '\n') ++p;
        valueEnd = p;
    }
    while (valueEnd > valueStart && (valueEnd[-1] == ' ' || valueEnd[-1] == '\t')) --valueEnd;
    m_position = static_cast<int32_t>(p - m_text);

    auto* key = static_cast<INI_KEY*>(MEM_ALLOC(sizeof(INI_KEY)));
    if (!key) return nullptr;
    key->next = nullptr;
    key->name = Mem_CopyBytes(start, static_cast<size_t>(nameEnd - start));
    key->value = Mem_CopyBytes(valueStart, static_cast<size_t>(valueEnd - valueStart));
    if (!key->name || !key->value) {
        FreeKey(key);
        return nullptr;
    }
    return key;
}

void IniFile::Load(char* bytes, int32_t size)
{
    MEM_FREE(m_text);
    m_text = bytes;
    m_textSize = size > 0 ? size : 0;
    m_position = 0;
    m_lineCount = 0;
    if (m_textSize > 2 && static_cast<uint8_t>(m_text[0]) == 0xEF && static_cast<uint8_t>(m_text[1]) == 0xBB &&
        static_cast<uint8_t>(m_text[2]) == 0xBF) {
        m_position = 3;
    }

    INI_SECTION* current = ReadSection();
    if (current) {
        current->next = m_sections;
        m_sections = current;
    }
    while (current && m_position < m_textSize) {
        const int32_t before = m_position;
        if (INI_KEY* key = ReadKey()) {
            key->next = current->keys;
            current->keys = key;
            continue;
        }
        if (m_position < m_textSize && m_text[m_position] == '[') {
            current = ReadSection();
            if (!current) break;
            current->next = m_sections;
            m_sections = current;
        } else if (m_position == before) {
            break;  // nothing further parses
        }
    }

    MEM_FREE(m_text);
    m_text = nullptr;
    m_textSize = 0;
    m_position = 0;
}

// ---------------------------------------------------------------------------
// Queries and changes

INI_SECTION* IniFile::FindSection(const char* section) const
{
    if (!section) return nullptr;
    for (INI_SECTION* s = m_sections; s; s = s->next)
        if (Same(s->name, section)) return s;
    return nullptr;
}

INI_KEY* IniFile::FindKey(const char* section, const char* key) const
{
    INI_SECTION* s = FindSection(section);
    if (!s || !key) return nullptr;
    for (INI_KEY* k = s->keys; k; k = k->next)
        if (Same(k->name, key)) return k;
    return nullptr;
}

const char* IniFile::ReadString(const char* section, const char* key, const char* def) const
{
    const INI_KEY* k = FindKey(section, key);
    return k ? k->value : def;
}

int32_t IniFile::ReadInt(const char* section, const char* key, int32_t def) const
{
    const INI_KEY* k = FindKey(section, key);
    if (!k) return def;
    // atoi without its undefined overflow: the same digits, clamped.
    const long long v = strtoll(k->value, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool IniFile::Write(const char* section, const char* key, const char* value)
{
    if (Same(section, "SYSTEM_COMMAND")) {
        m_changed = 1;
        if (Same(key, "INI_FILE_FLUSH") && Same(value, "NOW")) MEM_FREE(Flush());
        return true;
    }
    if (!section || !key) {
        m_changed = 1;
        return true;
    }
    // What the text form cannot hold is refused, so that nothing written
    // reads back different, or as a section or key of its own.
    if (!SectionNameKept(section) || !KeyNameKept(key) || !FormFor(value ? value : "")) return false;
    m_changed = 1;

    INI_KEY* k = FindKey(section, key);
    if (!k) {
        INI_SECTION* s = FindSection(section);
        if (!s) {
            s = static_cast<INI_SECTION*>(MEM_ALLOC(sizeof(INI_SECTION)));
            if (!s) return false;
            s->name = CopyText(section);
            s->keys = nullptr;
            s->next = m_sections;
            m_sections = s;
        }
        k = static_cast<INI_KEY*>(MEM_ALLOC(sizeof(INI_KEY)));
        if (!k) return false;
        k->name = CopyText(key);
        k->value = nullptr;
        k->next = s->keys;
        s->keys = k;
    }
    char* copy = CopyText(value);
    if (!copy) return false;
    MEM_FREE(k->value);
    k->value = copy;
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key)
{
    INI_SECTION* s = FindSection(section);
    if (!s || !key) return false;
    for (INI_KEY** link = &s->keys; *link; link = &(*link)->next) {
        if (Same((*link)->name, key)) {
            INI_KEY* gone = *link;
            *link = gone->next;
            FreeKey(gone);
            m_changed = 1;
            return true;
        }
    }
    return false;
}

bool IniFile::DeleteSection(const char* section)
{
    if (!section) return false;
    for (INI_SECTION** link = &m_sections; *link; link = &(*link)->next) {
        if (Same((*link)->name, section)) {
            INI_SECTION* gone = *link;
            *link = gone->next;
            FreeSection(gone);
            m_changed = 1;
            return true;
        }
    }
    return false;
}

char* IniFile::Flush()
{
    // First the length, then the text. A value no form keeps (only a write
    // could make one, and writes refuse them) goes in double quotes.
    size_t length = 0;
    for (const INI_SECTION* s = m_sections; s; s = s->next) {
        length += strlen(s->name) + 4;  // "[" name "]" CR LF
        for (const INI_KEY* k = s->keys; k; k = k->next)
            length += strlen(k->name) + 1 + strlen(k->value) + 2 + 2;  // name "=" 'value' CR LF
    }
    auto* text = static_cast<char*>(MEM_ALLOC_NOCLEAR(length + 1));
    if (!text) return nullptr;

    char* out = text;
    auto put = [&out](const char* t) {
        const size_t n = strlen(t);
        memcpy(out, t, n);
        out += n;
    };
    for (const INI_SECTION* s = m_sections; s; s = s->next) {
        *out++ = '[';
        put(s->name);
        put("]\r\n");
        for (const INI_KEY* k = s->keys; k; k = k->next) {
            const char form = FormFor(k->value);
            const char quote = form == '\'' ? '\'' : '"';
            put(k->name);
            *out++ = '=';
            if (form != 'b') *out++ = quote;
            put(k->value);
            if (form != 'b') *out++ = quote;
            put("\r\n");
        }
    }
    *out = '\0';

    length = static_cast<size_t>(out - text);
    if (m_changed && m_fileName) {
        if (LoadSave_WriteSaveFile(m_fileName, text, length)) m_changed = 0;
    } else {
        m_changed = 0;
    }
    return text;
}

// ---------------------------------------------------------------------------
// Settings of section "Windows"

WindowsSettings g_WindowsSettings;

void WindowsSettings_Reset() { g_WindowsSettings = WindowsSettings{}; }

void Options_ReadWindowsSection(const IniFile* ini)
{
    if (!ini) return;
    if (!g_WindowsSettings.vertexBufferMethodFromCommandLine && ini->FindKey("Windows", "VertexBufferMethod")) {
        const int32_t method = ini->ReadInt("Windows", "VertexBufferMethod", VB_METHOD_DEFAULT);
        if (method >= VB_METHOD_DEFAULT && method <= VB_METHOD_NONE) g_WindowsSettings.vertexBufferMethod = method;
    }
    if (!g_WindowsSettings.manualVSyncFromCommandLine && ini->ReadInt("Windows", "AlternateSyncMethod", 0) != 0) {
        g_WindowsSettings.manualVSync = true;
    }
    // A missing key leaves the margin alone, so the archive's value can
    // still apply; the command line's outranks this one.
    if (ini->FindKey("Windows", "SleepMargin")) {
        const int32_t margin = ini->ReadInt("Windows", "SleepMargin", 0);
        SleepMargin_Set(SLEEPMARGIN_INI, margin < 0 ? 0 : margin);
    }
}

// ---------------------------------------------------------------------------
// Built-ins

namespace {

IniFile* g_openIni = nullptr;

}  // namespace

IniFile* Ini_GetOpen() { return g_openIni; }

void Ini_CloseOpen()
{
    if (!g_openIni) return;
    MEM_FREE(g_openIni->Flush());
    Mem_Delete(g_openIni);
    g_openIni = nullptr;
}

void Ini_OpenFromString(const char* text)
{
    Ini_CloseOpen();
    g_openIni = Mem_New<IniFile>();
    if (g_openIni) g_openIni->OpenFromString(text ? text : "");
}

void Ini_Open(const char* name)
{
    if (!name) return;
    Ini_CloseOpen();
    g_openIni = Mem_New<IniFile>(name);
}

char* Ini_Close()
{
    if (!g_openIni) return nullptr;
    char* text = g_openIni->Flush();
    Mem_Delete(g_openIni);
    g_openIni = nullptr;
    return text;
}
