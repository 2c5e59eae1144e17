// Maps and models as they are drawn, on each render path.
#include "core/scope.h"
#include "gl_support/chamber.h"
#include "gl_support/scene.h"
#include "lighting/shading_state.h"
#include "models/bsp.h"
#include "models/collision/trace.h"
#include "render/surfaces/draw_batch.h"
#include "render/world/world.h"
#include "support/allocations.h"
#include "writers/models.h"

namespace {

using test::Console;
using test::IsNear;

// Light of 64 is half of normal.
const std::string ROOM = "world ambient=\"64 64 64\"\n"
                         "room -128 -128 -128  128 128 128  wall\n";

// A pane across the middle of the view, as the next submodel.
std::string Pane(int x, const char* texture)
{
    // Pane(32, ...) spans x from 32 to 34 and 16 units to each side of the view's axis, so it
    // hides the centre pixel from an eye at the origin. It shows only once an entity names it: the
    // first pane after ROOM is "*1", the second "*2".
    return COM_Format("model func_wall\nbox %d -16 -16  %d 16 16  %s\nend\n", x, x + 2, texture);
}

// Each test runs once per render path. The constructor starts the renderer on that path, and a
// test then loads a map, changes settings or entities, and compares the centre pixel. Tests that
// replace files read by a running renderer call start() again.
class Surfaces : public test::scene_test_t, public testing::WithParamInterface<gl_path_t> {
protected:
    Surfaces()
    {
        start({.path = GetParam()});
        // A texture of 200 comes out as 100 under ROOM's half light, as 150 at one and a half
        // times that, and as 200 at full light, none of which is clipped at 255.
        write_texture("wall", {200, 200, 200});
        write_texture("red", {200, 0, 0});
        write_texture("blue", {0, 0, 200});
    }

    bgra_t rendered()
    {
        // Each call draws a new frame, so whatever was set just before shows in the pixel
        // returned, and the frame's statistics are those of this call.
        render();
        return center();
    }

    // The picture just rendered, for a person to look at.
    void keep_picture(const char* name) const { save_picture(COM_Format("Surfaces-%s-%d", name, int(GetParam()))); }

    // A cube of 16, which in frame 1 has risen by 64.
    render_entity_t& add_cube(vec3_t origin)
    {
        // Placed at {40, 0, 0} the cube has its near face at x = 32. Frame 0 is the shape at rest.
        // The file is written anew on each call but always under one name and with one content.
        tools::shape_t shape{.meshes = {tools::BoxMesh({-8, -8, -8}, {8, 8, 8}, "textures/red")}};
        shape.animations[0].frames.push_back({{.origin = {0, 0, 64}}});
        game.write_bytes("cube.md3", tools::WriteKYP3(shape));
        return add_entity("cube.md3", origin);
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, Surfaces, testing::ValuesIn(test::all_gl_paths));

TEST_P(Surfaces, ALightmappedWall)
{
    load_map(ROOM);
    // The settings pile up, as none is undone: "gl_vbo 0" is drawn with r_batchmode 1 and
    // r_depthfirst 2 still in force. The wall stays at 200 * 64 / 128 = 100 throughout.
    for (const char* setting : {"r_batchmode 0", "r_batchmode 2", "r_batchmode 1", "r_depthfirst 2", "gl_vbo 0"}) {
        Console(setting);
        EXPECT_TRUE(IsNear(rendered(), {100, 100, 100})) << setting;
    }
    // This shows the light without the texture, hence the map's own 64 rather than 100.
    Console("gl_lightmaps 1");
    EXPECT_TRUE(IsNear(rendered(), {64, 64, 64}));
    // An ambient of 16 adds a quarter of full light: 100 + 200 / 4 = 150.
    Console("gl_lightmaps 0; r_ambient 16");
    EXPECT_TRUE(IsNear(rendered(), {150, 150, 150}, 3));
    // Settings of no number, which a server may make, change nothing.
    for (const auto& [setting, normal] : {std::pair("r_ambient", "0"), std::pair("r_hdr_scenebrightness", "1")}) {
        Console(std::string(setting) + " nan");
        EXPECT_TRUE(IsNear(rendered(), {100, 100, 100})) << setting;
        // The normal value goes back before the next setting is tried, so that each is tested
        // alone.
        Console(std::string(setting) + " " + normal);
    }
    // One without end is the greatest of the numbers, where it blackened the wall.
    Console("r_hdr_scenebrightness 3e38");
    // The greatest brightness is measured, not assumed: what a huge finite value gives is what an
    // infinite one must match exactly, with a tolerance of 0.
    const bgra_t brightest = rendered();
    EXPECT_GE(brightest.g, 100);
    Console("r_hdr_scenebrightness inf");
    EXPECT_TRUE(IsNear(rendered(), {brightest.r, brightest.g, brightest.b}, 0));
    Console("r_hdr_scenebrightness 1; r_restart");
    EXPECT_TRUE(IsNear(rendered(), {100, 100, 100}));

    load_z3_map(ROOM);
    EXPECT_TRUE(IsNear(rendered(), {100, 100, 100}));
    // Without an ambient value the map carries no light, and the wall shows its texture at full
    // strength.
    load_map("room -128 -128 -128  128 128 128  wall");
    EXPECT_TRUE(IsNear(rendered(), {200, 200, 200}));
}

TEST_P(Surfaces, LightStylesAndStainsRebuildLightmaps)
{
    Cvar_Get("cl_stainmaps", "1", 0);
    load_map(ROOM);
    render();
    // The first frame may still have lightmaps to build. The second, with nothing changed, must
    // update none.
    render();
    EXPECT_EQ(r_refresh.stats.lightmap_updates, 0);
    // A style value of 256 is normal light, so 384 is one and a half times as much: 100 * 1.5 =
    // 150.
    r_refresh.scene.lightstyle_values[0] = 384;
    EXPECT_TRUE(IsNear(rendered(), {150, 150, 150}));

    // The wall behind was out of view when the style changed.
    look({}, {0, 180, 0});
    // Its lightmap has to be rebuilt on coming into view, though the style did not change in this
    // frame.
    EXPECT_TRUE(IsNear(rendered(), {150, 150, 150}));

    // The stain sits in the middle of the wall now in view. Pure red at full strength keeps the
    // red of 150 and takes away the green and blue.
    R_Stain({-128, 0, 0}, 40, {255, 0, 0, 255}, {255, 0, 0, 255});
    EXPECT_TRUE(IsNear(rendered(), {150, 0, 0}));
    // This pixel lies towards a corner of the view, beyond the 40 units that the stain reaches,
    // and must keep its colour.
    EXPECT_TRUE(IsNear(pixel(20, 20), {150, 150, 150}));
}

TEST_P(Surfaces, TransparentSurfacesAreBlendedFarToNear)
{
    load_map(ROOM + Pane(32, "red") + Pane(64, "blue"));
    render_entity_t& red = add_entity("*1");
    // The reference to the first entity is used after a second one is added, so adding entities
    // must not move those already there.
    red.alpha = add_entity("*2").alpha = 0.5f;
    // Blue over the wall is (50, 50, 100).
    EXPECT_TRUE(IsNear(rendered(), {75, 25, 50}));
    keep_picture("red-before-blue");
    // The offset makes red count as 32 + 48 = 80 away, beyond blue at 64, so red is now drawn
    // first: (100, 50, 50), and then blue over it gives (50, 25, 75).
    red.transparent_offset = 48;
    EXPECT_TRUE(IsNear(rendered(), {50, 25, 75}));
    keep_picture("blue-before-red");
    // Red is still drawn first, but adds half of its 100 to the wall: (150, 100, 100). Blue at
    // half alpha over that gives (75, 50, 100).
    red.flags |= RENDER_ADDITIVE;
    EXPECT_TRUE(IsNear(rendered(), {75, 50, 100}));
}

// A server may set the depth offsets of submodels to what is no number or without end.
TEST_P(Surfaces, ASubmodelIsDrawnWhateverItsDepthOffset)
{
    load_map(ROOM + Pane(32, "red"));
    add_entity("*1");
    for (const char* offset : {"0", "nan", "inf"}) {
        Console(std::string("r_polygonoffset_submodel_factor ") + offset + "; r_polygonoffset_submodel_offset " +
                offset);
        EXPECT_TRUE(IsNear(rendered(), {100, 0, 0})) << offset;
    }
    Console("r_polygonoffset_submodel_factor 0; r_polygonoffset_submodel_offset 14");
}

TEST_P(Surfaces, AlphaTestLeavesHolesAndGlowIsAdded)
{
    // The first stage keeps only pixels with an alpha of 128 or more, so 0 makes the whole pane a
    // hole and 255 makes it solid. The second stage multiplies by the lightmap, which halves the
    // blue of 200.
    game.write("scripts/test.shader", "textures/fence\n{\n{\nmap textures/fence\nalphafunc GE128\n}\n"
                                      "{\nmap $lightmap\nblendfunc filter\n}\n}\n");
    // The suffix makes this the glow of "wall". It is added after lighting and not dimmed by it:
    // green becomes 100 + 50 = 150.
    write_texture("wall_glow", {0, 50, 0});
    for (const int alpha : {0, 255}) {
        write_texture("fence", {0, 0, 200}, alpha);
        // The fence has the same name both times round, so the renderer starts afresh to take up
        // the new alpha.
        start({.path = GetParam()});
        load_z3_map(ROOM + Pane(32, "fence"));
        add_entity("*1");
        EXPECT_TRUE(IsNear(rendered(), alpha ? test::color_t{0, 0, 100} : test::color_t{100, 150, 100}));
    }
}

TEST_P(Surfaces, ADeformedSurfaceIsDrawnWhereItMovedTo)
{
    // The square wave has base 1 and amplitude 1, so the factor on the 40 units is 2 in the first
    // half of each second and 0 in the second half. At time 0 the pane is 80 units up, out of the
    // centre; at 0.75 it is back in place. "rgbgen identity" leaves it at its full 200.
    game.write("scripts/test.shader", "textures/lift\n{\ndeformvertexes move 0 0 40 square 1 1 0 1\n"
                                      "{\nmap textures/red\nrgbgen identity\n}\n}\n");
    load_z3_map(ROOM + Pane(32, "lift"));
    add_entity("*1");
    EXPECT_TRUE(IsNear(rendered(), {100, 100, 100}));
    keep_picture("lift-down");
    r_refresh.scene.time = 0.75;
    EXPECT_TRUE(IsNear(rendered(), {200, 0, 0}));
    keep_picture("lift-up");
}

TEST_P(Surfaces, ModelsAreLitAndPosed)
{
    load_map(ROOM);
    render_entity_t& cube = add_cube({40, 0, 0});
    // Without this flag the map's light is not applied, so the red of 200 is changed by colormod
    // alone: 200 * 0.5 = 100.
    cube.flags &= ~RENDER_LIGHT;
    cube.colormod = {0.5f, 1, 1};
    EXPECT_TRUE(IsNear(rendered(), {100, 0, 0}));

    cube.flags |= RENDER_LIGHT;
    cube.colormod = {1, 1, 1};
    const bgra_t lit = rendered();
    // A model's light also depends on the way its faces turn, hence the wide tolerance. The exact
    // colour is kept for the comparison at the end.
    EXPECT_TRUE(IsNear(lit, {100, 0, 0}, 30));

    // Frame 1 at full weight lifts the cube to between z = 56 and 72, and the wall behind shows
    // instead.
    cube.frameblend[0] = {1, 1};
    EXPECT_TRUE(IsNear(rendered(), {100, 100, 100}));
    // The eye rises by the same 64, so the cube stands before it as it did at first and must have
    // the very same colour.
    look({0, 0, 64});
    EXPECT_EQ(rendered(), lit);
}

// An overlay takes the view before it, but not the light of entities that this one did not have.
TEST_P(Surfaces, AModelInAnOverlayIsLitWhereItStands)
{
    load_map(ROOM);
    // This frame supplies the view that the overlay takes over. The cube is added only afterwards,
    // so nothing about its light can be left from it.
    render();
    add_cube({40, 0, 0});
    r_refresh.view.overlay = true;
    EXPECT_TRUE(IsNear(rendered(), {100, 0, 0}, 30));
}

// The joints' base pose lies above the view, so that only a model posed as its frames says can be seen.
TEST_P(Surfaces, ASkeletalModelIsDrawnWhereItIsTracedWhateverItsBasePose)
{
    load_map(ROOM);
    tools::shape_t shape{.meshes = {tools::BoxMesh({-8, -8, -8}, {8, 8, 8}, "textures/red")}};
    shape.animations[0].frames.push_back({{.origin = {0, 0, 64}}});
    game.write_bytes("cube.izm", tools::WriteIZM(shape, {.base_pose_shift = {.origin = {0, 0, 64}}}));
    render_entity_t& cube = add_entity("cube.izm", {40, 0, 0});
    cube.flags &= ~RENDER_LIGHT;

    const collision_body_t body{cube.model, cube, {}, 0, cube.matrix, cube.inverse_matrix};
    // The line from the eye meets the near face at 40 - 8 = 32. The trace and the picture must
    // agree on where the model is, whatever the base pose says.
    EXPECT_NEAR(Collision_TraceLineAgainstModel(body, {}, {80, 0, 0}, SUPERCONTENTS_SOLID).endpos.x, 32, 0.1);
    EXPECT_TRUE(IsNear(rendered(), {200, 0, 0}));

    // Frame 1 lifts the cube out of the centre, and raising the eye by 64 brings it back.
    cube.frameblend[0] = {1, 1};
    EXPECT_FALSE(IsNear(rendered(), {200, 0, 0}, 30));
    look({0, 0, 64});
    EXPECT_TRUE(IsNear(rendered(), {200, 0, 0}));
}

TEST_P(Surfaces, SkinsAreChosenByNumberOrByThePlayersName)
{
    tools::palette_t palette{};
    palette[1] = {200, 0, 0};
    palette[2] = {0, 200, 0};
    palette[3] = {0, 0, 200};
    const auto skin = [](int color) { return tools::indexed_t::Filled(296, 194, color); };
    game.write_bytes("gfx/palette.lmp", tools::WritePalette(palette));
    game.write_bytes("skins/blue.pcx", tools::WritePCX(skin(3), palette));
    game.write_bytes("progs/player.mdl", tools::WriteKYPO({.meshes = {tools::BoxMesh({-8, -8, -8}, {8, 8, 8}, "")}},
                                                          {.skins = {{skin(1)}, {skin(2)}}}));
    // The palette and skins are in place before this start, so that the renderer begins with them.
    start({.path = GetParam()});
    load_map(ROOM);
    render_entity_t& player = add_entity("progs/player.mdl", {40, 0, 0});
    player.flags = 0;
    player.entity_number = 2;

    // Skin 1 is the model's second, green. Number 5 is past its two skins and falls back to the
    // first, red. A name that has a file in skins/ replaces the model's own skin, while an empty
    // or absent one leaves it.
    const struct {
        int number;
        zstring_t name;
        test::color_t expected;
    } cases[] = {{1, "", {0, 200, 0}},
                 {5, "", {200, 0, 0}},
                 {0, "blue", {0, 0, 200}},
                 {0, "", {200, 0, 0}},
                 {0, "absent", {200, 0, 0}}};
    for (const auto& c : cases) {
        // The list is indexed by entity number less one, so entity 2 takes the second name.
        const zstring_t names[] = {"", c.name};
        r_refresh.client.zw_skins = names;
        player.skin_number = c.number;
        EXPECT_TRUE(IsNear(rendered(), c.expected)) << &c - cases;
    }

    // Colours for a skin without pants or shirt leave it as it is.
    r_refresh.client.zw_skins = {};
    player.pants_color = player.shirt_color = {1, 0, 0};
    EXPECT_TRUE(IsNear(rendered(), {200, 0, 0}));
}

// A face toward the eye whose skin has a colour in each quarter: a skin turned over or shifted shows in a corner.
TEST_P(Surfaces, EveryModelFormatShowsItsSkinTheRightWayRound)
{
    const tools::rgba8_t colors[4] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 200, 0}};
    tools::palette_t palette{};
    tools::indexed_t indexed = tools::indexed_t::Filled(16, 16);
    image_t image(16, 16);
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            // Bit 0 of the quarter means right and bit 1 means below, as in the pixel positions
            // checked at the end: quarter 2 is the lower left, blue, looked up at (24, 40).
            const int quarter = (y < 8 ? 0 : 2) + (x < 8 ? 0 : 1);
            palette[quarter + 1] = colors[quarter];
            indexed.at(x, y) = uint8_t(quarter + 1);
            image.pixels[y * 16 + x] = {colors[quarter].b, colors[quarter].g, colors[quarter].r, 255};
        }
    }
    game.write_bytes("gfx/palette.lmp", tools::WritePalette(palette));
    write_image("textures/quarters.tga", image);
    start({.path = GetParam()});
    load_map(ROOM);

    // s runs from the left of the view to the right, t from the top down.
    tools::shape_mesh_t face{"face", "textures/quarters"};
    // With the eye looking along x, positive y is to the left, so the corner at y = 16, z = 16 is
    // the upper left and takes s = 0, t = 0.
    face.vertices = {{{0, 16, 16}, 0, 0}, {{0, -16, 16}, 1, 0}, {{0, -16, -16}, 1, 1}, {{0, 16, -16}, 0, 1}};
    face.triangles = {{0, 1, 2}, {0, 2, 3}};
    tools::shape_t shape{.meshes = {face}};
    shape.animations[0].frames.push_back(shape.animations[0].frames[0]);
    const std::pair<const char*, std::vector<uint8_t>> files[] = {
        {"face.mdl", tools::WriteKYPO(shape, {.skins = {{indexed}}})},
        {"face.md2", tools::WriteKYP2(shape, 16, 16)},
        {"face.md3", tools::WriteKYP3(shape)},
        {"face.tsk", tools::WriteTSK(shape)},
        {"face.kvm", tools::WriteKVM(shape)},
        {"face.psk", tools::WritePSK(shape)},
        {"face.izm", tools::WriteIZM(shape)},
        {"face.obj", tools::WriteOBJ(shape)},
    };
    // The animation of face.psk is in a file of its own, which has to exist before the loop loads
    // that model.
    game.write_bytes("face.psa", tools::WritePSA(shape));
    for (const auto& [name, bytes] : files) {
        game.write_bytes(name, bytes);
        // All the faces stand in the same place, so the last one has to go or it could hide a
        // fault in the next.
        r_refresh.scene.clear_lists();
        add_entity(name, {32, 0, 0}).flags &= ~RENDER_LIGHT;
        render();
        for (int quarter = 0; quarter < 4; quarter++) {
            const tools::rgba8_t c = colors[quarter];
            EXPECT_TRUE(IsNear(pixel(quarter & 1 ? 40 : 24, quarter & 2 ? 40 : 24), {c.r, c.g, c.b}))
                << name << " quarter " << quarter;
        }
    }
}

TEST_P(Surfaces, LiquidsAreLitOnAMapWithLightDirections)
{
    const std::string pool = ROOM + "box -128 -128 -128  128 128 -64  *water\n";
    // The light directions must be built from the same text as the map loaded below, so that they
    // belong to its surfaces.
    game.write_bytes("maps/test.dlit", tools::BuildZ1BSP(pool).dlit);
    // A texture named with "*" in the map is found in a file named with "#".
    write_texture("#water", {0, 0, 200});
    load_map(pool);
    look({}, {90, 0, 0});
    // The water keeps its full 200, although the room's light would halve a wall to 100.
    EXPECT_TRUE(IsNear(rendered(), {0, 0, 200}, 4));
}

// Walls, liquids and what is seen through alike: at full light, as the textures are.
TEST_P(Surfaces, AMapWithoutLightIsLitEvenly)
{
    write_texture("#water", {0, 0, 200});
    load_map("room -128 -128 -128  128 128 128  wall\nbox -128 -128 -128  128 128 -64  *water\n" + Pane(32, "red"));
    EXPECT_TRUE(IsNear(rendered(), {200, 200, 200}));
    add_entity("*1").alpha = 0.5f;
    // Half of the pane's (200, 0, 0) over half of the wall's 200 gives (200, 100, 100).
    EXPECT_TRUE(IsNear(rendered(), {200, 100, 100}));
    look({}, {90, 0, 0});
    EXPECT_TRUE(IsNear(rendered(), {0, 0, 200}));
}

TEST_P(Surfaces, DebugViews)
{
    load_z3_map(ROOM + Pane(32, "red"));
    add_entity("*1");
    // The cube spans y from 16 to 32, beside the pane rather than behind it, so the views have a
    // model as well as map surfaces to show.
    add_cube({40, 24, 0});
    render();
    const image_t plain = screen();
    for (const std::string view : {"r_showsurfaces 1", "r_showsurfaces 2", "r_showsurfaces 3", "r_showtris 1",
                                   "r_shownormals 8", "r_showcollisionbrushes 0.5"}) {
        Console(view);
        render();
        EXPECT_FALSE(screen().pixels == plain.pixels) << view;
        // The name is cut off at the space, so "r_showtris 1" is undone by "r_showtris 0". The
        // plain picture must then return exactly, with nothing left over for the next view.
        Console(view.substr(0, view.find(' ')) + " 0");
        render();
        EXPECT_TRUE(screen().pixels == plain.pixels) << view;
    }
}

TEST_P(Surfaces, SurfaceColorsTellModelsApart)
{
    load_map(ROOM);
    // Three models alike, each with one surface: the first of its own list.
    const tools::shape_t shape{.meshes = {tools::BoxMesh({-8, -8, -8}, {8, 8, 8}, "textures/red")}};
    const std::array<std::pair<const char*, int>, 3> models = {{{"a.md3", 20}, {"b.md3", 0}, {"c.md3", -20}}};
    for (const auto& [name, y] : models) {
        game.write_bytes(name, tools::WriteKYP3(shape));
        add_entity(name, {60, float(y), 0});
    }
    Console("r_showsurfaces 1");
    render();
    // From left to right these pixels fall on the cubes at y = 20, 0 and -20. The check fails only
    // if all three colours are the same.
    const std::array colors = {pixel(20, 32), pixel(32, 32), pixel(44, 32)};
    EXPECT_FALSE(colors[0] == colors[1] && colors[1] == colors[2]) << testing::PrintToString(colors[0]);
    Console("r_showsurfaces 0");
}

TEST_P(Surfaces, ASteadyFrameAllocatesNothing)
{
    load_map(ROOM + Pane(32, "red"));
    add_entity("*1").alpha = 0.5f;
    // Together with the half-transparent pane, a cube blended from two frames takes the frame
    // through sorting and vertex blending too.
    add_cube({60, 0, -32}).frameblend = {{{0, 0.5f}, {1, 0.5f}}};
    // The driver's own allocations, when it draws or is still settling, are not ours to count.
    Console("r_render 0");
    // Two frames come first so that lists and buffers can grow to their size. Only the third is
    // counted.
    render();
    render();
    EXPECT_EQ(test::CountAllocations([this] { render(); }), 0);
    // A frame that skipped the scene would also allocate nothing, so this makes sure that meshes
    // were queued.
    EXPECT_GT(r_refresh.stats.meshes, 2);
}

// Deferred lighting shows the same debug colours: its prepass queues as transparent what the surfaces' own pass would
// have queued, and nothing more.
class DeferredDebugColors : public test::scene_test_t {};

TEST_F(DeferredDebugColors, AreThoseOfForwardLighting)
{
    write_texture("wall", {200, 200, 200});
    write_texture("red", {200, 0, 0});
    write_texture("fence", {0, 0, 200});
    game.write("scripts/test.shader", "textures/fence\n{\n{\nmap textures/fence\nalphafunc GE128\n}\n}\n");
    start();
    // The fence stands left of the centre and the half-transparent red pane right of it, with bare
    // wall between, so one picture holds alpha-tested, blended and solid surfaces.
    load_z3_map(ROOM + "model func_wall\nbox 32 -40 -16  34 -4 16  fence\nend\n" +
                "model func_wall\nbox 32 4 -16  34 40 16  red\nend\n");
    add_entity("*1");
    add_entity("*2").alpha = 0.5f;
    for (const std::string view : {"r_showsurfaces 1", "r_showsurfaces 2", "r_showsurfaces 3"}) {
        Console(view + "; r_shadow_deferred 0");
        render();
        const image_t forward = screen();
        Console("r_shadow_deferred 1");
        render();
        // Were the prepass not running, the comparison would be of forward lighting with itself
        // and prove nothing.
        ASSERT_TRUE(r_shading.prepass.active);
        EXPECT_LE(test::LargestDifference(forward, screen()), 2) << view;
    }
    Console("r_showsurfaces 0; r_shadow_deferred 0");
}

} // namespace

// A light's list of the triangles that it reaches keeps out the others, also of a surface too large to be copied whole.
TEST(SurfaceBatches, OnlyTheMarkedTrianglesOfALargeSurfaceAreGathered)
{
    // No two triangles share a vertex: triangle t has the corners 3t, 3t + 1 and 3t + 2, so a
    // corner divided by 3 tells which triangle it came from.
    constexpr int TRIANGLES = 150000;
    std::vector<int> elements(3 * TRIANGLES);
    for (int t = 0; t < TRIANGLES; t++)
        std::copy_n(std::array{3 * t, 3 * t + 1, 3 * t + 2}.begin(), 3, &elements[3 * t]);
    // The batch points into the vector above, which is declared first and so outlives this. The
    // former pointer returns when the test ends.
    const scoped_value_t batch_elements(r_batch.model_elements, mesh_elements_t{elements.data()});

    model_surface_t small, large;
    small.first_vertex = small.first_triangle = 0;
    small.vertex_count = 3 * (small.triangle_count = 10);
    // The large surface follows on directly from the small: triangles from 10 and vertices from
    // 30.
    large.first_vertex = 3 * (large.first_triangle = 10);
    large.vertex_count = 3 * (large.triangle_count = TRIANGLES - 10);
    // The numbers count through the whole model, not within a surface: 3 is in the small one, 12
    // is the third triangle of the large one, and the last is its very end.
    const std::vector<int> marked = {3, 12, 70000, 140000, TRIANGLES - 1};
    std::vector<uint8_t> bits((TRIANGLES + 7) / 8);
    for (int t : marked)
        Mod_SetBit(bits, t);

    const model_surface_t* surfaces[] = {&small, &large};
    std::vector<int> drawn;
    R_Surf_GatherTriangles(surfaces, bits, [&](const mesh_range_t& range, const mesh_elements_t& list) {
        for (int corner : list.triangles(range.first_triangle, range.triangle_count)) {
            // Each corner must lie within the vertex range handed over with it, whichever way the
            // large surface is split up.
            EXPECT_GE(corner, range.first_vertex);
            EXPECT_LT(corner, range.first_vertex + range.vertex_count);
            // Just one corner of each triangle is a multiple of 3, so each is noted once.
            if (corner % 3 == 0)
                drawn.push_back(corner / 3);
        }
    });
    // Equal lists mean that no triangle is missing, extra, repeated or out of order.
    EXPECT_EQ(drawn, marked);
}
