// How much of the world's real-time lights arrives at a point, for baking.
#pragma once

#include "models/model.h"
#include "models/svbsp.h"

struct rtlight_t;

// The sum of the lights that arrive, by where they come from.
struct gathered_light_t {
    vec3_t ambient{};
    std::array<vec3_t, 3> along_axis{}; // a colour for each axis of the world
    vec3_t direction{};                 // weighted by brightness

    void add(const vec3_t& color, const vec3_t& towards_light);
    // As one ambient and one directional light.
    light_sample_t resolve() const;
};

// Where around a point its shadow is tested; the first offset is zero. With none, nothing casts a shadow.
using sample_offsets_t = std::span<const vec3_t>;
pool_vector_t<vec3_t> Mod_RebuildLighting_MakeOffsets(int count, float radius);

// The world's lights, each with what the map hides from it.
class light_sampler_t {
public:
    explicit light_sampler_t(const model_t& world);

    // With a normal, only the lights in front of it count.
    gathered_light_t Mod_RebuildLighting_SampleLights(const vec3_t& point, const std::optional<vec3_t>& normal,
                                                      sample_offsets_t offsets) const;

private:
    struct source_t {
        const rtlight_t* light;
        pool_vector_t<svbsp_node_t> nodes{tempmempool};
        svbsp_t tree = {};
    };

    void build_tree(source_t& source) const;

    const model_t& world;
    pool_vector_t<source_t> sources{tempmempool};
};

// The light_point of a baked map: straight from the lights, with a trace for each shadow, which the sky casts none of.
light_sample_t Mod_RebuildLighting_PointLight(const model_t& model, vec3_t point);
