// The legacy sound table: the sound assets (CSound) of archives whose options
// leave the audio system off (bit 0x4 clear), read from "SOND" (nine words
// per entry) and "AUDO" by Sound_Init and Wave_Init, and the play list of
// entries that hold their samples on the legacy device (Sound_Hardware.h).
//
// A sound gets its play-list entry (its hardware id) at preparation when it
// preloads, else at first use. Music (kind 1, and any .mp3, .mid or .midi
// file) plays through the device's music player by file name; the rest
// plays its sample. A sound deleted, replaced or discarded gives its sample
// and entry back; a new entry takes the first free one.
//
// Main thread only.
#pragma once

#include <cstdint>

class ArchiveCheck;

struct CSound {
    int32_t kind = -1;             // 0, 2: samples; 1: music; 3: multimedia (music entry, no sample)
    char* extension = nullptr;     // with its point
    char* fileName = nullptr;      // without folders
    uint8_t* fileData = nullptr;   // sounds added from a file: the whole file
    int64_t fileSize = 0;
    bool preload = true;
    int32_t effects = 0;           // se_* flags, kept, not applied
    double volume = 1.0;
    double pan = 0.0;
    int32_t hardwareId = -1;       // its play-list entry
    const uint8_t* archiveData = nullptr;  // its "AUDO" entry: u32 length, then the bytes
    int32_t audioIndex = -1;

    CSound() = default;
    ~CSound() { Clear(); }
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // The hardware id, loading the sound first when it has none.
    int32_t GetHardwareId();
    int32_t Restore();
    void Discard();
    void Clear();
    // False when the file is in neither the save area nor the game folder.
    bool LoadFromFile(const char* file, int32_t kind, bool preload);
};

// ---- the archive --------------------------------------------------------------

void Sound_ClearAll();
bool Sound_Init(uint8_t* body, uint32_t length, uint8_t* base);
bool Wave_Init(uint8_t* body, uint32_t length, uint8_t* base);
bool Sound_CheckLegacyChunk(ArchiveCheck& check);
// The two readers, for archives that leave the audio system off.
void Sound_RegisterChunkReaders();
void Sound_UnregisterChunkReaders();
// Loads every sound that preloads. True.
bool Sound_Prepare();

// ---- the table ---------------------------------------------------------------------

int32_t Sound_Count();
CSound* Sound_Get(int32_t index);
bool Sound_Exists(int32_t index);
int32_t Sound_Find(const char* name);
const char* Sound_GetName(int32_t index);  // "<undefined>" for none
int32_t Sound_Add(const char* file, int32_t kind, bool preload);
bool Sound_Replace(int32_t index, const char* file, int32_t kind, bool preload);
bool Sound_Delete(int32_t index);
void Sound_FreeLegacy();
// Every sound gives its sample and entry back (the device is going away).
void Sound_ReleaseSamples();

// ---- playing ---------------------------------------------------------------------

int32_t Sound_PlayListCount();
bool Sound_PlayListUsed(int32_t id);
struct SoundSample;
SoundSample* Sound_PlayListSample(int32_t id);  // null for none
void Sound_PlayFile(const char* file, int32_t id, bool loop);
bool Sound_IsPlayingFile(const char* file, int32_t id);
void Sound_StopFile(const char* file, int32_t id);
void Sound_StopAllFiles();
void Sound_SetVolumeEntry(int32_t id, double volume, int32_t milliseconds);
void Sound_SetMasterVolume(float volume);
// sound_play's and sound_loop's body.
void Sound_Play(int32_t index, bool loop);
