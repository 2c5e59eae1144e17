/*
 * Replaces the loaded world's lighting with light gathered from its real-time lights, when the
 * console command is run. The settings are checked first, since the next step purges the old
 * textures. The mesh is then given separate corners for each triangle, so that vertex / 3 is a
 * triangle's number, which the layout and the texture coordinates rely on. One sampler serves both
 * the surfaces, as lightmap and deluxemap textures or as vertex colors, and the light grid. New
 * vertex buffers come last, and the submodels then take over the world's mesh and textures.
 */
#include "lighting/bake/bake.h"

#include "core/cmd.h"
#include "core/console.h"
#include "lighting/bake/charts.h"
#include "lighting/bake/sampler.h"
#include "models/maps/map_formats.h"
#include "platform/vid.h"
#include "render/refresh.h"
#include "render/textures/texture.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// World units covered by one pixel, so a larger value is coarser: 8 gives a scale of 0.125 pixels
// a unit.
cvar_t mod_generatelightmaps_unitspersample{CVAR_SAVE, "mod_generatelightmaps_unitspersample", "8",
                                            "lightmap resolution"};
// In pixels, added on each side of a chart. ChartSettings clamps it to what the driver's texture
// size can hold.
cvar_t mod_generatelightmaps_borderpixels{CVAR_SAVE, "mod_generatelightmaps_borderpixels", "2",
                                          "extra space around polygons to prevent sampling artifacts"};
// An upper bound rather than a fixed size: textures start small and double while the map does not
// fit into one.
cvar_t mod_generatelightmaps_texturesize{CVAR_SAVE, "mod_generatelightmaps_texturesize", "1024",
                                         "size of lightmap textures"};
// MakeOffsets clamps this and the two counts below to between 0 and 64. At 0 nothing casts a
// shadow, and at 1 the test is at the point itself.
cvar_t mod_generatelightmaps_lightmapsamples{CVAR_SAVE, "mod_generatelightmaps_lightmapsamples", "16",
                                             "number of shadow tests done per lightmap pixel"};
cvar_t mod_generatelightmaps_vertexsamples{CVAR_SAVE, "mod_generatelightmaps_vertexsamples", "16",
                                           "number of shadow tests done per vertex"};
cvar_t mod_generatelightmaps_gridsamples{CVAR_SAVE, "mod_generatelightmaps_gridsamples", "64",
                                         "number of shadow tests done per lightgrid cell"};
// In world units. A larger radius spreads the shadow tests and so softens the edges of shadows.
cvar_t mod_generatelightmaps_lightmapradius{CVAR_SAVE, "mod_generatelightmaps_lightmapradius", "16",
                                            "sampling area around each lightmap pixel"};
cvar_t mod_generatelightmaps_vertexradius{CVAR_SAVE, "mod_generatelightmaps_vertexradius", "16",
                                          "sampling area around each vertex"};
cvar_t mod_generatelightmaps_gridradius{CVAR_SAVE, "mod_generatelightmaps_gridradius", "64",
                                        "sampling area around each lightgrid cell center"};

// The layout starts at this size, or at the driver's limit where that is lower, unless the border
// needs more.
constexpr int SMALLEST_TEXTURE_SIZE = 64;
// Keeps a sample out of the shadow of its own triangle.
constexpr float SURFACE_CLEARANCE = 0.125f;
// The byte that stands for full brightness.
constexpr float FULL_LIGHT = 127.5f;

std::array<uint8_t, 3> ToBytes(const vec3_t& v)
{
    return {SaturateToInt<uint8_t>(v.x), SaturateToInt<uint8_t>(v.y), SaturateToInt<uint8_t>(v.z)};
}

// The bytes come out as red, green, blue, while the pixel is filled blue first. Alpha is opaque.
bgra_t ToPixel(const vec3_t& color)
{
    const auto [red, green, blue] = ToBytes(color);
    return {blue, green, red, 255};
}

// Also clears what an earlier bake left. The surfaces let go of their textures before these are
// purged.
void DropOldLighting(model_t& world)
{
    for (model_surface_t& surface : world.surfaces) {
        surface.lightmap_texture = surface.deluxemap_texture = nullptr;
        surface.lightmap_info = nullptr;
    }
    model_brush_t& map = world.brush;
    // The arrays hold the pointers to the textures, so they are freed after the purge has gone
    // through them.
    for (std::span<render_texture_t*>* textures : {&map.lightmap_textures, &map.deluxemap_textures}) {
        std::for_each(textures->begin(), textures->end(), R_PurgeTexture);
        Mem_FreeArray(*textures);
    }
    map.deluxemapping = false;
}

// Gives every corner of every triangle a vertex of its own. The old arrays stay in the map's pool, as its collision
// data may refer to them.
void UnweldMesh(model_t& world)
{
    // Done even when the mesh is already unwelded, because the command builds new buffers at its
    // end in either case.
    Mod_DestroyVBOs(world.mesh);
    // The baked light_point doubles as the mark of an unwelded mesh. Without this return each
    // further bake would take another full set of arrays from the world's pool.
    if (world.ops.light_point == Mod_RebuildLighting_PointLight)
        return; // baked before

    // The copy is needed because world.mesh is overwritten in the next statement, while the arrays
    // are still to be read from. The new mesh has one vertex for each element.
    const mesh_t old = world.mesh;
    mesh_t& mesh = world.mesh = Mod_AllocMeshArrays(world.pool, old.elements32.size(), old.triangle_count,
                                                    {.lightmap_texcoords = true, .vertex_colors = true});
    // New vertex n gets the attribute of the old vertex that element n named: if elements32[7] was
    // 4, vertex 7 becomes a copy of old vertex 4. An array that the old mesh lacks is skipped, and
    // the new one keeps what it holds.
    const auto gather = [&](auto array) {
        for (size_t corner = 0; corner < old.elements32.size() && !(old.*array).empty(); corner++)
            (mesh.*array)[corner] = (old.*array)[old.elements32[corner]];
    };
    // White has to go in before the colors are gathered: it is what remains when the old mesh had
    // none.
    std::fill(mesh.lightmap_color4f.begin(), mesh.lightmap_color4f.end(), vec4_t{1, 1, 1, 1});
    for (const auto array : {&mesh_t::vertex3f, &mesh_t::normal3f, &mesh_t::svector3f, &mesh_t::tvector3f})
        gather(array);
    gather(&mesh_t::texcoord2f);
    gather(&mesh_t::lightmap_texcoord2f);
    gather(&mesh_t::lightmap_color4f);

    // Each corner now names its own vertex, so the elements simply count 0, 1, 2 and so on.
    std::iota(mesh.elements32.begin(), mesh.elements32.end(), 0);
    Mod_FillShortElements(mesh);
    mesh.neighbors = old.neighbors;
    for (model_surface_t& surface : world.surfaces) {
        // Triangles keep their numbers and just the vertex ranges change: a surface of 4 triangles
        // from number 10 on gets the 12 vertices from 30 to 41.
        surface.first_vertex = 3 * surface.first_triangle;
        surface.vertex_count = 3 * surface.triangle_count;
    }
}

// Takes the ambient sum alone, which holds half of each light's color. The angle to the normal
// matters only in that lights behind it are left out. The vertex's alpha is kept.
void BakeVertexColors(mesh_t& mesh, const light_sampler_t& sampler)
{
    // Made once, so that all vertices are tested with the same pattern of offsets.
    const auto offsets = Mod_RebuildLighting_MakeOffsets(mod_generatelightmaps_vertexsamples.integer,
                                                         mod_generatelightmaps_vertexradius.value);
    for (int vertex = 0; vertex < mesh.vertex_count; vertex++) {
        const gathered_light_t light =
            sampler.Mod_RebuildLighting_SampleLights(mesh.vertex3f[vertex], mesh.normal3f[vertex], offsets);
        mesh.lightmap_color4f[vertex] = Vec4(light.ambient, mesh.lightmap_color4f[vertex].w);
    }
}

chart_settings_t ChartSettings()
{
    const auto driver_limit = static_cast<int>(vid.max_tex_2d);
    // Leaves at least one pixel between the borders of the largest texture: with a limit of 1024
    // the border is at most 511, and 2 * 511 + 1 = 1023 still fits.
    const int border = Clamp(mod_generatelightmaps_borderpixels.integer, 0, (driver_limit - 1) / 2);
    return {
        .scale = 1 / std::max(0.0001f, mod_generatelightmaps_unitspersample.value),
        .border = border,
        .first_texture_size = std::max(2 * border + 1, std::min(SMALLEST_TEXTURE_SIZE, driver_limit)),
        .max_texture_size = std::min(driver_limit, mod_generatelightmaps_texturesize.integer),
    };
}

// One lightmap and its deluxemap, while they are being filled.
struct canvas_t {
    // Both this and the offsets are borrowed and must outlive the canvas.
    const light_sampler_t& sampler;
    sample_offsets_t offsets;
    // A position means the same spot in both: one holds the light's color, the other where it
    // comes from.
    image_t light, direction;

    void paint(const chart_t& chart, const triangle_t& triangle);
};

// Goes through the chart's whole rectangle, border included, and samples the triangle's plane at
// each pixel. Pixels outside the triangle get the light of the extended plane, so filtering at its
// edges does not mix in unpainted ones. A chart of size 0 paints nothing.
void canvas_t::paint(const chart_t& chart, const triangle_t& triangle)
{
    const vec3_t normal = FaceNormal(triangle);
    const auto [across, down, facing] = chart.axes;
    // A triangle without area has no normal and is left out, since the projection below divides by
    // a component of it.
    for (int y = 0; y < chart.size[1] && !IsZero(normal); y++) {
        for (int x = 0; x < chart.size[0]; x++) {
            vec3_t point = triangle[0];
            // Undoes chart_t::project for the middle of the pixel: at 0.125 pixels a unit, pixel 0
            // lies 4 units from the origin and pixel 1 lies 12.
            point[across] = chart.origin.x + (x + 0.5f) / chart.scale;
            point[down] = chart.origin.y + (y + 0.5f) / chart.scale;
            // Slides the point along the facing axis onto the plane. With the normal (0.6, 0, 0.8)
            // and a point 10 units along x, the distance is 6, so z moves by -7.5, and 0.6 * 10 -
            // 0.8 * 7.5 is 0. The facing component is the normal's largest, so the divisor is
            // never near 0.
            point[facing] -= Dot(normal, point - triangle[0]) / normal[facing];

            const gathered_light_t sample =
                sampler.Mod_RebuildLighting_SampleLights(point + normal * SURFACE_CLEARANCE, normal, offsets);
            const vec3_t towards_light = Normalized(sample.direction);
            // The ambient sum holds half of each light, so one light of strength 1 from straight
            // ahead gives 0.5 * 255 = 127.5, which is FULL_LIGHT. With no light the direction is
            // zero and the pixel black.
            const float brightness = 255 * std::max(Dot(normal, towards_light), 0.0f);
            light.at(chart.position.x + x, chart.position.y + y) = ToPixel(sample.ambient * brightness);
            // Maps each component from -1..1 to 0..255, in the axes of the world: straight up
            // becomes 127.5, 127.5, 255 before rounding.
            direction.at(chart.position.x + x, chart.position.y + y) =
                ToPixel((towards_light + vec3_t::all(1)) * FULL_LIGHT);
        }
    }
}

render_texture_t* Upload(model_t& world, const char* kind, int number, const image_t& image)
{
    return R_LoadTexture2D(world.texture_pool, COM_FormatTemp("%s%i", kind, number), image, TEXFLAG_FORCELINEAR);
}

// Lays out the charts, fills and uploads one pair of textures at a time, then points the vertices
// and surfaces at them. It needs the unwelded mesh, as each triangle has a chart, and so texture
// coordinates, of its own.
void BakeLightmaps(model_t& world, const light_sampler_t& sampler)
{
    const chart_layout_t layout = Mod_RebuildLighting_LayOutCharts(world, ChartSettings());
    const auto offsets = Mod_RebuildLighting_MakeOffsets(mod_generatelightmaps_lightmapsamples.integer,
                                                         mod_generatelightmaps_lightmapradius.value);
    // A pool made here stays with the world and serves later bakes too.
    if (!world.texture_pool)
        world.texture_pool = R_AllocTexturePool();
    model_brush_t& map = world.brush;
    map.lightmap_textures = Mem_AllocArray<render_texture_t*>(world.pool, layout.texture_count);
    map.deluxemap_textures = Mem_AllocArray<render_texture_t*>(world.pool, layout.texture_count);
    map.deluxemapping = true;

    const int size = layout.texture_size;
    for (int number = 0; number < layout.texture_count; number++) {
        canvas_t canvas{sampler, offsets, {size, size}, {size, size}};
        // Charts are in triangle order, so one index serves both the chart and the mesh.
        for (size_t triangle = 0; triangle < layout.charts.size(); triangle++) {
            if (layout.charts[triangle].texture == number)
                canvas.paint(layout.charts[triangle], world.mesh.triangle(triangle));
        }
        map.lightmap_textures[number] = Upload(world, "lightmap", number, canvas.light);
        map.deluxemap_textures[number] = Upload(world, "deluxemap", number, canvas.direction);
    }

    for (int vertex = 0; vertex < world.mesh.vertex_count; vertex++) {
        // Vertex 7 belongs to triangle 2. Its position in pixels is divided by the texture size,
        // so pixel 32 of 64 becomes 0.5. A triangle that found no room gets zero coordinates.
        const chart_t& chart = layout.charts[vertex / 3];
        world.mesh.lightmap_texcoord2f[vertex] =
            chart.size[0] > 0 ? chart.project(world.mesh.vertex3f[vertex]) * (1.0f / size) : vec2_t{};
    }
    for (model_surface_t& surface : world.surfaces) {
        // The triangles of a surface share a texture, so the first speaks for all. An empty
        // surface may have no chart to ask and takes texture 0, which exists in any layout.
        const int number = surface.triangle_count > 0 ? layout.charts[surface.first_triangle].texture : 0;
        surface.lightmap_texture = map.lightmap_textures[number];
        surface.deluxemap_texture = map.deluxemap_textures[number];
    }
}

// Packs a sample into bytes, its direction as two angles in which 255 stands for a full turn.
lightgrid_cell_t GridCell(const light_sample_t& sample)
{
    constexpr float nearly_vertical = 0.99f;
    // The cast is kept apart from the rounding so that negative angles wrap: an azimuth of -90
    // degrees is about -64 and becomes about 192. Saturating straight to a byte would lose it.
    const auto to_turns = [](double radians) { return static_cast<uint8_t>(SaturateToInt(radians * 255 / (2 * PI))); };

    lightgrid_cell_t cell{ToBytes(sample.ambient * FULL_LIGHT), ToBytes(sample.diffuse * FULL_LIGHT), 0, 0};
    const vec3_t& direction = sample.direction;
    // Close to vertical the azimuth means little and stays 0. Straight down is half a turn, 128;
    // straight up, like no direction at all, keeps both angles at 0.
    if (direction.z <= -nearly_vertical) {
        cell.polar = 128;
    } else if (direction.z < nearly_vertical && !IsZero(direction)) {
        cell.polar = to_turns(std::acos(direction.z));
        cell.azimuth = to_turns(std::atan2(direction.y, direction.x));
    }
    return cell;
}

void BakeLightGrid(const lightgrid_t& grid, const light_sampler_t& sampler)
{
    const auto offsets = Mod_RebuildLighting_MakeOffsets(mod_generatelightmaps_gridsamples.integer,
                                                         mod_generatelightmaps_gridradius.value);
    for (size_t index = 0; index < grid.cells.size(); index++) {
        vec3_t point;
        size_t rest = index;
        // Splits the index with x running fastest: for a grid of 4 by 3 by 2, index 17 gives x =
        // 1, then 4 gives y = 1, then z = 1. The division has to use this axis's size before the
        // axis moves on. The 0.5 picks the cell's middle, and makes the sum a float before a
        // negative imins is added to the unsigned remainder.
        for (int axis = 0; axis < 3; rest /= grid.isize[axis++])
            point[axis] = grid.cell_size[axis] * (rest % grid.isize[axis] + 0.5f + grid.imins[axis]);
        // Without a normal, lights from all around count.
        grid.cells[index] = GridCell(sampler.Mod_RebuildLighting_SampleLights(point, {}, offsets).resolve());
    }
}

// The world, or one of its submodels, which have copies of its records.
void AdoptBakedLighting(model_t& model, const model_t& world)
{
    // Brings the new vertex buffers along; a submodel's former copy still names those that
    // UnweldMesh destroyed.
    model.mesh = world.mesh;
    model_brush_t& map = model.brush;
    map.lightmap_textures = world.brush.lightmap_textures;
    map.deluxemap_textures = world.brush.deluxemap_textures;
    // True after lightmaps were baked and false after vertex colors, as DropOldLighting cleared
    // it. The baked directions are in the model's axes, not relative to a surface.
    map.deluxemapping = map.deluxemapping_modelspace = world.brush.deluxemapping;
    // These belong to the lighting that was replaced.
    map.light_data = map.deluxe_data = map.lightmap_update_flags = {};
    map.light_styles = {};
    map.lightmap_update_all = false;
}

// Refused before the old lighting goes. At no units a pixel, or fewer than none, each surface was charted at 10,000
// pixels a unit, and then coarser, into a largest texture of its own; a border wider than the largest texture made
// every texture as large as the driver allows. Either took the program's memory by the gigabyte.
bool SettingsUsable()
{
    // Vertex colors use neither pixels nor borders, so those settings do not matter here.
    if (mod_z3bsp_nolightmaps)
        return true;
    // Written as a negation so that a value that is not a number is refused too.
    if (!(mod_generatelightmaps_unitspersample.value > 0)) {
        Con_Print("mod_generatelightmaps_unitspersample must be above 0\n");
        return false;
    }
    const chart_settings_t charts = ChartSettings();
    // A texture size setting below 64 does not shrink the first texture, so 64 still counts as
    // available. With that setting at 64, a border of 40 needs 81 pixels and is refused; at 1024
    // it passes.
    const int largest =
        std::max(charts.max_texture_size, std::min(SMALLEST_TEXTURE_SIZE, static_cast<int>(vid.max_tex_2d)));
    if (charts.first_texture_size > largest) {
        Con_Printf("mod_generatelightmaps_borderpixels %s leaves no room in a lightmap texture of %i pixels\n",
                   mod_generatelightmaps_borderpixels.string.c_str(), largest);
        return false;
    }
    return true;
}

// Everything that can refuse the command comes before DropOldLighting, so a refused command leaves
// the world as it was.
void Mod_GenerateLightmaps_f()
{
    if (Cmd_Argc() != 1) {
        Con_Print("usage: mod_generatelightmaps\n");
        return;
    }
    if (!r_refresh.client.world_model || !r_refresh.client.world_model->exists()) {
        Con_Print("no worldmodel loaded\n");
        return;
    }
    if (!SettingsUsable())
        return;

    model_t& world = *r_refresh.client.world_model;
    DropOldLighting(world);
    UnweldMesh(world);
    // Builds a shadow tree for each light, once for both the surfaces and the grid.
    const light_sampler_t sampler(world);
    if (mod_z3bsp_nolightmaps)
        BakeVertexColors(world.mesh, sampler);
    else
        BakeLightmaps(world, sampler);
    BakeLightGrid(world.brush.lightgrid, sampler);

    // Set after UnweldMesh has run, because that reads it as the mark of an earlier bake.
    world.ops.light_point = Mod_RebuildLighting_PointLight;
    Mod_BuildVBOs(world.mesh, world.name.c_str());
    // The buffers must exist by now, as the submodels copy the mesh with them. For the world
    // itself, this just clears the replaced light data and sets the deluxemap flags.
    AdoptBakedLighting(world, world);
    for (model_t* submodel : world.brush.submodel_models)
        AdoptBakedLighting(*submodel, world);
}

} // namespace

void Mod_GenerateLightmaps_Init()
{
    // The settings are read while the command runs, so a change shows at the next bake.
    Cvar_RegisterVariables({&mod_generatelightmaps_unitspersample, &mod_generatelightmaps_borderpixels,
                            &mod_generatelightmaps_texturesize, &mod_generatelightmaps_lightmapsamples,
                            &mod_generatelightmaps_vertexsamples, &mod_generatelightmaps_gridsamples,
                            &mod_generatelightmaps_lightmapradius, &mod_generatelightmaps_vertexradius,
                            &mod_generatelightmaps_gridradius});
    Cmd_AddCommand("mod_generatelightmaps", Mod_GenerateLightmaps_f, "rebuilds lighting on current worldmodel");
}
