/*
 * Adds the current light to the triangles of a prepared batch, by a shader or by colours worked
 * out at each vertex. R_Shadow_SetupEntityLight must run first: it takes the light from r_batch
 * and leaves there the matrices that both ways rely on. R_Shadow_RenderLighting then settles the
 * light's strength and follows r_shadow_rendermode. On the vertex path, attenuation textures
 * supply as much of the falloff as the texture units allow and the vertices the rest, and light
 * brighter than 1 is built up over several additive passes.
 */
#include "lighting/passes/light_pass.h"

#include "core/console.h"
#include "lighting/cvars.h"
#include "lighting/light_textures.h"
#include "lighting/lights.h"
#include "lighting/passes/render_mode.h"
#include "models/texture.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/cvars/debug.h"
#include "render/effects/fog.h"
#include "render/entity.h"
#include "render/refresh.h"
#include "render/shaders/setup.h"
#include "render/surfaces/draw_batch.h"
#include "render/surfaces/entity_setup.h"

#include <cmath>

namespace {

// From the light's space to the attenuation textures; the second puts z along the middle row of the 2D one.
constexpr matrix4x4_t r_shadow_attenuationxyzmatrix{
    {{0.5f, 0, 0, 0.5f}, {0, 0.5f, 0, 0.5f}, {0, 0, 0.5f, 0.5f}, {0, 0, 0, 1}}};
// A z of -0.5 in the light's space, for instance, is looked up at (0.25, 0.5).
constexpr matrix4x4_t r_shadow_attenuationzmatrix{{{0, 0, 0.5f, 0.5f}, {0, 0, 0, 0.5f}, {0, 0, 0, 0.5f}, {0, 0, 0, 1}}};

// As each pass adds up to 1 per channel, light beyond 4 is lost.
constexpr int MAX_VERTEX_LIGHT_PASSES = 4;
constexpr size_t MAX_VERTEX_LIGHT_TRIANGLES = 4096;
// Compared with the summed squares of three vertex colours. Three vertices of grey 0.03 give
// 0.0081 and are dropped, while grey 0.04 gives 0.0144 and is drawn.
constexpr float MIN_TRIANGLE_ENERGY = 0.01f;

// What the attenuation textures of the mode leave to the vertices.
float VertexFalloff(const vec3_t& in_light)
{
    if (r_shadow_rendermode == RENDERMODE_LIGHT_VERTEX) {
        // With no attenuation texture the vertex carries the whole falloff, which is cut to 0
        // wherever the table's has ended.
        const float distance = Length(in_light);
        return R_Shadow_TableAttenuation(distance) > 0 ? R_Shadow_Attenuation(distance) : 0;
    }
    // The 2D texture covers x and y, so z is left to the vertices. The other modes find all three
    // axes in textures and need a factor of 1.
    return r_shadow_rendermode == RENDERMODE_LIGHT_VERTEX2DATTEN ? R_Shadow_TableAttenuation(std::abs(in_light.z)) : 1;
}

vec3_t VertexLight(int vertex, const vec3_t& diffuse, const vec3_t& ambient)
{
    const vec3_t in_light = Matrix4x4_Transform(r_batch.entity_to_light, r_batch.position[vertex]);
    float strength = VertexFalloff(in_light);
    if (strength == 0)
        return {};
    if (r_refresh.fog_enabled)
        strength *= R_FogAmountAtPoint(r_batch.position[vertex]);

    vec3_t color = ambient;
    if (!IsZero(diffuse)) {
        // The position runs from the light to the vertex, so a surface turned to the light gives a
        // negative dot product, hence the minus. A positive facing also means that neither length
        // is zero, which keeps the division valid.
        const vec3_t normal = Matrix4x4_Transform3x3(r_batch.entity_to_light, r_batch.normal[vertex]);
        // In double, as in the light's space of a vast light both lengths are tiny, and their product no float.
        if (const float facing = -Dot(in_light, normal); facing > 0)
            color += diffuse * static_cast<float>(facing / std::sqrt(static_cast<double>(LengthSquared(in_light)) *
                                                                     LengthSquared(normal)));
    }
    // Falloff and fog dim the ambient part as well as the diffuse one.
    return color * strength;
}

// Leaves out those that would add next to nothing. False when that was all of them.
bool DrawBrightTriangles(std::span<const int> elements)
{
    // The buffer of 12288 indices is shared by all calls, and its contents matter just until the
    // next flush.
    static std::array<int, 3 * MAX_VERTEX_LIGHT_TRIANGLES> chosen;
    size_t count = 0;
    bool drew = false;
    const auto flush = [&] {
        // Tells the draw call which vertices are used: indices 7, 9 and 12 give a start of 7 and a
        // count of 6.
        const element_range_t used = Mod_GetElementRange({chosen.data(), count});
        R_Mesh_Draw(used.smallest, used.largest - used.smallest + 1, 0, static_cast<int>(count / 3),
                    {.element3i = chosen.data()});
        count = 0;
        drew = true;
    };

    for (size_t first = 0; first < elements.size(); first += 3) {
        const auto triangle = elements.subspan(first, 3);
        float energy = 0;
        for (const int vertex : triangle)
            energy += LengthSquared(r_batch.color_work[vertex].xyz());
        if (energy < MIN_TRIANGLE_ENERGY)
            continue;
        for (const int vertex : triangle)
            chosen[count++] = vertex;
        // The buffer holds a multiple of three indices, so it fills exactly at the end of a
        // triangle and no triangle is split.
        if (count == chosen.size())
            flush();
    }
    if (count > 0)
        flush();
    return drew;
}

// A pass adds 1 at most. False when nothing is left for another.
bool KeepExcess(std::span<vec4_t> colors)
{
    // Takes off what the pass just drawn has shown. A channel of 2.5 is drawn as 1, leaves 1.5, is
    // drawn as 1 again, leaves 0.5, and is finished by the third pass. Alpha goes back to 1
    // because the blending multiplies by it.
    bool any_left = false;
    for (vec4_t& color : colors) {
        const vec3_t excess = Max(color.xyz() - vec3_t::all(1), vec3_t{});
        any_left |= !IsZero(excess);
        color = Vec4(excess, 1);
    }
    return any_left;
}

void R_Shadow_DrawVertexLighting(mesh_range_t range, const int* element3i, const vec3_t& diffuse, const vec3_t& ambient)
{
    // Colours are worked out just for this range, so its triangles must not use vertices outside
    // it. The indices themselves count from the start of the batch.
    const auto colors = r_batch.color_work.subspan(range.first_vertex, range.vertex_count);
    for (int i = 0; i < range.vertex_count; i++)
        colors[i] = Vec4(VertexLight(range.first_vertex + i, diffuse, ambient), 1);

    const std::span elements(element3i + size_t{3} * range.first_triangle, size_t{3} * range.triangle_count);
    for (int pass = 0; pass < MAX_VERTEX_LIGHT_PASSES; pass++) {
        // The order matters: the excess is taken only after a pass has drawn something.
        if (!DrawBrightTriangles(elements) || !KeepExcess(colors))
            break;
    }
}

// The coordinates may be vertex positions, which the texture matrix then turns into places in an
// attenuation texture.
template <typename Coordinate>
void ModulateWith(unsigned unit, render_texture_t* texture, const matrix4x4_t& matrix,
                  const vertex_stream_t<Coordinate>& coordinates)
{
    R_Mesh_TexBind(unit, texture);
    R_Mesh_TexMatrix(unit, &matrix);
    R_Mesh_TexCombine(unit, GL_MODULATE, GL_MODULATE, 1, 1);
    R_Mesh_TexCoordPointer(unit, coordinates);
}

// These units serve all the colour layers of a surface, so they are set once, while unit 0 changes
// with each layer. The plain vertex mode may have just one unit and sets none here.
void SetAttenuationUnits()
{
    if (r_shadow_rendermode == RENDERMODE_LIGHT_VERTEX)
        return;
    const bool solid = r_shadow_rendermode == RENDERMODE_LIGHT_VERTEX3DATTEN;
    ModulateWith(1, solid ? r_shadow_attenuation3dtexture : r_shadow_attenuation2dtexture,
                 r_batch.entity_to_attenuation_xyz, r_batch.position);
    if (r_shadow_rendermode == RENDERMODE_LIGHT_VERTEX2D1DATTEN)
        ModulateWith(2, r_shadow_attenuation2dtexture, r_batch.entity_to_attenuation_z, r_batch.position);
}

void LightWithVertexColors(mesh_range_t range, const int* element3i, const vec3_t& color, light_scales_t scales)
{
    const texture_t& texture = *r_batch.texture;
    SetAttenuationUnits();
    // Points at the work colours themselves, which are rewritten for each layer and between its
    // passes.
    R_Mesh_ColorPointer(r_batch.color_work.data());

    const auto draw_layer = [&](render_texture_t* image, const vec3_t& tint) {
        // A layer without an image, or with a tint close to black, costs no vertex work.
        if (!image || LengthSquared(tint) < NEGLIGIBLE_LIGHT)
            return;
        // The texture's colour already holds the view's brightness, as on the shader path; lights are not
        // stored doubled, as lightmaps are.
        const vec3_t light = color * texture.rtlight_color * tint;
        ModulateWith(0, image, texture.current_texmatrix, r_batch.texcoord);
        R_Shadow_DrawVertexLighting(range, element3i, light * scales.diffuse, light * scales.ambient);
    };
    draw_layer(texture.base_texture, vec3_t::all(1));
    draw_layer(texture.pants_texture, r_batch.pants_color);
    draw_layer(texture.shirt_texture, r_batch.shirt_color);
}

void LightWithShader(mesh_range_t range, const mesh_elements_t& elements, const vec3_t& color, light_scales_t scales)
{
    R_SetupShader_Surface(color, SHADERPASS_LIGHTSOURCE, scales);
    const bool has_holes = r_batch.texture->current_material_flags & MATERIAL_ALPHATEST;
    if (has_holes)
        glDepthFunc(GL_EQUAL);
    R_Surf_DrawRange(range, elements);
    if (has_holes)
        glDepthFunc(GL_LEQUAL);
}

} // namespace

void R_Shadow_SetupEntityLight(const render_entity_t& entity)
{
    const rtlight_t& light = *r_batch.rtlight;
    R_Surf_SetEntity(entity, NEED_TANGENTS);
    GL_AlphaTest(false);
    // Matrices apply from right to left: entity to world, then world to light, then light to
    // texture in the two below. SetEntity has to come before, as it supplies r_batch.matrix.
    r_batch.entity_to_light = light.worldtolight * r_batch.matrix;
    r_batch.entity_to_attenuation_xyz = r_shadow_attenuationxyzmatrix * r_batch.entity_to_light;
    r_batch.entity_to_attenuation_z = r_shadow_attenuationzmatrix * r_batch.entity_to_light;
    r_batch.entity_light_origin = Matrix4x4_Transform(r_batch.inverse_matrix, light.origin);
}

void R_Shadow_RenderLighting(mesh_range_t range, const mesh_elements_t& elements)
{
    const rtlight_t& light = *r_batch.rtlight;
    const texture_t& texture = *r_batch.texture;
    light_scales_t scales{light.ambientscale, light.diffusescale, light.specularscale * texture.specular_scale};
    // Without normal maps the diffuse share moves into the ambient one, and light no longer
    // depends on facing. Ambient 0.2 and diffuse 1 become 1.2, 0 and 0.
    if (!r_shadow_usenormalmap)
        scales = {scales.ambient + scales.diffuse, 0, 0};
    // The colour's length is squared, so a negative light is judged by its strength like any
    // other.
    if ((scales.ambient + scales.diffuse + scales.specular) * LengthSquared(light.currentcolor) < NEGLIGIBLE_LIGHT)
        return;

    // Holds the blend equation for as long as it lives, so it has to outlast the drawing below.
    const signed_light_t signed_light(light.currentcolor);
    R_Surf_SetupDepthAndCulling();
    switch (r_shadow_rendermode) {
    case RENDERMODE_LIGHT_GLSL: LightWithShader(range, elements, signed_light.color, scales); break;
    case RENDERMODE_LIGHT_VERTEX:
    case RENDERMODE_LIGHT_VERTEX2DATTEN:
    case RENDERMODE_LIGHT_VERTEX2D1DATTEN:
    case RENDERMODE_LIGHT_VERTEX3DATTEN:
        LightWithVertexColors(range, elements.element3i, signed_light.color, scales);
        break;
    case RENDERMODE_VISIBLELIGHTING:
        GL_DepthTest(r_showlighting.integer < 2 && !(texture.current_material_flags & MATERIAL_NODEPTHTEST) &&
                     !r_showdisabledepthtest);
        R_Surf_DrawRange(range, elements);
        break;
    default: Con_Printf("R_Shadow_RenderLighting: unknown r_shadow_rendermode %i\n", r_shadow_rendermode);
    }
}
