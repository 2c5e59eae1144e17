/*
 * Gives entities the map's light at the place where they stand: an ambient part, a diffuse part
 * and a direction in the entity's own space. LightOn picks the source and, for entities flagged
 * for it, evens the result out with RaiseAmbient and then PullBrightness. The view cache's entity
 * visibility is read here, so it must be filled beforehand; R_View_Update and R_View_UpdateOverlay
 * call this as their last step.
 */
#include "render/frame/entity_light.h"

#include "models/model.h"
#include "render/cvars/shading.h"
#include "render/entity.h"
#include "render/refresh.h"

#include <cmath>

namespace {

// How much of the diffuse light a model catches, averaged over all directions.
constexpr float DIFFUSE_SHARE = 0.25f;

float Brightness(const vec3_t& color)
{
    return Dot(color, vec3_t{0.299f, 0.587f, 0.114f});
}

// Turns diffuse light into ambient, without changing their sum, until the ambient is `ratio` of the diffuse.
void RaiseAmbient(light_sample_t& light, float ratio)
{
    const float ambient = Brightness(light.ambient), diffuse = Brightness(light.diffuse);
    if (!(ratio > 0) || diffuse <= 0 || ambient >= ratio * diffuse)
        return;
    // Ambient 0, diffuse 100 and ratio 0.25 give 25 / 0.5 / 100 = 0.5: the diffuse falls to 50 and
    // the ambient rises to 12.5, a quarter of it.
    const float kept = (DIFFUSE_SHARE * diffuse + ambient) / (ratio + DIFFUSE_SHARE) / diffuse;
    // Needs the diffuse from before the next line scales it down.
    light.ambient += light.diffuse * ((1 - kept) * DIFFUSE_SHARE);
    light.diffuse *= kept;
}

// Settings of no number or endless, or so large that the light would be endless, would leave no number of light.
void PullBrightness(light_sample_t& light, float target, float strength)
{
    const float brightness = Brightness(light.ambient + light.diffuse * DIFFUSE_SHARE);
    if (!(target > 0) || !std::isfinite(target) || strength == 0 || !std::isfinite(strength) || brightness <= 0)
        return;
    // Strength 1 lands on the target, smaller ones go part of the way: brightness 0.25, target 1
    // and strength 0.5 scale by 2, to 0.5.
    const float scale = std::pow(brightness / target, -strength);
    const vec3_t ambient = light.ambient * scale, diffuse = light.diffuse * scale;
    if (!IsFinite(ambient) || !IsFinite(diffuse))
        return;
    light.ambient = ambient;
    light.diffuse = diffuse;
}

light_sample_t LightOn(const render_entity_t& entity)
{
    if (entity.model && !entity.model->brush.leafs.empty())
        return {};
    const model_t* world = r_refresh.scene.world_model;
    // Full ambient without a direction, so the model shows its plain colours.
    if (!(entity.flags & RENDER_LIGHT) || !world || !world->ops.light_point)
        return {.ambient = {1, 1, 1}};

    light_sample_t light = world->ops.light_point(*world, Matrix4x4_OriginFromMatrix(entity.matrix));
    if (entity.flags & RENDER_DYNAMICMODELLIGHT) {
        RaiseAmbient(light, r_equalize_entities_minambient.value);
        PullBrightness(light, r_equalize_entities_to.value, r_equalize_entities_by.value);
    }
    return light;
}

} // namespace

void R_View_UpdateEntityLighting()
{
    const bool shadows_follow_light = r_shadows.integer == 1;
    const auto entities = r_refresh.scene.entities();
    for (size_t i = 0; i < entities.size(); i++) {
        if (!r_refresh.view_cache.entity_visible[i] && !shadows_follow_light)
            continue;
        render_entity_t& entity = *entities[i];
        const light_sample_t light = LightOn(entity);
        const vec3_t direction = Normalized(Matrix4x4_Transform3x3(entity.inverse_matrix, light.direction));
        entity.light_ambient = light.ambient;
        entity.light_diffuse = light.diffuse;
        // Light without a direction still needs a unit vector, so it comes from the entity's own
        // up axis.
        entity.light_direction = IsZero(direction) ? vec3_t{0, 0, 1} : direction;
    }
}
