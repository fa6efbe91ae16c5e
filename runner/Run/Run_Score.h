// The runner's built-in highscore table: ten places of a name and a score,
// place 1 the highest, loaded from "hiscore.dat" in the save area at start-up
// and written back at shutdown when an insertion changed it. The game's own
// leaderboard is another thing and does not use this table.
//
// File "hiscore.dat", integers 32-bit little-endian: "HISC", the file's
// length, then the ten place records from place 1: a name of n > 0 bytes is
// u32 n, the bytes, padding bytes 0xF0 up to a multiple of 4, the score
// (int32); no name is u32 0 and the score.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kHighScorePlaces = 10;
constexpr uint32_t kHighScoreNameLimit = 256;  // longer name lengths end a load
constexpr const char* kHighScoreFile = "hiscore.dat";

// Start-up: every place cleared.
void HighScore_Init();
// Start-up (the "HighScore.." family): HighScore_Load of "hiscore.dat".
void HighScore_LoadDefault();
// Every place gets the empty-place name (highscore_set_strings) and score 0;
// the changed flag stays as it is.
void HighScore_Clear();
// The new score goes after every place with an equal or higher score; when it
// is lower than or equal to all ten, nothing changes. Sets the changed flag
// when it was placed.
void HighScore_Add(const char* name, int32_t score);
// Place 1 to 10; outside them "" and 0.
const char* HighScore_GetName(int32_t place);
int32_t HighScore_GetValue(int32_t place);
// The score form: nothing is shown on this platform.
void HighScore_Show();
// Shutdown: HighScore_Save of "hiscore.dat" when the table changed.
void HighScore_SaveIfChanged();
bool HighScore_Changed();

// The empty-place name, "<nobody>" at start (null: an empty name).
void HighScore_SetNobodyText(const char* text);
const char* HighScore_GetNobodyText();

// Loads a save-area file: a missing file, a wrong magic or a length field
// larger than the file leaves the table as it is. A name length above 256
// ends the reading (that place keeps no name, later places are kept); a
// record cut by the end of the data is dropped and ends the reading too.
// Clears the changed flag.
void HighScore_Load(const char* name);
// Writes the table into a save-area file. On success the changed flag is
// cleared; when the file cannot be written the flag stays set (the scores are
// still owed to the file) and the result is false.
bool HighScore_Save(const char* name);

// The file image of the table (for the save and for tests) and the table read
// from one (the load's rules, on bytes).
std::vector<uint8_t> HighScore_FileImage();
void HighScore_LoadImage(const uint8_t* data, size_t size);
