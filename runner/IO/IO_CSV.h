// Comma-separated files read into a ds_grid of strings.
//
// CSV form
//   A line ends at CR, at LF or at a CR LF pair. One grid row per line, one
//   column per field; the grid is as wide as the first line has fields and
//   as high as the file has lines (a last line without a line end counts).
//   A field that begins with a double quote is quoted: commas inside it are
//   text, a doubled quote stands for one quote, and it ends at a quote that
//   is followed by a comma or the end of the line. Fields past the grid's
//   width are dropped; cells a short line does not reach keep the grid's
//   initial value (the number 0). An empty line gives a row whose first cell
//   is the empty string. Every cell is a string; numbers are not converted.
//   Line ends inside quoted fields are not supported: lines are split first.
//   The grid stays in proportion to the text: one of more than
//   kCsvMinCellLimit + kCsvCellsPerByte x (text bytes) cells (a wide first
//   line over many empty ones) is refused, with a debug-console line.
#pragma once

#include <cstdint>

constexpr int64_t kCsvMinCellLimit = 65536;
constexpr int64_t kCsvCellsPerByte = 64;

// The file from the save area when it is there, else from the bundle, read
// into a new grid; the grid index, or -1 when the file is in neither root,
// the grid would be out of proportion to the text, or it cannot be made.
int32_t Support_LoadCSV(const char* fileName);
// The same for bytes in memory (size bytes, no terminator needed).
int32_t Support_ParseCSV(const char* bytes, int32_t size);

// A platform query this platform always answers no.
bool Support_AlwaysFalse();
