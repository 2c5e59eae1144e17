/*
 * Loads small models that the tests write themselves, and checks which records the model cache
 * keeps, reloads and frees, and what the OBJ reader makes of its text. A record is followed from
 * its first naming through loading to release and purge, by its pointer, the modellist command and
 * the buffers the fake renderer holds. Marks of use fix the order of calls: Mod_ClearUsed wipes
 * them, naming a model sets its mark again, and a purge then goes by them.
 */
#include "mapbuilder/mapbuilder.h"
#include "models/fake_renderer.h"
#include "models/model_files.h"

#include <numbers>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class ModelCache : public model_files_t {
protected:
    const model_t& obj(std::string_view text) { return load("thing.OBJ", {text.begin(), text.end()}); }

    fake_renderer_t renderer;
};

TEST_F(ModelCache, TheDiskIsReadAgainOnlyWhenAsked)
{
    // There is no such file yet. The record counts as loaded all the same and gets bounds of 16
    // units, and it stays that way until a call asks for the disk.
    model_t* model = Mod_LoadModelByName("a.obj", false, false);
    EXPECT_TRUE(model->loaded && !model->exists());
    EXPECT_EQ(model->normal_maxs, vec3_t::all(16));

    game.write("a.obj", "v 1 0 0\nf 1 1 1");
    EXPECT_FALSE(Mod_LoadModelByName("a.obj", false, false)->exists());
    EXPECT_EQ(Mod_LoadModelByName("a.obj", false, true), model);
    EXPECT_EQ(model->radius, 1);
    // A mark to tell a reload by: it survives a disk check while the file is unchanged, and gives
    // way to 2 once the vertex has moved.
    model->radius = 99;
    EXPECT_EQ(Mod_LoadModel(model, false, true)->radius, 99);
    game.write("a.obj", "v 2 0 0\nf 1 1 1");
    EXPECT_EQ(Mod_LoadModel(model, false, true)->radius, 2);
}

TEST_F(ModelCache, SpecialNamesAndFilesOfNoFormat)
{
    EXPECT_EQ(Mod_LoadModelByName("null", true, true)->type, MODEL_NULL);
    const std::string long_name(200, 'x');
    EXPECT_EQ(Mod_ForName(long_name), Mod_ForName(long_name));
    // A submodel is known by its name and its map together, so "*3" under two maps, or under none,
    // makes separate records.
    EXPECT_NE(Mod_ForName("*3", "one"), Mod_ForName("*3", "two"));
    EXPECT_NE(Mod_ForName("*3", "one"), Mod_ForName("*3"));
    EXPECT_THAT(test::Printed([&] { load("short.mdl", {'K'}); }), HasSubstr("unknown/unsupported type"));
    EXPECT_THAT(test::HostErrorOf([&] { load("level.map", {'{'}); }), HasSubstr("not yet implemented"));
    EXPECT_FALSE(Mod_ForName("level.map")->loaded);
    EXPECT_THAT(test::Printed([&] { load("LEVEL.MAP", {'{'}); }), HasSubstr("unknown/unsupported type"))
        << "only the lower-case extension names a map source";
}

TEST_F(ModelCache, SubmodelsLiveAndDieWithTheirMap)
{
    // The door is a single box, hence six surfaces, and the list counts 2 submodels because the
    // world itself is one of them.
    const char* source = "room 0 0 0  64 64 64 wall\nmodel func_door\nbox 8 8 8  16 16 16 door\nend\n";
    for (const auto& file : {tools::BuildZ1BSP(source).bsp, tools::BuildZ3BSP(source)}) {
        model_t& world = load("maps/a.bsp", file);
        model_t& door = *Mod_LoadModelByName("*1", true, false, "maps/a.bsp");
        EXPECT_TRUE(door.loaded && door.ops.trace_box && !door.ops.get_pvs && !door.ops.light_point);
        EXPECT_EQ(door.mesh.vertex_buffer, world.mesh.vertex_buffer);
        EXPECT_EQ(door.sorted_surfaces.size(), 6u);
        EXPECT_THAT(test::Console("modellist"), HasSubstr("maps/a.bsp (2 submodels)"));

        Mod_ReleaseModel(world);
        // Releasing the map empties the door too, whose buffers are the map's. Mod_RenderStart
        // loads both again into the same records, so the references taken above stay good.
        EXPECT_TRUE(!door.exists() && door.surfaces.empty() && renderer.buffers.empty());
        Mod_RenderStart();
        ASSERT_TRUE(door.exists());
        const size_t buffers = renderer.buffers.size();
        Mod_ReleaseModel(door);
        EXPECT_EQ(renderer.buffers.size(), buffers) << "a submodel borrows its map's buffers";

        Mod_RenderShutdown();
        EXPECT_TRUE(!door.exists() && door.surfaces.empty() && renderer.buffers.empty());
        Mod_RenderStart();
        EXPECT_TRUE(door.exists());

        // Only the map is named after the wipe, yet its door must outlive the purge with it. The
        // second purge follows a wipe with no naming, so both records go and neither reference may
        // be used after it.
        Mod_ClearUsed();
        Mod_ForName("maps/a.bsp");
        Mod_PurgeUnused();
        EXPECT_EQ(world.brush.submodel_models[1]->name.view(), "*1");
        Mod_ClearUsed();
        Mod_PurgeUnused();
        EXPECT_EQ(test::Console("modellist"), "Loaded models:\n");
        EXPECT_TRUE(renderer.buffers.empty());
        EXPECT_EQ(renderer.bad_destroys, 0);
    }
}

TEST_F(ModelCache, PurgingTheEmptyRecordsKeepsWhatIsUsedOrHoldsAModel)
{
    const char* source = "room 0 0 0  64 64 64 wall\nmodel func_door\nbox 8 8 8  16 16 16 door\nend\n";
    model_t& world = load("maps/a.bsp", tools::BuildZ1BSP(source).bsp);
    model_t& door = *Mod_LoadModelByName("*1", true, false, "maps/a.bsp");
    // None of these four ends up with a model: the map has one door and so no "*5", and the others
    // are never read or have no file. Once the marks are wiped, nothing protects them.
    Mod_ForName("*5", "maps/a.bsp");
    Mod_ForName("never_read.mdl");
    Mod_LoadModelByName("no_file.mdl", false, false);
    Mod_ForName("*2", "no_map.bsp");
    Mod_ClearUsed();
    // Named after the wipe, these two count as used and stay, empty as they are.
    Mod_ForName("asked_again.mdl");
    Mod_ForName("*3", "asked_under.bsp");

    Mod_PurgeUnusedEmpty();
    const std::string listed = test::Console("modellist");
    for (const char* kept : {"maps/a.bsp (2 submodels)", "asked_again.mdl", "asked_under.bsp"})
        EXPECT_THAT(listed, HasSubstr(kept));
    for (const char* gone : {"never_read", "no_file", "no_map"})
        EXPECT_THAT(listed, testing::Not(HasSubstr(gone)));
    EXPECT_TRUE(door.exists());
    EXPECT_EQ(world.brush.submodel_models[1], &door);
    EXPECT_NE(Mod_ForName("*5", "maps/a.bsp"), &door);
}

TEST_F(ModelCache, ObjFacesAreFansWeldedWithinEachMaterial)
{
    // Four corners fan out from the first into 0 1 2 and 0 2 3; the face of two corners gives
    // nothing. Negative numbers count back from the last vertex, so -4 is the first of four, and
    // 99 names no vertex but still fills a corner. Nothing is welded across materials, hence the
    // new vertices 4, 5 and 6.
    const model_t& model = obj("v 0 3 0\r\nv 8 3 0\nv 8 3 8\nv 0 3 8\nvt 0.25 0.25\n# f 1 2 3\n"
                               "f 1/1 2 3 4\nf 1 2\nusemtl images/b\nf -4/1/ -3 99\n");
    ASSERT_EQ(model.surfaces.size(), 2u);
    EXPECT_EQ(model.surfaces[0].texture->name.view(), "thing.OBJ");
    EXPECT_EQ(ImageOf(model.surfaces[1].texture->current_skin_frame).name, "images/b");
    EXPECT_THAT(model.mesh.elements32, ElementsAre(0, 1, 2, 0, 2, 3, 4, 5, 6));
    // The file's y and z change places, (8, 3, 8) becoming (8, 8, 3), and its second texture
    // coordinate is turned over: 1 - 0.25 = 0.75.
    EXPECT_EQ(model.mesh.vertex3f[2], (vec3_t{8, 8, 3}));
    EXPECT_EQ(model.mesh.texcoord2f[0], (vec2_t{0.25f, 0.75f}));
    EXPECT_THAT(model.mesh.normal3f[3], IsAt(0, 0, -1));
    EXPECT_NEAR(Collision_TraceLineAgainstWorld(&model, {2, 5, -10}, {2, 5, 10}, SUPERCONTENTS_SOLID).endpos.z, 3,
                0.04);

    EXPECT_TRUE(obj("v 1 2 3\nusemtl x\nf\n").surfaces.empty());
}

// A corner may be written in two bytes, and each makes a triangle of a few hundred bytes: a face that goes round the
// same three corners a million times would take half a gigabyte.
TEST_F(ModelCache, ObjFacesOfMoreTrianglesThanTheirTextCouldHoldAreRefused)
{
    // The polygon makes 200 - 2 = 198 triangles out of some 5300 bytes, the fan 2998 out of some
    // 6000: about two bytes for each.
    std::string polygon, fan = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
    for (int i = 0; i < 200; i++)
        polygon += "v " + std::to_string(std::cos(i / 100.0 * std::numbers::pi)) + " 0 " +
                   std::to_string(std::sin(i / 100.0 * std::numbers::pi)) + "\n";
    polygon += "f";
    for (int i = 1; i <= 200; i++)
        polygon += " " + std::to_string(i);
    for (int i = 0; i < 1000; i++)
        fan += " 1 2 3";
    EXPECT_EQ(obj(polygon).mesh.triangle_count, 198);
    EXPECT_EQ(test::HostErrorOf([&] { obj(fan); }),
              "Mod_LoadWavefrontOBJ: thing.OBJ has too many triangles for its size");
}

TEST_F(ModelCache, ObjMaterialsTakeTheSkinLinesThatNameThem)
{
    const std::string long_name(150, 'm');
    game.write("thing.OBJ_0.skin", "short,images/a\n" + long_name + ",images/b\n");
    const model_t& model = obj("v 0 0 0\nv 8 0 0\nv 0 8 0\nusemtl short\nf 1 2 3\nusemtl " + long_name +
                               "\nf 3 2 1\nusemtl unnamed\nf 1 3 2\nusemtl " + long_name + "\nf 2 1 3\n");
    ASSERT_EQ(model.surfaces.size(), 3u);
    EXPECT_EQ(ImageOf(model.surfaces[0].texture->current_skin_frame).name, "images/a");
    EXPECT_EQ(ImageOf(model.surfaces[1].texture->current_skin_frame).name, "images/b")
        << "a skin file keeps 127 characters of a name, and so does the material it names";
    // A material that comes back adds to its earlier surface, so four faces make three surfaces.
    EXPECT_EQ(model.surfaces[1].triangle_count, 2);
    // Where there is a skin file, a material it does not name is hidden.
    EXPECT_EQ(model.surfaces[2].texture->base_material_flags, MATERIALS_HIDDEN);
}

} // namespace
