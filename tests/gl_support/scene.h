// A renderer with a level in it: a map built from text, entities, and a camera.
//
//     start();
//     load_map("room -64 -64 -64  64 64 64  wall");
//     look({0, 0, 0});
//     render();
#pragma once

#include "gl_support/renderer.h"
#include "mapbuilder/mapbuilder.h"
#include "models/model.h"
#include "render/entity.h"
#include "render/refresh.h"

#include <deque>

namespace test {

class scene_test_t : public renderer_test_t {
protected:
    ~scene_test_t() override;

    // An image of one colour, for the maps' texture of that name. Write it before loading.
    void write_texture(const std::string& name, color_t color, int alpha = 255) const;

    // These make the map the world, and take away all entities. The textures of a Z3BSP map are "textures/<name>".
    model_t& load_map(std::string_view source, const tools::z1bsp_options_t& options = {});
    model_t& load_z3_map(std::string_view source, bool deluxe = false);
    model_t& use_world(zstring_t name);

    // Lit, and casting shadows. Submodels are "*1" and so on.
    render_entity_t& add_entity(zstring_t model, vec3_t origin = {}, vec3_t angles = {}, float scale = 1);

    void look(vec3_t origin, vec3_t angles = {});
    // One whole frame.
    void render();

    render_entity_t world;

private:
    std::deque<render_entity_t> entities;
};

} // namespace test
