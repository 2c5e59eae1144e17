/*
 * Turns the source that a loader has filled into a finished model, by one path for morph models
 * and one for skeletal ones. Both start with BuildMesh, which checks the source and copies its
 * geometry, then store their animation data and set ops.animate_vertices. FinishModel comes last,
 * because it may pose the model through that function to find its bounds; it then makes skins,
 * surfaces and collision traces. The smaller functions help loaders to fill the source and to
 * refuse counts that would unpack to far more than the file holds.
 */
#include "models/formats/mesh_source.h"

#include "core/error.h"
#include "models/animation/morph.h"
#include "models/animation/skeletal.h"
#include "models/animation/tags.h"
#include "models/collision/operations.h"
#include "models/formats/mesh_formats.h"
#include "models/formats/mesh_skins.h"
#include "models/loader.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

constexpr size_t MAX_UNPACKED_ITEMS = size_t{1} << 24;
constexpr size_t MAX_MESH_PARTS = 4096;
// Bounds are worked out by posing every vertex in every frame, a few nanoseconds each. The frames of a skeletal file
// take room for their bones, not their vertices, and may take none: such a file may ask for that this many times for
// each of its bytes, or as many times as a morph model may have vertices in all its frames. Real models ask for less
// than a tenth of it.
constexpr size_t MAX_POSED_VERTICES_PER_FILE_BYTE = 64;
// A real morph model, whose frames hold its vertices, asks for less than one triangle of a frame for each byte.
constexpr size_t MAX_FRAME_TRIANGLES_PER_FILE_BYTE = 4;

// One frame at weight 1, so that posing gives the frame itself and no mixture.
model_pose_t PoseOfFrame(int frame)
{
    return {{{{frame, 1}}}};
}

// Before anything is made of the source.
void CheckBoundsCost(const model_t& model, const mesh_source_t& source)
{
    // Widened before multiplying, so that two large ints do not overflow. Up to 256 KiB of file
    // the fixed limit of 16777216 posed vertices holds; a file of 1 MiB may ask for 67108864. A
    // source that brings its own bounds is not limited here.
    const size_t posed = static_cast<size_t>(source.pose_count) * source.vertex_count();
    if (!source.bounds && posed > std::max(MAX_UNPACKED_ITEMS, MAX_POSED_VERTICES_PER_FILE_BYTE * source.file_size))
        Host_Error("%s has %i frames of %i vertices, too many to work out its bounds", model.name.c_str(),
                   source.pose_count, source.vertex_count());
}

void BuildMesh(model_t& model, mesh_source_t& source)
{
    CheckBoundsCost(model, source);
    if (source.parts.size() > MAX_MESH_PARTS)
        Host_Error("%s has too many meshes", model.name.c_str());
    for (const mesh_part_t& part : source.parts) {
        // A part without triangles may be empty, but a triangle needs some vertex for its elements
        // to name.
        if (part.triangle_count > 0 && part.vertex_count == 0)
            Host_Error("%s has triangles without vertices", model.name.c_str());
        // Elements count from the start of the whole mesh, so the permitted range begins at the
        // part's first vertex and not at zero.
        Mod_ValidateElements(source.elements_of(part), part.first_vertex, part.vertex_count);
    }

    mesh_t& mesh = model.mesh;
    mesh = Mod_AllocMeshArrays(model.pool, source.vertex_count(), source.triangle_count(), {.neighbors = true});
    std::copy(source.texcoords.begin(), source.texcoords.end(), mesh.texcoord2f.begin());
    std::copy(source.elements.begin(), source.elements.end(), mesh.elements32.begin());
    // Works from elements32, as does the search for neighbors below, so both must follow the copy
    // above.
    Mod_FillShortElements(mesh);
    if (source.neighbors.empty())
        Mod_FindTriangleNeighbors(mesh.neighbors, mesh.elements32);
    else
        std::copy(source.neighbors.begin(), source.neighbors.end(), mesh.neighbors.begin());

    model.pose_count = source.pose_count;
    model.frame_count = static_cast<int>(source.scenes.size());
    model.frame_groups = Mem_CopyArray(model.pool, source.scenes);
    // There must be at least one scene. A single scene of one frame is still; a single scene of
    // ten frames, or two scenes of one frame, is animated.
    model.is_animated = model.frame_count > 1 || source.scenes[0].frame_count > 1;
}

void BuildSurfaces(model_t& model, std::span<const mesh_part_t> parts)
{
    // Each surface points at its part's texture in the first skin frame, so the skins must have
    // been made already.
    model.surfaces = Mem_AllocArray<model_surface_t>(model.pool, parts.size());
    model.surface_count = static_cast<int>(parts.size());
    for (size_t i = 0; i < parts.size(); i++) {
        model.surfaces[i] = {
            .texture = &model.textures[i],
            .first_triangle = parts[i].first_triangle,
            .triangle_count = parts[i].triangle_count,
            .first_vertex = parts[i].first_vertex,
            .vertex_count = parts[i].vertex_count,
        };
    }
    Mod_SortSurfacesByTexture(model);
}

// Over all poses.
mesh_bounds_t Mod_Alias_CalculateBounds(const model_t& model)
{
    std::vector<vec3_t> positions(model.mesh.vertex_count);
    // With no vertex to add, the box would stay inverted.
    if (positions.empty())
        return {};

    // Starts inside out, so that the first vertex sets both of its corners.
    box_t box = box_t::inverted();
    float yaw_radius_squared = 0, radius_squared = 0;
    for (int frame = 0; frame < model.pose_count; frame++) {
        model.ops.animate_vertices(model, PoseOfFrame(frame), {.positions = positions});
        for (const vec3_t& position : positions) {
            box.add(position);
            // The yaw radius leaves out z: a vertex at (3, 4, 12) gives 5 for it and 13 for the
            // full radius. Both stay squared in the loop, so that a root is taken only once for
            // each.
            yaw_radius_squared = std::max(yaw_radius_squared, position.x * position.x + position.y * position.y);
            radius_squared = std::max(radius_squared, LengthSquared(position));
        }
    }
    return {box, std::sqrt(yaw_radius_squared), std::sqrt(radius_squared)};
}

// Once the model can be posed.
void FinishModel(model_t& model, const mesh_source_t& source, own_skins_t own_skins)
{
    const mesh_bounds_t bounds = source.bounds ? *source.bounds : Mod_Alias_CalculateBounds(model);
    Mod_SetBounds(model, bounds.box, bounds.yaw_radius, bounds.radius);
    // Skins come before surfaces, which keep pointers into the texture array.
    Mod_Alias_LoadSkins(model, source.parts, own_skins);
    BuildSurfaces(model, source.parts);

    if (model.is_animated) {
        Mod_InstallAnimatedMeshTraces(model);
    } else {
        // A still model gets a collision tree over its mesh before its traces are installed; no
        // tree is built here for an animated one, whose vertices move with the pose.
        Mod_BuildCollisionBIH(model, true);
        Mod_InstallMeshTraces(model);
    }
}

void BuildTangents(mesh_t& mesh, bool area_weighting)
{
    // Reads the mesh's normals as well as its positions, so those must be in place before the
    // call.
    Mod_BuildTangents(0, mesh.vertex_count, mesh.vertex3f, mesh.texcoord2f, mesh.normal3f, mesh.elements32,
                      mesh.svector3f, mesh.tvector3f, area_weighting);
}

// Goes backwards, so that the mesh's own arrays are left holding frame 0.
void Mod_Alias_CompileMorphTangents(model_t& model)
{
    mesh_t& mesh = model.mesh;
    // One entry for each vertex of each frame, in the order of the morph vertices.
    model.morph.texvecs = Mem_AllocArray<morph_texvec_t>(model.pool, model.morph.vertices.size());
    for (int frame = model.pose_count - 1; frame >= 0; frame--) {
        Mod_Morph_AnimateVertices(model, PoseOfFrame(frame), {mesh.vertex3f, mesh.normal3f});
        BuildTangents(mesh, Mod_SmoothsByArea());
        // Frames lie one after another: with 100 vertices, frame 2 starts at entry 200.
        const auto texvecs = model.morph.texvecs.subspan(static_cast<size_t>(frame) * mesh.vertex_count);
        for (int v = 0; v < mesh.vertex_count; v++) {
            for (int axis = 0; axis < 3; axis++) {
                // A component of 1 is stored as 127 and one of -1 as -127; saturating keeps a
                // value slightly past that from wrapping round to the other sign.
                texvecs[v].s[axis] = SaturateToInt<int8_t>(mesh.svector3f[v][axis] * INT8_MAX);
                texvecs[v].t[axis] = SaturateToInt<int8_t>(mesh.tvector3f[v][axis] * INT8_MAX);
            }
        }
    }
}

void BuildBindPose(mesh_t& mesh, const skeletal_source_t& source)
{
    std::copy(source.positions.begin(), source.positions.end(), mesh.vertex3f.begin());
    std::copy(source.normals.begin(), source.normals.end(), mesh.normal3f.begin());
    std::copy(source.svectors.begin(), source.svectors.end(), mesh.svector3f.begin());
    std::copy(source.tvectors.begin(), source.tvectors.end(), mesh.tvector3f.begin());
    // Missing normals are built before missing tangents, which depend on them. Without svectors
    // both tangent arrays are worked out anew, whatever tvectors held.
    if (source.normals.empty())
        Mod_BuildNormals(0, mesh.vertex_count, mesh.vertex3f, mesh.elements32, mesh.normal3f, true);
    if (source.svectors.empty())
        BuildTangents(mesh, true);
}

std::vector<matrix4x4_t> Mod_Skeletal_BuildBaseInverse(const skeletal_source_t& source)
{
    std::vector<matrix4x4_t> matrices;
    // Takes the first bone_count() poses, which are those of frame 0, so the source needs at least
    // one frame.
    for (int bone = 0; bone < source.bone_count(); bone++)
        matrices.push_back(Matrix4x4_FromShortPose(source.poses[bone], source.pose_scale));
    Mod_Skeletal_ConcatBones(source.bones, matrices);
    // Inverted only after the bones are joined to their parents, so that each inverse undoes the
    // whole chain and not one link of it.
    std::transform(matrices.begin(), matrices.end(), matrices.begin(), Matrix4x4_Invert_Simple);
    return matrices;
}

// A file may give its bones' bind pose apart from its frames. Skinning then starts from the vertices as stored, and
// the mesh's own arrays are posed in frame 0.
void KeepBindPoseApart(model_t& model)
{
    mesh_t& mesh = model.mesh;
    // The copies must be made before the call below overwrites the mesh's arrays. That call also
    // needs the bones, poses, inverses and blends to be stored in the model.
    model.skeletal.bind_pose = {Mem_CopyArray(model.pool, mesh.vertex3f), Mem_CopyArray(model.pool, mesh.normal3f),
                                Mem_CopyArray(model.pool, mesh.svector3f), Mem_CopyArray(model.pool, mesh.tvector3f)};
    Mod_Skeletal_PoseMesh(model, PoseOfFrame(0), {mesh.vertex3f, mesh.normal3f, mesh.svector3f, mesh.tvector3f});
}

// Vertices of one weighting share a blend; those of one bone need none.
void BuildBlends(model_t& model, const skeletal_source_t& source)
{
    std::vector<model_blend_t> blends;
    std::map<model_blend_t, size_t> numbers;
    const auto Mod_Skeletal_FindOrAddBlend = [&](const model_blend_t& blend) {
        // For a blend already known, emplace changes nothing and gives back its earlier number; a
        // new one gets the index at which it is about to be appended.
        const auto [found, is_new] = numbers.emplace(blend, blends.size());
        if (is_new)
            blends.push_back(blend);
        // Numbers below the bone count mean a single bone, and blends follow on from there. With
        // 20 bones, a vertex on bone 3 alone stores 3, the first blend is 20 and the second 21.
        return static_cast<uint32_t>(source.bones.size() + found->second);
    };

    model.skeletal.vertex_blend_index = Mem_AllocArray<uint32_t>(model.pool, source.weights.size());
    for (size_t v = 0; v < source.weights.size(); v++) {
        const model_blend_t& blend = source.weights[v];
        // Checked before the index is stored, because a bone number past the end would be read as
        // the number of a blend.
        for (size_t i = 0; i < blend.bone_count(); i++)
            if (blend.index[i] >= source.bone_count())
                Host_Error("%s has a vertex on bone %i of %i", model.name.c_str(), blend.index[i], source.bone_count());
        model.skeletal.vertex_blend_index[v] =
            blend.bone_count() == 1 ? blend.index[0] : Mod_Skeletal_FindOrAddBlend(blend);
    }
    model.skeletal.blends = Mem_CopyArray(model.pool, blends);
}

} // namespace

void mesh_source_t::read_part(std::string_view mesh_name, std::string_view shader_name, byte_reader_t st,
                              byte_reader_t triangles)
{
    // The part begins where the arrays now end; its counts are filled in below, from how far they
    // have grown.
    mesh_part_t part{mesh_name, shader_name, triangle_count(), 0, vertex_count(), 0};
    while (!st.at_end())
        texcoords.push_back(st.vec2());
    // The file counts vertices from the start of the part: after 100 earlier vertices, its 5
    // becomes 105. The range is checked later, in BuildMesh.
    while (!triangles.at_end())
        elements.push_back(static_cast<int>(triangles.u32() + part.first_vertex));
    part.triangle_count = triangle_count() - part.first_triangle;
    part.vertex_count = vertex_count() - part.first_vertex;
    parts.push_back(part);
}

void mesh_source_t::add_single_part()
{
    // Covers what has been read so far, so it is called once the vertices and elements are
    // complete.
    parts.push_back({"default", "", 0, triangle_count(), 0, vertex_count()});
}

void mesh_source_t::cover_used_vertices(mesh_part_t& part)
{
    if (part.triangle_count == 0)
        return;
    // Only ever widens a range that is already there: vertices 10 to 19 with elements using 8 to
    // 15 become 8 to 19, a count of 12. A part with no vertices yet takes the range of its
    // elements alone.
    element_range_t range = Mod_GetElementRange(elements_of(part));
    if (part.vertex_count > 0)
        range = {std::min(range.smallest, part.first_vertex),
                 std::max(range.largest, part.first_vertex + part.vertex_count - 1)};
    part.first_vertex = range.smallest;
    part.vertex_count = range.largest - range.smallest + 1;
}

void mesh_source_t::reverse_winding()
{
    // Swapping the outer corners turns 0, 1, 2 into 2, 1, 0; the middle one can stay.
    for (size_t i = 0; i < elements.size(); i += 3)
        std::swap(elements[i], elements[i + 2]);
}

bool Mod_SmoothsByArea()
{
    return Cvar_VariableValue("r_smoothnormals_areaweighting") != 0;
}

void Mod_CheckUnpackedSize(byte_reader_t& in, size_t count, size_t repeats)
{
    // Divides instead of multiplying, so that huge counts cannot overflow past the limit; zero
    // repeats are let through before the division. With 1000 repeats, up to 16777 items pass.
    in.require(repeats == 0 || count <= MAX_UNPACKED_ITEMS / repeats, "model too large");
}

void Mod_CheckFramesOfTriangles(byte_reader_t& in, size_t triangle_count, size_t frame_count)
{
    // For a size of 1000 bytes and 10 frames, 400 triangles are the most that pass.
    in.require(frame_count == 0 || triangle_count <= MAX_FRAME_TRIANGLES_PER_FILE_BYTE * in.size() / frame_count,
               "too many frames of too many triangles");
}

float Mod_ReadGroupInterval(byte_reader_t& in, int frame_count)
{
    constexpr size_t INTERVAL_SIZE = 4;
    // Takes the intervals of all frames but reads just the first: for 3 frames, 12 bytes are taken
    // and the first 4 give the result. The count must be at least one.
    return in.take(INTERVAL_SIZE * frame_count).f32();
}

void Mod_CheckVersion(const model_t& model, int version, int expected)
{
    if (version != expected)
        Host_Error("%s has wrong version number (%i should be %i)", model.name.c_str(), version, expected);
}

void Mod_BeginMeshModel(model_t& model, const char* format_name, uint32_t file_flags)
{
    model.type = MODEL_MESH;
    model.format_name = format_name;
    model.sync_type = 1;
    // The lowest byte moves to the top, the middle two stay, and the file's own top byte is
    // dropped: 0xAB123456 becomes 0x56123400.
    model.model_flags = static_cast<int>(file_flags << 24 | (file_flags & 0x00ffff00));
}

void Mod_FinishMorphModel(model_t& model, morph_source_t& source, own_skins_t own_skins)
{
    BuildMesh(model, source);
    model.morph.transforms = Mem_CopyArray(model.pool, source.transforms);
    model.morph.vertices = Mem_CopyArray(model.pool, source.vertices);
    model.ops.animate_vertices = Mod_Morph_AnimateVertices;
    // Needs the morph data stored above and the texture coordinates and elements from BuildMesh.
    Mod_Alias_CompileMorphTangents(model);
    FinishModel(model, source, own_skins);
}

void Mod_FinishSkeletalModel(model_t& model, skeletal_source_t& source)
{
    BuildMesh(model, source);
    BuildBindPose(model.mesh, source);
    BuildBlends(model, source);
    // Noted before the inverses are filled in, since afterwards the two cases look alike.
    const bool bind_pose_is_first = source.base_bone_pose_inverse.empty();
    if (bind_pose_is_first)
        source.base_bone_pose_inverse = Mod_Skeletal_BuildBaseInverse(source);

    model.skeletal.bones = Mem_CopyArray(model.pool, source.bones);
    model.skeletal.pose_scale = source.pose_scale;
    model.skeletal.poses = Mem_CopyArray(model.pool, source.poses);
    model.skeletal.base_bone_pose_inverse = Mem_CopyArray(model.pool, source.base_bone_pose_inverse);
    model.ops.animate_vertices = Mod_Skeletal_PoseMesh;
    if (!bind_pose_is_first)
        KeepBindPoseApart(model);
    // Passes no skin callback, so the skins come from skin files or else from the parts' shader
    // names.
    FinishModel(model, source, {});
}

void Mod_Alias_Init()
{
    Mod_RegisterSkeletalVariables();
    Mod_RegisterTagVariables();
}
