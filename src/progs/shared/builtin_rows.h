// The builtins that the client-side machine and the menu machine number alike, besides those that every machine
// shares: embedded browsers, extension packets and key bindings. Each of the two tables adds its own rows.
#pragma once

#include "progs/shared/draw_builtins.h"
#include "progs/shared/media.h"
#include "server/builtins/network.h"
#include "vm/builtins/builtin.h"

inline constexpr prvm_builtin_row_t VM_CLIENT_MENU_BUILTIN_ROWS[] = {
    {487, VM_gecko_create},    {488, VM_gecko_destroy}, {489, VM_gecko_navigate},      {490, VM_gecko_keyevent},
    {491, VM_gecko_movemouse}, {492, VM_gecko_setsize}, {493, VM_gecko_textureextent}, {624, VM_getextpacket},
    {630, VM_CL_setkeybind},   {631, VM_CL_getbindmap}, {632, VM_CL_setbindmap},
};
