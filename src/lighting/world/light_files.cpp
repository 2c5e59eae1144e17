/*
 * Fills the list of world lights from text and writes it back as text. The two line-based formats
 * share one reading loop, which takes the parser as a function, while map entities are read token
 * by token into a light_entity_t and converted at the closing brace. All three routes produce a
 * world_light_t and hand it to AddLight. A reload tries them in a fixed order and remembers the
 * map's name, by which a later call can tell whether the lights in memory still belong to the
 * current map.
 */
#include "lighting/world/light_files.h"

#include "core/console.h"
#include "core/text/file_name.h"
#include "core/text/tokenizer.h"
#include "fs/file.h"
#include "lighting/world/world_lights.h"
#include "models/model.h"
#include "render/refresh.h"

#include <algorithm>
#include <cstdio>

// Multiplies the radius in light_entity_t::to_light alone, so a change shows only when entities
// are imported again, and lights from the two file formats ignore it.
cvar_t r_editlights_zorvalightsizescale{CVAR_SAVE, "r_editlights_zorvalightsizescale", "1",
                                        "changes size of light entities loaded from a map"};

namespace {

// Whose lights are in the list.
game_path_t r_shadow_mapname;

// Swaps the extension of the world model's name, so "maps/a.bsp" and ".rtlights" give
// "maps/a.rtlights"; the extension must bring its own dot. Without a world it prints a message,
// and callers need only return.
std::optional<std::string> LevelFileName(const char* extension)
{
    if (const model_t* world = r_refresh.client.world_model)
        return FS_StripExtension(world->name.view()) + extension;
    Con_Print("No map loaded.\n");
    return std::nullopt;
}

void AddLight(const world_light_t& definition)
{
    R_Shadow_NewWorldLight(R_Shadow_AllocWorldLight(), definition);
}

// A last line without a line end is a line too: files are edited by hand, and saved again from what was read.
std::optional<std::string> TakeLine(std::string_view& text)
{
    if (text.empty())
        return std::nullopt;
    // Without a line end the search gives npos, which the min turns into the whole remaining text.
    const size_t end = std::min(text.find_first_of("\r\n"), text.size());
    std::string line(text.substr(0, end));
    // A carriage return and line feed together count as one line end: "a\r\nb" leaves "b". The min
    // covers a last line without a line end, where stepping one past it would exceed the text.
    text.remove_prefix(std::min(end + (text.substr(end).starts_with("\r\n") ? 2 : 1), text.size()));
    return line;
}

// Says what is wrong with a line that makes no light.
using line_parser_t = std::optional<world_light_t> (*)(const char* line, int line_number);

void ReadLightLines(const char* extension, line_parser_t parse)
{
    const auto name = LevelFileName(extension);
    if (!name)
        return;
    const fs_blob_t file = FS_LoadFile(*name);
    // The text is cut at its first zero byte, and the view then shrinks from the front as TakeLine
    // consumes it. An empty line comes back as an empty string; only the end of the text ends the
    // loop.
    std::string_view text = UpToZero(file.text());
    for (int number = 1; const auto line = TakeLine(text); number++) {
        const auto light = parse(line->c_str(), number);
        // Lights from the lines before this one are already in the list and stay there.
        if (!light) {
            Con_Printf("invalid %s file \"%s\"\n", extension + 1, name->c_str());
            return;
        }
        AddLight(*light);
    }
}

std::string_view Unquoted(std::string_view word)
{
    // The length test keeps a lone quote from being taken for both the opening and the closing
    // one.
    return word.size() >= 2 && word.front() == '"' && word.back() == '"' ? word.substr(1, word.size() - 2) : word;
}

// Relies on sscanf leaving alone the fields it does not reach: a short line keeps the defaults of
// world_light_t for the rest. The fields are positional, so one can be left out only together with
// all that follow it.
std::optional<world_light_t> ParseRTLight(const char* line, int line_number)
{
    constexpr int required_values = 8, values_with_angles = 13;

    world_light_t light;
    light.shadow = line[0] != '!';
    char cubemap[128] = "";
    // The offset is 1 exactly when the line starts with '!', and skips that mark. The limit of 127
    // leaves room for the terminating zero in the buffer.
    const int count = std::sscanf(line + !light.shadow, "%f %f %f %f %f %f %f %d %127s %f %f %f %f %f %f %f %f %i",
                                  &light.origin.x, &light.origin.y, &light.origin.z, &light.radius, &light.color.x,
                                  &light.color.y, &light.color.z, &light.style, cubemap, &light.corona, &light.angles.x,
                                  &light.angles.y, &light.angles.z, &light.coronasizescale, &light.ambientscale,
                                  &light.diffusescale, &light.specularscale, &light.flags);
    if (count < required_values) {
        Con_Printf("found %d parameters on line %i, should be 8 or more parameters (origin[0] origin[1] origin[2] "
                   "radius color[0] color[1] color[2] style \"cubemapname\" corona angles[0] angles[1] angles[2] "
                   "coronasizescale ambientscale diffusescale specularscale flags)\n",
                   count, line_number);
        return std::nullopt;
    }
    // Angles count only as a full set of three. A line of 12 values has two of them, which are
    // dropped here, while its corona, the tenth value, is kept.
    if (count < values_with_angles)
        light.angles = {};
    light.cubemapname = Unquoted(cubemap);
    return light;
}

// In the shortest of the three forms that says it all.
std::string FormatRTLight(const dlight_t& light)
{
    // A default light is what ParseRTLight starts from, so a value equal to its own can be left
    // out and still reads back the same. Changing a default in world_light_t therefore changes
    // what existing short lines mean.
    const world_light_t plain;
    const bool has_scales = light.coronasizescale != plain.coronasizescale ||
                            light.ambientscale != plain.ambientscale || light.diffusescale != plain.diffusescale ||
                            light.specularscale != plain.specularscale || light.flags != plain.flags;

    std::string line =
        COM_Format("%s%f %f %f %f %f %f %f %d", light.shadow ? "" : "!", light.origin.x, light.origin.y, light.origin.z,
                   light.radius, light.color.x, light.color.y, light.color.z, light.style);
    // Scales force this part out too, since the reader goes by position. The quotes matter even
    // around an empty name: without them the reader would take the corona for the cubemap.
    if (has_scales || !light.cubemapname.empty() || light.corona != 0 || !IsZero(light.angles))
        line += COM_Format(" \"%s\" %f %f %f %f", light.cubemapname.c_str(), light.corona, light.angles.x,
                           light.angles.y, light.angles.z);
    if (has_scales)
        line += COM_Format(" %f %f %f %f %i", light.coronasizescale, light.ambientscale, light.diffusescale,
                           light.specularscale, light.flags);
    return line + '\n';
}

// The light tool's units: its strength over its falloff, over this, reaches as far as a radius within these bounds,
// and this much of its strength is a colour of 1.
constexpr float TOOL_FALLOFF_REACH = 8192;
constexpr float TOOL_MIN_RADIUS = 15, TOOL_MAX_RADIUS = 4096;
constexpr float TOOL_STRENGTH_OF_COLOR = 1 << 22;

std::optional<world_light_t> ParseToolLight(const char* line, int line_number)
{
    constexpr int required_values = 14;

    world_light_t light;
    vec3_t strength;
    float falloff, unused;
    // The six values without a use are read into a variable and not skipped with %*f, because
    // sscanf leaves skipped fields out of its count, which is compared with 14 below.
    const int count = std::sscanf(line, "%f %f %f %f %f %f %f %f %f %f %f %f %f %d", &light.origin.x, &light.origin.y,
                                  &light.origin.z, &falloff, &strength.x, &strength.y, &strength.z, &unused, &unused,
                                  &unused, &unused, &unused, &unused, &light.style);
    if (count < required_values) {
        Con_Printf("invalid lights file, found %d parameters on line %i, should be 14 parameters (origin[0] origin[1] "
                   "origin[2] falloff light[0] light[1] light[2] subtract spotdir[0] spotdir[1] spotdir[2] spotcone "
                   "distancebias style)\n",
                   count, line_number);
        return std::nullopt;
    }
    // The sign of the falloff is ignored. A strength of (4194304, 0, 0) with a falloff of 1 gives
    // 4194304 / 8192, a radius of 512, and a red of 1.
    light.radius = Clamp(Length(strength) / (std::abs(falloff) * TOOL_FALLOFF_REACH), TOOL_MIN_RADIUS, TOOL_MAX_RADIUS);
    light.color = strength / TOOL_STRENGTH_OF_COLOR;
    return light;
}

constexpr int PFLAG_NOSHADOW = 1, PFLAG_CORONA = 2;
constexpr int FIRST_CUBEMAP_SKIN = 16;

// Matched by the whole class name, and used only for a light whose own colour is a shade of grey.
constexpr struct {
    const char* classname;
    vec3_t tint;
} class_tints[] = {
    {"light_globe", {1, 0.8f, 0.4f}},
    {"light_flame_large_yellow", {1, 0.5f, 0.1f}},
    {"light_flame_small_yellow", {1, 0.5f, 0.1f}},
    {"light_torch_small_white", {1, 0.5f, 0.1f}},
    {"light_torch_small_walltorch", {1, 0.5f, 0.1f}},
};

// Components that the text lacks stay as they are.
void ScanVector(zstring_t text, vec3_t& vector)
{
    std::sscanf(text.c_str(), "%f %f %f", &vector.x, &vector.y, &vector.z);
}

// Collects the keys of one entity, whatever their order, and leaves the arithmetic to to_light,
// because the radius and the colour each depend on several keys. The initial values are what an
// entity without the key gets.
struct light_entity_t {
    bool is_light = false;
    vec3_t origin{}, angles{};
    vec3_t strength{1, 1, 1}, color{1, 1, 1}, tint{1, 1, 1};
    float intensity = 300, scale = 1, fade = 1;
    int delay = 0, style = 0, skin = 0, pflags = 0;

    void set_brightness(zstring_t value);
    void set_class(zstring_t classname);
    void set(std::string_view key, zstring_t value, bool z3_map);
    world_light_t to_light() const;
};

// One number is a white brightness: "128" gives an intensity of 128 and a strength of 0.5. Four
// are a colour and an intensity: "255 0 0 200" gives full red and 200. Any other count changes
// nothing.
void light_entity_t::set_brightness(zstring_t value)
{
    vec4_t numbers;
    const int count = std::sscanf(value.c_str(), "%f %f %f %f", &numbers.x, &numbers.y, &numbers.z, &numbers.w);
    if (count == 1) {
        intensity = numbers.x;
        strength = vec3_t::all(intensity / 256);
    } else if (count == 4) {
        intensity = numbers.w;
        strength = numbers.xyz() / 255;
    }
}

void light_entity_t::set_class(zstring_t classname)
{
    // Matches by prefix, so that "light_globe" counts as well. Once set, the mark is not cleared
    // by a later classname.
    is_light |= classname.starts_with("light");
    for (const auto& entry : class_tints) {
        if (classname == entry.classname)
            tint = entry.tint;
    }
}

// The last of several keys for the same field wins, as with "angle" and "angles", or "wait" and
// "fade". Keys not listed are ignored, and "scale" and "fade" are among them unless the map is of
// the Z3 kind.
void light_entity_t::set(std::string_view key, zstring_t value, bool z3_map)
{
    if (key == "classname")
        set_class(value);
    else if (key == "light")
        set_brightness(value);
    else if (key == "origin")
        ScanVector(value, origin);
    else if (key == "angles")
        ScanVector(value, angles);
    else if (key == "angle")
        angles = {0, COM_ToFloat(value), 0};
    else if (key == "color")
        ScanVector(value, color);
    else if (key == "wait" || (z3_map && key == "fade"))
        fade = COM_ToFloat(value);
    else if (z3_map && key == "scale")
        scale = COM_ToFloat(value);
    else if (key == "delay")
        delay = COM_ToInt(value);
    else if (key == "style")
        style = COM_ToInt(value);
    else if (key == "skin")
        skin = SaturateToInt(COM_ToDouble(value));
    else if (key == "pflags")
        pflags = SaturateToInt(COM_ToDouble(value));
}

world_light_t light_entity_t::to_light() const
{
    world_light_t light;
    light.origin = origin;
    light.angles = angles;
    light.style = style;
    light.shadow = !(pflags & PFLAG_NOSHADOW);
    light.corona = pflags & PFLAG_CORONA ? 1 : 0;
    // Skin 17 gives "cubemaps/17"; a skin below 16 leaves the light without a cubemap.
    if (skin >= FIRST_CUBEMAP_SKIN)
        light.cubemapname.appendf("cubemaps/%i", skin);

    // Equal components are white or grey, the default included, and take the tint of the class. A
    // light_globe with no colour of its own becomes (1, 0.8, 0.4), but one with "1 0 0" stays pure
    // red.
    const bool uncolored = color.x == color.y && color.y == color.z;
    light.color = strength * (uncolored ? color * tint : color);
    // With the cvar at 1, an intensity of 300 and a fade of 2 give a radius of 150. A scale or
    // fade of 0 or less counts as 1, which also avoids dividing by 0.
    light.radius = intensity * r_editlights_zorvalightsizescale.value * (scale > 0 ? scale : 1) / (fade > 0 ? fade : 1);
    // These fall off with the distance, or with its square: dim, but far-reaching.
    if (delay == 1 || delay == 2) {
        light.color /= 16;
        light.radius *= 2;
    }
    return light;
}

// After its opening brace.
light_entity_t ParseEntity(std::string_view& text, bool z3_map)
{
    light_entity_t entity;
    // The closing brace or the end of the text ends the entity, so a cut-off one still yields the
    // keys read so far.
    while (const auto token = COM_ParseToken_Simple(text)) {
        if (token->starts_with('}'))
            break;
        // One leading underscore is dropped, so "_color" and "color" are the same key.
        std::string key(token->substr(token->starts_with('_')));
        // For a key of nothing but spaces the search gives npos, and adding 1 wraps to 0, so the
        // whole key is erased and matches nothing.
        key.erase(key.find_last_not_of(' ') + 1);
        // The value is read whether or not the key is known, or the pairs after it would fall out
        // of step.
        if (const auto value = COM_ParseToken_Simple(text))
            entity.set(key, *value, z3_map);
    }
    return entity;
}

} // namespace

void R_Shadow_LoadRTLightsFile()
{
    ReadLightLines(".rtlights", ParseRTLight);
}

void R_Shadow_ImportLightsFile()
{
    ReadLightLines(".lights", ParseToolLight);
}

void R_Shadow_ImportLightEntities()
{
    const auto name = LevelFileName(".ent");
    if (!name)
        return;
    const model_t& world = *r_refresh.client.world_model;
    const fs_blob_t file = FS_LoadFile(*name, true);
    // An .ent file replaces the map's own entity text entirely; the two are not merged.
    std::string_view text = file ? zstring_t(file.c_str()) : world.brush.entity_text;
    while (const auto token = COM_ParseToken_Simple(text)) {
        if (!token->starts_with('{'))
            break;
        const light_entity_t entity = ParseEntity(text, world.type == MODEL_Z3BSP);
        // Whether an entity is a light is known only after its closing brace, as classname may
        // come after other keys. A radius below 1, as from a brightness of 0, adds no light.
        if (const world_light_t light = entity.to_light(); entity.is_light && light.radius >= 1)
            AddLight(light);
    }
}

void R_Shadow_ReloadWorldLights()
{
    // Recorded before loading, so that a map for which no source has lights is not searched again
    // by each call of R_Shadow_LoadLightsOfNewMap.
    r_shadow_mapname = r_refresh.client.world_model->name.view();
    R_Shadow_ClearWorldLights();
    for (const auto load : {R_Shadow_LoadRTLightsFile, R_Shadow_ImportLightsFile, R_Shadow_ImportLightEntities}) {
        // A later source is tried only while the list is empty. A file that breaks off at a bad
        // line after one good light still ends the search.
        if (r_shadow_worldlights.index_range() == 0)
            load();
    }
}

void R_Shadow_LoadLightsOfNewMap()
{
    const model_t* world = r_refresh.client.world_model;
    if (world && r_shadow_mapname != world->name.view())
        R_Shadow_ReloadWorldLights();
}

// Lights are saved as .rtlights whichever source they came from, and a reload tries that file
// first, so saving imported lights makes the saved file take over from their source.
void R_Shadow_SaveRTLightsFile()
{
    if (r_shadow_worldlights.index_range() == 0)
        return;
    const auto name = LevelFileName(".rtlights");
    if (!name)
        return;
    std::string text;
    for (const dlight_t& light : r_shadow_worldlights)
        text += FormatRTLight(light);
    FS_WriteFile(*name, text);
}
