// The baked sample game, as the engine's own loaders see it.
#include <filesystem>
#include <sstream>

#include "bake/bake.h"
#include "models/bsp.h"
#include "models/materials/shader.h"
#include "models/model_files.h"

namespace {

class SampleLoading : public model_files_t {
protected:
    SampleLoading()
    {
        for (const std::string folder : {"maps", "progs", "scripts"})
            std::filesystem::create_directory_symlink(test::BuildPath("sample/ky1/" + folder), game / folder);
    }

    static model_t& Load(const std::string& name)
    {
        model_t* model = nullptr;
        // Nothing but progress may be printed, and that no picture loads without a renderer.
        std::istringstream printed(test::Printed([&] { model = Mod_LoadModel(Mod_ForName(name), true, true); }));
        for (std::string line; std::getline(printed, line);)
            EXPECT_THAT(line,
                        testing::ContainsRegex("^checking model|^Stats for|is deluxemapped|could not load texture"))
                << name;
        return *model;
    }
};

TEST_F(SampleLoading, ModelsHaveTheFramesThatTheScriptsUse)
{
    const struct {
        const char* name;
        int frames;
    } cases[] = {{"player.mdl", 21}, {"husk.mdl", 24}, {"v_lance.mdl", 5}, {"v_mortar.mdl", 5},
                 {"torch.mdl", 1},   {"flame.mdl", 1}, {"key.mdl", 1},     {"blast.spr", 6}};
    for (const auto& c : cases)
        EXPECT_EQ(Load(std::string("progs/") + c.name).frame_count, c.frames) << c.name;
}

TEST_F(SampleLoading, PlayerStandsInTheLightOnTheFloorOfBothMaps)
{
    const struct {
        const char* name;
        vec3_t start;
    } cases[] = {{"maps/start.bsp", {-520, -40, 64}}, {"maps/arena.bsp", {-96, -540, 64}}};
    for (const auto& c : cases) {
        const model_t& map = Load(c.name);
        const box_t player = {{-16, -16, -24}, {16, 16, 32}};
        const trace_t fall = map.ops.trace_box(map, FramePose(0), c.start, player, c.start - vec3_t{0, 0, 100}, 1);
        EXPECT_NEAR(c.start.z - 100 * fall.fraction, 24, 0.1) << c.name;
        EXPECT_GT(map.ops.light_point(map, c.start).ambient.x, 0.05) << c.name;
    }
}

// Builder and loader each count a face's samples from its corners; any difference would shear its light.
TEST_F(SampleLoading, LightSamplesOfEachFaceEndWhereTheNextBegin)
{
    const uint8_t* next = nullptr;
    for (const model_surface_t& surface : Load("maps/start.bsp").surfaces) {
        const z1_lightmapinfo_t& light = *surface.lightmap_info;
        if (light.deluxe_samples.empty())
            continue;
        ASSERT_TRUE(!next || next == light.samples.data());
        next = light.samples.data() + light.samples.size();
    }
    EXPECT_NE(next, nullptr);
}

// A map may name a shader however its script is laid out, and only one that the engine reads from it.
TEST(SampleShaders, MapsMayNameTheShadersThatTheEngineReads)
{
    using names_t = std::set<std::string>;
    using namespace std::literals;
    const struct {
        std::string_view script;
        names_t names;
    } cases[] = {
        {"a\n{\n{\nmap x\n}\n}\nb\n{\n}\n", {"a", "b"}},
        {"a {\n  surfaceparm nodraw\n}\nb { { map x } }", {"a", "b"}},
        {"a // the first\r\n{\r\n}\r\n/* c\n{\n} */ b\t\n{\n}", {"a", "b"}},
        {"\"a b\" { }", {"a b"}},
        {"a {\nsurfaceparm nodraw {\nmap x\n}\n}\nb { }", {"a"}}, // that brace opens no layer
        {"a { { map x { map y } } } b { }", {"a"}},               // a brace too many: the rest of the script is lost
        {"a\nsurfaceparm nodraw\n{\n}\nb { }", {}},
        {"a { } b", {"a"}},
        {"a { { map x", {"a"}},
        {"a { } /*{ }", {"a"}},
        {"a { } \0 b { }"sv, {"a"}},
    };
    for (const auto& c : cases) {
        names_t read;
        mem_pool_t* pool = Mem_AllocPool("shader names");
        Mod_ParseShaderScript("test.shader", c.script, pool, [&](zstring_t name, shader_t&) { read.emplace(name); });
        Mem_FreePool(pool);
        EXPECT_EQ(read, c.names) << "the engine: " << c.script;
        EXPECT_EQ(tools::ShaderNames(c.script), c.names) << "the bake: " << c.script;
    }
}

// The light maps leave out the shadows of a patch whose shader the engine draws without them.
TEST(SampleShaders, TheBakeFindsTheShadersThatTheEngineDrawsWithoutShadows)
{
    using names_t = std::set<std::string>;
    const struct {
        std::string_view script;
        names_t shadowless;
    } cases[] = {
        {"a {\nkvnoshadow\n{\nmap x\n}\n}\nb {\n{\nmap y\n}\n}", {"a"}},
        {"a {\ncull none\n}\nb {\ncull disable\n}\nc {\nCULL TwoSided\n}\nd {\ncull back\n}", {"a", "b", "c"}},
        {"a {\ncull none\nkvshadow\n}\nb {\nkvshadow\nkvnoshadow\n}", {"b"}},
        {"a {\n{\nmap x\nkvnoshadow\n}\n}", {}}, // a layer's line
        {"a {\nsurfaceparm kvnoshadow\n}", {}},
    };
    for (const auto& c : cases) {
        names_t read;
        mem_pool_t* pool = Mem_AllocPool("shader names");
        Mod_ParseShaderScript("test.shader", c.script, pool, [&](zstring_t name, shader_t& shader) {
            if (shader.no_shadow || ((shader.shader_flags & SHADERFLAG_TWOSIDED) && !shader.force_shadow))
                read.emplace(name);
        });
        Mem_FreePool(pool);
        EXPECT_EQ(read, c.shadowless) << "the engine: " << c.script;
        EXPECT_EQ(tools::ShadowlessShaderNames(c.script), c.shadowless) << "the bake: " << c.script;
    }
}

} // namespace
