// The menu program's own builtins, and its table.
#pragma once

#include "vm/prog.h"

#include <span>

// A program without a window (a fuzz target) may be given a table of its own.
extern std::span<const prvm_builtin_t> vm_m_builtins;

// Keys and the mouse.
void VM_M_setkeydest();
void VM_M_getkeydest();
void VM_M_setmousetarget();
void VM_M_getmousetarget();
void VM_M_getmousepos();

// The game and the display.
void VM_M_isdemo();
void VM_getresolution();
void VM_getgamedirinfo();
void VM_M_copyentity();

// The server browser.
void VM_M_getserverliststat();
void VM_M_setserverlistsort();
void VM_M_resortserverlist();
void VM_M_resetserverlistmasks();
void VM_M_setserverlistmasknumber();
void VM_M_setserverlistmaskstring();
void VM_M_getserverliststring();
void VM_M_getserverlistnumber();
void VM_M_getserverlistindexforkey();
void VM_M_addwantedserverlistkey();
void VM_M_refreshserverlist();

// Messages of the local server. The value comes first, then the destination and the client, which may be left out:
// a message to everybody, reliably.
void VM_M_WriteByte();
void VM_M_WriteChar();
void VM_M_WriteShort();
void VM_M_WriteLong();
void VM_M_WriteAngle();
void VM_M_WriteCoord();
void VM_M_WriteString();
void VM_M_WriteEntity();

// The machine's hooks.
void VM_M_Cmd_Init();
void VM_M_Cmd_Reset();
