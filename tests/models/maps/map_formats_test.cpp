#include "core/digest/crc.h"
#include "core/digest/md4.h"
#include "core/host_state.h"
#include "fs/images/wad.h"
#include "mapbuilder/mapbuilder.h"
#include "models/collision/operations.h"
#include "models/fake_renderer.h"
#include "models/maps/z3bsp.h"
#include "models/model_files.h"
#include "models/portal_visibility.h"
#include "models/shadow_mesh.h"
#include "support/paths.h"
#include "support/z3bsp_files.h"
#include "writers/archives.h"

#include <bit>
#include <functional>
#include <set>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

using file_t = std::vector<uint8_t>;

// A hall with a passage that turns a corner.
constexpr const char* LEVEL = R"(
    room 0 0 0  256 256 128  wall
    room 256 0 0  512 64 128  wall
    room 448 64 0  512 512 128  wall
    box 0 192 0  64 256 32  *water
    light 128 128 64  300 color="1 0.5 0"
    entity info_player_start 128 128 24
    model func_door
        box 300 0 0  308 64 128  door
    end
)";
constexpr const char* CURVE =
    "patch curve 3 3  0 0 8  64 0 8  128 0 8  0 64 8  64 64 72  128 64 8  0 128 8  64 128 8  128 128 8\n";

int Word(const file_t& file, size_t at)
{
    return COM_GetLittleLong(&file[at]);
}

size_t DirectoryEntry(const file_t& file, int lump)
{
    return (file[0] == 'I' ? 8 : 4) + 8 * lump;
}

file_t WithWord(file_t file, size_t at, uint32_t value)
{
    COM_PutLittleLong(&file[at], value);
    return file;
}

file_t WithLumpWord(const file_t& file, int lump, size_t offset, uint32_t value)
{
    return WithWord(file, Word(file, DirectoryEntry(file, lump)) + offset, value);
}

class MapFormats : public model_files_t {
protected:
    const model_t& map(const file_t& file) { return load("maps/a.bsp", file); }
    static std::vector<file_t> all_formats()
    {
        return {tools::BuildZ1BSP(LEVEL).bsp, tools::BuildZ1BSP(LEVEL, {.version = 30, .textures = {}}).bsp,
                tools::BuildZ3BSP(LEVEL), tools::BuildZ3BSP(LEVEL, {.version = 47, .texture_prefix = ""}),
                tools::BuildZ3BSP(LEVEL, {.version = 48, .visibility = false, .texture_prefix = ""})};
    }

    fake_renderer_t renderer;
};

const texture_t& TextureNamed(const model_t& model, std::string_view name)
{
    for (const texture_t& texture : model.textures) {
        if (texture.name == name)
            return texture;
    }
    throw std::runtime_error("no texture " + std::string(name));
}

TEST_F(MapFormats, EveryFormatGivesTheSameClosedLevel)
{
    for (const file_t& file : all_formats()) {
        const model_t& world = map(file);
        SCOPED_TRACE(world.format_name);
        EXPECT_THAT(std::string(world.brush.entity_text), HasSubstr("info_player_start"));

        // Walls face into the open, and close in exactly its volume.
        double volume = 0;
        for (const model_surface_t& surface : world.own_surfaces()) {
            for (int i = 0; i < surface.triangle_count && surface.texture->name == "wall"; i++) {
                const triangle_t t = world.mesh.triangle(surface.first_triangle + i);
                const vec3_t normal = Cross(t[0] - t[1], t[2] - t[1]);
                volume -= Dot(normal, t[0]) / 6.0;
                EXPECT_GE(Dot(normal, world.mesh.normal3f[surface.first_vertex]), 0);
            }
        }
        EXPECT_NEAR(volume, 128.0 * (256 * 256 + 256 * 64 + 64 * 448), 1);
        EXPECT_EQ(world.brush.shadow_mesh->mesh.triangle_count, world.mesh.triangle_count);
        EXPECT_TRUE(world.brush.submodel_models[1]->normal_bounds().contains(vec3_t{304, 32, 64}));

        const light_sample_t near = world.ops.light_point(world, {128, 128, 24}),
                             far = world.ops.light_point(world, {480, 480, 24});
        EXPECT_GT(near.ambient.x + near.diffuse.x, far.ambient.x + far.diffuse.x + 0.2f);
        for (const bsp_portal_t& portal : world.brush.portals) {
            const vec3_t inside = (portal.points[0] + portal.points[1] + portal.points[2]) / 3;
            EXPECT_EQ(world.ops.point_in_leaf(world, inside + portal.plane.normal), portal.past);
            EXPECT_EQ(world.ops.point_in_leaf(world, inside - portal.plane.normal), portal.here);
            EXPECT_TRUE(portal.here->bounds.contains(portal.bounds));
        }
    }
}

// The boxes of leafs are kept as 16-bit integers. The world's are fitted to its portals again, a submodel's are not.
TEST_F(MapFormats, Z1LeafBoxesHoldTheirSurfacesUpToTheEdgeOfTheWorld)
{
    const model_t& world = map(tools::BuildZ1BSP("box -31999 -31999 0  -31000 -31000 512  wall\n"
                                                 "model func_wall\n"
                                                 "    box 31000 31000 0  31999 31999 512  wall\n"
                                                 "end\n")
                                   .bsp);
    int held = 0;
    for (const bsp_leaf_t& leaf : world.brush.leafs)
        for (const int index : leaf.surfaces) {
            EXPECT_TRUE(leaf.bounds.expanded(1).contains(world.surfaces[index].bounds)) << world.brush.leaf_index(leaf);
            held++;
        }
    EXPECT_GE(held, 10);
}

TEST_F(MapFormats, PortalsShowWhatLinesOfSightReachButNotRoundCorners)
{
    for (const file_t& file : {tools::BuildZ1BSP(LEVEL).bsp, tools::BuildZ3BSP(LEVEL)}) {
        const model_t& world = map(file);
        const size_t room = world.brush.leafs.size() + world.surfaces.size();
        std::vector<uint8_t> visiting(room), leaf_bits(room), surface_bits(room);
        std::vector<int> leafs(room), surfaces(room);
        const vec3_t eye{100, 40, 70};
        Portal_Visibility(
            &world, {eye, box_t::around(eye, 4096), {}, true, visiting, leafs, surfaces, leaf_bits, surface_bits});

        random_points_t random;
        for (int i = 0; i < 2000; i++) {
            const vec3_t point = random.in({{0, 0, 0}, {512, 512, 128}});
            if (world.ops.trace_line_of_sight(world, eye, point)) {
                EXPECT_TRUE(Mod_TestBit(leaf_bits, world.brush.leaf_index(*world.ops.point_in_leaf(world, point))));
            }
        }
        for (int i = 0; i < world.surface_count; i++) {
            const box_t& bounds = world.surfaces[i].bounds;
            if (bounds.mins.y > 500 || bounds.maxs.x < 2) {
                EXPECT_EQ(Mod_TestBit(surface_bits, i), bounds.maxs.x < 2) << i;
            }
        }
    }
}

// In the baked sample levels, one of each family, whatever a line of sight reaches from an open place is in that
// place's visibility row and in what a flood through the portals finds from it.
TEST_F(MapFormats, SampleLevelsSeeEveryLeafInSight)
{
    for (const char* name : {"start", "arena"}) {
        const std::string file = test::ReadWholeFile(test::BuildPath(COM_Format("sample/ky1/maps/%s.bsp", name)));
        const model_t& world = map({file.begin(), file.end()});
        SCOPED_TRACE(world.format_name);
        const model_brush_t& brush = world.brush;
        const auto open_leaf = [&](const vec3_t& point) -> const bsp_leaf_t* {
            const bsp_leaf_t* leaf = world.ops.point_in_leaf(world, point);
            const bool open =
                leaf->clusterindex >= 0 && !(world.ops.point_supercontents(world, point) & SUPERCONTENTS_SOLID);
            return open ? leaf : nullptr;
        };
        random_points_t random;
        int sights = 0;
        for (int places = 0; places < 24;) {
            const vec3_t eye = random.in(world.normal_bounds());
            const bsp_leaf_t* here = open_leaf(eye);
            if (!here)
                continue;
            places++;
            std::vector<uint8_t> visiting(brush.leafs.size()), leaf_bits(brush.leafs.size());
            std::vector<int> leafs(brush.leafs.size());
            Portal_Visibility(&world, {eye, world.normal_bounds(), {}, false, visiting, leafs, {}, leaf_bits, {}});
            for (int i = 0; i < 1000; i++) {
                const vec3_t point = random.in(world.normal_bounds());
                const bsp_leaf_t* there = open_leaf(point);
                if (!there || !world.ops.trace_line_of_sight(world, eye, point))
                    continue;
                sights++;
                ASSERT_TRUE(Mod_TestBit(brush.pvs_row(here->clusterindex), there->clusterindex))
                    << testing::PrintToString(eye) << " to " << testing::PrintToString(point);
                ASSERT_TRUE(Mod_TestBit(leaf_bits, brush.leaf_index(*there)))
                    << testing::PrintToString(eye) << " to " << testing::PrintToString(point);
            }
        }
        EXPECT_GT(sights, 3000);
    }
}

TEST_F(MapFormats, ChecksumsIgnoreEntitiesAndOneOfThemVisibility)
{
    const auto sums = [&](const file_t& file) {
        const model_brush_t& brush = map(file).brush;
        return std::pair(brush.map_checksum, brush.map_checksum_visless);
    };
    for (const auto& [file, visibility] :
         {std::pair(tools::BuildZ1BSP(LEVEL).bsp, 4), {tools::BuildZ3BSP(LEVEL), 16}}) {
        EXPECT_EQ(sums(WithLumpWord(file, 0, 0, 0x20202020)), sums(file));
        const auto changed = sums(WithLumpWord(file, visibility, visibility == 4 ? 0 : 8, 0x01020304));
        EXPECT_NE(changed.first, sums(file).first);
        EXPECT_EQ(changed.second, sums(file).second);
    }
}

// The same map with its lumps laid out backwards, the entities last.
file_t WithLumpsReversed(const file_t& file, int lump_count)
{
    const size_t header = DirectoryEntry(file, lump_count);
    file_t out(file.begin(), file.begin() + static_cast<ptrdiff_t>(header));
    for (int lump = lump_count - 1; lump >= 0; lump--) {
        const size_t entry = DirectoryEntry(file, lump), offset = Word(file, entry), length = Word(file, entry + 4);
        out.resize((out.size() + 3) / 4 * 4);
        COM_PutLittleLong(&out[entry], static_cast<int>(out.size()));
        out.insert(out.end(), file.begin() + static_cast<ptrdiff_t>(offset),
                   file.begin() + static_cast<ptrdiff_t>(offset + length));
    }
    return out;
}

// The checksums as the formats define them: every lump's MD4 digest but the entities', its four words read
// little-endian, all XORed together; and the CRC of the whole file, to see later whether it changed on disk. A load
// takes them in one pass where the lumps lie one after another, in any order, and in two where they overlap.
TEST_F(MapFormats, ChecksumsAreThoseOfTheLumpsAndTheFileCrcThatOfTheWholeFile)
{
    const auto lump_sums = [](const file_t& file, int lump_count) {
        uint32_t sum = 0;
        for (int lump = 1; lump < lump_count; lump++) {
            const size_t entry = DirectoryEntry(file, lump);
            const md4_digest_t digest = MD4_Digest(bytes_t(file).subspan(Word(file, entry), Word(file, entry + 4)));
            for (size_t word = 0; word < digest.size(); word += 4)
                sum ^= COM_GetLittleLong(&digest[word]);
        }
        return sum;
    };
    for (const file_t& built : all_formats()) {
        const int version = Word(built, built[0] == 'I' ? 4 : 0);
        const int lump_count = version == 29 || version == 30 ? 15 : version == 47 ? 18 : 17;
        std::vector<file_t> layouts = {built, WithLumpsReversed(built, lump_count)};
        if (version == 47) // its last lump is never read: here it is the second half of the faces
            layouts.push_back(
                WithWord(WithWord(built, DirectoryEntry(built, 17), Word(built, DirectoryEntry(built, 13)) + 104),
                         DirectoryEntry(built, 17) + 4, 104));
        const int surface_count = map(built).surface_count;
        for (size_t i = 0; i < layouts.size(); i++) {
            const model_t& world = map(layouts[i]);
            EXPECT_EQ(world.surface_count, surface_count) << version << " " << i;
            EXPECT_EQ(world.brush.map_checksum, lump_sums(layouts[i], lump_count)) << version << " " << i;
            EXPECT_EQ(world.file_crc, CRC_Block(layouts[i])) << version << " " << i;
        }
    }
}

TEST_F(MapFormats, Z1MaterialsFollowTheirNames)
{
    game.write("scripts/a.shader", "scripted {\n{\nmap images/a\n}\n}");
    std::string source = "room 0 0 0  512 64 64  wall top=sky1\n";
    int x = 0;
    for (const char* name :
         {"*lava1", "*slime0", "+0lamp", "+1lamp", "+alamp", "+0gap", "+2gap", "MIRROR1", "scripted"})
        x += 32, source += COM_Format("box %d 16 16  %d 32 32  %s\n", x, x + 16, name);
    const file_t file = tools::BuildZ1BSP(source).bsp;

    const model_t& world = map(file);
    EXPECT_TRUE(world.has_sky && world.has_water_planes);
    EXPECT_EQ(ImageOf(world.brush.sky_alpha_skin).width, 128);
    for (const auto& [name, flags] :
         {std::pair("wall", 0x40), {"sky1", 0x4080}, {"*lava1", 0x4540}, {"*slime0", 0x44550}, {"mirror1", 0x100040}})
        EXPECT_EQ(TextureNamed(world, name).base_material_flags, flags) << name;
    EXPECT_EQ(TextureNamed(world, "scripted").width, 64);
    EXPECT_THAT(TextureNamed(world, "+1lamp").anim_total, ElementsAre(2, 1));
    EXPECT_THAT(TextureNamed(world, "+alamp").anim_total, ElementsAre(1, 2));
    EXPECT_EQ(TextureNamed(world, "+alamp").anim_frames[1][1], &TextureNamed(world, "+1lamp"));
    EXPECT_FALSE(TextureNamed(world, "+0gap").animated);
    {
        const scoped_value_t polygons(mod_z1bsp_polygoncollisions.integer, 1);
        const model_t& by_polygons = map(file);
        EXPECT_FALSE(by_polygons.ops.trace_line_of_sight(by_polygons, {40, 8, 32}, {40, 8, 200}))
            << "the sky is not seen through";
    }

    const scoped_value_t dedicated(host_dedicated, true);
    EXPECT_EQ(TextureNamed(map(file), "*slime0").supercontents, SUPERCONTENTS_SLIME);
}

// Textures that a version 30 map only names come from the wads that its world lists, the first that has one winning;
// those of the map before count only for a map that lists none.
TEST_F(MapFormats, HalfLifeTexturesComeFromTheWorldsWadsInOrder)
{
    const tools::palette_t palette = tools::TestPalette();
    game.write_bytes("first.wad", tools::WriteWad3({{"wall", tools::indexed_t::Filled(16, 16, 1)}}, palette));
    game.write_bytes("second.wad", tools::WriteWad3({{"wall", tools::indexed_t::Filled(32, 32, 2)},
                                                     {"floor", tools::indexed_t::Filled(32, 32, 3)}},
                                                    palette));
    const auto build = [](std::string_view wads) {
        const tools::z1bsp_options_t options{.version = 30,
                                             .textures = {{"wall", {64, 64, {}}}, {"floor", {64, 64, {}}}}};
        const std::string world = wads.empty() ? "" : COM_Format("world wad=\"%s\"\n", std::string(wads).c_str());
        return tools::BuildZ1BSP(world + "room 0 0 0  256 256 128  wall bottom=floor\nlight 128 128 64  300\n", options)
            .bsp;
    };
    const auto width_of = [](const model_t& world, std::string_view name) {
        return ImageOf(TextureNamed(world, name).skin_frames[0]).width;
    };
    const scope_exit_t close_wads(W_UnloadAll);

    const file_t file = build(R"(\half-life\valve\first.wad;c:\sierra\second.wad)");
    {
        const scoped_value_t dedicated(host_dedicated, true);
        map(file);
        EXPECT_FALSE(W_GetTexture("wall")) << "a dedicated server draws nothing, and opens no wads";
    }
    const model_t& world = map(file);
    EXPECT_STREQ(world.format_name, "HLBSP");
    EXPECT_EQ(width_of(world, "wall"), 16);
    EXPECT_EQ(TextureNamed(world, "wall").width, 16);
    EXPECT_EQ(width_of(world, "floor"), 32);

    // Light comes as red, green and blue already, at half the brightness of the file.
    const bytes_t lump =
        bytes_t(file).subspan(Word(file, DirectoryEntry(file, 8)), Word(file, DirectoryEntry(file, 8) + 4));
    ASSERT_EQ(world.brush.light_data.size(), lump.size());
    for (size_t i = 0; i < lump.size(); i++)
        ASSERT_EQ(world.brush.light_data[i], lump[i] >> 1) << i;

    EXPECT_EQ(width_of(map(build("second.wad")), "wall"), 32);
    EXPECT_EQ(width_of(map(build("")), "wall"), 32) << "a map that names no wads uses those that are open";
}

TEST_F(MapFormats, Z1LightFilesAreTakenOnlyWhenTheyFit)
{
    const tools::z1bsp_files_t files = tools::BuildZ1BSP(LEVEL);
    game.write_bytes("maps/a.dlit", files.dlit);
    const struct {
        file_t lit;
        const char* message;
    } rejected[] = {
        {{files.lit.begin(), files.lit.begin() + 8}, "Empty .lit file"},
        {{files.lit.begin(), files.lit.end() - 1}, "Corrupt .lit file"},
        {WithWord(files.lit, 4, 2), "Unknown .lit file version (2)"},
    };
    for (const auto& c : rejected) {
        game.write_bytes("maps/a.lit", c.lit);
        EXPECT_THAT(test::Printed([&] { EXPECT_FALSE(map(files.bsp).brush.deluxemapping); }), HasSubstr(c.message));
    }
    game.write_bytes("maps/a.lit", files.lit);
    const model_t& world = map(files.bsp);
    const vec3_t light = world.ops.light_point(world, {128, 128, 24}).ambient;
    EXPECT_GT(light.x, light.z + 0.2f);
    EXPECT_EQ(ImageOf(world.surfaces[0].deluxemap_texture).name, "deluxemap0");
}

// A faulty visibility row keeps what it decoded before the fault; the rest of it sees everything.
TEST_F(MapFormats, Z1VisibilityRowsStopAtTheirFault)
{
    std::string source = "room 0 0 0  1024 256 128  wall\n";
    for (int x = 64; x < 1024; x += 64)
        source += COM_Format("box %d 0 0  %d 128 128  wall\nbox %d 160 0  %d 256 128  wall\n", x, x + 16, x, x + 16);
    const file_t file = tools::BuildZ1BSP(source).bsp;
    const int visibility_size = Word(file, DirectoryEntry(file, 4) + 4);
    const int row_size = map(file).brush.chainlength;
    ASSERT_GT(visibility_size, 4);
    ASSERT_TRUE(row_size >= 2 && row_size < 200) << row_size;
    const std::string room = COM_Format(" of %d output bytes)", row_size);
    const int last = visibility_size - 1;
    const struct {
        int at;        // where the first cluster's row starts in the visibility
        uint32_t word; // written over the four bytes from there, or over the last four
        const char* message;
        std::vector<uint8_t> decoded;
    } cases[] = {
        {0, 0x0000FF00, "output overrun on model \"maps/a.bsp\" (decompressed 0", {}},
        {0, 0x00FF0005, "output overrun on model \"maps/a.bsp\" (decompressed 1", {5}},
        {last, 0x00000000, "input underrun (during zero-run) on model \"maps/a.bsp\" (decompressed 0", {}},
    };
    for (const auto& c : cases) {
        const file_t faulty = WithLumpWord(WithLumpWord(file, 4, std::min(c.at, last - 3), c.word), 10, 28 + 4, c.at);
        bytes_t row;
        EXPECT_THAT(test::Printed([&] { row = map(faulty).brush.pvs_row(0); }), HasSubstr(c.message + room));
        std::vector<uint8_t> expected(row_size, 0xFF);
        std::copy(c.decoded.begin(), c.decoded.end(), expected.begin());
        EXPECT_THAT(row, testing::ElementsAreArray(expected)) << c.message;
    }
}

// The world's count of visible leafs is taken as it stands, though it names more clusters than there are leafs: the
// rows beyond are all visible, and every leaf but the first has the cluster of its place.
TEST_F(MapFormats, Z1VisleafsBeyondTheLeafsLoad)
{
    const file_t file = tools::BuildZ1BSP(LEVEL).bsp;
    const int leaf_count = Word(file, DirectoryEntry(file, 10) + 4) / 28;
    const model_t& world = map(WithLumpWord(file, 14, 52, leaf_count + 20));
    EXPECT_EQ(world.brush.numclusters, leaf_count + 20);
    EXPECT_EQ(world.brush.pvs_data.size(), static_cast<size_t>(leaf_count + 20) * ((leaf_count + 27) / 8));
    ASSERT_EQ(world.brush.leafs.size(), static_cast<size_t>(leaf_count));
    for (int i = 0; i < leaf_count; i++)
        EXPECT_EQ(world.brush.leafs[i].clusterindex, i - 1) << i;
    EXPECT_THAT(world.brush.pvs_row(leaf_count + 19), testing::Each(0xFF));
}

// A dedicated server keeps the shadow mesh of a Z1BSP map, whose surfaces count their first triangle in it; it makes
// none for a Z3BSP map.
TEST_F(MapFormats, DedicatedServersKeepTheShadowMeshOfZ1MapsOnly)
{
    const scoped_value_t dedicated(host_dedicated, true);
    const model_t& z1 = map(tools::BuildZ1BSP(LEVEL).bsp);
    ASSERT_TRUE(z1.brush.shadow_mesh);
    EXPECT_EQ(z1.brush.shadow_mesh->mesh.triangle_count, z1.mesh.triangle_count);
    int triangles_before = 0;
    for (const model_surface_t& surface : z1.surfaces) {
        EXPECT_EQ(surface.first_shadow_triangle, triangles_before);
        triangles_before += surface.triangle_count;
    }
    EXPECT_FALSE(map(tools::BuildZ3BSP(LEVEL)).brush.shadow_mesh);
}

// The renderer rebuilds the lightmaps of a style's surfaces when it changes, so each model lists its own.
// The door of the level is a model of its own: its export holds its faces alone, and the world's all the others.
TEST_F(MapFormats, ExportingAModelWritesOnlyItsOwnFaces)
{
    const model_t& world = map(tools::BuildZ1BSP(LEVEL).bsp);
    model_hooks_t hooks = model_hooks;
    hooks.client_world_name = [] { return zstring_t("maps/a.bsp"); };
    const scoped_value_t<model_hooks_t> restore{model_hooks, hooks};
    const auto exported = [&](const char* command, const std::string& file) {
        test::Console(command);
        const std::string text = game.read(file);
        std::set<std::string> materials;
        int faces = 0;
        for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
            const std::string_view line = std::string_view(text).substr(at, text.find('\n', at) - at);
            faces += line.starts_with("f ");
            if (line.starts_with("usemtl "))
                materials.emplace(line.substr(7));
        }
        return std::pair{faces, materials};
    };
    const auto [door_faces, door_materials] = exported("modeldecompile *1", "maps/a/*1_decompiled.obj");
    const auto [world_faces, world_materials] = exported("modeldecompile maps/a.bsp", "maps/a_decompiled.obj");
    EXPECT_THAT(door_materials, ElementsAre("door"));
    EXPECT_EQ(world_materials.count("door"), 0);
    EXPECT_GE(door_faces, 2);
    EXPECT_EQ(door_faces + world_faces, world.mesh.triangle_count);
    EXPECT_THAT(game.read("maps/a/*1_decompiled.obj"), HasSubstr(COM_Format(" %i faces, ", door_faces)));

    map(WithLumpWord(tools::BuildZ1BSP(LEVEL).bsp, 14, 64 + 60, 0));
    EXPECT_THAT(test::Console("modeldecompile *1"), HasSubstr("Empty model (or sprite)\n"));
}

TEST_F(MapFormats, Z1LightStylesListTheSurfacesOfEachModel)
{
    const model_t& world = map(tools::BuildZ1BSP("room 0 0 0  256 256 128  wall\nlight 64 128 64  200\n"
                                                 "light 192 128 64  200 style=5\n"
                                                 "model func_door\n    box 120 120 0  136 136 64  door\nend\n")
                                   .bsp);
    for (const model_t* model : world.brush.submodel_models) {
        SCOPED_TRACE(model->name.c_str());
        std::vector<int> styles;
        for (const model_lightstyle_t& style : model->brush.light_styles) {
            styles.push_back(style.style);
            std::vector<int> lit;
            for (int i = model->first_surface; i < model->first_surface + model->surface_count; i++) {
                const auto& own = world.surfaces[i].lightmap_info->styles;
                if (std::find(own.begin(), own.end(), style.style) != own.end())
                    lit.push_back(i);
            }
            EXPECT_THAT(style.surfaces, testing::ElementsAreArray(lit)) << style.style;
        }
        EXPECT_THAT(styles, ElementsAre(0, 5));
    }
}

TEST_F(MapFormats, Z1LightmapBlocksFitTheirTextureWithoutOverlap)
{
    // Texture vectors eight times as long make faces of over a hundred samples.
    file_t file = tools::BuildZ1BSP("room 0 0 0  224 16 16  wall").bsp;
    const size_t texinfo = Word(file, DirectoryEntry(file, 6)), end = texinfo + Word(file, DirectoryEntry(file, 6) + 4);
    for (size_t at = texinfo; at < end; at += 40)
        file = WithWord(file, at, std::bit_cast<uint32_t>(8 * COM_GetLittleFloat(&file[at])));

    const model_t& world = map(file);
    std::set<std::tuple<const render_texture_t*, int, int>> taken;
    for (const model_surface_t& surface : world.surfaces) {
        const z1_lightmapinfo_t& info = *surface.lightmap_info;
        const auto [x, y] = info.lightmap_origin;
        const int size = ImageOf(surface.lightmap_texture).width;
        EXPECT_EQ(size, 128);
        EXPECT_LE(std::max(x + info.smax(), y + info.tmax()), size);
        for (int i = 0; i < info.smax() * info.tmax(); i++)
            ASSERT_TRUE(taken.insert({surface.lightmap_texture, x + i % info.smax(), y + i / info.smax()}).second);
    }
}

TEST_F(MapFormats, Z3LightmapsAreMergedWithTheirDeluxeMaps)
{
    // Ten lightmaps of one shade each, of which the first face uses number 8 and the others 0.
    file_t file = WithLumpWord(tools::BuildZ3BSP("room 0 0 0  64 64 64 wall\nlight 32 32 32 100"), 13, 28, 8);
    file = WithWord(WithWord(file, DirectoryEntry(file, 14), file.size()), DirectoryEntry(file, 14) + 4, 10 * 49152);
    for (uint8_t shade = 1; shade <= 10; shade++)
        file.insert(file.end(), 49152, shade);

    const model_t& world = map(file);
    ASSERT_TRUE(world.brush.deluxemapping);
    const auto shade_under = [&](const model_surface_t& surface, const render_texture_t* texture) {
        const fake_image_t& image = ImageOf(texture);
        EXPECT_EQ(std::pair(image.width, image.height), std::pair(512, 256));
        const vec2_t st = world.mesh.lightmap_texcoord2f[surface.first_vertex];
        return image.pixels[4 * (int(st.y * image.height) * image.width + int(st.x * image.width))];
    };
    EXPECT_EQ(shade_under(world.surfaces[0], world.surfaces[0].lightmap_texture), 9);
    EXPECT_EQ(shade_under(world.surfaces[0], world.surfaces[0].deluxemap_texture), 10);
    EXPECT_EQ(shade_under(world.surfaces[1], world.surfaces[1].lightmap_texture), 1);
    EXPECT_FALSE(map(WithLumpWord(file, 13, 28, 3)).brush.deluxemapping);
    EXPECT_FALSE(map(WithLumpWord(file, 13, 28, 10)).brush.deluxemapping) << "a face names a lightmap past the last";
}

// A Z3BSP without lightmaps of its own takes them from images beside it, which must be square.
TEST_F(MapFormats, Z3ExternalLightmapsThatAreNotSquareAreRefused)
{
    const file_t built = tools::BuildZ3BSP(LEVEL), file = WithWord(built, DirectoryEntry(built, 14) + 4, 0);
    // An uncompressed true colour image 4 wide and 2 high.
    file_t image = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 24, 0};
    image.resize(image.size() + 3 * 4 * 2, 200);
    game.write_bytes("maps/a/lm_0000.tga", image);
    EXPECT_THAT(test::Printed([&] { test::HostErrorOf([&] { map(file); }); }),
                HasSubstr("invalid external lightmap size"));
    EXPECT_FALSE(Mod_ForName("maps/a.bsp")->exists());
}

float style_zero = 1; // what light style 0 is worth, to the light grid of the test below

// A point on a corner of the light grid takes that cell's light alone, one beyond the grid that of the nearest cell on
// its border, and all of it is scaled by the value of light style 0. The cells are read from the file here, where the
// world's box and the cell size of its "gridsize" place them.
TEST_F(MapFormats, Z3LightGridCornersTakeTheirCellsScaledByStyleZero)
{
    const file_t file = tools::BuildZ3BSP("world gridsize=\"32 48 64\"\nroom 0 0 0  192 96 128  wall\n"
                                          "light 40 40 64  300 color=\"1 0.5 0.25\"\n");
    const model_t& world = map(file);
    const vec3_t cell{32, 48, 64};
    const auto bound = [&](int corner, int axis) {
        return COM_GetLittleFloat(&file[Word(file, DirectoryEntry(file, 7)) + 12 * corner + 4 * axis]);
    };
    std::array<int, 3> first, count;
    for (int axis = 0; axis < 3; axis++) {
        first[axis] = static_cast<int>(std::ceil(bound(0, axis) / cell[axis]));
        count[axis] = static_cast<int>(std::floor(bound(1, axis) / cell[axis])) - first[axis] + 1;
    }
    const size_t cells = Word(file, DirectoryEntry(file, 15));
    ASSERT_EQ(Word(file, DirectoryEntry(file, 15) + 4), 8 * count[0] * count[1] * count[2]);

    const scoped_value_t hook(model_hooks.rtlightstyle_value, [](int style) { return style == 0 ? style_zero : 1; });
    for (const float value : {1.0f, 2.0f, 0.0f}) {
        style_zero = value;
        for (int z = 0; z < count[2]; z++)
            for (int y = 0; y < count[1]; y++)
                for (int x = 0; x < count[0]; x++) {
                    const uint8_t* bytes = &file[cells + 8 * ((z * count[1] + y) * count[0] + x)];
                    const vec3_t ambient = vec3_t{float(bytes[0]), float(bytes[1]), float(bytes[2])} * (value / 128);
                    const vec3_t diffuse = vec3_t{float(bytes[3]), float(bytes[4]), float(bytes[5])} * (value / 128);
                    vec3_t corner{float(first[0] + x), float(first[1] + y), float(first[2] + z)};
                    corner = {corner.x * cell.x, corner.y * cell.y, corner.z * cell.z};
                    const light_sample_t light = world.ops.light_point(world, corner);
                    ASSERT_THAT(light.ambient, IsWithin(1e-4f, ambient)) << x << " " << y << " " << z << " " << value;
                    ASSERT_THAT(light.diffuse, IsWithin(1e-4f, diffuse)) << x << " " << y << " " << z << " " << value;
                    if (z == count[2] - 1) {
                        EXPECT_THAT(world.ops.light_point(world, corner + vec3_t{0, 0, 5000}).ambient,
                                    IsWithin(1e-4f, ambient));
                    }
                }
    }

    // A corner whose share along z is below a thousandth is left out, though a style of 2 would double it: a point
    // just above a cell takes that cell alone, and its light is scaled by the share that remains.
    style_zero = 2;
    const auto cell_bytes = [&](int x, int y, int z) { return &file[cells + 8 * ((z * count[1] + y) * count[0] + x)]; };
    const auto brightness = [&](int x, int y, int z) {
        const uint8_t* bytes = cell_bytes(x, y, z);
        return bytes[0] + bytes[1] + bytes[2] + bytes[3] + bytes[4] + bytes[5];
    };
    std::array<int, 3> below{};
    for (int z = 0; z + 1 < count[2]; z++)
        for (int y = 0; y < count[1]; y++)
            for (int x = 0; x < count[0]; x++) {
                if (brightness(x, y, z + 1) > brightness(below[0], below[1], below[2] + 1))
                    below = {x, y, z};
            }
    ASSERT_GT(brightness(below[0], below[1], below[2] + 1), 64) << "the cell above must be lit for this to show";
    const uint8_t* bytes = cell_bytes(below[0], below[1], below[2]);
    const float share = 2 * (1 - 0.0009f) / 128;
    const vec3_t point{(first[0] + below[0]) * cell.x, (first[1] + below[1]) * cell.y,
                       (first[2] + below[2] + 0.0009f) * cell.z};
    const light_sample_t light = world.ops.light_point(world, point);
    EXPECT_THAT(light.ambient, IsWithin(1e-5f, vec3_t{float(bytes[0]), float(bytes[1]), float(bytes[2])} * share));
    EXPECT_THAT(light.diffuse, IsWithin(1e-5f, vec3_t{float(bytes[3]), float(bytes[4]), float(bytes[5])} * share));
}

// A grid of more cells along one axis than a float counts exactly rounds its last cell's place up, to one past it: the
// light beyond the end is still the last cell's.
TEST(Z3LightGrid, TheFarEndOfAGridTooLongForAFloatIsItsLastCell)
{
    constexpr int LENGTH = (1 << 24) + 4; // its last cell, 2^24 + 3, is 2^24 + 4 as a float
    std::vector<lightgrid_cell_t> cells(LENGTH);
    cells.back().ambient = {128, 64, 32};
    model_t model;
    lightgrid_t& grid = model.brush.lightgrid;
    grid.isize = {LENGTH, 1, 1};
    grid.index_matrix = identity_matrix;
    grid.cells = cells;
    EXPECT_THAT(Mod_Z3BSP_SampleLightGrid(model, {1e9f, 0, 0}).ambient, IsAt(1, 0.5f, 0.25f));
}

// A leaf outside every cluster keeps the number its file gives it, which the box's clusters report as they are.
TEST_F(MapFormats, Z3LeafClustersAreThoseOfTheFile)
{
    const file_t file = tools::BuildZ3BSP(LEVEL);
    const vec3_t in_rock{-100, 128, 64};
    const box_t around = box_t::around(in_rock, 0.5f);
    const model_t& world = map(file);
    const bsp_leaf_t& rock = *world.ops.point_in_leaf(world, in_rock);
    ASSERT_EQ(rock.clusterindex, -1);
    const int leaf = world.brush.leaf_index(rock);

    const model_t& renumbered = map(WithLumpWord(file, 4, 48 * leaf, -5));
    std::array<int, 1> clusters;
    ASSERT_EQ(renumbered.ops.find_box_clusters(renumbered, around, clusters), 1);
    EXPECT_EQ(clusters[0], -5);
    EXPECT_TRUE(renumbered.ops.get_pvs(renumbered, in_rock).empty());
}

TEST_F(MapFormats, FaultsAreRefusedOrRepairedWithAMessage)
{
    const file_t z1 = tools::BuildZ1BSP(LEVEL).bsp, z3 = tools::BuildZ3BSP(LEVEL);
    // Textures of 72 bytes, one more than a map may have, at the end.
    file_t many_textures = z3;
    many_textures.resize(z3.size() + 72 * 32769);
    many_textures =
        WithWord(WithWord(many_textures, DirectoryEntry(z3, 1), z3.size()), DirectoryEntry(z3, 1) + 4, 72 * 32769);
    const struct {
        file_t file;
        const char* message;
        bool loads;
    } cases[] = {
        {WithWord(z1, DirectoryEntry(z1, 3) + 4, 13), "Mod_Z1BSP_LoadVertexes: funny lump size in maps/a.bsp", false},
        {WithLumpWord(z1, 5, 4, 0), "corrupt node hierarchy", false},
        {WithLumpWord(z1, 9, 4, 0), "corrupt clipping hull", false},
        {WithLumpWord(z1, 7, 8, 2), "invalid edge range", false},
        {WithLumpWord(z1, 13, 0, 0x80000000), "bad surfedge", false},
        {WithLumpWord(z1, 14, 36, 60000), "invalid head node", false},
        {WithLumpWord(z1, 6, 32, 99), "invalid miptex index 99", true},
        {WithLumpWord(z1, 10, 28 + 4, 1 << 30), "invalid visofs", true},
        {WithLumpWord(z1, 2, 4, 1 << 30), "corrupt or incomplete", true},
        {WithWord(z3, 4, 38), "Mod_Z2BSP_Load", false},
        {file_t(z3.begin(), z3.begin() + 100), "maps/a.bsp is smaller than its header", false},
        {many_textures, "too many textures", false},
        {WithWord(z3, DirectoryEntry(z3, 4) + 4, 0), "no leafs", false},
        {WithWord(z3, DirectoryEntry(z3, 10) + 4, 0), "has triangles but no vertexes", true},
        {WithWord(z3, DirectoryEntry(z3, 16) + 4, 8), "Mod_Z3BSP_LoadPVS: funny lump size in maps/a.bsp", false},
        {WithLumpWord(z3, 3, 4, 0), "corrupt node hierarchy", false},
        {WithLumpWord(z3, 8, 4, -1), "Mod_Z3BSP_LoadBrushes: invalid brushside range", false},
        {WithLumpWord(z3, 16, 4, 1 << 30), "lump too small", false},
        {WithLumpWord(z3, 16, 4, 0), "(chainlength = 0) < ((numclusters = ", false},
        {WithLumpWord(z3, 4, 0, 1000), "invalid cluster 1000", true},
        {WithLumpWord(z3, 13, 0, -5), "invalid textureindex -5", true},
        {WithLumpWord(z3, 11, 0, 30), "1 invalid elements", true},
        {WithLumpWord(z3, 13, 24, 4), "numelements 4 is not a multiple of 3", true},
        {WithWord(z3, DirectoryEntry(z3, 15) + 4, 8), "invalid lightgrid lump size 8 bytes", true},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(test::Printed([&] { test::HostErrorOf([&] { map(c.file); }); }), HasSubstr(c.message));
        EXPECT_EQ(Mod_ForName("maps/a.bsp")->exists(), c.loads) << c.message;
    }
    const texture_t& unknown = *map(WithLumpWord(z3, 13, 0, -5)).surfaces[0].texture;
    EXPECT_EQ(std::pair(unknown.base_material_flags, unknown.supercontents), std::pair(MATERIALS_HIDDEN, 0))
        << "a face of an unknown material is neither drawn nor collides";
    EXPECT_EQ(map(WithLumpWord(z3, 13, 4, 7)).surfaces[0].effect, nullptr) << "a face of a missing effect has none";
}

// A model left with nothing to collide with is passed through, though the model before it has a hierarchy.
TEST_F(MapFormats, AModelWithoutFacesOrBrushesHitsNothing)
{
    const scoped_value_t polygons(mod_z1bsp_polygoncollisions.integer, 1);
    const file_t z1 = tools::BuildZ1BSP(LEVEL).bsp, z3 = tools::BuildZ3BSP(LEVEL);
    const struct {
        file_t file;
        bool has_door;
    } cases[] = {
        {z1, true},
        {z3, true},
        {WithLumpWord(z1, 14, 64 + 60, 0), false},
        {WithLumpWord(WithLumpWord(z3, 7, 40 + 28, 0), 7, 40 + 36, 0), false},
    };
    for (const auto& c : cases) {
        const model_t& door = *map(c.file).brush.submodel_models[1];
        SCOPED_TRACE(door.format_name);
        for (const box_t& box : {box_t{}, box_t::around({}, 8)}) {
            EXPECT_EQ(Collision_TraceBoxAgainstWorld(&door, {280, 32, 64}, box, {330, 32, 64}, -1).fraction < 1,
                      c.has_door);
            EXPECT_EQ(Collision_TraceBoxAgainstWorld(&door, {280, 32, 64}, box, {280, 32, -64}, -1).fraction, 1)
                << "the floor is the world's";
        }
    }
}

// The file with one lump moved to its end and `extra` bytes put after it.
file_t WithLumpExtended(const file_t& file, int lump, const file_t& extra)
{
    const size_t entry = DirectoryEntry(file, lump), start = Word(file, entry), length = Word(file, entry + 4);
    file_t out = WithWord(WithWord(file, entry, file.size()), entry + 4, length + extra.size());
    out.insert(out.end(), file.begin() + start, file.begin() + start + length);
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

file_t Words(std::initializer_list<uint32_t> words)
{
    file_t out(4 * words.size());
    for (size_t i = 0; i < words.size(); i++)
        COM_PutLittleLong(&out[4 * i], std::data(words)[i]);
    return out;
}

file_t Joined(file_t first, const file_t& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

file_t Repeated(const file_t& record, int copies)
{
    file_t out;
    for (int i = 0; i < copies; i++)
        out.insert(out.end(), record.begin(), record.end());
    return out;
}

// A flat grid of control points 2 units apart, at level 0 along both axes.
std::string FlatPatch(int width, int height)
{
    std::string patch = COM_Format("patch curve %i %i", width, height);
    for (int i = 0; i < width * height; i++)
        patch += COM_Format("  %i %i 8", 2 * (i % width), 2 * (i / width));
    return patch + "\n";
}

// A hundred kilobytes of faces may all reuse one grid of control points, bent as far as floats allow or lying on
// one another: their curves would take gigabytes and many seconds.
TEST_F(MapFormats, Z3CurvesThatWouldCostTooMuchAreRefused)
{
    const std::string room = "room -128 -128 0  128 128 128  wall\nlight 0 0 64 300\n";
    // Level 47 along both axes for drawing, a grid of 95 by 95 points and 17,672 triangles, and 45 for collision, 91
    // by 91 points and 16,200 triangles: 5,889,816 bytes a face, at 108 a drawn point, 102 a drawn triangle (with the
    // shadow mesh made of them), 12 a collision point and 186 a collision triangle (with the collision hierarchy). 41
    // faces take 241,482,456 bytes; 51 take 300,380,616, beyond 256 MiB (268,435,456), though their meshes alone
    // would take 78 MB.
    const auto bent = [](int column, int row, vec3_t) {
        return vec3_t{1e15f * column, 1e15f * row, (column + row) % 2 || row == 1 ? 1e15f : 0};
    };
    const file_t curve = tools::BuildZ3BSP(room + CURVE), big = tools::BuildZ3BSP(room + FlatPatch(63, 67));
    const struct {
        file_t file;
        const char* refusal; // none when it loads
    } cases[] = {
        {test::WithCopiesOfLastPatch(curve, 40, bent), nullptr},
        {test::WithCopiesOfLastPatch(curve, 50, bent), "the curves of maps/a.bsp would take more than 256 MB"},
        {test::WithCopiesOfLastPatch(curve, 180, bent), "the curves of maps/a.bsp would take more than 256 MB"},
        {test::WithCopiesOfLastPatch(big, 40), nullptr},
        {test::WithCopiesOfLastPatch(big, 800), "the curves of maps/a.bsp lie on one another too often"},
    };
    for (const auto& c : cases) {
        const std::string error = test::HostErrorOf([&] { map(c.file); });
        EXPECT_THAT(error, HasSubstr(c.refusal ? c.refusal : "")) << c.file.size();
        EXPECT_EQ(Mod_ForName("maps/a.bsp")->exists(), !c.refusal) << error;
    }
}

// A patch of the file, the last or as many before it, given another size and count of control points.
file_t WithPatchSize(file_t file, int width, int height, int count, int before_last = 0)
{
    constexpr int FACE_LUMP = 13;
    constexpr size_t FACE_SIZE = 104, TYPE = 8, COUNT = 16, WIDTH = 96, HEIGHT = 100;
    const size_t faces = Word(file, DirectoryEntry(file, FACE_LUMP));
    size_t last = faces + Word(file, DirectoryEntry(file, FACE_LUMP) + 4);
    for (int passed = 0; passed <= before_last; passed++) {
        last -= FACE_SIZE;
        while (Word(file, last + TYPE) != 2)
            last -= FACE_SIZE;
    }
    file = WithWord(file, last + COUNT, count);
    return WithWord(WithWord(file, last + WIDTH, width), last + HEIGHT, height);
}

// A curve's collision grid may bulge past its drawn one (here 6 steps along x are drawn and 4 collide, the second of
// which stands at the top of the bulge, 5 units above any drawn point). A model made of it reaches as high as that,
// so that what is linked by the model's box meets the bulge.
TEST_F(MapFormats, Z3ModelsOfCurvesHoldTheirCollisionBulge)
{
    constexpr size_t FACE_SIZE = 104, TYPE = 8;
    const file_t file = tools::BuildZ3BSP("room 0 -256 -600  400 256 192  wall\n"
                                          "patch curve 3 3  100 -32 0  110 -32 192  120 -32 -384  100 0 0  110 0 192  "
                                          "120 0 -384  100 32 0  110 32 192  120 32 -384\n");
    const size_t faces = Word(file, DirectoryEntry(file, 13));
    uint32_t patch = Word(file, DirectoryEntry(file, 13) + 4) / FACE_SIZE - 1;
    while (Word(file, faces + patch * FACE_SIZE + TYPE) != 2)
        patch--;
    // Its box as the compiler has it, that of the drawn points, and the patch alone.
    const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    const file_t model = Words({bits(100), bits(-32), bits(-150), bits(120), bits(32), bits(42), patch, 1, 0, 0});
    const model_t& world = map(WithLumpExtended(file, 7, model));
    const model_t& curve = *world.brush.submodel_models.back();
    ASSERT_EQ(curve.surface_count, 1);
    EXPECT_GE(curve.normal_maxs.z, 47);
    EXPECT_LT(Collision_TraceBoxAgainstWorld(&curve, {90, 0, 46}, box_t::around({}, 1), {115, 0, 46}, -1).fraction, 1);
}

// A patch needs odd numbers of control points, three or more each way, that the face has, and fewer than a curve may
// be tessellated into; else the pieces would reach past its points.
TEST_F(MapFormats, Z3PatchesOfBadSizesAreLeftOut)
{
    const std::string room = "room -128 -128 0  128 128 128  wall\nlight 0 0 64 300\n";
    const file_t five_by_three = tools::BuildZ3BSP(room + FlatPatch(5, 3));
    const struct {
        file_t file;
        const char* refused; // the size in the message, none when the patch is kept
    } cases[] = {
        {five_by_three, nullptr},
        {WithPatchSize(five_by_three, 3, 5, 15), nullptr},
        {WithPatchSize(five_by_three, 4, 3, 12), "4x3"},
        {WithPatchSize(five_by_three, 3, 4, 12), "3x4"},
        {WithPatchSize(five_by_three, 1, 15, 15), "1x15"},
        {WithPatchSize(five_by_three, 3, 3, 15), "3x3"},
        // The builder writes none so large: here the next patch's points make up the count.
        {WithPatchSize(tools::BuildZ3BSP(room + FlatPatch(65, 63) + FlatPatch(3, 45)), 65, 65, 65 * 65, 1), "65x65"},
    };
    for (const auto& c : cases) {
        const std::string printed = test::Printed([&] { map(c.file); });
        if (c.refused)
            EXPECT_THAT(printed, HasSubstr(COM_Format("invalid patchsize %s", c.refused)));
        else
            EXPECT_THAT(printed, Not(HasSubstr("invalid patchsize")));
    }
}

// A control point that is no number, or is infinite, spoils every point of its patch (each is a sum of every control
// point times a weight, and no number times 0 is still none). Its triangles are dropped, drawn and collision ones
// alike, so that no triangle with a corner that is no number is drawn or enters the collision hierarchy, and the rest
// of the map loads.
TEST_F(MapFormats, Z3PatchesWithAPointThatIsNoNumberAreLeftEmpty)
{
    const file_t file = tools::BuildZ3BSP("room -128 -128 0  192 192 128  wall\n" + std::string(CURVE));
    constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN(),
                    INFINITE = std::numeric_limits<float>::infinity();
    const struct {
        float middle; // the height of the middle control point
        bool kept;
    } cases[] = {{72, true}, {NOT_A_NUMBER, false}, {INFINITE, false}, {-INFINITE, false}};
    for (const auto& c : cases) {
        const auto place = [&](int column, int row, vec3_t point) {
            if (column == 1 && row == 1)
                point.z = c.middle;
            return point;
        };
        const std::string error = test::HostErrorOf([&] { map(test::WithCopiesOfLastPatch(file, 0, place)); });
        ASSERT_EQ(error, "") << c.middle;
        const model_t& world = *Mod_ForName("maps/a.bsp");
        const auto curve = std::find_if(world.surfaces.begin(), world.surfaces.end(),
                                        [](const model_surface_t& s) { return !s.collision_vertices.empty(); });
        ASSERT_NE(curve, world.surfaces.end()) << c.middle;
        EXPECT_EQ(curve->triangle_count > 0, c.kept) << c.middle;
        EXPECT_EQ(curve->collision_triangle_count() > 0, c.kept) << c.middle;
        EXPECT_EQ(Collision_TraceLineAgainstWorld(&world, {64, 64, 100}, {64, 64, 1}, -1).fraction < 1, c.kept)
            << c.middle;
    }
}

// Patches of one key that share an edge end with the same level along it, when the corners of one lie within 0.05
// of points of the other; the flat one takes the level of the bent one.
TEST_F(MapFormats, Z3PatchesMeetingWithinTheirMarginShareTheirLevels)
{
    const struct {
        float gap;
        int flat_vertices; // 2 by 9 points when matched, else 2 by 2
    } cases[] = {{0, 18}, {0.04f, 18}, {0.06f, 4}, {-0.04f, 18}};
    for (const auto& c : cases) {
        const std::string bent = COM_Format("patch curve 3 3  %g 0 8  %g 0 8  %g 0 8  %g 64 72  %g 64 72  %g 64 72  "
                                            "%g 128 8  %g 128 8  %g 128 8\n",
                                            128 + c.gap, 192 + c.gap, 256 + c.gap, 128 + c.gap, 192 + c.gap,
                                            256 + c.gap, 128 + c.gap, 192 + c.gap, 256 + c.gap);
        const std::string flat =
            "patch curve 3 3  0 0 8  64 0 8  128 0 8  0 64 8  64 64 8  128 64 8  0 128 8  64 128 8  128 128 8\n";
        const file_t file = tools::BuildZ3BSP("room -64 -64 0  320 192 128  wall\n" + flat + bent);
        const model_t& model = map(file);
        const int faces = static_cast<int>(model.surfaces.size());
        EXPECT_EQ(model.surfaces[faces - 2].vertex_count, c.flat_vertices) << c.gap;
        EXPECT_EQ(model.surfaces.back().vertex_count, 18) << c.gap;

        // A key that is not a number equals none, not even one of the same bits.
        constexpr uint32_t NOT_A_NUMBER = 0x7fc00000;
        const model_t& unmatched = map(WithLumpWord(WithLumpWord(file, 13, 104 * (faces - 2) + 60, NOT_A_NUMBER), 13,
                                                    104 * (faces - 1) + 60, NOT_A_NUMBER));
        EXPECT_EQ(unmatched.surfaces[faces - 2].vertex_count, 4) << c.gap;
        EXPECT_EQ(unmatched.surfaces.back().vertex_count, 18) << c.gap;
    }
}

// Faces that all go round one run of corners would make a mesh of a megabyte each out of a hundred bytes: 100 Z1BSP
// faces around 65,535 surfedges along one edge took 470 MB and more than a second, and 100 Z3BSP faces over 60,000
// vertices and 180,000 elements as much. Z3BSP brushes that all took one run of 200 sides built a brush of them each:
// 100,000 of them, 1.2 MB, took two and a half minutes and 3 GB. Leafs that all listed one run of leaf faces were each
// gone through when the tree was: 65,536 of them over 100,000 took six seconds.
TEST_F(MapFormats, RecordsThatTakeTheSameRunAgainAreRefused)
{
    const file_t z1 = tools::BuildZ1BSP(LEVEL).bsp, z3 = tools::BuildZ3BSP(LEVEL);
    const auto z1_faces = [&](int copies) {
        // A run of 1000 surfedges, and face 0 given it (first surfedge at 4, count at 8 in 16 bits) and no light
        // samples (offset at 16).
        constexpr int RUN = 1000;
        const size_t surfedges = DirectoryEntry(z1, 13), faces = DirectoryEntry(z1, 7);
        file_t face(z1.begin() + Word(z1, faces), z1.begin() + Word(z1, faces) + 20);
        COM_PutLittleLong(&face[4], Word(z1, surfedges + 4) / 4);
        COM_PutLittleShort(&face[8], RUN);
        COM_PutLittleLong(&face[16], -1);
        return WithLumpExtended(WithLumpExtended(z1, 13, Repeated({1, 0, 0, 0}, RUN)), 7, Repeated(face, copies));
    };
    const auto z3_faces = [&](int copies) {
        // Copies of the first face, flat, of 104 bytes.
        const size_t at = Word(z3, DirectoryEntry(z3, 13));
        return WithLumpExtended(z3, 13, Repeated(file_t(z3.begin() + at, z3.begin() + at + 104), copies));
    };
    const auto z3_brushes = [&](int copies) {
        // Copies of the first brush, of 12 bytes.
        const size_t at = Word(z3, DirectoryEntry(z3, 8));
        return WithLumpExtended(z3, 8, Repeated(file_t(z3.begin() + at, z3.begin() + at + 12), copies));
    };
    // A leaf outside the tree that lists every leaf face, or every leaf brush.
    const auto lumped = [](const file_t& file, int lump, int record_size) {
        return static_cast<uint32_t>(Word(file, DirectoryEntry(file, lump) + 4) / record_size);
    };
    const auto z1_leafs = [&](int copies) {
        const file_t leaf = Words({UINT32_MAX, UINT32_MAX, 0, 0, 0, lumped(z1, 11, 2) << 16, 0});
        return WithLumpExtended(z1, 10, Repeated(leaf, copies));
    };
    const auto z3_leaf = [&](int lump) {
        const uint32_t all = lumped(z3, lump, 4);
        const file_t leaf = Words({UINT32_MAX, 0, 0, 0, 0, 0, 0, 0, 0, lump == 5 ? all : 0, 0, lump == 6 ? all : 0});
        return WithLumpExtended(z3, 4, leaf);
    };
    const struct {
        file_t file;
        const char* refusal; // none when it loads
    } cases[] = {
        {z1_faces(1), nullptr},
        {z1_faces(2), "the faces of maps/a.bsp have"},
        {z3_faces(0), nullptr},
        {z3_faces(1), "the faces of maps/a.bsp draw"},
        {z3_brushes(0), nullptr},
        {z3_brushes(1), "the brushes of maps/a.bsp have more sides"},
        {z1_leafs(0), nullptr},
        {z1_leafs(1), "the leafs of maps/a.bsp list more"},
        {z3_leaf(5), "the leafs of maps/a.bsp list more"},
        {z3_leaf(6), "the leafs of maps/a.bsp list more"},
    };
    for (const auto& c : cases) {
        const std::string error = test::HostErrorOf([&] { map(c.file); });
        EXPECT_THAT(error, HasSubstr(c.refusal ? c.refusal : "")) << c.file.size();
        EXPECT_EQ(Mod_ForName("maps/a.bsp")->exists(), !c.refusal) << error;
    }
}

// Model records of 40 bytes that all take the same faces build a collision hierarchy of all their triangles each:
// 40 of them over 41 bent patches, with 118 brushes of no sides to keep within the count of faces and brushes they may
// take, came to 62 KB and took 2.9 GB and 11 seconds. They may take a map's vertices and triangles four times over.
TEST_F(MapFormats, SubmodelsThatTakeTheSameFacesTooOftenAreRefused)
{
    const file_t z3 = tools::BuildZ3BSP(std::string(LEVEL) + CURVE);
    const auto with_models_of_all_faces = [&](int copies) {
        const uint32_t faces = Word(z3, DirectoryEntry(z3, 13) + 4) / 104;
        return WithLumpExtended(z3, 7, Repeated(Joined(file_t(24), Words({0, faces, 0, 0})), copies));
    };
    const struct {
        file_t file;
        const char* refusal; // none when it loads
    } cases[] = {
        {with_models_of_all_faces(3), nullptr},
        {with_models_of_all_faces(4), "maps/a.bsp has too many submodels"},
    };
    for (const auto& c : cases) {
        const std::string error = test::HostErrorOf([&] { map(c.file); });
        EXPECT_THAT(error, HasSubstr(c.refusal ? c.refusal : "")) << c.file.size();
        EXPECT_EQ(Mod_ForName("maps/a.bsp")->exists(), !c.refusal) << error;
    }
}

// Triangles of 32 bytes, a face and three surfedges of its own, may each span 4000 units of texture and ask for 250 by
// 250 light samples: 2000 of them took a client 1.2 GB and three and a half seconds.
TEST_F(MapFormats, Z1FacesOfMoreLightSamplesThanTheFileWarrantsAreRefused)
{
    const file_t file = tools::BuildZ1BSP(LEVEL).bsp;
    const auto count = [&](int lump, int record_size) {
        return Word(file, DirectoryEntry(file, lump) + 4) / record_size;
    };
    const auto with_triangles = [&](int triangles) {
        const uint32_t vertex = count(3, 12), edge = count(12, 4), surfedge = count(13, 4), texinfo = count(6, 40);
        const auto f = [](float value) { return std::bit_cast<uint32_t>(value); };
        file_t out = WithLumpExtended(file, 3, Words({0, 0, 0, f(4000), 0, 0, 0, f(4000), 0}));
        out = WithLumpExtended(
            out, 12,
            Words({vertex | (vertex + 1) << 16, (vertex + 1) | (vertex + 2) << 16, (vertex + 2) | vertex << 16}));
        out = WithLumpExtended(out, 6, Words({f(1), 0, 0, 0, 0, f(1), 0, 0, 0, 0}));
        file_t surfedges, faces;
        for (int i = 0; i < triangles; i++) {
            const file_t corners = Words({edge, edge + 1, edge + 2});
            surfedges.insert(surfedges.end(), corners.begin(), corners.end());
            // Plane 0, first surfedge, 3 of them and the new texinfo, style 0 and no samples of its own.
            const file_t face = Words({0, surfedge + 3 * i, 3 | texinfo << 16, 0xFFFFFF00, 0xFFFFFFFF});
            faces.insert(faces.end(), face.begin(), face.end());
        }
        return WithLumpExtended(WithLumpExtended(out, 13, surfedges), 7, faces);
    };
    // 251 by 251 samples a triangle, and any map may have 4,194,304.
    for (const auto& [triangles, refused] : {std::pair(60, false), {100, true}}) {
        const std::string error = test::HostErrorOf([&, triangles = triangles] { map(with_triangles(triangles)); });
        EXPECT_THAT(error, HasSubstr(refused ? "maps/a.bsp has too many light samples" : "")) << triangles;
        EXPECT_EQ(Mod_ForName("maps/a.bsp")->exists(), !refused) << error;
    }
}

// Headers of forty bytes whose pixels are those of another texture make a texture of their own each: 2000 of them
// over a picture of 256 by 256 took a client 126 MB, over one of 4096 by 4096 they would take 128 GB.
TEST_F(MapFormats, Z1TexturesOfMorePixelsThanTheirLumpAreRefused)
{
    const file_t file = tools::BuildZ1BSP(LEVEL).bsp;
    const bytes_t lump =
        bytes_t(file).subspan(Word(file, DirectoryEntry(file, 2)), Word(file, DirectoryEntry(file, 2) + 4));
    const auto with_copies = [&](int copies) {
        // The directory of offsets, then the new headers of 40 bytes (name, width, height, the four offsets of the
        // pixels from the header), then the lump as it was; the copies take the size and pixels of the first texture.
        const int count = COM_GetLittleLong(&lump[0]), shift = 44 * copies, first = COM_GetLittleLong(&lump[4]);
        const size_t headers = 4 + 4 * (count + copies);
        file_t out(headers + 40 * copies);
        COM_PutLittleLong(&out[0], count + copies);
        for (int i = 0; i < count; i++)
            COM_PutLittleLong(&out[4 + 4 * i], COM_GetLittleLong(&lump[4 + 4 * i]) + shift);
        for (int i = 0; i < copies; i++) {
            const size_t at = headers + 40 * i;
            COM_PutLittleLong(&out[4 + 4 * (count + i)], static_cast<int>(at));
            const std::string name = COM_Format("copy%i", i);
            std::copy(name.begin(), name.end(), &out[at]);
            std::copy_n(&lump[first + 16], 8, &out[at + 16]);
            COM_PutLittleLong(&out[at + 24],
                              first + shift + COM_GetLittleLong(&lump[first + 24]) - static_cast<int>(at));
        }
        out.insert(out.end(), lump.begin() + 4 + 4 * count, lump.end());
        return WithLumpExtended(WithWord(file, DirectoryEntry(file, 2) + 4, 0), 2, out);
    };
    for (const auto& [copies, refused] : {std::pair(1, false), {100, true}}) {
        const std::string error = test::HostErrorOf([&, copies = copies] { map(with_copies(copies)); });
        EXPECT_THAT(error, HasSubstr(refused ? "the textures of maps/a.bsp have" : "")) << copies;
        EXPECT_EQ(Mod_ForName("maps/a.bsp")->exists(), !refused) << error;
    }
}

// A portal that lies in the plane of a node goes to both of its children, so a tree whose nodes all share one plane
// doubles its portals at each level: 800 kilobytes of such nodes took 20 GB before the system stopped the program.
TEST_F(MapFormats, Z1TreesWhosePortalsWouldMultiplyAreRefused)
{
    const file_t file = tools::BuildZ1BSP(LEVEL).bsp;
    const auto with_tree = [&](int depth) {
        // A full tree of nodes of 24 bytes (plane, two children, a box of shorts, faces), the lowest over leafs 1 and
        // 2; the door's head node becomes leaf 0.
        const int count = (1 << depth) - 1;
        file_t nodes(24 * count);
        for (int i = 0; i < count; i++) {
            const bool lowest = 2 * i + 1 >= count;
            COM_PutLittleShort(&nodes[24 * i + 4], lowest ? UINT16_MAX - 1 : 2 * i + 1);
            COM_PutLittleShort(&nodes[24 * i + 6], lowest ? UINT16_MAX - 2 : 2 * i + 2);
        }
        const file_t no_door = WithLumpWord(WithWord(file, DirectoryEntry(file, 5) + 4, 0), 14, 64 + 36, UINT32_MAX);
        return WithLumpExtended(no_door, 5, nodes);
    };
    // Each level makes about four times the points of the one above: 10 levels of 12 kilobytes make two million, 160 MB
    // and a second and a half, more than the half million that any map may have.
    for (const auto& [depth, refused] : {std::pair(7, false), {10, true}}) {
        const std::string error = test::HostErrorOf([&, depth = depth] { map(with_tree(depth)); });
        EXPECT_THAT(error, HasSubstr(refused ? "the portals of maps/a.bsp would take more than 524288 points" : ""))
            << depth;
        EXPECT_EQ(Mod_ForName("maps/a.bsp")->exists(), !refused) << error;
    }
}

// Compilers may share equal subtrees of a clipping hull, and a trace then walks a shared subtree once for each way down
// to it. A tree of 32,767 clip nodes that split a line at each of 32,768 places, each place then going down the same
// 1,000 nodes, made one trace along the line walk 33 million nodes.
TEST_F(MapFormats, Z1HullsWhoseSharedSubtreesWouldMultiplyTheirWalksAreRefused)
{
    const file_t z1 = tools::BuildZ1BSP(LEVEL).bsp;
    const int first_plane = Word(z1, DirectoryEntry(z1, 1) + 4) / 20;
    // Hull 1 of the world: a full tree of `depth` levels of planes x = c, whose lowest nodes all lead to one chain of
    // `chain` nodes on the plane z = -65536, in front of which everything lies, and then to empty space.
    const auto with_hull = [&](int depth, int chain) {
        const int splitters = (1 << depth) - 1, count = splitters + chain;
        file_t planes(20 * (splitters + 1)), clipnodes(8 * count);
        const auto plane = [&](int i, vec3_t normal, float dist) {
            for (int axis = 0; axis < 3; axis++)
                COM_PutLittleLong(&planes[20 * i + 4 * axis], std::bit_cast<uint32_t>(normal[axis]));
            COM_PutLittleLong(&planes[20 * i + 12], std::bit_cast<uint32_t>(dist));
        };
        const auto node = [&](int i, int plane_index, int front, int back) {
            COM_PutLittleLong(&clipnodes[8 * i], first_plane + plane_index);
            COM_PutLittleShort(&clipnodes[8 * i + 4], front);
            COM_PutLittleShort(&clipnodes[8 * i + 6], back);
        };
        // Node i of the full tree splits its part of x from 0 to 2 x (splitters + 1) in halves.
        for (int i = 0, level = 0; i < splitters; i++) {
            level = std::bit_width(unsigned(i + 1)) - 1;
            const int place = i + 1 - (1 << level), width = 2 * (splitters + 1) >> level;
            plane(i, {1, 0, 0}, float(place * width + width / 2));
            const int below = 2 * i + 1 < splitters ? 2 * i + 1 : splitters;
            node(i, i, below == splitters ? below : below + 1, below);
        }
        plane(splitters, {0, 0, 1}, -65536);
        for (int i = splitters; i < count; i++)
            node(i, splitters, i + 1 < count ? i + 1 : UINT16_MAX, UINT16_MAX);
        const file_t replaced = WithWord(z1, DirectoryEntry(z1, 9) + 4, 0);
        return WithLumpWord(WithLumpExtended(WithLumpExtended(replaced, 1, planes), 9, clipnodes), 14, 40, 0);
    };
    const box_t player{{-16, -16, -24}, {16, 16, 32}};
    const trace_t across = [&] {
        const model_t& shared = map(with_hull(4, 10));
        return Collision_TraceBoxAgainstWorld(&shared, {-8, 0, 0}, player, {40, 0, 0}, -1);
    }();
    EXPECT_EQ(across.fraction, 1) << "a hull of a few shared subtrees loads and is walked through";

    const std::string error = test::HostErrorOf([&] { map(with_hull(15, 1000)); });
    EXPECT_THAT(error, HasSubstr("maps/a.bsp has a corrupt clipping hull"));
    EXPECT_FALSE(Mod_ForName("maps/a.bsp")->exists());
}

// Model records may share the tree of the world or of another record, each setting the parents below its head node
// again. Thousands of records of 64 bytes over one tree of 32,767 nodes went through it for each: 8,000 took 1.7
// seconds to load, where they took 0.3 with a leaf for their tree.
TEST_F(MapFormats, Z1SubmodelsThatShareALargeTreeAreRefused)
{
    const file_t z1 = tools::BuildZ1BSP(LEVEL).bsp;
    const int first_node = Word(z1, DirectoryEntry(z1, 5) + 4) / 24;
    const auto with_records = [&](int records) {
        // A full tree of 15 levels of nodes apart from the world's, the lowest over leafs 1 and 2, and model records
        // of no faces with their head node at its top.
        constexpr int COUNT = (1 << 15) - 1;
        file_t nodes(24 * COUNT);
        for (int i = 0; i < COUNT; i++) {
            const bool lowest = 2 * i + 1 >= COUNT;
            COM_PutLittleShort(&nodes[24 * i + 4], lowest ? UINT16_MAX - 1 : first_node + 2 * i + 1);
            COM_PutLittleShort(&nodes[24 * i + 6], lowest ? UINT16_MAX - 2 : first_node + 2 * i + 2);
        }
        file_t record(64);
        COM_PutLittleLong(&record[36], first_node);
        for (int hull = 1; hull < 4; hull++)
            COM_PutLittleLong(&record[36 + 4 * hull], UINT32_MAX);
        return WithLumpExtended(WithLumpExtended(z1, 5, nodes), 14, Repeated(record, records));
    };
    for (const auto& [records, refused] : {std::pair(4, false), {64, true}}) {
        const std::string error = test::HostErrorOf([&, records = records] { map(with_records(records)); });
        EXPECT_THAT(error, HasSubstr(refused ? "maps/a.bsp has too many submodels" : "")) << records;
        EXPECT_EQ(Mod_ForName("maps/a.bsp")->exists(), !refused) << error;
    }
}

// Faulty records that a load repairs or passes over are printed for the first few, then counted: a million edges of
// four bytes that named missing vertices took three and a half seconds and 200 MB of console, 30 MB of Z3BSP faces
// of an unknown type three seconds and 50 MB, and a texture lump of 128 kilobytes whose textures all had one name of
// no frame would have printed 15 GB.
TEST_F(MapFormats, RepairsOfManyRecordsPrintTheFirstFewAndACount)
{
    const file_t z1 = tools::BuildZ1BSP(LEVEL).bsp, z3 = tools::BuildZ3BSP(LEVEL);
    constexpr uint32_t NONE = UINT32_MAX, WILD = 1 << 30, POLYGON = 1;
    // Z1BSP nodes whose children name leaf 32767, out of the tree; Z3BSP effects naming a missing brush.
    const file_t bad_children = WithLumpExtended(z1, 5, Repeated(Words({0, 0x8000'8000, 0, 0, 0, 0}), 1000));
    const file_t bad_effects = WithLumpExtended(z3, 12, Repeated(Joined(file_t(64), Words({WILD, 0})), 1000));
    const auto z3_faces = [&](std::initializer_list<uint32_t> face) {
        return WithLumpExtended(z3, 13, Repeated(Joined(Words(face), file_t(104 - 4 * face.size())), 1000));
    };
    const file_t unknown_type = z3_faces({0, NONE, 99, 0, 0, 0, 0, NONE});
    // Faces of three vertices of their own, whose three elements name the sixth.
    const uint32_t vertices = Word(z3, DirectoryEntry(z3, 10) + 4) / 44,
                   elements = Word(z3, DirectoryEntry(z3, 11) + 4) / 4;
    file_t bad_elements = WithLumpExtended(z3, 10, file_t(44 * 3000));
    bad_elements = WithLumpExtended(bad_elements, 11, Repeated(Words({5, 5, 5}), 1000));
    file_t faces;
    for (uint32_t i = 0; i < 1000; i++) {
        const file_t face = Words({0, NONE, POLYGON, vertices + 3 * i, 3, elements + 3 * i, 3, NONE});
        faces.insert(faces.end(), face.begin(), face.end());
        faces.resize(faces.size() + 104 - face.size());
    }
    bad_elements = WithLumpExtended(bad_elements, 13, faces);
    // A Z1BSP texture directory of nothing but missing textures, and one whose textures lie outside it.
    const auto z1_textures = [&](uint32_t offset) {
        const file_t textures = Joined(Words({1000}), Repeated(Words({offset}), 1000));
        return WithLumpExtended(WithWord(z1, DirectoryEntry(z1, 2) + 4, 0), 2, textures);
    };
    // A directory of textures that all name one header: each begins an animation of those after it.
    const auto z1_animation = [&](const char* name) {
        file_t header(40);
        std::copy_n(name, std::strlen(name), header.begin());
        COM_PutLittleLong(&header[16], 16);
        COM_PutLittleLong(&header[20], 16);
        const file_t textures = Joined(Joined(Words({1000}), Repeated(Words({4 + 4 * 1000}), 1000)), header);
        return WithLumpExtended(WithWord(z1, DirectoryEntry(z1, 2) + 4, 0), 2, textures);
    };
    const struct {
        file_t file;
        const char *each, *rest;
    } cases[] = {
        {WithLumpExtended(z1, 12, Repeated({0xFF, 0xFF, 0xFF, 0xFF}, 1000)), "has invalid vertex indices in edge",
         "984 more edges have invalid vertex indices\n"},
        {WithLumpExtended(z3, 11, Repeated({0xFF, 0xFF, 0xFF, 0x7F}, 999)), "invalid vertexindex 2147483647",
         "983 more elements have invalid vertex indices\n"},
        {bad_children, "invalid leaf index 32767", "1984 more node children name missing leafs\n"},
        {bad_effects, "invalid brushindex 1073741824", "984 more effects have invalid brush indices\n"},
        {unknown_type, "unknown face type 99", "984 more faces have unknown types\n"},
        {unknown_type, "has no vertices, ignoring", "984 more surfaces have no vertices\n"},
        {z3_faces({WILD, NONE, POLYGON, 0, 3, 0, 3, NONE}), "invalid textureindex 1073741824",
         "984 more faces have invalid texture indices\n"},
        {z3_faces({0, NONE, POLYGON, WILD, 3, 0, 3, NONE}), "invalid vertex range 1073741824",
         "984 more faces have invalid vertex ranges\n"},
        {bad_elements, "has 3 invalid elements", "984 more faces have invalid elements\n"},
        {z1_textures(NONE), ": miptex #", "984 more miptexes are missing\n"},
        {z1_textures(WILD), "is corrupt or incomplete", "984 more textures are corrupt or incomplete\n"},
        {z1_animation("+zlamp"), "Bad animating texture +zlamp", "984 more animating textures are bad\n"},
        {z1_animation("+1lamp"), "Missing frame 0 of +1lamp", "984 more animation frames are missing\n"},
    };
    for (const auto& c : cases) {
        const std::string printed = test::Printed([&] { map(c.file); });
        size_t each = 0;
        for (size_t at = printed.find(c.each); at != std::string::npos; at = printed.find(c.each, at + 1))
            each++;
        EXPECT_EQ(each, 16u) << c.each;
        EXPECT_THAT(printed, HasSubstr(c.rest));
        EXPECT_TRUE(Mod_ForName("maps/a.bsp")->exists());
    }
}

// A node child one past the last node names a leaf, not a node beyond the table.
TEST_F(MapFormats, Z1NodeChildJustPastTheNodesIsNoNode)
{
    const file_t z1 = tools::BuildZ1BSP(LEVEL).bsp;
    const uint32_t nodes = Word(z1, DirectoryEntry(z1, 5) + 4) / 24 + 1;
    const file_t file = WithLumpExtended(z1, 5, Words({0, nodes | nodes << 16, 0, 0, 0, 0}));
    const std::string printed = test::Printed([&] { map(file); });
    EXPECT_THAT(printed, HasSubstr(COM_Format("invalid leaf index %u", UINT16_MAX - nodes)));
    EXPECT_TRUE(Mod_ForName("maps/a.bsp")->exists());
}

// Every cluster has a row of a bit for each, so leafs of 28 or 48 bytes and nothing more would make a file of 2 or 3 MB
// cost 512 MB: half a second to fill in, and a second more to decode a row of the file into each.
TEST_F(MapFormats, MapsOfManyClustersAndLittleElseAreRefused)
{
    const file_t z1 = tools::BuildZ1BSP(LEVEL).bsp, z3 = tools::BuildZ3BSP(LEVEL, {.visibility = false});
    const auto z1_leafs = [&](int count) {
        // Open leafs with no row of their own; the world's visleafs are at 52 of the models lump.
        const file_t leaf = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0,
                             0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0};
        const int before = Word(z1, DirectoryEntry(z1, 10) + 4) / 28;
        return WithLumpWord(WithLumpExtended(z1, 10, Repeated(leaf, count - before)), 14, 52, count - 1);
    };
    const auto z3_leafs = [&](int count) {
        // Leafs of 48 bytes whose clusters count up from the first, the cluster number first.
        const int before = Word(z3, DirectoryEntry(z3, 4) + 4) / 48;
        file_t leafs(48 * (count - before));
        for (int i = before; i < count; i++)
            COM_PutLittleLong(&leafs[48 * (i - before)], i);
        return WithLumpExtended(z3, 4, leafs);
    };
    // 11,000 clusters take 15 MB, below the 16 MB that any map may have; 65,536 take 512 MB. Leaf 0 of a Z1BSP map is
    // no cluster.
    const struct {
        file_t file;
        bool refused;
    } cases[] = {{z1_leafs(11000), false}, {z1_leafs(65537), true}, {z3_leafs(11000), false}, {z3_leafs(65536), true}};
    for (const auto& c : cases) {
        const std::string error = test::HostErrorOf([&] { map(c.file); });
        EXPECT_THAT(error,
                    HasSubstr(c.refused ? "the visibility of the 65536 clusters of maps/a.bsp would take 512 MB" : ""))
            << c.file.size();
        EXPECT_EQ(Mod_ForName("maps/a.bsp")->exists(), !c.refused) << error;
    }
}

// Liquids are drawn see-through when the visibility lets some liquid leaf see an open one. 5,000 liquid leafs that
// saw none, beside a million leafs of rock, took 27 seconds when each looked through every leaf.
TEST_F(MapFormats, Z1LiquidsAreSeeThroughWhenTheirRowsShowAnOpenLeaf)
{
    const file_t file = tools::BuildZ1BSP("room 0 0 0  256 256 128  wall\n").bsp;
    const int before = Word(file, DirectoryEntry(file, 10) + 4) / 28, coded = Word(file, DirectoryEntry(file, 4) + 4);
    constexpr int LIQUIDS = 5000, OPEN = 5000, ROCK = 20000;
    const int visleafs = before - 1 + LIQUIDS + OPEN, row_size = (visleafs + 7) / 8;
    const int first_liquid = before - 1, last_open = visleafs - 1; // clusters
    // A row of zeros but for the bit of one cluster, or none; run-length coded.
    const auto row = [&](std::optional<int> cluster) {
        file_t out;
        const auto zeros = [&](int count) {
            for (; count > 0; count -= 255)
                out.insert(out.end(), {0, static_cast<uint8_t>(std::min(count, 255))});
        };
        const int at = cluster ? *cluster / 8 : row_size;
        zeros(at);
        if (cluster) {
            out.push_back(static_cast<uint8_t>(1 << (*cluster & 7)));
            zeros(row_size - at - 1);
        }
        return out;
    };
    // After the room's leafs, water and slime, then open leafs, then rock outside the visible leafs; all with the row
    // at the end of the visibility.
    const auto with_rows = [&](const file_t& seen, uint32_t visofs, uint32_t world_visleafs) {
        file_t leafs;
        for (int i = 0; i < LIQUIDS + OPEN + ROCK; i++) {
            const int contents = i < LIQUIDS ? -3 - (i & 1) : i < LIQUIDS + OPEN ? -1 : -2;
            const file_t leaf = Joined(Words({static_cast<uint32_t>(contents), visofs}), file_t(20));
            leafs.insert(leafs.end(), leaf.begin(), leaf.end());
        }
        return WithLumpWord(WithLumpExtended(WithLumpExtended(file, 4, seen), 10, leafs), 14, 52, world_visleafs);
    };
    const struct {
        file_t file;
        bool water_vis;
    } cases[] = {
        {with_rows(row(std::nullopt), coded, visleafs), false},
        {with_rows(row(first_liquid), coded, visleafs), false},
        {with_rows(row(last_open), coded, visleafs), true},
        {with_rows({}, UINT32_MAX, visleafs), true}, // rows that stay all visible
        {with_rows(row(std::nullopt), coded, 0), true},
    };
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(map(cases[i].file).brush.water_vis, cases[i].water_vis) << i;
}

// Whatever loads must be safe to use.
TEST_F(MapFormats, TruncatedAndWildFilesNeverCrash)
{
    const std::string source = "room 0 0 0  128 128 96 wall\nmodel func_door\nbox 8 8 8  16 16 16 door\nend\n";
    const auto attempt = [&](const file_t& file) {
        return test::HostErrorOf([&] {
            for (const model_t* model : map(file).brush.submodel_models) {
                Collision_TraceBoxAgainstWorld(model, {60, 60, 60}, box_t::around({}, 16), {-99, 0, -99}, -1);
                Collision_TraceLineAgainstWorld(model, {60, 60, 60}, {-99, 0, -99}, -1);
                model->ops.find_non_solid_location(*model, {1, 1, 1}, 8);
                if (model->ops.light_point)
                    model->ops.light_point(*model, {60, 60, 60});
                ASSERT_LT(Mod_GetElementRange(model->mesh.elements32).largest, std::max(model->mesh.vertex_count, 1));
            }
        });
    };
    const scoped_value_t quiet(model_hooks.missing_skin, model_hooks_t().missing_skin);
    for (const file_t& file :
         {tools::BuildZ1BSP(source + "light 64 64 64 200").bsp,
          tools::BuildZ1BSP(source + "light 64 64 64 200", {.version = 30}).bsp, tools::BuildZ3BSP(source + CURVE)}) {
        ASSERT_EQ(attempt(file), "");
        for (size_t size = 4; size + 4 < file.size(); size += size < 200 ? 1 : 97)
            EXPECT_NE(attempt({file.begin(), file.begin() + size}), "") << size;

        // Every word of the directory, and of the start of each lump.
        for (int lump = 0; lump < (file[0] == 'I' ? 17 : 15); lump++) {
            const size_t entry = DirectoryEntry(file, lump);
            for (uint32_t wild : {0u, 3u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x7F000000u}) {
                attempt(WithWord(file, entry, wild));
                attempt(WithWord(file, entry + 4, wild));
                for (int at = 0; at + 4 <= std::min(Word(file, entry + 4), 104); at += 4)
                    attempt(WithLumpWord(file, lump, at, wild));
            }
        }
    }
}

} // namespace
