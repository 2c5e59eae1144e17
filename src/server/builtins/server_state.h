// Builtins that ask or tell the server, which any machine's table may list. They take server_mutex.
#pragma once

void VM_bprint();
void VM_sprint();
void VM_changelevel();
void VM_serverstate();
void VM_clientcount();
void VM_clientcommand();
