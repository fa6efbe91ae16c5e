// The network built-ins (network_*), thin bindings over the typed calls of
// Networking/Networking_Script. Every result is a real, except the text of
// network_resolve.
//
// Argument counts are those the registry records; network_send_broadcast is
// recorded with 3 but reads four arguments (socket, port, buffer, size) and
// gives -1 when fewer come. network_connect checks its arguments strictly:
// three of them ("Illegal argument count"), a real socket and port and a
// string host ("Illegal argument type").
//
// Main thread only.
#pragma once

// Clears the socket table, then registers the built-ins in their order
// (registry flag 0).
void InitNetworkingFunctions();
