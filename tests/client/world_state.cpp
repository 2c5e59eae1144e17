// The client's records, for the tests of its modules that do without the client's own start. Weak, so that the
// records of the client's library take their place wherever that is linked in.
#include "client/client.h"
#include "client/hooks.h"

[[gnu::weak]] client_state_t cl;
[[gnu::weak]] cl_static_t cl_static;
[[gnu::weak]] client_hooks_t client_hooks;
[[gnu::weak]] bool cl_noclip_view;

#include "client/cvars.h"

[[gnu::weak]] cvar_t cl_nolerp{0, "cl_nolerp", "0", ""};
[[gnu::weak]] cvar_t cl_noplayershadow{0, "cl_noplayershadow", "0", ""};
[[gnu::weak]] cvar_t cl_sound_ric_gunshot{0, "cl_sound_ric_gunshot", "0", ""};
[[gnu::weak]] cvar_t cl_deathfade{0, "cl_deathfade", "0", ""};
