// A game folder holding the test extension library, and a save area beside
// it, in a fresh temporary folder; the library's definitions, the "-ext"
// setting and the symbol look-up are back to their start around each test.
//   <root>/game/            the game folder (game file <root>/game/data.win),
//                           with the library as ext_test.so
//   <root>/xdg/Pyrel/       the save area (XDG_DATA_HOME=<root>/xdg)
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Extension/Extension_DLL.h"
#include "File/Platform_File.h"

struct ExtensionFolder {
    std::string root, game, save;
    std::optional<std::string> oldXdg;

    void Make()
    {
        namespace fs = std::filesystem;
        char tmpl[] = "/tmp/extension.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = fs::canonical(tmpl).string();
        game = root + "/game";
        save = root + "/xdg/Pyrel";
        fs::create_directories(game);
        fs::create_directories(save);
        Library("ext_test.so");
        if (const char* v = getenv("XDG_DATA_HOME")) oldXdg = v;
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        Platform_SetSaveFolderName("Pyrel");
        Platform_ResetSaveFolder();
        Platform_SetGameFile((game + "/data.win").c_str());
        DLL_FreeAll();
        DLL_SetCallsOff(false);
        DLL_SetSymbolLookup(nullptr);
    }
    void Remove()
    {
        DLL_FreeAll();
        DLL_SetCallsOff(false);
        DLL_SetSymbolLookup(nullptr);
        if (oldXdg) setenv("XDG_DATA_HOME", oldXdg->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        Platform_ResetSaveFolder();
        Platform_SetGameFile(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // A copy of the test library in the game folder under that name.
    std::string Library(const std::string& name, const std::string& folder = "") const
    {
        const std::string target = (folder.empty() ? game : folder) + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        std::filesystem::copy_file(EXT_TEST_LIBRARY, target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }
    // How many of the library's entries ran, read past the runner (0 when
    // the library is not loaded).
    int Calls(const std::string& name = "ext_test.so") const
    {
        void* handle = dlopen((game + "/" + name).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return 0;
        auto calls = reinterpret_cast<double (*)()>(dlsym(handle, "t_calls"));
        const int n = calls ? static_cast<int>(calls()) : 0;
        dlclose(handle);
        return n;
    }
};
