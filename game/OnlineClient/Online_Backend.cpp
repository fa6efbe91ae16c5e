#include "OnlineClient/Online_Backend.h"

#include "Code/Code_Console.h"
#include "File/Platform_File.h"

const backend::Endpoint& OnlineBackend_Get() {
    // Made at the first read and destroyed at exit, which stops the server.
    static backend::Setting setting(Platform_GetSaveFolder(), [](const std::string& line) {
        Console_Release()->Output("%s\n", line.c_str());
    });
    return setting.Get();
}
