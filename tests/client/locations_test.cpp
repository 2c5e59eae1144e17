/*
 * Exercises the client's named map markers: reading them from a .loc file, finding the one nearest
 * a position, turning a position into text for the player, and saving them again. Markers go in
 * through a file and CL_Locs_Reload_f, through CL_Locs_AddNode or through the locs_add command,
 * and are then seen through CL_Locs_FindNearest, CL_Locs_FormatLocation or the saved file. The
 * marker list outlives a single test, and its order decides ties, so the fixture empties it before
 * and after. The name of the loaded map decides which file is read and written.
 */
#include "client/locations.h"

#include "client/client.h"
#include "models/model.h"
#include "parser_fixture.h"
#include "support/console.h"
#include "support/full_disk.h"
#include "support/game_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;
using testing::Not;

namespace {

class Locations : public testing::Test {
protected:
    Locations()
    {
        CL_Locs_Init();
        // The list is global: markers left by an earlier test would answer the lookups of this
        // one.
        CL_Locs_Clear_f();
        map.name = "maps/yard.bsp";
        cl.world_model = &map;
        cl_static.state = ca_connected;
    }
    ~Locations() override
    {
        CL_Locs_Clear_f();
        // The global points at the fixture's own member, which is destroyed right after this body,
        // so it must not outlive it.
        cl.world_model = nullptr;
        cl_static.state = ca_disconnected;
    }

    test::game_dir_t game;
    model_t map;
};

// A line and the marker it should give. An empty box means the line is refused, and the name is
// then not looked at; equal corners mean a point.
struct read_case_t {
    const char* line;
    std::optional<box_t> box;
    const char* name;
};

TEST_F(Locations, FileLinesBecomePointsAndBoxes)
{
    // Points are in eighths of a unit, so 800 -160 24 lies at 100 -20 3, while boxes are in whole
    // units, with their corners sorted on each axis. A box needs its quoted name, but a bare
    // "1,2,3" is still a point, with an empty name. Unknown $ words stay as they are written.
    const read_case_t cases[] = {
        {"800 -160 24 $loc_name_mh$loc_name_separatorroom", box_t{{100, -20, 3}, {100, -20, 3}}, "MEGA room"},
        {"1,2,3,4,5,6,\"the hall\"", box_t{{1, 2, 3}, {4, 5, 6}}, "the hall"},
        {"10,2,3,4,5,6,\"swapped\"", box_t{{4, 2, 3}, {10, 5, 6}}, "swapped"},
        {"1,2,3,4,5,6,no quote", {}, nullptr},
        {"1,2,3", box_t{{0.125f, 0.25f, 0.375f}, {0.125f, 0.25f, 0.375f}}, ""},
        {"  8 8 8 $loc_name_ssg$ $loc_name_r  ", box_t{{1, 1, 1}, {1, 1, 1}}, "SSG$ $loc_name_r"},
        {"\t8\t16\t24\tby tabs\t", box_t{{1, 2, 3}, {1, 2, 3}}, "by tabs"},
        {"// 8 8 8 comment", {}, nullptr},
        {"8 8", {}, nullptr},
    };
    for (const auto& c : cases) {
        CL_Locs_Clear_f();
        game.write("maps/yard.loc", c.line);
        CL_Locs_Reload_f();
        // Asking from the origin is enough, since the search has no greatest distance and a single
        // marker answers from anywhere.
        const cl_location_t* marker = CL_Locs_FindNearest({});
        if (!c.box) {
            EXPECT_FALSE(marker) << c.line;
            continue;
        }
        ASSERT_TRUE(marker) << c.line;
        EXPECT_EQ(marker->box.mins, c.box->mins) << c.line;
        EXPECT_EQ(marker->box.maxs, c.box->maxs) << c.line;
        EXPECT_EQ(marker->name, c.name) << c.line;
    }
}

TEST_F(Locations, FilesAreFoundBesideTheMapOrUnderLocs)
{
    // Nothing is written beside the map, so the file under locs is used. Both "\r\n" and a lone
    // "\r" end a line, and neither stays in the name.
    game.write("locs/yard.loc", "8 8 8 spare\r\n16 16 16 other\r");
    CL_Locs_Reload_f();
    ASSERT_TRUE(CL_Locs_FindNearest({1, 1, 1}));
    EXPECT_EQ(CL_Locs_FindNearest({1, 1, 1})->name, "spare");
    EXPECT_EQ(CL_Locs_FindNearest({2, 2, 2})->name, "other");

    cl.world_model = nullptr;
    EXPECT_THAT(test::Printed(CL_Locs_Reload_f), HasSubstr("No level loaded!"));
}

TEST_F(Locations, NearestIsInsideABoxOrTheFirstCloserThanOneUnit)
{
    CL_Locs_AddNode({0, 0, 0}, {100, 100, 100}, "box");
    CL_Locs_AddNode({150, 0, 0}, {150, 0, 0}, "near point");
    CL_Locs_AddNode({150.5f, 0, 0}, {150.5f, 0, 0}, "exact point");
    CL_Locs_AddNode({-5000, 0, 0}, {-5000, 0, 0}, "far away");
    const struct {
        vec3_t position;
        const char* nearest;
    } cases[] = {
        {{50, 50, 50}, "box"},
        {{150.5f, 0, 0}, "near point"}, // below one unit squared: the walk stops at the first
        {{151, 0, 0}, "exact point"},   // one unit squared is not below it
        {{152, 0, 0}, "exact point"},
        {{-1e6f, 0, 0}, "far away"},
        {{125, 0, 0}, "box"}, // 25 units from both: a tie keeps the earlier one
    };
    for (const auto& c : cases)
        EXPECT_EQ(CL_Locs_FormatLocation(c.position), c.nearest) << c.position.x;

    CL_Locs_Clear_f();
    // With no marker left, the position itself is given, rounded to the nearest whole number: -2.6
    // becomes -3.
    EXPECT_EQ(CL_Locs_FormatLocation({1.4f, -2.6f, 300}), "LOC=1:-3:300");
}

// A file's "nan" is no place: a marker there is nearer nothing, and no longer names every place after it.
TEST_F(Locations, AMarkerAtNoNumberIsNearestOnlyWhenItIsAlone)
{
    // The marker at nan comes first in the list: were it taken as the best so far, no later
    // distance would compare as less than its own.
    game.write("maps/yard.loc", "nan nan nan nowhere\n800 0 0 here\n");
    CL_Locs_Reload_f();
    EXPECT_EQ(CL_Locs_FormatLocation({99, 0, 0}), "here");
    EXPECT_EQ(CL_Locs_FormatLocation({-1e6f, 5, 5}), "here");

    // A reload replaces the list. Had "here" stayed in it, it would be the answer again.
    game.write("maps/yard.loc", "nan nan nan nowhere\n");
    CL_Locs_Reload_f();
    EXPECT_EQ(CL_Locs_FormatLocation({}), "nowhere") << "with any marker there is an answer";
}

// A chat line is sent as a string: a zero byte of a name put into it by %l would end it, and the rest of what the
// player wrote would be lost.
TEST_F(Locations, ANameEndsAtAZeroByte)
{
    using namespace std::string_literals;
    // The s suffix keeps the text after the zero bytes; as a plain C string the file would end at
    // "yard".
    game.write("maps/yard.loc", "800 0 0 yard\0hidden\n1,2,3,4,5,6,\"hall\0x\"\n"s);
    CL_Locs_Reload_f();
    EXPECT_EQ(CL_Locs_FormatLocation({100, 0, 0}), "yard");
    EXPECT_EQ(CL_Locs_FormatLocation({2, 3, 4}), "hall");
}

TEST_F(Locations, SavingWritesPointsInEighthsWithTheirWords)
{
    game.write("maps/yard.loc", "800 -160 24 $loc_name_mh$loc_name_separatorroom");
    CL_Locs_Reload_f();
    CL_Locs_AddNode({1, 2, 3}, {1, 2, 3}, "SNGx");
    // Words need no space between them: NG and SSG are found back to back, and the space becomes
    // the separator word.
    CL_Locs_AddNode({0, 0, 0}, {0, 0, 0}, "NGSSG RA");
    EXPECT_THAT(test::Console("locs_save"), Not(HasSubstr("Warning")));
    EXPECT_EQ(game.read("maps/yard.loc"), "800 -160 24 $loc_name_mh$loc_name_separatorroom\n"
                                          "8 16 24 $loc_name_sngx\n"
                                          "0 0 0 $loc_name_ng$loc_name_ssg$loc_name_separator$loc_name_ra\n");
}

// A name's words may not all fit the 16,383 characters of a line's name: the words that pass them are left out whole,
// where the last was cut short and read back as the text of its beginning.
TEST_F(Locations, ASavedNameTooLongForItsWordsLosesWholeWords)
{
    // The whole name would take 19,000 characters. 862 separators take 16,378, and the 5
    // characters left cannot hold another.
    CL_Locs_AddNode({}, {}, std::string(1000, ' ')); // 19 characters a space
    test::Console("locs_save");
    CL_Locs_Clear_f();
    CL_Locs_Reload_f();
    ASSERT_TRUE(CL_Locs_FindNearest({}));
    EXPECT_EQ(CL_Locs_FindNearest({})->name, std::string(16383 / 19, ' '));
}

TEST_F(Locations, SavingBoxesWritesAHeaderAndWarnsOfPoints)
{
    // The point is typed in whole units and saved in eighths, so 8 8 8 becomes 64 64 64 in the
    // file. The warning does not stop the save.
    test::Console("locs_add 1 2 3 4 5 6 hall\nlocs_add 8 8 8 spot");
    EXPECT_THAT(test::Console("locs_save"), HasSubstr("Warning: writing loc file containing a mixture"));
    const std::string saved = game.read("maps/yard.loc");
    EXPECT_THAT(saved, testing::StartsWith("// maps/yard.loc "));
    EXPECT_THAT(saved, HasSubstr("\n// x,y,z,x,y,z,\"name\"\n\n1.0,2.0,3.0,4.0,5.0,6.0,\"hall\"\n64 64 64 spot\n"));

    CL_Locs_Clear_f();
    game.write("maps/yard.loc", saved);
    CL_Locs_Reload_f();
    EXPECT_EQ(CL_Locs_FormatLocation({2, 3, 4}), "hall");
    EXPECT_EQ(CL_Locs_FormatLocation({8, 8, 8}), "spot");
}

TEST_F(Locations, ASaveThatFailsKeepsTheFile)
{
    game.write("maps/yard.loc", "8 8 8 kept");
    CL_Locs_Reload_f();
    CL_Locs_AddNode({1, 2, 3}, {1, 2, 3}, "new");
    {
        // Lasts only to the closing brace, so the file is read back after the disk has room again.
        const test::full_disk_t disk(12);
        EXPECT_EQ(test::Console("locs_save"), "");
    }
    EXPECT_EQ(game.read("maps/yard.loc"), "8 8 8 kept");
}

TEST_F(Locations, CommandsCheckTheirWords)
{
    // Three, six and eight words: only four, for a point, or seven, for a box, are taken.
    for (const char* line : {"locs_add 1 2 name", "locs_add 1 2 3 4 5 name", "locs_add 1 2 3 4 5 6 7 name"})
        EXPECT_THAT(test::Console(line), HasSubstr("usage: locs_add x y z[ x y z] name")) << line;
    EXPECT_FALSE(CL_Locs_FindNearest({}));
    EXPECT_THAT(test::Console("locs_save"), HasSubstr("No loc points/boxes exist!"));
    EXPECT_THAT(test::Console("locs_removenearest"), HasSubstr("no loc point or box found for your location"));
    test::Console("locs_add 1 2 3 only");
    // This node was never put in the list, so freeing it must only print a complaint and leave the
    // real marker in place.
    const cl_location_t stranger{};
    EXPECT_THAT(test::Printed([&] { CL_Locs_FreeNode(&stranger); }), HasSubstr("CL_Locs_FreeNode: no such node! ("));
    ASSERT_TRUE(CL_Locs_FindNearest({}));
    test::Console("locs_removenearest");
    EXPECT_FALSE(CL_Locs_FindNearest({}));
}

class LevelLocations : public test::client_test_t {};

TEST_F(LevelLocations, ANewLevelNamesNoPlaceOfTheOldOne)
{
    CL_Locs_AddNode({0, 0, 0}, {0, 0, 0}, "old yard");
    CL_ClearState();
    EXPECT_EQ(CL_Locs_FindNearest({}), nullptr);
    EXPECT_EQ(CL_Locs_FormatLocation({1, 2, 3}), "LOC=1:2:3");
}

} // namespace
