// Reads arbitrary bytes as "hiscore.dat" and as the achievement cache: the
// readers stay inside the data, and what they keep writes back as a file
// that reads again to the same table and list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "IO/IO_Achievement.h"
#include "Run/Run_Score.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    HighScore_Clear();
    HighScore_LoadImage(data, size);
    const std::vector<uint8_t> image = HighScore_FileImage();
    std::vector<std::string> names;
    for (int p = 1; p <= kHighScorePlaces; ++p) names.emplace_back(HighScore_GetName(p));
    HighScore_LoadImage(image.data(), image.size());
    for (int p = 1; p <= kHighScorePlaces; ++p)
        if (names[p - 1] != HighScore_GetName(p)) abort();
    if (HighScore_FileImage() != image) abort();

    const std::vector<AchievementEntry> entries = AchievementCache_ParseImage(data, size);
    size_t bytes = 0;
    for (const AchievementEntry& e : entries) bytes += 9 + e.name.size();
    if (bytes > size) abort();
    return 0;
}
