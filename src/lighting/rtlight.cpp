/*
 * Defines real-time lights, finds what they reach in the world, and keeps that result for lights
 * that stay put. R_RTLight_Update derives a light's origin, radius and box from its matrix and
 * drops whatever was compiled for the old definition. R_RTLight_FindReach has the world model fill
 * scratch arrays shared by all lights, so its answer holds only until the next search.
 * R_RTLight_Compile runs the same search without view planes, copies the answer into arrays that
 * the light owns, and then builds the world's shadows from it. R_RTLight_Uncompile frees those
 * arrays, and both defining and compiling a light go through it first.
 */
#include "lighting/rtlight.h"

#include "core/console.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "lighting/lighting.h"
#include "lighting/lights.h"
#include "lighting/scratch.h"
#include "lighting/shadows/casters.h"
#include "lighting/shadows/shadow_maps.h"
#include "models/shadow_mesh.h"
#include "render/refresh.h"

#include <cmath>

namespace {

scratch_array_t<int> r_shadow_lightleaflist, r_shadow_lightsurfacelist;
scratch_array_t<uint8_t> r_shadow_lightleafbits, r_shadow_lightleafvisited, r_shadow_lightsurfacebits;
scratch_array_t<uint8_t> r_shadow_lightshadowtribits, r_shadow_lightlittribits;

constexpr size_t BytesForBits(size_t count)
{
    // Rounds up, so a last partial byte is counted: 8 bits take 1 byte, 9 take 2, and none take 0.
    return (count + 7) / 8;
}

int CountBits(bytes_t bits)
{
    int count = 0;
    for (const uint8_t byte : bits)
        count += std::popcount(byte);
    return count;
}

void CompileWorldShadows(rtlight_t& light)
{
    const model_draw_ops_t& ops = R_ModelDrawOps(r_refresh.scene.world_model);
    const auto compile = R_Shadow_ShadowMappingEnabled() ? ops.CompileShadowMap : ops.CompileShadowVolume;
    // Reads the narrowed cullbox and the copied surface list, so R_RTLight_Compile must have set
    // both. The light itself is not passed along; r_shadow_compilinglight points to it meanwhile.
    // A world without these operations gets no compiled shadows.
    if (compile && ops.GetLightInfo)
        compile(*r_refresh.scene.world_entity, {light.origin, {}, light.radius, light.cullbox},
                light.static_surfacelist);
}

void PrintCompiledLight(const rtlight_t& light)
{
    const box_t& box = light.cullbox;
    Con_DevPrintf("static light built: %f %f %f : %f %f %f box, %i light triangles, %i shadow triangles, %i zpass/%i "
                  "zfail compiled shadow volume triangles\n",
                  box.mins.x, box.mins.y, box.mins.z, box.maxs.x, box.maxs.y, box.maxs.z,
                  CountBits(light.static_lighttrispvs), CountBits(light.static_shadowtrispvs), 0,
                  light.static_zfailmeshes ? light.static_zfailmeshes->mesh.triangle_count : 0);
}

// r_shadow_lightradiusscale, less where it would take the light beyond MAX_LIGHT_RADIUS.
float HeldRadiusScale(const matrix4x4_t& lighttoworld)
{
    const float scale = r_shadow_lightradiusscale.value;
    // The matrix has not been scaled yet, so the length of this axis is the radius as it was
    // given.
    const vec3_t axis = lighttoworld.column(0);
    // In double, as the square of a vast radius is no float.
    const double radius = std::hypot(double(axis.x), double(axis.y), double(axis.z));
    // For a radius of 8e14 and a cvar of 2, the product 1.6e15 is too far, and the scale becomes
    // 1e15 / 8e14 = 1.25. A negative cvar keeps its sign. A radius of zero never gets to the
    // division, as its product is not above the limit.
    if (radius * std::abs(scale) > MAX_LIGHT_RADIUS)
        return static_cast<float>(std::copysign(MAX_LIGHT_RADIUS / radius, scale));
    return scale;
}

} // namespace

void R_RTLight_Update(rtlight_t& light, bool isstatic, const matrix4x4_t& lighttoworld,
                      const light_properties_t& properties)
{
    // The arguments may be the light's own fields.
    rtlight_t updated;
    // Copies only the shared properties. All else starts from its defaults, including the compiled
    // state and this frame's values.
    static_cast<light_properties_t&>(updated) = properties;
    updated.isstatic = isstatic;
    updated.lighttoworld = lighttoworld;
    // Scales the axes and leaves the position alone. It has to precede the lines below, so that
    // the inverse, radius and box all agree with the scaled matrix.
    Matrix4x4_Scale(updated.lighttoworld, HeldRadiusScale(lighttoworld), 1);
    updated.worldtolight = Matrix4x4_Invert_Simple(updated.lighttoworld);
    updated.origin = Matrix4x4_OriginFromMatrix(updated.lighttoworld);
    // Taken from one axis, so the matrix is expected to scale all three alike.
    updated.radius = Length(updated.lighttoworld.column(0));
    updated.cullbox = box_t::around(updated.origin, updated.radius);

    // Must come before the assignment, which overwrites the pointers to the compiled arrays and
    // would leak them.
    R_RTLight_Uncompile(light);
    light = updated;
}

light_reach_t R_RTLight_FindReach(const rtlight_t& light, std::span<const plane_t> planes)
{
    const model_t* world = r_refresh.scene.world_model;
    const auto get_light_info = R_ModelDrawOps(world).GetLightInfo;
    // Only the full box is known here. The empty lists make R_Shadow_PrepareLight presume that the
    // light reaches every leaf.
    if (!get_light_info)
        return {box_t::around(light.origin, light.radius)};

    const size_t leafs = world->brush.leafs.size(), surfaces = world->surfaces.size();
    // Shadow bits number the triangles of the shadow mesh where there is one, while light bits
    // always number those of the world's own mesh. An index into one set may therefore mean
    // another triangle in the other.
    const mesh_t& casters = world->brush.shadow_mesh ? world->brush.shadow_mesh->mesh : world->mesh;
    const light_query_t query{
        .origin = light.origin,
        .radius = light.radius,
        .frustum = planes,
        .leaf_list = r_shadow_lightleaflist.reserve(leafs),
        .surface_list = r_shadow_lightsurfacelist.reserve(surfaces),
        .leaf_bits = r_shadow_lightleafbits.reserve(BytesForBits(leafs)),
        .surface_bits = r_shadow_lightsurfacebits.reserve(BytesForBits(surfaces)),
        .shadow_triangle_bits = r_shadow_lightshadowtribits.reserve(BytesForBits(casters.triangle_count)),
        .light_triangle_bits = r_shadow_lightlittribits.reserve(BytesForBits(world->mesh.triangle_count)),
        .visiting_bits = r_shadow_lightleafvisited.reserve(BytesForBits(leafs)),
        .casts_shadows = R_Shadow_LightCastsShadows(light),
    };
    const light_info_t info = get_light_info(*r_refresh.scene.world_entity, query);
    // The bit sets are spans of the scratch arrays, to be copied by a caller that needs them past
    // the next search.
    return {
        info.bounds, info.leafs, info.surfaces, query.leaf_bits, query.shadow_triangle_bits, query.light_triangle_bits};
}

bool R_Shadow_LightCastsShadows(const rtlight_t& light)
{
    // Static lights follow the scene's switch for world shadows, the rest the one for dynamic
    // lights. Neither gives shadows to a light that has its own turned off.
    return light.shadow && (light.isstatic ? r_refresh.scene.rt_world_shadows : r_refresh.scene.rt_dlight_shadows);
}

void R_RTLight_Compile(rtlight_t& light)
{
    // Frees the results of an earlier compile, which the copies below would otherwise overwrite
    // and leak.
    R_RTLight_Uncompile(light);
    const bool casts_shadows = R_Shadow_LightCastsShadows(light);
    light.compiled = true;
    // Recorded along with the side bias so that CompiledShadowsAreStale can tell when the settings
    // have moved on.
    light.compiledshadowmode = casts_shadows ? r_shadow_method.mode : -1;
    light.compiledsidebias = R_Shadow_CompiledSideBias();
    light.static_receivermask = light.static_castermask = ALL_CUBE_SIDES;

    const scoped_value_t compiling(r_shadow_compilinglight, &light);
    // No planes are given, because the result must serve every later view and not just the current
    // one.
    const light_reach_t reach = R_RTLight_FindReach(light, {});
    // Narrows the box from the full radius to what the light reaches, which also tightens the
    // culling in R_Shadow_PrepareLight.
    light.cullbox = reach.bounds;
    light.static_leaflist = Mem_CopyArray(r_renderer_pool, reach.leafs);
    light.static_surfacelist = Mem_CopyArray(r_renderer_pool, reach.surfaces);
    light.static_leafpvs = Mem_CopyArray(r_renderer_pool, reach.leaf_bits);
    light.static_shadowtrispvs = Mem_CopyArray(r_renderer_pool, reach.shadow_triangle_bits);
    light.static_lighttrispvs = Mem_CopyArray(r_renderer_pool, reach.light_triangle_bits);
    if (casts_shadows)
        CompileWorldShadows(light);
    if (developer_extra)
        PrintCompiledLight(light);
}

void R_RTLight_Uncompile(rtlight_t& light)
{
    // Makes it harmless to call for a light that was never compiled, or twice in a row.
    if (!light.compiled)
        return;
    Mod_ShadowMesh_Free(light.static_zfailmeshes);
    Mod_ShadowMesh_Free(light.static_shadowmapmeshes);
    Mem_FreeArray(light.static_leaflist);
    Mem_FreeArray(light.static_surfacelist);
    Mem_FreeArray(light.static_leafpvs);
    Mem_FreeArray(light.static_shadowtrispvs);
    Mem_FreeArray(light.static_lighttrispvs);
    // Compiling had narrowed the box, so it goes back to the full radius.
    light.cullbox = box_t::around(light.origin, light.radius);
    // The frame lists of a compiled light may still point into the arrays just freed, so it no
    // longer counts as drawn this frame.
    light.compiled = light.drawn = false;
}

void R_RTLight_FreeReachArrays()
{
    // Ends the validity of any reach still held from the last search. Compiled lights have their
    // own copies and are not affected.
    r_shadow_lightleaflist.release();
    r_shadow_lightsurfacelist.release();
    r_shadow_lightleafbits.release();
    r_shadow_lightleafvisited.release();
    r_shadow_lightsurfacebits.release();
    r_shadow_lightshadowtribits.release();
    r_shadow_lightlittribits.release();
}
