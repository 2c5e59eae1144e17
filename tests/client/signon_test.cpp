// The client's side of signing on to a level: what it tells the server at each stage, in whichever order the server's
// answers come.
#include "client/player_settings.h"
#include "core/text/string.h"
#include "fs/gamedir.h"
#include "models/model.h"
#include "net/protocol/opcodes.h"
#include "net/transport/connection.h"
#include "parser_fixture.h"
#include "support/console.h"
#include "writers/archives.h"
#include "writers/models.h"

#include <filesystem>
#include <gmock/gmock.h>

namespace {

using namespace test;

class Signon : public client_test_t {
protected:
    void SetUp() override
    {
        client_test_t::SetUp();
        cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
        enter_level(8, 0);
    }

    // The commands sent since the last call, as the server will read them.
    std::vector<std::string> sent()
    {
        sz_buffer_t& message = cl_static.server_connection->message;
        std::vector<std::string> commands;
        for (msg_reader_t in = MSG_BeginReading(message.bytes()); MSG_ReadByte(in) == clc_stringcmd && !in.badread;)
            commands.emplace_back(MSG_ReadString(in));
        SZ_Clear(message);
        return commands;
    }

    // Whether the command went out since the last call, among the others.
    bool sent(std::string_view command)
    {
        const std::vector<std::string> commands = sent();
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }

    // The level's data that a prespawn asks for: a static entity of model 2, and the stage.
    std::string SignonData() const
    {
        std::string body = Byte(svc_spawnstatic) + Byte(2) + Byte(0) + Byte(0) + Byte(0);
        for (int axis = 0; axis < 3; axis++)
            body += Coord(0, protocol) + Angle(0, protocol);
        return body + Byte(svc_signonnum) + Byte(2);
    }
};

const std::string GREETING = Byte(svc_serverinfo) + Long(3504) + Byte(8) + Byte(0) + String("The Keep") +
                             String("maps/keep.bsp") + String("progs/torch.mdl") + String("") + String("") +
                             Byte(svc_signonnum) + Byte(1);

TEST_F(Signon, TheClientAsksForTheLevelsDataOnceItHasLoadedTheLevel)
{
    EXPECT_EQ(parse(GREETING), "");
    EXPECT_FALSE(sent("prespawn"));
    Console("cl_begindownloads");
    EXPECT_TRUE(sent("prespawn"));
    EXPECT_EQ(parse(SignonData()), "");
    EXPECT_TRUE(sent("spawn"));
    ASSERT_EQ(cl.num_static_entities, 1);
    EXPECT_NE(cl.static_entities[0].render.model, nullptr);
}

// The server answered a prespawn that the client had sent for the level before, and that reached it once this one
// had begun: the client has this level's data, and spawns once it has loaded the level, without asking again (the
// server would not answer a second prespawn).
TEST_F(Signon, TheDataOfALevelThatComesBeforeItsLoadingWaitsForTheLoading)
{
    EXPECT_EQ(parse(GREETING + SignonData()), "");
    EXPECT_EQ(cl_static.signon, 2);
    EXPECT_FALSE(sent("spawn")) << "in the level before loading it";
    ASSERT_EQ(cl.num_static_entities, 1);

    Console("cl_begindownloads");
    const std::vector<std::string> commands = sent();
    EXPECT_THAT(commands, testing::Contains("spawn"));
    EXPECT_THAT(commands, testing::Not(testing::Contains("prespawn")));
    EXPECT_NE(cl.static_entities[0].render.model, nullptr) << "given its model once that was loaded";
    EXPECT_EQ(cl.static_entities[0].render.model, cl.model_precache[2]);
}

// A pack answers to a name in any case of its letters: a server that lists one model of a pack under many spellings
// has it loaded once, or it could fill the player's memory with copies of one large file. Each index draws it.
TEST_F(Signon, SpellingsOfAModelInAPackAreOneModel)
{
    tools::shape_t shape;
    shape.meshes = {tools::BoxMesh({-4, -4, -4}, {4, 4, 4}, "skin")};
    game->write_bytes("pak0.pk3", tools::WritePk3({{"progs/box.izm", tools::WriteIZM(shape)}}));
    FS_Rescan();
    const char* const spellings[] = {"progs/box.izm", "PROGS/BOX.IZM", "Progs/Box.izm"};
    std::string greeting =
        Byte(svc_serverinfo) + Long(3504) + Byte(8) + Byte(0) + String("The Keep") + String("maps/keep.bsp");
    for (const char* name : spellings)
        greeting += String(name);
    EXPECT_EQ(parse(greeting + String("") + String("") + Byte(svc_signonnum) + Byte(1)), "");
    Console("cl_begindownloads");
    const model_t* box = cl.model_precache[2];
    ASSERT_TRUE(box && box->loaded && box->exists());
    for (int index = 3; index < 2 + int(std::size(spellings)); index++)
        EXPECT_EQ(cl.model_precache[index], box) << spellings[index - 2];
    EXPECT_FALSE(Mod_FindModel("PROGS/BOX.IZM")->loaded);

    std::string statics;
    for (int index = 2; index < 2 + int(std::size(spellings)); index++) {
        statics += Byte(svc_spawnstatic) + Byte(index) + Byte(0) + Byte(0) + Byte(0);
        for (int axis = 0; axis < 3; axis++)
            statics += Coord(0, protocol) + Angle(0, protocol);
    }
    EXPECT_EQ(parse(statics + Byte(svc_signonnum) + Byte(2)), "");
    ASSERT_EQ(cl.num_static_entities, int(std::size(spellings)));
    for (int i = 0; i < cl.num_static_entities; i++)
        EXPECT_EQ(cl.static_entities[i].render.model, box) << spellings[i];
    // And so does one that the server lists during the level.
    EXPECT_EQ(parse(Byte(svc_precache) + Short(7) + String("PROGS/box.IZM")), "");
    EXPECT_EQ(cl.model_precache[7], box);
    std::filesystem::remove(*game / "pak0.pk3");
    FS_Rescan();
}

// A spelling stands for a loaded model only while the file it names is still the one that the model was read from: a
// pack fetched during the level that holds another file under the name is read, not taken for the old one.
TEST_F(Signon, ASpellingOfAModelWhoseFileChangedSinceItLoadedIsReadAgain)
{
    tools::shape_t small, large;
    small.meshes = {tools::BoxMesh({-4, -4, -4}, {4, 4, 4}, "skin")};
    large.meshes = {tools::BoxMesh({-64, -64, -64}, {64, 64, 64}, "skin")};
    game->write_bytes("pak0.pk3", tools::WritePk3({{"progs/box.izm", tools::WriteIZM(small)}}));
    FS_Rescan();
    const std::string greeting = Byte(svc_serverinfo) + Long(3504) + Byte(8) + Byte(0) + String("The Keep") +
                                 String("maps/keep.bsp") + String("progs/box.izm");
    EXPECT_EQ(parse(greeting + String("") + String("") + Byte(svc_signonnum) + Byte(1)), "");
    Console("cl_begindownloads");
    const model_t* small_box = cl.model_precache[2];
    ASSERT_TRUE(small_box && small_box->loaded && small_box->exists());

    game->write_bytes("pak1.pk3", tools::WritePk3({{"PROGS/BOX.IZM", tools::WriteIZM(large)}}));
    FS_Rescan();
    EXPECT_EQ(parse(Byte(svc_precache) + Short(3) + String("PROGS/BOX.IZM")), "");
    const model_t* large_box = cl.model_precache[3];
    ASSERT_TRUE(large_box && large_box->exists());
    EXPECT_NE(large_box, small_box);
    EXPECT_EQ(large_box->normal_maxs[0], 64);
    std::filesystem::remove(*game / "pak0.pk3");
    std::filesystem::remove(*game / "pak1.pk3");
    FS_Rescan();
}

// Which file of a pack each spelling names is found without reading it: a server that lists a large model under
// thousands of spellings has it read once, where each spelling read it whole again to learn that it was the same.
TEST_F(Signon, SpellingsOfALargeModelReadItOnce)
{
    tools::shape_t shape;
    shape.meshes = {tools::BoxMesh({-4, -4, -4}, {4, 4, 4}, "skin")};
    tools::bytes_t model = tools::WriteIZM(shape);
    model.resize(50 << 20);
    game->write_bytes("pak0.pk3", tools::WritePk3({{"progs/giantbox.izm", model, false}}));
    FS_Rescan();
    constexpr int SPELLINGS = 2000;
    const std::string name = "progs/giantbox.izm";
    std::string greeting =
        Byte(svc_serverinfo) + Long(3504) + Byte(8) + Byte(0) + String("The Keep") + String("maps/keep.bsp");
    for (int spelling = 0; spelling < SPELLINGS; spelling++) {
        std::string spelled = name;
        for (size_t bit = 0, letter = 0; letter < spelled.size(); letter++) {
            if (std::isalpha(static_cast<unsigned char>(spelled[letter])) && (spelling >> bit++ & 1))
                spelled[letter] = static_cast<char>(std::toupper(static_cast<unsigned char>(spelled[letter])));
        }
        greeting += String(spelled.c_str());
    }
    Console("developer_loadfile 1");
    EXPECT_EQ(parse(greeting + String("") + String("") + Byte(svc_signonnum) + Byte(1)), "");
    const std::string printed = Console("cl_begindownloads");
    Console("developer_loadfile 0");
    size_t reads = 0;
    for (size_t at = printed.find("loaded file"); at != std::string::npos; at = printed.find("loaded file", at + 1))
        reads += EqualsNoCase(std::string_view(printed).substr(at + 13, name.size()), name);
    EXPECT_EQ(reads, 1u);
    const model_t* box = cl.model_precache[2];
    ASSERT_TRUE(box && box->exists());
    for (int index = 3; index < 2 + SPELLINGS; index++)
        ASSERT_EQ(cl.model_precache[index], box) << cl.model_name[index].c_str();
    std::filesystem::remove(*game / "pak0.pk3");
    FS_Rescan();
}

// The server's tokenizer would end an unquoted value at a " //", drop the spaces round it, and take the quotes off one
// that has them; the sign-on sends each look as a change during the game does.
TEST_F(Signon, ThePlayersLooksGoOutQuotedAsTheyStand)
{
    static const bool registered = (CL_PlayerSettings_Init(), true);
    ASSERT_TRUE(registered);
    Cvar_SetQuick(cl_playermodel, " red //blue;x ");
    Cvar_SetQuick(cl_playerskin, R"("a\b")");
    sent();

    EXPECT_EQ(parse(GREETING), "");
    const std::vector<std::string> commands = sent();
    Cvar_SetQuick(cl_playermodel, "");
    Cvar_SetQuick(cl_playerskin, "");
    EXPECT_THAT(commands, testing::Contains(R"(playermodel " red //blue;x ")"));
    EXPECT_THAT(commands, testing::Contains(R"(playerskin "\"a\\b\"")"));
}

} // namespace
