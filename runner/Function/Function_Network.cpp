/*
 * Script calls to the networking built-ins pass through thin adapters here: an adapter checks the
 * argument count, converts the arguments with the typed readers and hands them to a Network_
 * function. What comes back is stored in the script's result, as a real or, for the resolver, as a
 * string. Variants that differ by one flag share a helper, CreateServer or SendUDP. The table near
 * the end ties script names to adapters and argument counts, and InitNetworkingFunctions walks it
 * once the socket table has been cleared.
 */
#include "Function/Function_Network.h"

#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"
#include "Networking/Networking_Script.h"
#include "Networking/Networking_Table.h"

namespace {

void F_NetworkCreateSocket(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The count is tested first, so a call without arguments gives -1 and args[0] is never read.
    RValue_SetReal(result, argc < 1 ? -1 : Network_CreateSocket(KQGI32(args, 0)));
}

void F_NetworkCreateSocketExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(result, argc < 2 ? -1 : Network_CreateSocketExt(KQGI32(args, 0), KQGI32(args, 1)));
}

void CreateServer(RValue* result, int argc, RValue* args, bool raw)
{
    // Stored before the count check so that the early return still leaves -1; a call with two
    // arguments ends here.
    RValue_SetReal(result, -1);
    if (argc < 3) return;
    RValue_SetReal(result, Network_CreateServer(KQGI32(args, 0), KQGI32(args, 1), KQGI32(args, 2), raw));
}

void F_NetworkCreateServer(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    CreateServer(result, argc, args, false);
}

void F_NetworkCreateServerRaw(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    CreateServer(result, argc, args, true);
}

// Stricter than network_connect_raw: the count must be exactly three, and the kinds are compared
// before a reader runs. A port passed as the string "6510" is reported and gives -1, as does a
// fourth argument, which the raw variant ignores.
void F_NetworkConnect(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(result, -1);
    if (argc != 3) {
        Network_ReportError("Illegal argument count");
        return;
    }
    if (args[0].kind != VALUE_REAL || args[1].kind != VALUE_STRING || args[2].kind != VALUE_REAL) {
        Network_ReportError("Illegal argument type");
        return;
    }
    RValue_SetReal(result, Network_Connect(KQGI32(args, 0), KQGS(args, 1), KQGI32(args, 2), true));
}

void F_NetworkConnectRaw(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(result, -1);
    if (argc < 3) return;
    RValue_SetReal(result, Network_Connect(KQGI32(args, 0), KQGS(args, 1), KQGI32(args, 2), false));
}

void F_NetworkSendPacket(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(result, -1);
    if (argc < 3) return;
    // The cast turns the sender's return value into the double that a real result holds.
    RValue_SetReal(result, static_cast<double>(Network_SendPacket(KQGIndex(args, 0), KQGIndex(args, 1), KQGI32(args, 2))));
}

void F_NetworkSendRaw(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(result, -1);
    if (argc < 3) return;
    RValue_SetReal(result, static_cast<double>(Network_SendRaw(KQGIndex(args, 0), KQGIndex(args, 1), KQGI32(args, 2))));
}

void F_NetworkSendBroadcast(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(result, -1);
    // Four arguments are needed although the row registers three, because args[3] is read below; a
    // call with three gives -1.
    if (argc < 4) return;
    RValue_SetReal(result, Network_SendBroadcast(KQGIndex(args, 0), KQGI32(args, 1), KQGIndex(args, 2), KQGI32(args, 3)));
}

// The flag runs opposite to CreateServer's: the plain built-in passes true here and the raw one
// false.
void SendUDP(RValue* result, int argc, RValue* args, bool framed)
{
    RValue_SetReal(result, -1);
    if (argc < 5) return;
    RValue_SetReal(result, Network_SendUDP(KQGIndex(args, 0), KQGS(args, 1), KQGI32(args, 2), KQGIndex(args, 3),
                                           KQGI32(args, 4), framed));
}

void F_NetworkSendUdp(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    SendUDP(result, argc, args, true);
}

void F_NetworkSendUdpRaw(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    SendUDP(result, argc, args, false);
}

void F_NetworkResolve(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    char* text = argc < 1 ? nullptr : Network_Resolve(KQGS(args, 0));
    RValue_SetString(result, text);
    // Released only after the result has been set from it. Without arguments, text is null in both
    // calls.
    MEM_FREE(text);
}

// Writes no result, so the caller's value stays as it was, whatever the argument count.
void F_NetworkDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc >= 1) Network_DestroySocket(KQGIndex(args, 0));
}

void F_NetworkSetTimeout(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A short call gives 0 here, not the -1 used by the neighbouring built-ins.
    RValue_SetReal(result, 0);
    if (argc < 3) return;
    RValue_SetReal(result, Network_SetTimeout(KQGIndex(args, 0), KQGI32(args, 1), KQGI32(args, 2)));
}

void F_NetworkSetConfig(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(result, -1);
    if (argc < 2) return;
    // The second argument goes on as a pointer to the unconverted value, leaving its
    // interpretation to Network_SetConfig.
    RValue_SetReal(result, Network_SetConfig(KQGIndex(args, 0), &args[1]));
}

struct BuiltinRow {
    const char* name;
    BuiltinFn function;
    BuiltinArity argc;  // the registered count and the counts read
};

// A row's count should agree with the check in its function: raising one without the other makes
// the function return its default for calls the row admits.
constexpr BuiltinRow kBuiltins[] = {
    {"network_create_socket", F_NetworkCreateSocket, 1},
    {"network_create_socket_ext", F_NetworkCreateSocketExt, 2},
    {"network_create_server", F_NetworkCreateServer, 3},
    {"network_create_server_raw", F_NetworkCreateServerRaw, 3},
    {"network_connect", F_NetworkConnect, 3},
    {"network_connect_raw", F_NetworkConnectRaw, 3},
    {"network_send_packet", F_NetworkSendPacket, 3},
    {"network_send_raw", F_NetworkSendRaw, 3},
    {"network_send_broadcast", F_NetworkSendBroadcast, BuiltinArity(3).Only(4)},  // registered with 3, reads 4
    {"network_send_udp", F_NetworkSendUdp, 5},
    {"network_send_udp_raw", F_NetworkSendUdpRaw, 5},
    {"network_resolve", F_NetworkResolve, 1},
    {"network_destroy", F_NetworkDestroy, 1},
    {"network_set_timeout", F_NetworkSetTimeout, 3},
    {"network_set_config", F_NetworkSetConfig, 2},
};

constexpr int kRegistryFlag = 0;

}  // namespace

void InitNetworkingFunctions()
{
    // Runs on every call of this function, so calling it again clears the socket table again.
    Network_ClearSocketTable();
    for (const BuiltinRow& row : kBuiltins) Builtin_Register(row.name, row.function, row.argc, kRegistryFlag);
}
