// From the frame groups that an entity plays to the raw frames that are blended.
#pragma once

#include "models/animation.h"

// r_lerpmodels and r_lerpsprites. Without interpolation the result is a single frame.
struct frame_lerp_t {
    bool models = true, sprites = true;
};

// The frames at `time`, on the clock of the groups' start times. Frame 0 for a null or unanimated model.
frameblends_t VM_FrameBlendFromFrameGroupBlend(const framegroupblends_t& groups, const model_t* model, double time,
                                               frame_lerp_t interpolate = {});

// The leading entries that have weight.
inline std::span<const frameblend_t> Mod_WeightedFrames(const frameblends_t& blend)
{
    size_t count = 0;
    while (count < blend.size() && blend[count].lerp > 0)
        count++;
    return {blend.data(), count};
}

// The part of an array of whole frames that belongs to one. A frame that the model lacks, as after an entity changed
// its model, counts as frame 0.
template <typename Item>
std::span<const Item> Mod_FrameOf(std::span<Item> frames, size_t frame_size, int frame)
{
    const size_t first = static_cast<size_t>(frame) * frame_size;
    return frames.subspan(frame >= 0 && first < frames.size() ? first : 0, frame_size);
}
