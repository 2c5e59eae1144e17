// WAL textures: mip levels of indices into the game palette, of which only the first is read.
#include "core/byte_reader.h"
#include "core/console.h"
#include "fs/images/allocate.h"
#include "fs/images/formats.h"
#include "fs/images/palette.h"

namespace {

constexpr size_t WAL_HEADER_SIZE = 100;
constexpr size_t WAL_NAME_SIZE = 32;

} // namespace

std::optional<image_t> LoadWAL(bytes_t file)
{
    // Two readers share the file: `header` covers the first 100 bytes, while `in` seeks over the
    // whole of it.
    byte_reader_t in(file);
    byte_reader_t header = in.take(WAL_HEADER_SIZE);
    header.skip(WAL_NAME_SIZE);
    const int width = header.i32();
    const int height = header.i32();
    // A file shorter than its header gets no message about its size here; it falls through to the
    // test below, which calls the file invalid.
    if (in.ok() && (!Image_IsValidSide(width) || !Image_IsValidSide(height))) {
        Con_Printf("LoadWAL: invalid size %ix%i\n", width, height);
        return std::nullopt;
    }

    in.seek(header.u32());
    // One byte for each pixel, so 64x32 takes 2048 bytes. The product is made in size_t, since two
    // large sides could overflow an int.
    const bytes_t indices = in.bytes(size_t(width) * height);
    if (!in.ok()) {
        Con_Print("LoadWAL: invalid WAL file\n");
        return std::nullopt;
    }
    std::optional<image_t> image = Image_Allocate("LoadWAL", width, height);
    if (image)
        Image_Copy8bitBGRA(indices, image->pixels, palette_bgra_opaque);
    return image;
}
