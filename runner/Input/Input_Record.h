// Input recording ("-record <file>") and playback ("-playback <file>").
//
// The file is a plain sequence of 3034-byte frame records, one per step, no
// header and no trailer, little-endian, each the part of IO_InputState that
// the game-facing queries read, in this order: last character (2), keyboard
// string buffer (2050: 1025 UTF-16 units), last key (4), current key (4), key
// held, released and pressed (256 each), last mouse button and mouse button
// (ten int32 each), mouse held, released and pressed (30 each), wheel up and
// down (10 each), desktop cursor x, y (8), recorded pointer x, y (8). The
// string length, key map, device positions, touches and virtual buttons are
// not recorded, so during playback mouse_x and mouse_y do not follow it.
//
// Playback wins over recording when both are asked for. A file that cannot
// be opened leaves both without a file (playback then commits no live input
// either). At the end of the file the last record's held state stays. A write
// that fails stops the recording with a console line, so a short file is
// never taken for a whole one.
#pragma once

#include <cstddef>
#include <cstdint>

struct InputState;

constexpr size_t kInputRecordSize = 3034;

// The command line's choice, before IO_Init; null file: neither.
void IO_SetRecording(const char* file, bool record, bool playback);
// Opens the file of the choice (IO_Init).
void IO_OpenRecordFile();
void IO_CloseRecordFile();
// One record from the state, and the state's recorded fields from one record
// (the keyboard string's last unit forced to 0).
void IO_EncodeRecord(const InputState& state, uint8_t* record);
void IO_DecodeRecord(const uint8_t* record, InputState* state);
// Appends the state as one record, flushed; nothing without a file.
void IO_RecordFrame();
// Reads the next record into the state; nothing without a file or at its end.
void IO_PlaybackFrame();
