// Finding skin frames by name, and releasing those that a new map has no use for.
#include "render/textures/skin_frame.h"

#include "core/digest/crc.h"
#include "core/expandable_array.h"
#include "fs/images/load.h"
#include "platform/vid.h"
#include "render/cvars/textures.h"
#include "render/gl_main.h"
#include "render/textures/dynamic.h"
#include "render/textures/texture.h"

// Keeps skin frames in a table hashed by name, and decides which of them keep their textures from
// one map to the next. Several frames can share a name; R_SkinFrame_Find tells them apart by flags
// and identity, and marks the one it returns with the current load sequence.
// R_SkinFrame_PrepareForPurge advances that sequence, the frames still wanted are then marked, and
// R_SkinFrame_Purge unloads the others, so the three steps must keep this order.
bool r_load_dds_cache, r_save_dds_cache;
bool r_load_normal_maps, r_load_gloss_maps, r_load_fog_masks;

namespace {

constexpr int LAST_LOAD_SEQUENCE = 199;

struct skin_frame_table_t {
    int load_sequence = 1;
    mem_expandablearray_t<skin_frame_t> frames;
    std::array<skin_frame_t*, 1024> buckets{};
} r_skin_frames;

// As a frame stores it.
std::string_view CleanName(std::string_view name)
{
    return Image_StripImageExtension(name).substr(0, decltype(skin_frame_t::name)::capacity());
}

skin_frame_t*& Bucket(std::string_view clean_name)
{
    return r_skin_frames.buckets[CRC_Block(AsBytes(clean_name)) % r_skin_frames.buckets.size()];
}

skin_frame_t& AddFrame(std::string_view name, int flags, skin_identity_t identity)
{
    skin_frame_t& frame = r_skin_frames.frames.alloc();
    frame.name = CleanName(name);
    frame.texture_flags = flags;
    frame.identity = identity;
    frame.next = std::exchange(Bucket(frame.name.view()), &frame);
    return frame;
}

} // namespace

void R_SkinFrames_Start()
{
    const bool has_s3tc = vid.caps.arb_texture_compression && vid.caps.ext_texture_compression_s3tc;
    r_load_dds_cache = has_s3tc && r_texture_dds_load;
    r_save_dds_cache = has_s3tc && r_texture_dds_save;
    r_load_normal_maps = r_load_gloss_maps = vid.glpath == GLPATH_20;
    r_load_fog_masks = vid.glpath != GLPATH_20;
    r_skin_frames = {.frames = {r_renderer_pool, 256}};
}

void R_SkinFrames_Shutdown()
{
    r_skin_frames.frames.clear();
    r_skin_frames = {};
}

skin_frame_t* R_SkinFrame_FindNextByName(const skin_frame_t* last, std::string_view name)
{
    name = CleanName(name);
    skin_frame_t* frame = last ? last->next : Bucket(name);
    while (frame && frame->name != name)
        frame = frame->next;
    return frame;
}

skin_frame_t* R_SkinFrame_Find(std::string_view name, int flags, skin_identity_t identity, bool add)
{
    if (!r_renderer_texture_pool)
        return nullptr;

    skin_frame_t* frame = R_SkinFrame_FindNextByName(nullptr, name);
    while (frame && (frame->texture_flags != flags || frame->identity != identity))
        frame = R_SkinFrame_FindNextByName(frame, name);

    render_texture_t* const dynamic = CL_GetDynTexture(CleanName(name));
    if (!frame && (add || dynamic))
        frame = &AddFrame(name, flags, identity);
    // Only an empty base is filled, so a texture that the frame already has is not replaced by the
    // dynamic one.
    if (frame && !frame->base)
        frame->base = dynamic;
    R_SkinFrame_MarkUsed(frame);
    return frame;
}

void R_SkinFrame_MarkUsed(skin_frame_t* frame)
{
    if (frame)
        frame->load_sequence = r_skin_frames.load_sequence;
}

void R_SkinFrame_Unload(skin_frame_t& frame)
{
    // Has to come first: once base is cleared below, a merged pointer to the same dynamic texture
    // would no longer match it, and that texture would be purged.
    if (frame.merged == frame.base)
        frame.merged = nullptr;
    // A dynamic texture is only borrowed by the frame, so its pointer is dropped without purging
    // it.
    if (frame.base == CL_GetDynTexture(frame.name.view()))
        frame.base = nullptr;
    for (render_texture_t** slot : {&frame.merged, &frame.base, &frame.pants, &frame.shirt, &frame.nmap, &frame.gloss,
                                    &frame.glow, &frame.fog, &frame.reflect})
        R_PurgeTexture(std::exchange(*slot, nullptr));
    frame.palette_pixels = pool_vector_t<uint8_t>();
    frame.has_alpha = false;
}

void R_SkinFrame_PrepareForPurge()
{
    // Runs from 1 to 199 and then starts again: 198 % 199 + 1 = 199, and 199 % 199 + 1 = 1. It
    // never gives 0, which is kept for purged frames.
    r_skin_frames.load_sequence = r_skin_frames.load_sequence % LAST_LOAD_SEQUENCE + 1;
}

void R_SkinFrame_Purge()
{
    for (skin_frame_t& frame : r_skin_frames.frames) {
        if (frame.load_sequence != 0 && frame.load_sequence != r_skin_frames.load_sequence) {
            R_SkinFrame_Unload(frame);
            // Zero makes later purges pass over the frame, and keeps an old number from matching
            // again once the sequence has wrapped. The frame itself stays in the table, where the
            // next search for its name can find it.
            frame.load_sequence = 0;
        }
    }
}
