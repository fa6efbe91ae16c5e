// What the backend tests share: the built server program started on
// loopback with a database of the test's own, HTTP through libcurl, a raw
// socket for requests curl would not send, and direct looks at the database.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace backend_test {

inline constexpr const char* kGameId = "TestGame00000001";
inline constexpr const char* kGameKey = "TestKey000000001";

// A folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// How a child program runs: as an unprivileged user (when the tests run as
// root, whom no file mode stops), and with a limit on the size of the files
// it writes (a disk that is full; the signal the limit raises is at its
// default, which ends a program that does not ignore it).
struct ChildLimits {
    bool unprivileged = false;
    long long fileSizeLimit = -1;  // bytes; -1: none
};
// The user an unprivileged child runs as (nobody), or the tests' own when
// they do not run as root.
bool RunsAsRoot();

// The server program as a child process; standard error goes to a file.
class ServerProcess {
public:
    ~ServerProcess();
    // Starts the program and reads its first line; false (with the line or
    // the reason in `firstLine`) when it does not say where it listens.
    bool Start(const std::vector<std::string>& args, const std::string& stderrFile, std::string& firstLine,
               const ChildLimits& limits = {});
    // Sets the limit on the size of the files it writes (-1: back to the
    // limit it started with).
    bool SetFileSizeLimit(long long bytes);
    // Sends the signal and waits: the exit code, or 128 + the signal that
    // ended it.
    int Stop(int signal);
    uint16_t Port() const { return m_port; }

private:
    int m_pid = -1;
    int m_stdout = -1;
    uint16_t m_port = 0;
};

// Runs the program to its end: exit code, standard output and error. One
// that prints a line (a server listening) is killed then.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
RunResult RunProgram(const std::vector<std::string>& args, const std::string& scratchFolder,
                     const ChildLimits& limits = {});

struct HttpReply {
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    double seconds = 0;
};
HttpReply Http(const std::string& method, const std::string& url, const std::string& body,
               const std::vector<std::string>& headers);
// The "X-Flox" header line of a player of a game.
std::string FloxHeader(const std::string& playerId, const std::string& gameKey = kGameKey);
// Percent-encoding of a query value.
std::string Escape(const std::string& text);
// Sends bytes on a new connection and returns everything read back.
std::string RawRequest(uint16_t port, const std::string& bytes);
// A connection to the server on 127.0.0.1 from the loopback address `from`
// (127.0.0.0/8 is all this machine's) that sends the bytes and stays open;
// the socket, -1 when it cannot connect.
int OpenConnection(uint16_t port, const std::string& from, const std::string& bytes);
// Whether the server has ended the connection (the stream's end or a reset).
bool ClosedByPeer(int fd);
// A score post's whole head for a body of `length` bytes, asking to be told
// when the server has taken it ("Expect: 100-continue").
std::string SlowBodyHead(size_t length);
// Waits until the server has taken the head ("100 Continue": from then on
// the request is in progress); false at the test's deadline.
bool HeadTaken(int fd);

// A whole number a query of the database answers.
int64_t QueryCount(const std::string& database, const std::string& sql);
std::string FileBytes(const std::string& path);

}  // namespace backend_test
