// The game's own archive as the build writes it from game/assets/, loaded
// by the runner with a compiled game whose every unit is still an empty
// entry, for the tests that check it against the game's data.
#pragma once

#include <vector>

#include "Asset/Asset_Game.h"
#include "Code/Code_Compiled.h"
#include "Font/Font_Main.h"
#include "Game_Assets.h"
#include "Game_TestSupport.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"
#include "Sound/Audio_Main.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"

#if !defined(GAME_ARCHIVE_PATH) || !defined(GAME_MANIFEST_PATH)
#error "the build names the game's archive and manifest"
#endif

namespace game_test {

class GameArchive : public GameLoadTest {
protected:
    void SetUp() override
    {
        GameLoadTest::SetUp();
        // A compiled game whose every unit is still an empty entry.
        static const std::vector<COMPILED_CODE_ENTRY> table(assets::unit::kCount);
        TestLink().code = table.data();
        TestLink().codeCount = static_cast<int32_t>(table.size());
        TestLink().frameHead = &g_pCurrentFrame;
        RunnerGame_RegisterChunkReaders();
        Rooms_InstallModuleServices();
        LoadGame(GAME_ARCHIVE_PATH);
        ASSERT_TRUE(LoadAndPrepare()) << GameData_Error();
    }
    void TearDown() override
    {
        Sprite_Clear();
        Font_Clear();
        Audio_FreeAll();
        RunnerGame_UnregisterChunkReaders();
        GameLoadTest::TearDown();
    }
};

}  // namespace game_test
