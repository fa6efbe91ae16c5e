// The sound statements of the description ("sound", "audiogroup", "audio"),
// the chunks they write as the audio system reads them, audio-group files,
// and the audio data entries a hostile archive may corrupt.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Archive_Description.h"
#include "Archive_Sounds.h"
#include "Archive_TestSupport.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Legacy.h"

using namespace archive;
using namespace archive_test;

namespace fs = std::filesystem;

namespace {

// Gives each test a directory of its own process, so test processes running side by side do not
// overwrite each other's files. The base class is set up first and torn down last, and the audio
// data is freed before its chunk readers are unregistered.
class SoundArchive : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        m_dir = fs::temp_directory_path() / ("sound_archive_test_" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        Audio_RegisterChunkReaders();
    }
    void TearDown() override
    {
        Audio_FreeAll();
        Audio_UnregisterChunkReaders();
        fs::remove_all(m_dir);
        LoaderTest::TearDown();
    }
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // The stream is a temporary, so the file is flushed and closed at the end of the statement
        // and can be read by the next one.
        std::ofstream(m_dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // File names are looked up in m_dir. Only "audio" statements need their file to exist: the
    // tests name theme.ogg and far.ogg in "sound" statements without ever writing them.
    Bytes Describe(const std::string& text) { return BuildArchive(ParseDescription(text, m_dir)); }
    fs::path m_dir;
};

TEST_F(SoundArchive, TheStatementsWriteChunksTheAudioSystemReads)
{
    WriteFile("click.wav", {'R', 'I', 'F', 'F', 1, 2, 3});
    WriteFile("boom.ogg", {'O', 'g', 'g', 'S', 9});
    // The flags 0x480216 have bit 0x4 set, which selects this audio system. An "empty" line uses
    // up an index, so mus_Theme is sound 3 and snd_Far sound 4, and the count below is 5.
    const Bytes bytes = Describe(R"(header version 15
options flags 0x480216
audiogroup audiogroup_default
audiogroup audiogroup_extra
sound snd_Click click.wav volume 0.5 audio 0
sound empty
sound snd_Boom boom.ogg kind decode audio 1 group 0 type .ogg
sound mus_Theme theme.ogg kind streamed
sound snd_Far far.ogg kind compressed group 1 audio 0
audio click.wav
audio boom.ogg
audio empty
)");
    ASSERT_EQ(ValidationMessage(bytes), "");
    const Loaded loaded = Load(bytes);
    ASSERT_TRUE(loaded.processed) << GameData_Error();
    ASSERT_EQ(Audio_GetSoundCount(), 5);
    EXPECT_STREQ(Audio_GetSoundName(0), "snd_Click");
    EXPECT_EQ(Audio_GetAsset(1), nullptr);
    EXPECT_STREQ(Audio_GetAsset(2)->name, "boom.ogg");
    EXPECT_FLOAT_EQ(Audio_GetAsset(0)->gain, 0.5f);
    EXPECT_TRUE(Audio_GetAsset(2)->decompressOnLoad);
    EXPECT_TRUE(Audio_GetAsset(3)->streamed);
    EXPECT_EQ(Audio_GetAsset(3)->audioIndex, -1);
    EXPECT_TRUE(Audio_GetAsset(4)->compressed && !Audio_GetAsset(4)->streamed);
    EXPECT_EQ(Audio_GetAsset(4)->group, 1);
    EXPECT_EQ(Audio_Find("mus_Theme"), 3);
    // The archive's entries bind to the sounds of group 0 only.
    ASSERT_NE(Audio_GetAsset(0)->audioEntry, nullptr);
    // An entry is a 32-bit length followed by the data, so the 7 bytes of click.wav start at
    // offset 4.
    EXPECT_EQ(Archive_U32(Audio_GetAsset(0)->audioEntry), 7u);
    EXPECT_EQ(memcmp(Audio_GetAsset(0)->audioEntry + 4, "RIFF", 4), 0);
    ASSERT_NE(Audio_GetAsset(2)->audioEntry, nullptr);
    EXPECT_EQ(memcmp(Audio_GetAsset(2)->audioEntry + 4, "OggS", 4), 0);
    // snd_Far names audio 0, and this archive has an entry 0, but the sound belongs to group 1 and
    // must not pick up click.wav.
    EXPECT_EQ(Audio_GetAsset(4)->audioEntry, nullptr);
    EXPECT_EQ(CAudioGroup::Count(), 2);
    EXPECT_STREQ(CAudioGroup::GetName(1), "audiogroup_extra");
}

// With bit 0x4 of the options clear the legacy sound device reads the
// sounds, in its own form of the nine words.
TEST_F(SoundArchive, TheLegacyFormIsReadByTheLegacyDevice)
{
    // Both sets of readers are registered now, as SetUp has added the audio system's. The flags
    // 0x480212 decide between them, so the audio system has to end up with no sounds.
    Sound_RegisterChunkReaders();
    WriteFile("click.wav", {'R', 'I', 'F', 'F', 1, 2, 3});
    const Bytes bytes = Describe(R"(header version 15
options flags 0x480212
sound snd_Click click.wav kind 0 type .wav audio 0 preload 1 pan -0.5 volume 0.75
sound empty
sound mus_Theme theme.mp3 kind 1 type .mp3 preload 0 pan 0.5
audio click.wav
)");
    ASSERT_EQ(ValidationMessage(bytes), "");
    const Loaded loaded = Load(bytes);
    ASSERT_TRUE(loaded.processed) << GameData_Error();
    EXPECT_EQ(Audio_GetSoundCount(), 0);
    ASSERT_EQ(Sound_Count(), 3);
    EXPECT_STREQ(Sound_GetName(0), "snd_Click");
    // The empty slot is included in the count of 3 but holds no sound, so callers have to ask
    // Sound_Exists before using an index.
    EXPECT_FALSE(Sound_Exists(1));
    const CSound* click = Sound_Get(0);
    EXPECT_EQ(click->kind, 0);
    EXPECT_STREQ(click->extension, ".wav");
    EXPECT_STREQ(click->fileName, "click.wav");
    EXPECT_DOUBLE_EQ(click->pan, -0.5);
    EXPECT_DOUBLE_EQ(click->volume, 0.75);
    EXPECT_TRUE(click->preload);
    ASSERT_NE(click->archiveData, nullptr);
    EXPECT_EQ(Archive_U32(click->archiveData), 7u);
    const CSound* theme = Sound_Get(2);
    EXPECT_EQ(theme->kind, 1);
    EXPECT_FALSE(theme->preload);
    EXPECT_EQ(theme->archiveData, nullptr);
    Sound_FreeLegacy();
    Sound_UnregisterChunkReaders();
}

TEST_F(SoundArchive, BadSoundStatementsAreReported)
{
    const std::pair<const char*, const char*> cases[] = {
        {"sound a b kind loud\n", "line 1: a sound kind is streamed, wave, compressed, decode or a number"},
        {"sound a b colour 3\n", "line 1: unknown sound key \"colour\""},
        {"sound a\n", "line 1: usage: sound <name> <file>"},
        {"audio nothing.ogg\n", "line 1: cannot read"},
        {"audiogroup\n", "line 1: usage: audiogroup <name>"},
    };
    // Only the beginning of the message is compared, which lets a case leave out what follows, as
    // "cannot read" does. ADD_FAILURE is reached only when the parser accepted the bad text.
    for (const auto& [text, message] : cases) {
        try {
            ParseDescription(text, m_dir);
            ADD_FAILURE() << text;
        } catch (const WriterError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
        }
    }
    // A kind given as a number is taken as the flag word itself.
    EXPECT_EQ(SoundKindFlags("7"), 7u);
}

TEST_F(SoundArchive, AnAudioGroupFileIsTheArchiveFormWithOneAudioChunk)
{
    const Bytes file = BuildAudioGroupFile({Bytes{1, 2, 3}, std::nullopt, Bytes{4}});
    ASSERT_GE(file.size(), 20u);
    EXPECT_EQ(memcmp(file.data(), "FORM", 4), 0);
    // Both sizes leave out their own tag and size word: FORM counts from byte 8, and AUDO, whose
    // tag is at 8, from byte 16. The entry count follows at 16 and the three offsets at 20, 24 and
    // 28. The missing entry keeps its place with offset 0.
    EXPECT_EQ(Archive_U32(file.data() + 4), file.size() - 8);
    EXPECT_EQ(memcmp(file.data() + 8, "AUDO", 4), 0);
    EXPECT_EQ(Archive_U32(file.data() + 12), file.size() - 16);
    EXPECT_EQ(Archive_U32(file.data() + 16), 3u);
    EXPECT_EQ(Archive_U32(file.data() + 24), 0u);
    // Offsets count from the start of the file, not from the chunk.
    const uint32_t first = Archive_U32(file.data() + 20);
    EXPECT_EQ(Archive_U32(file.data() + first), 3u);
    EXPECT_EQ(file[first + 4], 1);
    EXPECT_EQ(file[Archive_U32(file.data() + 28) + 4], 4);
}

// A corrupt audio data entry silences its sound; the archive still loads.
TEST_F(SoundArchive, ACorruptAudioEntryLeavesItsSoundWithoutData)
{
    WriteFile("a.wav", Bytes(16, 7));
    const std::string text = "options flags 4\nsound a a.wav audio 0\nsound b a.wav audio 1\naudio a.wav\naudio a.wav\n";
    const Bytes good = Describe(text);
    const size_t audo = std::string(good.begin(), good.end()).rfind("AUDO");
    // Eight bytes of tag and size lead to the entry count. The offset of entry 0 is at list + 4
    // and that of entry 1 at list + 8, so `second` is where entry 1's length word stands.
    const uint32_t list = static_cast<uint32_t>(audo + 8);
    const uint32_t second = Archive_U32(good.data() + list + 8);
    struct Case {
        const char* what;
        uint32_t at, value;
    };
    const Case cases[] = {
        {"offset past the end", list + 8, static_cast<uint32_t>(good.size() + 40)},
        {"offset before the chunk", list + 8, 12},
        {"offset at the last byte", list + 8, static_cast<uint32_t>(good.size() - 1)},
        {"length past the end", second, 0xfffffff0u},
        {"length one too long", second, static_cast<uint32_t>(good.size() - second - 4 + 1)},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        Archive_PutU32(bad.data() + c.at, c.value);
        // Validation accepts each of these archives, so the loader itself has to notice the bad
        // entry.
        ASSERT_EQ(ValidationMessage(bad), "") << c.what;
        std::string errors;
        Loaded loaded;
        errors = Captured([&] { loaded = Load(bad); });
        ASSERT_TRUE(loaded.processed) << c.what;
        EXPECT_NE(Audio_GetAsset(0)->audioEntry, nullptr) << c.what;
        EXPECT_EQ(Audio_GetAsset(1)->audioEntry, nullptr) << c.what;
        EXPECT_NE(errors.find("audio entry 1 lies outside its chunk"), std::string::npos) << c.what << errors;
        // All cases run inside one test, so the loader must be emptied before the next archive is
        // loaded.
        ResetLoader();
    }
}

}  // namespace
