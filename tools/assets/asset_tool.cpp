// asset_tool <manifest> <out folder> [<music_tool>]: turns the game's asset manifest into
//   <out>/data.win                  the game's archive
//   <out>/include/Game_Assets.h     the asset, object, room and unit indexes
//   <out>/include/Game_CodeUnits.h  the declarations of the code units
//   <out>/Game_CodeTable.cpp        the compiled-code table
//   <out>/art/                      the generated frames and contact_sheet.png
//   <out>/pyrel.description         the writer's description, for review
// Files whose contents did not change are left alone, so that nothing built
// from them is built again. Exit code 1, with a message, on any fault.
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>

#include "Archive_Description.h"
#include "Asset/Asset_Game.h"
#include "Assets_Manifest.h"
#include "Assets_Output.h"

namespace {

void WriteIfChanged(const std::filesystem::path& file, const std::string& text)
{
    std::ifstream in(file, std::ios::binary);
    if (in) {
        std::ostringstream old;
        old << in.rdbuf();
        if (old.str() == text) return;
    }
    std::filesystem::create_directories(file.parent_path());
    archive::WriteFileBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: asset_tool <manifest> <out folder> [<music_tool>]\n");
        return 2;
    }
    try {
        const std::filesystem::path out = argv[2];
        RunnerGame_RegisterChunkReaders();
        const assets::Manifest manifest = assets::ReadManifest(argv[1]);
        const assets::Outputs o = assets::MakeOutputs(manifest, out / "art", argc == 4 ? argv[3] : "");
        WriteIfChanged(out / "pyrel.description", o.description);
        const archive::Description description = archive::ParseDescription(o.description, out / "art");
        const std::vector<uint8_t> bytes = archive::BuildArchive(description);
        WriteIfChanged(out / "data.win", std::string(bytes.begin(), bytes.end()));
        WriteIfChanged(out / "include" / "Game_Assets.h", o.indexHeader);
        WriteIfChanged(out / "include" / "Game_CodeUnits.h", o.unitHeader);
        WriteIfChanged(out / "Game_CodeTable.cpp", o.codeTable);
        printf("asset_tool: %zu sprites, %d of %d code units named\n", manifest.sprites.size(), o.namedUnits,
               manifest.unitCount);
    } catch (const std::exception& e) {
        fprintf(stderr, "asset_tool: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
