// Ini files: one file held in memory as sections of key/value texts.
//
// Text form
//   "[name]" starts a section; "key=value" lines belong to the section above
//   them; keys before the first section are ignored. Blanks are space, tab,
//   CR, LF, "#" and ";"; a "#" or ";" where a blank may stand starts a comment
//   that runs to the end of its line. A value that starts with a double or a
//   single quote runs to the same quote (or the line end); an unquoted value
//   runs to a "#", ";" or the line end. Trailing spaces and tabs are cut from
//   values, quoted or not. A key whose value is not on its own line (nothing
//   after the "=", or only a comment) is dropped. Names are compared byte for
//   byte, with regard to letter case.
//
// Order
//   Sections and the keys of a section are kept newest first, and a loaded
//   file's entries are added at the front as they are read, so a lookup finds
//   the later of two equal names in the file, and a file loaded and written
//   again comes out with its sections, and the keys within each, in reverse
//   order.
//
// Written form (Flush)
//   "[name]" CR LF, then for each key: name "=" value CR LF. A value is
//   written in double quotes; one holding a double quote in single quotes
//   when it holds no single quote, else bare (a value holding both can stand
//   bare when it reads back whole that way), so that a quote never cuts it
//   short when it is read back. Writes refuse what no form keeps, so every
//   value and name written reads back as written: a section name holding
//   "]", a key name holding "=" or starting or ending with a blank or
//   starting with "[", a value holding a line break or ending with a space or
//   tab, or holding both quote marks where it cannot stand bare.
//
// Game code uses one open ini at a time through the ini_* built-ins; an ini
// with a file name is written back whole, into the save area, when it is
// closed (or on an explicit flush) after a change. Main thread only.
#pragma once

#include <cstdint>

struct INI_KEY {
    INI_KEY* next;
    char* name;   // memory-manager texts
    char* value;
};

struct INI_SECTION {
    INI_SECTION* next;
    INI_KEY* keys;  // newest first
    char* name;
};

class IniFile {
public:
    // An empty ini: no name, no sections.
    IniFile();
    // Copies the name and loads the file: from the save area when it is
    // there, else from the bundle; a file found in neither gives an ini
    // without sections, which a write then creates on close.
    explicit IniFile(const char* fileName);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Replaces the contents with the parse of a copy of the text (null reads
    // as empty); the ini then has no file name and is never written to disk.
    void OpenFromString(const char* text);
    // Frees everything: no name, no sections, nothing changed.
    void Clear();

    // The first section of that name; the first key of that name in it.
    INI_SECTION* FindSection(const char* section) const;
    INI_KEY* FindKey(const char* section, const char* key) const;
    // The value, or the default when the key is missing.
    const char* ReadString(const char* section, const char* key, const char* def) const;
    // The value's integer (decimal, as atoi reads it, clamped to 32 bits), or
    // the default when the key is missing.
    int32_t ReadInt(const char* section, const char* key, int32_t def) const;

    // Sets the changed flag and stores a copy of the value (null: empty) in
    // the key, creating the key and its section at the front of their lists
    // when missing. A null section or key stores nothing. Section
    // "SYSTEM_COMMAND" is never stored: its key "INI_FILE_FLUSH" with the
    // value "NOW" writes the file at once, other keys are ignored. False,
    // with nothing changed, for names or a value the text form cannot keep
    // (see Written form above), or when memory runs out.
    bool Write(const char* section, const char* key, const char* value);
    // Unlink and free the first matching key / section with its keys; true
    // (and the changed flag set) when one was found.
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);

    // The written form as a new memory-manager text (the caller frees it;
    // null only when memory runs out). When the ini changed and has a file
    // name, the text is also written as the whole file in the save area,
    // and the changed flag cleared once that succeeded.
    char* Flush();

    const char* FileName() const { return m_fileName; }
    bool Changed() const { return m_changed != 0; }
    INI_SECTION* Sections() const { return m_sections; }
    // Line feeds and comments passed by the last parse.
    int32_t LinesParsed() const { return m_lineCount; }

private:
    // Parses the bytes, taking the memory-manager block over (it is freed).
    void Load(char* bytes, int32_t size);
    // Skips blanks and comments; true when a line feed or a comment was
    // passed.
    bool SkipBlanks();
    INI_SECTION* ReadSection();
    INI_KEY* ReadKey();
    static void FreeSection(INI_SECTION* section);
    static void FreeKey(INI_KEY* key);

    char* m_fileName = nullptr;
    int32_t m_textSize = 0;
    INI_SECTION* m_sections = nullptr;
    int32_t m_position = 0;
    char* m_text = nullptr;  // only while parsing
    int32_t m_lineCount = 0;
    uint8_t m_changed = 0;
};

// ---------------------------------------------------------------------------
// The runner's own settings from section "Windows" of "options.ini". Each key
// changes its setting only when the command line did not set it; the
// command-line parser records that here (and, for the sleep margin, through
// SleepMargin_Set with SLEEPMARGIN_COMMAND_LINE, which outranks the ini).

enum VertexBufferMethod : int32_t {
    VB_METHOD_DEFAULT = 0,
    VB_METHOD_MULTI = 1,  // "-multivb"
    VB_METHOD_NONE = 2,   // "-novb"
};

struct WindowsSettings {
    int32_t vertexBufferMethod = VB_METHOD_DEFAULT;
    bool vertexBufferMethodFromCommandLine = false;  // "-multivb" or "-novb" was given
    bool manualVSync = false;                        // manual synchronisation
    bool manualVSyncFromCommandLine = false;         // "-manualvsync" was given
};
extern WindowsSettings g_WindowsSettings;
// Back to the defaults (a fresh run of the restart loop, tests).
void WindowsSettings_Reset();

// "VertexBufferMethod" 0, 1 or 2 selects the method (other values change
// nothing); a non-zero "AlternateSyncMethod" turns manual synchronisation on;
// "SleepMargin" sets the frame-pacing margin in milliseconds (negative: 0).
// A null ini does nothing.
void Options_ReadWindowsSection(const IniFile* ini);

// ---------------------------------------------------------------------------
// The open ini of the built-ins.

// The ini the built-ins work on, or null.
IniFile* Ini_GetOpen();
// Flushes (writing a changed file) and frees the open ini, if any (shutdown).
void Ini_CloseOpen();
// ini_open_from_string: the text (null: empty) becomes the open ini, after
// the one open before is closed.
void Ini_OpenFromString(const char* text);
// ini_open: the file of that name (IniFile's constructor) becomes the open
// ini, after the one open before is closed; a null name changes nothing.
void Ini_Open(const char* name);
// ini_close: flushes and frees the open ini; the text Flush made (a
// memory-manager text the caller frees), null when none was open.
char* Ini_Close();
