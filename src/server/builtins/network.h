// Network builtins that any machine's table may list: fetching a URI, resolving an address, and the out-of-band
// packets that the connection keeps for the programs.
#pragma once

void VM_uri_get();
void VM_netaddress_resolve();
// From the client's queue, and from the server's.
void VM_getextpacket();
void VM_SV_getextpacket();
