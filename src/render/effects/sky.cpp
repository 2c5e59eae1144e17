/*
 * Loads and draws the sky: a box of up to six images around the eye or, when no side is loaded,
 * two scrolling cloud layers from the map on a flattened dome. The name of the box outlives a
 * shutdown of the module, and Start loads its images again from that name. Both kinds of sky are
 * meshes of radius 1 that SetSkyMesh centres on the eye and scales before any surface is drawn.
 * R_SkyStartFrame sets the two global flags anew for the frame.
 */
#include "render/effects/sky.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "fs/images/load.h"
#include "models/model.h"
#include "render/cvars/textures.h"
#include "render/modules.h"
#include "render/refresh.h"
#include "render/surfaces/draw_list.h"
#include "render/surfaces/entity_setup.h"
#include "render/textures/skin_frame.h"

#include <algorithm>
#include <cmath>

// Copied from r_sky by R_SkyStartFrame, so a change of the cvar takes effect with the next frame.
bool r_sky_enabled;
bool r_sky_seen;

namespace {

cvar_t r_sky{CVAR_SAVE, "r_sky", "1", "enables sky rendering (black otherwise)"};
cvar_t r_skyscroll1{CVAR_SAVE, "r_skyscroll1", "1", "speed at which upper clouds layer scrolls in zorva sky"};
cvar_t r_skyscroll2{CVAR_SAVE, "r_skyscroll2", "2", "speed at which lower clouds layer scrolls in zorva sky"};

constexpr int SIDES = 6;
constexpr int MAX_NAME_LENGTH = 1000;
// Without a depth test the sky doesn't hide itself by distance; what is drawn later lies on top,
// which the cloud layers count on.
constexpr int SKY_MATERIAL = MATERIAL_SKY | MATERIAL_FULLBRIGHT | MATERIAL_NODEPTHTEST | MATERIAL_NOCULLFACE;

struct side_file_t {
    const char* suffix;
    image_flips_t flips = {};
};

// The ways of naming the sides +x, -x, +y, -y, +z and -z, in the order in which they are tried.
constexpr side_file_t side_files[][SIDES] = {
    {{"px"}, {"nx"}, {"py"}, {"ny"}, {"pz"}, {"nz"}},
    {{"posx"}, {"negx"}, {"posy"}, {"negy"}, {"posz"}, {"negz"}},
    {{"rt", {.diagonal = true}},
     {"lf", {.x = true, .y = true, .diagonal = true}},
     {"bk", {.y = true}},
     {"ft", {.x = true}},
     {"up", {.diagonal = true}},
     {"dn", {.diagonal = true}}},
};

// Tried from left to right for each side. The name "mtnsun" with the suffix "rt" is looked for as
// mtnsun_rt, mtnsunrt, env/mtnsunrt and gfx/env/mtnsunrt.
constexpr struct {
    const char *folder, *separator;
} side_paths[] = {{"", "_"}, {"", ""}, {"env/", ""}, {"gfx/env/", ""}};

// clang-format off
constexpr vec3_t box_positions[4 * SIDES] = {
    { 1, -1,  1}, { 1, -1, -1}, { 1,  1, -1}, { 1,  1,  1},
    {-1,  1,  1}, {-1,  1, -1}, {-1, -1, -1}, {-1, -1,  1},
    { 1,  1,  1}, { 1,  1, -1}, {-1,  1, -1}, {-1,  1,  1},
    {-1, -1,  1}, {-1, -1, -1}, { 1, -1, -1}, { 1, -1,  1},
    {-1, -1,  1}, { 1, -1,  1}, { 1,  1,  1}, {-1,  1,  1},
    { 1, -1, -1}, {-1, -1, -1}, {-1,  1, -1}, { 1,  1, -1},
};
// Four to a side, matching box_positions entry by entry; the sides stand in the order of
// side_files, and DrawBox finds them by that order.
constexpr vec2_t box_texcoords[4 * SIDES] = {
    {0, 1}, {1, 1}, {1, 0}, {0, 0},
    {1, 0}, {0, 0}, {0, 1}, {1, 1},
    {1, 1}, {1, 0}, {0, 0}, {0, 1},
    {0, 0}, {0, 1}, {1, 1}, {1, 0},
    {0, 1}, {1, 1}, {1, 0}, {0, 0},
    {0, 1}, {1, 1}, {1, 0}, {0, 0},
};
// clang-format on

// A sphere squashed to a third of its height, with the clouds laid on it from above.
struct cloud_dome_t {
    // A row has one vertex more than it has cells, because the last meridian lies on the first and
    // both poles are included: 33 * 33 = 1089 vertices and 2048 triangles.
    static constexpr int CELLS = 32, ROW = CELLS + 1, TRIANGLES = 2 * CELLS * CELLS;
    static constexpr float TEXTURE_REPEATS = 3; // from the zenith to the horizon

    std::array<vec3_t, ROW * ROW> positions;
    std::array<vec2_t, ROW * ROW> texcoords;
    std::array<int, 3 * TRIANGLES> elements;

    cloud_dome_t()
    {
        auto element = elements.begin();
        for (int vertex = 0; vertex < ROW * ROW; vertex++) {
            const int meridian = vertex / ROW, step = vertex % ROW;
            // Runs from half a pi to one and a half along a meridian: step 0 is the lowest point
            // at z = -1/3, step 16 the horizon at radius 1, and step 32 the zenith at z = 1/3.
            const double around = 2 * PI * meridian / CELLS, upward = PI * (0.5 + double(step) / CELLS);
            const auto point = vec3_t(dvec3_t{std::cos(around) * std::cos(upward), std::sin(around) * std::cos(upward),
                                              -std::sin(upward) / 3});
            positions[vertex] = point;
            // Taken from x and y alone, as if seen from above. The radius is 1 at the horizon,
            // which gives the 3 repeats.
            texcoords[vertex] = vec2_t{point.x, point.y} * TEXTURE_REPEATS;
            // The last meridian and the last step only close the cells before them and start none,
            // so the loop writes exactly the 6 * 32 * 32 elements that the array holds.
            if (meridian < CELLS && step < CELLS) {
                // The two triangles of a cell: vertex 0 gives 0 1 33 and 1 34 33.
                for (const int offset : {0, 1, ROW, 1, ROW + 1, ROW})
                    *element++ = vertex + offset;
            }
        }
    }
};

// started is true between Start and Shutdown. The name may be set at any time, but images are
// loaded only while started.
struct {
    bool started = false;
    fixed_string_t<MAX_NAME_LENGTH + 1> name;
    std::array<skin_frame_t*, SIDES> sides{}; // each may be missing
} sky;

// One loaded side is enough to count as a box.
bool HasBox()
{
    return std::any_of(sky.sides.begin(), sky.sides.end(), [](const skin_frame_t* side) { return side; });
}

// Only lets go of the pointers; the skin frames are not freed here.
void UnloadSides()
{
    if (HasBox() && developer_loading)
        Con_Print("unloading skybox\n");
    sky.sides = {};
}

// Leaves the last name that it tried in `path`.
skin_frame_t* LoadSide(int side, const side_file_t& file, std::string& path)
{
    for (const auto& place : side_paths) {
        path = COM_Format("%s%s%s%s", place.folder, sky.name.c_str(), place.separator, file.suffix);
        if (const auto image = Image_LoadPixelsBGRA(path, {.convert_srgb = bool(r_texture_convertsRGB_skybox)})) {
            const int flags = TEXFLAG_CLAMP | (gl_texturecompression_sky ? TEXFLAG_COMPRESS : 0);
            // The skin is named after the side alone, so each sky uses the same six names.
            return R_SkinFrame_Load32bit(COM_Format("skyboxside%d", side), flags, Image_Flipped(*image, file.flips));
        }
    }
    return nullptr;
}

// Returns false only when a name was looked for and no side was found. An empty name, or a module
// that has not started, counts as success, as there is nothing to load yet.
bool R_LoadSkyBox()
{
    UnloadSides();
    if (sky.name.empty() || !sky.started)
        return true;

    // The first way of naming that yields any side is taken as a whole. The ways are not mixed, so
    // a side missing there stays empty even if another way would have found it.
    for (const auto& files : side_files) {
        std::string path;
        for (int side = 0; side < SIDES; side++)
            sky.sides[side] = LoadSide(side, files[side], path);
        if (HasBox()) {
            if (developer_loading)
                Con_Printf("loading skybox \"%s\"\n", path.c_str());
            return true;
        }
    }
    return false;
}

// The arguments decide first: none reports the current sky, one sets it. An empty name given on
// purpose also ends in success, and is then reported as disabled.
void LoadSky_f()
{
    if (Cmd_Argc() > 2)
        Con_Print("usage: loadsky skyname\n");
    else if (Cmd_Argc() == 1 && sky.name.empty())
        Con_Print("no skybox has been set\n");
    else if (Cmd_Argc() == 1)
        Con_Printf("current sky: %s\n", sky.name.c_str());
    else if (!R_SetSkyBox(Cmd_Argv(1)))
        Con_Printf("failed to load skybox %s\n", Cmd_Argv(1).c_str());
    else if (sky.name.empty())
        Con_Print("skybox disabled\n");
    else
        Con_Printf("skybox set to %s\n", sky.name.c_str());
}

// Centres a mesh of radius 1 on the eye, well inside the far plane. An endless far clip, or one too far, is held to a
// distance whose square is still a float.
void SetSkyMesh(custom_mesh_t mesh)
{
    constexpr double MAX_SKY_DISTANCE = 1e18;
    // Half the far clip leaves room for the corners of the box, which are 1.73 times as far away
    // as its sides: with a far clip of 8192 the sides stand at 4096 and the corners at about 7094.
    const auto distance = float(std::min(r_refresh.far_clip / 2, MAX_SKY_DISTANCE));
    mesh.matrix = Matrix4x4_CreateFromOriginAnglesScale(r_refresh.view.origin, {}, distance);
    mesh.inverse_matrix = Matrix4x4_Invert_Simple(mesh.matrix);
    R_Surf_SetCustomEntity(mesh);
}

void DrawBox()
{
    SetSkyMesh({.positions = box_positions,
                .texcoords = box_texcoords,
                .triangle_count = 2 * SIDES,
                .elements = quad_elements});
    for (int side = 0; side < SIDES; side++) {
        // Each side has four vertices and two triangles in the shared mesh, so side 2 uses
        // vertices 8 to 11 and triangles 4 and 5. A missing side is left undrawn.
        if (sky.sides[side])
            R_DrawCustomSurface(sky.sides[side], identity_matrix, SKY_MATERIAL, {4 * side, 4, 2 * side, 2});
    }
}

void DrawCloudLayer(skin_frame_t* layer, float speed, int material_flags)
{
    if (!layer)
        return;
    // A speed of no number, or one without end, would lay the clouds nowhere: they stand still instead.
    const double travelled = speed * r_refresh.scene.time / 16;
    // Only the fraction matters, as the texture repeats: speed 1 after 40 seconds has travelled
    // 2.5 and is drawn at 0.5. It is taken in double precision, so that the scrolling stays smooth
    // late in a long game.
    const auto offset = std::isfinite(travelled) ? float(travelled - std::floor(travelled)) : 0.0f;
    R_DrawCustomSurface(layer, Matrix4x4_CreateTranslate({offset, offset, 0}), material_flags);
}

void DrawClouds(const model_brush_t& map)
{
    // Built at the first call and then kept, as its shape does not depend on the map.
    static const cloud_dome_t dome;
    SetSkyMesh({.positions = dome.positions,
                .texcoords = dome.texcoords.data(),
                .triangle_count = cloud_dome_t::TRIANGLES,
                .elements = {.element3i = dome.elements.data()}});
    // The solid layer has to come first, since the second is blended over it and no depth test
    // sorts them.
    DrawCloudLayer(map.sky_solid_skin, r_skyscroll1.value, SKY_MATERIAL);
    DrawCloudLayer(map.sky_alpha_skin, r_skyscroll2.value, SKY_MATERIAL | MATERIAL_ALPHABLEND | MATERIAL_BLENDED);
}

void Start()
{
    // Must be set before the load, which does nothing while the module has not started.
    sky.started = true;
    R_LoadSkyBox();
}

void Shutdown()
{
    // The name stays, so that the next Start brings the same sky back.
    UnloadSides();
    sky.started = false;
}

void NewMap()
{
    // The box is not loaded again for a new map, so its skins are marked as still in use.
    for (skin_frame_t* side : sky.sides)
        R_SkinFrame_MarkUsed(side);
}

} // namespace

void R_Sky_Init()
{
    Cmd_AddCommand("loadsky", LoadSky_f,
                   "load a skybox by basename (for example loadsky mtnsun_ loads mtnsun_ft.tga and so on)");
    Cvar_RegisterVariables({&r_sky, &r_skyscroll1, &r_skyscroll2});
    R_RegisterModule("R_Sky", Start, Shutdown, NewMap);
}

bool R_SetSkyBox(std::string_view name)
{
    // The same name is tried again if its box failed to load before.
    if (sky.name == name && HasBox())
        return true;
    // Refused before anything is touched, so the current sky stays. The buffer holds 1001
    // characters, one more than the longest name.
    if (name.size() > MAX_NAME_LENGTH) {
        Con_Printf("sky name too long (%i, max is 1000)\n", int(name.size()));
        return false;
    }
    // The name is kept even if the load then fails; by that time the old box is gone as well.
    sky.name = name;
    return R_LoadSkyBox();
}

void R_UnloadSkyBox()
{
    // An empty name unloads the sides and looks for nothing, which lets the map's clouds show
    // again.
    R_SetSkyBox("");
}

void R_SkyStartFrame()
{
    r_sky_enabled = bool(r_sky);
    r_sky_seen = false;
}

void R_DrawSky()
{
    const model_t* world = r_refresh.scene.world_model;
    // A loaded box takes the place of the map's own clouds. With neither, nothing is drawn.
    if (HasBox())
        DrawBox();
    else if (world && world->brush.sky_solid_skin)
        DrawClouds(world->brush);
}
