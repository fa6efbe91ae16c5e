// The game's backend setting: the base URL, game id and game key that the
// online client and the save-data code send their requests with.
//
// The first call reads the setting (environment, "backend.ini" in the save
// area, defaults) and, when no URL is named, starts the embedded backend
// server in this process; the console then says where it listens. Later
// calls give the same answer. The embedded server stops at process exit,
// after answering the requests in progress.
#pragma once

#include "Backend_Setting.h"

const backend::Endpoint& OnlineBackend_Get();
