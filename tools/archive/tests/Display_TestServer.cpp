/*
 * Starts an Xvfb server as a child process, reads its windows and pixels over short-lived Xlib
 * connections, and runs a small HTTP listener on a thread. The PrivateDisplay constructor makes a
 * cookie, writes it to the authority file and tries display numbers until a server reports itself
 * ready. Windows and Screen then each open a connection with that cookie, kept in g_cookie, and
 * close it on return. HeldRequests serves one client at a time, and its destructor ends the thread
 * before closing the listener.
 */
#include "Display_TestServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>

namespace display_test {

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr const char* kCookieName = "MIT-MAGIC-COOKIE-1";

std::string Cookie()
{
    std::random_device device;
    std::string cookie(16, '\0');
    for (char& c : cookie) c = static_cast<char>(device() & 0xFF);
    return cookie;
}

// An authority file of one entry, for any host, in the format Xlib reads:
// each field a big-endian length and its bytes.
void WriteAuthority(const std::string& file, int number, const std::string& cookie)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // High byte of the length first: the 18 characters of kCookieName are preceded by 0x00 0x12.
    auto field = [&](const std::string& bytes) {
        out.put(static_cast<char>(bytes.size() >> 8)).put(static_cast<char>(bytes.size() & 0xFF));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    out.put(static_cast<char>(0xFF)).put(static_cast<char>(0xFF));  // FamilyWild
    field("");
    field(std::to_string(number));
    field(kCookieName);
    field(cookie);
}

// An open connection to the display, with its cookie; null when it refuses.
struct Connection {
    Display* display = nullptr;
    Connection(int number, const std::string& cookie)
    {
        // Xlib keeps this setting for the whole process and uses it in later opens, so it must
        // come before XOpenDisplay.
        XSetAuthorization(const_cast<char*>(kCookieName), static_cast<int>(strlen(kCookieName)),
                          const_cast<char*>(cookie.data()), static_cast<int>(cookie.size()));
        display = XOpenDisplay((":" + std::to_string(number)).c_str());
    }
    ~Connection()
    {
        if (display) XCloseDisplay(display);
    }
};

std::string g_cookie;  // of the one server a test program starts

}  // namespace

PrivateDisplay::PrivateDisplay(const std::string& folder)
{
    m_auth = folder + "/Xauthority";
    g_cookie = Cookie();
    const std::string log = folder + "/Xvfb.log";
    for (int number = 150; number < 250 && m_number < 0; ++number) {
        struct stat taken;
        // A lock file marks the number as in use, which saves starting a server that would fail.
        if (stat(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), &taken) == 0) continue;
        // The entry names the display number, so it is rewritten for each attempt, before the
        // server is started with it.
        WriteAuthority(m_auth, number, g_cookie);
        int ready[2];
        if (pipe(ready) != 0) return;
        const std::string name = ":" + std::to_string(number), screen = std::to_string(kWidth) + "x" +
                                                                         std::to_string(kHeight) + "x24";
        const std::string fd = std::to_string(ready[1]);
        std::vector<std::string> words = {"Xvfb", name, "-screen", "0", screen, "-nolisten", "tcp",
                                          "-auth", m_auth, "-displayfd", fd};
        std::vector<char*> argv;
        // The pointers refer into the strings of words, which must stay unchanged until execvp.
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            // The server ends with the test program, however that ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(ready[0]);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (out >= 0) dup2(out, 1), dup2(out, 2);
            execvp("Xvfb", argv.data());
            // Reached when execvp fails; the exit closes the child's end of the pipe, so the
            // parent reads end of file.
            _exit(127);
        }
        // The parent's copy of the write end must go first, or the read below would never see end
        // of file from a server that died.
        close(ready[1]);
        // The server writes its display number once it takes clients, and
        // closes the pipe unwritten when it cannot start (the display taken).
        std::string said;
        char c;
        while (read(ready[0], &c, 1) == 1 && c != '\n') said += c;
        close(ready[0]);
        // After a failed fork pid is -1 and nothing was written, so said is empty and the loop
        // moves on to the next number.
        if (pid > 0 && said == std::to_string(number)) {
            m_pid = pid;
            m_number = number;
        } else if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
}

PrivateDisplay::~PrivateDisplay()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

std::vector<std::string> PrivateDisplay::Env() const
{
    return {"DISPLAY=:" + std::to_string(m_number), "XAUTHORITY=" + m_auth};
}

std::vector<WindowPlace> PrivateDisplay::Windows() const
{
    std::vector<WindowPlace> places;
    const Connection c(m_number, g_cookie);
    if (!c.display) return places;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(c.display, DefaultRootWindow(c.display), &root, &parent, &children, &count)) return places;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        // Without a window manager to reparent them, top-level windows are children of the root,
        // so x and y are screen positions.
        if (XGetWindowAttributes(c.display, children[i], &a) && a.map_state == IsViewable)
            places.push_back(WindowPlace{a.x, a.y, a.width, a.height});
    }
    if (children) XFree(children);
    return places;
}

ScreenImage PrivateDisplay::Screen() const
{
    ScreenImage image;
    const Connection c(m_number, g_cookie);
    if (!c.display) return image;
    XImage* shot = XGetImage(c.display, DefaultRootWindow(c.display), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!shot) return image;
    image.width = kWidth;
    image.height = kHeight;
    image.rgb.resize(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const unsigned long p = XGetPixel(shot, x, y);
            // Three bytes a pixel, row by row: x 2, y 1 starts at (1280 + 2) * 3 = 3846, where
            // ScreenImage::At looks too.
            uint8_t* out = &image.rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            // The shifts expect red in bits 16 to 23, green in 8 to 15 and blue lowest: 0x112233
            // gives 0x11, 0x22, 0x33.
            out[0] = static_cast<uint8_t>((p & shot->red_mask) >> 16);
            out[1] = static_cast<uint8_t>((p & shot->green_mask) >> 8);
            out[2] = static_cast<uint8_t>(p & shot->blue_mask);
        }
    XDestroyImage(shot);
    return image;
}

HeldRequests::HeldRequests(std::function<void(const std::string& path)> handler) : m_handler(std::move(handler))
{
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left 0, so bind picks a free one and getsockname reads it back. On failure
    // m_port stays 0 and no thread starts.
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 8) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
        for (;;) {
            const int client = accept(m_listener, nullptr, nullptr);
            if (client < 0) return;  // the listener was shut down
            std::string request;
            char buffer[512];
            ssize_t n = 0;
            // Reads up to the blank line that ends the headers, or until the client closes or the
            // size limit is reached.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384 &&
                   (n = read(client, buffer, sizeof buffer)) > 0)
                request.append(buffer, static_cast<size_t>(n));
            // For "GET /a HTTP/1.1" start is 4 and end is 6, giving "/a". Without a space, npos +
            // 1 wraps to 0, and the handler gets an empty path.
            const size_t start = request.find(' ') + 1, end = request.find(' ', start);
            m_handler(start > 0 && end != std::string::npos ? request.substr(start, end - start) : "");
            static const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!write(client, kReply, sizeof kReply - 1);
            close(client);
        }
    });
}

HeldRequests::~HeldRequests()
{
    // Shutdown wakes the blocked accept. The descriptor is closed after the join, as the thread
    // still uses it until then; a handler that is running must return before the join can.
    if (m_listener >= 0) shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) close(m_listener);
}

}  // namespace display_test
