// A bundle and a save area in a fresh temporary folder for the buffer tests
// that touch files; the real home is never used.
//   <root>/game/        the bundle (game file <root>/game/data.win)
//   <root>/xdg/Pyrel/   the save area (XDG_DATA_HOME=<root>/xdg)
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "File/Platform_File.h"
#include "IO/IO_LoadSave.h"

// The constructor redirects process-wide state: the working directory, XDG_DATA_HOME, the save
// folder and the game file. Keep one instance alive at a time, because each destructor resets that
// state for the whole process.
class BufferFiles {
public:
    std::string root, game, save;

    BufferFiles()
    {
        char tmpl[] = "/tmp/buffertest.XXXXXX";
        if (!mkdtemp(tmpl)) {
            ADD_FAILURE() << "no temporary folder";
            return;
        }
        // The canonical form resolves symbolic links, so paths built from root match what the
        // system reports even where /tmp is a link.
        root = std::filesystem::canonical(tmpl).string();
        game = root + "/game";
        save = root + "/xdg/Pyrel";
        std::filesystem::create_directories(game);
        std::filesystem::create_directories(save);
        Write(game + "/data.win", "archive");
        // An empty string marks that no directory was saved, and the destructor then skips the way
        // back.
        if (getcwd(m_oldCwd, sizeof m_oldCwd) == nullptr) m_oldCwd[0] = '\0';
        if (const char* v = getenv("XDG_DATA_HOME")) m_oldXdg = v;
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        Platform_SetSaveFolderName("Pyrel");
        Platform_ResetSaveFolder();
        Platform_SetGameFile((game + "/data.win").c_str());
        EXPECT_EQ(chdir(root.c_str()), 0);
    }
    ~BufferFiles()
    {
        FileWhitelist_Clear(&BundleWhitelist);
        FileWhitelist_Clear(&SaveWhitelist);
        // Leaves the temporary folder before it is deleted below, since the constructor made it
        // the working directory.
        if (m_oldCwd[0]) {
            EXPECT_EQ(chdir(m_oldCwd), 0);
        }
        if (m_oldXdg) setenv("XDG_DATA_HOME", m_oldXdg->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        Platform_ResetSaveFolder();
        Platform_SetGameFile(nullptr);
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
    BufferFiles(const BufferFiles&) = delete;
    BufferFiles& operator=(const BufferFiles&) = delete;

    static void Write(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The file's bytes, or "<none>".
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return "<none>";
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    char m_oldCwd[4096] = {};
    // Empty when the variable was not set, so that the destructor unsets it instead of leaving an
    // empty value.
    std::optional<std::string> m_oldXdg;
};
