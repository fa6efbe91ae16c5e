// What asset_tool makes of the manifest: the writer's description (with the
// generated art as PNG files beside it), the header of indexes the game code
// includes, the compiled-code table and the contact sheet of all sprites.
#pragma once

#include <filesystem>
#include <string>

#include "Assets_Manifest.h"

namespace assets {

struct Outputs {
    std::string description;    // the archive writer's description
    std::string indexHeader;    // Game_Assets.h
    std::string unitHeader;     // Game_CodeUnits.h
    std::string codeTable;      // Game_CodeTable.cpp
    int32_t namedUnits = 0;
};

// Draws every sprite's frames into artDir (one PNG per frame), writes the
// contact sheet there ("contact_sheet.png"), the fonts' atlases and the
// sounds (music through musicTool). Throws archive::WriterError.
Outputs MakeOutputs(const Manifest& manifest, const std::filesystem::path& artDir,
                    const std::filesystem::path& musicTool);

}  // namespace assets
