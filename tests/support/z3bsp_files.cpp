#include "support/z3bsp_files.h"

#include "core/bytes.h"

#include <bit>

namespace test {

namespace {

// After the magic and the version, each lump's offset and length.
constexpr size_t DIRECTORY = 8, VERTEX_LUMP = 10, FACE_LUMP = 13;
// A face record, with its type, first vertex, vertex count and patch width at these offsets; a vertex record, which
// starts with its position.
constexpr size_t FACE_SIZE = 104, FACE_TYPE = 8, FACE_FIRST_VERTEX = 12, FACE_VERTEX_COUNT = 16, FACE_WIDTH = 96;
constexpr size_t VERTEX_SIZE = 44;
constexpr int32_t PATCH = 2;

size_t Word(const std::vector<uint8_t>& file, size_t at)
{
    return static_cast<uint32_t>(COM_GetLittleLong(&file[at]));
}

} // namespace

std::vector<uint8_t> WithCopiesOfLastPatch(std::vector<uint8_t> file, int copies, const patch_point_place_t& place)
{
    const size_t faces = DIRECTORY + 8 * FACE_LUMP, vertices = Word(file, DIRECTORY + 8 * VERTEX_LUMP);
    const size_t start = Word(file, faces), length = Word(file, faces + 4);
    size_t last = start + length - FACE_SIZE;
    while (COM_GetLittleLong(&file[last + FACE_TYPE]) != PATCH)
        last -= FACE_SIZE;

    const size_t first_vertex = Word(file, last + FACE_FIRST_VERTEX), count = Word(file, last + FACE_VERTEX_COUNT);
    const size_t width = Word(file, last + FACE_WIDTH);
    for (size_t i = 0; place && i < count; i++) {
        uint8_t* position = &file[vertices + VERTEX_SIZE * (first_vertex + i)];
        vec3_t point;
        for (int axis = 0; axis < 3; axis++)
            point[axis] = std::bit_cast<float>(COM_GetLittleLong(position + 4 * axis));
        point = place(static_cast<int>(i % width), static_cast<int>(i / width), point);
        for (int axis = 0; axis < 3; axis++)
            COM_PutLittleLong(position + 4 * axis, std::bit_cast<uint32_t>(point[axis]));
    }

    // The new lump goes at the end of the file.
    const std::vector<uint8_t> record(file.begin() + last, file.begin() + last + FACE_SIZE);
    const std::vector<uint8_t> lump(file.begin() + start, file.begin() + start + length);
    COM_PutLittleLong(&file[faces], static_cast<uint32_t>(file.size()));
    COM_PutLittleLong(&file[faces + 4], static_cast<uint32_t>(length + FACE_SIZE * copies));
    file.insert(file.end(), lump.begin(), lump.end());
    for (int i = 0; i < copies; i++)
        file.insert(file.end(), record.begin(), record.end());
    return file;
}

} // namespace test
