// archive_tool <description> <archive>: writes an asset archive from a text
// description (the format is described in lib/Archive_Description.h). An
// archive the runner's validator refuses is not written (exit code 1).
#include <cstdio>
#include <exception>

#include "Archive_Description.h"
#include "Asset/Asset_Game.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: archive_tool <description> <archive>\n");
        return 2;
    }
    try {
        // Every archive written passes the checks the runner's readers make.
        RunnerGame_RegisterChunkReaders();
        const archive::Description description = archive::ReadDescription(argv[1]);
        archive::WriteFileBytes(argv[2], archive::BuildArchive(description));
    } catch (const std::exception& e) {
        fprintf(stderr, "archive_tool: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
