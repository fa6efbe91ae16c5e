/*
 * Saves the game-facing input state to a file step by step and feeds it back on playback. The
 * command line's choice is stored first, the open call acts on it, and from then on the frame
 * calls move one fixed-size record each through the shared file handle. Encoding and decoding walk
 * the same fields in the same order, so a change to one needs the same change in the other. A null
 * handle turns the frame calls into no-ops.
 */
#include "Input/Input_Record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Code/Code_Console.h"
#include "Input/Input_State.h"

namespace {

std::string g_fileName;
FILE* g_file = nullptr;

// Little-endian field writers and readers over one record.
struct Writer {
    // Moves forward with each field and is not checked against an end, so the caller's buffer must
    // hold kInputRecordSize bytes.
    uint8_t* at;
    void Bytes(const uint8_t* data, size_t n)
    {
        memcpy(at, data, n);
        at += n;
    }
    void U16(uint16_t v)
    {
        *at++ = static_cast<uint8_t>(v);
        *at++ = static_cast<uint8_t>(v >> 8);
    }
    void I32(int32_t v)
    {
        // Shifting the unsigned value gives the same bytes on any host: -2 becomes 0xFFFFFFFE and
        // is stored as FE FF FF FF.
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) *at++ = static_cast<uint8_t>(u >> (8 * i));
    }
};

struct Reader {
    const uint8_t* at;
    void Bytes(uint8_t* data, size_t n)
    {
        memcpy(data, at, n);
        at += n;
    }
    uint16_t U16()
    {
        const uint16_t v = static_cast<uint16_t>(at[0] | (at[1] << 8));
        at += 2;
        return v;
    }
    int32_t I32()
    {
        uint32_t u = 0;
        // Each byte is widened to uint32_t before the shift; as a plain int, a top byte of 0x80 or
        // more shifted by 24 would not fit.
        for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(at[i]) << (8 * i);
        at += 4;
        return static_cast<int32_t>(u);
    }
};

}  // namespace

void IO_SetRecording(const char* file, bool record, bool playback)
{
    g_fileName = file ? file : "";
    IO_InputState.record = record && !playback;
    IO_InputState.playback = playback;
}

void IO_OpenRecordFile()
{
    InputState& s = IO_InputState;
    if (!(s.record || s.playback) || g_fileName.empty()) return;
    // Closes a file left from an earlier open, so that a repeated call does not leak its handle.
    IO_CloseRecordFile();
    // Recording empties an existing file. Binary mode keeps Windows from translating bytes that
    // look like line ends, which would shift the records.
    g_file = fopen(g_fileName.c_str(), s.playback ? "rb" : "w+b");
    if (!g_file) {
        Console_Debug()->Output("Input %s file \"%s\" cannot be opened: %s\n",
                                s.playback ? "playback" : "record", g_fileName.c_str(), strerror(errno));
        return;
    }
    // Must come before the first read or write on the stream, as setvbuf requires.
    setvbuf(g_file, nullptr, _IONBF, 0);
}

void IO_CloseRecordFile()
{
    if (g_file) fclose(g_file);
    g_file = nullptr;
}

// The fields add up to 2 + 2050 + 8 + 768 + 80 + 90 + 20 + 16 = 3034 bytes, which must stay equal
// to kInputRecordSize.
void IO_EncodeRecord(const InputState& s, uint8_t* record)
{
    Writer w{record};
    w.U16(s.lastChar);
    for (uint16_t unit : s.text) w.U16(unit);
    w.I32(s.lastKey);
    w.I32(s.currentKey);
    w.Bytes(s.keyHeld, kInputKeys);
    w.Bytes(s.keyReleased, kInputKeys);
    w.Bytes(s.keyPressed, kInputKeys);
    for (int32_t v : s.lastMouseButton) w.I32(v);
    for (int32_t v : s.mouseButton) w.I32(v);
    w.Bytes(s.mouseHeld, sizeof s.mouseHeld);
    w.Bytes(s.mouseReleased, sizeof s.mouseReleased);
    w.Bytes(s.mousePressed, sizeof s.mousePressed);
    w.Bytes(s.wheelUp, kInputDevices);
    w.Bytes(s.wheelDown, kInputDevices);
    w.I32(s.cursorX);
    w.I32(s.cursorY);
    w.I32(s.recordedX);
    w.I32(s.recordedY);
}

void IO_DecodeRecord(const uint8_t* record, InputState* state)
{
    InputState& s = *state;
    Reader r{record};
    s.lastChar = r.U16();
    for (uint16_t& unit : s.text) unit = r.U16();
    // A record from elsewhere may fill the buffer without a terminator.
    s.text[kKeyboardStringUnits - 1] = 0;
    s.lastKey = r.I32();
    s.currentKey = r.I32();
    r.Bytes(s.keyHeld, kInputKeys);
    r.Bytes(s.keyReleased, kInputKeys);
    r.Bytes(s.keyPressed, kInputKeys);
    for (int32_t& v : s.lastMouseButton) v = r.I32();
    for (int32_t& v : s.mouseButton) v = r.I32();
    r.Bytes(s.mouseHeld, sizeof s.mouseHeld);
    r.Bytes(s.mouseReleased, sizeof s.mouseReleased);
    r.Bytes(s.mousePressed, sizeof s.mousePressed);
    r.Bytes(s.wheelUp, kInputDevices);
    r.Bytes(s.wheelDown, kInputDevices);
    s.cursorX = r.I32();
    s.cursorY = r.I32();
    s.recordedX = r.I32();
    s.recordedY = r.I32();
}

void IO_RecordFrame()
{
    if (!g_file) return;
    uint8_t record[kInputRecordSize];
    IO_EncodeRecord(IO_InputState, record);
    if (fwrite(record, 1, sizeof record, g_file) != sizeof record || fflush(g_file) != 0) {
        Console_Debug()->Output("Input recording to \"%s\" stopped: %s\n", g_fileName.c_str(), strerror(errno));
        IO_CloseRecordFile();
        // With the flag cleared, IO_Update no longer asks for records in later steps.
        IO_InputState.record = false;
    }
}

void IO_PlaybackFrame()
{
    if (!g_file || feof(g_file)) return;
    uint8_t record[kInputRecordSize];
    // A partial record is dropped whole and the state stays as it was: a 5000-byte file gives one
    // record, and its last 1966 bytes are ignored.
    if (fread(record, 1, sizeof record, g_file) != sizeof record) return;
    IO_DecodeRecord(record, &IO_InputState);
}
