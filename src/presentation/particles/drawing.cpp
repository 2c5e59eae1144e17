/*
 * Draws batches of particles and decals as textured quads. A batch first points the renderer at
 * the shared scratch arrays and sets the common state, then fills those arrays with world-space
 * corners, image coordinates and colours, and at last draws them through one prebuilt index list.
 * R_Particles_BuildElements must therefore have run before a batch is drawn, and what one batch
 * leaves in scratch is overwritten by the next. Particles are cut into several draws where blend
 * or texture changes; decals share one blend and one texture, so they go out in a single draw.
 */
#include "presentation/particles/drawing.h"

#include "core/math/angles.h"
#include "lighting/lighting.h"
#include "presentation/particles/decals.h"
#include "presentation/particles/state.h"
#include "presentation/particles/textures.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/backend/viewport.h"
#include "render/effects/fog.h"
#include "render/frame/quads.h"
#include "render/refresh.h"
#include "render/shaders/setup.h"

#include <cmath>

namespace {

constexpr int BATCH_VERTICES = 4 * PARTICLE_BATCH_QUADS;

// Indices are 16 bits wide, so the highest vertex, 4 * PARTICLE_BATCH_QUADS - 1, must not pass
// 65535: a batch can hold no more than 16384 quads.
std::array<uint16_t, 6 * PARTICLE_BATCH_QUADS> element_indices;

// Quad i of a batch owns entries 4 * i to 4 * i + 3 in all three arrays. Entries past the current
// batch keep old data, which DrawRun's ranges leave out.
struct particle_scratch_t {
    std::array<vec3_t, BATCH_VERTICES> positions;
    std::array<vec2_t, BATCH_VERTICES> texcoords;
    std::array<vec4_t, BATCH_VERTICES> colors;
} scratch;

const particletexture_t& TextureOf(const particle_t& p)
{
    return R_ParticleTexture(p.tex);
}

// The order must match Corners: -r -u takes s1 and t2, -r +u takes s1 and t1, and so on round the
// quad.
std::array<vec2_t, 4> RectangleCoords(const particletexture_t& t)
{
    return {{{t.s1, t.t2}, {t.s1, t.t1}, {t.s2, t.t1}, {t.s2, t.t2}}};
}

// `r` and `u` are half extents, so a quad is twice as wide as its size. The corners go round the
// edge, as the triangles 0 1 2 and 0 2 3 need.
std::array<vec3_t, 4> Corners(const vec3_t& origin, const vec3_t& r, const vec3_t& u)
{
    return {origin - r - u, origin - r + u, origin + r + u, origin + r - u};
}

particle_quad_t Billboard(const particle_t& p, float size, const std::array<vec2_t, 4>& texcoords)
{
    const render_view_t& view = r_refresh.view;
    if (p.angle + p.spin == 0)
        return {Corners(p.origin, view.left * (-size * p.stretch), view.up * size), texcoords};
    // Degrees, with the spin multiplied by the scene's time and not by the particle's age: angle
    // 30 and spin 90 at time 2 give 210 degrees.
    const double theta = (p.angle + p.spin * r_refresh.scene.time) * DEG_TO_RAD;
    const auto c = float(size * std::cos(theta)), n = float(size * std::sin(theta));
    return {Corners(p.origin, view.left * (-p.stretch * c) - view.up * n, view.left * n + view.up * (-p.stretch * c)),
            texcoords};
}

// The quad lies square to the velocity, which serves here as its normal.
particle_quad_t Oriented(const particle_t& p, float size, const std::array<vec2_t, 4>& texcoords)
{
    // The basis is of a unit forward; a moving particle's velocity is longer.
    const axes_t axes = Math_VectorBasisFromForward(Normalized(p.velocity));
    if (p.angle + p.spin == 0)
        return {Corners(p.origin, axes.right * (size * p.stretch), axes.up * size), texcoords};
    const double theta = (p.angle + p.spin * r_refresh.scene.time) * DEG_TO_RAD;
    const auto c = float(size * std::cos(theta)), n = float(size * std::sin(theta));
    return {Corners(p.origin, axes.right * (p.stretch * c) - axes.up * n, axes.right * n + axes.up * (p.stretch * c)),
            texcoords};
}

particle_quad_t Spark(const particle_t& p, float size, const std::array<vec2_t, 4>& texcoords)
{
    const float speed = Length(p.velocity);
    const vec3_t direction = Normalized(p.velocity);
    // Half the length of the streak. With stretch 1 and speed 500 it is 20, so the spark reaches
    // 20 units either way from its origin; a slow one still gets half its size, so that it does
    // not shrink to nothing.
    const float half = std::max(p.stretch * 0.04f * speed, size * 0.5f);
    return {R_CalcBeamQuad(p.origin - direction * half, p.origin + direction * half, size), texcoords};
}

// The image repeats every 64 units along the beam, `stretch` times.
particle_quad_t Beam(const particle_t& p, float size, const particletexture_t& t, bool vertical)
{
    // For a beam `velocity` is the far end, a point in the world and not a speed.
    const vec3_t direction = Normalized(p.velocity - p.origin);
    // Measured from the world's origin along the beam, not from its start, so the image stays in
    // place when an end slides along the line. A beam from x = 128 to x = 256 with stretch 1 runs
    // from 2 to 4, two repeats.
    const float a = Dot(p.origin, direction) / 64 * p.stretch, b = Dot(p.velocity, direction) / 64 * p.stretch;
    particle_quad_t quad{R_CalcBeamQuad(p.origin, p.velocity, size), {}};
    if (vertical)
        quad.texcoords = {{{t.s2, a}, {t.s1, a}, {t.s1, b}, {t.s2, b}}};
    else
        quad.texcoords = {{{a, t.t1}, {a, t.t2}, {b, t.t2}, {b, t.t1}}};
    return quad;
}

vec4_t VertexColor(const particle_t& p)
{
    const float s = r_refresh.view.color_scale / 256, alpha_scale = cl_particles_alpha.value / 256;
    // The share of the particle's own colour that gets through the fog; 1 leaves it as it is.
    const float fog = r_refresh.fog_enabled ? R_FogAmountAtWorldPoint(p.origin) : 1;
    const vec3_t color = p.color.floats();
    switch (p.blendmode) {
    case particle_blend_t::alpha: {
        vec3_t lit = color * s;
        // The remainder keeps an odd type number within the table.
        if (particle_types[size_t(p.type) % particle_types.size()].lit) {
            const light_sample_t light = R_LightPoint(p.origin, true);
            lit *= light.ambient + light.diffuse * 0.5f;
        }
        // This blend covers what is behind it, so distance must turn it to the fog's colour; the
        // other two blends fade towards black, which changes nothing on the screen.
        if (r_refresh.fog_enabled)
            lit = lit * fog + r_refresh.fog_color * (1 - fog);
        return Vec4(lit, p.alpha * alpha_scale);
    }
    // Alpha goes into the colour, capped at 1, and the vertex alpha stays 1. An alpha of 128 with
    // cl_particles_alpha at 1 halves the colour.
    case particle_blend_t::add: return Vec4(color * (s * std::min(1.0f, p.alpha * alpha_scale) * fog), 1);
    case particle_blend_t::invmod:
    // The colour says what share of the background to take away, so the view's colour scale has no
    // part in it.
    default: return Vec4(color * (std::min(1.0f, p.alpha * alpha_scale) * fog / 256), 1);
    }
}

void SetBlend(particle_blend_t blend)
{
    switch (blend) {
    case particle_blend_t::alpha: GL_BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
    case particle_blend_t::add: GL_BlendFunc(GL_SRC_ALPHA, GL_ONE); break;
    // The background is multiplied by one minus the source colour: black leaves it alone, white
    // blackens it.
    case particle_blend_t::invmod: GL_BlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR); break;
    }
}

// Quads to vertices and triangles: first 3, count 2 becomes vertices 12 to 19 and triangles 6 to
// 9. An empty run is allowed and draws nothing.
void DrawRun(int first, int count)
{
    if (count > 0)
        R_Mesh_Draw(4 * first, 4 * count, 2 * first, 2 * count, particle_elements);
}

// Both cache lines of a record that is read soon.
void Prefetch(const particle_t& p)
{
    __builtin_prefetch(&p);
    __builtin_prefetch(reinterpret_cast<const char*>(&p + 1) - 1);
}

// The particles' quads, in the batch's order, into the scratch arrays. A batch comes in depth order, which scatters
// its records over the array: each is asked for a few quads before it is read, so that the waits for memory overlap.
void FillQuads(std::span<const particle_t> particles, std::span<const int> batch)
{
    constexpr size_t FETCH_AHEAD = 8;
    // The loop below asks only for records eight places ahead, so the first eight must be asked
    // for here.
    for (size_t i = 0; i < std::min(FETCH_AHEAD, batch.size()); i++)
        Prefetch(particles[batch[i]]);
    for (size_t i = 0; i < batch.size(); i++) {
        if (i + FETCH_AHEAD < batch.size())
            Prefetch(particles[batch[i + FETCH_AHEAD]]);
        const particle_t& p = particles[batch[i]];
        const particle_quad_t quad = R_Particles_Quad(p);
        const vec4_t color = VertexColor(p);
        for (size_t corner = 0; corner < 4; corner++) {
            scratch.positions[4 * i + corner] = quad.corners[corner];
            scratch.texcoords[4 * i + corner] = quad.texcoords[corner];
            scratch.colors[4 * i + corner] = color;
        }
    }
}

// One draw for each run of quads that share a blend and a texture.
void DrawInRuns(std::span<const particle_t> particles, std::span<const int> batch)
{
    const int count = int(batch.size());
    int run_start = 0;
    std::optional<particle_blend_t> blend;
    const render_texture_t* texture = nullptr;
    for (int i = 0; i < count; i++) {
        const particle_t& p = particles[batch[i]];
        render_texture_t* wanted = TextureOf(p).texture;
        // The first quad always gets past this, since no state has been set yet.
        if (i > 0 && blend == p.blendmode && texture == wanted)
            continue;
        // The finished run has to go out before the blend or shader changes, or it would be drawn
        // with the next run's state. For two additive quads and an alpha one, this draws nothing
        // at 0, then quads 0 and 1 at 2; the call after the loop draws quad 2.
        DrawRun(run_start, i - run_start);
        run_start = i;
        if (blend != p.blendmode)
            SetBlend(*(blend = p.blendmode));
        if (i == 0 || texture != wanted)
            R_SetupShader_Generic(wanted);
        texture = wanted;
    }
    DrawRun(run_start, count - run_start);
}

} // namespace

const mesh_elements_t particle_elements{.element3s = element_indices.data()};

void R_Particles_BuildElements()
{
    // Quad 1, for instance, gets 4, 5, 6 and 4, 6, 7.
    for (int quad = 0; quad < PARTICLE_BATCH_QUADS; quad++) {
        const int v = 4 * quad;
        const int corners[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
        std::copy(std::begin(corners), std::end(corners), element_indices.begin() + 6 * quad);
    }
}

particle_quad_t R_Particles_Quad(const particle_t& p)
{
    const particletexture_t& t = TextureOf(p);
    // Scaled once here, so the shape functions must not apply cl_particles_size again.
    const float size = p.size * cl_particles_size.value;
    switch (p.orientation) {
    case particle_orientation_t::oriented: return Oriented(p, size, RectangleCoords(t));
    case particle_orientation_t::spark: return Spark(p, size, RectangleCoords(t));
    case particle_orientation_t::vertical_beam: return Beam(p, size, t, true);
    case particle_orientation_t::horizontal_beam: return Beam(p, size, t, false);
    case particle_orientation_t::billboard:
    default: return Billboard(p, size, RectangleCoords(t));
    }
}

void R_Particles_BeginBatch(const vec3_t* positions, const vec2_t* texcoords, const vec4_t* colors)
{
    // The corners are already in world space.
    R_SetEntityMatrix(identity_matrix);
    R_Mesh_ResetTextureState();
    R_Mesh_VertexPointer(positions);
    R_Mesh_TexCoordPointer(0, texcoords);
    R_Mesh_ColorPointer(colors);
    // The depth test stays on, so walls hide particles, but without writes a near particle does
    // not cut holes in those drawn after it.
    GL_DepthMask(false);
    GL_DepthRange(0, 1);
    GL_PolygonOffset(0, 0);
    GL_DepthTest(true);
    GL_AlphaTest(false);
    GL_CullFace(GL_NONE);
}

void R_Particles_DrawBatch(const render_entity_t*, const rtlight_t*, std::span<const int> slots)
{
    const std::span<const particle_t> particles = cl_particle_system.particles.slots;
    // Slots beyond the limit are dropped, not kept for another draw, so the caller has to split
    // longer lists.
    const std::span<const int> batch = slots.first(std::min(slots.size(), size_t(PARTICLE_BATCH_QUADS)));
    r_refresh.stats.particles += int(batch.size());
    R_Particles_BeginBatch(scratch.positions.data(), scratch.texcoords.data(), scratch.colors.data());
    FillQuads(particles, batch);
    DrawInRuns(particles, batch);
}

void R_Decals_DrawBatch(const render_entity_t*, const rtlight_t*, std::span<const int> slots)
{
    const std::span<particledecal_t> decals = cl_particle_system.decals.slots;
    const int count = int(std::min(slots.size(), size_t(PARTICLE_BATCH_QUADS)));
    r_refresh.stats.drawn_decals += count;
    R_Particles_BeginBatch(scratch.positions.data(), scratch.texcoords.data(), scratch.colors.data());

    for (int i = 0; i < count; i++) {
        const particledecal_t& decal = decals[slots[i]];
        const float fog = r_refresh.fog_enabled ? R_FogAmountAtWorldPoint(decal.origin) : 1;
        // Joins two divisions by 256, one for alpha and one for colour, so the cap is 1 / 256.
        // Alpha 128 gives 1 / 512, and a colour part of 255 then takes away about half of the
        // background.
        const float a = std::min(decal.alpha * cl_particles_alpha.value / 65536, 1.0f / 256) * fog;
        // Used as it is, without normalising, so the decal must already hold a normal of unit
        // length.
        const axes_t axes = Math_VectorBasisFromForward(decal.normal);
        const float size = decal.size * cl_particles_size.value;
        const std::array<vec3_t, 4> corners = Corners(decal.origin, axes.right * size, axes.up * size);
        const std::array<vec2_t, 4> texcoords = RectangleCoords(R_ParticleTexture(decal.tex));
        for (int corner = 0; corner < 4; corner++) {
            scratch.positions[4 * i + corner] = corners[corner];
            scratch.texcoords[4 * i + corner] = texcoords[corner];
            scratch.colors[4 * i + corner] = Vec4(decal.color.floats() * a, 1);
        }
    }

    GL_BlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
    // One texture serves the whole batch, so `decal.tex` picks only the coordinates: a decal's
    // image must lie on the same texture as the plain one.
    R_SetupShader_Generic(R_ParticleTexture(PARTICLETEX_PLAIN).texture);
    DrawRun(0, count);
}
