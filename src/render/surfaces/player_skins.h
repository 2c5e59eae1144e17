// The skins that players choose by name, under the ZW protocol.
#pragma once

struct skin_frame_t;

// For an index into r_refresh.client.zw_skins. Null when the skin cannot be loaded, which is not tried again until its
// name changes.
skin_frame_t* R_GetPlayerSkin(int player);
// They are loaded again when next needed.
void R_ForgetPlayerSkins();
