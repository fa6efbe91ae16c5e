// Helpers of the archive writer's tests: building archives, loading them
// through the runner's loader, and capturing what the loader logs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Archive_Bytecode.h"
#include "Archive_Chunks.h"
#include "Archive_Writer.h"
#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Header.h"
#include "Asset/Asset_Validate.h"
#include "Code/Code_Console.h"

namespace archive_test {

using Bytes = std::vector<uint8_t>;

inline Bytes Build(const std::function<void(archive::Writer&)>& fill)
{
    archive::Writer w;
    fill(w);
    if (!w.StringTableWritten()) w.WriteStringTable();
    return w.Finish();
}

// Everything the loader and the header keep, back to the start state.
inline void ResetLoader()
{
    GameData_Free();
    GameData_SetHooks(GameDataHooks{});
    Header_SetHooks(HeaderHooks{});
    Header_SetStartSettings(HeaderStartSettings{});
    Header_SetSandboxed(false);
    SleepMargin_Reset();
    TXTR_SetTextureService(nullptr);
}

// What the consoles write while fn runs. With log set, the log console
// writes too (as "-debugoutput" makes it); otherwise only the error lines.
inline std::string Captured(const std::function<void()>& fn, bool log = false)
{
    FILE* capture = tmpfile();
    Console_SetStandardStream(capture);
    if (log) {
        ConsoleSettings settings;
        settings.debugOutputFile = "/dev/null";
        Console_Setup(settings);
    }
    fn();
    Console_Setup(ConsoleSettings{});
    Console_SetStandardStream(nullptr);
    std::string text;
    rewind(capture);
    for (int c; (c = fgetc(capture)) != EOF;) text += static_cast<char>(c);
    fclose(capture);
    return text;
}

// Loads an archive the way the start-up does: a private copy, the pre-pass,
// the full load. The copy is exactly as long as the archive, so a read past
// its end is an overflow the sanitizer reports.
struct Loaded {
    int prePass = 0;
    bool processed = false;
};
inline Loaded Load(const Bytes& bytes)
{
    Loaded result;
    uint8_t* base = GameData_TakeCopy(bytes.data(), bytes.size());
    result.prePass = GameData_PrePass(base, GameData_Size());
    result.processed = GameData_ProcessChunks(base, GameData_Size());
    return result;
}

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override { ResetLoader(); }
    void TearDown() override { ResetLoader(); }
};

inline std::string ValidationMessage(const Bytes& bytes, ArchiveVerdict* verdict = nullptr)
{
    char message[ArchiveCheck::kMessageSize];
    const ArchiveVerdict v = Archive_Validate(bytes.data(), bytes.size(), message, sizeof message);
    if (verdict) *verdict = v;
    return message;
}

}  // namespace archive_test
