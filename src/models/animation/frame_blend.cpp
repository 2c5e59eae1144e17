/*
 * Spreads the weight of each playing group over the raw frames on either side of its current time,
 * and sums up the weights of frames that occur more than once. Entries fill from the front, which
 * keeps the unused ones last. Four groups of at most two frames fit the eight entries exactly.
 */
#include "models/animation/frame_blend.h"

#include "core/console.h"
#include "models/model.h"

#include <cmath>

namespace {

constexpr float FRACTION_SNAP = 1.0f / 65536;

// Dropped when all entries hold other frames.
void AddFrame(frameblends_t& blend, int frame, float weight)
{
    // Written this way round so that NaN is refused as well.
    if (!(weight > 0))
        return;
    for (frameblend_t& entry : blend) {
        if (entry.lerp <= 0 || entry.frame == frame) {
            entry = {frame, entry.lerp + weight};
            return;
        }
    }
}

void AddScene(frameblends_t& blend, const model_scene_t& scene, double elapsed, float weight, bool interpolate)
{
    if (scene.frame_count <= 1) {
        AddFrame(blend, scene.first_frame, weight);
        return;
    }

    const double position = elapsed * scene.frame_rate;
    auto fraction = static_cast<float>(position - std::floor(position));
    // A fraction this close to 0 or 1 is snapped, so that one frame gets all the weight and no
    // second is blended in for nothing.
    if (!interpolate || !(fraction >= FRACTION_SNAP))
        fraction = 0;
    else if (fraction > 1 - FRACTION_SNAP)
        fraction = 1;

    // Past the end of 4 frames, index 5 is frame 1 in a loop and frame 3 otherwise. A negative
    // index gives the first frame.
    const auto frame_at = [&](int64_t index) {
        return scene.first_frame +
               static_cast<int>(Clamp(scene.loop ? index % scene.frame_count : index, 0, scene.frame_count - 1));
    };
    // Limited to the range of an int but held in 64 bits, so that adding 1 cannot overflow.
    const int64_t index = SaturateToInt(std::floor(position));
    // At 10 frames a second, 0.25 seconds is position 2.5: frames 3 and 2 get half the weight
    // each. At the end of a scene that does not loop both are the last frame, and AddFrame merges
    // them.
    AddFrame(blend, frame_at(index + 1), weight * fraction);
    AddFrame(blend, frame_at(index), weight * (1 - fraction));
}

} // namespace

frameblends_t VM_FrameBlendFromFrameGroupBlend(const framegroupblends_t& groups, const model_t* model, double time,
                                               frame_lerp_t interpolate)
{
    if (!model || !model->is_animated)
        return model_pose_t().frameblend;

    const bool smooth = model->type == MODEL_SPRITE ? interpolate.sprites : interpolate.models;
    frameblends_t blend;
    for (const framegroupblend_t& group : groups) {
        int number = group.frame;
        if (number < 0 || number >= model->frame_count) {
            Con_DevPrintf("VM_FrameBlendFromFrameGroupBlend: no such frame %d in model %s\n", number,
                          model->name.c_str());
            number = 0;
        }
        // Without interpolation the first group that has weight wins and gets a weight of 1; the
        // others are skipped.
        if (!(group.lerp > 0) || (!smooth && blend[0].lerp > 0))
            continue;

        const float weight = smooth ? group.lerp : 1;
        if (model->frame_groups.empty())
            AddFrame(blend, number, weight);
        else
            AddScene(blend, model->frame_groups[number], time - group.start, weight, smooth);
    }
    return blend;
}
