/*
 * Lets a program print in the middle of the client's screen, play or precache sounds and ask for
 * the connection state. A sound that fails brings a warning, and the program runs on.
 */
#include "progs/shared/game_builtins.h"

#include "audio/sound.h"
#include "client/client.h"
#include "presentation/screen/center_print.h"
#include "vm/builtins/builtin.h"

namespace {

constexpr float LOCALSOUND_FAILED = -4;

// The menu program's numbers for the client's state.
constexpr int PCS_NONE = 0, PCS_DISCONNECTED = 1, PCS_CONNECTED = 2;

} // namespace

void VM_centerprint()
{
    VM_ExpectArgs(1, 8);
    const auto text = VM_VarString(0);
    SCR_CenterPrint(text);
}

void VM_localsound()
{
    VM_ExpectArgs(1);
    const zstring_t name = VM_ArgString(0);
    if (!S_LocalSound(name)) {
        VM_Warning("VM_localsound: Failed to play %s for %s !\n", name.c_str(), prog->name());
        VM_ReturnFloat(LOCALSOUND_FAILED);
        return;
    }
    VM_ReturnFloat(1);
}

void VM_precache_sound()
{
    VM_ExpectArgs(1);
    const zstring_t name = VM_ArgString(0);
    // Set before the checks below, so the name comes back even when sound is off or the loading
    // fails.
    VM_Return(VM_Arg<prvm_string_t>(0));
    if (!snd_initialized.integer)
        return;
    if (!S_IsSoundPrecached(S_PrecacheSound(name, true, true)))
        VM_Warning("VM_precache_sound: Failed to load %s for %s\n", name.c_str(), prog->name());
}

void VM_clientstate()
{
    VM_ExpectArgs(0);
    // There is no default, so a state added to the enum needs its own case, or no result is set.
    switch (cl_static.state) {
    case ca_dedicated: VM_ReturnFloat(PCS_NONE); break;
    case ca_disconnected: VM_ReturnFloat(PCS_DISCONNECTED); break;
    case ca_connected: VM_ReturnFloat(PCS_CONNECTED); break;
    }
}
