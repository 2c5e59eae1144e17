// The builtins through which a program inspects the posed mesh of an entity's model.
#include "models/model.h"
#include "server/shared/builtins.h"
#include "server/shared/pose.h"
#include "server/shared/skeletons.h"
#include "vm/builtins/builtin.h"

#include <algorithm>

namespace {

// A squared distance beyond which nothing counts as near.
constexpr float FAR_AWAY = 1e9f;

// A model may have tens of thousands of vertices and triangles, and a loop of calls that go through them all could go
// on for hours within the run's limit of statements: each counts as the statements of about the work it takes.
constexpr size_t VERTEX_STATEMENTS = 8;    // posing it from up to four bones or two frames
constexpr size_t TRIANGLE_STATEMENTS = 32; // the nearest point on it, or its normal

enum class point_attribute_t { position, svector, tvector, normal, texcoord, lightmap_texcoord, lightmap_color };

// All that a posed mesh depends on. The entity is no part of it, so entities in the same pose share one.
struct pose_key_t {
    const model_t* model = nullptr;
    int vertex_count = 0; // changes when the model is reloaded
    frameblends_t frames{};
    const skeleton_object_t* skeleton = nullptr;
    unsigned skeleton_revision = 0;

    bool operator==(const pose_key_t&) const = default;
};

// Programs walk a mesh vertex by vertex, so the last one is kept.
struct posed_mesh_cache_t {
    pose_key_t key;
    std::span<vec3_t> storage;
    posed_vertices_t vertices;
};

posed_vertices_t VM_PoseSurfaceMesh(const model_t& model, const prvm_edict_t& ent)
{
    const mesh_t& mesh = model.mesh;
    if (!model.ops.animate_vertices)
        return {mesh.vertex3f, mesh.normal3f, mesh.svector3f, mesh.tvector3f};

    const skeleton_object_t* skeleton = VM_EntitySkeletonObject(ent, model);
    const pose_key_t key{&model, mesh.vertex_count, VM_EntityFrameBlend(ent, &model), skeleton,
                         skeleton ? VM_SkeletonRevision() : 0};
    posed_mesh_cache_t& cache = VM_ProgramState<posed_mesh_cache_t>();
    if (cache.key == key)
        return cache.vertices;

    const size_t count = mesh.vertex_count;
    VM_ChargeStatements(count * VERTEX_STATEMENTS);
    if (cache.storage.size() < 4 * count) {
        Mem_FreeArray(cache.storage);
        cache.storage = Mem_AllocArray<vec3_t>(prog->pool, 2 * 4 * count);
    }
    const auto array = [&](size_t index) { return cache.storage.subspan(index * count, count); };
    cache.vertices = {array(0), array(1), array(2), array(3)};
    // A blend without any positive weight would write nothing and leave the last posing in the buffers.
    model_pose_t pose = VM_EntityPose(ent, &model);
    if (std::none_of(pose.frameblend.begin(), pose.frameblend.end(), [](const frameblend_t& b) { return b.lerp > 0; }))
        pose.frameblend[0].lerp = 1;
    model.ops.animate_vertices(model, pose, cache.vertices);
    cache.key = key;
    return cache.vertices;
}

vec3_t NearestPointOnSegment(vec3_t from, vec3_t to, vec3_t point)
{
    const vec3_t along = to - from;
    const float length_squared = Dot(along, along);
    return length_squared > 0 ? from + along * std::clamp(Dot(point - from, along) / length_squared, 0.0f, 1.0f) : from;
}

// A point that lies outside an edge is nearest to the boundary. Pulling it back onto the line of each edge in turn
// would leave a point beyond a corner off the triangle, and a triangle without area would give the point itself.
vec3_t NearestPointOnTriangle(const triangle_t& triangle, vec3_t point)
{
    const auto& [a, b, c] = triangle;
    const vec3_t normal = Normalized(Cross(a - b, c - b));
    const vec3_t in_plane = point + normal * (Dot(a, normal) - Dot(point, normal));
    bool inside = !IsZero(normal);
    for (const auto& [from, to] : {std::pair(a, c), std::pair(b, a), std::pair(c, b)}) {
        const vec3_t outward = Normalized(Cross(to - from, normal));
        inside = inside && Dot(to, outward) - Dot(in_plane, outward) >= 0;
    }
    if (inside)
        return in_plane;

    vec3_t nearest = NearestPointOnSegment(a, b, point);
    for (const auto& [from, to] : {std::pair(b, c), std::pair(c, a)})
        if (const vec3_t candidate = NearestPointOnSegment(from, to, point);
            DistanceSquared(candidate, point) < DistanceSquared(nearest, point))
            nearest = candidate;
    return nearest;
}

// In the model's space.
vec3_t VM_NearestPointOnSurface(std::span<const vec3_t> positions, std::span<const int> elements, vec3_t point)
{
    vec3_t best = point;
    float best_distance = FAR_AWAY;
    VM_ChargeStatements(elements.size() / 3 * TRIANGLE_STATEMENTS);
    for (size_t triangle = 0; triangle < elements.size() / 3; triangle++) {
        const vec3_t nearest = NearestPointOnTriangle(Mod_GetTriangle(positions, elements, triangle), point);
        if (const float distance = DistanceSquared(nearest, point); distance < best_distance) {
            best = nearest;
            best_distance = distance;
        }
    }
    return best;
}

// Zero where the corners lie in one line, or nearly: rounding would give such a normal any direction.
vec3_t TurnNormal(const triangle_t& corners)
{
    constexpr float LEAST_SINE_SQUARED = 1e-8f;
    const vec3_t in = corners[0] - corners[1], out = corners[2] - corners[1];
    const vec3_t normal = Cross(in, out);
    return LengthSquared(normal) > LEAST_SINE_SQUARED * LengthSquared(in) * LengthSquared(out) ? normal : vec3_t{};
}

// Of the surface's first three vertices in their own order, which programs expect. A face of a map may begin with
// vertices along one of its edges; then the first of its triangles that has an area gives the normal.
vec3_t SurfaceNormal(std::span<const vec3_t> positions, const model_surface_t& surface, const mesh_t& mesh)
{
    const std::span<const vec3_t> corners = positions.subspan(surface.first_vertex);
    if (const vec3_t normal = TurnNormal({corners[0], corners[1], corners[2]}); !IsZero(normal))
        return normal;
    const std::span<const int> elements = surface.elements(mesh);
    for (size_t triangle = 0; triangle < elements.size() / 3; triangle++) {
        VM_ChargeStatements(TRIANGLE_STATEMENTS);
        if (const vec3_t normal = TurnNormal(Mod_GetTriangle(positions, elements, triangle)); !IsZero(normal))
            return normal;
    }
    return Cross(corners[0] - corners[1], corners[2] - corners[1]);
}

// Undoes the entity's rotation and scale. Programs rely on its translation being left in.
vec3_t ToModelAxes(const prvm_edict_t& ent, vec3_t point)
{
    return Matrix4x4_Transform3x3(Matrix4x4_Invert_Full(VM_GetEntityMatrix(ent)).value_or(identity_matrix), point);
}

// The entity and the surface of the first two arguments.
struct surface_arg_t {
    const prvm_edict_t& ent;
    const model_t& model;
    const model_surface_t& surface;

    posed_vertices_t posed() const { return VM_PoseSurfaceMesh(model, ent); }
};

std::optional<surface_arg_t> SurfaceArg()
{
    const prvm_edict_t& ent = VM_ArgEdict(0);
    const model_t* model = game_entity_t(ent).model();
    const int index = VM_ArgInt(1);
    if (!model || !IsValidIndex(index, model->own_surfaces()))
        return std::nullopt;
    return surface_arg_t{ent, *model, model->own_surfaces()[index]};
}

// Zero where the mesh lacks the array.
template <typename T>
T ItemOf(std::span<T> array, int vertex)
{
    return IsValidIndex(vertex, array) ? array[vertex] : T{};
}

// Of the vertex that the third argument names.
vec3_t PointAttribute(point_attribute_t attribute)
{
    const std::optional<surface_arg_t> arg = SurfaceArg();
    const int index = VM_ArgInt(2);
    if (!arg || index < 0 || index >= arg->surface.vertex_count)
        return {};

    const int vertex = arg->surface.first_vertex + index;
    const mesh_t& mesh = arg->model.mesh;
    const auto direction = [&](std::span<vec3_t> array) {
        return Matrix4x4_Transform3x3(VM_GetEntityMatrix(arg->ent), ItemOf(array, vertex));
    };
    const auto coordinates = [&](std::span<vec2_t> array) {
        const vec2_t st = ItemOf(array, vertex);
        return vec3_t{st.x, st.y, 0};
    };
    switch (attribute) {
    case point_attribute_t::position:
        return Matrix4x4_Transform(VM_GetEntityMatrix(arg->ent), ItemOf(arg->posed().positions, vertex));
    case point_attribute_t::svector: return direction(arg->posed().svectors);
    case point_attribute_t::tvector: return direction(arg->posed().tvectors);
    case point_attribute_t::normal: return direction(arg->posed().normals);
    case point_attribute_t::texcoord: return coordinates(mesh.texcoord2f);
    case point_attribute_t::lightmap_texcoord: return coordinates(mesh.lightmap_texcoord2f);
    case point_attribute_t::lightmap_color: return ItemOf(mesh.lightmap_color4f, vertex).xyz();
    }
    return {};
}

} // namespace

void VM_getsurfacenumpoints()
{
    VM_ExpectArgs(2);
    const std::optional<surface_arg_t> arg = SurfaceArg();
    VM_ReturnFloat(arg ? arg->surface.vertex_count : 0);
}

void VM_getsurfacepoint()
{
    VM_ExpectArgs(3);
    VM_ReturnVector(PointAttribute(point_attribute_t::position));
}

void VM_getsurfacepointattribute()
{
    VM_ExpectArgs(4, "VM_getsurfacepoint");
    VM_ReturnVector(PointAttribute(static_cast<point_attribute_t>(VM_ArgInt(3))));
}

void VM_getsurfacenormal()
{
    VM_ExpectArgs(2);
    const std::optional<surface_arg_t> arg = SurfaceArg();
    if (!arg || arg->surface.vertex_count < 3)
        return VM_ReturnVector({});

    const vec3_t normal = SurfaceNormal(arg->posed().positions, arg->surface, arg->model.mesh);
    VM_ReturnVector(Normalized(Matrix4x4_TransformPositivePlane(VM_GetEntityMatrix(arg->ent), normal, 0).xyz()));
}

void VM_getsurfacetexture()
{
    VM_ExpectArgs(2);
    if (const std::optional<surface_arg_t> arg = SurfaceArg())
        VM_ReturnString(arg->surface.texture->name.view());
    else
        VM_Return(prvm_string_t{});
}

void VM_getsurfacenearpoint()
{
    VM_ExpectArgs(2);
    const prvm_edict_t& ent = VM_ArgEdict(0);
    const model_t* model = game_entity_t(ent).model();
    if (!model || model->surfaces.empty())
        return VM_ReturnFloat(-1);

    const std::span<const vec3_t> positions = VM_PoseSurfaceMesh(*model, ent).positions;
    const vec3_t point = ToModelAxes(ent, VM_ArgVector(1));
    int best = -1;
    float best_distance = FAR_AWAY;
    VM_ChargeStatements(static_cast<size_t>(std::max(model->surface_count, 0)));
    for (int index = 0; index < model->surface_count; index++) {
        const model_surface_t& surface = model->own_surfaces()[index];
        float distance = DistanceSquared(surface.bounds.nearest_point(point), point);
        if (!(distance < best_distance))
            continue;
        distance += DistanceSquared(VM_NearestPointOnSurface(positions, surface.elements(model->mesh), point), point);
        if (distance < best_distance) {
            best = index;
            best_distance = distance;
        }
    }
    VM_ReturnFloat(best);
}

void VM_te_getsurfaceclippedpoint()
{
    VM_ExpectArgs(3);
    const std::optional<surface_arg_t> arg = SurfaceArg();
    if (!arg)
        return VM_ReturnVector({});

    const vec3_t nearest = VM_NearestPointOnSurface(arg->posed().positions, arg->surface.elements(arg->model.mesh),
                                                    ToModelAxes(arg->ent, VM_ArgVector(2)));
    VM_ReturnVector(nearest + game_entity_t(arg->ent).origin());
}

void VM_SV_getsurfacenumtriangles()
{
    VM_ExpectArgs(2);
    const std::optional<surface_arg_t> arg = SurfaceArg();
    VM_ReturnFloat(arg ? arg->surface.triangle_count : 0);
}

void VM_SV_getsurfacetriangle()
{
    VM_ExpectArgs(3);
    const std::optional<surface_arg_t> arg = SurfaceArg();
    const int triangle = VM_ArgInt(2);
    vec3_t corners{};
    if (arg && triangle >= 0 && triangle < arg->surface.triangle_count) {
        const std::span<const int> elements = arg->surface.elements(arg->model.mesh).subspan(size_t{3} * triangle);
        for (size_t corner = 0; corner < 3; corner++)
            corners[corner] = static_cast<float>(elements[corner] - arg->surface.first_vertex);
    }
    VM_ReturnVector(corners);
}
