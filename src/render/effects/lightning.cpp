/*
 * Draws each lightning beam as three long strips that cross along its axis, textured with a bolt
 * that is either generated or loaded from a file. Every frame the beams are queued by number, with
 * the point nearest to the eye. The callback picks the skin and builds the strips from the
 * client's list only when the queue is drawn, so that list must not change in between.
 */
#include "render/effects/lightning.h"

#include "core/math/noise.h"
#include "models/texture.h"
#include "render/modules.h"
#include "render/refresh.h"
#include "render/surfaces/draw_list.h"
#include "render/surfaces/entity_setup.h"
#include "render/surfaces/mesh_queue.h"
#include "render/textures/skin_frame.h"

#include <cmath>

cvar_t cl_beams_polygons{CVAR_SAVE, "cl_beams_polygons", "1", "use beam polygons instead of models"};

namespace {

cvar_t r_lightningbeam_thickness{CVAR_SAVE, "r_lightningbeam_thickness", "4", "thickness of the lightning beam effect"};
cvar_t r_lightningbeam_scroll{CVAR_SAVE, "r_lightningbeam_scroll", "5",
                              "speed of texture scrolling on the lightning beam effect"};
cvar_t r_lightningbeam_repeatdistance{CVAR_SAVE, "r_lightningbeam_repeatdistance", "128",
                                      "how far to stretch the texture along the lightning beam effect"};
cvar_t r_lightningbeam_color_red{CVAR_SAVE, "r_lightningbeam_color_red", "1", "color of the lightning beam effect"};
cvar_t r_lightningbeam_color_green{CVAR_SAVE, "r_lightningbeam_color_green", "1", "color of the lightning beam effect"};
cvar_t r_lightningbeam_color_blue{CVAR_SAVE, "r_lightningbeam_color_blue", "1", "color of the lightning beam effect"};
cvar_t r_lightningbeam_vxmtexture{
    CVAR_SAVE, "r_lightningbeam_vxmtexture", "0",
    "load the vxm textures/particles/lightning.pcx texture instead of generating one, can look better"};

constexpr int STRIPS = 3;
constexpr int BEAM_MATERIAL = MATERIAL_ADDITIVE | MATERIAL_FULLBRIGHT | MATERIAL_BLENDED | MATERIAL_NOCULLFACE;

// Null until first needed. The generated bolt runs down its image, the one from the file across it.
skin_frame_t* generated_skin;
// Also tells DrawBeam which way the texture runs, by comparing it with the skin in use.
skin_frame_t* file_skin;

// A streak that wanders from side to side, and flickers along its length.
image_t MakeBoltImage()
{
    constexpr int WIDTH = 64, HEIGHT = 128;
    constexpr float HALF_THICKNESS = 0.15f;
    // Square, with the image's height as the side; the bolt uses one column of the path, and as
    // many columns of the flicker as the image is wide.
    std::array<uint8_t, HEIGHT * HEIGHT> path, flicker;
    fractalnoise(path, HEIGHT, 16);
    fractalnoise(flicker, HEIGHT, 8);

    image_t image(WIDTH, HEIGHT);
    for (int y = 0; y < HEIGHT; y++) {
        // Stays at least half a thickness from either edge, so that the streak is never cut off at
        // the side.
        const float center = Lerp(HALF_THICKNESS, 1 - HALF_THICKNESS, path[y * HEIGHT + HEIGHT / 2] / 256.0f);
        for (int x = 0; x < WIDTH; x++) {
            // Falls from 1 at the centre to 0 at HALF_THICKNESS away. Squaring it below narrows
            // the glow: halfway out, a quarter of the brightness is left.
            const float core = Clamp(1 - std::abs(float(x) / WIDTH - center) / HALF_THICKNESS, 0, 1);
            const auto grey = uint8_t((0.66f + 0.33f * flicker[y * HEIGHT + x] / 256) * core * core * 255);
            image.at(x, y) = {grey, grey, grey, 255};
        }
    }
    return image;
}

skin_frame_t* BeamSkin()
{
    if (r_lightningbeam_vxmtexture) {
        if (!file_skin)
            file_skin = R_SkinFrame_LoadFromFiles("textures/particles/lightning.pcx",
                                                  TEXFLAG_ALPHA | TEXFLAG_FORCELINEAR, false);
        if (file_skin)
            return file_skin;
        // Turns the choice off after a failed load, so that the file isn't looked for again each
        // time beams are drawn. Setting the cvar again makes another try.
        Cvar_SetValueQuick(r_lightningbeam_vxmtexture, 0);
    }
    if (!generated_skin)
        generated_skin = R_SkinFrame_Load32bit("lightningbeam", TEXFLAG_FORCELINEAR, MakeBoltImage());
    return generated_skin;
}

void DrawBeam(const render_beam_t& beam, skin_frame_t* skin)
{
    vec3_t along = beam.end - beam.start;
    const float length = Math_VectorNormalizeLength(along);
    const vec3_t to_eye = r_refresh.view.origin - beam.start;
    // The part of the direction to the eye that is square to the beam, so the strip along
    // `sideways` shows its full width to the viewer.
    const vec3_t facing = Normalized(to_eye - along * Dot(along, to_eye));
    const vec3_t sideways = Cross(along, facing);
    // The other two strips are turned 45 degrees either way. For a beam along x with `facing`
    // along z, the spreads are (0, -1, 0), (0, -0.7, 0.7) and (0, -0.7, -0.7).
    const vec3_t spreads[STRIPS] = {sideways, Normalized(sideways + facing), Normalized(sideways - facing)};

    // A scroll of no number, or without end, stands still rather than reading the texture at no place.
    const double scrolled = -r_lightningbeam_scroll.value * r_refresh.scene.time;
    // Whole repeats are dropped while the value is still a double, so a long running time costs
    // the scroll no precision: speed 5 at time 2.3 gives -11.5, and then -0.5.
    const auto scroll = std::isfinite(scrolled) ? float(std::fmod(scrolled, 1.0)) : 0.0f;
    const float repeat_distance = r_lightningbeam_repeatdistance.value;
    // A beam of 512 units at the default distance of 128 repeats the texture 4 times; with no
    // usable distance the texture doesn't change along the beam.
    const float repeats = repeat_distance != 0 && !std::isnan(repeat_distance) ? length / repeat_distance : 0;

    std::array<vec3_t, 4 * STRIPS> positions;
    std::array<vec2_t, 4 * STRIPS> texcoords;
    for (int vertex = 0; vertex < 4 * STRIPS; vertex++) {
        // The corners go around the strip: 0 and 1 at the start, 2 and 3 at the end, with 1 and 2
        // on the far side.
        const int strip = vertex / 4, corner = vertex % 4;
        const bool at_end = corner >= 2;
        const float across = corner == 1 || corner == 2 ? 1 : 0;
        // Each strip starts a third of the texture further on, so that the three don't show the
        // same piece of bolt side by side.
        const float run = scroll + 0.33f * float(strip) + (at_end ? repeats : 0);
        // The thickness goes to both sides of the axis, so the default of 4 makes a strip 8 units
        // wide.
        positions[vertex] =
            (at_end ? beam.end : beam.start) + spreads[strip] * ((1 - 2 * across) * r_lightningbeam_thickness.value);
        texcoords[vertex] = skin == file_skin ? vec2_t{run, across} : vec2_t{across, run};
    }

    R_Surf_SetCustomEntity({.color = {r_lightningbeam_color_red.value, r_lightningbeam_color_green.value,
                                      r_lightningbeam_color_blue.value, 1},
                            .positions = positions,
                            .texcoords = texcoords.data(),
                            .triangle_count = 2 * STRIPS,
                            .elements = quad_elements});
    R_DrawCustomSurface(skin, identity_matrix, BEAM_MATERIAL);
}

void R_DrawLightningBeamCallback(const render_entity_t*, const rtlight_t*, std::span<const int> numbers)
{
    skin_frame_t* skin = BeamSkin();
    for (const int number : numbers)
        DrawBeam(r_refresh.client.lightning_beams[number], skin);
}

vec3_t NearestPoint(const render_beam_t& beam, const vec3_t& point)
{
    const vec3_t along = beam.end - beam.start;
    // Projects the point on the beam and holds it between the ends: for a beam from 0 to 100 along
    // x, a point at (30, 40, 0) gives (30, 0, 0), and one at x -20 gives the start.
    return beam.start + along * Clamp(Dot(point - beam.start, along) / LengthSquared(along), 0, 1);
}

void ForgetSkins()
{
    // The next beam drawn loads or generates its skin again.
    generated_skin = file_skin = nullptr;
}

void KeepSkins()
{
    // Keeps the skins in use over a change of map, as the pointers here are not renewed then.
    R_SkinFrame_MarkUsed(generated_skin);
    R_SkinFrame_MarkUsed(file_skin);
}

} // namespace

void R_LightningBeams_Init()
{
    Cvar_RegisterVariables({&r_lightningbeam_thickness, &r_lightningbeam_scroll, &r_lightningbeam_repeatdistance,
                            &r_lightningbeam_color_red, &r_lightningbeam_color_green, &r_lightningbeam_color_blue,
                            &r_lightningbeam_vxmtexture});
    R_RegisterModule("R_LightningBeams", nullptr, ForgetSkins, KeepSkins);
}

void R_DrawLightningBeams()
{
    if (!cl_beams_polygons)
        return;
    const auto beams = r_refresh.client.lightning_beams;
    // A long beam may pass close by the eye while its middle is far away, so the nearest point
    // places it better among the other transparent things.
    for (size_t i = 0; i < beams.size(); i++)
        R_MeshQueue_AddTransparent(NearestPoint(beams[i], r_refresh.view.origin), R_DrawLightningBeamCallback, nullptr,
                                   int(i));
}
