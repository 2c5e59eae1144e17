/*
 * Writes sprites in two formats: KYSP holds the pixels of its frames, KYS2 only the names of image
 * files. WriteKYSP builds the groups first, since the header before them needs the largest width
 * and height.
 */
#include "writers/sprites.h"

namespace tools {

bytes_t WriteKYSP(const sprite_file_t& sprite)
{
    output_t groups;
    int width = 0, height = 0;
    for (const sprite_group_t& group : sprite.groups) {
        const size_t count = group.frames.size();
        groups.u32(count != 1);
        if (count != 1) {
            groups.u32(count);
            // Stores the time at which each frame ends, not how long it lasts: 0.1, 0.2, 0.3 for
            // three frames.
            for (size_t i = 1; i <= count; i++)
                groups.f32(group.interval * i);
        }
        for (const sprite_image_t& frame : group.frames) {
            groups.u32(frame.origin_x).u32(frame.origin_y).u32(frame.width).u32(frame.height).append(frame.pixels);
            width = std::max(width, frame.width);
            height = std::max(height, frame.height);
        }
    }

    output_t out;
    out.text("KYSP").u32(sprite.version).u32(sprite.orientation);
    if (sprite.version == 2)
        out.u32(sprite.texture_format);
    // The radius is half the diagonal: 64 by 48 gives 40.
    out.f32(std::hypot(width, height) / 2).u32(width).u32(height);
    out.u32(sprite.groups.size()).f32(0).u32(sprite.sync_type);
    if (sprite.version == 2)
        out.u16(256).append(WritePalette(sprite.palette));
    return out.append(groups.bytes).bytes;
}

bytes_t WriteKYS2(const std::vector<sprite_image_t>& frames)
{
    output_t out;
    out.text("KYS2").u32(2).u32(frames.size());
    // The size comes before the origin here, the reverse of KYSP.
    for (const sprite_image_t& frame : frames)
        out.u32(frame.width).u32(frame.height).u32(frame.origin_x).u32(frame.origin_y).name(frame.file, 64);
    return out.bytes;
}

} // namespace tools
