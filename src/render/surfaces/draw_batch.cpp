/*
 * Turns lists of surfaces into draw calls on the mesh held in r_batch. A list is cut into runs
 * that lie together in the mesh, or its triangles are copied into one shared array; either way a
 * range and a set of elements end up in R_Mesh_Draw. Material, shader and vertex streams have to
 * be set up beforehand, and the functions for lightmaps and water views bind just those textures
 * between draws. Each new copy overwrites the shared array, so one list has to be drawn before the
 * next is gathered.
 */
#include "render/surfaces/draw_batch.h"

#include "models/bsp.h"
#include "platform/vid.h"
#include "render/backend/state.h"
#include "render/cvars/debug.h"
#include "render/cvars/scene.h"
#include "render/refresh.h"
#include "render/shaders/programs.h"
#include "render/shaders/setup.h"
#include "render/surfaces/entity_setup.h"
#include "render/surfaces/runs.h"
#include "render/textures/builtin.h"
#include "render/water_state.h"

#include <algorithm>

namespace {

constexpr int BATCHMODE_RUNS = 1; // surfaces that follow each other in the mesh are drawn together
constexpr int BATCHMODE_COPY = 2; // any are, from a copy of their triangles

constexpr int MAX_GATHERED_TRIANGLES = 65536;
constexpr float SHORT_DEPTH_RANGE = 0.0625f;

// Three indices for each triangle. There is one array for all callers, so a `draw` callback must
// neither gather triangles itself nor keep the pointer.
int gathered_elements[3 * MAX_GATHERED_TRIANGLES];

void DrawSurface(const model_surface_t& surface)
{
    R_Surf_DrawRange(R_Surf_Range(surface), r_batch.model_elements);
}

// Widens the vertex range to take in the surface. {10, 5} and a surface of 4 vertices at 20 give
// {10, 14}, gap included. The end is worked out first, because it needs the old first_vertex.
void AddVertices(mesh_range_t& range, const model_surface_t& surface)
{
    const int end = std::max(range.first_vertex + range.vertex_count, surface.first_vertex + surface.vertex_count);
    range.first_vertex = std::min(range.first_vertex, surface.first_vertex);
    range.vertex_count = end - range.first_vertex;
}

// Takes surfaces off the front of the list while their triangles follow on in the mesh.
mesh_range_t TakeAdjoining(surface_list_t& surfaces)
{
    // The list must not be empty. With surfaces at triangles 0 to 9, 10 to 14 and 20 to 24, the
    // first two become one range of 15 and the third stays in the list.
    mesh_range_t range = R_Surf_Range(*surfaces[0]);
    size_t taken = 1;
    while (taken < surfaces.size() && surfaces[taken]->first_triangle == range.first_triangle + range.triangle_count) {
        AddVertices(range, *surfaces[taken]);
        range.triangle_count += surfaces[taken++]->triangle_count;
    }
    surfaces = surfaces.subspan(taken);
    return range;
}

// Returns the place after the last index written; the caller has to see to it that there is room.
// The bits are numbered by triangle of the whole mesh, not of the surface.
int* CopyTriangles(const model_surface_t& surface, bytes_t triangle_bits, int* out)
{
    const mesh_elements_t& elements = r_batch.model_elements;
    if (triangle_bits.empty())
        return std::ranges::copy(elements.triangles(surface.first_triangle, surface.triangle_count), out).out;

    for (int t = surface.first_triangle; t < surface.first_triangle + surface.triangle_count; t++) {
        if (Mod_TestBit(triangle_bits, t))
            out = std::ranges::copy(elements.triangles(t), out).out;
    }
    return out;
}

// Takes surfaces off the front of the list while their triangles fit into gathered_elements.
mesh_range_t TakeCopies(surface_list_t& surfaces, bytes_t triangle_bits)
{
    mesh_range_t range{surfaces[0]->first_vertex, 0, 0, 0};
    int* out = gathered_elements;
    // Room is judged by the surface's full count, even if clear bits leave fewer to copy. The
    // first surface must fit, or nothing would leave the list and the caller would loop for ever.
    while (!surfaces.empty() && range.triangle_count + surfaces[0]->triangle_count <= MAX_GATHERED_TRIANGLES) {
        out = CopyTriangles(*surfaces[0], triangle_bits, out);
        range.triangle_count = static_cast<int>(out - gathered_elements) / 3;
        AddVertices(range, *surfaces[0]);
        surfaces = surfaces.subspan(1);
    }
    return range;
}

// A surface too large to be copied whole: its marked triangles in as many lists as they fill.
void DrawMarkedInPieces(const model_surface_t& surface, bytes_t triangle_bits,
                        function_ref_t<void(const mesh_range_t&, const mesh_elements_t&)> draw)
{
    const mesh_range_t whole = R_Surf_Range(surface);
    for (int first = whole.first_triangle; first < whole.first_triangle + whole.triangle_count;) {
        // A copy of the record with a narrower span of triangles: 150000 go as 65536, 65536 and
        // 18928. The vertex range stays that of the whole surface.
        model_surface_t piece = surface;
        piece.first_triangle = first;
        piece.triangle_count = std::min(MAX_GATHERED_TRIANGLES, whole.first_triangle + whole.triangle_count - first);
        first += piece.triangle_count;
        const int count = static_cast<int>(CopyTriangles(piece, triangle_bits, gathered_elements) - gathered_elements);
        if (count > 0)
            draw({whole.first_vertex, whole.vertex_count, 0, count / 3}, {gathered_elements});
    }
}

void BindLightmap(const model_surface_t& surface)
{
    R_Surf_BindLightmapTextures(surface.lightmap_texture, surface.deluxemap_texture);
}

const water_plane_t* NearestWaterPlane(const model_surface_t* surface)
{
    const water_plane_t* nearest = nullptr;
    float nearest_distance = 0;
    for (const water_plane_t& water : std::span(water_state.planes).first(water_state.plane_count)) {
        if (water.camera_entity != r_batch.texture->camera_entity)
            continue;
        // A sum over the vertices does as well as a mean, since the same vertices are measured
        // against every plane.
        float distance = 0;
        R_Surf_ForEachVertex({&surface, 1}, [&](int v) {
            const vec3_t point = Matrix4x4_Transform(r_batch.matrix, r_batch.model_position[v]);
            distance += std::abs(water.plane.distance_to(point));
        });
        if (!nearest || distance < nearest_distance) {
            nearest = &water;
            nearest_distance = distance;
        }
    }
    return nearest;
}

// Without a plane, or where the plane lacks a view, the sampler gets black, so that it does not
// keep the view bound for the surface before.
void BindWaterViews(const water_plane_t* water)
{
    const auto bind = [water](sampler_t sampler, render_texture_t* water_plane_t::*view) {
        R_Shader_BindSampler(sampler, water && water->*view ? water->*view : r_tex_blankblack);
    };
    bind(sampler_t::Texture_First, &water_plane_t::camera_texture);
    bind(sampler_t::Texture_Refraction, &water_plane_t::refraction_texture);
    bind(sampler_t::Texture_Reflection, &water_plane_t::reflection_texture);
}

void DrawTrianglesInGreys(const model_surface_t& surface)
{
    for (int t = surface.first_triangle; t < surface.first_triangle + surface.triangle_count; t++) {
        // Climbs from black at triangle 0 to full brightness at 31 and starts again at 32, so that
        // neighbours in the mesh can be told apart.
        GL_Color(Vec4(vec3_t::all((t & 31) / 31.0f * r_refresh.view.color_scale), 1));
        R_Mesh_Draw(surface.first_vertex, surface.vertex_count, t, 1, r_batch.model_elements);
    }
}

} // namespace

void R_Surf_SetupDepthAndCulling()
{
    const texture_t& texture = *r_batch.texture;
    GL_DepthRange(0, R_MaterialHas(MATERIAL_SHORTDEPTHRANGE) ? SHORT_DEPTH_RANGE : 1);
    GL_PolygonOffset(r_batch.polygon_factor + texture.polygon_factor, r_batch.polygon_offset + texture.polygon_offset);
    GL_DepthTest(!R_MaterialHas(MATERIAL_NODEPTHTEST));
    GL_CullFace(R_MaterialHas(MATERIAL_NOCULLFACE) ? GL_NONE : r_refresh.view.cull_face_back);
}

void R_Surf_SetupUntextured()
{
    GL_AlphaTest(false);
    R_Mesh_ColorPointer(nullptr);
    R_Mesh_ResetTextureState();
    R_SetupShader_GenericSingleTexture(nullptr);
}

void R_Surf_BindLightmapTextures(render_texture_t* lightmap, render_texture_t* deluxemap)
{
    if (vid.glpath != GLPATH_20) {
        R_Mesh_TexBind(0, lightmap);
        return;
    }
    R_Shader_BindSampler(sampler_t::Texture_Lightmap, lightmap);
    R_Shader_BindSampler(sampler_t::Texture_Deluxemap, deluxemap ? deluxemap : r_tex_blankbump);
}

void R_Surf_GatherTriangles(surface_list_t surfaces, bytes_t triangle_bits,
                            function_ref_t<void(const mesh_range_t&, const mesh_elements_t&)> draw)
{
    while (!surfaces.empty()) {
        surface_list_t rest = surfaces;
        const mesh_range_t adjoining = TakeAdjoining(rest);
        // An oversized surface with marks goes in pieces. A list that is one unmarked stretch, or
        // starts with an oversized unmarked surface, is drawn straight from the mesh. The rest is
        // copied. Each way takes at least one surface off the list, which ends the loop; the last
        // does so even when no triangle was marked and nothing is drawn.
        if (!triangle_bits.empty() && surfaces[0]->triangle_count > MAX_GATHERED_TRIANGLES) {
            DrawMarkedInPieces(*surfaces[0], triangle_bits, draw);
            surfaces = surfaces.subspan(1);
        } else if ((rest.empty() && triangle_bits.empty()) || surfaces[0]->triangle_count > MAX_GATHERED_TRIANGLES) {
            draw(adjoining, r_batch.model_elements);
            surfaces = rest;
        } else if (const mesh_range_t copied = TakeCopies(surfaces, triangle_bits); copied.triangle_count > 0) {
            draw(copied, {gathered_elements});
        }
    }
}

void R_Surf_DrawBatch(surface_list_t surfaces)
{
    if (r_batchmode.integer == BATCHMODE_COPY) {
        R_Surf_GatherTriangles(surfaces, {}, R_Surf_DrawRange);
    } else if (r_batchmode.integer == BATCHMODE_RUNS) {
        while (!surfaces.empty())
            R_Surf_DrawRange(TakeAdjoining(surfaces), r_batch.model_elements);
    } else {
        // Any other value of r_batchmode means one call for each surface.
        for (const model_surface_t* surface : surfaces)
            DrawSurface(*surface);
    }
}

void R_Surf_DrawBatchedSurfaces(surface_list_t surfaces)
{
    const auto same_lightmap = [](const model_surface_t& a, const model_surface_t& b) {
        return a.lightmap_texture == b.lightmap_texture;
    };
    // Only the lightmaps are compared and the run's first surface supplies both textures, so
    // surfaces that share a lightmap have to share the deluxemap too.
    R_Surf_ForEachRun(surfaces, same_lightmap, [](surface_list_t run) {
        BindLightmap(*run[0]);
        R_Surf_DrawBatch(run);
    });
}

void R_Surf_DrawWithWaterPlanes(surface_list_t surfaces)
{
    for (const model_surface_t* surface : surfaces) {
        BindLightmap(*surface);
        if (vid.glpath == GLPATH_20)
            BindWaterViews(NearestWaterPlane(surface));
        DrawSurface(*surface);
    }
}

void R_Surf_DrawSurfaceDebugColors(surface_list_t surfaces)
{
    for (const model_surface_t* surface : surfaces) {
        if (r_showsurfaces.integer == SHOWSURFACES_TRIANGLES) {
            DrawTrianglesInGreys(*surface);
        } else {
            // Numbered by where the record lies, so that the first surface of each model differs from the others'.
            const auto number = static_cast<int>(reinterpret_cast<uintptr_t>(surface) / sizeof(model_surface_t));
            GL_Color(Vec4(R_Surf_ColorOfNumber(number, 4, 16), 1));
            DrawSurface(*surface);
        }
    }
}

vec3_t R_Surf_ColorOfNumber(int number, int bits, float full)
{
    // Number 33 with 5 bits splits into the digits 1, 1 and 0, the lowest for red; with `full` at
    // 32, each 1 gives 1/32 of the view's colour scale. Bits above the third digit are dropped, so
    // the colours repeat.
    const auto digit = [=](int place) { return static_cast<float>(number >> (place * bits) & ((1 << bits) - 1)); };
    return vec3_t{digit(0), digit(1), digit(2)} * (r_refresh.view.color_scale / full);
}

void R_Surf_DrawRange(const mesh_range_t& range, const mesh_elements_t& elements)
{
    R_Mesh_Draw(range.first_vertex, range.vertex_count, range.first_triangle, range.triangle_count, elements);
}
