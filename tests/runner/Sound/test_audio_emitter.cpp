// Emitters, the listener and the distance models, on the null driver; the
// loopback device hears that distance lowers the gain.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Function/Function_Data_Structures.h"
#include "Support/Support_DSCommon.h"
#include "Support/Support_DSMap.h"
#include "runner/Sound/audio_fixture.h"
#include "runner/console_capture.h"

namespace {

using namespace audio_test;

using AudioEmitters = AudioTest;

// A map's entries as text ("s:" texts, numbers as they are).
std::map<std::string, std::string> MapEntries(int32_t index)
{
    // The entries are copied while the data-structure lock is held, so the result can be read
    // after the lock is released on return. An index without a map gives an empty result, the same
    // as an empty map.
    std::map<std::string, std::string> out;
    DSLockGuard lock;
    const CDS_Map* map = DSMap_Get(index);
    if (!map) return out;
    map->ForEach([&](const CDS_MapEntry* e) {
        const char* key = RValue_StringText(&e->key);
        if (!key) return;
        // The "s:" prefix keeps a text apart from a number that prints alike. Numbers go through
        // std::to_string, so 1 comes out as "1.000000" and expected values have to be built the
        // same way.
        if (e->value.Kind() == VALUE_STRING) out[key] = std::string("s:") + RValue_StringText(&e->value);
        else out[key] = std::to_string(e->value.val);
    });
    return out;
}

TEST_F(AudioEmitters, TheListGrowsByEightAndAFreedEmitterComesBackAsItWas)
{
    ASSERT_TRUE(Start(OneWave()));
    EXPECT_EQ(Audio_EmitterCount(), 0);
    // The count reports cells, not live emitters: the first create takes it from 0 to 8. Indexes 1
    // to 7 then fill the free cells without growth, and the ninth emitter, index 8, takes the list
    // to 16.
    EXPECT_EQ(Audio_CreateEmitter(), 0);
    EXPECT_EQ(Audio_EmitterCount(), 8);
    for (int32_t i = 1; i < 8; ++i) EXPECT_EQ(Audio_CreateEmitter(), i);
    EXPECT_EQ(Audio_EmitterCount(), 8);
    EXPECT_EQ(Audio_CreateEmitter(), 8);
    EXPECT_EQ(Audio_EmitterCount(), 16);

    // Distinct values are given to emitter 0 so that the checks after its reuse can tell kept
    // settings from reset ones.
    Audio_EmitterSetPosition(0, 1, 2, 3);
    Audio_EmitterSetFalloff(0, 10, 500, 2);
    Audio_EmitterSetGain(0, 0.25f);
    Audio_EmitterSetPitch(0, 0.5f);
    Audio_EmitterSetListenerMask(0, 6);
    // Cell 3 is freed before cell 0, so getting 0 back first shows that cells are not handed out
    // in the order they were freed.
    Audio_FreeEmitter(3);
    Audio_FreeEmitter(0);
    EXPECT_FALSE(Audio_EmitterExists(0));
    EXPECT_TRUE(Audio_EmitterExists(1));
    // The lowest free cell first, with the values it had.
    EXPECT_EQ(Audio_CreateEmitter(), 0);
    const CAudioEmitter* e = Audio_GetEmitter(0);
    EXPECT_FLOAT_EQ(e->position[2], 3.0f);
    EXPECT_FLOAT_EQ(e->falloffRef, 10.0f);
    EXPECT_FLOAT_EQ(e->falloffMax, 500.0f);
    EXPECT_FLOAT_EQ(e->falloffFactor, 2.0f);
    EXPECT_FLOAT_EQ(Audio_EmitterGetGain(0), 0.25f);
    EXPECT_FLOAT_EQ(Audio_EmitterGetPitch(0), 0.5f);
    EXPECT_EQ(Audio_EmitterGetListenerMask(0), 6);
    // With 0 taken again, 3 is the lowest free cell. After that 0 to 8 are all in use, so the next
    // create gets 9, still inside the 16 cells.
    EXPECT_EQ(Audio_CreateEmitter(), 3);
    EXPECT_EQ(Audio_CreateEmitter(), 9);
}

TEST_F(AudioEmitters, InvalidIndexesAnswerTheDefaults)
{
    ASSERT_TRUE(Start(OneWave()));
    Audio_CreateEmitter();
    // One emitter makes a list of 8 cells: 5 is inside it but empty, 8 is the first index past its
    // end, and -1 and 1000 lie outside on either side.
    for (int32_t bad : {-1, 5, 8, 1000}) {
        // Filled with nines so that zeros afterwards prove the getter writes its output for a bad
        // index instead of leaving it untouched.
        float position[3] = {9, 9, 9};
        Audio_EmitterGetPosition(bad, position);
        EXPECT_EQ(position[0] + position[1] + position[2], 0.0f) << bad;
        EXPECT_FLOAT_EQ(Audio_EmitterGetGain(bad), 0.0f) << bad;
        EXPECT_FLOAT_EQ(Audio_EmitterGetPitch(bad), 1.0f) << bad;
        EXPECT_EQ(Audio_EmitterGetListenerMask(bad), 1) << bad;
        EXPECT_FALSE(Audio_EmitterExists(bad)) << bad;
        // Neither call returns anything to compare. The test just needs them to come back without
        // harm for a bad index.
        Audio_EmitterSetPosition(bad, 1, 1, 1);
        Audio_FreeEmitter(bad);
    }
    EXPECT_EQ(Audio_PlaySound(50, 0, false, 1), -1);
    // The capture starts after the play on emitter 50, so the exact comparison below covers just
    // the message for the empty cell 5.
    ConsoleCapture console;
    EXPECT_EQ(Audio_PlaySound(5, 0, false, 1), -1);  // inside the list, an empty cell
    EXPECT_EQ(console.Text(), "Audio_PlaySound Attempting to play sound on inactive emitter 5\n");
}

TEST_F(AudioEmitters, GainReachesTheVoicesAtTheNextFramePitchAtOnce)
{
    ASSERT_TRUE(Start(OneWave(22050 * 4)));
    const int32_t e = Audio_CreateEmitter();
    // The sound's own pitch is set before the play, so the source should start at 1.5 times the
    // emitter's pitch of 1.
    Audio_SetSoundPitch(0, 1.5f);
    const int32_t id = Audio_PlaySound(e, 0, true, 1);
    ASSERT_GT(id, 0);
    EXPECT_FLOAT_EQ(SourceFloat(id, AudioSourceFloat::Gain), 1.0f);
    EXPECT_FLOAT_EQ(SourceFloat(id, AudioSourceFloat::Pitch), 1.5f);
    // A negative gain is ignored rather than clamped: the emitter still answers 1, not 0.
    Audio_EmitterSetGain(e, -1.0f);
    EXPECT_FLOAT_EQ(Audio_EmitterGetGain(e), 1.0f);
    Audio_EmitterSetGain(e, 0.5f);
    // The emitter already holds 0.5, but the source keeps 1 until Tick runs a frame. Reading it on
    // both sides of the Tick pins down that delay.
    EXPECT_FLOAT_EQ(SourceFloat(id, AudioSourceFloat::Gain), 1.0f);
    Tick();
    EXPECT_FLOAT_EQ(SourceFloat(id, AudioSourceFloat::Gain), 0.5f);
    // No Tick comes between this call and the check: the source pitch is the product of sound and
    // emitter, 1.5 * 2 = 3, at once. The negative pitch after it is dropped and 2 stays.
    Audio_EmitterSetPitch(e, 2.0f);
    EXPECT_FLOAT_EQ(SourceFloat(id, AudioSourceFloat::Pitch), 3.0f);
    Audio_EmitterSetPitch(e, -2.0f);
    EXPECT_FLOAT_EQ(Audio_EmitterGetPitch(e), 2.0f);
    // Falloff changes also reach a playing voice without waiting for a frame.
    Audio_EmitterSetFalloff(e, 5, 50, 0.5f);
    EXPECT_FLOAT_EQ(SourceFloat(id, AudioSourceFloat::ReferenceDistance), 5.0f);
    EXPECT_FLOAT_EQ(SourceFloat(id, AudioSourceFloat::MaxDistance), 50.0f);
    EXPECT_FLOAT_EQ(SourceFloat(id, AudioSourceFloat::RolloffFactor), 0.5f);
    EXPECT_EQ(Audio_SoundGetListenerMask(id), 1);
    // The mask belongs to the playing voice here. Asking with 0, which names a sound and not a
    // voice, still answers 1 after the voice has been given 4.
    Audio_SoundSetListenerMask(id, 4);
    EXPECT_EQ(Audio_SoundGetListenerMask(id), 4);
    EXPECT_EQ(Audio_SoundGetListenerMask(0), 1);  // a sound id
}

TEST_F(AudioEmitters, AnEndedVoiceLeavesTheListAndItsCellIsReused)
{
    FixtureArchive recipe;
    recipe.sounds = {FixtureSound{}, FixtureSound{}};
    recipe.sounds[1]->audio = 1;
    // At 22050 samples a second, 220 samples last about 10 ms and 22050 * 4 last four seconds, so
    // the first voice ends while the second plays on.
    recipe.entries = {Wave(1, 22050, 220), Wave(1, 22050, 22050 * 4)};
    ASSERT_TRUE(Start(recipe));
    const int32_t e = Audio_CreateEmitter();
    // The short sound is played first to get cell 0, so its end leaves a gap in front of a voice
    // that still plays.
    const int32_t shortVoice = Audio_PlaySound(e, 0, false, 1);
    const int32_t longVoice = Audio_PlaySound(e, 1, true, 1);
    const CAudioEmitter* emitter = Audio_GetEmitter(e);
    ASSERT_EQ(emitter->voices.length, 2);
    EXPECT_EQ(emitter->voices.items[0], Voice(shortVoice));
    // An ended voice's cell becomes null and the list is not closed up: the long voice keeps index
    // 1. Code that walks the voices must therefore skip null cells.
    ASSERT_TRUE(WaitFor([&] { return emitter->voices.items[0] == nullptr; }));
    EXPECT_FALSE(Voice(shortVoice)->active);
    EXPECT_EQ(emitter->voices.items[1], Voice(longVoice));
    // Voices follow the emitter every frame.
    Audio_EmitterSetPosition(e, 7, 8, 9);
    Tick();
    // The new voice goes into the null cell 0, so the length stays 2 instead of growing to 3.
    const int32_t again = Audio_PlaySound(e, 0, false, 1);
    EXPECT_EQ(emitter->voices.length, 2);
    EXPECT_EQ(emitter->voices.items[0], Voice(again));
    // Freeing the emitter soft-stops its voices.
    Audio_FreeEmitter(e);
    // The long voice loops and would not end by itself, so the flag has to come from freeing the
    // emitter. It marks a stop in progress, not one already finished.
    EXPECT_EQ(Voice(longVoice)->stopping, 1);
}

TEST_F(AudioEmitters, EachFalloffValueSelectsItsDistanceModel)
{
    ASSERT_TRUE(Start(OneWave()));
    EXPECT_EQ(device->DistanceModel(), AudioDistanceModel::Inverse);  // Audio_Init's model
    // The position in this array is the number passed to Audio_SetFalloffModel, for example 3 for
    // Linear, so the order must match the numbering.
    const AudioDistanceModel models[] = {
        AudioDistanceModel::None,           AudioDistanceModel::Inverse,  AudioDistanceModel::InverseClamped,
        AudioDistanceModel::Linear,         AudioDistanceModel::LinearClamped, AudioDistanceModel::Exponent,
        AudioDistanceModel::ExponentClamped};
    for (int32_t m = 0; m < 7; ++m) {
        Audio_SetFalloffModel(m);
        EXPECT_EQ(device->DistanceModel(), models[m]) << m;
    }
    ConsoleCapture console;
    // 7 is the first number past the seven models and -1 lies below them. Both print the message
    // and leave model 6, the last one set in the loop, in place.
    Audio_SetFalloffModel(7);
    Audio_SetFalloffModel(-1);
    EXPECT_EQ(console.Text(), "Attempting to set audio falloff to unknown model\n"
                              "Attempting to set audio falloff to unknown model\n");
    EXPECT_EQ(device->DistanceModel(), AudioDistanceModel::ExponentClamped);
}

TEST_F(AudioEmitters, TheListenerAnswersOnlyToIndexZero)
{
    ASSERT_TRUE(Start(OneWave()));
    Audio_ListenerSetPosition(1, 5, 5, 5);
    Audio_ListenerSetPosition(0, 1, 2, 3);
    Audio_ListenerSetVelocity(0, 4, 5, 6);
    Tick();
    const auto data = MapEntries(Audio_GetListenerData(0));
    // Position and velocity are those set for listener 0. The orientation was not set, so it shows
    // the start values: looking along +z with +y up.
    const std::map<std::string, double> expected = {
        {"x", 1},        {"y", 2},        {"z", 3},        {"vx", 4},   {"vy", 5},   {"vz", 6},
        {"lookat_x", 0}, {"lookat_y", 0}, {"lookat_z", 1}, {"up_x", 0}, {"up_y", 1}, {"up_z", 0}};
    // Comparing the sizes first catches an extra key, which the loop over the expected keys would
    // miss.
    ASSERT_EQ(data.size(), expected.size());
    for (const auto& [key, value] : expected) EXPECT_EQ(data.at(key), std::to_string(value)) << key;
    // An index other than 0 gives -1 instead of a map, so there is nothing to read or destroy.
    EXPECT_EQ(Audio_GetListenerData(1), -1);
    const auto info = MapEntries(Audio_GetListenerInfo(0));
    EXPECT_EQ(info, (std::map<std::string, std::string>{
                        {"name", "s:default"}, {"mask", std::to_string(1.0)}, {"index", std::to_string(0.0)}}));
    EXPECT_EQ(Audio_GetListenerInfo(2), -1);
    EXPECT_EQ(Audio_GetListenerCount(), 1);
    // A negative master gain ends up as 0, unlike an emitter's gain, where a negative value leaves
    // the old one standing.
    Audio_SetMasterGain(0, -3.0f);
    EXPECT_FLOAT_EQ(Audio_GetMasterGain(0), 0.0f);
    Audio_SetMasterGain(0, 0.75f);
    // Setting the gain of listener 1 must not touch listener 0, which keeps 0.75, and reading it
    // back gives 0 rather than 0.1.
    Audio_SetMasterGain(1, 0.1f);
    EXPECT_FLOAT_EQ(Audio_GetMasterGain(0), 0.75f);
    EXPECT_FLOAT_EQ(Audio_GetMasterGain(1), 0.0f);
    Audio_SetListenerMask(3);
    EXPECT_EQ(Audio_GetListenerMask(), 3);
    EXPECT_EQ(Audio_GetEmitter(Audio_CreateEmitter())->listenerMask, 1);  // made with the start mask
}

// ---- heard on the loopback device --------------------------------------------------------

class AudioHeard : public AudioTest {
protected:
    // The mix's RMS while the sound plays at (distance, 0, 0).
    double LevelAt(float distance, float reference, float maximum)
    {
        // The voices loop, so one left from an earlier measurement would add its level to this
        // one.
        Audio_StopAll(true);
        const int32_t id = Audio_PlaySoundAt(0, distance, 0, 0, reference, maximum, 1, true, 1);
        // ASSERT macros need a void function, so a failed play is recorded here and the
        // measurement still runs to its return.
        EXPECT_GT(id, 0);
        Tick();
        // Two interleaved channels: 4096 frames need 8192 samples. The first render uses part of
        // the buffer and the second overwrites all of it.
        std::vector<int16_t> mix(2 * 4096);
        AudioDevice_Render(device, mix.data(), 1024);  // past the start of the mix
        AudioDevice_Render(device, mix.data(), 4096);
        double sum = 0;
        // The squares are summed as double because 8192 squares of 16-bit samples can far exceed a
        // 32-bit integer.
        for (int16_t s : mix) sum += static_cast<double>(s) * s;
        return std::sqrt(sum / static_cast<double>(mix.size()));
    }
};

TEST_F(AudioHeard, TheInverseAndLinearModelsLowerTheGainWithDistance)
{
    ASSERT_TRUE(Start(OneWave(22050 * 2), DeviceKind::Loopback));
    ASSERT_STREQ(device->Kind(), "loopback");
    // The level with nothing playing is the baseline. It shows that the levels above 100 further
    // down come from the sound and not from the mix itself.
    const double quiet = [&] {
        Audio_StopAll(true);
        std::vector<int16_t> mix(2 * 1024);
        AudioDevice_Render(device, mix.data(), 1024);
        double sum = 0;
        for (int16_t s : mix) sum += static_cast<double>(s) * s;
        return std::sqrt(sum / static_cast<double>(mix.size()));
    }();
    EXPECT_LT(quiet, 1.0);

    Audio_SetFalloffModel(1);  // inverse: ref / (ref + (d - ref)) with ref 1
    const double inverseNear = LevelAt(2, 1, 100);
    const double inverseFar = LevelAt(8, 1, 100);
    // This also guards the ratio below, which would mean little if the near level were close to
    // zero.
    EXPECT_GT(inverseNear, 100.0);
    // The gains are 1/2 at distance 2 and 1/8 at distance 8, so the ratio is 0.25. Comparing
    // levels as a ratio cancels the loudness of the wave itself.
    EXPECT_NEAR(inverseFar / inverseNear, 0.25, 0.05);

    Audio_SetFalloffModel(3);  // linear: 1 - (d - ref) / (max - ref) with max 10
    const double linearNear = LevelAt(2, 1, 10);
    const double linearFar = LevelAt(8, 1, 10);
    EXPECT_GT(linearNear, 100.0);
    // At distance 2 the gain is 8/9 and at distance 8 it is 2/9, which again gives a ratio of
    // 0.25.
    EXPECT_NEAR(linearFar / linearNear, (1.0 - 7.0 / 9.0) / (1.0 - 1.0 / 9.0), 0.05);

    Audio_SetFalloffModel(0);  // none: the same level at any distance
    EXPECT_NEAR(LevelAt(8, 1, 10) / LevelAt(2, 1, 10), 1.0, 0.05);
}

}  // namespace
