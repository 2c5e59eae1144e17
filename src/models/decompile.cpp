#include "models/decompile.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/math/angles.h"
#include "core/text/file_name.h"
#include "fs/file.h"
#include "models/animation/frame_blend.h"
#include "models/model.h"

#include <algorithm>

namespace {

// Also bounds the search in WriteMaterials, which goes through the whole list for each surface.
constexpr size_t MAX_MATERIALS = 256;

bool IsControl(char c)
{
    // The cast matters where char is signed: byte 0xE9 would be -23, less than a space, and
    // letters outside ASCII would be taken for control characters. As unsigned it is 233 and
    // passes.
    return static_cast<unsigned char>(c) < ' ' || c == '\x7f';
}

// The names come from the model's file: none may break a line of what is written, nor end a quoted name.
std::string OnOneLine(std::string_view name, bool quoted = false)
{
    std::string line(name);
    std::replace_if(
        line.begin(), line.end(), [&](char c) { return IsControl(c) || (quoted && c == '"'); }, '_');
    return line;
}

std::string MaterialName(const model_surface_t& surface)
{
    // The library, the OBJ's usemtl lines and the SMD triangles all take their names from here, so
    // that they match.
    return !surface.texture || surface.texture->name.empty() ? "default" : OnOneLine(surface.texture->name.view());
}

// Gives how many materials it lists.
int WriteMaterials(const model_t& model, const std::string& file_name)
{
    std::string text = COM_Format("# mtllib for %s exported by grimhollow engine\n", file_name.c_str());
    std::vector<std::string> listed;
    for (const model_surface_t& surface : model.own_surfaces()) {
        const std::string name = MaterialName(surface);
        if (listed.size() == MAX_MATERIALS || std::find(listed.begin(), listed.end(), name) != listed.end())
            continue;
        listed.push_back(name);
        // The texture file is the name with .tga added unless it has that already: "wall" and
        // "wall.tga" both give "wall.tga".
        text += COM_Format("newmtl %s\nNs 96.078431\nKa 0 0 0\nKd 0.64 0.64 0.64\nKs 0.5 0.5 0.5\nNi 1\nd 1\nillum 2\n"
                           "map_Kd %s%s\n\n",
                           name.c_str(), name.c_str(), Contains(name, ".tga") ? "" : ".tga");
    }
    FS_WriteFile(file_name, text);
    return static_cast<int>(listed.size());
}

// OBJ has y up, and its triangles wind the other way. A submodel shares its map's vertices but has faces of its own.
void WriteOBJ(const model_t& model, const std::string& base)
{
    const std::string file_name = base + ".obj", library_name = base + ".mtl";
    const int material_count = WriteMaterials(model, library_name);

    // Counted in a pass of its own, as the totals go into the header ahead of the vertices.
    int vertex_count = 0, face_count = 0;
    for (const model_surface_t& surface : model.own_surfaces()) {
        vertex_count += surface.vertex_count;
        face_count += surface.triangle_count;
    }
    const int surface_count = model.surface_count;
    std::string text =
        COM_Format("# model exported from %s by grimhollow engine\n# %i vertices, %i faces, %i surfaces\nmtllib %s\n",
                   model.name.c_str(), vertex_count, face_count, surface_count, library_name.c_str());

    const mesh_t& mesh = model.mesh;
    // Every vertex of the mesh is written, even for a submodel that uses few of them, so that the
    // elements can be used as they are, without renumbering.
    for (int i = 0; i < mesh.vertex_count; i++) {
        const vec3_t position = mesh.vertex3f[i], normal = mesh.normal3f[i];
        // The point (1, 2, 3) becomes (1, 3, -2), and a texture coordinate of 0.25 down becomes
        // 0.75 up. This change of axes is a rotation and leaves the winding alone; the faces below
        // have to turn it.
        text += COM_Format("v %f %f %f\nvn %f %f %f\nvt %f %f\n", position.x, position.z, -position.y, normal.x,
                           normal.z, -normal.y, mesh.texcoord2f[i].x, 1 - mesh.texcoord2f[i].y);
    }
    for (const model_surface_t& surface : model.own_surfaces()) {
        text += COM_Format("usemtl %s\n", MaterialName(surface).c_str());
        const std::span<const int> elements = surface.elements(mesh);
        for (size_t i = 0; i < elements.size(); i += 3) {
            // OBJ counts from 1, and each vertex wrote one position, one normal and one texture
            // coordinate, so one number serves for all three. Triangle 0, 1, 2 is written as 1, 3,
            // 2.
            const int a = elements[i] + 1, b = elements[i + 1] + 1, c = elements[i + 2] + 1;
            text += COM_Format("f %i/%i/%i %i/%i/%i %i/%i/%i\n", a, a, a, c, c, c, b, b, b);
        }
    }
    if (FS_WriteFile(file_name, text))
        Con_Printf("Wrote %s (%i bytes, %i vertices, %i faces, %i surfaces with %i distinct textures)\n",
                   file_name.c_str(), static_cast<int>(text.size()), vertex_count, face_count, surface_count,
                   material_count);
}

std::string SMDBoneLine(int bone, const matrix4x4_t& matrix)
{
    const matrix_vectors_t vectors = Matrix4x4_ToVectors(matrix);
    const vec3_t angles = Math_AnglesFromVectors(vectors.forward, vectors.up);
    // Takes the index of an angle, not the angle. From 180 degrees up it goes round to the
    // negative side: 270 becomes -90, written as -1.570796.
    const auto radians = [&](int angle) {
        return (angles[angle] >= 180 ? angles[angle] - 360 : angles[angle]) * DEG_TO_RAD;
    };
    return COM_Format("%3i %f %f %f %f %f %f\n", bone, vectors.origin.x, vectors.origin.y, vectors.origin.z,
                      radians(ROLL), radians(PITCH), radians(YAW));
}

std::string SMDSkeleton(const model_skeletal_t& skeletal, const model_scene_t& scene)
{
    std::string text = "version 1\nnodes\n";
    for (int bone = 0; bone < skeletal.bone_count(); bone++)
        text += COM_Format("%3i \"%s\" %3i\n", bone, OnOneLine(skeletal.bones[bone].name.view(), true).c_str(),
                           skeletal.bones[bone].parent);
    text += "end\nskeleton\n";
    for (int frame = 0; frame < scene.frame_count; frame++) {
        text += COM_Format("time %i\n", frame);
        // Times count from 0 in each file, while poses are numbered through the whole model: time
        // 0 of a scene that starts at frame 10 reads pose 10. The bone's matrix is written without
        // its parent's, as SMD places a bone relative to its parent.
        const auto poses = Mod_FrameOf(skeletal.poses, skeletal.bones.size(), scene.first_frame + frame);
        for (int bone = 0; bone < skeletal.bone_count(); bone++)
            text += SMDBoneLine(bone, Matrix4x4_FromShortPose(poses[bone], skeletal.pose_scale));
    }
    return text + "end\n";
}

std::string SMDCornerLine(const model_t& model, int vertex)
{
    const int index = static_cast<int>(model.skeletal.vertex_blend_index[vertex]),
              bone_count = model.skeletal.bone_count();
    // An index below the bone count is a single bone; the rest count on into the blends. With 30
    // bones, 12 is bone 12 and 34 is blend 4.
    const model_blend_t* blend = index >= bone_count ? &model.skeletal.blends[index - bone_count] : nullptr;
    const vec3_t position = model.mesh.vertex3f[vertex], normal = model.mesh.normal3f[vertex];
    const vec2_t texcoord = model.mesh.texcoord2f[vertex];

    // The first number is the one bone that a reader without support for weights uses; for a blend
    // it is the first of its bones. The full list follows, with influences of 0 to 255 scaled to 0
    // to 1.
    std::string line = COM_Format("%3i %f %f %f %f %f %f %f %f", blend ? blend->index[0] : index, position.x,
                                  position.y, position.z, normal.x, normal.y, normal.z, texcoord.x, 1 - texcoord.y);
    if (blend) {
        line += COM_Format(" %zu", blend->bone_count());
        for (size_t i = 0; i < blend->bone_count(); i++)
            line += COM_Format(" %i %f", blend->index[i], blend->influence[i] / 255.0);
    }
    return line + "\n";
}

std::string SMDTriangles(const model_t& model)
{
    std::string text = "triangles\n";
    for (const model_surface_t& surface : model.own_surfaces()) {
        const std::string material = MaterialName(surface);
        const std::span<const int> elements = surface.elements(model.mesh);
        for (size_t i = 0; i < elements.size(); i += 3) {
            text += material + '\n';
            // Goes from the last corner to the first, which turns the winding: elements 4, 5, 6
            // come out as 6, 5, 4. The test comes before the decrement, so the unsigned counter
            // still reaches corner 0.
            for (size_t corner = 3; corner-- > 0;)
                text += SMDCornerLine(model, elements[i + corner]);
        }
    }
    return text + "end\n";
}

void WriteSMD(const model_t& model, const std::string& file_name, const model_scene_t& scene, bool with_triangles)
{
    const std::string text = SMDSkeleton(model.skeletal, scene) + (with_triangles ? SMDTriangles(model) : "");
    if (FS_WriteFile(file_name, text))
        Con_Printf("Wrote %s (%i bytes, %i nodes, %i frames, %i triangles)\n", file_name.c_str(),
                   static_cast<int>(text.size()), model.skeletal.bone_count(), scene.frame_count,
                   with_triangles ? model.mesh.triangle_count : 0);
}

// "run12" and "run_12" both give "run". One underscore at most is taken, and a name of digits
// alone comes out empty.
std::string_view WithoutFrameNumber(std::string_view name)
{
    while (!name.empty() && IsDigit(name.back()))
        name.remove_suffix(1);
    if (name.ends_with('_'))
        name.remove_suffix(1);
    return name;
}

// Single frames named like "run1", "run2" are joined into one animation.
std::vector<model_scene_t> FindAnimations(const model_t& model)
{
    std::vector<model_scene_t> animations;
    const std::span<const model_scene_t> groups = model.frame_groups;
    // The loop head has no step because the body moves the iterator, past one group or past a
    // whole run of single frames.
    for (auto group = groups.begin(); group != groups.end();) {
        model_scene_t& animation = animations.emplace_back(*group++);
        if (animation.frame_count < 2) {
            animation.name = WithoutFrameNumber(animation.name.view());
            group = std::find_if(group, groups.end(), [&](const model_scene_t& next) {
                return next.frame_count >= 2 || animation.name != WithoutFrameNumber(next.name.view());
            });
            // The run lasts to the first frame of the group that ended it, or to the last pose.
            // Single frames at 5, 6 and 7 before a group that starts at 8 give 8 - 5 = 3 frames,
            // at least 1 in any case. Rate and loop stay those of the first frame.
            const int end = group == groups.end() ? model.pose_count : group->first_frame;
            animation.frame_count = std::max(end - animation.first_frame, 1);
        }
        // The name comes from the model's file, and must not choose the directory nor break a line.
        std::replace_if(
            animation.name.begin(), animation.name.end(),
            [](char c) { return c == '/' || c == '\\' || c == ':' || IsControl(c); }, '_');
    }
    return animations;
}

void WriteSkeletalSources(const model_t& model, const std::string& base)
{
    WriteSMD(model, base + "/ref1.smd", {}, true);

    // Both scripts list the same scenes and differ only in their headers, so the lines are
    // gathered once.
    std::string scenes, frame_groups;
    for (const model_scene_t& animation : FindAnimations(model)) {
        const char* name = animation.name.c_str();
        WriteSMD(model, COM_Format("%s/%s.smd", base.c_str(), name), animation, false);
        scenes += COM_Format("scene %s.smd fps %g %s\n", name, animation.frame_rate, animation.loop ? "" : " noloop");
        frame_groups += COM_Format("%d %d %f %d // %s\n", animation.first_frame, animation.frame_count,
                                   animation.frame_rate, animation.loop, name);
    }
    FS_WriteFile(base + "/out_tsk.txt", "output out.tsk\nscale 1\norigin 0 0 0\nmesh ref1.smd\n" + scenes);
    FS_WriteFile(base + "/out_kvm.txt", "outputdir .\nmodel out\nscale 1\norigin 0 0 0\nscene ref1.smd\n" + scenes);
    FS_WriteFile(base + ".framegroups", frame_groups);
}

} // namespace

void Mod_Decompile_f()
{
    if (Cmd_Argc() != 2 || Cmd_Argv(1).empty()) {
        Con_Print("usage: modeldecompile <filename>\n");
        return;
    }

    const model_t& model = *Mod_LoadModel(Mod_ForCommandArgument(Cmd_Argv(1)), false, true);
    const auto own_surfaces = model.own_surfaces();
    const bool has_faces = std::any_of(own_surfaces.begin(), own_surfaces.end(),
                                       [](const model_surface_t& surface) { return surface.triangle_count > 0; });
    if (!has_faces) {
        Con_Print("Empty model (or sprite)\n");
        return;
    }

    const std::string directory = model.parent ? FS_StripExtension(model.parent->name.view()) + "/" : "";
    const std::string base = directory + FS_StripExtension(model.name.view()) + "_decompiled";
    WriteOBJ(model, base);
    if (!model.skeletal.bones.empty())
        WriteSkeletalSources(model, base);
}
