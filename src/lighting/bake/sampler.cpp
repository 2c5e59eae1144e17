/*
 * Works out which world lights reach a point, how strongly and from where. For baking, each light
 * gets a tree of the triangles that block it, built once, and the share of test points it sees
 * scales its strength. The live lookup uses a single trace per light instead. Both add up their
 * lights in the same sum, which can be reduced to one ambient and one directional light.
 */
#include "lighting/bake/sampler.h"

#include "core/math/random.h"
#include "lighting/light_textures.h"
#include "lighting/world/world_lights.h"
#include "models/collision/contents.h"
#include "models/collision/trace.h"

#include <algorithm>
#include <cmath>

namespace {

// Also the size of the fixed array of tests in SampleLights, so offsets must not exceed it.
constexpr int MAX_SAMPLES = 64;
constexpr size_t FIRST_TREE_NODES = 16384;
constexpr int MAX_TREE_BUILDS = 8;

// Unused indices give null and are skipped. A radius above 0 is also what lets Intensity divide by
// it.
template <typename Visit>
void ForEachWorldLight(Visit visit)
{
    for (size_t index = 0, end = r_shadow_worldlights.index_range(); index < end; index++) {
        if (const rtlight_t* light = R_Shadow_GetWorldLightInfo(index); light && light->radius > 0)
            visit(*light);
    }
}

float Intensity(const rtlight_t& light, const vec3_t& point)
{
    const float distance_squared = DistanceSquared(light.origin, point);
    // Lights end at their radius, so the attenuation is asked for distances from 0 up to, but not
    // including, 1.
    if (!(distance_squared < light.radius * light.radius))
        return 0;
    return std::max(R_Shadow_Attenuation(std::sqrt(distance_squared) / light.radius), 0.0f);
}

// How much of the way is free.
float FreeFraction(const model_t& model, const vec3_t& start, const vec3_t& end)
{
    // A model without a trace function blocks nothing.
    if (!model.ops.trace_line)
        return 1;
    return static_cast<float>(model.ops.trace_line(model, {}, start, end, SUPERCONTENTS_OPAQUE).fraction);
}

// Whether a light's way to the point is clear. The sky hides nothing beyond it, as in the lightmaps, where it casts no
// shadow: a line that meets the sky reaches the sun's and the sky's lights that hang out there.
bool ReachesLight(const model_t& model, const vec3_t& point, const vec3_t& light)
{
    if (!model.ops.trace_line)
        return true;
    const trace_t trace = model.ops.trace_line(model, {}, point, light, SUPERCONTENTS_OPAQUE);
    return trace.fraction == 1 || (trace.hitz3surfaceflags & Z3SURFACEFLAG_SKY);
}

void InsertOccluders(svbsp_t& tree, const model_t& world, const box_t& reach)
{
    for (const model_surface_t& surface : world.own_surfaces()) {
        // The whole surface is tested first, which spares going through its triangles when the
        // light cannot reach it.
        if (!surface.bounds.overlaps(reach) || (surface.texture->base_material_flags & MATERIAL_NOSHADOW))
            continue;
        for (int i = 0; i < surface.triangle_count; i++) {
            const triangle_t triangle = world.mesh.triangle(surface.first_triangle + i);
            if (Mod_TriangleBounds(triangle).overlaps(reach))
                SVBSP_AddPolygon(tree, triangle, true);
        }
    }
}

} // namespace

// Half of the color goes into the ambient sum, and the full color, weighted by direction, into the
// axes. Lights from opposite sides cancel there but not in the ambient sum.
void gathered_light_t::add(const vec3_t& color, const vec3_t& towards_light)
{
    const vec3_t unit = Normalized(towards_light);
    ambient += color * 0.5f;
    for (int axis = 0; axis < 3; axis++)
        along_axis[axis] += color * unit[axis];
    direction += unit * Length(color);
}

light_sample_t gathered_light_t::resolve() const
{
    const vec3_t unit = Normalized(direction);
    // One light of color c gives an ambient sum of 0.5c and c along its direction, so the diffuse
    // part is 1.5c and the ambient left over is 0.5c - 0.4995c, almost nothing. Two such lights
    // from opposite sides leave no direction, a diffuse part of c and 0.667c of ambient.
    const vec3_t diffuse = ambient + along_axis[0] * unit.x + along_axis[1] * unit.y + along_axis[2] * unit.z;
    return {ambient - diffuse * 0.333f, diffuse, unit};
}

pool_vector_t<vec3_t> Mod_RebuildLighting_MakeOffsets(int count, float radius)
{
    pool_vector_t<vec3_t> offsets(Clamp(count, 0, MAX_SAMPLES), tempmempool);
    // Starts at 1 to leave the first offset at zero, so the point itself is among those tested.
    for (size_t i = 1; i < offsets.size(); i++)
        offsets[i] = Random_InUnitSphere() * radius;
    return offsets;
}

light_sampler_t::light_sampler_t(const model_t& world) : world(world)
{
    // The list is complete before any tree is built, as each tree refers to the nodes held in its
    // own source.
    ForEachWorldLight([&](const rtlight_t& light) { sources.push_back({&light}); });
    for (source_t& source : sources)
        build_tree(source);
}

// A tree that is still short of nodes in the end lets some light through walls.
void light_sampler_t::build_tree(source_t& source) const
{
    // Starts over with twice the nodes whenever the tree ran out: 16384, then 32768, up to 2097152
    // in the eighth build.
    for (int build = 0; build == 0 || (source.tree.ranoutofnodes && build < MAX_TREE_BUILDS); build++) {
        source.nodes.resize(FIRST_TREE_NODES << build);
        SVBSP_Init(source.tree, source.light->origin, source.nodes);
        InsertOccluders(source.tree, world, box_t::around(source.light->origin, source.light->radius));
    }
    source.nodes.resize(source.tree.numnodes);
    source.nodes.shrink_to_fit();
    // Shrinking may move the nodes, so the tree has to be pointed at them again.
    source.tree.nodes = source.nodes;
}

gathered_light_t light_sampler_t::Mod_RebuildLighting_SampleLights(const vec3_t& point,
                                                                   const std::optional<vec3_t>& normal,
                                                                   sample_offsets_t offsets) const
{
    // Off a surface, the tests keep to the point's side of the walls. They are placed when first needed.
    std::array<vec3_t, MAX_SAMPLES> tests;
    // Kept across the lights, so the tests are placed once for a point, and not at all if no light
    // is near enough.
    size_t test_count = 0;
    const auto lit_share = [&](const svbsp_t& tree) {
        for (; test_count < offsets.size(); test_count++) {
            const vec3_t& offset = offsets[test_count];
            // With a normal the offsets are used in full. Otherwise an offset that meets a wall
            // halfway is cut to half its length.
            const bool as_it_is = normal || IsZero(offset);
            tests[test_count] = point + offset * (as_it_is ? 1 : FreeFraction(world, point, point + offset));
        }
        const auto lit = std::count_if(tests.begin(), tests.begin() + test_count,
                                       [&](const vec3_t& test) { return SVBSP_PointIsVisible(tree, test); });
        // A light seen from 12 of 16 tests counts for 0.75. With no tests it counts in full.
        return test_count > 0 ? static_cast<float>(lit) / test_count : 1;
    };

    gathered_light_t sum;
    for (const source_t& source : sources) {
        const vec3_t towards_light = source.light->origin - point;
        if (normal && Dot(towards_light, *normal) <= 0)
            continue;
        if (const float intensity = Intensity(*source.light, point); intensity > 0)
            sum.add(source.light->color * (intensity * lit_share(source.tree)), towards_light);
    }
    return sum;
}

// Reads the lights as they are at the time of the call, so it follows changes made since the bake.
// It makes one trace to each light in range, so shadows have hard edges here.
light_sample_t Mod_RebuildLighting_PointLight(const model_t& model, vec3_t point)
{
    gathered_light_t sum;
    ForEachWorldLight([&](const rtlight_t& light) {
        const float intensity = Intensity(light, point);
        if (intensity > 0 && ReachesLight(model, point, light.origin))
            sum.add(light.color * intensity, light.origin - point);
    });
    return sum.resolve();
}
