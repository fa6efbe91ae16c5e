/*
 * Moves whole files between memory, local disk and Steam's cloud storage, and runs a workshop
 * publish in stages. Each function checks its conditions, then calls numbered library ops; shares
 * and publishes finish later in call-result handlers that log the outcome. A publish first shares
 * its file and optional preview, and the handler of the last share to answer issues the publish
 * call. That progress lives in g_publish, which refuses a second publish while one is running.
 * Steam_RemoteStorage_Init must run before a publish, since it makes the call result through which
 * the publish reply arrives.
 */
#include "Steam/Steam_RemoteStorage.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Code/Code_Console.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Steam/Steam_Binding.h"
#include "Steam/Steam_Callbacks.h"

namespace {

tagIConsole* Log() { return Console_Debug(); }

// The texts are copies because the publish call is made from OnPublishShare, after
// Steam_PublishWorkshopFile has returned and its arguments may be gone.
struct PublishState {
    bool inProgress = false;
    bool error = false;
    int32_t outstandingShares = 0;
    std::string file, preview, title, description;
    SteamCallResult* publish = nullptr;  // permanent, reused by every publish
};
PublishState g_publish;

void* Storage() { return Steam_Interface(STEAM_REMOTE_STORAGE); }

const char* Text(const char* text) { return text ? text : ""; }

bool Exists(const char* name) { return Storage() && Steam_Op<uint8_t>(Storage(), 13, Text(name)) == 1; }

void OnPlainShare(SteamCallResult* self, const void* data, bool ioFailure)
{
    const auto* d = static_cast<const SteamFileShareResult*>(data);
    // The IO failure is tested first, since the reply's result code means nothing in that case.
    if (ioFailure) Log()->Output("File share failed : IO Failure\n");
    else if (d->result != 1) Log()->Output("File share failed with error: %d\n", d->result);
    else Log()->Output("File share success\n");
    self->Finish();
}

// Unlike the share handlers this one does not call Finish, because its call result serves the next
// publish too. inProgress falls on success and failure alike, so a new publish can start.
void OnPublishResult(SteamCallResult*, const void* data, bool ioFailure)
{
    const auto* d = static_cast<const SteamPublishFileResult*>(data);
    if (d->result == 1 && !ioFailure) Log()->Output("workshop publish success\n");
    else Log()->Output("Error publishing to workshop - error code %d\n", d->result);
    g_publish.inProgress = false;
}

void OnPublishShare(SteamCallResult* self, const void* data, bool ioFailure)
{
    const auto* d = static_cast<const SteamFileShareResult*>(data);
    if (ioFailure) {
        Log()->Output("File share failed: IO Failure\n");
        g_publish.error = true;
    } else if (d->result != 1) {
        Log()->Output("File share failed with error: %d\n", d->result);
        g_publish.error = true;
    } else {
        Log()->Output("File share success\n");
    }
    self->Finish();
    // With a preview the count starts at 2: the first reply lowers it to 1 and returns, the second
    // reaches 0 and goes on. Waiting for both even after an error keeps a late reply from being
    // counted against a later publish.
    if (--g_publish.outstandingShares > 0) return;
    if (g_publish.error) {
        g_publish.inProgress = false;
        return;
    }
    uint64_t call = 0;
    if (Storage()) {
        call = Steam_Op<uint64_t>(Storage(), 30, g_publish.file.c_str(), g_publish.preview.c_str(), Steam_UtilsAppId(),
                                  g_publish.title.c_str(), g_publish.description.c_str(), 0, 0, 0);
    }
    // inProgress stays set past this point; OnPublishResult clears it when the reply comes.
    if (g_publish.publish) g_publish.publish->Set(call);
}

// Callers must have checked Storage() already. The new call result is not kept here, so the
// handler has to Finish it.
void Share(const char* name, SteamCallResult::Handler handler)
{
    SteamCallResult* r = SteamCallResult::New(kSteamIdFileShare, 280, handler);
    r->Set(Steam_Op<uint64_t>(Storage(), 7, name));
}

}  // namespace

void Steam_RemoteStorage_Init()
{
    g_publish = PublishState{};
    g_publish.publish = SteamCallResult::New(kSteamIdPublishFile, 24, OnPublishResult);
}

void Steam_RemoteStorage_Shutdown()
{
    delete g_publish.publish;
    g_publish = PublishState{};
}

int32_t Steam_FileWrite(const char* name, const void* bytes, int32_t size)
{
    if (!Storage()) return 0;
    Steam_Op<uint8_t>(Storage(), 5, Text(name));
    // This op alone decides the return value; the results of the ops before and after it are
    // ignored.
    if (Steam_Op<uint8_t>(Storage(), 0, Text(name), bytes, size) != 1) return 0;
    Steam_Op<uint8_t>(Storage(), 8, Text(name), -1);
    return 1;
}

char* Steam_FileRead(const char* name)
{
    auto empty = [] { return static_cast<char*>(MEM_ALLOC(1)); };
    if (!Storage()) return empty();
    if (!Exists(name)) {
        Log()->Output("File read failed: file does not exist\n");
        return empty();
    }
    const int32_t size = Steam_Op<int32_t>(Storage(), 15, Text(name));
    if (size <= 0) return empty();
    // The extra byte holds the terminating zero. Widening to size_t before adding 1 keeps the
    // largest int32_t size from overflowing. A read of any other length than size frees this
    // buffer and counts as a failure.
    char* bytes = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(size) + 1));
    if (Steam_Op<int32_t>(Storage(), 1, Text(name), static_cast<void*>(bytes), size) != size) {
        MemoryManager::Free(bytes);
        return empty();
    }
    bytes[size] = 0;
    return bytes;
}

int32_t Steam_FileWriteFile(const char* cloudName, const char* localName)
{
    char path[1024];
    // A file in the save area wins over one of the same name in the bundle. The conditions
    // themselves fill path, hence the empty branches.
    if (LoadSave_SaveFileExists(localName) && LoadSave_SaveFilename(path, sizeof path, localName)) {
    } else if (LoadSave_BundleFileExists(localName) && LoadSave_BundleFilename(path, sizeof path, localName)) {
    } else {
        Log()->Output("Failed to find local file %s\n", Text(localName));
        return 0;
    }
    FILE* file = LoadSave_OpenFile(path, "rb");
    if (!file) {
        Log()->Output("ERROR!!! :: Failed to open file: %s\n", path);
        return 0;
    }
    std::string bytes;
    fseek(file, 0, SEEK_END);
    const long length = ftell(file);
    fseek(file, 0, SEEK_SET);
    if (length > 0 && length < INT32_MAX) {
        bytes.resize(static_cast<size_t>(length));
        // Cuts the buffer to what fread delivered, say 80 of 100 bytes, so that no zero padding is
        // uploaded.
        bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
    }
    fclose(file);
    return Steam_FileWrite(cloudName, bytes.data(), static_cast<int32_t>(bytes.size()));
}

int32_t Steam_FileShare(const char* name)
{
    if (!Storage()) return 0;
    if (!Steam_UserLoggedOn()) {
        Log()->Output("File share failed: must be logged on\n");
        return 0;
    }
    if (!Exists(name)) {
        Log()->Output("File share failed: \"%s\" does not exist, must write first\n", Text(name));
        return 0;
    }
    Log()->Output("Uploading %s to cloud...\n", Text(name));
    Share(Text(name), OnPlainShare);
    return 1;
}

int32_t Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description)
{
    if (!Storage()) return 0;
    if (g_publish.inProgress) {
        Log()->Output("Workshop publish already in progress...\n");
        return 0;
    }
    const bool withPreview = preview && *preview;
    if (!Exists(file)) {
        Log()->Output("Write file \"%s\" to remote storage first\n", Text(file));
        return 0;
    }
    if (withPreview && !Exists(preview)) {
        Log()->Output("Write file \"%s\" to remote storage first\n", preview);
        return 0;
    }
    if (!Steam_UserLoggedOn()) {
        Log()->Output("Workshop publish error - user must be logged on\n");
        return 0;
    }
    Log()->Output("workshop publish - uploading to cloud...\n");
    // The checks above return before touching g_publish, so a refused request leaves it as it was.
    // The count and texts are set before the first Share, so a reply finds them complete.
    g_publish.outstandingShares = withPreview ? 2 : 1;
    g_publish.inProgress = true;
    g_publish.error = false;
    g_publish.file = Text(file);
    g_publish.preview = Text(preview);
    g_publish.title = Text(title);
    g_publish.description = Text(description);
    Share(Text(file), OnPublishShare);
    if (withPreview) Share(preview, OnPublishShare);
    return 1;
}

bool Steam_PublishInProgress() { return g_publish.inProgress; }

bool Steam_FileExists(const char* name) { return Exists(name); }
