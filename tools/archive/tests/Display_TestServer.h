// An X server of a test's own, without a window manager (Xvfb on a free
// display, 1280 x 720, a cookie of its own), where a program's real window
// can be read as the screen shows it; and a loopback HTTP server that holds
// each request until its handler has run, which a scenario's http_get and
// settle lines use to stop the game on a frame while the test looks.
//
// The X server ends with its owner, or with the test program when that dies
// first. Kept apart from the other support: the X headers define names
// (None, Window) that runner headers use.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace display_test {

struct ScreenImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows top first
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

struct WindowPlace {
    int x = 0, y = 0, width = 0, height = 0;
};

class PrivateDisplay {
public:
    explicit PrivateDisplay(const std::string& folder);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool Up() const { return m_number >= 0; }
    // DISPLAY and XAUTHORITY for a program to run on it.
    std::vector<std::string> Env() const;
    // The mapped top-level windows, as the server places them.
    std::vector<WindowPlace> Windows() const;
    ScreenImage Screen() const;

private:
    pid_t m_pid = -1;
    int m_number = -1;
    std::string m_auth;
};

// Answers every request on 127.0.0.1 with an empty 200 once the handler has
// been given its path; ends with its owner.
class HeldRequests {
public:
    explicit HeldRequests(std::function<void(const std::string& path)> handler);
    ~HeldRequests();
    HeldRequests(const HeldRequests&) = delete;
    HeldRequests& operator=(const HeldRequests&) = delete;

    int Port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::function<void(const std::string&)> m_handler;
    std::thread m_thread;
};

}  // namespace display_test
