#include "render/frame/worldspawn.h"

#include "core/text/tokenizer.h"
#include "models/model.h"
#include "render/effects/fog.h"
#include "render/effects/sky.h"
#include "render/refresh.h"

#include <cmath>
#include <cstdio>

namespace {

// In the order in which the key "fog" lists them.
constexpr struct {
    std::string_view key;
    float fog_parameters_t::*value;
} fog_numbers[] = {
    {"fog_density", &fog_parameters_t::fog_density},
    {"fog_red", &fog_parameters_t::fog_red},
    {"fog_green", &fog_parameters_t::fog_green},
    {"fog_blue", &fog_parameters_t::fog_blue},
    {"fog_alpha", &fog_parameters_t::fog_alpha},
    {"fog_start", &fog_parameters_t::fog_start},
    {"fog_end", &fog_parameters_t::fog_end},
    {"fog_height", &fog_parameters_t::fog_height},
    {"fog_fadedepth", &fog_parameters_t::fog_fadedepth},
};

// A map that a server sends may say "nan", which would make every fogged pixel black: it counts as nought.
float FogNumber(float value)
{
    return std::isnan(value) ? 0 : value;
}

// Resets the fog and takes as many of its numbers as the text begins with. Gives what follows the last of them all.
zstring_t ReadFogNumbers(zstring_t text)
{
    R_ResetFog();
    for (const auto& number : fog_numbers) {
        int length = 0;
        float value = 0;
        if (std::sscanf(text.c_str(), "%f%n", &value, &length) != 1)
            return {};
        r_refresh.*number.value = FogNumber(value);
        text = text.tail(length);
    }
    return text;
}

void ApplyKey(std::string_view key, zstring_t value)
{
    if (key.starts_with('_'))
        key.remove_prefix(1);
    key = key.substr(0, key.find_last_not_of(' ') + 1);

    if (key == "sky" || key == "skyname" || key == "zlsky") {
        R_SetSkyBox(value);
    } else if (key == "fog") {
        ReadFogNumbers(value);
    } else if (key == "fog_heighttexture") {
        if (char name[64]; std::sscanf(ReadFogNumbers(value).c_str(), "%63s", name) == 1)
            r_refresh.fog_height_texture_name = name;
    }
    for (const auto& number : fog_numbers) {
        if (key == number.key)
            r_refresh.*number.value = FogNumber(COM_ToFloat(value));
    }
}

} // namespace

void CL_ParseWorldspawnKeys(std::string_view entities)
{
    R_ResetFog();
    const model_t* world = r_refresh.client.world_model;
    R_SetSkyBox(world ? world->brush.sky_box.view() : "");

    std::optional<token_t> token = COM_ParseToken_Simple(entities);
    if (!token || !token->starts_with('{'))
        return;
    while ((token = COM_ParseToken_Simple(entities)) && !token->starts_with('}')) {
        const std::string key(*token);
        if ((token = COM_ParseToken_Simple(entities)))
            ApplyKey(key, std::string(*token));
    }
}
