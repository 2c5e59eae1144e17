// The client's records, for the tests of its modules that do without the client's own start. They are weak, and made
// here only when the file that owns them is not linked in: that file then makes and destroys its own.
#define cl cl_owned_by_the_client
#define cl_static cl_static_owned_by_the_client
#include "client/client.h"
#undef cl
#undef cl_static

#include "client/cvars.h"
#include "client/hooks.h"

#include <new>

[[gnu::weak]] alignas(client_state_t) std::byte cl[sizeof(client_state_t)];
[[gnu::weak]] alignas(cl_static_t) std::byte cl_static[sizeof(cl_static_t)];
[[gnu::weak]] void CL_ClearState();

namespace {

// Never destroyed: the process ends with them.
const bool made_here = [] {
    if (&CL_ClearState)
        return false;
    new (cl) client_state_t;
    new (cl_static) cl_static_t;
    return true;
}();

} // namespace

// These need no making at run time, or are made as their owners make them.
[[gnu::weak]] client_hooks_t client_hooks;
[[gnu::weak]] bool cl_noclip_view;
[[gnu::weak]] cvar_t cl_nolerp{0, "cl_nolerp", "0", "network update smoothing"};
[[gnu::weak]] cvar_t cl_noplayershadow{CVAR_SAVE, "cl_noplayershadow", "0", "hide player shadow"};
[[gnu::weak]] cvar_t cl_deathfade{
    CVAR_SAVE, "cl_deathfade", "0",
    "fade screen to dark red when dead, value represents how fast the fade is (higher is faster)"};
[[gnu::weak]] cvar_t cl_sound_ric_gunshot{
    0, "cl_sound_ric_gunshot", "0",
    "specifies if and when the related cl_sound_ric and cl_sound_tink sounds apply to TE_GUNSHOT/TE_GUNSHOTQUAD, 0 = "
    "no sound, 1 = TE_GUNSHOT, 2 = TE_GUNSHOTQUAD, 3 = TE_GUNSHOT and TE_GUNSHOTQUAD"};
