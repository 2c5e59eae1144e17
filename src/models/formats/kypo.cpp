// KYPO and KYP2: one morph-animated mesh with byte coordinates. A file vertex becomes several vertices of the model
// where the skin has a seam.
#include "core/console.h"
#include "core/error.h"
#include "models/animation/morph.h"
#include "models/formats/mesh_formats.h"
#include "models/formats/mesh_skins.h"
#include "models/hooks.h"
#include "models/loader.h"
#include "models/maps/map_loader.h"

#include <algorithm>
#include <unordered_map>

namespace {

constexpr int KYPO_VERSION = 6, KYP2_VERSION = 8;
constexpr int COUNT_LIMIT = 65536, MAX_SKINS = 256, MAX_SKIN_IMAGES = 4096;
constexpr size_t FRAME_NAME_SIZE = 16, SKIN_NAME_SIZE = 64, VERTEX_SIZE = 4;

// Turns frames of file vertices into frames of model vertices. The normals come from the geometry as the file joins
// it, which keeps them smooth across seams.
class frame_reader_t {
public:
    // `file_vertex_of` has the file vertex of each vertex of the source, whose triangles must be complete.
    frame_reader_t(morph_source_t& source, std::vector<int> file_vertex_of, int file_vertex_count)
        : source(source), file_vertex_of(std::move(file_vertex_of)), vertices(file_vertex_count),
          positions(file_vertex_count), normals(file_vertex_count)
    {
        // `this->` matters: the parameter of the same name has been moved from and is empty by
        // now. The corners are translated once here, so triangles added to the source later would
        // not affect the normals.
        for (int element : source.elements)
            file_elements.push_back(this->file_vertex_of[element]);
    }

    // Reads one frame's vertices, builds their normals over the file's own triangles, and appends
    // a copy for each model vertex. The buffers are reused from frame to frame.
    void read(byte_reader_t& in, const morph_transform_t& transform)
    {
        // The pose count doesn't include this frame yet, hence the + 1.
        Mod_CheckUnpackedSize(in, std::max(source.vertex_count(), source.triangle_count()), source.pose_count + 1);
        Mod_CheckFramesOfTriangles(in, source.triangle_count(), source.pose_count + 1);
        for (size_t i = 0; i < vertices.size(); i++) {
            const bytes_t packed = in.bytes(VERTEX_SIZE); // the last byte is a normal's index
            vertices[i] = {packed[0], packed[1], packed[2]};
            // The scale is applied because unequal scales on the axes change the direction of a
            // normal. The translation is left out, as moving all the points alike changes none.
            positions[i] = vec3_t(basic_vec3_t<uint8_t>{packed[0], packed[1], packed[2]}) * transform.scale;
        }
        Mod_BuildNormals(0, static_cast<int>(positions.size()), positions, file_elements, normals, by_area);
        for (size_t i = 0; i < vertices.size(); i++)
            Mod_Morph_PackNormal(vertices[i], normals[i]);

        // File vertices are repeated or left out as the list says: {0, 2, 2} appends vertex 0
        // once, vertex 2 twice and vertex 1 not at all.
        for (int file_vertex : file_vertex_of)
            source.vertices.push_back(vertices[file_vertex]);
        source.transforms.push_back(transform);
        // Raised last. Mod_KYPO_Load() takes this count as the first pose of the next group.
        source.pose_count++;
    }

private:
    morph_source_t& source;
    // Asked once per model, so that all its frames are smoothed in the same way.
    const bool by_area = Mod_SmoothsByArea();
    std::vector<int> file_vertex_of, file_elements;
    std::vector<morph_vertex_t> vertices;
    std::vector<vec3_t> positions, normals;
};

struct kypo_header_t {
    morph_transform_t transform;
    int skin_count, skin_width, skin_height, vertex_count, triangle_count, frame_count, sync_type;
    uint32_t flags;
};

// A scene's first frame and frame count pick out its run of `images`. A skin with one image is a
// scene of one.
struct kypo_skins_t {
    std::vector<model_scene_t> scenes;
    std::vector<bytes_t> images;
};

kypo_header_t ReadKYPOHeader(const char* name, byte_reader_t& in)
{
    // Reads a number and accepts 0 up to, but not including, the limit: 65535 passes as a count,
    // 65536 does not.
    const auto below = [&](int limit) {
        const int value = in.i32();
        if (value < 0 || value >= limit)
            Host_Error("model %s has an invalid ##VALUE (%d exceeds %d - %d)", name, value, 0, limit);
        return value;
    };
    const morph_transform_t transform{in.vec3(), in.vec3()};
    in.skip(16); // radius and eye position
    // The fields are filled by position and read from left to right, so the order of kypo_header_t
    // is the order in the file.
    const kypo_header_t header{transform,          below(COUNT_LIMIT), below(COUNT_LIMIT),
                               below(COUNT_LIMIT), below(COUNT_LIMIT), below(COUNT_LIMIT),
                               below(COUNT_LIMIT), below(2),           in.u32()};
    in.skip(4); // size
    in.require(header.frame_count > 0, "no frames");
    // A model without triangles may lack vertices, but triangles need some to refer to.
    in.require(header.vertex_count > 0 || header.triangle_count == 0, "no vertices");
    return header;
}

// What precedes the frames or images of a scene: nothing but its kind for a single one.
model_scene_t ReadKYPOScene(const char* name, byte_reader_t& in, int first_frame, size_t bounds_size)
{
    model_scene_t scene = Mod_MakeScene("", first_frame);
    // A zero kind means a single frame or image with nothing more to read, so the scene keeps the
    // count and the rate that Mod_MakeScene() gave it.
    if (in.i32() == 0)
        return scene;

    // A group has a 4-byte interval for each member, so 400 remaining bytes can't belong to more
    // than 100 members.
    scene.frame_count = in.count(in.remaining() / 4);
    in.require(scene.frame_count > 0, "empty group");
    // Groups of frames have bounds here and groups of skins have none, so the caller passes 8 or
    // 0.
    in.skip(bounds_size);
    // An interval of 0.05 seconds becomes a rate of 20. One that is too small, or not a number,
    // fails the comparison and leaves the scene's initial rate.
    const float interval = Mod_ReadGroupInterval(in, scene.frame_count);
    if (interval >= MIN_GROUP_INTERVAL)
        scene.frame_rate = 1 / interval;
    else
        Con_Printf("%s has an invalid interval %f, changing to 0.1\n", name, interval);
    return scene;
}

kypo_skins_t ReadKYPOSkins(const char* name, byte_reader_t& in, const kypo_header_t& header)
{
    kypo_skins_t skins;
    for (int i = 0; i < header.skin_count; i++) {
        // The number of images so far is the new scene's first image, so it is taken before any of
        // its own are added.
        model_scene_t& scene =
            skins.scenes.emplace_back(ReadKYPOScene(name, in, static_cast<int>(skins.images.size()), 0));
        scene.name.appendf("skin %i", i);
        // Written as a subtraction so that a large count can't overflow a sum. The scenes before
        // this one passed the same check, so the right side is never negative.
        in.require(scene.frame_count <= MAX_SKIN_IMAGES - scene.first_frame, "too many skins");
        // The cast comes before the multiplication, as 65535 * 65535 doesn't fit in an int.
        for (int image = 0; image < scene.frame_count; image++)
            skins.images.push_back(in.bytes(static_cast<size_t>(header.skin_width) * header.skin_height));
    }
    return skins;
}

// Each file vertex's place on the skin, and whether it lies on the seam between the front half and the back.
struct skin_vertices_t {
    std::vector<bool> on_seam;
    std::vector<vec2_t> texcoords;
};

skin_vertices_t ReadSkinVertices(byte_reader_t& in, const kypo_header_t& header)
{
    skin_vertices_t vertices;
    for (int i = 0; i < header.vertex_count; i++) {
        vertices.on_seam.push_back(in.i32() != 0);
        // The half moves the coordinate to the middle of its pixel: 0 on a skin 64 wide gives 0.5
        // / 64. Taking at least 1 avoids a division by zero for a skin without size.
        vertices.texcoords.push_back(
            {(in.i32() + 0.5f) / std::max(header.skin_width, 1), (in.i32() + 0.5f) / std::max(header.skin_height, 1)});
    }
    return vertices;
}

// The triangles' corners, by file vertex, into the source. Gives for each triangle whether it faces back.
std::vector<bool> ReadTriangles(morph_source_t& source, byte_reader_t& in, const kypo_header_t& header)
{
    std::vector<bool> faces_back;
    for (int i = 0; i < header.triangle_count; i++) {
        // Zero marks a triangle that faces back, and any other value one that faces front.
        faces_back.push_back(in.i32() == 0);
        source.elements.insert(source.elements.end(), {in.i32(), in.i32(), in.i32()});
    }
    // Checked now, while the numbers still mean file vertices: UseSeamCopies() indexes `on_seam`
    // with them, and then raises some past the vertex count.
    Mod_ValidateElements(source.elements, 0, header.vertex_count);
    return faces_back;
}

// A back triangle's seam corner becomes the seam vertex's copy, numbered after all the file vertices.
void UseSeamCopies(std::span<int> elements, const std::vector<bool>& faces_back, const std::vector<bool>& on_seam)
{
    const int count = static_cast<int>(on_seam.size());
    for (size_t i = 0; i < elements.size(); i++) {
        // Three corners in a row belong to triangle i / 3. With 100 file vertices, corner 7 of a
        // back triangle becomes 107 if vertex 7 is on the seam, and stays 7 if not.
        if (faces_back[i / 3] && on_seam[elements[i]])
            elements[i] += count;
    }
}

// The vertices and copies that a triangle uses become the source's, in order; the copies' half of the skin is the
// right one. Gives each vertex's file vertex.
std::vector<int> KeepUsedVertices(morph_source_t& source, const std::vector<vec2_t>& texcoords)
{
    const int count = static_cast<int>(texcoords.size());
    constexpr int UNUSED = -1;
    std::vector<int> numbers(2 * count, UNUSED); // of the file vertices, and then of their copies
    // Zero only marks the entry as used. The loop below replaces it with the real number.
    for (const int element : source.elements)
        numbers[element] = 0;

    std::vector<int> file_vertex_of;
    for (int i = 0; i < 2 * count; i++) {
        if (numbers[i] == UNUSED)
            continue;
        // The number is taken before the vertex's texture coordinate is added. With 100 file
        // vertices of which 3 and 107 are used, they become 0 and 1, with file vertices 3 and 7.
        numbers[i] = source.vertex_count();
        file_vertex_of.push_back(i % count);
        source.texcoords.push_back(texcoords[i % count] + vec2_t{i < count ? 0 : 0.5f, 0});
    }
    // The corners change only after all the numbers are final, since the passes above still look
    // them up by the old ones.
    for (int& element : source.elements)
        element = numbers[element];
    return file_vertex_of;
}

// Triangles that face back use a copy of each seam vertex, half the skin to the right. Gives each vertex's file vertex.
std::vector<int> ReadKYPOMesh(morph_source_t& source, byte_reader_t& in, const kypo_header_t& header)
{
    // Skin vertices come before triangles in the file and both are read from the same reader, so
    // these two calls can't change places.
    const skin_vertices_t vertices = ReadSkinVertices(in, header);
    const std::vector<bool> faces_back = ReadTriangles(source, in, header);
    UseSeamCopies(source.elements, faces_back, vertices.on_seam);
    return KeepUsedVertices(source, vertices.texcoords);
}

// A texture found under the name is preferred, and the pixels from the file are converted only if
// there is none. Empty pixels give a null skin frame.
void SetupEmbeddedSkin(model_t& model, texture_t& texture, zstring_t name, bytes_t pixels, const kypo_header_t& header)
{
    if (Mod_Alias_TextureFromName(model, texture, name, false))
        return;
    const bool glow = Cvar_VariableValue("r_fullbrights", 1) != 0;
    Mod_Alias_TextureFromSkinFrame(
        texture, pixels.empty() ? nullptr
                                : model_hooks.skin_from_indices(name, Mod_Alias_EmbeddedSkinFlags(), true, glow, pixels,
                                                                header.skin_width, header.skin_height));
}

// Image files may replace the model's own skins, and continue their numbering.
void SetupKYPOSkins(model_t& model, const kypo_header_t& header, kypo_skins_t skins)
{
    const char* name = model.name.c_str();
    std::vector<skin_frame_t*> extra;
    const auto add_extra = [&](std::string_view scene_name, skin_frame_t* skin) {
        // The scene starts after the embedded images and the extra ones found earlier, so its
        // number is worked out before the skin is added.
        skins.scenes.push_back(Mod_MakeScene(scene_name, static_cast<int>(skins.images.size() + extra.size())));
        extra.push_back(skin);
    };
    while (extra.size() < MAX_SKIN_IMAGES) {
        // The number is that of the next scene. With two embedded skins the first name tried ends
        // in _2, and the search stops at the first number without an image.
        const std::string image = COM_Format("%s_%i", name, static_cast<int>(skins.scenes.size()));
        skin_frame_t* skin = model_hooks.skin_from_files(image, Mod_Alias_SkinFlags(), false);
        if (!skin)
            break;
        add_extra(image, skin);
    }
    // Makes sure that there is at least one scene, with a null skin frame behind it.
    if (skins.scenes.empty())
        add_extra("", nullptr);

    // The textures are allocated once the list of scenes is complete, because the loops below
    // index them by image number.
    Mod_Alias_AllocSkins(model, skins.scenes);
    // Only the first skin_count scenes have pixels in `skins.images`. Those added above are set up
    // from `extra` in the last loop.
    for (int skin = 0; skin < header.skin_count; skin++) {
        const model_scene_t& scene = skins.scenes[skin];
        for (int i = 0; i < scene.frame_count; i++)
            SetupEmbeddedSkin(model, model.textures[scene.first_frame + i],
                              Mod_EmbeddedImageName(model, skin, i, scene.frame_count),
                              skins.images[scene.first_frame + i], header);
    }
    // The extra images follow the embedded ones: after 3 embedded images, extra[0] goes to texture
    // 3.
    for (size_t i = 0; i < extra.size(); i++)
        Mod_Alias_TextureFromSkinFrame(model.textures[skins.images.size() + i], extra[i]);
}

struct kyp2_header_t {
    int skin_width, skin_height, frame_size;
    int skin_count, vertex_count, texcoord_count, triangle_count, command_count, frame_count;
    int skins_offset, texcoords_offset, triangles_offset, frames_offset, commands_offset, end_offset;
};

kyp2_header_t ReadKYP2Header(const char* name, byte_reader_t& in)
{
    // Fifteen numbers in file order, matched to the fields by position. Moving a field of
    // kyp2_header_t would mix up the values.
    const kyp2_header_t header{in.i32(), in.i32(), in.i32(), in.i32(), in.i32(), in.i32(), in.i32(), in.i32(),
                               in.i32(), in.i32(), in.i32(), in.i32(), in.i32(), in.i32(), in.i32()};
    // Both ends are allowed here, so 65536 vertices pass, unlike in ReadKYPOHeader(). A 16-bit
    // index still reaches the last of them.
    const auto check_count = [&](const char* what, int count, int least, int most) {
        if (count < least || count > most)
            Host_Error("%s has invalid number of %s: %i", name, what, count);
    };
    check_count("triangles", header.triangle_count, 1, COUNT_LIMIT);
    check_count("vertices", header.vertex_count, 1, COUNT_LIMIT);
    check_count("frames", header.frame_count, 1, COUNT_LIMIT);
    check_count("skins", header.skin_count, 0, MAX_SKINS);

    // Offsets are held against the end that the header itself gives. The skins' offset matters
    // only if there are skins.
    const auto inside = [&](int offset) { return offset >= 1 && offset < header.end_offset; };
    if ((header.skin_count > 0 && !inside(header.skins_offset)) || !inside(header.texcoords_offset) ||
        !inside(header.triangles_offset) || !inside(header.frames_offset) || !inside(header.commands_offset))
        Host_Error("%s is not a valid model", name);
    return header;
}

vec2_t ReadKYP2Texcoord(const char* name, byte_reader_t in, const kyp2_header_t& header, int vertex,
                        repeated_fault_t& faults)
{
    const int s = in.i16(), t = in.i16();
    // Passing this check also proves the width and the height positive, so the divisions can't be
    // by zero. Unlike KYPO's, these coordinates get no half pixel.
    if (s >= 0 && t >= 0 && s < header.skin_width && t < header.skin_height)
        return {static_cast<float>(s) / header.skin_width, static_cast<float>(t) / header.skin_height};
    if (faults.print_next())
        Con_Printf("%s has an invalid skin coordinate (%i %i) on vert %i, changing to 0 0\n", name, s, t, vertex);
    return {};
}

// Each pair of a file vertex and a texture coordinate is a vertex. Gives each vertex's file vertex. Of the faults of
// each kind, of which there may be hundreds of thousands, the first few are reported.
std::vector<int> ReadKYP2Mesh(const char* name, morph_source_t& source, byte_reader_t& in, const kyp2_header_t& header)
{
    // A triangle is six 16-bit numbers: three vertex indices, then three texture coordinate
    // indices.
    byte_reader_t triangles = in.records(header.triangles_offset, header.triangle_count, 12);
    byte_reader_t texcoords = in.slice(header.texcoords_offset);
    std::vector<int> file_vertex_of;
    // The key has the file vertex in its upper 16 bits and the texture coordinate in its lower 16:
    // vertex 2 with coordinate 5 is 2 * 65536 + 5 = 131077.
    std::unordered_map<uint32_t, int> numbers;
    repeated_fault_t index_faults("triangle corners have invalid indices");
    repeated_fault_t texcoord_faults("vertices have invalid skin coordinates");

    for (int triangle = 0; triangle < header.triangle_count; triangle++) {
        const auto index_below = [&](byte_reader_t& indices, int count, const char* what) -> uint32_t {
            const int index = indices.u16();
            if (index < count)
                return index;
            if (index_faults.print_next())
                Con_Printf("%s has an invalid %s index (%i) on triangle %i, resetting to 0\n", name, what, index,
                           triangle);
            return 0;
        };
        // Two readers, because a corner's two indices lie 6 bytes apart and are taken in step.
        byte_reader_t xyz_indices = triangles.take(6), st_indices = triangles.take(6);
        for (int corner = 0; corner < 3; corner++) {
            const uint32_t xyz = index_below(xyz_indices, header.vertex_count, "xyz");
            const uint32_t st = index_below(st_indices, header.texcoord_count, "st");
            // The number offered is used only if the pair is new. Otherwise `found` is the earlier
            // entry: corners (2, 5), (3, 5), (2, 5) get vertices 0, 1, 0.
            const auto [found, is_new] = numbers.emplace(xyz << 16 | st, source.vertex_count());
            if (is_new) {
                // Both lists grow together for a new pair, so a vertex has the same index in each,
                // and the next new pair gets the next number.
                file_vertex_of.push_back(static_cast<int>(xyz));
                source.texcoords.push_back(
                    ReadKYP2Texcoord(name, texcoords.slice(4 * st), header, found->second, texcoord_faults));
            }
            source.elements.push_back(found->second);
        }
    }
    return file_vertex_of;
}

void SetupKYP2Skins(model_t& model, byte_reader_t& in, const kyp2_header_t& header)
{
    // A model without skins still gets one texture, which is set up with a null skin frame.
    Mod_Alias_AllocSkins(model, std::max(header.skin_count, 1));
    if (header.skin_count == 0) {
        Mod_Alias_TextureFromSkinFrame(model.textures[0], nullptr);
        return;
    }
    // The reader was left after the last frame, so it has to go to the names, which then follow
    // one another, one per texture.
    in.seek(header.skins_offset);
    for (texture_t& texture : model.textures)
        Mod_Alias_TextureFromName(model, texture, in.text(SKIN_NAME_SIZE), true);
}

} // namespace

// The file has no offsets: skins, skin vertices, triangles and frames follow the header directly,
// and each step starts where the one before stopped. A step that reads too much or too little
// spoils all the later ones.
void Mod_KYPO_Load(model_t& model, bytes_t file)
{
    const char* name = model.name.c_str();
    byte_reader_t in(file, name);
    in.skip(4); // magic
    Mod_CheckVersion(model, in.i32(), KYPO_VERSION);
    const kypo_header_t header = ReadKYPOHeader(name, in);
    Mod_BeginMeshModel(model, "MDL", header.flags);
    model.sync_type = header.sync_type;

    const kypo_skins_t skins = ReadKYPOSkins(name, in, header);
    morph_source_t source;
    // ReadKYPOMesh() is an argument, so it has filled the source's triangles before the
    // constructor starts to use them. `frames` refers to `source`, which has to outlive it.
    frame_reader_t frames(source, ReadKYPOMesh(source, in, header), header.vertex_count);
    constexpr size_t BOUNDS_SIZE = 2 * VERTEX_SIZE;
    // The count is of groups, and a group of several frames adds more than one pose, so the first
    // pose comes from the source and not from `group`.
    for (int group = 0; group < header.frame_count; group++) {
        model_scene_t& scene = source.scenes.emplace_back(ReadKYPOScene(name, in, source.pose_count, BOUNDS_SIZE));
        for (int i = 0; i < scene.frame_count; i++) {
            // Each frame has its own bounds, besides those of its group, which ReadKYPOScene() has
            // skipped.
            in.skip(BOUNDS_SIZE);
            const std::string_view frame_name = in.text(FRAME_NAME_SIZE);
            // A group has no name in the file, so it takes that of its first frame. The other
            // names are read only to get past them.
            if (i == 0)
                scene.name = frame_name;
            frames.read(in, header.transform);
        }
    }
    source.add_single_part();
    // The skins were read early because of their place in the file, but are set up only in this
    // callback, which uses the locals by reference.
    Mod_FinishMorphModel(model, source, [&] { SetupKYPOSkins(model, header, skins); });
}

// Unlike KYPO, this format gives offsets, so the mesh, the frames and the skins are each found by
// their own and needn't be read in file order.
void Mod_KYP2_Load(model_t& model, bytes_t file)
{
    const char* name = model.name.c_str();
    byte_reader_t in(file, name);
    in.skip(4); // magic
    Mod_CheckVersion(model, in.i32(), KYP2_VERSION);
    const kyp2_header_t header = ReadKYP2Header(name, in);
    Mod_BeginMeshModel(model, "MD2");

    morph_source_t source;
    frame_reader_t frames(source, ReadKYP2Mesh(name, source, in, header), header.vertex_count);
    in.seek(header.frames_offset);
    for (int frame = 0; frame < header.frame_count; frame++) {
        // Each frame has its own scale and translation, where KYPO has one pair for the whole
        // model. The frame's name follows them, and then its vertices.
        const morph_transform_t transform{in.vec3(), in.vec3()};
        source.scenes.push_back(Mod_MakeScene(in.text(FRAME_NAME_SIZE), frame));
        frames.read(in, transform);
    }
    source.add_single_part();
    Mod_FinishMorphModel(model, source, [&] { SetupKYP2Skins(model, in, header); });
}
