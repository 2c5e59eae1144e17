#include "core/host_state.h"
#include "models/animation/frame_blend.h"
#include "models/animation/morph.h"
#include "models/animation/tags.h"
#include "models/fake_renderer.h"
#include "models/formats/mesh_formats.h"
#include "models/formats/mesh_source.h"
#include "models/model_files.h"
#include "writers/models.h"
#include "writers/sprites.h"

#include <filesystem>
#include <sstream>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

struct format_t {
    const char* name;
    std::vector<uint8_t> (*write)(const tools::shape_t&);
    void (*load)(model_t&, bytes_t);
    float tolerance;
    bool has_tags, has_blends;
};

const format_t FORMATS[] = {
    {"MDL", [](const tools::shape_t& s) { return tools::WriteKYPO(s); }, Mod_KYPO_Load, 0.2f, false, true},
    {"MD2", [](const tools::shape_t& s) { return tools::WriteKYP2(s); }, Mod_KYP2_Load, 0.2f, false, true},
    {"MD3", tools::WriteKYP3, Mod_KYP3_Load, 0.03f, true, true},
    {"TSK", tools::WriteTSK, Mod_TESSARKMODEL_Load, 0.02f, true, false},
    {"KVM", tools::WriteKVM, Mod_GRIMHOLLOWMODEL_Load, 0.02f, true, true},
    {"PSK", tools::WritePSK, Mod_PSKMODEL_Load, 0.02f, true, true},
    {"IZM", [](const tools::shape_t& s) { return tools::WriteIZM(s); }, Mod_INTERZORVAMODEL_Load, 0.02f, true, true},
};

class MeshFormats : public model_files_t {
protected:
    model_t& load_as(const format_t& format, const tools::shape_t& shape)
    {
        game.write_bytes("arm.psa", tools::WritePSA(shape));
        return load(std::string("arm.") + format.name, format.write(shape));
    }
};

struct posed_t {
    posed_t(const model_t& model, const model_pose_t& pose)
        : positions(model.mesh.vertex_count), normals(positions), svectors(positions), tvectors(positions)
    {
        model.ops.animate_vertices(model, pose, {positions, normals, svectors, tvectors});
    }

    std::vector<vec3_t> positions, normals, svectors, tvectors;
};

TEST_F(MeshFormats, OneShapePosesTheSameInEveryFormat)
{
    for (const format_t& format : FORMATS) {
        SCOPED_TRACE(format.name);
        tools::shape_t shape = tools::ArmShape();
        shape.animations[1].frames[1][0].rotation = tools::rotation_t::About({1, 2, 3}, 200);
        if (format.has_blends)
            shape.meshes[1].vertices[0].weights = {{1, 0.6}, {0, 0.4}};
        const model_t& model = load_as(format, shape);
        const tools::shape_mesh_t joined = tools::JoinMeshes(shape);
        const std::vector<tools::shape_frame_t> frames = tools::PoseShape(shape);

        ASSERT_STREQ(model.format_name, format.name);
        ASSERT_EQ(model.pose_count, std::ssize(frames));
        ASSERT_EQ(model.mesh.triangle_count, std::ssize(joined.triangles));
        EXPECT_TRUE(model.is_animated);
        EXPECT_NEAR(model.radius, tools::BoundsOfFrames(frames).radius, format.tolerance);
        EXPECT_THAT(model.normal_maxs, IsWithin(format.tolerance, ToVec3(tools::BoundsOfFrames(frames).extent.maxs)));

        for (int frame = 0; frame < model.pose_count; frame++) {
            const posed_t posed(model, FramePose(frame));
            for (int i = 0; i < 3 * model.mesh.triangle_count; i++) {
                const int vertex = model.mesh.elements32[i], expected = joined.triangles[i / 3][i % 3];
                ASSERT_THAT(posed.positions[vertex],
                            IsWithin(format.tolerance, ToVec3(frames[frame].positions[expected])));
                ASSERT_GT(Dot(posed.normals[vertex], ToVec3(frames[frame].normals[expected])), 0.7);
                ASSERT_NEAR(model.mesh.texcoord2f[vertex].x, joined.vertices[expected].s, 0.07);
                ASSERT_NEAR(model.mesh.texcoord2f[vertex].y, joined.vertices[expected].t, 0.07);
            }
            if (!format.has_tags)
                continue;
            ASSERT_EQ(Mod_Alias_GetTagIndexForName(model, "ELBOW"), 2);
            EXPECT_THAT(Matrix4x4_Transform(*Mod_Alias_GetTagMatrix(model, FramePose(frame), 1), {1, 2, 3}),
                        IsWithin(0.02f, ToVec3(frames[frame].absolute[1] * tools::xyz_t{1, 2, 3})));
            EXPECT_FALSE(Mod_Alias_GetTagMatrix(model, {}, 2) || Mod_Alias_GetTagInfo(model, {}, -1));
        }
    }
}

// Between frames the skeletal formats blend bones, not vertices, and all of them the same way: a mesh, its normals and
// its tags posed for a blend of two or three frames agree across the formats, as do the bounds over all frames.
TEST_F(MeshFormats, EverySkeletalFormatBlendsFramesAlike)
{
    tools::shape_t shape = tools::ArmShape();
    shape.animations[1].frames[1][0].rotation = tools::rotation_t::About({1, 2, 3}, 200);
    const tools::shape_bounds_t bounds = tools::BoundsOfFrames(tools::PoseShape(shape));
    const model_pose_t blends[] = {{{{{1, 0.3f}, {2, 0.7f}}}}, {{{{0, 0.2f}, {1, 0.3f}, {2, 0.5f}}}}};

    struct posed_corners_t {
        std::vector<vec3_t> positions, normals;
        vec3_t tag;
    };
    std::optional<posed_corners_t> first[std::size(blends)];
    for (const format_t& format : FORMATS) {
        const model_t& model = load_as(format, shape);
        if (model.skeletal.bones.empty())
            continue;
        SCOPED_TRACE(format.name);
        EXPECT_THAT(model.normal_mins, IsWithin(format.tolerance, ToVec3(bounds.extent.mins)));
        EXPECT_THAT(model.rotated_maxs, IsWithin(format.tolerance, vec3_t::all(bounds.radius)));
        // A TESSARKMODEL file has no yaw radius, which comes from its box's far corner then.
        if (std::string_view(format.name) != "TSK") {
            EXPECT_NEAR(model.yaw_maxs.x, bounds.yaw_radius, format.tolerance);
        }

        for (size_t b = 0; b < std::size(blends); b++) {
            const posed_t posed(model, blends[b]);
            posed_corners_t corners{{}, {}, Mod_Alias_GetTagMatrix(model, blends[b], 1)->column(3)};
            for (const int vertex : model.mesh.elements32) {
                corners.positions.push_back(posed.positions[vertex]);
                corners.normals.push_back(Normalized(posed.normals[vertex]));
            }
            if (!first[b]) {
                first[b] = corners;
                continue;
            }
            EXPECT_THAT(corners.tag, IsWithin(0.01f, first[b]->tag));
            for (size_t i = 0; i < corners.positions.size(); i++) {
                ASSERT_THAT(corners.positions[i], IsWithin(0.01f, first[b]->positions[i])) << i;
                ASSERT_THAT(corners.normals[i], IsWithin(0.01f, first[b]->normals[i])) << i;
            }
        }
    }
}

// Frame 0 alone is drawn and collided from the mesh as stored, so that must be frame 0 even where the joints' base pose
// is another one; skinning the other frames, a vertex of two bones among them, still starts from the base pose.
TEST_F(MeshFormats, AnIZMIsStoredInItsFirstFrameWhateverItsBasePose)
{
    const tools::izm_options_t moved{.base_pose_shift = {{3, -4, 10}, tools::rotation_t::About({1, 1, 0}, 30)}};
    tools::shape_t shape = tools::ArmShape();
    shape.meshes[1].vertices[0].weights = {{1, 0.6}, {0, 0.4}};
    const model_t& model = load("arm.izm", tools::WriteIZM(shape, moved));
    const tools::shape_mesh_t joined = tools::JoinMeshes(shape);
    const std::vector<tools::shape_frame_t> frames = tools::PoseShape(shape);
    ASSERT_EQ(model.pose_count, std::ssize(frames));

    for (int frame = 0; frame < model.pose_count; frame++) {
        SCOPED_TRACE(frame);
        const posed_t posed(model, FramePose(frame));
        for (int i = 0; i < 3 * model.mesh.triangle_count; i++) {
            const int vertex = model.mesh.elements32[i], expected = joined.triangles[i / 3][i % 3];
            ASSERT_THAT(posed.positions[vertex], IsWithin(0.02f, ToVec3(frames[frame].positions[expected])));
            ASSERT_GT(Dot(posed.normals[vertex], ToVec3(frames[frame].normals[expected])), 0.7);
        }
        if (frame == 0) {
            EXPECT_EQ(std::vector(model.mesh.vertex3f.begin(), model.mesh.vertex3f.end()), posed.positions);
            EXPECT_EQ(std::vector(model.mesh.normal3f.begin(), model.mesh.normal3f.end()), posed.normals);
        }
    }

    const model_t& still =
        load("box.izm", tools::WriteIZM({{tools::BoxMesh({-8, -8, -8}, {8, 8, 8}, "crate")}}, moved));
    EXPECT_FALSE(still.is_animated);
    EXPECT_THAT(still.mesh.vertex3f[0], IsAt(-8, -8, -8));
    EXPECT_NEAR(
        Collision_TraceBoxAgainstWorld(&still, {0, 0, 50}, box_t::around({}, 4), {}, SUPERCONTENTS_SOLID).endpos.z,
        12.03, 0.1);
}

// A dedicated server loads no images, yet its models block what they block on a listen server.
TEST_F(MeshFormats, AStillModelBlocksBoxesAndHasNoInside)
{
    for (const bool dedicated : {false, true}) {
        const scoped_value_t on_server(host_dedicated, dedicated);
        for (const format_t& format : FORMATS) {
            SCOPED_TRACE(testing::Message() << format.name << (dedicated ? " dedicated" : ""));
            const model_t& model = load_as(format, {{tools::BoxMesh({-8, -8, -8}, {8, 8, 8}, "crate")}});
            EXPECT_FALSE(model.is_animated);
            EXPECT_EQ(model.textures[0].base_material_flags, MATERIAL_WALL);
            EXPECT_EQ(model.textures[0].supercontents, SUPERCONTENTS_SOLID | SUPERCONTENTS_OPAQUE);
            EXPECT_NEAR(
                Collision_TraceBoxAgainstWorld(&model, {0, 0, 50}, box_t::around({}, 4), {}, SUPERCONTENTS_SOLID)
                    .endpos.z,
                12.03, 0.1);
            EXPECT_FALSE(Collision_TracePointAgainstWorld(&model, {}, SUPERCONTENTS_SOLID).startsolid);
        }
    }
}

// The least that each format can hold: three vertices and no triangle, and one vertex in a triangle of no area. A
// format that loads them has that vertex where the file put it; the others report or refuse the file with their own
// message.
TEST_F(MeshFormats, ModelsOfNoTrianglesOrOneVertexLoadOrAreReported)
{
    const tools::shape_t no_triangles{{{"m", "skin", {{{0, 0, 0}}, {{8, 0, 0}}, {{0, 8, 0}}}}}};
    const tools::shape_t one_vertex{{{"m", "skin", {{{1, 2, 3}}}, {{0, 0, 0}}}}};
    const struct {
        const char *format, *without_triangles, *of_one_vertex; // empty: loads
    } cases[] = {
        {"MDL", "", ""},
        {"MD2", "has invalid number of triangles: 0", ""},
        {"MD3", "", ""},
        {"TSK", "has no geometry", "has no geometry"},
        {"KVM", "", ""},
        {"PSK", "missing required chunks", ""},
        {"IZM", "has no geometry", "has no geometry"},
    };
    for (const auto& c : cases) {
        const format_t& format = *std::find_if(std::begin(FORMATS), std::end(FORMATS),
                                               [&](const format_t& f) { return f.name == std::string_view(c.format); });
        for (const auto& [shape, report, triangles] :
             {std::tuple(no_triangles, c.without_triangles, 0), std::tuple(one_vertex, c.of_one_vertex, 1)}) {
            SCOPED_TRACE(testing::Message() << format.name << " of " << triangles << " triangles");
            const model_t* model = nullptr;
            const std::string printed =
                test::Printed([&] { test::HostErrorOf([&] { model = &load_as(format, shape); }); });
            if (*report) {
                EXPECT_THAT(printed, HasSubstr(report));
                continue;
            }
            ASSERT_TRUE(model);
            EXPECT_EQ(model->type, MODEL_MESH);
            ASSERT_EQ(model->mesh.triangle_count, triangles);
            if (triangles == 0)
                continue;
            ASSERT_EQ(model->mesh.vertex_count, 1);
            EXPECT_THAT(posed_t(*model, FramePose(0)).positions[0], IsWithin(format.tolerance, vec3_t{1, 2, 3}));
        }
    }
}

// Skin files and shaders decide what blocks as much on a dedicated server, which loads no images, as on a listen
// server: a hidden mesh still blocks, one whose shader is not solid lets boxes through.
TEST_F(MeshFormats, SkinsAndShadersBlockTheSameWithoutImages)
{
    game.write("scripts/m.shader", "skin_lower\n{\nsurfaceparm nonsolid\n{\nmap images/x\n}\n}\n"
                                   "wet\n{\nsurfaceparm water\n{\nmap images/w\n}\n}\n");
    const char* const SKINS[] = {nullptr, "upper,images/u\ndefault,images/u\nskin_upper,images/u\n",
                                 "upper,wet\nlower,dry\ndefault,wet\nskin_upper,wet\nskin_lower,dry\n"};
    tools::shape_t shape{{tools::BoxMesh({0, -4, -4}, {16, 4, 4}, "skin_upper"),
                          tools::BoxMesh({16, -4, -4}, {32, 4, 4}, "skin_lower")}};
    shape.meshes[0].name = "upper";
    shape.meshes[1].name = "lower";

    std::vector<std::string> blocking[2];
    for (const bool dedicated : {false, true}) {
        const scoped_value_t on_server(host_dedicated, dedicated);
        std::optional<fake_renderer_t> renderer;
        if (!dedicated)
            renderer.emplace();
        const auto add = [&](const std::string& what, const model_t& model) {
            std::string found = what;
            for (const texture_t& texture : model.textures)
                found += COM_Format(" %x", texture.supercontents & ~SUPERCONTENTS_OPAQUE);
            for (const float x : {8, 24}) {
                const trace_t trace = Collision_TraceBoxAgainstWorld(&model, {x, 0, 50}, box_t::around({}, 2),
                                                                     {x, 0, -50}, SUPERCONTENTS_SOLID);
                found += COM_Format(" %g", trace.endpos.z);
            }
            blocking[dedicated].push_back(found);
        };
        game.write_bytes("arm.psa", tools::WritePSA(shape));
        for (const format_t& format : FORMATS) {
            const std::string name = std::string("arm.") + format.name;
            for (int skin = 0; skin < std::ssize(SKINS); skin++) {
                std::remove((game / (name + "_0.skin")).c_str());
                if (SKINS[skin])
                    game.write(name + "_0.skin", SKINS[skin]);
                add(COM_Format("%s/%d", name.c_str(), skin), load(name, format.write(shape)));
            }
        }
        add("obj", load("arm.obj", tools::WriteOBJ(shape)));
    }
    EXPECT_EQ(blocking[0], blocking[1]);
    EXPECT_EQ(blocking[0][7], "arm.MD3/1 1 1 6.03125 6.03125") << "hidden, and solid";
    EXPECT_EQ(blocking[0][8], "arm.MD3/2 2 1 -50 6.03125");
    EXPECT_THAT(blocking[0].back(), testing::EndsWith(" 6.03125 -50"));
}

TEST_F(MeshFormats, FramesBlendAndASkeletonOverridesThem)
{
    const model_t &morph = load_as(FORMATS[2], tools::ArmShape()), &boned = load_as(FORMATS[6], tools::ArmShape());
    const model_pose_t halfway{{{{0, 0.5f}, {2, 0.5f}}}};
    for (const model_t* model : {&morph, &boned}) {
        EXPECT_THAT(posed_t(*model, halfway).positions[0], IsWithin(0.02f, model->mesh.vertex3f[0] + vec3_t{0, 0, 4}));
        EXPECT_EQ(posed_t(*model, FramePose(99)).positions, posed_t(*model, {}).positions);
    }

    matrix4x4_t bones[] = {Matrix4x4_CreateTranslate({0, 0, 100}), Matrix4x4_CreateTranslate({16, 5, 0})};
    const skeleton_object_t skeleton{&boned, bones};
    const model_pose_t by_hand{halfway.frameblend, &skeleton};
    EXPECT_THAT(posed_t(boned, by_hand).positions.back(),
                IsWithin(0.02f, boned.mesh.vertex3f.back() + vec3_t{0, 5, 100}));
    EXPECT_THAT(Mod_Alias_GetTagMatrix(boned, by_hand, 1)->column(3), IsAt(16, 5, 100));
    const tag_info_t elbow = *Mod_Alias_GetTagInfo(boned, FramePose(2), 1);
    EXPECT_EQ(elbow.name, "elbow");
    EXPECT_EQ(elbow.parent, 0);
    EXPECT_THAT(elbow.local.column(3), IsAt(16, 0, 0));
}

// Halfway between two frames a bone's tag turns halfway at full length, as the mesh posed for that blend does, so
// that what hangs from the bone stays on it: the client draws what is attached to a bone from this tag.
TEST_F(MeshFormats, ABoneTagOfABlendIsWhereTheBlendPosesTheMesh)
{
    const model_pose_t halfway{{{{0, 0.5f}, {2, 0.5f}}}};
    for (const format_t& format : FORMATS) {
        const model_t& model = load_as(format, tools::ArmShape());
        if (model.skeletal.bones.empty())
            continue;
        SCOPED_TRACE(format.name);
        const matrix4x4_t tag = *Mod_Alias_GetTagMatrix(model, halfway, 1);
        const matrix4x4_t from_rest = tag * Matrix4x4_Invert_Simple(*Mod_Alias_GetTagMatrix(model, FramePose(0), 1));
        const posed_t at_rest(model, FramePose(0)), blended(model, halfway);
        int checked = 0;
        for (size_t i = 0; i < at_rest.positions.size(); i++) {
            if (at_rest.positions[i].x > 24) {
                EXPECT_THAT(blended.positions[i], IsWithin(0.05f, Matrix4x4_Transform(from_rest, at_rest.positions[i])))
                    << i;
                checked++;
            }
        }
        EXPECT_GE(checked, 4);
    }
}

TEST_F(MeshFormats, AScaledRootDoesNotOverflowThePoses)
{
    skeletal_source_t source;
    source.add_bone("test", "root", -1);
    source.add_bone("test", "child", 0);
    source.compress_poses({Matrix4x4_CreateUniformScale(4), Matrix4x4_CreateTranslate({10, 0, 0})});
    EXPECT_THAT(Matrix4x4_FromShortPose(source.poses[1], source.pose_scale).column(3), IsAt(40, 0, 0));
    EXPECT_EQ(test::HostErrorOf([&] { source.add_bone("test", "loop", 2); }), "test bone[2].parent >= 2");
}

TEST(VertexWeights, TheFourHeaviestAreKeptAndAddUpTo255)
{
    const auto packed = [](std::initializer_list<float> weights) {
        vertex_weights_t vertex;
        for (const float& weight : weights)
            vertex.add(static_cast<int>(300 + (&weight - weights.begin())), weight);
        return Mod_Skeletal_PackWeights(vertex);
    };
    EXPECT_THAT(packed({0.5f, 0.5f}).influence, ElementsAre(128, 127, 0, 0));
    EXPECT_THAT(packed({0.1f, 0.3f, 0.1f, 0.4f, 0.1f}).index, ElementsAre(303, 301, 300, 302));
    EXPECT_EQ(packed({0.001f, 1}).bone_count(), 1u);
    EXPECT_EQ(packed({}), Mod_Skeletal_SingleBone(0));
}

TEST_F(MeshFormats, SkinFilesChooseMaterialsAndHideTheMeshesTheyOmit)
{
    game.write("arm.MD3_0.skin", "lower,gray\nupper,red\nlower,green\n"); // the last line for a mesh holds
    game.write("arm.MD3_1.skin", "lower,blue\n");
    const model_t& model = load_as(FORMATS[2], tools::ArmShape());
    ASSERT_EQ(model.skin_count, 2);
    ASSERT_EQ(model.textures.size(), 4u);
    EXPECT_EQ(model.textures[1].name, "green");
    EXPECT_EQ(model.textures[2].base_material_flags, MATERIALS_HIDDEN);
    EXPECT_EQ(model.textures[3].name, "blue");
}

// A skin line of one word, even one that begins as a tag's, a replace of other than two words and a line of more than
// ten words are reported and change nothing. The skin files of a model hold no more than 65,536 replacements, and a
// model has no more than 256 of them.
TEST_F(MeshFormats, SkinFilesReportOddLinesAndGoNoFurtherThanTheirLimits)
{
    game.write("arm.MD3_0.skin", "tag_elbow\nlower\nreplace lower\nlower , red x x x x x x x x\nupper,blue\n");
    std::string many;
    for (int i = 0; i < 65536; i++)
        many += "lower,gray\n";
    game.write("arm.MD3_1.skin", many);
    for (int i = 2; i <= 256; i++)
        game.write("arm.MD3_" + std::to_string(i) + ".skin", "");

    const model_t* model = nullptr;
    const std::string printed = test::Printed([&] { model = &load_as(FORMATS[2], tools::ArmShape()); });
    for (const char* report : {"arm.MD3_0.skin\" on line #0: does not look like tag or mesh specification",
                               "arm.MD3_0.skin\" on line #1: does not look like tag or mesh specification",
                               "arm.MD3_0.skin\" on line #2: wrong number of parameters to command \"replace\"",
                               "arm.MD3_0.skin\" on line #3: line with too many statements, skipping",
                               "arm.MD3_1.skin\" on line #65535: more replacements than the skin files of a model may "
                               "have"})
        EXPECT_THAT(printed, HasSubstr(report));
    ASSERT_EQ(model->skin_count, 256);
    EXPECT_EQ(model->textures[0].name, "blue");
    EXPECT_EQ(model->textures[1].base_material_flags, MATERIALS_HIDDEN);
}

// An INTERZORVAMODEL names its meshes by offsets into a text, which may have no end: a name is read as far as a skin
// file's mesh name goes.
TEST_F(MeshFormats, AnIZMNameGoesAsFarAsASkinFileLine)
{
    tools::shape_t shape = tools::ArmShape();
    shape.meshes[0].name = std::string(200, 'u');
    game.write("arm.izm_0.skin", std::string(127, 'u') + ",red\n");
    const model_t& model = load("arm.izm", tools::WriteIZM(shape));
    ASSERT_EQ(model.textures.size(), 2u);
    EXPECT_EQ(model.textures[0].name, "red");
    EXPECT_EQ(model.textures[1].base_material_flags, MATERIALS_HIDDEN);
}

// Every mesh format takes its skins from skin files and its frame groups from a frame-groups file. The morph formats of
// one mesh call it "default", and those that store no mesh names go by the material's. A model without raw frames keeps
// its own groups.
TEST_F(MeshFormats, SideFilesNameSkinsAndGroupFramesInEveryFormat)
{
    const auto write_side_files = [&](const std::string& name) {
        game.write(name + "_0.skin", "upper,red\nlower,green\ndefault,blue\nskin_upper,red\nskin_lower,green\n");
        game.write(name + "_1.skin", "tag_hand,x\nreplace lower gray\nreplace skin_lower gray\nreplace default gray\n");
        game.write(name + ".framegroups", "1 2 5 0\n-3 0\n");
    };
    for (const format_t& format : FORMATS) {
        SCOPED_TRACE(format.name);
        const std::string name = std::string("arm.") + format.name;
        write_side_files(name);
        const model_t& model = load_as(format, tools::ArmShape());
        const bool joined = model.textures_per_skin == 1;
        ASSERT_EQ(model.textures_per_skin, joined ? 1 : 2);
        ASSERT_EQ(model.skin_count, 2);
        ASSERT_EQ(model.textures.size(), 2u * model.textures_per_skin);
        const std::vector<std::string> expected =
            joined ? std::vector<std::string>{"blue", "gray"} : std::vector<std::string>{"red", "green", "", "gray"};
        for (size_t i = 0; i < expected.size(); i++) {
            const texture_t& texture = model.textures[i];
            EXPECT_EQ(texture.name, expected[i]) << i;
            EXPECT_EQ(texture.base_material_flags == MATERIALS_HIDDEN, expected[i].empty()) << i;
        }
        EXPECT_EQ(model.skin_groups[1].first_frame, 1);

        ASSERT_EQ(model.frame_count, 2);
        const model_scene_t& group = model.frame_groups[0];
        EXPECT_EQ(std::tuple(group.name.view(), group.first_frame, group.frame_count, group.frame_rate, group.loop),
                  std::tuple("groupified_0_anim", 1, 2, 5.0f, false));
        EXPECT_EQ(std::tuple(model.frame_groups[1].first_frame, model.frame_groups[1].frame_count), std::tuple(0, 1));
    }

    write_side_files("arm.obj");
    const model_t& obj = load("arm.obj", tools::WriteOBJ(tools::ArmShape()));
    ASSERT_EQ(obj.textures.size(), 4u);
    EXPECT_EQ(obj.textures[0].name, "red");
    EXPECT_EQ(obj.textures[2].base_material_flags, MATERIALS_HIDDEN);
    EXPECT_EQ(obj.frame_count, 0);

    const tools::sprite_image_t image{-2, 2, 2, 2, {1, 2, 3, 4}};
    write_side_files("a.spr");
    const model_t& sprite = load("a.spr", tools::WriteKYSP({{{{image}}, {{image, image}}}}));
    EXPECT_EQ(std::tuple(sprite.frame_count, sprite.frame_groups[1].frame_count), std::tuple(2, 2));
    EXPECT_EQ(sprite.skin_count, 0);
}

// A line of a frame-groups file with a first frame and nothing more is reported as the scenes are counted and again as
// they are stored; a file of no scenes leaves the model its own groups, after one report of each such line.
TEST_F(MeshFormats, FrameGroupsReportAnUnfinishedLineWhileCountingAndStoring)
{
    tools::shape_t shape = tools::ArmShape();
    shape.animations[1].frames.resize(19, shape.animations[1].frames[0]); // 20 frames in all
    const struct {
        const char* text;
        int reports;
        std::vector<std::tuple<int, int, float, bool>> scenes; // first frame, count, rate, loop
    } cases[] = {
        {"5 100 0.5 0 7\n0 10\n", 2, {{5, 15, 1.0f, false}, {0, 10, 20.0f, true}}},
        {"7\n\n-3 0\n9\n", 4, {{0, 1, 20.0f, true}}},
        {"7\n// nothing else\n", 1, {{0, 1, 10.0f, true}, {1, 1, 10.0f, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        game.write("arm.MD3.framegroups", c.text);
        const model_t* model = nullptr;
        const std::string printed = test::Printed([&] { model = &load_as(FORMATS[2], shape); });
        constexpr std::string_view REPORT = "framegroups file: missing number of frames\n";
        int reports = 0;
        for (size_t at = printed.find(REPORT); at != std::string::npos; at = printed.find(REPORT, at + 1))
            reports++;
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(Contains(printed, "no scene found in framegroups file, aborting\n"), c.reports == 1);

        std::vector<std::tuple<int, int, float, bool>> scenes;
        for (const model_scene_t& scene : model->frame_groups.first(std::min<size_t>(2, model->frame_groups.size())))
            scenes.emplace_back(scene.first_frame, scene.frame_count, scene.frame_rate, scene.loop);
        EXPECT_EQ(scenes, c.scenes);
    }
}

TEST_F(MeshFormats, KYPOSplitsSeamsAndGroupsFramesAndSkins)
{
    tools::shape_t shape = tools::ArmShape();
    shape.flags = 0x7f001208;
    shape.animations[1].rate = 4;
    const tools::indexed_t image = tools::indexed_t::Filled(16, 16, 8);
    const int seam = shape.meshes[0].triangles[0][0];
    const model_t& model = load("arm.mdl", tools::WriteKYPO(shape, {{{image}, {image, image}}, true, {seam}, {0}}));

    EXPECT_EQ(model.model_flags, 0x08001200);
    ASSERT_EQ(model.mesh.vertex_count, 17);
    EXPECT_EQ(model.mesh.elements32[0], 16);
    EXPECT_EQ(model.mesh.vertex3f[16], model.mesh.vertex3f[seam]);
    EXPECT_EQ(model.mesh.normal3f[16], model.mesh.normal3f[seam]);
    EXPECT_EQ(model.mesh.texcoord2f[16], (model.mesh.texcoord2f[seam] + vec2_t{0.5f, 0}));

    ASSERT_EQ(model.frame_count, 2);
    EXPECT_EQ(model.frame_groups[1].name, "bend1");
    EXPECT_EQ(model.frame_groups[1].frame_count, 2);
    EXPECT_EQ(model.frame_groups[1].frame_rate, 4);
    ASSERT_EQ(model.skin_count, 2);
    EXPECT_EQ(model.skin_groups[1].name, "skin 1");
    EXPECT_EQ(model.textures.size(), 3u);

    // A first interval too short to be meant plays at the usual rate.
    shape.animations[1].rate = 200;
    const model_t* fast = nullptr;
    EXPECT_THAT(test::Printed([&] { fast = &load("fast.mdl", tools::WriteKYPO(shape, {.group_frames = true})); }),
                HasSubstr("fast.mdl has an invalid interval 0.005000, changing to 0.1\n"));
    EXPECT_EQ(fast->frame_groups[1].frame_rate, 10);
}

// Images named after the model and the next skin number add skins until one is missing.
TEST_F(MeshFormats, KYPOTakesFurtherSkinsFromImagesBesideIt)
{
    const fake_renderer_t renderer;
    static const std::array<fake_image_t, 3> BESIDE = {
        {{"images/arm.mdl_2"}, {"images/arm.mdl_3"}, {"images/arm.mdl_5"}}};
    model_hooks.skin_from_files = [](zstring_t name, int, bool) -> skin_frame_t* {
        for (const fake_image_t& image : BESIDE)
            if (std::string_view(name) == image.name)
                return reinterpret_cast<skin_frame_t*>(const_cast<fake_image_t*>(&image));
        return nullptr;
    };

    const tools::indexed_t image = tools::indexed_t::Filled(16, 16, 8);
    const model_t& model = load("images/arm.mdl", tools::WriteKYPO(tools::ArmShape(), {{{image}, {image, image}}}));
    ASSERT_EQ(model.skin_count, 4);
    ASSERT_EQ(model.textures.size(), 5u);
    EXPECT_EQ(model.skin_groups[2].name, "images/arm.mdl_2");
    EXPECT_EQ(model.skin_groups[3].first_frame, 4);
    EXPECT_EQ(ImageOf(model.textures[3].current_skin_frame).name, "images/arm.mdl_2");
    EXPECT_EQ(ImageOf(model.textures[4].current_skin_frame).name, "images/arm.mdl_3");

    const model_t& bare = load("bare.mdl", tools::WriteKYPO(tools::ArmShape(), {{}}));
    EXPECT_EQ(std::pair(bare.skin_count, bare.textures.size()), std::pair(1, size_t{1})) << "a skin of no image";
}

// Images beside it may go on and on: a KYPO takes no more than 4096 of them.
TEST_F(MeshFormats, KYPOTakesNoMoreThan4096SkinsFromImagesBesideIt)
{
    static const fake_image_t beside{"anything"};
    model_hooks.skin_from_files = [](zstring_t, int, bool) {
        return reinterpret_cast<skin_frame_t*>(const_cast<fake_image_t*>(&beside));
    };
    const model_t& model = load("arm.mdl", tools::WriteKYPO(tools::ArmShape()));
    EXPECT_EQ(model.skin_count, 1 + 4096);
    EXPECT_EQ(model.textures.size(), 1u + 4096);
}

// Morph frames are applied up to the last entry that weighs anything, and a blend that weighs nothing writes nothing.
TEST_F(MeshFormats, MorphBlendsRunToTheLastPositiveWeight)
{
    const model_t& model = load_as(FORMATS[2], tools::ArmShape());
    const auto posed = [&](const frameblends_t& blend) {
        std::vector<vec3_t> positions(model.mesh.vertex_count, vec3_t::all(7));
        model.ops.animate_vertices(model, {blend}, {.positions = positions});
        return positions;
    };
    frameblends_t fourth_only{};
    fourth_only[1] = {1, 0};
    fourth_only[3] = {2, 1};
    EXPECT_EQ(posed(fourth_only), posed(FramePose(2).frameblend));

    frameblends_t weightless{};
    weightless[0] = {1, 0};
    weightless[1] = {2, -1};
    EXPECT_EQ(posed(weightless), std::vector<vec3_t>(model.mesh.vertex_count, vec3_t::all(7)));
}

TEST_F(MeshFormats, PSKNeedsItsOwnAnimationsBesideIt)
{
    const auto error = [&] { return test::HostErrorOf([&] { load("arm.psk", tools::WritePSK(tools::ArmShape())); }); };
    EXPECT_EQ(error(), "arm.psk: can't find .psa file (arm.psa)");
    game.write_bytes("arm.psa", tools::WritePSA({{tools::BoxMesh({}, {1, 1, 1}, "box")}}));
    EXPECT_THAT(error(), HasSubstr("same bones as the mesh"));

    const std::vector<uint8_t> psa = tools::WritePSA(tools::ArmShape());
    for (size_t length = 0; length < psa.size(); length += 7) {
        game.write_bytes("arm.psa", std::span(psa).first(length));
        ASSERT_NE(error(), "") << length;
    }
}

// Its faces and wedges count in 16 bits: the last vertex that they can name still lands where it should.
TEST_F(MeshFormats, PSKHoldsAsManyVerticesAsItsIndicesReach)
{
    const auto strip = [](int vertices) {
        tools::shape_mesh_t mesh = {"strip", "skin"};
        for (int i = 0; i < vertices; i++)
            mesh.vertices.push_back({{double(i % 2), double(i / 2), 0}});
        for (int i = 2; i < vertices; i++)
            mesh.triangles.push_back(i % 2 ? std::array{i - 2, i - 1, i} : std::array{i - 1, i - 2, i});
        return tools::shape_t{{mesh}};
    };
    game.write_bytes("strip.psa", tools::WritePSA(strip(3)));
    const model_t& model = load("strip.psk", tools::WritePSK(strip(65536)));
    ASSERT_EQ(model.mesh.triangle_count, 65534);
    EXPECT_THAT(model.mesh.triangle(65533)[2], IsAt(1, 32767, 0));
    EXPECT_THAT([&] { tools::WritePSK(strip(65537)); }, testing::ThrowsMessage<std::runtime_error>(testing::StrEq(
                                                            "a PSK model holds at most 65536 vertices, not 65537")));
}

// Records of a few bytes that name what is not there are each repaired, but only the first few are reported.
TEST_F(MeshFormats, PSKReportsTheFirstFewFaultyIndicesOfAChunkAndCountsTheRest)
{
    game.write_bytes("arm.psa", tools::WritePSA(tools::ArmShape()));
    std::vector<uint8_t> file = tools::WritePSK(tools::ArmShape());
    constexpr int FACES = 1000;
    const size_t chunk = file.size();
    file.resize(chunk + 32 + 12 * FACES, 0xff); // faces again, whose corners name no wedge
    std::fill_n(file.begin() + chunk, 20, 0);
    std::copy_n("FACE0000", 8, file.begin() + chunk);
    COM_PutLittleLong(&file[chunk + 20], 0x1e83b9);
    COM_PutLittleLong(&file[chunk + 24], 12);
    COM_PutLittleLong(&file[chunk + 28], FACES);
    for (size_t face = 0; face < FACES; face++)
        file[chunk + 32 + 12 * face + 6] = 0; // the first material

    const std::string printed = test::Printed([&] { load("arm.psk", file); });
    size_t reports = 0;
    for (size_t at = printed.find("face->vtxwindex"); at != std::string::npos;
         at = printed.find("face->vtxwindex", at + 1))
        reports++;
    EXPECT_EQ(reports, 16u);
    EXPECT_THAT(printed, HasSubstr("arm.psk: face->vtxwindex[0] 65535 >= numvtxw "));
    EXPECT_THAT(printed, HasSubstr("\n2984 more face corners have invalid wedge indices\n"));
}

// An empty chunk takes 32 bytes and its messages more than a hundred: each file reports the first 16 of a kind.
TEST_F(MeshFormats, PSKAndPSAReportTheFirstFewOddChunksAndCountTheRest)
{
    const auto with_empty_chunks = [](std::vector<uint8_t> file, uint32_t version) {
        for (int i = 0; i < 40; i++) {
            const size_t at = file.size();
            file.resize(at + 32);
            std::copy_n("ODDCHUNK", 8, file.begin() + at);
            COM_PutLittleLong(&file[at + 20], version);
        }
        return file;
    };
    game.write_bytes("arm.psa", with_empty_chunks(tools::WritePSA(tools::ArmShape()), 0x1e83b9));
    const std::string printed =
        test::Printed([&] { load("arm.psk", with_empty_chunks(tools::WritePSK(tools::ArmShape()), 7)); });
    const auto count = [&](std::string_view text) {
        size_t found = 0;
        for (size_t at = printed.find(text); at != std::string::npos; at = printed.find(text, at + 1))
            found++;
        return found;
    };
    EXPECT_EQ(count("arm.psk: chunk ODDCHUNK has unknown version 7 "), 16u);
    EXPECT_EQ(count("arm.psa: unknown chunk ID \"ODDCHUNK\"\n"), 16u);
    EXPECT_THAT(printed, HasSubstr("\n24 more chunks have unknown versions\n"));
    EXPECT_THAT(printed, HasSubstr("\n24 more chunks have unknown IDs\n"));
}

// A chunk of one face takes 44 bytes: a file of thousands of them must report no more than one large chunk does.
TEST_F(MeshFormats, PSKReportsTheFirstFewFaultyIndicesOfTheWholeFile)
{
    game.write_bytes("arm.psa", tools::WritePSA(tools::ArmShape()));
    std::vector<uint8_t> file = tools::WritePSK(tools::ArmShape());
    constexpr int CHUNKS = 1000;
    for (int i = 0; i < CHUNKS; i++) {
        const size_t chunk = file.size();
        file.resize(chunk + 32 + 12, 0xff); // one face, whose corners name no wedge
        std::fill_n(file.begin() + chunk, 20, 0);
        std::copy_n("FACE0000", 8, file.begin() + chunk);
        COM_PutLittleLong(&file[chunk + 20], 0x1e83b9);
        COM_PutLittleLong(&file[chunk + 24], 12);
        COM_PutLittleLong(&file[chunk + 28], 1);
        file[chunk + 32 + 6] = 0; // the first material
    }

    const std::string printed = test::Printed([&] { load("arm.psk", file); });
    size_t reports = 0;
    for (size_t at = printed.find("face->vtxwindex"); at != std::string::npos;
         at = printed.find("face->vtxwindex", at + 1))
        reports++;
    EXPECT_EQ(reports, 16u);
    EXPECT_THAT(printed, HasSubstr("\n2984 more face corners have invalid wedge indices\n"));
}

// An animation of 168 bytes may give a number of bones that is not the mesh's: it is loaded, and reported a few times.
TEST_F(MeshFormats, PSAReportsTheFirstFewAnimationsOfOtherBonesAndCountsTheRest)
{
    constexpr int ANIMATIONS = 1000;
    std::vector<uint8_t> psa = tools::WritePSA(tools::ArmShape());
    std::vector<uint8_t> odd(32 + 168 * ANIMATIONS); // before the file's own, which replace them
    std::copy_n("ANIMINFO", 8, odd.begin());
    COM_PutLittleLong(&odd[20], 0x1e83b9);
    COM_PutLittleLong(&odd[24], 168);
    COM_PutLittleLong(&odd[28], ANIMATIONS);
    psa.insert(psa.begin() + 32, odd.begin(), odd.end());
    game.write_bytes("arm.psa", psa);

    const std::string printed = test::Printed([&] { load("arm.psk", tools::WritePSK(tools::ArmShape())); });
    size_t reports = 0;
    for (size_t at = printed.find("animinfo->numbones"); at != std::string::npos;
         at = printed.find("animinfo->numbones", at + 1))
        reports++;
    EXPECT_EQ(reports, 16u);
    EXPECT_THAT(printed, HasSubstr("\n984 more animations have a number of bones other than the mesh's\n"));
}

// Each corner may name a vertex and a skin coordinate that are not there: a file of 65,536 triangles printed 400,000
// lines.
TEST_F(MeshFormats, KYP2ReportsTheFirstFewFaultyCornersAndCountsTheRest)
{
    std::vector<uint8_t> file = tools::WriteKYP2(tools::ArmShape());
    const int triangles = COM_GetLittleLong(&file[32]);
    const size_t first = COM_GetLittleLong(&file[52]);
    std::fill_n(file.begin() + first, 12 * triangles, 0xff);

    const std::string printed = test::Printed([&] { load("arm.md2", file); });
    size_t reports = 0;
    for (size_t at = printed.find(" index (65535)"); at != std::string::npos;
         at = printed.find(" index (65535)", at + 1))
        reports++;
    EXPECT_EQ(reports, 16u);
    EXPECT_THAT(printed, HasSubstr("arm.md2 has an invalid xyz index (65535) on triangle 0, resetting to 0\n"));
    EXPECT_THAT(printed, HasSubstr("arm.md2 has an invalid st index (65535) on triangle 0, resetting to 0\n"));
    EXPECT_THAT(printed,
                HasSubstr(COM_Format("\n%i more triangle corners have invalid indices\n", 6 * triangles - 16)));
}

// Gives what it printed. Whatever loads must be safe to use.
std::string LoadDamaged(void (*load)(model_t&, bytes_t), const std::vector<uint8_t>& file)
{
    model_t model;
    model.name = "arm.bad";
    model.pool = Mem_AllocPool("damaged");
    const std::string printed = test::Printed([&] {
        if (!test::HostErrorOf([&] { load(model, file); }).empty() || !model.ops.animate_vertices)
            return;
        for (int group = 0; group < model.frame_count; group++) {
            const model_pose_t pose{VM_FrameBlendFromFrameGroupBlend({{{group, 1}}}, &model, 0.15)};
            EXPECT_LT(pose.frameblend[0].frame, model.pose_count);
            const posed_t posed(model, pose);
            Mod_Alias_GetTagMatrix(model, pose, 1);
            Collision_TraceBoxAgainstModel({&model, pose}, {8, 0, 50}, box_t::around({}, 4), {8, 0, 0},
                                           SUPERCONTENTS_SOLID);
        }
        for (int element : model.mesh.elements32)
            EXPECT_TRUE(IsValidIndex(element, model.mesh.vertex3f));
    });
    Mem_FreePool(model.pool);
    return printed;
}

void Damage(void (*load)(model_t&, bytes_t), const std::vector<uint8_t>& file)
{
    const std::string whole = LoadDamaged(load, file);
    size_t unnoticed = 0;
    for (size_t length = 0; length < file.size(); length++)
        unnoticed += LoadDamaged(load, {file.begin(), file.begin() + length}) == whole;
    EXPECT_LE(unnoticed, 4u) << "only a last word that is never read can go missing";

    for (size_t at = 0; at + 4 <= file.size(); at += 4) {
        for (uint32_t wild : {0u, 0xffffffffu, 0x7fffffffu, 0x80000000u, 0xffffff7fu, 0x00010100u}) {
            std::vector<uint8_t> damaged = file;
            COM_PutLittleLong(&damaged[at], wild);
            LoadDamaged(load, damaged);
        }
    }
}

TEST_F(MeshFormats, TruncatedFilesEndInAMessageAndWildWordsDoNoHarm)
{
    game.write_bytes("arm.psa", tools::WritePSA(tools::ArmShape()));
    for (const format_t& format : FORMATS) {
        SCOPED_TRACE(format.name);
        Damage(format.load, format.write(tools::ArmShape()));
    }

    const tools::sprite_image_t image{-2, 2, 2, 2, {1, 2, 3, 4}, "spark"};
    Damage(Mod_KYSP_Load, tools::WriteKYSP({{{{image}}, {{image, image}}}}));
    Damage(Mod_KYSP_Load, tools::WriteKYSP({{{{image}}}, 2}));
    Damage(Mod_KYS2_Load, tools::WriteKYS2({image, image}));

    // No frames, in the header and in the mesh alike.
    std::vector<uint8_t> frameless = tools::WriteKYP3({{tools::BoxMesh({}, {8, 8, 8}, "box")}});
    COM_PutLittleLong(&frameless[76], 0);
    COM_PutLittleLong(&frameless[COM_GetLittleLong(&frameless[100]) + 72], 0);
    EXPECT_THAT(test::HostErrorOf([&] { load("box.md3", frameless); }), HasSubstr("no frames"));
}

// The records that a file's frames or meshes point at may be shared, as may data that frames of no channels leave out,
// and what a file stores once may be worked over in every frame: a few kilobytes that name one block a thousand times
// would unpack to a thousand blocks. Each of these files holds far less than its counts claim, and would load in a
// moment.
TEST_F(MeshFormats, CountsThatAFileCannotHoldAreRefused)
{
    using file_t = std::vector<uint8_t>;
    // GRIMHOLLOWMODEL, big-endian: its frame records of 68 bytes end the file, with their count at 64; the mesh
    // records of 56 bytes precede them, with their offset at 72 and their count at 60.
    const file_t kvm = tools::WriteKVM(tools::ArmShape());
    const auto grown = [](file_t file, size_t count_at, size_t record_size, int copies) {
        const size_t last = file.size() - record_size;
        for (int i = 0; i < copies; i++)
            file.insert(file.end(), file.begin() + last, file.begin() + last + record_size);
        COM_PutBigLong(&file[count_at], COM_GetBigLong(&file[count_at]) + copies);
        return file;
    };
    // The mesh records move to the end, where `grown` can add to them. The last may be changed: its vertex count is at
    // 32, its triangle count at 36.
    const auto meshes_at_end = [](const file_t& file, std::optional<int> vertex_count, std::optional<int> triangles) {
        file_t moved = file;
        const size_t table = COM_GetBigLong(&file[72]), count = COM_GetBigLong(&file[60]);
        moved.insert(moved.end(), file.begin() + table, file.begin() + table + 56 * count);
        COM_PutBigLong(&moved[72], file.size());
        if (vertex_count)
            COM_PutBigLong(&moved[moved.size() - 56 + 32], *vertex_count);
        if (triangles)
            COM_PutBigLong(&moved[moved.size() - 56 + 36], *triangles);
        return moved;
    };
    // Vertices of no weights take 12 bytes of the file, and of 200 weights 6,404.
    tools::shape_t weightless = tools::ArmShape(), heavy = tools::ArmShape();
    for (tools::shape_mesh_t& mesh : weightless.meshes)
        for (tools::shape_vertex_t& vertex : mesh.vertices)
            vertex.weights.clear();
    heavy.meshes[1].vertices[0].weights.assign(200, {1, 0.005});

    // KYP3: the last mesh ends at 0 of itself, so that it comes again; the mesh count is at 84, the first mesh's offset
    // at 100 and a mesh's end at 104 of it.
    file_t kyp3 = tools::WriteKYP3(tools::ArmShape());
    const size_t second_mesh =
        COM_GetLittleLong(&kyp3[100]) + COM_GetLittleLong(&kyp3[COM_GetLittleLong(&kyp3[100]) + 104]);
    COM_PutLittleLong(&kyp3[second_mesh + 104], 0);
    COM_PutLittleLong(&kyp3[84], 3);

    // INTERZORVAMODEL: no channel in any pose (56-byte records at the offset at 80, the mask at 4 of each), and more
    // frames (their count at 92). Without bounds in the file, every vertex is posed in every frame to find them.
    const auto channelless = [](const tools::shape_t& shape, int frames) {
        file_t file = tools::WriteIZM(shape, {.bounds = false});
        for (int pose = 0; pose < COM_GetLittleLong(&file[76]); pose++)
            COM_PutLittleLong(&file[COM_GetLittleLong(&file[80]) + 56 * pose + 4], 0);
        COM_PutLittleLong(&file[92], frames);
        return file;
    };
    tools::shape_t strip{{{"strip", "skin"}}};
    for (int i = 0; i < 3000; i++)
        strip.meshes[0].vertices.push_back({{double(i % 2), double(i / 2), 0}});
    for (int i = 2; i < 3000; i++)
        strip.meshes[0].triangles.push_back({i - 2, i - 1, i});

    // INTERZORVAMODEL: the mesh records (24 bytes, their count at 36 and their offset at 40) come again at the end,
    // each naming all the strip's triangles, or none (their count at 20).
    const auto shared_triangles = [](const tools::shape_t& shape, int copies, bool without_triangles = false) {
        file_t file = tools::WriteIZM(shape);
        file_t mesh(file.begin() + COM_GetLittleLong(&file[40]), file.begin() + COM_GetLittleLong(&file[40]) + 24);
        if (without_triangles)
            COM_PutLittleLong(&mesh[20], 0);
        COM_PutLittleLong(&file[36], copies);
        COM_PutLittleLong(&file[40], file.size());
        for (int i = 0; i < copies; i++)
            file.insert(file.end(), mesh.begin(), mesh.end());
        return file;
    };

    // KYPO and KYP3: one triangle many times over, in many frames of three vertices; each frame's normals or tangents
    // are worked out over all the triangles.
    tools::shape_t one_triangle{{{"one", "skin", {{{0, 0, 0}}, {{8, 0, 0}}, {{0, 8, 0}}}}}};
    one_triangle.meshes[0].triangles.assign(2000, {0, 1, 2});
    one_triangle.animations[0].frames.assign(100, tools::shape_pose_t(1));
    // KYPO: 257 frames of 65,535 triangles, in a file long enough for their normals, would unpack to more than 2^24.
    tools::shape_t many_triangles = one_triangle;
    many_triangles.meshes[0].triangles.assign(65535, {0, 1, 2});
    many_triangles.animations[0].frames.assign(257, tools::shape_pose_t(1));
    file_t padded = tools::WriteKYPO(many_triangles);
    padded.resize(65535 * 257 / 4 + 4096);
    // INTERZORVAMODEL: 65,536 frames of 257 joints without channels, in a file long enough for four poses a byte,
    // would unpack to more than 2^24 poses.
    tools::shape_t many_joints = tools::ArmShape();
    many_joints.bones.resize(257, {"joint", 0});
    many_joints.animations = {{"still", {tools::shape_pose_t(257)}}};
    file_t padded_poses = channelless(many_joints, 65536);
    padded_poses.resize(65536 * 257 / 4 + 4096);

    const struct {
        const char* name;
        file_t file;
        const char* refusal;
    } cases[] = {
        {"frames.mdl", tools::WriteKYPO(one_triangle), "too many frames of too many triangles"},
        {"frames.md3", tools::WriteKYP3(one_triangle), "too many frames of too many triangles"},
        {"frames.kvm", grown(kvm, 64, 68, 1000), "more bone matrices than the file holds"},
        {"vertices.kvm", grown(meshes_at_end(tools::WriteKVM(weightless), {}, 0), 60, 56, 1000),
         "more vertices than the file holds"},
        {"triangles.kvm", grown(meshes_at_end(tools::WriteKVM(weightless), {}, {}), 60, 56, 1000),
         "more triangles than the file holds"},
        {"weights.kvm", grown(meshes_at_end(tools::WriteKVM(heavy), 1, 0), 60, 56, 100),
         "more weights than the file holds"},
        {"meshes.md3", kyp3, "more meshes than the file holds"},
        {"frames.izm", channelless(tools::ArmShape(), 65536), "more poses than the file holds"},
        {"bounds.izm", channelless(strip, 8000), "has 8000 frames of 3000 vertices, too many to work out its bounds"},
        {"meshes.izm", shared_triangles(strip, 100), "more mesh triangles than the file holds"},
        {"parts.izm", shared_triangles(strip, 4097, true), "has too many meshes"},
        {"poses.mdl", padded, "model too large"},
        {"poses.izm", padded_poses, "model too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(test::HostErrorOf([&] { load(c.name, c.file); }), HasSubstr(c.refusal)) << c.file.size();
        EXPECT_EQ(Mod_ForName(c.name)->type, MODEL_NONE);
    }
}

// INTERZORVAMODEL: a mesh record (24 bytes at the offset at 40) whose vertices begin or end past the file's (their
// count at 48) or whose triangles end past the file's (their count at 56), and an animation (20 bytes at the offset at
// 88) whose frames begin past the file's (their count at 92).
TEST_F(MeshFormats, MeshesAndAnimationsPastTheFilesVerticesAndFramesAreRefused)
{
    const std::vector<uint8_t> good = tools::WriteIZM(tools::ArmShape());
    const uint32_t vertices = COM_GetLittleLong(&good[48]), triangles = COM_GetLittleLong(&good[56]);
    const uint32_t frames = COM_GetLittleLong(&good[92]);
    ASSERT_GT(COM_GetLittleLong(&good[84]), 0u);
    const struct {
        size_t table, at;
        uint32_t value;
        const char* refusal;
    } cases[] = {
        {40, 8, vertices + 1, "bad count"},   // the first vertex
        {40, 12, vertices + 1, "bad count"},  // the vertex count
        {40, 8, 0xFFFFFFFF, "bad count"},     // the first vertex
        {40, 20, triangles + 1, "bad count"}, // the triangle count, within what the file could hold
        {88, 4, frames, "bad index"},         // the first frame
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> file = good;
        COM_PutLittleLong(&file[COM_GetLittleLong(&good[c.table]) + c.at], c.value);
        EXPECT_THAT(test::HostErrorOf([&] { load("arm.izm", file); }), HasSubstr(c.refusal))
            << c.table << " " << c.at << " " << c.value;
    }
}

// KYPO: the counts of its header (from 48, a word each: skins, their width and height, vertices, triangles, frames,
// and the sync type of two kinds) are each refused below zero and at their limit.
TEST_F(MeshFormats, KypoHeaderCountsOutsideTheirRangeAreRefused)
{
    const std::vector<uint8_t> good = tools::WriteKYPO(tools::ArmShape());
    for (size_t at = 48; at <= 72; at += 4) {
        for (const uint32_t value : {0xFFFFFFFFu, at == 72 ? 2u : 0x7FFFFFFFu}) {
            std::vector<uint8_t> file = good;
            COM_PutLittleLong(&file[at], value);
            EXPECT_THAT(test::HostErrorOf([&] { load("arm.mdl", file); }), HasSubstr("has an invalid ##VALUE"))
                << at << " " << value;
        }
    }
}

// INTERZORVAMODEL: a header without joints (their count at 68, that of their poses at 76) or of more than 65,536 frames
// (at 92), or whose positions (the first of the 20-byte vertex array records at the offset at 52) are of other than
// three floats (their format at 8 of it, their components at 12), is refused; one without meshes (their count at 36)
// has nothing to show, and one without a text (its count at 28) has meshes and joints of no names.
TEST_F(MeshFormats, IZMHeadersWithoutJointsOfTooManyFramesOrOddPositionsAreRefused)
{
    const std::vector<uint8_t> good = tools::WriteIZM(tools::ArmShape());
    const size_t positions = COM_GetLittleLong(&good[52]);
    const struct {
        std::vector<std::pair<size_t, uint32_t>> words;
        const char* message;
    } cases[] = {
        {{{68, 0}, {76, 0}}, "no joints"},
        {{{92, 65537}}, "too many frames"},
        {{{positions + 8, 1}}, "arm.izm is missing vertex array data"},
        {{{positions + 12, 4}}, "arm.izm is missing vertex array data"},
        {{{36, 0}}, "arm.izm has no geometry"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> file = good;
        for (const auto& [at, value] : c.words)
            COM_PutLittleLong(&file[at], value);
        std::string error;
        const std::string printed = test::Printed([&] { error = test::HostErrorOf([&] { load("arm.izm", file); }); });
        EXPECT_THAT(error + printed, HasSubstr(c.message));
    }

    std::vector<uint8_t> nameless = good;
    COM_PutLittleLong(&nameless[28], 0);
    const model_t& model = load("arm.izm", nameless);
    EXPECT_EQ(model.skeletal.bones[1].name, "");
    EXPECT_EQ(Mod_Alias_GetTagIndexForName(model, "ELBOW"), 0);
}

// INTERZORVAMODEL: the neighbours that a file gives its triangles (three words a triangle, at the offset at 64) are
// kept where they name one of its triangles (their count at 56), and are none where they name one past them.
TEST_F(MeshFormats, IZMNeighboursPastTheTrianglesAreNone)
{
    std::vector<uint8_t> file = tools::WriteIZM(tools::ArmShape());
    const uint32_t triangles = COM_GetLittleLong(&file[56]);
    COM_PutLittleLong(&file[64], file.size());
    std::vector<int> expected;
    for (uint32_t i = 0; i < triangles; i++) {
        for (const uint32_t neighbor : {1u, triangles, 0x80000000u}) {
            file.resize(file.size() + 4);
            COM_PutLittleLong(&file[file.size() - 4], neighbor);
        }
        expected.insert(expected.end(), {1, -1, -1});
    }
    const model_t& model = load("arm.izm", file);
    EXPECT_EQ(std::vector(model.mesh.neighbors.begin(), model.mesh.neighbors.end()), expected);
}

// TESSARKMODEL, big-endian: a scene (76 bytes at the offset at 68) that begins past the last pose or before the first
// (at 68 of it) or plays backwards (its rate at 60), a vertex of other than one bone (the counts at the offset at 92),
// and a render list (at the offset at 116) of another length than its triangles take (at 120) or whose last mesh has
// fewer than the header's triangles left, are refused; one without meshes (their count at 56) has nothing to show.
TEST_F(MeshFormats, TSKScenesWeightsAndRenderListsThatDoNotFitAreRefused)
{
    const std::vector<uint8_t> good = tools::WriteTSK(tools::ArmShape());
    const auto word = [&](size_t at) { return static_cast<uint32_t>(COM_GetBigLong(&good[at])); };
    const size_t scene = word(68), list = word(116), last_mesh = list + 4 + 12 * word(list);
    const uint32_t poses = word(80) / (48 * word(60));
    const struct {
        size_t at;
        uint32_t value;
        std::string message;
    } cases[] = {
        {scene + 68, poses, COM_Format("scene->firstframe (%u) >= numposes (%u)", poses, poses)},
        {scene + 68, 0xFFFFFFFF, "scene->firstframe (-1) >= numposes"},
        {scene + 60, std::bit_cast<uint32_t>(-1.0f), "scene->framerate (-1.000000) < 0"},
        {word(92), 2, "bonecount[0] != 1"},
        {120, word(120) + 4, "renderlist is wrong size"},
        {last_mesh, word(last_mesh) - 1, "corrupt renderlist (wrong size)"},
        {56, 0, "arm.tsk has no geometry"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> file = good;
        COM_PutBigLong(&file[c.at], c.value);
        if (c.at == scene + 68)
            COM_PutBigLong(&file[scene + 72], 0); // no frames, which fit after any first frame
        std::string error;
        const std::string printed = test::Printed([&] { error = test::HostErrorOf([&] { load("arm.tsk", file); }); });
        EXPECT_THAT(error + printed, HasSubstr(c.message)) << c.at << " " << c.value;
    }
}

// Appends a chunk of `count` records of `size` bytes, all zeros, and gives where its records begin.
size_t AppendChunk(std::vector<uint8_t>& file, std::string_view name, int size, int count)
{
    const size_t at = file.size();
    file.resize(at + 32 + size_t{1} * size * count);
    std::copy(name.begin(), name.end(), file.begin() + at);
    COM_PutLittleLong(&file[at + 20], 0x1e83b9);
    COM_PutLittleLong(&file[at + 24], size);
    COM_PutLittleLong(&file[at + 28], count);
    return at + 32;
}

// Where a chunk of this name begins.
size_t FindChunk(const std::vector<uint8_t>& file, std::string_view name)
{
    return std::search(file.begin(), file.end(), name.begin(), name.end()) - file.begin();
}

// A chunk may come again, shorter, after the records that name what it held: a point, wedge or material past the last
// is refused, as are records of another size, a missing chunk, and animations (168 bytes, their frame count at 164)
// of fewer frames than none or of other than the keys' frames.
TEST_F(MeshFormats, PSKRecordsPastTheirChunksAndPSAFramesOtherThanTheKeysAreRefused)
{
    const std::vector<uint8_t> psk = tools::WritePSK(tools::ArmShape()), psa = tools::WritePSA(tools::ArmShape());
    const auto renamed = [](std::vector<uint8_t> file, std::string_view from, std::string_view to) {
        std::copy(to.begin(), to.end(), file.begin() + FindChunk(file, from));
        return file;
    };
    const auto frames = [&](int rest, int bend) {
        std::vector<uint8_t> file = psa;
        const size_t animations = FindChunk(file, "ANIMINFO") + 32;
        COM_PutLittleLong(&file[animations + 164], rest);
        COM_PutLittleLong(&file[animations + 168 + 164], bend);
        return file;
    };
    std::vector<uint8_t> weights_past = psk, wedges_past = psk, material_past = psk, odd_size = psk;
    AppendChunk(weights_past, "PNTS0000", 12, 1);
    AppendChunk(weights_past, "VTXW0000", 16, 1); // on that point
    AppendChunk(wedges_past, "PNTS0000", 12, 1);
    AppendChunk(wedges_past, "RAWWEIGHTS", 12, 0);
    const size_t face = AppendChunk(material_past, "FACE0000", 12, 1);
    material_past[face + 6] = 2;
    AppendChunk(odd_size, "MATT0000", 80, 0);

    const struct {
        const char* name;
        std::vector<uint8_t> file, animations;
        const char* refusal;
    } cases[] = {
        {"weights", weights_past, psa, "bad point index"},
        {"wedges", wedges_past, psa, "bad point index"},
        {"material", material_past, psa, "bad material index"},
        {"record size", odd_size, psa, "MATT0000 has unsupported recordsize"},
        {"points", renamed(psk, "PNTS0000", "PNTSXXXX"), psa, "missing required chunks"},
        {"bones", renamed(psk, "REFSKELT", "REFSXXXX"), renamed(psa, "BONENAMES", "BONEXXXXX"),
         "missing required chunks"},
        {"animations", psk, renamed(psa, "ANIMINFO", "ANIMXXXX"), "missing required chunks"},
        {"negative frames", psk, frames(4, -1), "bad count"},
        {"more frames", psk, frames(1, 3), "incorrect number of animation keys"},
    };
    for (const auto& c : cases) {
        game.write_bytes("arm.psa", c.animations);
        EXPECT_THAT(test::HostErrorOf([&] { load("arm.psk", c.file); }), HasSubstr(c.refusal)) << c.name;
    }
}

// KYPO: a group (the word at 84 after the header, its frame count next) of no frames and a skin group of more than
// 4096 images are refused; KYP2: a header of no triangles (their count at 32), or whose skin coordinates (the offset at
// 48) begin where the file ends (the offset at 64), is refused.
TEST_F(MeshFormats, KYPOAndKYP2GroupsCountsAndOffsetsOutsideTheirRangeAreRefused)
{
    std::vector<uint8_t> empty_group = tools::WriteKYPO(tools::ArmShape());
    COM_PutLittleLong(&empty_group[84], 1);
    COM_PutLittleLong(&empty_group[88], 0);
    const std::vector<uint8_t> kyp2 = tools::WriteKYP2(tools::ArmShape());
    std::vector<uint8_t> no_triangles = kyp2, texcoords_at_end = kyp2;
    COM_PutLittleLong(&no_triangles[32], 0);
    COM_PutLittleLong(&texcoords_at_end[48], COM_GetLittleLong(&kyp2[64]));
    const tools::kypo_options_t many_skins{.skins = {std::vector(4097, tools::indexed_t::Filled(1, 1, 8))}};

    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* refusal;
    } cases[] = {
        {"arm.mdl", empty_group, "empty group"},
        {"arm.mdl", tools::WriteKYPO(tools::ArmShape(), many_skins), "too many skins"},
        {"arm.md2", no_triangles, "arm.md2 has invalid number of triangles: 0"},
        {"arm.md2", texcoords_at_end, "arm.md2 is not a valid model"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(test::HostErrorOf([&] { load(c.name, c.file); }), HasSubstr(c.refusal)) << c.refusal;
}

// KYP2: a skin coordinate (two 16-bit words at the offset at 48) off the skin is reported, and taken as 0 0.
TEST_F(MeshFormats, KYP2SkinCoordinatesOffTheSkinAreReported)
{
    std::vector<uint8_t> file = tools::WriteKYP2(tools::ArmShape(), 256, 256);
    const size_t texcoords = COM_GetLittleLong(&file[48]);
    file[texcoords] = 0;
    file[texcoords + 1] = 1; // 256
    EXPECT_THAT(test::Printed([&] { load("arm.md2", file); }),
                HasSubstr("arm.md2 has an invalid skin coordinate (256 "));
}

// KYP3: a mesh (from the offset at 100) of another identifier or of other frames (at 72 of it) than the header's is
// refused; tags (their count at 80), meshes (their count at 84) and a mesh's shader (its count at 76, its offset at 92)
// that are not there, and where the last mesh ends (at 104), are never read.
TEST_F(MeshFormats, KYP3MeshesOfOtherFramesAreRefusedAndWhatIsNotThereIsNotRead)
{
    const std::vector<uint8_t> good = tools::WriteKYP3(tools::ArmShape());
    const size_t mesh = COM_GetLittleLong(&good[100]);
    size_t last = mesh;
    for (int i = 1; i < COM_GetLittleLong(&good[84]); i++)
        last += COM_GetLittleLong(&good[last + 104]);
    const struct {
        std::vector<std::pair<size_t, uint32_t>> words;
        const char* refusal; // none when the file loads
    } cases[] = {
        {{{mesh, 0}}, "invalid mesh identifier"},
        {{{mesh + 72, 1}}, "mesh numframes differs from header"},
        {{{80, 0}, {96, 0xFFFFFF00}}, nullptr},               // no tags
        {{{mesh + 76, 0}, {mesh + 92, 0xFFFFFF00}}, nullptr}, // no shader
        {{{last + 104, 0xFFFFFF00}}, nullptr},                // the last mesh's end
        {{{84, 0}, {100, 0xFFFFFF00}}, nullptr},              // no meshes
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> file = good;
        for (const auto& [at, value] : c.words)
            COM_PutLittleLong(&file[at], value);
        const std::string error = test::HostErrorOf([&] { load("arm.md3", file); });
        if (c.refusal)
            EXPECT_THAT(error, HasSubstr(c.refusal));
        else
            EXPECT_EQ(error, "") << c.words[0].first;
    }
}

// A bone's parent below -1, here that of the first joint of an INTERZORVAMODEL file (32-byte records at the offset at
// 72, the parent at 4 of each), is none, as scripts that ask for it are told.
TEST_F(MeshFormats, ABoneParentBelowNoneIsNone)
{
    std::vector<uint8_t> file = tools::WriteIZM(tools::ArmShape());
    COM_PutLittleLong(&file[COM_GetLittleLong(&file[72]) + 4], -5);
    EXPECT_EQ(load("arm.izm", file).skeletal.bones[0].parent, -1);
}

// A model has no more bones than 16-bit blend indices name: a TESSARKMODEL (big-endian) of 65,537, their count at 60
// and their 40-byte records, each of no parent (at 36 of it), in the lump at 84, is refused.
TEST_F(MeshFormats, AModelOfMoreBonesThanBlendsCanNameIsRefused)
{
    constexpr int BONES = 65537;
    std::vector<uint8_t> file = tools::WriteTSK(tools::ArmShape());
    const size_t bones = file.size();
    file.resize(bones + 40 * BONES);
    for (size_t i = 0; i < BONES; i++)
        COM_PutBigLong(&file[bones + 40 * i + 36], -1);
    COM_PutBigLong(&file[60], BONES);
    COM_PutBigLong(&file[84], bones);
    COM_PutBigLong(&file[88], 40 * BONES);
    EXPECT_THAT(test::HostErrorOf([&] { load("bones.tsk", file); }), HasSubstr("bones.tsk has too many bones"));
}

// Each skin file gives every mesh a texture: a few hundred empty files beside a model of many meshes would otherwise
// take gigabytes.
TEST_F(MeshFormats, SkinFilesThatWouldMakeTooManyTexturesAreRefused)
{
    tools::shape_t boxes;
    for (int i = 0; i < 33; i++)
        boxes.meshes.push_back(tools::BoxMesh({0, 0, double(i)}, {1, 1, i + 1.0}, "box"));
    for (int i = 0; i < 256; i++)
        game.write("boxes.md3_" + std::to_string(i) + ".skin", "");
    EXPECT_EQ(test::HostErrorOf([&] { load("boxes.md3", tools::WriteKYP3(boxes)); }),
              "boxes.md3 has 256 skin files for 33 meshes, more than 8192 textures");
    // 248 of them make 8,184 textures.
    std::filesystem::remove(game / "boxes.md3_248.skin");
    EXPECT_EQ(load("boxes.md3", tools::WriteKYP3(boxes)).textures.size(), 248u * 33);
}

TEST_F(MeshFormats, DecompilingWritesTheMeshAndJoinsNumberedFrames)
{
    load_as(FORMATS[4], tools::ArmShape());
    EXPECT_THAT(test::Console("modeldecompile arm.KVM"),
                HasSubstr("16 vertices, 24 faces, 2 surfaces with 2 distinct textures"));
    EXPECT_THAT(game.read("arm_decompiled.obj"), HasSubstr("v 32.000000 4.000000 -4.000000\n"));
    EXPECT_THAT(game.read("arm_decompiled.mtl"), HasSubstr("map_Kd skin_lower.tga\n"));
    EXPECT_EQ(game.read("arm_decompiled.framegroups"), "0 1 10.000000 1 // rest\n1 2 10.000000 1 // bend\n");
    EXPECT_THAT(game.read("arm_decompiled/ref1.smd"), HasSubstr("  1 \"elbow\"   0\nend\nskeleton\ntime 0\n"));
    EXPECT_THAT(game.read("arm_decompiled/bend.smd"), testing::ContainsRegex("time 1\n.*\n  1 .* 1\\.570[0-9]*\nend"));
    EXPECT_THAT(game.read("arm_decompiled/out_kvm.txt"), HasSubstr("scene bend.smd fps 10 \n"));
    EXPECT_THAT(test::Console("modeldecompile missing.mdl"), HasSubstr("Empty model (or sprite)\n"));
}

// Names come from the file: a line break or a quote in one must not add lines to what is written, nor end a name.
TEST_F(MeshFormats, DecompilingKeepsEachNameOfTheFileOnItsOwnLine)
{
    tools::shape_t shape = tools::ArmShape();
    shape.meshes[1].material = "skin\nmtllib evil.mtl";
    shape.bones[1].name = "elbow\" 0\nend";
    shape.animations[1].name = "bend\routputdir ..";
    load_as(FORMATS[4], shape);
    test::Console("modeldecompile arm.KVM");

    const auto lines = [&](const std::string& file) {
        std::vector<std::string> found;
        std::istringstream text(game.read(file));
        for (std::string line; std::getline(text, line);)
            found.push_back(line);
        return found;
    };
    using testing::Contains;
    using testing::Not;
    EXPECT_THAT(lines("arm_decompiled.obj"), Not(Contains("mtllib evil.mtl")));
    EXPECT_THAT(lines("arm_decompiled.obj"), Contains("usemtl skin_mtllib evil.mtl"));
    EXPECT_THAT(lines("arm_decompiled.mtl"), Contains("newmtl skin_mtllib evil.mtl"));
    EXPECT_THAT(lines("arm_decompiled/ref1.smd"), Contains("  1 \"elbow_ 0_end\"   0"));
    EXPECT_EQ(game.read("arm_decompiled/out_kvm.txt").find('\r'), std::string::npos);
    EXPECT_THAT(lines("arm_decompiled/out_kvm.txt"), Contains("scene bend_outputdir ...smd fps 10 "));
    EXPECT_THAT(lines("arm_decompiled.framegroups"), Contains("1 2 10.000000 1 // bend_outputdir .."));
}

// A server's stuffed text runs these too: an empty name is answered with the usage, and the game goes on.
TEST_F(MeshFormats, AnEmptyModelNameGetsTheUsageAndNoError)
{
    for (const char* line : {"modeldecompile \"\"", "modelprecache \"\""}) {
        std::string printed;
        EXPECT_EQ(test::HostErrorOf([&] { printed = test::Console(line); }), "") << line;
        EXPECT_THAT(printed, HasSubstr("usage: ")) << line;
    }
}

// The exported mesh has y up, and the OBJ loader takes the file's y as z without turning it: what comes back is the
// model mirrored in y, each triangle wound the other way so that it still faces out, with the same materials.
TEST_F(MeshFormats, AnExportedMeshLoadsBackMirrored)
{
    for (const format_t& format : FORMATS) {
        SCOPED_TRACE(format.name);
        tools::shape_t shape = tools::ArmShape();
        shape.meshes[1].vertices[0].weights = {{1, 0.6}, {0, 0.4}};
        const model_t& model = load_as(format, shape);
        test::Console(COM_Format("modeldecompile arm.%s", format.name));
        const model_t& back = *Mod_LoadModel(Mod_ForName("arm_decompiled.obj"), true, true);
        ASSERT_EQ(back.type, MODEL_OBJ);
        ASSERT_EQ(back.mesh.triangle_count, model.mesh.triangle_count);
        ASSERT_EQ(back.surface_count, model.surface_count);

        const auto mirrored = [](vec3_t v) { return vec3_t{v.x, -v.y, v.z}; };
        int triangle = 0;
        for (int s = 0; s < model.surface_count; s++) {
            const model_surface_t &surface = model.surfaces[s], &loaded = back.surfaces[s];
            EXPECT_EQ(loaded.texture->name, surface.texture->name.empty() ? "default" : surface.texture->name.view());
            ASSERT_EQ(loaded.triangle_count, surface.triangle_count);
            const std::span<const int> from = surface.elements(model.mesh), to = loaded.elements(back.mesh);
            for (size_t i = 0; i < from.size(); i += 3, triangle++) {
                for (const auto& [corner, source] : {std::pair{0, 0}, {1, 2}, {2, 1}}) {
                    const int v = from[i + source], w = to[i + corner];
                    ASSERT_THAT(back.mesh.vertex3f[w], IsWithin(1e-4f, mirrored(model.mesh.vertex3f[v]))) << triangle;
                    ASSERT_THAT(back.mesh.normal3f[w], IsWithin(1e-4f, mirrored(model.mesh.normal3f[v])));
                    ASSERT_NEAR(back.mesh.texcoord2f[w].x, model.mesh.texcoord2f[v].x, 1e-5);
                    ASSERT_NEAR(back.mesh.texcoord2f[w].y, model.mesh.texcoord2f[v].y, 1e-5);
                }
                const triangle_t was = model.mesh.triangle(surface.first_triangle + i / 3);
                const triangle_t is = back.mesh.triangle(loaded.first_triangle + i / 3);
                EXPECT_GT(Dot(mirrored(Cross(was[1] - was[0], was[2] - was[0])), Cross(is[1] - is[0], is[2] - is[0])),
                          0);
            }
        }
    }
}

TEST(FrameBlend, GroupsBecomeWeightedFrames)
{
    test::StartCore();
    model_scene_t scenes[] = {{{}, 0}, {{}, 1}, {{}, 10, 10, true, 4}, {{}, 20, 3, false, 4}};
    model_t model;
    model.is_animated = true;
    model.frame_count = 4;
    model.frame_groups = scenes;

    using weights_t = std::vector<std::pair<int, float>>;
    const struct {
        framegroupblends_t groups;
        double time;
        bool interpolate;
        weights_t expected;
    } cases[] = {
        {{{{0, 0.5f}, {1, 0.5f}}}, 0, true, {{0, 0.5f}, {1, 0.5f}}},
        {{{{1, 0.5f}, {1, 0.5f}}}, 0, true, {{1, 1}}},
        {{{{0, 0}, {1, 0.5f}, {0, 0.5f}}}, 0, false, {{1, 1}}},
        {{{{2, 1, 1}}}, 4.0625, true, {{13, 0.25f}, {12, 0.75f}}},
        {{{{2, 1}}}, 2.375, true, {{10, 0.5f}, {19, 0.5f}}},
        {{{{2, 1}}}, 0.5625, false, {{12, 1}}},
        {{{{3, 1}}}, 1e30, true, {{22, 1}}},
        {{{{3, 1}}}, NAN, true, {{20, 1}}},
        {{{{-1, 0.5f}, {4, 0.5f}}}, 0, true, {{0, 1}}},
    };
    for (const auto& c : cases) {
        const frameblends_t blend =
            VM_FrameBlendFromFrameGroupBlend(c.groups, &model, c.time, {.models = c.interpolate});
        weights_t weights;
        for (const frameblend_t& entry : Mod_WeightedFrames(blend))
            weights.emplace_back(entry.frame, entry.lerp);
        EXPECT_EQ(weights, c.expected) << "case " << &c - cases;
    }
}

TEST(NormalTable, HoldsTheKnownDirections)
{
    using testing::Contains;
    EXPECT_THAT(vertex_normal_table, Contains(IsAt(-0.525731f, 0, 0.850651f, 1e-5f)));
    EXPECT_THAT(vertex_normal_table, Contains(IsAt(-0.442863f, 0.238856f, 0.864188f, 1e-5f)));
    EXPECT_THAT(vertex_normal_table, Contains(IsAt(-0.688191f, -0.587785f, -0.425325f, 1e-5f)));
    EXPECT_NEAR(Length(vertex_normal_table.back()), 1, 1e-5);
}

} // namespace
