// The arguments of the te_ builtins. The server sends the effect; the client-side program shows it itself.
#pragma once

#include "net/protocol/temp_effect.h"

// Checks the count too, in the name of VM_SV_te_spike or whichever it is.
temp_effect_t VM_TempEffectFromArgs(temp_entity_t type);
