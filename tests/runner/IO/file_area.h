// A bundle, a save area and a current directory outside both, in a fresh
// temporary folder, for the tests of the file-reading built-ins; the real
// home is never used. Runtime errors are collected instead of ending the
// test.
//   <root>/game/        the bundle (game file <root>/game/data.win)
//   <root>/xdg/Pyrel/   the save area (XDG_DATA_HOME=<root>/xdg)
//   <root>/elsewhere/   the current directory
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "File/Platform_File.h"
#include "runner/Support/ds_test_values.h"

class FileArea : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // X's.
        char tmpl[] = "/tmp/filearea.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Resolves symbolic links, so that paths built from root match those the system reports,
        // for example through getcwd.
        root = fs::canonical(tmpl).string();
        game = root + "/game";
        save = root + "/xdg/Pyrel";
        fs::create_directories(game);
        fs::create_directories(root + "/elsewhere");
        Write(game + "/data.win", "archive");

        ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
        // Kept so that TearDown can put it back. oldXdg stays empty when the variable wasn't set,
        // and TearDown then unsets it.
        if (const char* v = getenv("XDG_DATA_HOME")) oldXdg = v;
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        Platform_SetSaveFolderName("Pyrel");
        Platform_ResetSaveFolder();
        Platform_SetGameFile((game + "/data.win").c_str());
        ASSERT_EQ(chdir((root + "/elsewhere").c_str()), 0);

        Errors().clear();
        // The lambda captures nothing, so it reaches the list through the static Errors(). The
        // list outlives each test, hence the clear before this.
        previousHandler = VM_SetScriptErrorHandler([](const char* message) { Errors().emplace_back(message); });
    }

    void TearDown() override
    {
        VM_SetScriptErrorHandler(previousHandler);
        // Leaves the temporary folder before it is deleted. A failed EXPECT doesn't return, so the
        // rest of the cleanup still runs.
        EXPECT_EQ(chdir(oldCwd), 0);
        if (oldXdg) setenv("XDG_DATA_HOME", oldXdg->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        Platform_ResetSaveFolder();
        Platform_SetGameFile(nullptr);
        std::error_code ec;
        // With an error_code, remove_all doesn't throw, and a folder that can't be deleted doesn't
        // fail the test.
        std::filesystem::remove_all(root, ec);
    }

    static void Write(const std::string& path, const std::string& bytes)
    {
        // Lets a test write a name such as "sub/a.txt" without making the folder first. An
        // existing file is replaced.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The file's bytes, or "<none>" when it does not exist.
    static std::string Read(const std::string& path)
    {
        // Keeps a missing file apart from an empty one, which gives "".
        if (!std::filesystem::exists(path)) return "<none>";
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void WriteGame(const std::string& name, const std::string& bytes) const { Write(game + "/" + name, bytes); }
    void WriteSave(const std::string& name, const std::string& bytes) const { Write(save + "/" + name, bytes); }
    std::string ReadSave(const std::string& name) const { return Read(save + "/" + name); }

    static std::vector<std::string>& Errors()
    {
        static std::vector<std::string> errors;
        return errors;
    }
    // The runtime errors raised since the last call.
    static std::vector<std::string> TakeErrors()
    {
        std::vector<std::string> taken;
        // The swap leaves the shared list empty, so the next call sees only newer errors.
        taken.swap(Errors());
        return taken;
    }

    // Calls a registered built-in; the result starts undefined.
    static Val Call(const char* name, std::vector<Val> args = {})
    {
        Val result;
        int id = -1;
        BuiltinFn fn = nullptr;
        if (!Builtin_Find(name, &id) || !Builtin_Get(id, nullptr, &fn, nullptr, nullptr) || !fn) {
            ADD_FAILURE() << name << " is not registered";
            return result;
        }
        // The built-in steps through the arguments as an array of v, so Val must hold nothing
        // besides v. An empty vector has no element 0 to point at, hence the null.
        fn(result.p(), nullptr, nullptr, static_cast<int>(args.size()), args.empty() ? nullptr : &args[0].v);
        return result;
    }
    static double N(const char* name, std::vector<Val> args = {})
    {
        Val r = Call(name, std::move(args));
        // A wrong kind is recorded as a failure, but the call still returns and the test goes on.
        EXPECT_EQ(r.v.Kind(), VALUE_REAL) << name << " gave " << Show(r);
        return r.v.val;
    }
    static std::string S(const char* name, std::vector<Val> args = {})
    {
        Val r = Call(name, std::move(args));
        EXPECT_EQ(r.v.Kind(), VALUE_STRING) << name << " gave " << Show(r);
        const char* t = RValue_StringText(r.p());
        // Takes the stored length instead of stopping at the first zero byte, so "a", a zero byte
        // and "b" come back as 3 bytes.
        return t ? std::string(t, static_cast<size_t>(r.v.pStr ? r.v.pStr->length : 0)) : "";
    }

    std::string root, game, save;
    char oldCwd[PATH_MAX] = {};
    std::optional<std::string> oldXdg;
    ScriptErrorHandler previousHandler = nullptr;
};
