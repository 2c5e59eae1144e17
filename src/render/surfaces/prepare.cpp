/*
 * Turns the vertex streams of the current mesh into those that a batch is drawn with, all through
 * pointers in r_batch. The model_* streams are the source; position, normal, svector, tvector and
 * texcoord start out equal to them and are switched to work arrays by whichever step changes them.
 * R_Surf_PrepareBatch runs the steps in order: build missing directions, reset to the mesh's
 * streams, deform, generate texture coordinates, sway them. The work arrays are indexed by the
 * mesh's vertex numbers, so R_Surf_ResizeArrays must have made them large enough beforehand.
 */
#include "render/surfaces/prepare.h"

#include "core/math/noise.h"
#include "render/cvars/shading.h"
#include "render/refresh.h"
#include "render/surfaces/current_texture.h"
#include "render/surfaces/scratch.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int WORK_ARRAY_STEP = 1024;

template <typename T>
std::span<const T> WholeStream(const vertex_stream_t<T>& stream)
{
    return {stream.data, static_cast<size_t>(r_batch.model_num_vertices)};
}

std::span<const int> Elements(int first_triangle, int triangle_count)
{
    return r_batch.model_elements.triangles(first_triangle, triangle_count);
}

// What the material itself reads, whatever the pass needs. Any deform needs normals, since
// ApplyDeforms does nothing without them; AUTOSPRITE also needs tangents, because FaceTheView
// measures each corner along svector and tvector.
vertex_needs_t MaterialNeeds(const texture_t& texture)
{
    bool normals = texture.tcgen.kind == tcgen_kind_t::ENVIRONMENT;
    bool tangents = false;
    for (const deform_t& deform : texture.deforms) {
        normals |= deform.kind != deform_kind_t::NONE;
        tangents |= deform.kind == deform_kind_t::AUTOSPRITE;
    }
    return R_VertexNeeds(normals, tangents);
}

// For the normals in deformed_normal.
void RebuildTangents(const model_surface_t& surface, const vertex_stream_t<vec3_t>& positions)
{
    Mod_BuildTangents(surface.first_vertex, surface.vertex_count, WholeStream(positions),
                      WholeStream(r_batch.model_texcoord), r_batch.deformed_normal,
                      Elements(surface.first_triangle, surface.triangle_count), r_batch.deformed_svector,
                      r_batch.deformed_tvector, bool(r_smoothnormals_areaweighting));
}

// Switches all three at once, so that a later deform in the list starts from the new directions.
// Call it only when the three arrays are filled for all the surfaces of the batch.
void UseDeformedDirections()
{
    r_batch.normal = r_batch.deformed_normal.data();
    r_batch.svector = r_batch.deformed_svector.data();
    r_batch.tvector = r_batch.deformed_tvector.data();
}

// Moves each vertex by what `offset` gives for its number.
template <typename Offset>
void Displace(surface_list_t surfaces, Offset offset)
{
    // A height, base or amplitude without end, which a map's shader script may give, leaves the vertex where it is.
    R_Surf_ForEachVertex(surfaces, [&](int v) {
        const vec3_t moved = offset(v);
        // After an earlier deform r_batch.position is already this array, so offsets add up along
        // the list. Working in place is sound because a vertex reads only its own entry.
        r_batch.deformed_position[v] = r_batch.position[v] + (IsFinite(moved) ? moved : vec3_t{});
    });
    r_batch.position = r_batch.deformed_position.data();
}

using quad_t = std::span<vec3_t, 4>;

// Hands `turn` each four vertices to move, with their centre and the number of the first.
template <typename Turn>
void TurnQuads(surface_list_t surfaces, Turn turn)
{
    // A zero offset copies the current positions into deformed_position, where the quads can then
    // be turned in place.
    Displace(surfaces, [](int) { return vec3_t{}; });
    for (const model_surface_t* surface : surfaces) {
        const int end = surface->first_vertex + surface->vertex_count;
        // Vertices left over after the last whole quad are not turned: of 10 vertices, those at 0
        // to 3 and 4 to 7 are, and the last two stay.
        for (int first = surface->first_vertex; first + 4 <= end; first += 4) {
            const quad_t quad = r_batch.deformed_position.subspan(first).first<4>();
            const vec3_t center = (quad[0] + quad[1] + quad[2] + quad[3]) * 0.25f;
            turn(quad, center, first);
        }
        // This waits until the surface's quads are turned, since `turn` reads r_batch.normal,
        // which may already point into deformed_normal after an earlier deform.
        Mod_BuildNormals(surface->first_vertex, surface->vertex_count, WholeStream(r_batch.model_position),
                         Elements(surface->first_triangle, surface->triangle_count), r_batch.deformed_normal,
                         bool(r_smoothnormals_areaweighting));
        RebuildTangents(*surface, r_batch.model_position);
    }
    UseDeformedDirections();
}

void FaceTheView(surface_list_t surfaces)
{
    // The view's axes are in world space and the vertices in the entity's, hence the inverse
    // matrix. Normalizing keeps an entity's scale from changing the size of the quad.
    const auto local = [](const vec3_t& v) { return Normalized(Matrix4x4_Transform3x3(r_batch.inverse_matrix, v)); };
    const vec3_t forward = local(r_refresh.view.forward);
    const vec3_t right = local(r_refresh.view.right);
    const vec3_t up = local(r_refresh.view.up);
    TurnQuads(surfaces, [&](quad_t quad, const vec3_t& center, int first) {
        for (vec3_t& corner : quad) {
            const vec3_t offset = corner - center;
            // Measures the corner along the quad's own axes, taken from its first vertex, and lays
            // the same distances along the view's axes. A corner 8 along svector and 4 along
            // tvector from the centre ends up 8 along `right` and 4 along `up`.
            corner = center + forward * Dot(r_batch.normal[first], offset) +
                     right * Dot(r_batch.svector[first], offset) + up * Dot(r_batch.tvector[first], offset);
        }
    });
}

// `length` is the squared distance, plus any bias, and is only good for comparing. It starts at
// infinity so that the first edges measured take the places.
struct edge_t {
    vec3_t from{}, to{};
    float length = std::numeric_limits<float>::infinity();
};

// Of edges that are as long as each other, the level ones count as shorter.
std::array<edge_t, 2> ShortestEdges(quad_t quad)
{
    std::array<edge_t, 2> shortest;
    // Goes through all six pairs of corners, diagonals too. For a quad of 8 by 32 the squares are
    // 64 for the two ends, 1024 for the long sides and 1088 for the diagonals, so the two ends are
    // found.
    for (size_t a = 0; a < quad.size(); a++) {
        for (size_t b = a + 1; b < quad.size(); b++) {
            const float bias = quad[a].z != quad[b].z ? 1.0f / 1024 : 0;
            const edge_t edge{quad[a], quad[b], DistanceSquared(quad[a], quad[b]) + bias};
            if (edge.length < shortest[0].length)
                shortest = {edge, shortest[0]};
            else if (edge.length < shortest[1].length)
                shortest[1] = edge;
        }
    }
    return shortest;
}

void TurnAboutLongAxis(quad_t quad, const vec3_t& center, int first)
{
    const auto [near_end, far_end] = ShortestEdges(quad);
    const vec3_t across = Normalized(near_end.from - near_end.to);
    // From the middle of one short edge to the middle of the other. The sums need no halving, as
    // the result is normalized.
    const vec3_t along = Normalized(far_end.from + far_end.to - near_end.from - near_end.to);
    // Whichever corner the quad begins with, it is its front that is shown.
    const float facing = Dot(Cross(across, along), r_batch.normal[first]) > 0 ? -1 : 1;
    // At right angles both to the long axis and to the line from the eye to the centre, which
    // turns the quad towards the eye as far as that axis lets it.
    const vec3_t new_across = Normalized(Cross(along, center - r_batch.local_view_origin)) * facing;
    // Swaps only the part of the corner that lies along `across`: a corner 4 along it loses 4 *
    // across and gains 4 * new_across, while its place along the long axis stays.
    for (vec3_t& corner : quad)
        corner += (new_across - across) * Dot(across, corner - center);
}

void PerturbNormals(const deform_t& deform, surface_list_t surfaces)
{
    // A speed of no number or without end stirs them as a speed of 0 does.
    auto time = static_cast<float>(r_refresh.scene.time * deform.parms[1]);
    if (!std::isfinite(time))
        time = 0;
    R_Surf_ForEachVertex(surfaces, [&](int v) {
        const vec3_t p = r_batch.position[v] * 0.98f;
        // Samples the noise at three places shifted along x, so that the components of a normal do
        // not all change alike.
        const vec3_t noise{noise4d(p.x, p.y, p.z, time), noise4d(p.x + 98, p.y, p.z, time),
                           noise4d(p.x + 196, p.y, p.z, time)};
        r_batch.deformed_normal[v] = Normalized(r_batch.normal[v] + noise * deform.parms[0]);
    });
    // A second loop, because the tangents of a surface are built from the finished normals of all
    // its vertices.
    for (const model_surface_t* surface : surfaces)
        RebuildTangents(*surface, r_batch.position);
    UseDeformedDirections();
}

void Wave(const deform_t& deform, surface_list_t surfaces)
{
    // The divisor sets how far apart in phase neighbouring vertices are: at 100, a vertex at (50,
    // 0, 0) is 0.5 ahead of one at the origin. A divisor of 0 cannot be inverted and gives a
    // spread of 100.
    const float spread = deform.parms[0] != 0 ? 1 / deform.parms[0] : 100;
    Displace(surfaces, [&](int v) {
        const vec3_t& p = r_batch.position[v];
        // A copy for each vertex, so that the phase added below does not pile up in the material's
        // own wave. At a frequency of 0 nothing is added, and all vertices move equally far along
        // their normals.
        shader_wave_t wave = deform.wave;
        if (wave.frequency != 0)
            wave.phase += (p.x + p.y + p.z) * spread;
        return r_batch.normal[v] * R_Wave_Evaluate(wave);
    });
}

void Bulge(const deform_t& deform, surface_list_t surfaces)
{
    // A speed or width of no number or without end gives no place on the bulge: it stands as at a speed of 0, or
    // else at its start.
    double phase = r_refresh.scene.time * deform.parms[2];
    if (!std::isfinite(phase))
        phase = 0;
    Displace(surfaces, [&](int v) {
        // In radians: with parms[0] at 2, a texture coordinate of 0.5 and a phase of 0, the sine
        // of 1 moves the vertex by about 0.84 of parms[1].
        double place = r_batch.model_texcoord[v].x * deform.parms[0] + phase;
        if (!std::isfinite(place))
            place = phase;
        const auto height = static_cast<float>(std::sin(place));
        return r_batch.normal[v] * (height * deform.parms[1]);
    });
}

void Move(const deform_t& deform, surface_list_t surfaces)
{
    // Evaluated once, as the offset is the same for all vertices: the surfaces keep their shape,
    // and their normals remain right.
    const vec3_t offset = vec3_t{deform.parms[0], deform.parms[1], deform.parms[2]} * R_Wave_Evaluate(deform.wave);
    Displace(surfaces, [&](int) { return offset; });
}

void ApplyDeforms(const deforms_t& deforms, surface_list_t surfaces)
{
    // Only a custom mesh can lack these.
    if (!r_batch.normal || !r_batch.model_texcoord || !r_batch.model_elements.element3i)
        return;

    // The order of the list matters, as each deform works on the positions and directions that
    // those before it left. The first NONE ends the list.
    for (const deform_t& deform : deforms) {
        switch (deform.kind) {
        case deform_kind_t::NONE: return;
        case deform_kind_t::AUTOSPRITE: FaceTheView(surfaces); break;
        case deform_kind_t::AUTOSPRITE2: TurnQuads(surfaces, TurnAboutLongAxis); break;
        case deform_kind_t::NORMAL: PerturbNormals(deform, surfaces); break;
        case deform_kind_t::WAVE: Wave(deform, surfaces); break;
        case deform_kind_t::BULGE: Bulge(deform, surfaces); break;
        case deform_kind_t::MOVE: Move(deform, surfaces); break;
        default: break;
        }
    }
}

template <typename Generate>
void GenerateTexcoords(surface_list_t surfaces, Generate generate)
{
    // `generate` may read r_batch.texcoord, as ApplyTurbulence does: the pointer is switched only
    // after the loop, and if it points here already, each vertex reads its own entry before that
    // is overwritten.
    R_Surf_ForEachVertex(surfaces, [&](int v) { r_batch.generated_texcoord[v] = generate(v); });
    r_batch.texcoord = r_batch.generated_texcoord.data();
}

vec2_t SphereMapTexcoord(int v)
{
    const vec3_t to_eye = r_batch.local_view_origin - r_batch.model_position[v];
    const vec3_t& normal = r_batch.model_normal[v];
    // The direction to the eye, mirrored about the normal, which must be of unit length for this.
    // It is then turned into world space.
    const vec3_t mirrored = normal * (2 * Dot(normal, to_eye)) - to_eye;
    const vec3_t direction = Normalized(Matrix4x4_Transform3x3(r_batch.matrix, mirrored));
    // Maps -1 to 1 onto 0 to 1, with the second coordinate reversed: straight up in the world
    // gives (0.5, 0), and straight along y gives (1, 0.5).
    return {0.5f + 0.5f * direction.y, 0.5f - 0.5f * direction.z};
}

// A kind not handled here, or ENVIRONMENT on a mesh without normals, leaves the mesh's own texture
// coordinates in use.
void ApplyTcGen(const tcgen_t& tcgen, surface_list_t surfaces)
{
    if (tcgen.kind == tcgen_kind_t::LIGHTMAP) {
        r_batch.texcoord = r_batch.model_lmcoord;
    } else if (tcgen.kind == tcgen_kind_t::ENVIRONMENT && r_batch.model_normal) {
        GenerateTexcoords(surfaces, SphereMapTexcoord);
    } else if (tcgen.kind == tcgen_kind_t::VECTOR) {
        const vec3_t s{tcgen.parms[0], tcgen.parms[1], tcgen.parms[2]};
        const vec3_t t{tcgen.parms[3], tcgen.parms[4], tcgen.parms[5]};
        // Projects the position onto the two vectors: with s = (1/64, 0, 0), a vertex at x = 128
        // gets 2 as its first coordinate.
        GenerateTexcoords(surfaces, [&](int v) {
            return vec2_t{Dot(r_batch.model_position[v], s), Dot(r_batch.model_position[v], t)};
        });
    }
}

void ApplyTurbulence(const tcmod_t& turb, surface_list_t surfaces)
{
    // A speed or phase of no number or without end gives no place in the sway: it stands at its phase, as at a speed
    // of 0, or else at its start. An amplitude of no number or without end sways nothing.
    double phase = turb.parms[2] + r_refresh.scene.time * turb.parms[3];
    if (!std::isfinite(phase))
        phase = std::isfinite(turb.parms[2]) ? turb.parms[2] : 0;
    const float amplitude = std::isfinite(turb.parms[1]) ? turb.parms[1] : 0;
    const auto sway = [&](float place) {
        // A full sway takes 1024 units of space or 1 of phase: at a place of 256 and a phase of 0
        // the sine is 1, which gives the whole amplitude.
        return amplitude * static_cast<float>(std::sin((place / 1024 + phase) * 2 * PI));
    };
    GenerateTexcoords(surfaces, [&](int v) {
        // The mesh's own position, so that deforms do not disturb the sway.
        const vec3_t& p = r_batch.model_position[v];
        return r_batch.texcoord[v] + vec2_t{sway(p.x + p.z), sway(p.y)};
    });
}

} // namespace

void R_Surf_ResizeArrays(int vertex_count)
{
    // The size of color_work stands for that of all the arrays, so they must always be grown
    // together and to the same capacity.
    if (static_cast<size_t>(vertex_count) <= r_batch.color_work.size())
        return;

    // Rounds up to a multiple of the step, so that slightly larger meshes do not each cause
    // another growth: 1 gives 1024, and 1025 gives 2048.
    const size_t capacity = size_t(vertex_count + WORK_ARRAY_STEP - 1) / WORK_ARRAY_STEP * WORK_ARRAY_STEP;
    for (std::span<vec3_t>* array :
         {&r_batch.work_position, &r_batch.work_svector, &r_batch.work_tvector, &r_batch.work_normal,
          &r_batch.deformed_position, &r_batch.deformed_svector, &r_batch.deformed_tvector, &r_batch.deformed_normal})
        R_Scratch(*array, capacity);
    R_Scratch(r_batch.generated_texcoord, capacity);
    R_Scratch(r_batch.color_work, capacity);
}

void R_Surf_CompleteModelStreams(vertex_needs_t needs)
{
    if (!r_batch.model_generated || !r_batch.model_elements.element3i)
        return;

    const auto positions = WholeStream(r_batch.model_position);
    const auto elements = Elements(0, r_batch.model_num_triangles);
    const bool area_weighting = bool(r_smoothnormals_areaweighting);
    // The needs are ordered, so this holds for NEED_TANGENTS too, and the normals are there when
    // the tangents below read them. What is built becomes a model stream, so a later call for the
    // same mesh finds it and does not build it again.
    if (needs >= NEED_NORMALS && !r_batch.model_normal) {
        Mod_BuildNormals(0, r_batch.model_num_vertices, positions, elements, r_batch.work_normal, area_weighting);
        r_batch.model_normal = r_batch.work_normal.data();
    }
    // Without texture coordinates no tangents can be built, and svector and tvector stay null.
    if (needs >= NEED_TANGENTS && !r_batch.model_svector && r_batch.model_texcoord) {
        Mod_BuildTangents(0, r_batch.model_num_vertices, positions, WholeStream(r_batch.model_texcoord),
                          WholeStream(r_batch.model_normal), elements, r_batch.work_svector, r_batch.work_tvector,
                          area_weighting);
        r_batch.model_svector = r_batch.work_svector.data();
        r_batch.model_tvector = r_batch.work_tvector.data();
    }
}

// Only pointers are set. This also undoes the deforms and generated coordinates of the batch
// before, which would otherwise carry over into the next.
void R_Surf_UseModelStreams()
{
    r_batch.position = r_batch.model_position;
    r_batch.svector = r_batch.model_svector;
    r_batch.tvector = r_batch.model_tvector;
    r_batch.normal = r_batch.model_normal;
    r_batch.texcoord = r_batch.model_texcoord;
    r_batch.lmcoord = r_batch.model_lmcoord;
}

void R_Surf_PrepareBatch(vertex_needs_t needs, surface_list_t surfaces)
{
    const texture_t& texture = *r_batch.texture;
    // The material may need more than the pass: a pass that asks for NEED_POSITIONS still gets
    // tangents built for an AUTOSPRITE material. This comes before R_Surf_UseModelStreams, which
    // copies the pointers set here.
    if (r_batch.model_generated)
        R_Surf_CompleteModelStreams(std::max(needs, MaterialNeeds(texture)));
    R_Surf_UseModelStreams();

    ApplyDeforms(texture.deforms, surfaces);
    ApplyTcGen(texture.tcgen, surfaces);
    // Turbulence differs from vertex to vertex, so it is worked out here, and only when it is the
    // first tcmod. It sways whatever ApplyTcGen has chosen, which is null if the mesh lacks that
    // stream.
    if (texture.tcmods[0].kind == tcmod_kind_t::TURBULENT && r_batch.texcoord)
        ApplyTurbulence(texture.tcmods[0], surfaces);
    // Comes after the deforms, which may have switched r_batch.position to another array.
    R_Mesh_VertexPointer(r_batch.position);
}
