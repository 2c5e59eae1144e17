#include "bake/bake.h"

#include <cmath>
#include <numbers>
#include <regex>
#include <set>
#include <sstream>

#include <gmock/gmock.h>

#include "bake/sculpt.h"
#include "mapbuilder/tree.h"
#include "support/paths.h"
#include "writers/models.h"

namespace tools {
namespace {

using test::BuildPath;
using test::SourcePath;

// A map of the sample as a player's body meets it, with every door open.
struct level_t {
    explicit level_t(const std::string& name) : map(ParseMap(ReadSource(SourcePath("sample/maps/" + name + ".txt"))))
    {
        hull = BuildHullTree(GrowByBox(map.models[0], SolidPieces(map.models[0]), {{-16, -16, -24}, {16, 16, 32}}));
    }

    bool fits(const xyz_t& origin) const { return hull.leaf_at(origin + AXES[2] / 8).contents != contents_t::solid; }

    // The origin of the first entity of a class, or the box of its brushes.
    extent_t find(std::string_view classname) const
    {
        for (const keys_t& entity : map.entities)
            if (entity.text("classname") == classname) {
                const std::string model = entity.text("model");
                return model.empty() ? extent_t{entity.vector("origin"), entity.vector("origin")}
                                     : map.models[std::stoi(model.substr(1))].extent();
            }
        return {};
    }

    // By walking and falling alone, on a grid.
    bool can_walk(const xyz_t& from, const extent_t& goal) const
    {
        std::set<std::tuple<double, double, double>> seen;
        for (std::vector<xyz_t> open = {from}; !open.empty();) {
            const xyz_t here = open.back();
            open.pop_back();
            if (goal.grown(28).touches({here, here}))
                return true;
            for (const xyz_t& heading : {AXES[0], AXES[1], -AXES[0], -AXES[1]}) {
                xyz_t next = here + heading * 12 + AXES[2] * 18;
                if (!fits(next))
                    continue;
                while (fits(next - AXES[2] * 2))
                    next.z -= 2;
                if (seen.emplace(next.x, next.y, next.z).second)
                    open.push_back(next);
            }
        }
        return false;
    }

    map_source_t map;
    tree_t hull;
};

TEST(Sample, StartCanBeWalkedFromEndToEnd)
{
    const level_t level("start");
    const extent_t lift = level.find("func_lift");
    const xyz_t on_lift = {lift.centre().x, lift.centre().y, lift.maxs.z + 24};
    const xyz_t start = level.find("info_player_start").mins, key = level.find("item_key").mins;
    const xyz_t in_pool = {880, -1056, -264};
    EXPECT_TRUE(level.can_walk(start, level.find("weapon_mortar")));
    EXPECT_TRUE(level.can_walk(in_pool, level.find("func_button")));
    EXPECT_TRUE(level.can_walk(start, lift));
    EXPECT_TRUE(level.can_walk(on_lift - AXES[0] * 96, level.find("item_key")));
    EXPECT_TRUE(level.can_walk(key, level.find("trigger_teleport")));
    EXPECT_TRUE(level.can_walk(level.find("info_teleport_destination").mins, level.find("trigger_exit")));
    EXPECT_FALSE(level.can_walk(start, level.find("item_key"))) << "the lift is the only way up";
}

TEST(Sample, NothingStartsInsideAWall)
{
    for (const char* name : {"start", "arena"}) {
        const level_t level(name);
        for (const keys_t& entity : level.map.entities) {
            const std::string classname = entity.text("classname");
            const bool has_body = std::regex_search(classname, std::regex("^(info_(pl|te|wa)|monster|item|weapon)"));
            const xyz_t origin = entity.vector("origin");
            if (has_body || classname.starts_with("light")) {
                EXPECT_TRUE(has_body ? level.fits(origin + AXES[2] * 8)
                                     : !IsOpaque(level.map.models[0].contents_at(origin)))
                    << name << ": " << classname << " at " << entity.text("origin");
            }
        }
    }
}

// One who arrives on an item takes it at once, with its flash over the first frames of the level.
TEST(Sample, NoPlayerArrivesOnAnItem)
{
    const auto box = [](const keys_t& entity, const xyz_t& mins, const xyz_t& maxs) {
        const xyz_t origin = entity.vector("origin");
        return extent_t{origin + mins, origin + maxs};
    };
    for (const char* name : {"start", "arena"}) {
        const level_t level(name);
        for (const keys_t& spot : level.map.entities) {
            if (!std::regex_search(spot.text("classname"), std::regex("^info_(player_|teleport_destination)")))
                continue;
            const extent_t player = box(spot, {-16, -16, -24}, {16, 16, 32});
            for (const keys_t& item : level.map.entities) {
                const bool is_item = std::regex_search(item.text("classname"), std::regex("^(item|weapon)_"));
                EXPECT_FALSE(is_item && player.touches(box(item, {-16, -16, 0}, {16, 16, 56})))
                    << name << ": " << item.text("classname") << " at " << item.text("origin") << " under "
                    << spot.text("classname") << " at " << spot.text("origin");
            }
        }
    }
}

// One who arrives with a wall before his face has to turn before he sees anything of the level.
TEST(Sample, EveryPlayerArrivesWithRoomToWalkAhead)
{
    constexpr double REACH = 160;
    for (const char* name : {"start", "arena"}) {
        const level_t level(name);
        for (const keys_t& spot : level.map.entities) {
            if (!std::regex_search(spot.text("classname"), std::regex("^info_(player_|teleport_destination)")))
                continue;
            const double yaw = spot.number("angle") * std::numbers::pi / 180;
            const xyz_t ahead = {std::cos(yaw), std::sin(yaw), 0};
            // Walked as far as a step up allows.
            xyz_t at = spot.vector("origin");
            double room = 0;
            for (; room < REACH; room += 8) {
                xyz_t next = at + ahead * 8;
                while (!level.fits(next) && next.z < at.z + 18)
                    next.z += 2;
                if (!level.fits(next))
                    break;
                at = next;
            }
            EXPECT_GE(room, REACH) << name << ": " << spot.text("classname") << " at " << spot.text("origin");
        }
    }
}

TEST(Sample, BakingRepeatsItselfAndMakesEveryFileThatIsNamed)
{
    std::set<std::string> baked;
    for (const archive_entry_t& file : BakeSample(SourcePath("sample"))) {
        baked.insert(file.name);
        EXPECT_TRUE(file.content == ToBytes(ReadSource(BuildPath("sample/" + file.name)))) << file.name;
    }

    const std::regex file_name(R"(([a-z]+/\w+)\.(mdl|spr|wav)\b(?!\.))");
    for (const char* folder : {"sample/scripts", "sample/maps"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(SourcePath(folder))) {
            const std::string text = entry.is_regular_file() ? ReadSource(entry.path()) : "";
            for (std::sregex_iterator match(text.begin(), text.end(), file_name), end; match != end; ++match)
                EXPECT_TRUE(baked.contains(((*match)[2] == "wav" ? "ky1/sound/" : "ky1/") + match->str()))
                    << match->str();
        }

    // A skybox with a side missing is not drawn there, and with every side missing the map falls back to clouds.
    const std::regex sky_name(R"(\bsky=(\w+))");
    for (const auto& entry : std::filesystem::directory_iterator(SourcePath("sample/maps"))) {
        const std::string text = ReadSource(entry.path());
        for (std::sregex_iterator match(text.begin(), text.end(), sky_name), end; match != end; ++match)
            for (const char* side : {"px", "nx", "py", "ny", "pz", "nz"})
                EXPECT_TRUE(baked.contains("ky1/env/" + (*match)[1].str() + side + ".tga")) << match->str() << side;
    }
}

// The console background is stretched over the whole console, 640 by 480 unless the player chose another size: of any
// other shape, the keep and its moon would show squeezed behind the menu and the console.
TEST(Sample, TheConsoleBackgroundHasTheShapeOfTheConsole)
{
    for (const archive_entry_t& file : BakeBackdrops()) {
        if (file.name != "gfx/conback.tga")
            continue;
        ASSERT_GE(file.content.size(), 18u);
        const int width = file.content[12] | file.content[13] << 8, height = file.content[14] | file.content[15] << 8;
        EXPECT_EQ(width * 480, height * 640) << width << " x " << height;
        return;
    }
    ADD_FAILURE() << "no gfx/conback.tga";
}

// A folder that holds only a mod's sources is named, with the folder it lacks.
TEST(Sample, BakingAFolderThatIsNotAWholeSampleSaysWhatItLacks)
{
    const test::temp_dir_t folder;
    folder.write("maps/vault.txt", "room -64 -64 0  64 64 128  stone");
    EXPECT_THAT([&] { BakeSample(folder.path()); },
                testing::ThrowsMessage<std::runtime_error>(testing::StrEq(
                    folder.path() +
                    " has no folder \"models\": the bake takes the whole of sample/, with any sources added to it")));
}

// A source that is gone takes its baked file with it, and a player's file beside them stays.
TEST(Sample, BakingAgainRemovesOnlyWhatTheLastBakeWrote)
{
    const test::temp_dir_t base;
    base.write("ky1/s1.sav", "saved");
    WriteBaked({{"ky1/maps/a.bsp", ToBytes("a")}, {"ky1/maps/b.bsp", ToBytes("b")}}, base.path());
    WriteBaked({{"ky1/maps/a.bsp", ToBytes("A")}}, base.path());
    EXPECT_EQ(base.read("ky1/maps/a.bsp"), "A");
    EXPECT_FALSE(base.exists("ky1/maps/b.bsp"));
    EXPECT_EQ(base.read("ky1/s1.sav"), "saved");
}

// A file of the sources' own files/ stands in for the one that the bake would make of its name, a texture as a sound.
TEST(Sample, OwnFilesWinOverBakedOnes)
{
    const test::temp_dir_t sample, base;
    std::filesystem::copy(SourcePath("sample"), sample.path(), std::filesystem::copy_options::recursive);
    sample.write("files/textures/stone.tga", "own texture");
    sample.write("files/sound/player/jump.wav", "own sound");
    WriteBaked(BakeSample(sample.path()), base.path());
    EXPECT_TRUE(base.read("ky1/textures/stone.tga") == "own texture"); // not the baked picture, which is long
    EXPECT_TRUE(base.read("ky1/sound/player/jump.wav") == "own sound");
}

// Two sources in two folders that would make one file stop the bake, naming both: the later one's file would take the
// other's place.
TEST(Sample, TwoSourcesThatMakeOneFileStopTheBake)
{
    const test::temp_dir_t sample;
    std::filesystem::copy(SourcePath("sample"), sample.path(), std::filesystem::copy_options::recursive);
    const std::string vault = "room -64 -64 0  64 64 128  stone\nentity info_player_start 0 0 24";
    sample.write("maps/east/vault.txt", vault);
    sample.write("maps/west/vault.txt", vault);
    EXPECT_THAT([&] { BakeSample(sample.path()); },
                testing::ThrowsMessage<std::runtime_error>(
                    testing::StrEq(sample / "maps/west/vault.txt" + ": makes ky1/maps/vault.rtlights, which " +
                                   sample / "maps/east/vault.txt" + " makes too: give one of them another name")));
}

// A misspelt texture stops the bake at its line instead of showing as checks. A Z1BSP map may name only what it
// embeds; a Z3BSP map also a shader, and a liquid only through one.
TEST(Sample, MapsPaintOnlyWithTexturesThatExist)
{
    const std::vector<mip_texture_t> textures = {{"stone", indexed_t::Filled(16, 16)},
                                                 {"*water", indexed_t::Filled(16, 16)}};
    const std::set<std::string> shaders = {"textures/pad", "textures/water"};
    const struct {
        const char *world, *texture, *error;
    } cases[] = {
        {"", "stone", nullptr},
        {"", "*water", nullptr},
        {"", "trigger", nullptr},
        {"", "stnoe", ":3: no texture is called \"stnoe\""},
        {"", "pad", ":3: no texture is called \"pad\""},
        {"_format=z3bsp", "pad", nullptr},
        {"_format=z3bsp", "*water", nullptr},
        {"_format=z3bsp", "stone", nullptr},
        {"_format=z3bsp", "*slime", ":3: no texture is called \"*slime\""},
    };
    const test::temp_dir_t folder;
    for (const auto& c : cases) {
        const std::string source = folder / "maps/a.txt";
        folder.write("maps/a.txt", std::string("world ") + c.world + "\nroom 0 0 0 256 256 128 stone\n" +
                                       "box 0 0 0 64 64 32 stone top=" + c.texture + "\n" +
                                       "entity info_player_start 128 128 24\n");
        if (c.error)
            EXPECT_THAT([&] { BakeMap(source, textures, shaders); },
                        testing::ThrowsMessage<std::runtime_error>(testing::StrEq(source + c.error)));
        else
            EXPECT_NO_THROW(BakeMap(source, textures, shaders)) << c.world << " " << c.texture;
    }
}

// The menu shows a help page as it was baked: a line that would run over the page's frame stops the bake at its line.
TEST(Sample, HelpLinesStayOnTheirPage)
{
    const test::temp_dir_t folder;
    for (const char* model : {"ember", "player", "health"})
        folder.write(std::string("models/") + model + ".txt",
                     ReadSource(SourcePath("sample/models/") + model + ".txt"));
    const struct {
        const char *line, *error;
    } cases[] = {
        {R"(line "Elixir" "heals 25" model=health x=50 tab=130 down=120)", nullptr},
        {R"(line "Elixir" "heals 25" model=health x=50 tab=130 down=140)",
         ":4: the line runs over the edge of the page"},
        {R"(line model=health size=40 down=120)", ":4: the line runs over the edge of the page"},
        {R"(line "Elixir" "heals twenty-five, and more besides" tab=200)",
         ":3: the line runs over the edge of the page"},
        {R"(line "Elixir" x=-6)", ":3: the line runs over the edge of the page"},
        // Numbers that fit no int, or a portrait larger than memory: told at their own line all the same.
        {R"(line model=health size=1000000)", ":3: the line runs over the edge of the page"},
        {R"(line "Elixir" "heals 25" tab=1e30)", ":3: the line runs over the edge of the page"},
        {R"(line "Elixir" down=1e30)", ":3: the line runs over the edge of the page"},
    };
    for (const auto& c : cases) {
        folder.write("help.txt", std::string("page \"Things\"\n") + "line \"First\"\n" + c.line + "\n" + c.line + "\n" +
                                     "page 2\npage 3\npage 4\npage 5\npage 6\n");
        if (c.error)
            EXPECT_THAT([&] { BakeMenus(folder.path()); },
                        testing::ThrowsMessage<std::runtime_error>(testing::StrEq(folder / "help.txt" + c.error)))
                << c.line;
        else
            EXPECT_NO_THROW(BakeMenus(folder.path())) << c.line;
    }
}

// The Help menu shows six pages whatever the help gives: one too few would show as a missing picture.
TEST(Sample, HelpGivesTheSixPagesThatTheMenuShows)
{
    const test::temp_dir_t folder;
    for (const char* model : {"ember", "player"})
        folder.write(std::string("models/") + model + ".txt",
                     ReadSource(SourcePath("sample/models/") + model + ".txt"));
    const std::string help = folder / "help.txt";
    const struct {
        const char *text, *error;
    } cases[] = {
        {"page 1\npage 2\npage 3\npage 4\npage 5\npage 6\nline \"last\"", nullptr},
        {"page 1\npage 2\npage 3\npage 4\npage 5\nline \"last\"\n\n# the end",
         ":6: the help ends after 5 pages: the Help menu shows 6"},
        {"", ":1: the help ends after 0 pages: the Help menu shows 6"},
        {"page 1\npage 2\npage 3\npage 4\npage 5\npage 6\npage 7", ":7: a page beyond the 6 that the Help menu shows"},
    };
    for (const auto& c : cases) {
        folder.write("help.txt", c.text);
        if (c.error)
            EXPECT_THAT([&] { BakeMenus(folder.path()); },
                        testing::ThrowsMessage<std::runtime_error>(testing::StrEq(help + c.error)))
                << c.text;
        else
            EXPECT_NO_THROW(BakeMenus(folder.path())) << c.text;
    }
}

// Bakes maps/a.txt of the folder, a stone room with a player start and then `entities`: it stops with `error` after the
// file's name, or bakes when that is empty.
void ExpectRoomBakes(const test::temp_dir_t& folder, const std::string& entities, const std::string& error)
{
    const std::vector<mip_texture_t> textures = {{"stone", indexed_t::Filled(16, 16)}};
    const std::string source = folder / "maps/a.txt";
    folder.write("maps/a.txt",
                 "room -256 -256 -64  256 256 128 stone\nentity info_player_start 0 0 -40\n" + entities + "\n");
    if (!error.empty())
        EXPECT_THAT([&] { BakeMap(source, textures, {}); },
                    testing::ThrowsMessage<std::runtime_error>(testing::StrEq(source + error)));
    else
        EXPECT_NO_THROW(BakeMap(source, textures, {})) << entities;
}

// A player, a monster or an item that a level puts in rock is stuck there, so the bake stops at its line; one that
// rests on the floor is not.
TEST(Sample, BodiesInRockStopTheBakeAtTheirLine)
{
    const test::temp_dir_t folder;
    const struct {
        const char *entity, *error;
    } cases[] = {
        {"entity info_player_deathmatch 0 0 -40", nullptr}, // on the floor at -64
        {"entity info_player_deathmatch 0 0 -50",
         ":3: info_player_deathmatch at 0 0 -50 is inside rock: a player who arrives there cannot move"},
        {"entity info_player_deathmatch 245 0 -40",
         ":3: info_player_deathmatch at 245 0 -40 is inside rock: a player who arrives there cannot move"},
        {"entity info_teleport_destination 0 0 110",
         ":3: info_teleport_destination at 0 0 110 is inside rock: a player who arrives there cannot move"},
        {"entity monster_husk 0 0 -41", nullptr}, // raised by a unit onto the floor
        {"entity monster_husk 100 0 -60", ":3: monster_husk at 100 0 -60 is inside rock: a monster there cannot move"},
        {"entity item_health 0 0 -66", nullptr}, // raised by two units, then it falls
        {"entity weapon_mortar 0 0 -70",
         ":3: weapon_mortar at 0 0 -70 is inside rock: an item there cannot fall to the floor"},
        {"entity info_null 0 0 -500", nullptr},
        {"define pair\n    entity item_armor 0 0 0\n    entity item_armor 0 0 -90\nend\nplace pair 0 0 0",
         ":5: item_armor at 0 0 -90 is inside rock: an item there cannot fall to the floor"},
    };
    for (const auto& c : cases)
        ExpectRoomBakes(folder, c.entity, c.error ? c.error : "");
}

// A player start inside a door is as stuck as one in rock. A lamp in rock and a door wholly in it leave a level that
// works, and are told after the file's name and their line.
TEST(Sample, WhatStandsInRockOrInADoorIsTold)
{
    const test::temp_dir_t folder;
    const std::string door = "model func_door\n  box 100 -8 -64  164 8 64  stone\nend\n";
    const struct {
        std::string entities, error, warnings;
    } cases[] = {
        {door + "entity info_player_deathmatch 132 0 -40",
         ":6: info_player_deathmatch at 132 0 -40 is inside the "
         "func_door of line 3: a player who arrives there cannot move",
         ""},
        {door + "entity monster_husk 172 0 -41",
         ":6: monster_husk at 172 0 -41 is inside the func_door of line 3: a "
         "monster there cannot move",
         ""},
        {door + "entity info_player_deathmatch 200 0 -40", "", ""},
        {"model trigger_once\n  box 100 -8 -64  164 8 64  trigger\nend\nentity info_player_deathmatch 132 0 -40", "",
         ""},
        {"light 0 0 -100 300\nlight 0 0 100 300\nentity light_torch 0 300 0\nbox 90 90 0  100 100 10  stone\nlight 95 "
         "95 10 300",
         "",
         ":3: warning: light at 0 0 -100 is inside rock, where its light reaches nothing\n"
         ":5: warning: light_torch at 0 300 0 is inside rock, where its light reaches nothing\n"},
        {"model func_wall\n  box 100 -8 -200  164 8 -100  stone\nend\nmodel func_door\n  box 100 -8 -100  164 8 -60  "
         "stone\nend",
         "", ":3: warning: func_wall is inside rock, where no one can see or reach it\n"},
        {"define a\nend\ndefine a\nend", "",
         ":5: warning: \"a\" is defined again, in place of its definition at line 3\n"},
        {door + "entity info_notnull 0 0 0 model=\"*9\"",
         ":6: model=\"*9\" names no model of this map, whose models are made by model statements", ""},
        {"entity info_notnull 0 0 0 model=\"*x\"",
         ":3: model=\"*x\" names no model of this map, whose models are made by model statements", ""},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        ExpectRoomBakes(folder, c.entities, c.error);
        std::string warnings = testing::internal::GetCapturedStderr();
        for (size_t at; (at = warnings.find(folder / "maps/a.txt")) != std::string::npos;)
            warnings.erase(at, (folder / "maps/a.txt").size());
        EXPECT_EQ(warnings, c.warnings) << c.entities;
    }
}

// A trigger whose target no entity is named by would do nothing, and an exit to a map that is not baked would fail.
TEST(Sample, WhatEntitiesNameMustBeThere)
{
    const test::temp_dir_t folder;
    folder.write("maps/b.txt", "");
    const struct {
        const char* entities;
        std::string error; // none when empty
    } cases[] = {
        {"model trigger_push target=up\n  box 0 0 -64 32 32 -48 trigger\nend\nentity info_null 0 0 100 targetname=up",
         ""},
        {"model trigger_push target=pu\n  box 0 0 -64 32 32 -48 trigger\nend\nentity info_null 0 0 100 targetname=up",
         ":3: trigger_push's target=pu names no entity: none has targetname=pu"},
        {"entity info_null 0 0 100 targetname=up\nmodel trigger_exit map=b\n  box 0 0 -64 32 32 -48 trigger\nend", ""},
        {"model trigger_exit\n  box 0 0 -64 32 32 -48 trigger\nend", ""},
        {"model trigger_exit map=c\n  box 0 0 -64 32 32 -48 trigger\nend",
         ":3: trigger_exit's map=c names a map that the bake does not make: there is no " + folder / "maps/c.txt"},
    };
    for (const auto& c : cases)
        ExpectRoomBakes(folder, c.entities, c.error);
}

// Without a place to arrive at, a player would stand at the world's origin, here inside the floor.
TEST(Sample, MapsHaveAPlaceForPlayersToArrive)
{
    const std::vector<mip_texture_t> textures = {{"stone", indexed_t::Filled(16, 16)}};
    const test::temp_dir_t folder;
    const std::string source = folder / "maps/a.txt";
    const std::string room = "room -256 -256 -64  256 256 128 stone\n";
    folder.write("maps/a.txt", room + "entity info_player_start2 0 0 -40\n");
    EXPECT_THAT(
        [&] { BakeMap(source, textures, {}); },
        testing::ThrowsMessage<std::runtime_error>(testing::StrEq(
            source + ":1: the map has no info_player_start or info_player_deathmatch for players to arrive at")));
    for (const char* arrival : {"info_player_start", "info_player_deathmatch"}) {
        folder.write("maps/a.txt", room + "entity " + arrival + " 0 0 -40\n");
        EXPECT_NO_THROW(BakeMap(source, textures, {})) << arrival;
    }
}

// Real-time lighting leaves the light maps out, so the lights file carries the sun and the ambient light too: two
// lamps far out toward the sun, whose rays cross the map nearly as parallel as the sun's and whose light falls evenly
// over the whole map (the falloff is flat to 40% of the reach), the sun's casting shadows and the ambient one lighting
// every side alike. A map without sky has none. The map's own lamps stand where the light maps have them.
TEST(Sample, WorldLightsStandInForTheSunAndTheAmbientLight)
{
    struct lamp_t {
        bool shadow;
        xyz_t origin, colour;
        double radius, ambient, diffuse, specular;
    };
    const auto bake_lamps = [](const std::string& room) {
        const test::temp_dir_t folder;
        folder.write("maps/a.txt", "world ambient=\"51 102 0\" _sun=\"1 0 1\" _sunlight=\"102 51 255\"\n" + room +
                                       "\nentity light 128 128 64 light=200\nentity info_player_start 128 128 24\n");
        const files_t files = BakeMap(folder / "maps/a.txt",
                                      {{"stone", indexed_t::Filled(16, 16)}, {"sky1", indexed_t::Filled(16, 16)}}, {});
        const bytes_t& content = files.at(0).content;
        std::istringstream text(std::string(content.begin(), content.end()));
        std::vector<lamp_t> lamps;
        for (std::string line; std::getline(text, line);) {
            lamp_t lamp{line[0] != '!'};
            std::string cubemap;
            double style, corona, angles[3], corona_size, flags;
            std::istringstream values(line.substr(!lamp.shadow));
            values >> lamp.origin.x >> lamp.origin.y >> lamp.origin.z >> lamp.radius >> lamp.colour.x >>
                lamp.colour.y >> lamp.colour.z >> style >> cubemap >> corona >> angles[0] >> angles[1] >> angles[2] >>
                corona_size >> lamp.ambient >> lamp.diffuse >> lamp.specular >> flags;
            EXPECT_TRUE(values && flags == 2) << line;
            lamps.push_back(lamp);
        }
        return lamps;
    };

    EXPECT_EQ(bake_lamps("room 0 0 0 1024 512 512 stone").size(), 1u);

    const std::vector<lamp_t> lamps = bake_lamps("room 0 0 0 1024 512 512 sky1 bottom=stone");
    ASSERT_EQ(lamps.size(), 3u);
    const lamp_t &sun = lamps[1], &ambient = lamps[2];
    EXPECT_TRUE(sun.shadow);
    EXPECT_FALSE(ambient.shadow);
    EXPECT_EQ(lamps[0].origin, (xyz_t{128, 128, 64}));
    EXPECT_EQ(ambient.origin, sun.origin);
    const xyz_t toward_sun = xyz_t{1, 0, 1}.unit();
    for (int i = 0; i < 8; i++) {
        const xyz_t corner = {i & 1 ? 1024.0 : 0.0, i & 2 ? 512.0 : 0.0, i & 4 ? 512.0 : 0.0};
        EXPECT_GT((sun.origin - corner).unit().dot(toward_sun), std::cos(0.15)) << i; // radians
        for (const lamp_t& lamp : {sun, ambient})
            EXPECT_LT((corner - lamp.origin).length(), lamp.radius * 0.4) << i;
    }
    const auto near = [](const xyz_t& a, const xyz_t& b) { return (a - b).length() < 1e-3; };
    // A light map value of 127.5 shows a texture as it is, as a real-time light of colour 1 does.
    EXPECT_PRED2(near, lamps[0].colour, (xyz_t{2, 2, 2}));
    EXPECT_PRED2(near, sun.colour, (xyz_t{0.8, 0.4, 2}));
    EXPECT_PRED2(near, ambient.colour, (xyz_t{0.4, 0.8, 0}));
    EXPECT_EQ(std::tuple(sun.ambient, sun.diffuse, sun.specular), std::tuple(0.0, 1.0, 1.0));
    EXPECT_EQ(std::tuple(ambient.ambient, ambient.diffuse, ambient.specular), std::tuple(1.0, 0.0, 0.0));
}

// A misspelt option of a model or a sound would otherwise be ignored, and a sound whose name the engine takes for
// another format would be silent.
TEST(Sample, MistakesInModelsAndSoundsStopTheBakeAtTheirLine)
{
    const struct {
        const char *model, *message;
    } models[] = {
        {"part root steel 0 0 0 1 1  0 0 2 1 1 sieds=4", "1: unknown option \"sieds\""},
        {"bone l_arm root 0 10 0\npair l_arm steel 0 10 0 1 1  0 10 -20 1 1\nstance r_arm=10\nframe l_amr=90",
         "4: no bone is called \"l_amr\""},
        {"bone l_arm root 0 10 0\nbone r_arm root 0 -10 0", "2: there is already a bone called \"r_arm\""},
        {"bone root root 0 0 0", "1: there is already a bone called \"root\""},
        // A file of many megabytes that no frame could draw in time.
        {"part root steel 0 0 0 1 1  0 0 2 1 1 sides=80000", "1: a part has at most 64 sides"},
        {"part root steel 0 0 0 1 1  0 0 2 1 1 sides=eight", "1: expected numbers in sides=\"eight\""},
        // Taken for a frame's index, they would add no frame.
        {"part root steel 0 0 0 1 1  0 0 2 1 1\nframe 0",
         "2: a frame statement makes a whole number of frames, 1 or more, not 0"},
        {"part root steel 0 0 0 1 1  0 0 2 1 1\nframe 1.5",
         "2: a frame statement makes a whole number of frames, 1 or more, not 1.5"},
    };
    for (const auto& c : models)
        EXPECT_THAT([&] { Sculpt(c.model); }, testing::ThrowsMessage<std::runtime_error>(testing::StrEq(c.message)));

    // Beyond what the engine loads, 16777216 vertices in all frames together, the file would be of no use.
    const std::string part = "part root steel 0 0 0 1 1  0 0 2 1 1 sides=64\n",
                      most = "frame 31999\nframe 31999\nframe 1029\n";
    EXPECT_EQ(Sculpt(part + most).animations.at(0).frames.size(), 65027u);
    EXPECT_THAT([&] { Sculpt(part + most + "frame"); },
                testing::ThrowsMessage<std::runtime_error>(
                    testing::StrEq("5: a model of 258 vertices has at most 65027 frames, not 65028")));
    EXPECT_THAT([&] { Sculpt(most + part + part); },
                testing::ThrowsMessage<std::runtime_error>(
                    testing::StrEq("5: a model of 516 vertices has at most 32513 frames, not 65027")));
    // However few its vertices, no more frames than a game can send an entity's frame number for.
    const std::string small = "part root steel 0 0 0 1 1  0 0 2 1 1\n", sent = "frame 31999\nframe 31999\nframe 1538\n";
    EXPECT_EQ(Sculpt(small + sent).animations.at(0).frames.size(), 65536u);
    EXPECT_THAT([&] { Sculpt(small + sent + "frame"); },
                testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("has at most 65536 frames, not 65537")));

    const test::temp_dir_t folder;
    const std::string source = folder / "a.txt";
    const struct {
        const char *sound, *message;
    } sounds[] = {
        {"file sound/a.wav lenght=1\n  bell 880", ":1: unknown option \"lenght\""},
        {"file sound/a.wav length=0.1\n  bell 880 deacy=0.5", ":2: unknown option \"deacy\""},
        {"file sound/a.mp3 length=0.1\n  bell 880",
         ":1: a sound is written as a .wav or an .ogg file, not \"sound/a.mp3\""},
        {"file sound/a.wav length=0.1\n  bell 880\nfile sound/b\n  sine 440",
         ":3: a sound is written as a .wav or an .ogg file, not \"sound/b\""},
        // The second would take the first one's place without a word.
        {"file sound/a.wav length=0.1\n  bell 880\nfile sound/a.wav length=0.2\n  sine 440",
         ":3: the sound \"sound/a.wav\" is written already, at line 1"},
        // Written there, and removed again by a later bake, it would be a file outside the game.
        {"file sound/../../../a.wav length=0.1\n  bell 880",
         ":1: a sound is written inside the game directory, not at \"sound/../../../a.wav\""},
        {"file /tmp/a.wav length=0.1\n  bell 880",
         ":1: a sound is written inside the game directory, not at \"/tmp/a.wav\""},
        // Past a few minutes of sound, the memory or the time of the bake would run out before the mistake was told.
        {"file sound/a.wav length=1e9\n  bell 880", ":1: length=1e9 is more than 300 seconds"},
        {"file sound/a.wav length=inf\n  bell 880", ":1: length=inf is more than 300 seconds"},
        {"file sound/a.wav length=0.1\n  bell 880\n  sine 440 notes=\"0 3\" repeat=1e9",
         ":3: repeat=1e9 is more than 3000 times"},
        {"file sound/a.wav length=0.1 loop=1\n  bell 880 decay=1e9", ":2: decay=1e9 is more than 300 seconds"},
        {"file sound/a.wav length=0.1 loop=1\n  bell 880 hold=inf", ":2: hold=inf is more than 300 seconds"},
        {"file sound/a.wav length=0.1\n  bell 880 attack=1e9", ":2: attack=1e9 is more than 300 seconds"},
        {"file sound/a.wav length=0.1\n  bell 880 decay=0,5", ":2: expected numbers in decay=\"0,5\""},
        // A count of samples below 0, or a start past what a size_t holds.
        {"file sound/a.wav length=0.1\n  bell 880 decay=-inf", ":2: decay=-inf is less than 0 seconds"},
        {"file sound/a.wav length=0.1\n  bell 880 at=1e30", ":2: at=1e30 is more than 300 seconds"},
        {"file sound/a.wav length=0.1\n  bell 880 notes=\"0 3\" beat=1e300", ":2: beat=1e300 is more than 300 seconds"},
        {"file sound/a.wav length=0.1\n  bell 880 notes=\"0 3\" scatter=1e300",
         ":2: scatter=1e300 is more than 3000 beats"},
        // Every sample would be one that no file holds, written as the loudest there is.
        {"file sound/a.wav length=0.1 drive=0\n  bell 880",
         ":1: drive=0 is no drive: a drive is a number other than 0"},
        {"file sound/a.wav length=0.1 volume=inf\n  bell 880", ":1: volume=inf is not a finite number"},
        {"file sound/a.wav length=0.1 echo=inf\n  bell 880", ":1: echo=inf is not a finite number"},
        {"file sound/a.wav length=0.1\n  bell 880 volume=-inf", ":2: volume=-inf is not a finite number"},
        // Its note would ring round the loop for ever.
        {"file sound/a.wav length=0.1 loop=1\n  bell 880 attack=-1", ":2: attack=-1 is less than 0 seconds"},
        // The game would play silence.
        {"file sound/a.wav length=0.1",
         ":1: the sound \"sound/a.wav\" has no voices: a line such as \"bell 880\" follows its file"},
        {"file sound/a.wav length=0.1\n  bell 880\n# a comment\nfile sound/b.wav length=0.1\nfile sound/c.wav\n  sine "
         "440",
         ":4: the sound \"sound/b.wav\" has no voices: a line such as \"bell 880\" follows its file"},
    };
    for (const auto& c : sounds) {
        folder.write("a.txt", c.sound);
        EXPECT_THAT([&] { BakeSounds(source); },
                    testing::ThrowsMessage<std::runtime_error>(testing::StrEq(source + c.message)));
    }
    folder.write("a.txt", "file sound/a.wav length=0.1 volume=0.5 loop=1\n  bell 880 decay=0.05 notes=\"0 3\"");
    EXPECT_EQ(BakeSounds(source).size(), 1u);
    folder.write("a.txt", "file sound/a.wav length=300\n  bell 880 decay=0.05 repeat=3000");
    EXPECT_EQ(BakeSounds(source).size(), 1u) << "the longest sound";
}

// Cut to 16 bits, a vertex beyond the format's reach would be drawn on the other side of the model.
TEST(Sculpt, ModelFilesRefuseAVertexBeyondTheirReach)
{
    EXPECT_NO_THROW(WriteKYP3({.meshes = {BoxMesh({-511, -8, -8}, {511, 8, 8}, "wood")}}));
    EXPECT_THAT(
        [] {
            WriteKYP3({.meshes = {BoxMesh({0, -8, -8}, {600, 8, 8}, "wood")}});
        },
        testing::ThrowsMessage<std::runtime_error>(
            testing::StartsWith("a vertex lies 600 units from the model's origin")));
}

TEST(Sculpt, FramesTurnBonesAboutTheirJoints)
{
    const shape_t shape = Sculpt(R"(
        bone l_arm root 0 10 0
        pair l_arm steel  0 10 0 1 1  0 10 -20 1 1  sides=4
        frame l_arm=90
        frame 2 r_arm=-90)");
    const std::vector<shape_frame_t> frames = PoseShape(shape);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_NEAR(frames[0].extent.mins.x, -20, 1e-6);
    EXPECT_NEAR(frames[1].extent.mins.z, -21 / std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(frames[2].extent.maxs.x, 20, 1e-6);
    EXPECT_NEAR(frames[2].extent.mins.y, -11, 1e-6);
    EXPECT_THAT([] { Sculpt("\npart root silk"); },
                testing::ThrowsMessage<std::runtime_error>(testing::StrEq("2: no skin is called \"silk\"")));
    EXPECT_THAT([] { Sculpt("bone l_arm root 0 10 0"); },
                testing::ThrowsMessage<std::runtime_error>(testing::StrEq("1: a model needs a part")));
}

} // namespace
} // namespace tools
