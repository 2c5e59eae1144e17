// The client's inspection commands, the fog commands, and whose the lines are that a server's messages run.
#include "audio/sfx.h"
#include "client/client.h"
#include "client/player_settings.h"
#include "core/cmd.h"
#include "core/hooks.h"
#include "core/scope.h"
#include "core/text/info_string.h"
#include "net/protocol/opcodes.h"
#include "parser_fixture.h"
#include "render/refresh.h"
#include "support/console.h"

#include <cmath>

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

class ClientCommands : public test::client_test_t {};

void RegisterPlayerSettings()
{
    static const bool registered = (CL_PlayerSettings_Init(), Cmd_AddCommand("name", CL_Name_f, ""), true);
    ASSERT_TRUE(registered);
}

TEST_F(ClientCommands, FogTakesWhatIsGivenAndResetsTheRest)
{
    test::Console("fog 0.1 1 1 1 0.5 10 20 30 40\n");
    EXPECT_EQ(test::Console("fog\n"), "\"fog\" is \"0.100000 1.000000 1.000000 1.000000 0.500000 10.000000 20.000000 "
                                      "30.000000 40.000000\"\n");
    test::Console("fog 0.5\n");
    const fog_parameters_t& fog = r_refresh;
    EXPECT_EQ(fog.fog_density, 0.5f);
    EXPECT_EQ(fog.fog_red, 0);
    EXPECT_EQ(fog.fog_alpha, 1);
    EXPECT_EQ(fog.fog_start, 0);
    EXPECT_EQ(fog.fog_end, 16384);
    EXPECT_EQ(fog.fog_height, 1 << 30);
    EXPECT_EQ(fog.fog_fadedepth, 128);
    EXPECT_EQ(test::Console("fog\n"),
              "\"fog\" is \"0.500000 0.000000 0.000000 0.000000 1.000000 0.000000 16384.000000 1073741824.000000 "
              "128.000000\"\n");

    EXPECT_THAT(test::Console("fog_heighttexture 1 2 3 4 5 6 7 8 9\n"),
                HasSubstr("\"fog_heighttexture\" is \"0.500000"))
        << "nine numbers without a texture only print";
    test::Console("fog_heighttexture 1 2 3 4 1 6 7 8 9 textures/yard/fogheight.tga\n");
    EXPECT_EQ(fog.fog_density, 1);
    EXPECT_EQ(fog.fog_blue, 4);
    EXPECT_EQ(fog.fog_height_texture_name, "textures/yard/fogheight.tga");
}

// Servers send fog lines: one that is no number must not reach the shaders, where it blacks out the whole world.
TEST_F(ClientCommands, FogTakesANotANumberAsNought)
{
    const fog_parameters_t& fog = r_refresh;
    test::Console("fog nan 0.5 -nan 1 nan 10 NaN 30 nan\n");
    EXPECT_EQ(fog.fog_density, 0);
    EXPECT_EQ(fog.fog_red, 0.5f);
    EXPECT_EQ(fog.fog_green, 0);
    EXPECT_EQ(fog.fog_alpha, 0);
    EXPECT_EQ(fog.fog_end, 0);
    EXPECT_EQ(fog.fog_fadedepth, 0);
    test::Console("fog_heighttexture nan 1 1 1 1 1 1 1 1 textures/yard/fogheight.tga\n");
    EXPECT_EQ(fog.fog_density, 0);
}

TEST_F(ClientCommands, ListsShowTheEntitiesAndPrecachedSounds)
{
    client_entity_t& e = CL_ExpandEntities(2);
    cl.num_entities = 3;
    e.current_state.active = ACTIVE_NETWORK;
    e.current_state.origin = {1.9f, -2.5f, 3};
    e.current_state.angles = {-90, 450, 0};
    EXPECT_THAT(test::Console("entities\n"),
                HasSubstr("  2: --no model--             :   0 (    1    -2     3) [-90  90   0] 1.00 1.000\n"));
    e.render.scale = 2;
    e.render.alpha = 0.5f;
    EXPECT_THAT(test::Console("entities\n"), HasSubstr(" [-90  90   0] 2.00 0.500\n"));
    // What the server sent, however far out, is listed at the nearest whole number there is.
    e.current_state.origin = {1e10f, -1e10f, NAN};
    e.current_state.angles = {1e10f, NAN, -1e10f};
    EXPECT_THAT(test::Console("entities\n"), HasSubstr("(2147483647 -2147483648     0) [127   0 -128]"));

    std::array<sfx_t, 3> sounds;
    for (int i = 1; i <= 3; i++) {
        cl.sound_precache[i] = &sounds[i - 1];
        cl.sound_name[i] = COM_Format("misc/%i.wav", i);
    }
    EXPECT_EQ(test::Console("cl_soundindexlist\n"), "1 : misc/1.wav\n2 : misc/2.wav\n3 : misc/3.wav\n");
}

// A whole info string is applied key by key as setinfo would, up to a key that has no value; what setinfo refuses is
// refused here too.
TEST_F(ClientCommands, FullInfoSetsEachPairAndStopsAtAKeyWithoutValue)
{
    RegisterPlayerSettings();
    const struct {
        const char *line, *userinfo, *printed;
    } cases[] = {
        {R"(fullinfo \team\red\skin\base)", R"(\name\player\team\red\skin\base)", ""},
        {R"(fullinfo team\red)", R"(\name\player\team\red)", ""},
        {R"(fullinfo \team\red\skin)", R"(\name\player\team\red)", "MISSING VALUE\n"},
        {R"(fullinfo \team\red\)", R"(\name\player\team\red)", ""},
        {R"(fullinfo \team\\skin\base)", R"(\name\player\skin\base)", ""},
        {R"(fullinfo \*ver\mine\team\red)", R"(\name\player\team\red)", "Can't setinfo \"*ver\" \"mine\"\n"},
        {"fullinfo", R"(\name\player\team\none)", "fullinfo <complete info string>\n"},
        {R"(fullinfo \team\red extra)", R"(\name\player\team\none)", "fullinfo <complete info string>\n"},
    };
    for (const auto& c : cases) {
        cl_static.userinfo = R"(\name\player\team\none)";
        EXPECT_EQ(test::Console(c.line), c.printed) << c.line;
        EXPECT_EQ(cl_static.userinfo.view(), std::string_view(c.userinfo)) << c.line;
    }
}

// A typed name longer than 63 bytes is cut between whole characters when the text is UTF-8: the server hands the
// name on to every player as it came.
TEST_F(ClientCommands, ALongTypedNameIsCutBetweenWholeCharacters)
{
    RegisterPlayerSettings();
    const struct {
        const char* utf8_enable;
        std::string typed, name;
    } cases[] = {
        {"1", std::string(62, 'a') + "\xC3\xAB", std::string(62, 'a')},
        {"1", std::string(61, 'a') + "\xC3\xAB!", std::string(61, 'a') + "\xC3\xAB"},
        {"0", std::string(62, 'a') + "\xC3\xAB", std::string(62, 'a') + "\xC3"},
    };
    for (const auto& c : cases) {
        test::Console(std::string("utf8_enable ") + c.utf8_enable);
        EXPECT_THAT(test::Console("name \"" + c.typed + "\""), HasSubstr("It has been truncated")) << c.typed;
        EXPECT_EQ(std::string(cl_name.string.c_str()), c.name) << c.utf8_enable;
    }
    test::Console("utf8_enable 0");
    test::Console("name player");
}

// A double quote, which the user information refuses, stays out of the setting too: the name that the player's setting
// holds, which the next server is told at sign-on, is the one that this server was told.
TEST_F(ClientCommands, ANameOrLookThatTheUserInformationRefusesIsTakenBack)
{
    RegisterPlayerSettings();
    const scoped_value_t hook(core_hooks.cvar_changed, CL_PlayerSettingChanged);
    const struct {
        const char *line, *variable, *key, *kept, *printed;
    } cases[] = {
        {R"(name "Ann")", "_cl_name", "name", "Ann", ""},
        {R"(name "a\"b")", "_cl_name", "name", "Ann", "Can't setinfo \"name\" \"a\"b\"\n"},
        {R"(_cl_name "c\"d")", "_cl_name", "name", "Ann", "Can't setinfo \"name\" \"c\"d\"\n"},
        {R"(_cl_playerskin "s\"t")", "_cl_playerskin", "playerskin", "", "Can't setinfo \"playerskin\" \"s\"t\"\n"},
        {R"(_cl_playerskin "base")", "_cl_playerskin", "playerskin", "base", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test::Console(c.line), c.printed) << c.line;
        EXPECT_EQ(std::string(Cvar_VariableString(c.variable)), c.kept) << c.line;
        EXPECT_EQ(InfoString_GetValue(cl_static.userinfo, c.key), c.kept) << c.line;
    }
    test::Console("name player; _cl_playerskin \"\"");
}

// What the server stuffs runs as its own, which may not use the user's rcon password.
TEST_F(ClientCommands, StuffedTextRunsAsTheServers)
{
    test::Console("rcon_password secret; alias grab \"rcon status\"");
    EXPECT_EQ(parse(test::Byte(svc_stufftext) + test::String("grab\n")), "");
    EXPECT_THAT(test::Printed(Cbuf_Execute), HasSubstr("rcon: refused"));
    test::Console("rcon_password \"\"");
}

// The sell screen that a server's message opens runs the help command as the server's too, whoever's alias it is.
TEST_F(ClientCommands, TheSellScreenRunsHelpAsTheServers)
{
    std::optional<cmd_owner_t>& owner = test::WhoseLine();
    owner.reset();
    test::Console("alias help whose_line");
    parse(test::Byte(svc_sellscreen));
    test::Printed(Cbuf_Execute);
    EXPECT_EQ(owner, cmd_owner_t::remote_server);
    test::Console("unalias help");
}

} // namespace
