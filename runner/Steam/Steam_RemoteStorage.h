// Steam cloud files: the cloud's switches and quota, whole-file write, read,
// delete and queries by name, copying a local file into the cloud, sharing a
// cloud file and publishing a cloud file to the workshop. Nothing here posts
// an event: share and publish results are only written to the console.
//
// A write sends at most the text's length. One publish at a time: sharing
// (one or two files), then the publish call, then idle.
//
// Main thread only.
#pragma once

#include <cstdint>

void Steam_RemoteStorage_Init();
void Steam_RemoteStorage_Shutdown();

bool Steam_FileExists(const char* name);
int32_t Steam_FileWrite(const char* name, const void* bytes, int32_t size);
// The file's content as a new memory-manager text ("" when it cannot be read).
char* Steam_FileRead(const char* name);
int32_t Steam_FileWriteFile(const char* cloudName, const char* localName);
int32_t Steam_FileShare(const char* name);
int32_t Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title,
                                  const char* description);
bool Steam_PublishInProgress();
