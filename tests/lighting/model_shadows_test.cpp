// r_shadows: models throw their outline onto the world, whatever real-time lights there are.
#include "core/cvar.h"
#include "gl_support/chamber.h"
#include "lighting/rtlight.h"

using namespace test;

namespace {

// The eye looks down on the floor from 128 units, so a unit of floor is a pixel.
constexpr vec3_t ABOVE_FLOOR{0, 0, 64};
// A slab hangs 64 units over the floor to the west; its shadow, thrown down and to the east, falls beneath the eye.
constexpr const char* SLAB = "model func_wall\nbox -88 -24 -2  -40 24 0  white\nend\n";
constexpr vec3_t IN_SHADOW{0, 0, -64}, BESIDE_SHADOW{0, 80, -64};
// Darkened by half.
constexpr color_t SHADOWED_GREY{50, 50, 50};

// A way of drawing them, as console lines, and whether a real-time light shines elsewhere.
struct model_shadow_way_t {
    const char* name;
    std::vector<std::string> settings;
    bool corner_light;
};

void PrintTo(const model_shadow_way_t& way, std::ostream* out)
{
    *out << way.name;
}

class ModelShadows : public chamber_test_t, public testing::WithParamInterface<model_shadow_way_t> {
protected:
    ModelShadows()
    {
        open();
        load_map(GREY_ROOM + std::string(SLAB));
        Console("r_editlights_clear");
        add_entity("*1");
        look(ABOVE_FLOOR, {90, 0, 0});
        Console("r_shadows_castfrombmodels 1");
        Console("r_shadows_throwdirection \"1 0 -1\"");
        for (const std::string& line : GetParam().settings)
            Console(line);
        if (GetParam().corner_light)
            add_corner_light();
    }

    // Small and in a corner of the room, far from the shadow, so that it covers few pixels.
    void add_corner_light()
    {
        light_properties_t properties;
        properties.color = vec3_t::all(1);
        properties.shadow = false;
        R_RTLight_Update(light, false, Matrix4x4_CreateFromOriginAnglesScale({-100, -100, -60}, {}, 24), properties);
        r_refresh.scene.add_light(light);
    }

    rtlight_t light;
};

const model_shadow_way_t model_shadow_ways[] = {
    {"Volumes", {"r_shadows 2"}, false},
    {"VolumesBesideALight", {"r_shadows 2"}, true},
    {"VolumesAfterALight", {"r_shadows 2", "r_shadows_drawafterrtlighting 1"}, true},
    {"Map", {"r_shadows 2", "r_shadow_shadowmapping 1"}, false},
    {"MapBesideALight", {"r_shadows 2", "r_shadow_shadowmapping 1"}, true},
};
INSTANTIATE_TEST_SUITE_P(Ways, ModelShadows, testing::ValuesIn(model_shadow_ways),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ModelShadows, FallWhereTheyAreThrown)
{
    // The second frame starts from all that the first left behind.
    render();
    shoot(GetParam().name);
    EXPECT_TRUE(IsNear(seen_at(IN_SHADOW), SHADOWED_GREY, 8));
    EXPECT_TRUE(IsNear(seen_at(BESIDE_SHADOW), GREY, 2));
}

} // namespace
