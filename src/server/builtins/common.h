// Builtins that concern the server or the network, which any machine's table may list. They take server_mutex where
// they need it.
#pragma once

void VM_bprint();
void VM_sprint();
void VM_changelevel();
void VM_serverstate();
void VM_clientcount();
void VM_clientcommand();

void VM_uri_get();
void VM_netaddress_resolve();
// From the client's queue, and from the server's.
void VM_getextpacket();
void VM_SV_getextpacket();
