/*
 * Writes one shape as several skeletal formats: TSK and KVM in big-endian order, PSK for the mesh,
 * PSA for its animation, and IZM. All but PSA take joined meshes or worked-out frames from the
 * shape code, and frames[0] serves as the bind pose wherever a vertex or joint must be related to
 * a bone. Frames of all animations form one flat list, so an animation is stored as a first frame
 * and a count. Tables whose offsets or counts are known late are built in buffers of their own and
 * appended, and header fields reserved as zeros are filled in afterwards.
 */
#include "writers/models.h"

#include <stdexcept>

namespace tools {
namespace {

// Row-major 3x4 matrices.
void PutPose(output_t& out, const shape_pose_t& pose)
{
    // The inverse of a rotation is its transpose, so turning axis `row` by it gives that row of
    // the matrix. The origin's component closes the row, which makes 48 bytes a bone.
    for (const placement_t& bone : pose)
        for (int row = 0; row < 3; row++)
            out.f32(bone.rotation.inverse() * AXES[row]).f32(bone.origin[row]);
}

// Starts a chunk of a PSK or PSA file with 32 bytes. The caller must then append exactly `count`
// records of `record_size` bytes; nothing here checks it. A chunk that only marks the start of a
// file has 0 for both.
output_t& PutChunkHeader(output_t& out, std::string_view name, int record_size, size_t count)
{
    return out.name(name, 20).u32(0x1e83b9).u32(record_size).u32(count);
}

void PutBoneChunk(output_t& out, std::string_view name, const shape_t& shape)
{
    PutChunkHeader(out, name, 120, shape.bones.size());
    // 64 + 8 + 4 + 44 bytes make up the 120 of the header. A bone without a parent, -1 in the
    // shape, is written with parent 0, so the first bone names itself.
    for (const shape_bone_t& bone : shape.bones)
        out.name(bone.name, 64).zeros(8).u32(std::max(bone.parent, 0)).zeros(44);
}

// An origin and three quaternion components; the fourth is understood to be negative.
std::array<double, 6> Channels(const placement_t& bone)
{
    // A quaternion and its negative are the same rotation, so when w is positive the whole is
    // negated and w can be left out. With w 0.707 and v (0, 0, 0.707), the stored part is (0, 0,
    // -0.707).
    const xyz_t v = bone.rotation.w > 0 ? -bone.rotation.v : bone.rotation.v;
    return {bone.origin.x, bone.origin.y, bone.origin.z, v.x, v.y, v.z};
}

// Builds an IZM file, for one call of write() only, since `out` and `texts` just grow. It keeps a
// reference to the shape, which must outlive it.
class izm_writer_t {
public:
    explicit izm_writer_t(const shape_t& shape) : shape(shape), joined(JoinMeshes(shape)), frames(PoseShape(shape)) {}

    bytes_t write(izm_options_t options)
    {
        // The header takes 124 bytes, and the fields below are positions in it.
        out.name("INTERZORVAMODEL", 16).zeros(108);
        // Offset 0 in the texts is thus an empty string, and real names start at 1.
        texts.u8(0);
        put_meshes();
        put_vertex_arrays(options.normals, options.base_pose_shift);
        begin_table(56, joined.triangles.size());
        for (const auto [a, b, c] : joined.triangles)
            out.u32(a).u32(b).u32(c);
        put_joints(options.base_pose_shift);
        put_animations();
        put_frames();
        if (options.bounds) {
            // The 16-bit values of the frames may end halfway through a 4-byte word.
            out.align(4).point_here(104);
            for (const shape_frame_t& frame : frames)
                out.f32(frame.extent.mins).f32(frame.extent.maxs).f32(frame.yaw_radius).f32(frame.radius);
        }
        // The texts come last, because every put_name before this adds to them. Their length in
        // bytes serves as the count.
        begin_table(28, texts.size());
        out.append(texts.bytes).point_here(20);
        return out.bytes;
    }

private:
    // Fills in a pair of header fields, the count and right after it the table's offset. Call it
    // just before the table's first byte is written.
    void begin_table(size_t header_field, size_t count)
    {
        out.patch32(header_field, count);
        out.point_here(header_field + 4);
    }

    // Writes the offset of the name, not the name itself, and returns `out` so that the rest of
    // the record can follow.
    output_t& put_name(std::string_view name)
    {
        out.u32(texts.size());
        texts.text(name).u8(0);
        return out;
    }

    void put_meshes()
    {
        begin_table(36, shape.meshes.size());
        // Running totals give each mesh its range in the joined vertices and triangles, so the
        // meshes must be visited in the order in which JoinMeshes took them.
        size_t vertices = 0, triangles = 0;
        for (const shape_mesh_t& mesh : shape.meshes) {
            put_name(mesh.name);
            put_name(mesh.material).u32(vertices).u32(mesh.vertices.size()).u32(triangles).u32(mesh.triangles.size());
            vertices += mesh.vertices.size();
            triangles += mesh.triangles.size();
        }
    }

    void put_vertex_arrays(bool with_normals, const placement_t& shift)
    {
        output_t positions, coordinates, normals, bones, weights;
        for (size_t i = 0; const shape_vertex_t& vertex : joined.vertices) {
            positions.f32(shift * vertex.position);
            coordinates.f32(vertex.s).f32(vertex.t);
            // The normals come from the first frame, since those in `joined` may still be zero.
            // Being directions, they take only the rotation of the shift.
            normals.f32(shift.rotation * frames[0].normals[i++]);
            double total = 0; // rounding the running total makes the bytes add up to 255
            for (size_t k = 0; k < 4; k++) {
                // Exactly four pairs a vertex: missing ones become bone 0 with weight 0, and any
                // beyond the fourth are dropped, which are the lightest.
                const shape_weight_t part = k < vertex.weights.size() ? vertex.weights[k] : shape_weight_t{0, 0};
                bones.u8(part.bone);
                // Weights 0.5 and 0.5 give 128 and 255 - 128 = 127, where rounding each by itself
                // would give 256 in all.
                weights.u8(std::lround((total + part.weight) * 255) - std::lround(total * 255));
                total += part.weight;
            }
        }

        constexpr int BYTES = 1, FLOATS = 7;
        output_t table;
        // Notes where the values will start before appending them, so the records can only follow
        // the data and wait in `table`.
        const auto put_array = [&](int type, int format, int size, const output_t& values) {
            table.u32(type).u32(0).u32(format).u32(size).u32(out.size());
            out.append(values.bytes);
        };
        put_array(0, FLOATS, 3, positions);
        put_array(1, FLOATS, 2, coordinates);
        if (with_normals)
            put_array(2, FLOATS, 3, normals);
        put_array(4, BYTES, 4, bones);
        put_array(5, BYTES, 4, weights);
        // 20 bytes are the five fields of a record. The number of arrays has a field of its own,
        // because the pair at 48 holds the number of vertices and the offset of this table.
        out.patch32(44, table.size() / 20);
        begin_table(48, joined.vertices.size());
        out.append(table.bytes);
    }

    // A joint's base pose is in model space.
    void put_joints(const placement_t& shift)
    {
        // The joints get the same shift as the vertices and so still fit them. The frames are
        // stored without it, so a shift makes the base pose differ from the first frame.
        begin_table(68, shape.bones.size());
        for (size_t i = 0; const shape_bone_t& bone : shape.bones) {
            put_name(bone.name).u32(bone.parent);
            for (const double channel : Channels(shift * frames[0].absolute[i++]))
                out.f32(channel);
        }
    }

    void put_animations()
    {
        begin_table(84, shape.animations.size());
        for (size_t first = 0; const shape_animation_t& animation : shape.animations) {
            put_name(animation.name).u32(first).u32(animation.frames.size()).f32(animation.rate).u32(animation.loop);
            first += animation.frames.size();
        }
    }

    // Only the channels that change are stored for each frame.
    void put_frames()
    {
        // The loops go bone by bone and channel by channel, but the file holds all values of one
        // frame together, so each frame collects its own stream.
        std::vector<output_t> streams(frames.size());
        begin_table(76, shape.bones.size());
        for (size_t bone = 0; bone < shape.bones.size(); bone++) {
            output_t offsets, scales;
            int mask = 0;
            for (int channel = 0; channel < 6; channel++) {
                std::vector<double> values;
                for (const shape_frame_t& frame : frames)
                    values.push_back(Channels(frame.relative[bone])[channel]);
                const auto [low, high] = std::minmax_element(values.begin(), values.end());
                // Spreads the channel's range over 16 bits, to be read back as low + value * step.
                // The shoulder of ArmShape has z 0, 0 and 8 in its three frames, stored as 0, 0
                // and 65535.
                const double step = (*high - *low) / 65535;
                offsets.f32(*low);
                scales.f32(step);
                // A constant channel is given by its offset alone. Skipping it also avoids a
                // division by zero.
                if (step == 0)
                    continue;
                // Tells a reader which channels have values in the streams: if only z changes, the
                // mask is 4.
                mask |= 1 << channel;
                for (size_t frame = 0; frame < frames.size(); frame++)
                    streams[frame].u16(std::lround((values[frame] - *low) / step));
            }
            out.u32(shape.bones[bone].parent).u32(mask).append(offsets.bytes).append(scales.bytes);
        }
        out.patch32(92, frames.size());
        // The count is that of 16-bit values in one frame, the same for all frames. It is 0 when
        // nothing moves, and at least one frame must exist.
        begin_table(96, streams[0].size() / 2);
        for (const output_t& stream : streams)
            out.append(stream.bytes);
    }

    const shape_t& shape;
    const shape_mesh_t joined;
    const std::vector<shape_frame_t> frames;
    output_t out, texts;
};

} // namespace

bytes_t WriteTSK(const shape_t& shape)
{
    const shape_mesh_t joined = JoinMeshes(shape);
    const std::vector<shape_frame_t> frames = PoseShape(shape);
    const shape_bounds_t bounds = BoundsOfFrames(frames);

    // The order here is both that of the entries in the header and that of the data in the file.
    // UNUSED stays empty but keeps its entry.
    enum { SCENES, POSES, BONES, BONE_COUNTS, VERTICES, COORDINATES, RENDER_LIST, SHADERS, UNUSED, LUMPS };
    std::vector<output_t> lumps(LUMPS, output_t(std::endian::big));
    for (size_t first = 0; const shape_animation_t& animation : shape.animations) {
        // Every scene gets the bounds of the whole shape, not those of its own frames.
        lumps[SCENES].name(animation.name, 32).f32(bounds.extent.mins).f32(bounds.extent.maxs).f32(bounds.radius);
        lumps[SCENES].f32(animation.rate).u32(!animation.loop).u32(first).u32(animation.frames.size());
        first += animation.frames.size();
    }
    for (const shape_frame_t& frame : frames)
        PutPose(lumps[POSES], frame.relative);
    for (const shape_bone_t& bone : shape.bones)
        lumps[BONES].name(bone.name, 32).u32(0).u32(bone.parent);
    for (const shape_vertex_t& vertex : joined.vertices) {
        // Each vertex follows one bone, the heaviest, and its other weights are dropped. The
        // position is stored relative to that bone in the bind pose.
        const int bone = vertex.weights[0].bone;
        lumps[BONE_COUNTS].u32(1);
        lumps[VERTICES].u32(bone).f32(frames[0].absolute[bone].inverse() * vertex.position);
        lumps[COORDINATES].f32(vertex.s).f32(1 - vertex.t);
    }
    for (size_t first = 0; const shape_mesh_t& mesh : shape.meshes) {
        lumps[SHADERS].name(mesh.material, 32);
        lumps[RENDER_LIST].u32(mesh.triangles.size());
        // Indices count through all meshes, and the corners are reversed to run counterclockwise.
        // In the second mesh of ArmShape, where `first` is 8, triangle 0, 1, 3 becomes 11, 9, 8.
        for (const auto [a, b, c] : mesh.triangles)
            lumps[RENDER_LIST].u32(first + c).u32(first + b).u32(first + a);
        first += mesh.vertices.size();
    }

    output_t out(std::endian::big);
    out.text("TESSARKMODEL").u32(1).u32(0).f32(bounds.extent.mins).f32(bounds.extent.maxs).f32(bounds.radius);
    out.u32(joined.vertices.size()).u32(joined.triangles.size()).u32(shape.meshes.size());
    out.u32(shape.bones.size()).u32(shape.animations.size()).zeros(8 * LUMPS);
    // The header ends at 68 + 8 * LUMPS, so the first lump starts right behind its entries.
    for (int i = 0; i < LUMPS; i++)
        out.lump(68 + 8 * i, lumps[i].bytes);
    out.point_here(16);
    return out.bytes;
}

bytes_t WriteKVM(const shape_t& shape)
{
    const std::vector<shape_frame_t> frames = PoseShape(shape);
    const auto put_bounds = [](output_t& table, const shape_bounds_t& of) -> output_t& {
        return table.f32(of.extent.mins).f32(of.extent.maxs).f32(of.yaw_radius).f32(of.radius);
    };

    output_t out(std::endian::big), mesh_table(std::endian::big), frame_table(std::endian::big);
    put_bounds(out.name("GRIMHOLLOWMODEL", 16).u32(2).u32(0), BoundsOfFrames(frames));
    // The bones follow the 80 bytes of the header directly. The other two offsets, at 72 and 76,
    // are filled in at the end.
    out.u32(shape.bones.size()).u32(shape.meshes.size()).u32(frames.size()).zeros(12).point_here(68);
    for (const shape_bone_t& bone : shape.bones)
        out.name(bone.name, 32).u32(bone.parent).u32(0);
    // The normals of all meshes lie in one list, so this iterator is not reset between meshes and
    // must advance once a vertex, not once a weight.
    for (auto normal = frames[0].normals.begin(); const shape_mesh_t& mesh : shape.meshes) {
        mesh_table.name(mesh.material, 32).u32(mesh.vertices.size()).u32(mesh.triangles.size()).u32(out.size());
        for (const shape_vertex_t& vertex : mesh.vertices) {
            out.u32(vertex.weights.size());
            for (const auto [bone, weight] : vertex.weights) {
                // Each weight has its own copy of the vertex in the space of its bone, already
                // multiplied by the weight: x 4 with weight 0.25 is written as 1.
                const placement_t to_bone = frames[0].absolute[bone].inverse();
                out.f32(to_bone * vertex.position * weight).f32(weight);
                out.f32(to_bone.rotation * *normal * weight).u32(bone);
            }
            ++normal;
        }
        mesh_table.u32(out.size());
        for (const shape_vertex_t& vertex : mesh.vertices)
            out.f32(vertex.s).f32(vertex.t);
        mesh_table.u32(out.size()).u32(0);
        // Unlike in WriteTSK, the indices start from 0 in each mesh.
        for (const auto [a, b, c] : mesh.triangles)
            out.u32(c).u32(b).u32(a);
    }
    for (const shape_frame_t& frame : frames) {
        put_bounds(frame_table.name(frame.name, 32), frame).u32(out.size());
        PutPose(out, frame.relative);
    }
    out.point_here(72);
    out.append(mesh_table.bytes).point_here(76);
    out.append(frame_table.bytes).point_here(20);
    return out.bytes;
}

bytes_t WritePSK(const shape_t& shape)
{
    const shape_mesh_t joined = JoinMeshes(shape);
    constexpr size_t MOST_WEDGES = 65536; // a face names its wedges, and a wedge its point, in 16 bits
    if (joined.vertices.size() > MOST_WEDGES)
        throw std::runtime_error("a PSK model holds at most 65536 vertices, not " +
                                 std::to_string(joined.vertices.size()));
    output_t out, wedges, weights;
    PutChunkHeader(out, "ACTRHEAD", 0, 0);
    PutChunkHeader(out, "PNTS0000", 12, joined.vertices.size());
    // Each vertex becomes one point and one wedge with the same number, so the faces can use
    // vertex indices as they are.
    for (int point = 0; const shape_vertex_t& vertex : joined.vertices) {
        out.f32(vertex.position);
        wedges.u16(point).u16(0).f32(vertex.s).f32(vertex.t).u32(0);
        for (const auto [bone, weight] : vertex.weights)
            weights.f32(weight).u32(point).u32(bone);
        point++;
    }
    PutChunkHeader(out, "VTXW0000", 16, joined.vertices.size()).append(wedges.bytes);
    PutChunkHeader(out, "FACE0000", 12, joined.triangles.size());
    for (size_t first = 0, material = 0; const shape_mesh_t& mesh : shape.meshes) {
        // The corners keep the shape's clockwise order. The material is the number of the mesh, in
        // one byte, and matches the order of the MATT0000 records.
        for (const auto [a, b, c] : mesh.triangles)
            out.u16(first + a).u16(first + b).u16(first + c).u8(material).zeros(5);
        first += mesh.vertices.size();
        material++;
    }
    PutChunkHeader(out, "MATT0000", 88, shape.meshes.size());
    for (const shape_mesh_t& mesh : shape.meshes)
        out.name(mesh.material, 64).zeros(24);
    PutBoneChunk(out, "REFSKELT", shape);
    return PutChunkHeader(out, "RAWWEIGHTS", 12, weights.size() / 12).append(weights.bytes).bytes;
}

bytes_t WritePSA(const shape_t& shape)
{
    output_t out, keys;
    PutChunkHeader(out, "ANIMHEAD", 0, 0);
    PutBoneChunk(out, "BONENAMES", shape);
    PutChunkHeader(out, "ANIMINFO", 168, shape.animations.size());
    for (const shape_animation_t& animation : shape.animations) {
        // The record adds up to 168 bytes together with the next line.
        out.name(animation.name, 64).zeros(64).u32(shape.bones.size()).zeros(20);
        out.f32(animation.rate).zeros(8).u32(animation.frames.size());
        for (const shape_pose_t& pose : animation.frames)
            for (xyz_t signs = {1, -1, 1}; const placement_t& bone : pose) { // the first bone has signs of its own
                // The keys run by animation, frame and bone, relative to the parent. Turned 45
                // degrees about z, v is (0, 0, 0.38): the first bone keeps the z sign, and a later
                // one stores -0.38.
                keys.f32(bone.origin).f32(bone.rotation.v * signs).f32(bone.rotation.w).f32(1);
                signs = {-1, -1, -1};
            }
    }
    return PutChunkHeader(out, "ANIMKEYS", 32, keys.size() / 32).append(keys.bytes).bytes;
}

bytes_t WriteIZM(const shape_t& shape, izm_options_t options)
{
    return izm_writer_t(shape).write(options);
}

} // namespace tools
