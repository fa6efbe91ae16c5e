// Program entry. Finds the game data: "-game <file>", else "data.win" beside
// the program.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Thread/Platform_Thread.h"

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    Thread_MarkMain();
    fs::path game;
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], "-game") == 0) game = argv[++i];
    if (game.empty()) {
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (!ec && fs::exists(exe.parent_path() / "data.win", ec))
            game = exe.parent_path() / "data.win";
    }
    if (game.empty()) {
        fprintf(stderr, "No game found: there is no game linked into this program, no "
                        "\"data.win\" beside it and no -game <file> on the command line.\n");
        return 1;
    }
    std::error_code ec;
    if (!fs::is_regular_file(game, ec)) {
        fprintf(stderr, "No game found: cannot open \"%s\".\n", game.c_str());
        return 1;
    }
    fprintf(stderr, "Game file \"%s\" found, but this runner cannot load games yet.\n",
            game.c_str());
    return 1;
}
