// Audio groups: the group file's checks, loading on the loader thread with
// its progress and Other event 72, refusals, and unloading.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runner/IO/async_game.h"
#include "runner/Sound/audio_fixture.h"
#include "runner/console_capture.h"

namespace {

using namespace audio_test;

// A group file: "FORM", a length, an "AUDO" chunk of the entries (empty
// optional: offset 0).
std::vector<uint8_t> GroupFile(const std::vector<std::optional<std::vector<uint8_t>>>& entries)
{
    ArchiveBytes a;
    a.b = {'F', 'O', 'R', 'M'};
    // A placeholder: the length is not known until the chunk has been written, and it is patched
    // at the end.
    a.U32(0);
    Chunk(a, "AUDO", [&] {
        OffsetList(a, entries.size(), [&](size_t i) {
            if (!entries[i]) return false;
            // The stored length is the entry's real size, without the zero bytes that pad it to a
            // multiple of four. An entry of 5 bytes stores 5 and is followed by 3 bytes of
            // padding.
            a.U32(static_cast<uint32_t>(entries[i]->size()));
            a.b.insert(a.b.end(), entries[i]->begin(), entries[i]->end());
            while (a.b.size() % 4) a.b.push_back(0);
            return true;
        });
    });
    // The length at byte 4 leaves out the "FORM" tag and the length word itself, hence the 8.
    a.Patch(4, a.Here() - 8);
    return a.b;
}

FixtureSound InGroup(const char* name, int32_t group, int32_t audio, uint32_t flags = kSoundFlagUncompressed)
{
    FixtureSound s;
    s.name = name;
    s.file = std::string(name) + ".wav";
    s.group = group;
    // This is an index into the entries of the sound's own group: snd_click and snd_wave both use
    // 0, one in the archive and one in the group file.
    s.audio = audio;
    s.flags = flags;
    return s;
}

// Group 0 with one sound in the archive, group 1 with three in its file,
// group 2 with none.
FixtureArchive Groups()
{
    FixtureArchive recipe;
    recipe.groups = {"audiogroup_default", "audiogroup_music", "audiogroup_empty"};
    // The order fixes the sound indexes used by the tests: 0 click, 1 wave, 2 ogg and 3 none.
    recipe.sounds = {InGroup("snd_click", 0, 0), InGroup("snd_wave", 1, 0), InGroup("snd_ogg", 1, 1, kSoundFlagCompressed),
                   InGroup("snd_none", 1, 2)};
    recipe.entries = {Wave(1, 22050, 220)};
    return recipe;
}

class AudioGroups : public AsyncGame {
protected:
    void SetUp() override
    {
        AsyncGame::SetUp();
        ASSERT_TRUE(folder.Make());
        root = folder.root;
        FramesPerSecond() = 60;
    }
    void TearDown() override
    {
        // Audio is stopped before the folder is removed, because a loader thread may still be at
        // work on a group file from it.
        StopAudio(&device);
        folder.Remove();
        AsyncGame::TearDown();
    }
    void WriteGroupFile(int group, const std::vector<uint8_t>& file)
    {
        folder.Write(root + "/game/audiogroup" + std::to_string(group) + ".dat", file);
    }
    std::vector<uint8_t> GoodFile()
    {
        // The three entries answer to audio indexes 0 to 2 of group 1. The last is left out, so
        // snd_none has no data even in a good file.
        return GroupFile({Wave(1, 22050, 22050 * 4), ReadFixture("tone_mono.ogg"), std::nullopt});
    }

    // Held by the fixture so that the archive bytes handed to StartAudio live until after TearDown
    // has stopped the audio.
    std::vector<uint8_t> bytes;
    AudioDevice* device = nullptr;
    ScratchGame folder;
    std::string root;
};

TEST_F(AudioGroups, GroupZeroIsAlwaysLoadedAndIndexesOutsideTheTableAreRefused)
{
    ASSERT_TRUE(StartAudio(bytes, Groups(), &device));
    // False here means that no load was started, not that the group is missing: group 0 counts as
    // loaded with progress 100.
    EXPECT_FALSE(CAudioGroup::Load(0));
    EXPECT_FALSE(CAudioGroup::Unload(0));
    EXPECT_TRUE(CAudioGroup::IsLoaded(0));
    EXPECT_EQ(CAudioGroup::GetLoadProgress(0), 100.0);
    EXPECT_STREQ(CAudioGroup::GetName(0), "audiogroup_default");
    EXPECT_STREQ(CAudioGroup::GetName(1), "audiogroup_music");
    // The table has three groups, so 3 is the first index past its end.
    for (int32_t bad : {-1, 3, 99}) {
        EXPECT_FALSE(CAudioGroup::Load(bad)) << bad;
        EXPECT_FALSE(CAudioGroup::Unload(bad)) << bad;
        EXPECT_FALSE(CAudioGroup::IsLoaded(bad)) << bad;
        EXPECT_EQ(CAudioGroup::GetLoadProgress(bad), 0.0) << bad;
        EXPECT_STREQ(CAudioGroup::GetName(bad), "<undefined>") << bad;
    }
    EXPECT_EQ(CAudioGroup::SoundCount(0), 1);
    EXPECT_EQ(CAudioGroup::SoundCount(1), 3);
    EXPECT_EQ(CAudioGroup::SoundCount(2), 0);
    // Group 0 was prepared at start; group 1 has nothing yet.
    EXPECT_GT(Audio_GetAsset(0)->alBuffer, 0);
    // The sound is already listed and counted for group 1, but its entry pointer stays null until
    // the group file is loaded. Code that uses it has to allow for that.
    EXPECT_EQ(Audio_GetAsset(1)->audioEntry, nullptr);
}

TEST_F(AudioGroups, ASoundOfAnUnloadedGroupDoesNotPlay)
{
    ASSERT_TRUE(StartAudio(bytes, Groups(), &device));
    ConsoleCapture console;
    // The two play calls refuse with different values, -1 and 0, so a caller has to test for an id
    // above 0.
    EXPECT_EQ(Audio_PlaySoundSimple(1, 1, false), -1);
    EXPECT_EQ(Audio_PlaySoundAt(1, 0, 0, 0, 1, 100, 1, false, 1), 0);
    EXPECT_EQ(console.Text(), "snd_wave: Audio Group 1 is not loaded\nsnd_wave: Audio Group 1 is not loaded\n");
    // A sound of group 0 still plays, so the refusals above come from the group and not from the
    // device.
    EXPECT_GT(Audio_PlaySoundSimple(0, 1, false), 0);
}

TEST_F(AudioGroups, BadGroupFilesAreRefusedAndLeaveTheGroupUnloaded)
{
    ASSERT_TRUE(StartAudio(bytes, Groups(), &device));
    std::vector<uint8_t> badTag = GoodFile();
    // Bytes 0 to 7 hold "FORM" and its length, so the chunk tag is at 8, the chunk length at 12
    // and the entry count at 16. The changes below use the same layout.
    memcpy(badTag.data() + 8, "AUDX", 4);
    std::vector<uint8_t> zeroLength = GoodFile();
    Archive_PutU32(zeroLength.data() + 12, 0);
    std::vector<uint8_t> truncated = GoodFile();
    // The count becomes 0x10000000. At four bytes an offset, that table would need 1 GiB and runs
    // far past the end of the file.
    Archive_PutU32(truncated.data() + 16, 0x10000000u);  // offsets past the end of the file
    // Twelve bytes end right after the chunk tag, before the chunk's length.
    const std::vector<uint8_t> tiny = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'U', 'D', 'O'};
    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> file;
        const char* message;
    };
    const Case cases[] = {
        {"missing", std::nullopt, "Failed to load audiogroup1.dat\n"},
        {"bad tag", badTag, "Format error loading audiogroup1.dat\n"},
        {"zero length", zeroLength, "Format error loading audiogroup1.dat\n"},
        {"truncated offsets", truncated, "Format error loading audiogroup1.dat\n"},
        {"too short", tiny, "Format error loading audiogroup1.dat\n"},
    };
    for (const Case& c : cases) {
        // A file from the case before must not stay behind. Removing one that does not exist is no
        // error, which covers the first case.
        std::filesystem::remove(root + "/game/audiogroup1.dat");
        if (c.file) WriteGroupFile(1, *c.file);
        // A new capture for each case lets the message be compared exactly.
        ConsoleCapture console;
        EXPECT_FALSE(CAudioGroup::Load(1)) << c.what;
        EXPECT_EQ(console.Text(), c.message) << c.what;
        EXPECT_EQ(CAudioGroup::State(1), AUDIO_GROUP_UNLOADED) << c.what;
    }
    // A group without sounds is refused before any file is read.
    ConsoleCapture console;
    // No file was written for group 2, yet the "Failed to load" message does not appear, which
    // shows that the refusal comes before the file is opened.
    EXPECT_FALSE(CAudioGroup::Load(2));
    EXPECT_EQ(console.Text(), "");
}

TEST_F(AudioGroups, ALoadPreparesTheSoundsOnItsThreadAndPostsEvent72)
{
    Game({Obj("receiver", {{EVENT_OTHER, EVENT_OTHER_SAVE_LOAD, 0}})});
    Make(0);
    // The handler logs the type and group id it finds in the async map while the event runs. Real
    // values print with six decimals, hence "1.000000" below.
    On(0, [](CInstance*, CInstance*) {
        const SeenMap seen = ReadMap(g_AsyncLoad);
        GameLog().push_back(seen.Text("type") + " " + std::to_string(seen.Real("group_id")));
    });
    ASSERT_TRUE(StartAudio(bytes, Groups(), &device));
    // An entry whose length runs past the file silences its sound only.
    std::vector<uint8_t> file = GroupFile({Wave(1, 22050, 22050 * 4), ReadFixture("tone_mono.ogg"),
                                           Wave(1, 22050, 10)});
    // The entry count is at byte 16 and the offsets follow at 20, 24 and 28, so 28 leads to entry
    // 2. The offset counts from the start of the file and points at the entry's length, which is
    // overwritten here.
    Archive_PutU32(file.data() + Archive_U32(file.data() + 28), 0x7ffffff0u);
    WriteGroupFile(1, file);

    // The capture has to start before the load, or the "Loading..." message would be missed.
    ConsoleCapture console;
    ASSERT_TRUE(CAudioGroup::Load(1));
    // A repeated load is refused both while loading and once loaded, so this holds however fast
    // the loader thread is.
    EXPECT_FALSE(CAudioGroup::Load(1));  // while Loading
    const double progress = CAudioGroup::GetLoadProgress(1);
    // How far the thread has come is not predictable here, so just the range is checked.
    EXPECT_GE(progress, 0.0);
    EXPECT_LE(progress, 100.0);
    ASSERT_TRUE(WaitForAudio([] { return CAudioGroup::IsLoaded(1); }));
    EXPECT_EQ(CAudioGroup::GetLoadProgress(1), 100.0);
    EXPECT_FALSE(CAudioGroup::Load(1));  // while Loaded
    EXPECT_NE(console.Text().find("Audio group 1 -> Loading...\n"), std::string::npos) << console.Text();
    EXPECT_NE(console.Text().find("Audio group 1 -> Loaded\n"), std::string::npos);
    EXPECT_NE(console.Text().find("audio entry 2 lies outside its chunk"), std::string::npos);
    // The uncompressed wave has a device buffer and the Ogg sound has its data pointer set. The
    // damaged entry leaves a null pointer, and the group still counts as loaded.
    EXPECT_GT(Audio_GetAsset(1)->alBuffer, 0);
    EXPECT_NE(Audio_GetAsset(2)->oggData, nullptr);
    EXPECT_EQ(Audio_GetAsset(3)->audioEntry, nullptr);

    // The event is posted by the load but reaches the instance when HandleAsync runs. The log must
    // then hold exactly one line.
    HandleAsync();
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"audiogroup_load 1.000000"}));

    const int32_t wave = Audio_PlaySoundSimple(1, 1, true);
    const int32_t ogg = Audio_PlaySoundSimple(2, 1, true);
    EXPECT_TRUE(Audio_IsPlaying(wave));
    // A track position past 0.05 shows that the Ogg voice really advances, which a valid id alone
    // would not prove.
    EXPECT_TRUE(WaitForAudio([&] { return Audio_GetTrackPos(ogg) > 0.05f; }));
}

TEST_F(AudioGroups, AnUnloadWaitsUntilNoVoicePlaysTheGroup)
{
    ASSERT_TRUE(StartAudio(bytes, Groups(), &device));
    WriteGroupFile(1, GoodFile());
    ASSERT_TRUE(CAudioGroup::Load(1));
    ASSERT_TRUE(WaitForAudio([] { return CAudioGroup::IsLoaded(1); }));
    // Both voices of the group loop, so they can end only through the unload.
    const int32_t wave = Audio_PlaySoundSimple(1, 1, true);
    const int32_t ogg = Audio_PlaySoundSimple(2, 1, true);
    const int32_t click = Audio_PlaySoundSimple(0, 1, true);
    ASSERT_TRUE(Audio_IsPlaying(wave));

    ConsoleCapture console;
    // True means that the unload has begun. The group stays in Unloading until its voices are
    // gone, and a second request in that state is refused.
    ASSERT_TRUE(CAudioGroup::Unload(1));
    EXPECT_FALSE(CAudioGroup::Unload(1));
    EXPECT_EQ(CAudioGroup::State(1), AUDIO_GROUP_UNLOADING);
    // The ids stop resolving as soon as the voices are asked to stop, even though the group may
    // still sound. A failed lookup is therefore no sign that its data can be freed.
    EXPECT_EQ(Audio_FindVoice(wave), nullptr);  // asked to stop
    EXPECT_EQ(Audio_FindVoice(ogg), nullptr);
    EXPECT_TRUE(Audio_IsPlaying(click));        // another group's voice plays on
    EXPECT_GT(Audio_GetAsset(1)->alBuffer, 0);  // not while the group still sounds
    // The state has to be waited for: the data is released once the voices have ended, not inside
    // the Unload call.
    ASSERT_TRUE(WaitForAudio([] { return CAudioGroup::State(1) == AUDIO_GROUP_UNLOADED; }));
    EXPECT_EQ(console.Text(), "Audio group 1 -> Unloading...\nAudio group 1 -> Unloaded\n");
    // Nothing points into the freed file any more.
    EXPECT_EQ(Audio_GetAsset(1)->alBuffer, -1);
    EXPECT_EQ(Audio_GetAsset(1)->audioEntry, nullptr);
    EXPECT_EQ(Audio_GetAsset(2)->oggData, nullptr);
    EXPECT_EQ(Audio_PlaySoundSimple(1, 1, false), -1);
    // And it loads again.
    ASSERT_TRUE(CAudioGroup::Load(1));
    // The second load has to set the buffer again after the unload reset it to -1, and playing the
    // wave proves that it did.
    ASSERT_TRUE(WaitForAudio([] { return CAudioGroup::IsLoaded(1); }));
    EXPECT_TRUE(Audio_IsPlaying(Audio_PlaySoundSimple(1, 1, false)));
}

TEST_F(AudioGroups, ShutdownWaitsForALoaderStillAtWork)
{
    ASSERT_TRUE(StartAudio(bytes, Groups(), &device));
    WriteGroupFile(1, GoodFile());
    // The body ends without waiting for the group, so the loader may be running when TearDown
    // starts. An error in the shutdown order would show up there as a crash or a hang, not as a
    // failed check.
    ASSERT_TRUE(CAudioGroup::Load(1));
    // TearDown's shutdown runs while the loader may still decode.
}

}  // namespace
