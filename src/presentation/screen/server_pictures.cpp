#include "presentation/screen/server_pictures.h"

#include "core/console.h"
#include "core/game_mode.h"
#include "core/memory.h"
#include "render/draw/draw.h"

#include <algorithm>

namespace {

using label_t = fixed_string_t<32>;

struct showlmp_t {
    bool active = false;
    label_t label;
    game_path_t picture;
    vec2_t position{};
};

// Each show is searched for among the others, so a server must not be able to make the list endless.
constexpr size_t MAX_SHOWLMPS = 4096;

// Pictures that servers' shows may name in a run. Each name takes a place in the picture cache until the renderer
// restarts, and the cache holds only so many: a few kilobytes of shows, each of another name, would leave the
// player's own menus and status bar without pictures for the rest of the run.
constexpr size_t MAX_SHOWN_PICTURES = 256;

// In the order of drawing. A hidden picture's place goes to the next new one.
pool_vector_t<showlmp_t> showlmps;
// The names that shows have used, for the whole run.
pool_vector_t<game_path_t> shown_pictures;

// Whether a show may name this picture; one name beyond the run's allowance is left out.
bool MayShow(const game_path_t& picture)
{
    if (std::ranges::find(shown_pictures, picture) != shown_pictures.end())
        return true;
    if (shown_pictures.size() == MAX_SHOWN_PICTURES) {
        Con_DevPrintf("SHOWLMP_decodeshow: shows named more than %zu pictures, \"%s\" is left out\n",
                      MAX_SHOWN_PICTURES, picture.c_str());
        return false;
    }
    shown_pictures.push_back(picture);
    return true;
}

auto FindShown(const label_t& label)
{
    return std::find_if(showlmps.begin(), showlmps.end(),
                        [&](const showlmp_t& lmp) { return lmp.active && lmp.label == label; });
}

float ReadCoordinate(msg_reader_t& in)
{
    return static_cast<float>(gamemode == GAME_MORVENA ? MSG_ReadByte(in) : MSG_ReadShort(in));
}

} // namespace

void SHOWLMP_decodeshow(msg_reader_t& in)
{
    const showlmp_t shown{
        true, label_t(MSG_ReadString(in)), game_path_t(MSG_ReadString(in)), {ReadCoordinate(in), ReadCoordinate(in)}};

    if (!MayShow(shown.picture))
        return;
    auto slot = FindShown(shown.label);
    if (slot == showlmps.end())
        slot = std::find_if(showlmps.begin(), showlmps.end(), [](const showlmp_t& lmp) { return !lmp.active; });
    if (slot != showlmps.end())
        *slot = shown;
    else if (showlmps.size() < MAX_SHOWLMPS)
        showlmps.push_back(shown);
}

void SHOWLMP_decodehide(msg_reader_t& in)
{
    if (const auto slot = FindShown(label_t(MSG_ReadString(in))); slot != showlmps.end())
        slot->active = false;
}

void SHOWLMP_clear()
{
    showlmps.clear();
}

void SHOWLMP_drawall()
{
    for (const showlmp_t& lmp : showlmps) {
        if (lmp.active)
            Draw_Pic(Draw_CachePicDefault(lmp.picture.view()), lmp.position);
    }
}
