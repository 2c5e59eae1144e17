/*
 * Feeds small shader scripts, skin files and frame group texts to the model loader and checks the
 * textures, replacements and scenes that come of them, along with the messages printed on the way.
 * Most shader tests go through one helper, which wraps a shader body in a script, drops the
 * shaders parsed so far and looks the new one up. The skin and frame group tests set a name or a
 * pose count on the fixture's model and load from there. Where input is malformed or too large,
 * the tests pin what is kept as well as what is reported.
 */
#include "core/host_state.h"
#include "models/fake_renderer.h"
#include "models/loader.h"
#include "models/materials/shader.h"
#include "models/model_files.h"

using testing::HasSubstr;

namespace {

class Materials : public model_files_t {
protected:
    // The script names the shader Test/Stuff but the lookup asks for test/stuff, so each call also
    // relies on names matching without regard to case. The empty shader in front shows that the
    // right one is picked.
    texture_t material(const std::string& body, int flags = TEXFLAG_COMPRESS)
    {
        game.write("scripts/test.shader", "other { }\nTest/Stuff\n{\n" + body + "\n}\n");
        // Scripts are parsed at the first lookup and then kept. Without this, a second call in the
        // same test would get the body of the first.
        Mod_FreeZ3Shaders();
        texture_t texture;
        EXPECT_TRUE(Mod_SetupTextureFromShader(model, texture, "test/stuff", {.texture_flags = flags}));
        return texture;
    }

    fake_renderer_t renderer;
    // A shader's sky goes to the model rather than to the texture, which is why the lookup takes
    // one.
    model_t model;
};

TEST_F(Materials, KeywordsBecomeFlagsAndContents)
{
    // `image` leaves its layer open, so that a case can append more keywords to it before the
    // closing brace.
    const std::string image = "{\nmap images/a\n", lit = image + "}\n{\nmap $lightmap\n}\n";
    // A lit body gives 0x40 and one without a lightmap 0x60, so the difference from these shows
    // what a keyword adds: kvreflect turns 0x40 into 0x100040, while kvwater with ten numbers adds
    // nothing. The contents stay 4097 unless skyparms or a surfaceparm changes them.
    const struct {
        std::string body;
        int flags, contents;
    } cases[] = {
        {lit, 0x40, 4097},
        {"", 0x4220, 4097},
        {image + "}", 0x60, 4097},
        {"{\nmap $lightmap\n}", 0x40, 4097},
        {"{\n}\n{\n}\n{\nrgbgen vertex\n}", 0x40, 4097},
        {image + "blendfunc add }", 0x5064, 4097},
        {image + "blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA\n}", 0x5062, 4097},
        {image + "blendfunc filter\n}", 0x7060, 4097},
        {"kvshadow\n" + image + "alphafunc GE128\n}", 0x860, 4097},
        {"cull back\n" + lit, 0x40, 4097},
        {"cull none\nkv_meshcollisions\n" + lit, 0x14041, 4097},
        {"skyparms - 512 -", 0x40A0, 16},
        {"kvreflect 1 1 1 1 1\n" + lit, 0x100040, 4097},
        {"kvrefract 1 1 1 1\n" + lit, 0x80040, 4097},
        {"kvwater 1 2 3 4 5 6 7 8 9 10\n" + lit, 0x40, 4097},
        {"kvcamera\nkvwater 1 2 3 4 5 6 7 8 9 10 11\nsurfaceparm water\n" + lit, 0x40040, 2},
        {"surfaceparm botclip\nsurfaceparm nodrop\n" + lit, 0x40, 0xA80},
        {"surfaceparm nonsolid\n" + lit, 0x40, 0},
    };
    for (const auto& c : cases) {
        const texture_t texture = material(c.body);
        EXPECT_EQ(texture.base_material_flags, c.flags) << c.body;
        EXPECT_EQ(texture.supercontents, c.contents) << c.body;
        // This holds for the empty body too: a shader that names no image still gets a frame to
        // draw.
        EXPECT_NE(texture.current_skin_frame, nullptr) << c.body;
    }
}

TEST_F(Materials, LayersGiveImagesAndEffects)
{
    // The opaque rock layer comes first and becomes the background; the layer blended over it
    // gives the primary frames, tcgen and tcmods.
    const texture_t terrain = material("sky env/dusk\ndeformVertexes move 1 2 3 sin 4 5 6 7\n"
                                       "{\nclampmap images/rock\ntcmod scroll 1 2\n}\n"
                                       "{\nanimmap 5 images/a images/b\nblendfunc blend\nalphagen vertex\n"
                                       "tcgen environment\ntcmod nonsense\ntcmod stretch square 1 2 3 4\n}");
    EXPECT_EQ(model.brush.sky_box.view(), "env/dusk_");
    EXPECT_EQ(terrain.deforms[0], (deform_t{deform_kind_t::MOVE, {1, 2, 3}, {wave_func_t::SIN, 4, 5, 6, 7}}));
    EXPECT_EQ(terrain.tcgen.kind, tcgen_kind_t::ENVIRONMENT);
    // The unknown `tcmod nonsense` takes no slot, so the stretch on the line after it is entry 0.
    EXPECT_EQ(terrain.tcmods[0].wave, (shader_wave_t{wave_func_t::SQUARE, 1, 2, 3, 4}));
    EXPECT_EQ(terrain.background_tcmods[0], (tcmod_t{tcmod_kind_t::SCROLL, {1, 2}}));
    ASSERT_EQ(terrain.skin_frame_count, 2);
    EXPECT_EQ(terrain.skin_frame_rate, 5);
    EXPECT_EQ(ImageOf(terrain.skin_frames[1]).name, "images/b");
    EXPECT_EQ(ImageOf(terrain.current_background_skin_frame).flags,
              TEXFLAG_ALPHA | TEXFLAG_MIPMAP | TEXFLAG_CLAMP | TEXFLAG_COMPRESS);
    EXPECT_EQ(material("{\nmap $lightmap\ntcmod scroll 1 2\n}").tcmods[0], (tcmod_t{tcmod_kind_t::SCROLL, {1, 2}}))
        << "a lone lightmap layer is the primary one";
}

// A shader holds four deforms and a layer eight tcmods: the lines past them are dropped.
TEST_F(Materials, DeformsAndTcmodsPastTheirRoomAreDropped)
{
    std::string body;
    for (int i = 0; i < 4; i++)
        body += "deformvertexes bulge " + std::to_string(i + 1) + " 0 0\n";
    body += "deformvertexes autosprite\n{\nmap images/a\n";
    for (int i = 0; i < 8; i++)
        body += "tcmod scroll " + std::to_string(i + 1) + " 0\n";
    body += "tcmod rotate 9\n}";
    const texture_t texture = material(body);
    // The numbers 1 to 4 tell the lines apart, so this also shows that the order is kept and that
    // the autosprite line has not overwritten an earlier deform.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(texture.deforms[size_t(i)], (deform_t{deform_kind_t::BULGE, {float(i + 1), 0, 0}})) << i;
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(texture.tcmods[size_t(i)], (tcmod_t{tcmod_kind_t::SCROLL, {float(i + 1), 0}})) << i;
}

// Which layer gives the image, and how many frames it has: layers without images, beyond the second, after a lightmap.
TEST_F(Materials, OddLayersStillGiveOneImageOrMore)
{
    std::string many = "animmap 8";
    for (int i = 0; i < 70; i++)
        many += " images/f" + std::to_string(i);
    // A lightmap layer is passed over when the image is chosen. A second layer that blends pushes
    // the first into the background, even if it has no image itself and gets "missing". Of two
    // maps in one layer the later holds, and of the 70 animmap frames the first 64 are kept.
    const struct {
        std::string body;
        int flags;
        const char *image, *background;
        int frames;
    } cases[] = {
        {"{\nmap $lightmap\n}\n{\nmap images/a\nblendfunc filter\n}", 0x40, "images/a", nullptr, 1},
        {"{\nblendfunc add\n}", 0x5064, "missing", nullptr, 1},
        {"{\nmap images/a\n}\n{\nalphagen vertex\nblendfunc blend\n}", 0x60, "missing", "images/a", 1},
        {"{\nmap images/a\n}\n{\nmap images/b\n}\n{\nmap $lightmap\n}", 0x40, "images/a", nullptr, 1},
        {"{\n" + many + "\n}", 0x60, "images/f0", nullptr, 64},
        {"{\nmap images/a\nmap images/b }", 0x60, "images/b", nullptr, 1},
        {"{\nmap images/a\nmap\n}", 0x60, "images/a", nullptr, 1}, // a keyword alone changes nothing
    };
    for (const auto& c : cases) {
        const texture_t texture = material(c.body);
        EXPECT_EQ(texture.base_material_flags, c.flags) << c.body;
        EXPECT_EQ(ImageOf(texture.current_skin_frame).name, c.image) << c.body;
        EXPECT_EQ(texture.skin_frame_count, c.frames) << c.body;
        if (c.background)
            EXPECT_EQ(ImageOf(texture.current_background_skin_frame).name, c.background) << c.body;
        else
            EXPECT_EQ(texture.current_background_skin_frame, nullptr) << c.body;
    }
}

TEST_F(Materials, MovedVerticesAndEnvironmentMapsAskTheModelForNormalsAndTangents)
{
    // Only autosprite asks for tangents as well; the other deforms here and the environment tcgen
    // make do with normals.
    const struct {
        std::string body;
        bool normals, tangents;
    } cases[] = {
        {"{\nmap images/a\n}", false, false},
        {"deformvertexes autosprite\n{\nmap images/a\n}", true, true},
        {"deformvertexes autosprite2\n{\nmap images/a\n}", true, false},
        {"deformvertexes wave 8 sin 0 1 0 1\n{\nmap images/a\n}", true, false},
        {"{\nmap images/a\ntcgen environment\n}", true, false},
    };
    for (const auto& c : cases) {
        texture_t texture = material(c.body);
        // A new model for each case, so that wants set by an earlier texture cannot carry over.
        // Its textures are a view of the local one, which must outlive the call.
        model_t drawn;
        drawn.textures = {&texture, 1};
        Mod_PrepareForDrawing(drawn);
        EXPECT_EQ(std::pair(drawn.want_normals, drawn.want_tangents), std::pair(c.normals, c.tangents)) << c.body;
    }
}

TEST_F(Materials, TheFirstDefinitionHoldsAndABrokenScriptSpoilsNoOther)
{
    // In a.shader the parser wants a brace after "broken", finds "here" and gives up on the rest
    // of that script, so z is never defined. In b.shader x is repeated with the same body and y
    // with a different one, which gives two different messages, and the text ends inside "open".
    game.write("scripts/a.shader", "x {\ncull none\n}\ny { }\nbroken here\nz { }");
    game.write("scripts/b.shader", "x {\ncull none\n}\ny {\ncull none\n}\nopen {\n{\nmap");
    texture_t y, other;
    EXPECT_THAT(test::Printed([&] { Mod_SetupTextureFromShader(model, y, "y", {}); }),
                AllOf(HasSubstr("found \"here\""), HasSubstr("'x' already defined\n"),
                      HasSubstr("'y' already defined, ignoring")));
    // The first y, with an empty body, is kept; the `cull none` of the second would have set this
    // flag.
    EXPECT_FALSE(y.base_material_flags & MATERIAL_NOCULLFACE);
    EXPECT_TRUE(Mod_SetupTextureFromShader(model, other, "open", {}));
    EXPECT_FALSE(Mod_SetupTextureFromShader(model, other, "z", {}));
    // No script defines this name, so it succeeds only through the fallback.
    EXPECT_TRUE(Mod_SetupTextureFromShader(model, other, "images/plain", {.fallback_to_image = true}));
}

// Each shader takes a couple of kilobytes however short its text: a megabyte of empty ones took 340 MB and a second.
TEST_F(Materials, AScriptOfMoreShadersThanItsSizeWarrantsHasTheRestIgnored)
{
    std::string many;
    // The names s0 to s19999 take 88,890 characters and the braces and newlines 80,000 more, which
    // makes the 168,890 bytes named in the message.
    for (int i = 0; i < 20000; i++)
        many += COM_Format("s%i{}\n", i);
    game.write("scripts/many.shader", many);
    game.write("scripts/other.shader", "after { }\n");
    Mod_FreeZ3Shaders();
    EXPECT_THAT(test::Printed([] { Mod_LoadZ3Shaders(); }),
                HasSubstr("scripts/many.shader has more shaders than a script of 168890 bytes may have"));
    EXPECT_TRUE(Mod_LookupZ3Shader("s0"));
    EXPECT_TRUE(Mod_LookupZ3Shader("s4095")) << "any script may have 4096";
    EXPECT_FALSE(Mod_LookupZ3Shader("s19999"));
    EXPECT_TRUE(Mod_LookupZ3Shader("after")) << "other scripts are read in full";
}

TEST_F(Materials, SkinFilesAreNumberedFromZeroWithoutGaps)
{
    model.name = "m";
    game.write("m_0.skin", "tag_head,\nbody,first\nreplace body last\n\nnonsense\n");
    game.write("m_1.skin", "");
    // There is no m_2.skin, so the search stops after two files and this one is not read. The
    // empty m_1.skin still counts as a skin.
    game.write("m_3.skin", "");
    skinfiles_t skins;
    EXPECT_THAT(test::Printed([&] { skins = Mod_LoadSkinFiles(model); }), HasSubstr("\"m_0.skin\" on line #4"));
    ASSERT_EQ(skins.size(), 2u);
    EXPECT_EQ(skins[0].find("body")->replacement.view(), "last");
    EXPECT_EQ(skins[0].find("tag_head"), nullptr);
}

TEST_F(Materials, SkinFilesKeepTheFirstWordsOfALineCut)
{
    model.name = "m";
    // Words are cut to 127 characters, the mesh name as well as the replacement, so the mesh is
    // found only under its cut name.
    const std::string long_word(300, 'w'), kept(127, 'w');
    game.write("m_0.skin", long_word + " , " + long_word + "\na,b,c,d,e,f,g,h,i,j,k\n");
    Cvar_SetValueQuick(developer_loading, 1);
    skinfiles_t skins;
    const std::string printed = test::Printed([&] { skins = Mod_LoadSkinFiles(model); });
    // Set back before the ASSERTs, which leave the test when they fail and would let the setting
    // reach later tests.
    Cvar_SetValueQuick(developer_loading, 0);
    EXPECT_THAT(printed, HasSubstr("parsed mesh \"" + kept + "\" shader replacement \"" + kept + "\"\n"));
    EXPECT_THAT(printed, HasSubstr("\"m_0.skin\" on line #1: line with too many statements"));
    ASSERT_EQ(skins.size(), 1u);
    ASSERT_EQ(skins[0].replacements.size(), 1u);
    EXPECT_EQ(skins[0].find(kept)->replacement.view(), kept);
}

// Two bytes of a file give a message of two hundred: a file reports its first 16 such lines, then how many more.
TEST_F(Materials, SkinFilesReportTheFirstFewLinesTheyCannotParse)
{
    model.name = "m";
    std::string lines = "replace body\n";
    // With the line before them these make 40 bad lines: 16 are reported and 24 only counted.
    for (int i = 0; i < 39; i++)
        lines += "x\n";
    game.write("m_0.skin", lines + "body,last\n");
    game.write("m_1.skin", "x\n");
    skinfiles_t skins;
    const std::string printed = test::Printed([&] { skins = Mod_LoadSkinFiles(model); });
    size_t reports = 0;
    for (size_t at = printed.find("parsing error"); at != std::string::npos; at = printed.find("parsing error", at + 1))
        reports++;
    // Sixteen from m_0.skin and one from m_1.skin, since the count starts again with each file.
    EXPECT_EQ(reports, 17u);
    EXPECT_THAT(printed, HasSubstr("\"m_0.skin\" on line #0: wrong number of parameters"));
    EXPECT_THAT(printed, HasSubstr("\"m_0.skin\" on line #15: does not look like"));
    EXPECT_THAT(printed, HasSubstr("\n24 more lines of m_0.skin could not be parsed\n"));
    EXPECT_THAT(printed, HasSubstr("\"m_1.skin\" on line #0: does not look like"));
    ASSERT_EQ(skins.size(), 2u);
    // Lines are still parsed once the reports stop: this replacement stands behind all 40 bad
    // ones.
    EXPECT_EQ(skins[0].find("body")->replacement.view(), "last");
}

// A replacement line of three bytes is kept in 256: the skin files of a model keep no more than 65,536 of them in all.
TEST_F(Materials, SkinFilesKeepNoMoreReplacementsThanAModelCouldUse)
{
    model.name = "m";
    std::string lines;
    // Repeated names each take up room. These 65,535 and "body,first" fill the 65,536 places; the
    // blank line is number 65536, so "body,late" is refused at 65537.
    for (int i = 0; i < 65535; i++)
        lines += "a,\n";
    game.write("m_0.skin", lines + "body,first\n\nbody,late\n");
    game.write("m_1.skin", "tag_head,x\nbody,other\n");
    skinfiles_t skins;
    const std::string printed = test::Printed([&] { skins = Mod_LoadSkinFiles(model); });
    EXPECT_THAT(printed, HasSubstr("\"m_0.skin\" on line #65537: more replacements than the skin files of a model may "
                                   "have, skipping the rest\n"));
    EXPECT_THAT(printed, HasSubstr("\"m_1.skin\" on line #1: more replacements"));
    ASSERT_EQ(skins.size(), 2u);
    EXPECT_EQ(skins[0].replacements.size(), 65536u);
    EXPECT_EQ(skins[0].find("body")->replacement.view(), "first");
    EXPECT_TRUE(skins[1].replacements.empty());
    EXPECT_EQ(model.skin_count, 2);
}

TEST_F(Materials, FrameGroupsAreHeldToThePoses)
{
    model.pool = Mem_AllocPool("test");
    // The model has no poses yet, so there is no frame that a group could name.
    Mod_LoadFrameGroups(model, "0 10");
    EXPECT_EQ(model.frame_count, 0);

    model.pose_count = 20;
    // "0 10" gets the default rate of 20 and loops; "7" has no count and is dropped. "5 100 0.5 0"
    // is cut to the 15 poses left from 5 on, its rate is raised to 1 and its last number turns
    // looping off. "-3 0" becomes one frame at 0, and "99 5" one frame at the last pose, 19.
    Mod_LoadFrameGroups(model, "0 10\n7\n5 100 0.5 0 -3 0 // two on a line\n99 5");
    std::string found;
    for (const model_scene_t& s : model.frame_groups)
        found += COM_Format("%d+%d@%g%s ", s.first_frame, s.frame_count, s.frame_rate, s.loop ? "" : "!");
    EXPECT_EQ(found, "0+10@20 5+15@1! 0+1@20 19+1@20 ");
    Mem_FreePool(model.pool);
}

// Each pass over the file reports its first 16 lines without a number of frames, then how many more there were.
TEST_F(Materials, FrameGroupsReportTheFirstFewUnfinishedLines)
{
    model.pool = Mem_AllocPool("test");
    model.pose_count = 20;
    std::string text = "0 10\n";
    for (int i = 0; i < 20; i++)
        text += "7\n";
    const std::string printed = test::Printed([&] { Mod_LoadFrameGroups(model, text); });
    constexpr std::string_view REPORT = "framegroups file: missing number of frames\n";
    constexpr std::string_view REST = "4 more lines of the framegroups file have no number of frames\n";
    std::string expected;
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < 16; i++)
            expected += REPORT;
        expected += REST;
    }
    // The whole output is compared, so a message too many fails as well as one too few.
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(model.frame_count, 1);
    Mem_FreePool(model.pool);
}

} // namespace
