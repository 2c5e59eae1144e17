// What the rest of the server asks of the server program's builtins.
#pragma once

#include "net/protocol/stats.h"
#include "server/edict.h"

extern const std::span<const prvm_builtin_t> vm_sv_builtins;

// Lays sv.custom_stats, read from the player's entity, over `stats`.
void VM_SV_FillCustomStats(sv_edict_t player, stat_values_t& stats);
