// The network built-ins through the registry, as game code calls them.

#include "Code/Code_Function.h"
#include "Function/Function_Network.h"
#include "network_game.h"
#include "runner/Support/ds_test_values.h"

namespace {

// Built-ins are found by name in the registry and called with script values, and their results,
// recorded errors and effects on the slot table are compared with what game code should see. The
// fixture registers the network functions afresh for each test, on top of the base fixture's
// set-up. Call does the look-up and the call, N reduces the result to its number, and TakeErrors
// hands over the errors recorded since it was last asked. Many tests run a table of cases against
// one set of sockets, so a case that leaves an error or a slot behind spoils the next.
struct NetworkBuiltins : NetworkGame {
    void SetUp() override
    {
        NetworkGame::SetUp();
        // Emptying the registry first leaves in it just what the next call registers; the count
        // and the positions checked by the registry test rest on this.
        Builtin_FreeAll();
        InitNetworkingFunctions();
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        NetworkGame::TearDown();
    }
    // Looks the name up to an id and the id up to a function, then calls that function directly. A
    // name that is not found fails the test but still returns a value, so the caller goes on.
    static Val Call(const char* name, std::vector<Val> args = {})
    {
        int id = -1;
        BuiltinFn fn = nullptr;
        // No case expects -99, so a built-in that leaves its result unwritten shows up as a
        // mismatch.
        Val result = Real(-99);
        if (!Builtin_Find(name, &id) || !Builtin_Get(id, nullptr, &fn, nullptr, nullptr)) {
            ADD_FAILURE() << "no built-in " << name;
            return result;
        }
        // The built-in reads its arguments as one array that starts at the first element's v. An
        // empty vector has no first element to take the address of, hence the null pointer.
        fn(result.p(), nullptr, nullptr, static_cast<int>(args.size()), args.empty() ? nullptr : &args[0].v);
        return result;
    }
    static double N(const char* name, std::vector<Val> args = {}) { return Call(name, std::move(args)).v.val; }
    static std::vector<std::string> TakeErrors()
    {
        std::vector<std::string> errors;
        // The swap leaves the shared list empty, so the next check does not see these errors
        // again.
        errors.swap(NetworkErrors());
        return errors;
    }
    using Errors = std::vector<std::string>;
};

TEST_F(NetworkBuiltins, TheRegistryHoldsEveryBuiltinInOrder)
{
    // The position in this list is the expected id, so a new built-in belongs where it is
    // registered, not simply at the end.
    const std::vector<std::pair<const char*, int>> expected = {
        {"network_create_socket", 1},     {"network_create_socket_ext", 2}, {"network_create_server", 3},
        {"network_create_server_raw", 3}, {"network_connect", 3},           {"network_connect_raw", 3},
        {"network_send_packet", 3},       {"network_send_raw", 3},          {"network_send_broadcast", 3},
        {"network_send_udp", 5},          {"network_send_udp_raw", 5},      {"network_resolve", 1},
        {"network_destroy", 1},           {"network_set_timeout", 3},       {"network_set_config", 2},
    };
    // This has to stop the test: the loop below indexes the expected list by the registry's count
    // and would read past its end if the registry held more.
    ASSERT_EQ(g_BuiltinCount, static_cast<int>(expected.size()));
    for (int i = 0; i < g_BuiltinCount; ++i) {
        const char* name = nullptr;
        // Neither -2 is an expected value, so a field that Builtin_Get does not fill in fails the
        // comparison.
        int argc = -2;
        int flag = -2;
        ASSERT_TRUE(Builtin_Get(i, &name, nullptr, &argc, &flag));
        EXPECT_STREQ(name, expected[static_cast<size_t>(i)].first) << i;
        EXPECT_EQ(argc, expected[static_cast<size_t>(i)].second) << name;
        EXPECT_EQ(flag, 0) << name;
    }
}

TEST_F(NetworkBuiltins, TheTableHolds1024SocketsAndServers)
{
    // From an empty table the slots are handed out from 0 upwards, so the returned number equals
    // the loop's index.
    for (int i = 0; i < kNetworkSlots; ++i) ASSERT_EQ(N("network_create_socket", {Real(NETWORK_TCP)}), i);
    EXPECT_EQ(N("network_create_socket", {Real(NETWORK_TCP)}), -1);
    EXPECT_EQ(N("network_create_server", {Real(NETWORK_TCP), Real(FreePort()), Real(4)}), -1);
    // The two texts differ in "any more" and "anymore": the first is from the socket's creation,
    // the second from the server's. Both are compared to the letter.
    EXPECT_EQ(TakeErrors(), (Errors{"Cannot allocate any more sockets", "Cannot allocate anymore sockets"}));
    Call("network_destroy", {Real(700)});
    // Slot 700 is the one free place in a full table, so the server must land there. That also
    // shows that sockets and servers share the same slots.
    EXPECT_EQ(N("network_create_server_raw", {Real(NETWORK_UDP), Real(0), Real(4)}), 700);
}

TEST_F(NetworkBuiltins, RefusedCreations)
{
    struct Case {
        const char* name;
        std::vector<Val> args;
        Errors errors;
    };
    // An empty error list is an expectation too: an unknown socket type and a missing argument
    // give -1 without recording anything.
    const Case cases[] = {
        {"network_create_server", {Real(0), Real(FreePort()), Real(1015)},
         {"Maximum number of clients for server must be less than 1014 on this platform"}},
        {"network_create_server", {Real(0), Real(FreePort()), Real(0)},
         {"Maximum number of clients for server cannot be less than 1"}},
        {"network_create_socket", {Real(NETWORK_BLUETOOTH)}, {"Error: Bluetooth not yet implemented"}},
        {"network_create_socket_ext", {Real(NETWORK_BLUETOOTH), Real(FreePort())}, {"Error: Bluetooth not yet implemented"}},
        {"network_create_server_raw", {Real(NETWORK_BLUETOOTH), Real(FreePort()), Real(4)},
         {"Error: Bluetooth not yet implemented"}},
        {"network_create_server", {Real(5), Real(FreePort()), Real(4)}, {}},
        {"network_create_socket", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(N(c.name, c.args), -1) << c.name;
        EXPECT_EQ(TakeErrors(), c.errors) << c.name;
        EXPECT_EQ(LiveSlots(), 0) << c.name;  // no slot is taken
    }
}

TEST_F(NetworkBuiltins, ConnectChecksItsArgumentsAndTheSlot)
{
    // In an empty table the server takes slot 0 and the socket slot 1. The cases use the server's
    // number as a slot that is in use but holds no socket.
    const double server = N("network_create_server_raw", {Real(0), Real(0), Real(4)});
    const double socket = N("network_create_socket", {Real(0)});
    struct Case {
        const char* name;
        std::vector<Val> args;
        const char* error;
    };
    // The index cases go round the edges of the table: -1 lies before it, 1024 just past its last
    // slot, and 99 inside it but free. An integer value is refused as an index, since a real is
    // expected there.
    const Case cases[] = {
        {"network_connect", {Real(socket), Str("127.0.0.1")}, "Illegal argument count"},
        {"network_connect", {Real(socket), Real(1), Real(80)}, "Illegal argument type"},
        {"network_connect", {I32(0), Str("127.0.0.1"), Real(80)}, "Illegal argument type"},
        {"network_connect", {Real(-1), Str("127.0.0.1"), Real(80)}, "Illegal socket index"},
        {"network_connect", {Real(1024), Str("127.0.0.1"), Real(80)}, "Illegal socket index"},
        {"network_connect", {Real(99), Str("127.0.0.1"), Real(80)}, "Illegal socket index"},
        {"network_connect", {Real(server), Str("127.0.0.1"), Real(80)}, "Illegal socket index"},
        {"network_connect_raw", {Real(1024), Str("127.0.0.1"), Real(80)}, "Illegal socket index"},
        {"network_connect_raw", {Real(server), Str("127.0.0.1"), Real(80)}, "Illegal socket index"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(N(c.name, c.args), -1) << c.error;
        // Comparing the whole list also checks that each refusal records one error and no more.
        EXPECT_EQ(TakeErrors(), Errors{c.error});
    }
}

TEST_F(NetworkBuiltins, SendResults)
{
    const double server = N("network_create_server_raw", {Real(0), Real(0), Real(4)});
    ASSERT_GE(server, 0);
    const int port = ServerPort(static_cast<int32_t>(server));
    const double tcp = N("network_create_socket", {Real(0)});
    // The raw connect needs no greeting, so it succeeds against the raw server with no step in
    // between.
    ASSERT_EQ(N("network_connect_raw", {Real(tcp), Str("127.0.0.1"), Real(port)}), 0);
    const double udp = N("network_create_socket", {Real(1)});
    UdpPeer peer;
    const double ten = BufferOf("0123456789");
    const double empty = BufferOf("");
    struct Case {
        const char* what;
        const char* name;
        std::vector<Val> args;
        double result;
    };
    // A framed send returns the header too: 12 + 10 = 22 bytes for the ten-byte buffer, whether by
    // TCP or UDP. The raw forms return the payload alone. Asking for 11 bytes of that buffer is
    // refused with -1 and not cut down to ten.
    const Case cases[] = {
        {"packet: ten bytes and the header", "network_send_packet", {Real(tcp), Real(ten), Real(10)}, 22},
        {"raw", "network_send_raw", {Real(tcp), Real(ten), Real(10)}, 10},
        {"a part of the buffer", "network_send_raw", {Real(tcp), Real(ten), Real(4)}, 4},
        {"size past the buffer", "network_send_packet", {Real(tcp), Real(ten), Real(11)}, -1},
        {"negative size", "network_send_raw", {Real(tcp), Real(ten), Real(-1)}, -1},
        {"no buffer", "network_send_packet", {Real(tcp), Real(55), Real(1)}, -1},
        {"a free slot", "network_send_packet", {Real(300), Real(ten), Real(10)}, -1},
        {"slot 1024", "network_send_raw", {Real(1024), Real(ten), Real(10)}, -1},
        {"udp framed", "network_send_udp", {Real(udp), Str("127.0.0.1"), Real(peer.port), Real(ten), Real(10)}, 22},
        {"udp raw", "network_send_udp_raw", {Real(udp), Str("127.0.0.1"), Real(peer.port), Real(ten), Real(10)}, 10},
        {"udp to nowhere", "network_send_udp", {Real(udp), Str("no.such.host"), Real(peer.port), Real(ten), Real(10)}, -1},
    };
    // The replacement resolver refuses each name it is asked for, so the unknown host fails at
    // once without a real name look-up. The cases with a numeric address do not depend on it.
    PlatformSocket_SetResolver([](const char*, SocketAddressV4*, int* status) {
        *status = SOCKET_ERR_SERVICE_NOT_FOUND;
        return false;
    });
    for (const Case& c : cases) EXPECT_EQ(N(c.name, c.args), c.result) << c.what;
    // Two of the UDP cases succeeded, so two datagrams wait here in the order of sending: the
    // framed one, then the raw one.
    EXPECT_EQ(peer.Receive(), Framed("0123456789"));
    EXPECT_EQ(peer.Receive(), "0123456789");

    // With reliable UDP on, the payload's size; nothing sent gives -4.
    EXPECT_EQ(N("network_set_config", {Real(2), Real(udp)}), 0);
    // The result is now 10, yet the next line finds 22 bytes at the peer: the header is still sent
    // but no longer counted.
    EXPECT_EQ(N("network_send_udp", {Real(udp), Str("127.0.0.1"), Real(peer.port), Real(ten), Real(10)}), 10);
    EXPECT_EQ(peer.Receive().size(), 22u);
    EXPECT_EQ(N("network_send_udp", {Real(udp), Str("127.0.0.1"), Real(peer.port), Real(empty), Real(0)}), -4);
    // The raw form never goes through it.
    EXPECT_EQ(N("network_send_udp_raw", {Real(udp), Str("127.0.0.1"), Real(peer.port), Real(ten), Real(10)}), 10);
    // None of the refusals in this test records an error; the result alone tells the script.
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(NetworkBuiltins, AUdpServerAnswersItsLastSender)
{
    const double server = N("network_create_server", {Real(NETWORK_UDP), Real(0), Real(4)});
    ASSERT_GE(server, 0);
    const int port = ServerPort(static_cast<int32_t>(server));
    UdpPeer peer;
    ASSERT_TRUE(peer.SendTo(port, ""));  // an empty datagram holds nothing up
    // An empty datagram raises no event to wait for, so a short pause lets it arrive before the
    // step that has to read past it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Network_Process();
    ASSERT_TRUE(peer.SendTo(port, Framed("question")));
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_EQ(events[0].Id(), server);
    EXPECT_EQ(events[0].data, "question");
    // For a UDP server the event's port is the sender's, which is what makes an answer possible.
    ASSERT_EQ(events[0].map.Real("port"), peer.port);
    const std::string ip = events[0].map.Text("ip");
    // The answer goes out through the server's own slot to the address taken from the event. Its
    // result is 12 bytes of header and 6 of payload, 18 in all.
    EXPECT_EQ(N("network_send_udp", {Real(server), Str(ip), Real(events[0].map.Real("port")),
                                     Real(BufferOf("answer")), Real(6)}),
              18);
    EXPECT_EQ(peer.Receive(), Framed("answer"));
}

// Reliable UDP is a socket's mode: asked of a server it says why nothing
// changed.
TEST_F(NetworkBuiltins, ReliableUdpAskedOfAServerSaysItIsNotAvailable)
{
    const double server = N("network_create_server", {Real(NETWORK_UDP), Real(0), Real(4)});
    ASSERT_GE(server, 0);
    // The call returns 0 as it does on success, so the log is the one place where the refusal can
    // be seen.
    EXPECT_EQ(N("network_set_config", {Real(2), Real(server)}), 0);
    EXPECT_TRUE(Logged("reliable UDP is not available on server")) << LogText();
}

TEST_F(NetworkBuiltins, ResolveConfigAndTimeouts)
{
    // Being static, the counter can be used by a lambda that captures nothing.
    static int lookups = 0;
    PlatformSocket_SetResolver([](const char* host, SocketAddressV4* address, int* status) {
        ++lookups;
        if (strcmp(host, "game.example") != 0) {
            *status = SOCKET_ERR_SERVICE_NOT_FOUND;
            return false;
        }
        *address = SocketAddressV4{{10, 1, 2, 3}, 0};
        return true;
    });
    EXPECT_EQ(Show(Call("network_resolve", {Str("localhost")}).p()), "'127.0.0.1'");
    EXPECT_EQ(Show(Call("network_resolve", {Str("192.168.7.9")}).p()), "'192.168.7.9'");
    EXPECT_EQ(lookups, 0);  // neither reached the look-up
    EXPECT_EQ(Show(Call("network_resolve", {Str("game.example")}).p()), "'10.1.2.3'");
    // A failed look-up still gives a value of the string kind, but one without text, and the
    // reason stays in the layer's lastResult.
    const Val nowhere = Call("network_resolve", {Str("nowhere.example")});
    EXPECT_EQ(nowhere.v.Kind(), VALUE_STRING);
    EXPECT_EQ(RValue_StringText(nowhere.p()), nullptr);
    EXPECT_EQ(Network_Layer().lastResult, SOCKET_ERR_SERVICE_NOT_FOUND);
    // One look-up was for the known name and one for the unknown: a failure is not tried a second
    // time.
    EXPECT_EQ(lookups, 2);

    // Parameter 0 sets the connect timeout in milliseconds and parameter 1 turns on connects that
    // do not block. Both belong to the whole layer, while parameter 2 takes a slot as its value.
    EXPECT_EQ(N("network_set_config", {Real(0), Real(1234)}), 0);
    EXPECT_EQ(Network_Layer().connectTimeoutMs, 1234);
    EXPECT_EQ(N("network_set_config", {Real(1), Real(1)}), 0);
    EXPECT_TRUE(Network_Layer().nonBlockingConnect);
    EXPECT_EQ(N("network_set_config", {Real(4), Real(1)}), -1);
    EXPECT_EQ(TakeErrors(), Errors{"network_set_config : unknown parameter"});
    // Reliable UDP switches only on a socket's slot.
    EXPECT_EQ(N("network_set_config", {Real(2), Real(5)}), 0);

    const double udp = N("network_create_socket", {Real(1)});
    // The receive timeout comes first and the send timeout second; the different numbers would
    // show them swapped.
    EXPECT_EQ(N("network_set_timeout", {Real(udp), Real(250), Real(500)}), 0);
    EXPECT_EQ(Network_Slot(static_cast<int32_t>(udp))->socket->receiveTimeoutMs, 250u);
    EXPECT_EQ(Network_Slot(static_cast<int32_t>(udp))->socket->sendTimeoutMs, 500u);
    // Slot 900 is free, and the call still returns 0, so a script cannot tell from the result
    // whether a timeout was set.
    EXPECT_EQ(N("network_set_timeout", {Real(900), Real(250), Real(500)}), 0);
}

// Only refusals here, which send nothing: a broadcast itself is tried only
// inside a network of the test's own (test_network_broadcast.cpp).
TEST_F(NetworkBuiltins, BroadcastRefusals)
{
    const double udp = N("network_create_socket", {Real(1)});
    const double data = BufferOf("hello");
    EXPECT_EQ(N("network_send_broadcast", {Real(udp), Real(9), Real(data)}), -1);  // four are read
    EXPECT_EQ(N("network_send_broadcast", {Real(udp), Real(9), Real(77), Real(5)}), -1);
    // A single entry is expected after two refusals: the call with too few arguments recorded
    // nothing.
    EXPECT_EQ(TakeErrors(), Errors{"Illegal Buffer ID"});
    // "hello" has five bytes, so six are one too many.
    EXPECT_EQ(N("network_send_broadcast", {Real(udp), Real(9), Real(data), Real(6)}), -1);
    EXPECT_EQ(N("network_send_broadcast", {Real(1000), Real(9), Real(data), Real(5)}), -1);
    // The broadcast handle is opened on demand; -1 shows that each call was refused before it got
    // that far.
    EXPECT_EQ(Network_Slot(static_cast<int32_t>(udp))->socket->broadcastHandle, -1);
}

}  // namespace
