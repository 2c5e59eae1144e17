// Globals named "autocvar_..." follow the cvar of the remaining name.
#pragma once

#include <string_view>

struct cvar_t;

// To be called whenever a cvar has changed, from any thread. The current machine takes the value at once, the others
// when they are next entered.
void PRVM_CvarChanged(const cvar_t& var);
// For a change that waits for the main thread to store it: the current machine takes `value` now.
void PRVM_CvarHandedOver(const cvar_t& var, std::string_view value);

// While loading: binds the globals, creating the cvars that do not exist.
void PRVM_BindAutocvars();
// Brings the current machine up to date.
void PRVM_UpdateAutocvars();
// Gives each bound global its cvar's value again, after a saved game has set the globals: a setting is not part of
// the game that was saved.
void PRVM_RebindAutocvars();
