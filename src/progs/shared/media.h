// The builtins for cinematics and embedded browsers, in the tables of the client-side and menu programs.
#pragma once

#include "vm/prog.h"

void VM_cin_open();
void VM_cin_close();
void VM_cin_netstate();
void VM_cin_getstate();
void VM_cin_restart();

void VM_gecko_create();
void VM_gecko_destroy();
void VM_gecko_navigate();
void VM_gecko_keyevent();
void VM_gecko_movemouse();
void VM_gecko_setsize();
void VM_gecko_textureextent();

// As a machine is reset.
void VM_CloseMedia(prvm_machine_t machine);
