// Broadcasts are sent only inside a network namespace that the test makes
// (a user namespace with its own loopback and a route for 255.255.255.255),
// never on a machine's real interfaces. The outer test runs this program
// again in such a namespace with only the inner test selected; without
// user namespaces or the "ip" tool it is skipped.

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "network_game.h"

// Two tests work as a pair, one process inside the other. The outer one builds a script, arguments
// and an environment, starts this program again through unshare, waits for it and judges the
// output it left in a file. The inner one prints a marker before it touches a socket, so a missing
// marker means that the network could not be made, not that a broadcast failed. The environment
// variable tells each test which side it is on.
extern char** environ;

namespace {

constexpr char kInsideVariable[] = "NETWORK_TEST_NAMESPACE";
constexpr char kInsideMarker[] = "broadcast inside a namespace of its own";

const char* FindTool(std::initializer_list<const char*> paths)
{
    for (const char* path : paths)
        if (access(path, X_OK) == 0) return path;
    return nullptr;
}

TEST(NetworkBroadcast, IsReceivedInsideANetworkOfTheTestsOwn)
{
    if (getenv(kInsideVariable)) GTEST_SKIP() << "the inner test runs here";
    const char* unshare = FindTool({"/usr/bin/unshare", "/bin/unshare"});
    const char* ip = FindTool({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"});
    if (!unshare || !ip) GTEST_SKIP() << "needs unshare and ip to make a network of its own";

    char exe[4096] = {};
    // readlink writes no terminator; the zeroed array and the byte held back supply one.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string output = testing::TempDir() + "network_broadcast_inside.txt";
    // The paths arrive as $0 and $1, so the shell does not split them. exec makes the program's
    // exit status the one waitpid sees, and a failed ip command ends the script before any marker
    // is printed.
    const std::string script = std::string(ip) + " link set lo up && " + ip +
                               " route add broadcast 255.255.255.255 dev lo table local && exec \"$0\" "
                               "--gtest_filter=NetworkBroadcastInside.* > \"$1\" 2>&1";
    std::vector<std::string> args = {unshare, "-rn", "sh", "-c", script, exe, output};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {std::string(kInsideVariable) + "=1", "ASAN_OPTIONS=detect_leaks=0"};
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, unshare, nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    remove(output.c_str());
    if (text.str().find(kInsideMarker) == std::string::npos)
        GTEST_SKIP() << "no network namespace could be made here: " << text.str();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text.str();
    // An exit status of 0 would also come from a skipped inner test, so the passed count is
    // checked too.
    EXPECT_NE(text.str().find("[  PASSED  ] 1 test"), std::string::npos) << text.str();
}

using NetworkBroadcastInside = NetworkGame;

TEST_F(NetworkBroadcastInside, OneHandleIsMadeReusedAndClosed)
{
    if (!getenv(kInsideVariable)) GTEST_SKIP() << "runs inside the outer test's network namespace only";
    printf("%s\n", kInsideMarker);
    const int32_t receiver = Network_CreateSocketExt(NETWORK_UDP, 0);
    const int32_t sender = Network_CreateSocket(NETWORK_UDP);
    ASSERT_GE(receiver, 0);
    const int port = BoundPort(receiver);
    ASSERT_GE(sender, 0);
    const int32_t data = BufferOf("to everyone");
    ASSERT_EQ(Network_SendBroadcast(sender, port, data, 11), 11) << LogText();
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_EQ(events[0].Id(), receiver);
    EXPECT_EQ(events[0].data, "to everyone");
    kqSocket* socket = Network_Slot(sender)->socket;
    // The first broadcast opened this second handle beside the socket's own.
    const int handle = socket->broadcastHandle;
    ASSERT_GE(handle, 0);
    EXPECT_NE(handle, socket->handle);
    ASSERT_EQ(Network_SendBroadcast(sender, port, data, 2), 2);
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_EQ(events[1].data, "to");
    EXPECT_EQ(socket->broadcastHandle, handle);
    Network_DestroySocket(sender);
    // F_GETFD fails on a closed descriptor, which shows that destroying the socket closed this
    // handle too.
    EXPECT_EQ(fcntl(handle, F_GETFD), -1);
}

}  // namespace
