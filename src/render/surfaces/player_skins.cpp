/*
 * Remembers a skin frame for each player index together with the name it was loaded for, and loads
 * again only when that name differs. A load first looks for a frame that exists under the same
 * path and flags, and otherwise decodes an indexed PCX file and makes a frame of it.
 */
#include "render/surfaces/player_skins.h"

#include "core/console.h"
#include "core/host_state.h"
#include "fs/file.h"
#include "fs/images/formats.h"
#include "models/loader.h"
#include "render/cvars/shading.h"
#include "render/refresh.h"
#include "render/surfaces/scratch.h"
#include "render/textures/skin_frame.h"

namespace {

constexpr int SKIN_WIDTH = 296;
constexpr int SKIN_HEIGHT = 194;
constexpr size_t MAX_SKIN_NAME = 127;

struct player_skin_t {
    fixed_string_t<MAX_SKIN_NAME + 1> name;
    skin_frame_t* frame = nullptr;
};

std::span<player_skin_t> player_skin_cache;

skin_frame_t* R_LoadPlayerSkin(const char* name)
{
    fixed_string_t<128> path;
    path.appendf("skins/%s.pcx", name);
    const int flags = TEXFLAG_PICMIP | TEXFLAG_COMPRESS | (r_mipskins ? TEXFLAG_MIPMAP : 0);
    if (developer_loading)
        Con_Printf("loading %s\n", path.c_str());

    if (skin_frame_t* frame = R_SkinFrame_Find(path.view(), flags, {}, false); frame && frame->base)
        return frame;

    const fs_blob_t file = FS_LoadFile(path.view(), true);
    const auto indices = file ? LoadPCX_Indexed(file.bytes(), SKIN_WIDTH, SKIN_HEIGHT) : std::nullopt;
    if (!indices)
        return nullptr;
    return R_SkinFrame_LoadZorvaSkin(path.view(), flags, true, bool(r_fullbrights), *indices, SKIN_WIDTH, SKIN_HEIGHT);
}

} // namespace

skin_frame_t* R_GetPlayerSkin(int player)
{
    const auto names = r_refresh.client.zw_skins;
    // Cut to what a cache entry holds. A name of 130 characters would otherwise never equal the
    // 127 stored of it, and would be loaded anew at each call.
    const std::string_view name = names[player].substr(0, MAX_SKIN_NAME);
    player_skin_t& skin = R_Scratch(player_skin_cache, names.size())[player];
    if (skin.name.view() != name) {
        skin.name = name;
        // The name is stored whatever the outcome, so a null frame is remembered just as a good
        // one is.
        skin.frame = R_LoadPlayerSkin(skin.name.c_str());
    }
    return skin.frame;
}

void R_ForgetPlayerSkins()
{
    Mem_FreeArray(player_skin_cache);
}
