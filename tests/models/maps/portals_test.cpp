#include "core/digest/md4.h"
#include "core/text/string.h"
#include "mapbuilder/mapbuilder.h"
#include "models/fake_renderer.h"
#include "models/model_files.h"
#include "models/portal_visibility.h"

#include <bit>

namespace {

// Towers of many heights in a walled yard, crossed by an arch and a ramp: leafs of every shape, and portals that
// the builder cuts many times over.
std::string Town()
{
    std::string source = "room -1024 -1024 0  1024 1024 768  wall top=sky1\n";
    for (int i = 0; i < 10; i++) {
        for (int j = 0; j < 10; j++) {
            const int x = -960 + 192 * i + (i * 37 + j * 11) % 40, y = -960 + 192 * j + (i * 13 + j * 29) % 40;
            const int height = 48 + (i * 131 + j * 71) % 640;
            source += COM_Format("box %d %d 0  %d %d %d  wall\n", x, y, x + 64 + (i + j) % 5 * 16,
                                 y + 56 + (i * j) % 4 * 20, height);
        }
    }
    source += "carve arch -200 -40 0  200 40 300  wall crown=80\n"
              "ramp 300 -300 0  600 -200 200  wall rise=+x\n"
              "light 0 0 400 900\n"
              "entity info_player_start 0 0 24\n";
    return source;
}

// Every bit of the portals, the leafs' portal lists and the bounds fitted to them, and what a flood through them
// reaches from a few points.
class portal_digest_t {
public:
    explicit portal_digest_t(const model_t& world) : brush(world.brush)
    {
        for (const bsp_leaf_t& leaf : brush.leafs) {
            add(leaf.bounds);
            add(static_cast<uint32_t>(leaf.portals.size()));
            for (const bsp_portal_t& portal : leaf.portals)
                add(portal);
        }
        for (const bsp_node_t& node : brush.nodes)
            add(node.bounds);
        for (const vec3_t& eye : {vec3_t{0, 0, 100}, vec3_t{-700, 500, 30}, vec3_t{900, -900, 700}})
            flood(world, eye);
    }

    std::string hex() const
    {
        std::string text;
        for (const uint8_t byte : MD4_Digest(bytes))
            text += COM_Format("%02x", byte);
        return text;
    }

private:
    // Little-endian, so that machines of either byte order give the same digest.
    void add(uint32_t word)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
    void add(int value) { add(static_cast<uint32_t>(value)); }
    void add(float value) { add(std::bit_cast<uint32_t>(value)); }
    void add(const vec3_t& v)
    {
        add(v.x);
        add(v.y);
        add(v.z);
    }
    void add(const box_t& box)
    {
        add(box.mins);
        add(box.maxs);
    }
    void add(const bsp_portal_t& portal)
    {
        add(static_cast<uint32_t>(brush.leaf_index(*portal.here)));
        add(static_cast<uint32_t>(brush.leaf_index(*portal.past)));
        add(static_cast<uint32_t>(portal.points.size()));
        for (const vec3_t& point : portal.points)
            add(point);
        add(portal.bounds);
        add(portal.plane.normal);
        add(portal.plane.dist);
        add(portal.plane.type);
        add(portal.plane.signbits);
    }
    void flood(const model_t& world, const vec3_t& eye)
    {
        const size_t room = brush.leafs.size() + world.surfaces.size();
        std::vector<uint8_t> visiting(room), leaf_bits(room), surface_bits(room);
        std::vector<int> leafs(room), surfaces(room);
        const portal_result_t found = Portal_Visibility(
            &world, {eye, box_t::around(eye, 4096), {}, false, visiting, leafs, surfaces, leaf_bits, surface_bits});
        add(found.leaf_count);
        add(found.surface_count);
        for (int i = 0; i < found.leaf_count; i++)
            add(leafs[i]);
        for (int i = 0; i < found.surface_count; i++)
            add(surfaces[i]);
    }

    const model_brush_t& brush;
    std::vector<uint8_t> bytes;
};

class Portals : public model_files_t {
protected:
    fake_renderer_t renderer;
};

// The portals are rebuilt from the tree on every load; the renderer's light volumes and the boxes fitted to them, which
// traces and culling use, come from them. The digests pin them bit for bit, so that work on the build's speed cannot
// change what it builds. A change to the map builder's output changes them too; they are then taken again from a
// portal build left as it was.
TEST_F(Portals, RebuiltPortalsKeepEveryBit)
{
    const std::string town = Town();
    const struct {
        const char* format;
        std::vector<uint8_t> file;
        const char* digest;
    } cases[] = {
        {"z1bsp", tools::BuildZ1BSP(town).bsp, "9480a883482df369f54ae970e58448ee"},
        {"z3bsp", tools::BuildZ3BSP(town), "56fbdcf8b7e2ba2b791a202da187a12f"},
    };
    for (const auto& c : cases) {
        const model_t& world = load("maps/town.bsp", c.file);
        EXPECT_GT(world.brush.portals.size(), 1000u) << c.format;
        EXPECT_EQ(portal_digest_t(world).hex(), c.digest) << c.format;
    }
}

} // namespace
