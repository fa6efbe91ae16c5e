// archive_tool <description> <archive>: writes an asset archive from a text
// description (the format is described in lib/Archive_Description.h). An
// archive the runner would refuse to start (its validator, or its start-up
// check: a header chunk, a room to start in, only known chunks) is not
// written: the tool says which check failed and exits with code 1.
#include <cstdio>
#include <exception>
#include <vector>

#include "Archive_Description.h"
#include "Asset/Asset_Game.h"
#include "Room/Room_Def.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: archive_tool <description> <archive>\n");
        return 2;
    }
    try {
        // Every archive written passes the checks the runner's readers make.
        Room_InstallChunkReader();
        RunnerGame_RegisterChunkReaders();
        const archive::Description description = archive::ReadDescription(argv[1]);
        const std::vector<uint8_t> bytes = archive::BuildArchive(description);
        char why[512];
        if (!RunnerGame_IsGameData(bytes.data(), bytes.size(), why, sizeof why)) {
            fprintf(stderr, "archive_tool: %s: not written, the runner would not start it: %s\n", argv[1], why);
            return 1;
        }
        archive::WriteFileBytes(argv[2], bytes);
    } catch (const std::exception& e) {
        fprintf(stderr, "archive_tool: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
