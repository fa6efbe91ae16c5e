/*
 * Runs the server program as a child process and talks to it. Spawn starts it with its output on a
 * pipe; ServerProcess::Start reads the port from the first line there and keeps the child until
 * Stop, while RunProgram sees one run to its end and collects its output and exit code. Requests
 * go through libcurl, or over plain sockets where a test controls the bytes, the source address or
 * the timing. QueryCount reads the database directly.
 */
#include "backend/backend_support.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <grp.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/test_deadline.h"

extern char** environ;

namespace backend_test {

namespace {

constexpr uid_t kNobody = 65534;

// The program a child runs. One run as another user (nobody) may not reach
// the build folder (a clone under a folder only its owner can enter): it
// runs a copy in the test program's own temporary folder, which every user
// can search.
std::string Program(bool asNobody) {
    if (!asNobody) return PYREL_BACKEND_EXE;
    // Made once per test program, at the first start as nobody. It replaces a copy left by an
    // earlier run, and the chmod lets another user execute it whatever the umask is.
    static const std::string copy = [] {
        const std::string path = std::filesystem::temp_directory_path().string() + "/pyrel-backend";
        std::error_code error;
        std::filesystem::copy_file(PYREL_BACKEND_EXE, path, std::filesystem::copy_options::overwrite_existing, error);
        chmod(path.c_str(), 0755);
        return path;
    }();
    return copy;
}

// The pointers lead into storage, so storage must live and stay unchanged until the exec; execve
// ends the list at the closing null.
std::vector<char*> Argv(const std::vector<std::string>& args, std::vector<std::string>& storage, bool asNobody) {
    storage = {Program(asNobody)};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

// Starts the program with standard output on a pipe and standard error
// into a file; the pid, and the pipe's reading end in `readEnd`. The child
// only calls what is safe between fork and exec.
int Spawn(const std::vector<std::string>& args, const std::string& stderrFile, int& readEnd,
          const ChildLimits& limits = {}) {
    int pipeFds[2];
    // O_CLOEXEC keeps these descriptors out of other children: one that inherited the writing end
    // would hold the pipe open, and the reader would not see its end. dup2 clears the flag on the
    // child's copies.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const int errFd = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (errFd < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return -1;
    }
    fchmod(errFd, 0666);  // the unprivileged child writes it too
    std::vector<std::string> storage;
    // Built before the fork because it allocates. Only root can change its user, so otherwise the
    // child runs as the current user, from the build folder.
    std::vector<char*> argv = Argv(args, storage, limits.unprivileged && geteuid() == 0);
    const bool dropUser = limits.unprivileged && geteuid() == 0;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        if (limits.fileSizeLimit >= 0) {
            // The server must take a write past the limit as a full disk by
            // itself: the signal the limit raises is at its default here.
            signal(SIGXFSZ, SIG_DFL);
            rlimit limit{static_cast<rlim_t>(limits.fileSizeLimit), static_cast<rlim_t>(limits.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        // The order matters: groups and group id need the root rights that setuid gives up. Exit
        // code 126 tells a failed preparation from 127, a failed exec.
        if (dropUser && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    close(pipeFds[1]);
    close(errFd);
    readEnd = pipeFds[0];
    return pid;
}

// A death by signal gives 128 plus its number, as in a shell: SIGKILL (9) gives 137. A test that
// expects 0 so catches a crash too.
int ExitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void CurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t CollectBody(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// libcurl hands over one header line per call. The status line and the closing blank line have no
// colon and are passed over. "Content-Type: text/plain" is kept as "content-type" with
// "text/plain"; a repeated header keeps its last value.
size_t CollectHeader(char* data, size_t size, size_t count, void* out) {
    std::string line(data, size * count);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
    }
    return size * count;
}

}  // namespace

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/backend-test-XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (mkdtemp(name.data())) m_path = name.data();
}

TempDir::~TempDir() {
    if (m_path.empty()) return;
    // A folder a test left read-only (a database it could not write) is
    // made writable again first, or a user other than root cannot remove it.
    namespace fs = std::filesystem;
    // The error_code overloads keep a failed cleanup from throwing out of the destructor. A
    // subfolder gets its rights back before increment steps into it.
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(m_path, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        if (it->is_directory(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

ServerProcess::~ServerProcess() {
    if (m_pid > 0) Stop(SIGKILL);
}

bool RunsAsRoot() { return geteuid() == 0; }

// The soft limit only: raising a hard one takes a privilege that a
// container's root may lack.
bool ServerProcess::SetFileSizeLimit(long long bytes) {
    rlimit limit{};
    if (m_pid <= 0 || prlimit(m_pid, RLIMIT_FSIZE, nullptr, &limit) != 0) return false;
    // The hard limit read above goes back unchanged; a negative count lifts the soft limit to it.
    limit.rlim_cur = bytes < 0 ? limit.rlim_max : static_cast<rlim_t>(bytes);
    return prlimit(m_pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

// True once the child has reported a port other than 0. On false, firstLine holds what it printed,
// for the caller's message, and a child that did start is left for Stop or the destructor to end.
bool ServerProcess::Start(const std::vector<std::string>& args, const std::string& stderrFile,
                          std::string& firstLine, const ChildLimits& limits) {
    firstLine.clear();
    m_pid = Spawn(args, stderrFile, m_stdout, limits);
    if (m_pid <= 0) {
        firstLine = "cannot start " PYREL_BACKEND_EXE;
        return false;
    }
    const auto deadline = test_support::TestDeadline();
    while (firstLine.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{m_stdout, POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0) continue;
        char c[256];
        ssize_t n = read(m_stdout, c, sizeof c);
        if (n <= 0) break;
        firstLine.append(c, static_cast<size_t>(n));
    }
    if (firstLine.find('\n') != std::string::npos) firstLine.erase(firstLine.find('\n'));
    static const std::string kPrefix = "listening on 127.0.0.1:";
    if (firstLine.rfind(kPrefix, 0) != 0) return false;
    m_port = static_cast<uint16_t>(std::stoi(firstLine.substr(kPrefix.size())));
    return m_port != 0;
}

int ServerProcess::Stop(int signal) {
    if (m_pid <= 0) return -1;
    kill(m_pid, signal);
    int status = 0;
    // Waits without a time limit, so the signal must be one that ends the child. The pipe is
    // closed only afterwards, so a line printed while stopping still has a reader.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    close(m_stdout);
    m_stdout = -1;
    return ExitCode(status);
}

RunResult RunProgram(const std::vector<std::string>& args, const std::string& scratchFolder,
                     const ChildLimits& limits) {
    RunResult result;
    std::string errFile = scratchFolder + "/run.stderr";
    int readEnd = -1;
    int pid = Spawn(args, errFile, readEnd, limits);
    if (pid <= 0) return result;
    // A program that starts where it should have refused would run on: it
    // is ended once it says where it listens, or at the test's deadline.
    char buffer[4096];
    const auto deadline = test_support::TestDeadline();
    while (result.out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{readEnd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = read(readEnd, buffer, sizeof buffer);
        if (n <= 0) break;
        result.out.append(buffer, static_cast<size_t>(n));
    }
    // Any full line on standard output counts as having started, and such a program is killed,
    // normally giving 137. One that has already ended keeps its own exit code, as the signal
    // changes nothing before waitpid.
    if (result.out.find('\n') != std::string::npos || std::chrono::steady_clock::now() >= deadline) kill(pid, SIGKILL);
    close(readEnd);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = ExitCode(status);
    result.err = FileBytes(errFile);
    return result;
}

HttpReply Http(const std::string& method, const std::string& url, const std::string& body,
               const std::vector<std::string>& headers) {
    CurlOnce();
    HttpReply reply;
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const std::string& header : headers) list = curl_slist_append(list, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps a proxy named in the environment from taking the loopback requests.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method != "GET") {
        // libcurl does not copy the body, so it must live until the transfer ends; the explicit
        // size lets it hold zero bytes. A body passed with GET is not sent.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    auto start = std::chrono::steady_clock::now();
    // A refused connection or the 20 second timeout leaves status at its starting value; seconds
    // is measured either way.
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

std::string FloxHeader(const std::string& playerId, const std::string& gameKey) {
    return "X-Flox: {\"player\":{\"id\":\"" + playerId +
           "\",\"authType\":\"guest\"},\"dispatchTime\":\"2026-01-01T00:00:00Z\","
           "\"sdk\":{\"type\":\"ksl\",\"version\":\"0.5.3\"},\"bodyCompression\":\"none\",\"gameKey\":\"" +
           gameKey + "\"}";
}

std::string Escape(const std::string& text) {
    CurlOnce();
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    std::string out = escaped ? escaped : "";
    curl_free(escaped);
    return out;
}

// Sends the bytes untouched, so a test can send what libcurl would not build. The reply ends when
// the server closes, or after 5 seconds without data, a wait that a connection kept open costs in
// full.
std::string RawRequest(uint16_t port, const std::string& bytes) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            char buffer[4096];
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            reply.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    return reply;
}

int OpenConnection(uint16_t port, const std::string& from, const std::string& bytes) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

// The head promises `length` bytes of body but carries none. Its Expect line asks the server for
// "100 Continue" before the body, which HeadTaken waits for.
std::string SlowBodyHead(size_t length) {
    return "POST /api/games/TestGame00000001/leaderboards/b HTTP/1.1\r\nHost: a\r\n" + FloxHeader("a") +
           "\r\nContent-Length: " + std::to_string(length) + "\r\nExpect: 100-continue\r\n\r\n";
}

// Text is gathered across reads because the answer may arrive in pieces. What is read here is
// consumed, and a closed connection gives false only at the deadline.
bool HeadTaken(int fd) {
    std::string seen;
    const auto deadline = test_support::TestDeadline();
    while (seen.find("100 Continue") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        char buffer[256];
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) seen.append(buffer, static_cast<size_t>(n));
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return seen.find("100 Continue") != std::string::npos;
}

// Looks once without waiting, and peeks, so a pending byte stays for the next reader. While unread
// bytes remain the answer is false even if the server has closed; a reset connection counts as
// closed.
bool ClosedByPeer(int fd) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char c;
    const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// -1 stands for a failed open or query, apart from a true count of 0. Opening read-only keeps a
// missing database from being created.
int64_t QueryCount(const std::string& database, const std::string& sql) {
    sqlite3* db = nullptr;
    int64_t count = -1;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

// A file that cannot be opened gives an empty text.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace backend_test
