#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Dialog/Platform_MessageBox.h"

namespace {

// Without a display no box can be shown; the caller learns it and why. No
// test shows a real box.
TEST(PlatformMessageBox, FailsWithoutADisplayOrButtons)
{
    const char* display = getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const MessageBoxButton ok{0, "OK", true, true};
    EXPECT_EQ(Platform_ShowMessageBox(MessageBoxIcon::Error, "Title", "text\r\n", &ok, 1), MESSAGEBOX_FAILED);
    EXPECT_STRNE(Platform_MessageBoxError(), "");
    if (display) setenv("DISPLAY", saved.c_str(), 1);

    EXPECT_EQ(Platform_ShowMessageBox(MessageBoxIcon::Information, "Title", "text", nullptr, 0), MESSAGEBOX_FAILED);
}

}  // namespace
