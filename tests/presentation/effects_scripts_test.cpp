/*
 * Checks how effect scripts become records in the global table particleeffectinfo, and how effect
 * names get their numbers. A test writes effectinfo.txt through load(), which runs the loader and
 * hands back its messages, then reads the table through records() or looks names up by number or
 * name. Table, names and cl are global state, so a query answers for the latest load and has to
 * come after it. Two counts must be kept apart throughout: a block makes a record, while a name
 * takes a number at its first use, so two blocks of one name are two records with one number.
 */
#include "client/client.h"
#include "presentation/particles/effects.h"
#include "presentation/particles/particles.h"
#include "presentation/particles/scripts.h"
#include "support/console.h"
#include "support/game_dir.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

// Fixture that holds the script directory and the helpers; the loaded effects themselves live in
// globals, not here.
class EffectScripts : public testing::Test {
protected:
    // By the time this body runs, the member game is already built, so CL_Particles_Init runs with
    // the test directory in being.
    EffectScripts()
    {
        // The static is initialised at the first test and skipped afterwards, so the particle
        // system is set up once per process; the comma expression just turns a void-style call
        // into a value to store.
        [[maybe_unused]] static const bool once = (CL_Particles_Init(), true);
        // cl outlives a test. The map name and title that some tests set pick a second script,
        // whose records and names would otherwise add to the counts of the next test.
        cl.model_name[1] = "";
        cl.levelname = "";
    }

    // Loads the scripts with effectinfo.txt as given, and returns what that printed.
    std::string load(std::string_view script)
    {
        // Written before the loader runs, and replacing the script of an earlier load in the same
        // test, which is what lets the table-driven tests below call this in a loop.
        game.write("effectinfo.txt", script);
        // An empty result therefore means that the scripts were read without a complaint.
        return test::Printed(CL_Particles_LoadEffectScripts);
    }

    // The records that were read, up to the first empty one.
    static std::vector<particleeffectinfo_t> records()
    {
        // Holds copies, so a caller can keep the records of one load while a later load refills
        // the table.
        std::vector<particleeffectinfo_t> out;
        for (const particleeffectinfo_t& info : particleeffectinfo) {
            // Number 0 belongs to no effect (the name lookup returns it for unknown names), so it
            // can mark the end. A full table has no such record, and then the range of the loop
            // ends it.
            if (info.effectnameindex == 0)
                break;
            out.push_back(info);
        }
        return out;
    }

    test::game_dir_t game;
};

// Tells two kinds of trouble apart: a line with a wrong number of values, or one before any
// effect, ends the file, while an unknown word is reported and the next line is read.
TEST_F(EffectScripts, BadLinesAreNamedByFileAndLineAndStopTheFile)
{
    // The line has 20 words, effect and the 19 letters a to s, yet the message expected below says
    // 16: words past the sixteenth are not counted.
    const std::string twenty = "effect a b c d e f g h i j k l m n o p q r s\n";
    const struct {
        std::string script;
        const char* message;
        size_t records; // made before the parse stopped
    } cases[] = {
        {"\n// nothing yet\ncount 4\neffect A\n", "effectinfo.txt:3: command count encountered before effect\n", 0},
        {"effect A\n\nalpha 0 256\neffect B\n",
         "effectinfo.txt:3: error while parsing: alpha given 3 parameters, should be 4 parameters\n", 1},
        {"effect A\r\n\r/* two\nlines */\n\"x\ny\" 1\ncount\n",
         "effectinfo.txt:5: skipping unknown command x\ny\n"
         "effectinfo.txt:7: error while parsing: count given 1 parameters, should be 2 parameters\n",
         1},
        {"effect A\n" + twenty,
         "effectinfo.txt:2: error while parsing: effect given 16 parameters, should be 2 parameters\n", 1},
        {"effect A\ntype fog\nblend mud\norientation up\nsparkle 1\neffect B\n",
         "effectinfo.txt:2: unrecognized particle type fog\neffectinfo.txt:3: unrecognized blendmode mud\n"
         "effectinfo.txt:4: unrecognized orientation up\neffectinfo.txt:5: skipping unknown command sparkle\n",
         2},
    };
    // The counts are those of one script alone, so this also shows that a load starts the table
    // afresh instead of adding to it.
    for (const auto& c : cases) {
        EXPECT_EQ(load(c.script), c.message) << c.script;
        EXPECT_EQ(records().size(), c.records) << c.script;
    }
}

// A type line sets blend mode, orientation and gravity together, so it overrides what earlier
// lines of the block chose; a later line would override it in turn.
TEST_F(EffectScripts, ValuesFollowTheOrderOfTheLines)
{
    // The first two blocks share a name on purpose: the second must make a record of its own and
    // leave the first as it was.
    load("effect TE_GUNSHOT\n"
         "blend alpha\ntype spark\ntex 0x10 0x18\ntrailspacing 4\n"
         "effect TE_GUNSHOT\n"
         "type spark\norientation beam\ncount 3\ntrailspacing 0\nstaintex 010 12\ntype blood\n"
         "effect NEW_ONE\nstainless\nlightshadow 5\nunderwater\nsize 2 3\nalpha 10 20 30\n");

    const std::vector<particleeffectinfo_t> read = records();
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].effectnameindex, EFFECT_TE_GUNSHOT);
    EXPECT_EQ(read[0].blendmode, particle_blend_t::add); // the type line comes after
    // Hexadecimal is accepted: 0x10 is 16 and 0x18 is 24.
    EXPECT_EQ(read[0].tex, (std::array<int, 2>{16, 24}));
    // No count line was given; trailspacing 4 sets count to 1 / 4.
    EXPECT_FLOAT_EQ(read[0].count, 0.25f);
    EXPECT_FLOAT_EQ(read[0].gravity, 0) << "only blood falls of itself";

    EXPECT_EQ(read[1].effectnameindex, EFFECT_TE_GUNSHOT);
    EXPECT_EQ(read[1].orientation, particle_orientation_t::billboard); // blood's, from the last type line
    // trailspacing 0 has no reciprocal to store, so the 3 from the count line stays.
    EXPECT_FLOAT_EQ(read[1].count, 3);
    // A leading zero means octal, so 010 is read as 8, while 12 is plain decimal.
    EXPECT_EQ(read[1].staintex, (std::array<int, 2>{8, 12}));
    EXPECT_FLOAT_EQ(read[1].gravity, 1);

    // EFFECT_TOTAL is the first number after the built-in names, so the first new name gets it.
    EXPECT_EQ(read[2].effectnameindex, EFFECT_TOTAL);
    // -2 says that there is no stain, unlike -1, which is the default of a block that says nothing
    // about stains.
    EXPECT_EQ(read[2].staintex[0], -2);
    // The line gave 5: a nonzero value is stored as 1.
    EXPECT_EQ(read[2].lightshadow, 1);
    EXPECT_EQ(read[2].flags, PARTICLEEFFECT_UNDERWATER);
    EXPECT_EQ(read[2].stainsize, (std::array<float, 2>{2, 2}));
    EXPECT_EQ(read[2].size, (std::array<float, 2>{2, 3}));
    EXPECT_EQ(read[2].alpha, (std::array<float, 3>{10, 20, 30}));

    EXPECT_EQ(CL_ParticleEffectIndexForName("NEW_ONE"), EFFECT_TOTAL);
    // No script mentions this name; built-in names can be found without one.
    EXPECT_EQ(CL_ParticleEffectIndexForName("TR_GLOWTRAIL"), EFFECT_TR_GLOWTRAIL);
    EXPECT_EQ(CL_ParticleEffectIndexForName("NO_SUCH"), 0);
    EXPECT_EQ(CL_ParticleEffectIndexForName(""), 0);
}

// Each keyword fills its own field from exactly its own number of values; a block without the line keeps the
// field's default, which is what an effect that leaves it out looks like.
TEST_F(EffectScripts, EachKeywordFillsItsOwnField)
{
    using info_t = particleeffectinfo_t;
    // The values of a line differ from one another and from the defaults, so a swapped or skipped
    // slot shows up; lightshadow is tried with 0 because its default is 1. trailspacing also
    // checks count, 1 / 8 = 0.125. The default type is already checked by the "type decal" row, so
    // the entityparticle row accepts anything there.
    const struct {
        const char* line;
        bool (*read)(const info_t&);      // what the line gave
        bool (*untouched)(const info_t&); // the default
    } cases[] = {
        // clang-format off
        {"countabsolute 7", [](const info_t& e) { return e.countabsolute == 7; }, [](const info_t& e) { return e.countabsolute == 0; }},
        {"count 7", [](const info_t& e) { return e.count == 7; }, [](const info_t& e) { return e.count == 0; }},
        {"sizeincrease 7", [](const info_t& e) { return e.sizeincrease == 7; }, [](const info_t& e) { return e.sizeincrease == 0; }},
        {"gravity 7", [](const info_t& e) { return e.gravity == 7; }, [](const info_t& e) { return e.gravity == 0; }},
        {"bounce 7", [](const info_t& e) { return e.bounce == 7; }, [](const info_t& e) { return e.bounce == 0; }},
        {"airfriction 7", [](const info_t& e) { return e.airfriction == 7; }, [](const info_t& e) { return e.airfriction == 0; }},
        {"liquidfriction 7", [](const info_t& e) { return e.liquidfriction == 7; }, [](const info_t& e) { return e.liquidfriction == 0; }},
        {"velocitymultiplier 7", [](const info_t& e) { return e.velocitymultiplier == 7; }, [](const info_t& e) { return e.velocitymultiplier == 0; }},
        {"lightradius 7", [](const info_t& e) { return e.lightradius == 7; }, [](const info_t& e) { return e.lightradius == 0; }},
        {"lightradiusfade 7", [](const info_t& e) { return e.lightradiusfade == 7; }, [](const info_t& e) { return e.lightradiusfade == 0; }},
        {"lighttime 7", [](const info_t& e) { return e.lighttime == 7; }, [](const info_t& e) { return e.lighttime == 9999; }},
        {"stretchfactor 7", [](const info_t& e) { return e.stretchfactor == 7; }, [](const info_t& e) { return e.stretchfactor == 1; }},
        {"lightshadow 0", [](const info_t& e) { return e.lightshadow == 0; }, [](const info_t& e) { return e.lightshadow == 1; }},
        {"lightcubemapnum 7", [](const info_t& e) { return e.lightcubemapnum == 7; }, [](const info_t& e) { return e.lightcubemapnum == 0; }},
        {"trailspacing 8", [](const info_t& e) { return e.trailspacing == 8 && e.count == 0.125f; }, [](const info_t& e) { return e.trailspacing == 0; }},
        {"color 0x102030 0x405060", [](const info_t& e) { return e.color == std::array{0x102030, 0x405060}; }, [](const info_t& e) { return e.color == std::array{0xFFFFFF, 0xFFFFFF}; }},
        {"tex 3 5", [](const info_t& e) { return e.tex == std::array{3, 5}; }, [](const info_t& e) { return e.tex == std::array{63, 63}; }},
        {"staincolor 3 5", [](const info_t& e) { return e.staincolor == std::array{3, 5}; }, [](const info_t& e) { return e.staincolor == std::array{-1, -1}; }},
        {"staintex 3 5", [](const info_t& e) { return e.staintex == std::array{3, 5}; }, [](const info_t& e) { return e.staintex == std::array{-1, -1}; }},
        {"size 3 5", [](const info_t& e) { return e.size == std::array{3.0f, 5.0f}; }, [](const info_t& e) { return e.size == std::array{1.0f, 1.0f}; }},
        {"time 3 5", [](const info_t& e) { return e.time == std::array{3.0f, 5.0f}; }, [](const info_t& e) { return e.time == std::array{9999.0f, 9999.0f}; }},
        {"stainalpha 3 5", [](const info_t& e) { return e.stainalpha == std::array{3.0f, 5.0f}; }, [](const info_t& e) { return e.stainalpha == std::array{1.0f, 1.0f}; }},
        {"stainsize 3 5", [](const info_t& e) { return e.stainsize == std::array{3.0f, 5.0f}; }, [](const info_t& e) { return e.stainsize == std::array{2.0f, 2.0f}; }},
        {"alpha 3 5 7", [](const info_t& e) { return e.alpha == std::array{3.0f, 5.0f, 7.0f}; }, [](const info_t& e) { return e.alpha == std::array{0.0f, 256.0f, 256.0f}; }},
        {"originoffset 3 5 7", [](const info_t& e) { return e.originoffset == vec3_t{3, 5, 7}; }, [](const info_t& e) { return e.originoffset == vec3_t{}; }},
        {"velocityoffset 3 5 7", [](const info_t& e) { return e.velocityoffset == vec3_t{3, 5, 7}; }, [](const info_t& e) { return e.velocityoffset == vec3_t{}; }},
        {"originjitter 3 5 7", [](const info_t& e) { return e.originjitter == vec3_t{3, 5, 7}; }, [](const info_t& e) { return e.originjitter == vec3_t{}; }},
        {"velocityjitter 3 5 7", [](const info_t& e) { return e.velocityjitter == vec3_t{3, 5, 7}; }, [](const info_t& e) { return e.velocityjitter == vec3_t{}; }},
        {"lightcolor 3 5 7", [](const info_t& e) { return e.lightcolor == vec3_t{3, 5, 7}; }, [](const info_t& e) { return e.lightcolor == vec3_t{1, 1, 1}; }},
        {"rotate 3 5 7 9", [](const info_t& e) { return e.rotate == std::array{3.0f, 5.0f, 7.0f, 9.0f}; }, [](const info_t& e) { return e.rotate == std::array{0.0f, 360.0f, 0.0f, 0.0f}; }},
        {"underwater", [](const info_t& e) { return e.flags == PARTICLEEFFECT_UNDERWATER; }, [](const info_t& e) { return e.flags == 0; }},
        {"notunderwater", [](const info_t& e) { return e.flags == PARTICLEEFFECT_NOTUNDERWATER; }, [](const info_t& e) { return e.flags == 0; }},
        {"type decal", [](const info_t& e) { return e.particletype == particle_type_t::decal; }, [](const info_t& e) { return e.particletype == particle_type_t::alphastatic; }},
        {"type entityparticle", [](const info_t& e) { return e.particletype == particle_type_t::entityparticle; }, [](const info_t&) { return true; }},
        {"orientation beam", [](const info_t& e) { return e.orientation == particle_orientation_t::horizontal_beam; }, [](const info_t& e) { return e.orientation == particle_orientation_t::billboard; }},
        {"blend invmod", [](const info_t& e) { return e.blendmode == particle_blend_t::invmod; }, [](const info_t& e) { return e.blendmode == particle_blend_t::alpha; }},
        // clang-format on
    };
    // One script serves both checks: effect A is left bare and must show the defaults, effect B
    // has the line. This also catches a value that lands in the wrong block.
    for (const auto& c : cases) {
        EXPECT_EQ(load(COM_Format("effect A\neffect B\n%s\n", c.line)), "") << c.line;
        const std::vector<particleeffectinfo_t> read = records();
        ASSERT_EQ(read.size(), 2u) << c.line;
        EXPECT_TRUE(c.untouched(read[0])) << c.line;
        EXPECT_TRUE(c.read(read[1])) << c.line;
        // One value more stops the file at that line.
        EXPECT_THAT(load(COM_Format("effect A\n%s 1\nlighttime 2\n", c.line)), HasSubstr("given")) << c.line;
        // lighttime 2 stands right after the bad line, so finding 2 here would mean that the parse
        // went on.
        EXPECT_NE(records()[0].lighttime, 2) << c.line;
    }

    // Stainless puts back the stain's defaults but for the last texture, and marks it as having none.
    load("effect A\nstaintex 3 5\nstainalpha 4 4\nstainsize 6 6\nstaincolor 1 1\nstainless 9 9\n");
    // The lines before stainless move the stain fields off their defaults, so that a reset can be
    // seen: stainalpha goes from 4 back to 1, stainsize from 6 to 2, staincolor from 1 to -1. The
    // 9s given to stainless itself turn up in none of these fields.
    const particleeffectinfo_t stainless = records()[0];
    EXPECT_EQ(stainless.staintex, (std::array{-2, 5}));
    EXPECT_EQ(stainless.staincolor, (std::array{-1, -1}));
    EXPECT_EQ(stainless.stainalpha, (std::array{1.0f, 1.0f}));
    EXPECT_EQ(stainless.stainsize, (std::array{2.0f, 2.0f}));
}

// The server numbers every effect line of both files: past a line that stops the file the names still take their
// numbers, though no block is read, or the map's effects would come out as others.
TEST_F(EffectScripts, NamesPastTheLineThatStopsTheFileKeepTheServersNumbers)
{
    // Fills the table of records to the last slot with a built-in name, which uses up no new
    // number, so LATER still gets EFFECT_TOTAL in the last case.
    std::string full;
    for (int i = 0; i < MAX_PARTICLEEFFECTINFO; i++)
        full += "effect TE_GUNSHOT\n";
    // In the first case no record is made, and LATER, named twice, takes one number. In the
    // second, A has EFFECT_TOTAL, the empty name takes none, and LATER comes next. In the third,
    // "effect B C" stops the file and must not number B, as it has one value too many. In the
    // fourth, the effect line of LATER is itself the one that finds no room.
    const struct {
        std::string script;
        size_t records;
        int later; // the number of LATER; the map's effect takes the next
    } cases[] = {
        {"count 4\neffect LATER\ncount 1\neffect LATER\n", 0, EFFECT_TOTAL},
        {"effect A\nalpha 0 256\neffect \"\"\nsize 1\neffect LATER\n", 1, EFFECT_TOTAL + 1},
        {"effect A\neffect B C\neffect LATER extra\neffect LATER\n", 1, EFFECT_TOTAL + 1},
        {full + "effect LATER\ncount 2\n", size_t(MAX_PARTICLEEFFECTINFO), EFFECT_TOTAL},
    };
    // The map's script is read after effectinfo.txt, so the number of its effect depends on how
    // many names were counted there, including those past the stop.
    game.write("maps/keep_effectinfo.txt", "effect MAPFX\ncount 1\n");
    cl.model_name[1] = "maps/keep.bsp";
    for (const auto& c : cases) {
        // The last script is thousands of characters of repeated lines; its beginning is enough to
        // name the case in a failure.
        const std::string script = c.script.substr(0, 60);
        load(c.script);
        EXPECT_EQ(CL_ParticleEffectIndexForName("LATER"), c.later) << script;
        EXPECT_EQ(CL_ParticleEffectIndexForName("B"), 0) << script;
        // Holds in the full-table case too: MAPFX gets its number although its block finds no
        // room.
        EXPECT_EQ(CL_ParticleEffectIndexForName("MAPFX"), c.later + 1) << script;
        // The parse of the file still ends there: the map's block is the only one after it.
        const std::vector<particleeffectinfo_t> read = records();
        // One record more than effectinfo.txt gave, for the map's block, unless the table was full
        // already; then the count stays at the maximum and the last record is still a TE_GUNSHOT.
        ASSERT_EQ(read.size(), std::min(c.records + 1, size_t(MAX_PARTICLEEFFECTINFO))) << script;
        EXPECT_EQ(read.back().effectnameindex, c.records < MAX_PARTICLEEFFECTINFO ? c.later + 1 : EFFECT_TE_GUNSHOT)
            << script;
    }
}

// Records beyond the table's room stop the file, and those before it are kept.
TEST_F(EffectScripts, TooManyRecordsStopTheFile)
{
    std::string script;
    // The <= writes one block more than the table holds. With one block to a line, the surplus one
    // is on line MAX_PARTICLEEFFECTINFO + 1, the line named in the message.
    for (int i = 0; i <= MAX_PARTICLEEFFECTINFO; i++)
        script += "effect TE_GUNSHOT\n";
    EXPECT_EQ(load(script), "effectinfo.txt:" + std::to_string(MAX_PARTICLEEFFECTINFO + 1) + ": too many effects!\n");
    EXPECT_EQ(records().size(), size_t(MAX_PARTICLEEFFECTINFO));
}

// Every slot up to the last takes a name; one more name than that stops the file, and a known name still has its
// number.
TEST_F(EffectScripts, NamesFillEverySlotUpToTheLast)
{
    std::string script;
    // Gives N%d the very number in its name, as new names are numbered upwards from EFFECT_TOTAL.
    for (int i = EFFECT_TOTAL; i < MAX_PARTICLEEFFECTNAME; i++)
        script += COM_Format("effect N%d\n", i);
    script += "effect TE_SPARK\neffect ONE_TOO_MANY\n";
    // The new names fill MAX_PARTICLEEFFECTNAME - EFFECT_TOTAL lines, TE_SPARK is on the line
    // after them and ONE_TOO_MANY on the second, hence the + 2.
    EXPECT_EQ(load(script),
              COM_Format("effectinfo.txt:%d: too many effects!\n", MAX_PARTICLEEFFECTNAME - EFFECT_TOTAL + 2));
    const std::vector<particleeffectinfo_t> read = records();
    // The new names and the TE_SPARK block, which is read although no name slot is left.
    ASSERT_EQ(read.size(), size_t(MAX_PARTICLEEFFECTNAME - EFFECT_TOTAL + 1));
    EXPECT_EQ(read.back().effectnameindex, EFFECT_TE_SPARK);
    EXPECT_EQ(CL_ParticleEffectIndexForName(COM_Format("N%d", MAX_PARTICLEEFFECTNAME - 1)), MAX_PARTICLEEFFECTNAME - 1);
    EXPECT_EQ(CL_ParticleEffectIndexForName("ONE_TOO_MANY"), 0);
    EXPECT_EQ(CL_ParticleEffectNameByIndex(MAX_PARTICLEEFFECTNAME - 1).value_or(""),
              COM_Format("N%d", MAX_PARTICLEEFFECTNAME - 1));
    // Just outside the valid numbers at both ends: 0 means no effect, and the last name has the
    // maximum less one.
    for (const int number : {-1, 0, MAX_PARTICLEEFFECTNAME})
        EXPECT_EQ(CL_ParticleEffectNameByIndex(number), std::nullopt) << number;
}

// The server numbers the names of the same files, each once and none empty: a number out of step with its would show
// every later effect as another.
TEST_F(EffectScripts, EveryNameHasOneNumberWhateverItsLength)
{
    // Longer than the 63 characters that a slot shows, so a comparison with the shown text would
    // fail to find the name again.
    const std::string long_name(100, 'L');
    // The first script uses the long name twice and expects one number for both records. In the
    // second, the nameless effect gets neither a record nor a number, and its count line is passed
    // over without a message of its own, so the long name still starts at EFFECT_TOTAL.
    const struct {
        std::string script;
        const char* printed;
        std::vector<int> records;
    } cases[] = {
        {"effect " + long_name + "\ncount 1\neffect " + long_name + "\ncount 2\neffect AFTER\n",
         "",
         {EFFECT_TOTAL, EFFECT_TOTAL, EFFECT_TOTAL + 1}},
        {"effect \"\"\ncount 1\neffect " + long_name + "\neffect AFTER\ncount 2\n",
         "effectinfo.txt:1: effect without a name\n",
         {EFFECT_TOTAL, EFFECT_TOTAL + 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(load(c.script), c.printed) << c.script;
        // Numbers in order of the records, so a missing block and a wrong number both show up in
        // one comparison.
        std::vector<int> numbers;
        for (const particleeffectinfo_t& info : records())
            numbers.push_back(info.effectnameindex);
        EXPECT_EQ(numbers, c.records) << c.script;
        EXPECT_EQ(CL_ParticleEffectIndexForName(long_name), EFFECT_TOTAL) << c.script;
        EXPECT_EQ(CL_ParticleEffectIndexForName("AFTER"), EFFECT_TOTAL + 1) << c.script;
    }
}

// The server tells names apart by all of their characters, also beyond those that a slot shows, and beyond those that
// a value of a line keeps.
TEST_F(EffectScripts, LongNamesThatBeginAlikeAreTwoEffects)
{
    // With a stem of 63 characters the names differ first at the 64th, right after what a slot
    // shows.
    for (const size_t length : {63, 1100}) {
        const std::string stem(length, 'L');
        EXPECT_EQ(load("effect " + stem + "A\neffect " + stem + "B\neffect " + stem + "\neffect " + stem +
                       "B\neffect AFTER\n"),
                  "");
        std::vector<int> numbers;
        for (const particleeffectinfo_t& info : records())
            numbers.push_back(info.effectnameindex);
        // In script order: A, B, the bare stem, B again with the number it already had, then
        // AFTER, which gets the fourth number because the repeat used none.
        EXPECT_EQ(numbers, (std::vector<int>{EFFECT_TOTAL, EFFECT_TOTAL + 1, EFFECT_TOTAL + 2, EFFECT_TOTAL + 1,
                                             EFFECT_TOTAL + 3}))
            << length;
        EXPECT_EQ(CL_ParticleEffectIndexForName(stem + "A"), EFFECT_TOTAL) << length;
        EXPECT_EQ(CL_ParticleEffectIndexForName(stem + "B"), EFFECT_TOTAL + 1) << length;
        EXPECT_EQ(CL_ParticleEffectIndexForName(stem), EFFECT_TOTAL + 2) << length;
        // A name that was never given is not matched by its common beginning.
        EXPECT_EQ(CL_ParticleEffectIndexForName(stem + "C"), 0) << length;
        // The text by number is cut, so A, B and the longer stem would look alike here; it cannot
        // be used to look the effect up again.
        EXPECT_EQ(std::string_view(*CL_ParticleEffectNameByIndex(EFFECT_TOTAL + 1)), stem.substr(0, 63))
            << "shown as far as a slot holds";
    }
}

// The script beside the map's file wins, and the one named by the title is read when there is
// none. Numbers of EFFECT_TOTAL + 1 show that effectinfo.txt, with FIRST in it, was read before
// the map's script.
TEST_F(EffectScripts, TheMapScriptGoesByTheMapsFileNameAndElseByItsTitle)
{
    // Both scripts exist from the start, so what gets read is decided by the names in cl and not
    // by which file happens to be there.
    game.write("maps/dm3_effectinfo.txt", "effect BY_FILE\n");
    game.write("maps/The Abandoned Base_effectinfo.txt", "effect BY_TITLE\n");
    cl.levelname = "The Abandoned Base";

    cl.model_name[1] = "maps/dm3.bsp";
    load("effect FIRST\n");
    EXPECT_EQ(CL_ParticleEffectIndexForName("FIRST"), EFFECT_TOTAL);
    EXPECT_EQ(CL_ParticleEffectIndexForName("BY_FILE"), EFFECT_TOTAL + 1);
    // The title fits a script as well, but that one is not read in addition.
    EXPECT_EQ(CL_ParticleEffectIndexForName("BY_TITLE"), 0);

    cl.model_name[1] = "maps/other.bsp";
    // The console command reads the same effectinfo.txt again, as load() left it, and picks the
    // map's script anew from the current names.
    EXPECT_EQ(test::Console("cl_particles_reloadeffects"), "");
    EXPECT_EQ(CL_ParticleEffectIndexForName("BY_TITLE"), EFFECT_TOTAL + 1);

    // A map in a folder of maps/ has its script beside it, as the server reads it for the map of that name.
    game.write("maps/arena/dm3_effectinfo.txt", "effect IN_FOLDER\n");
    // Shares its last part with maps/dm3.bsp, so a lookup that dropped the folder would read
    // BY_FILE instead.
    cl.model_name[1] = "maps/arena/dm3.bsp";
    EXPECT_EQ(test::Console("cl_particles_reloadeffects"), "");
    EXPECT_EQ(CL_ParticleEffectIndexForName("IN_FOLDER"), EFFECT_TOTAL + 1);
    // Also shows that a reload forgets the names of the scripts read before.
    EXPECT_EQ(CL_ParticleEffectIndexForName("BY_FILE"), 0);
    cl.model_name[1] = "maps/../dm3.bsp"; // no file name the game has: the script by title
    EXPECT_EQ(test::Console("cl_particles_reloadeffects"), "");
    EXPECT_EQ(CL_ParticleEffectIndexForName("BY_TITLE"), EFFECT_TOTAL + 1);

    // A title comes from the server and may be no file name at all; a script that cannot exist is missing quietly.
    for (const char* title : {"Keep: The Forge", "C:\\Keep", "../../Keep", "//Keep"}) {
        // The map name from above still leads to no script, so the title is what gets tried in
        // each round.
        cl.levelname = title;
        EXPECT_EQ(test::Console("cl_particles_reloadeffects"), "") << title;
        // A title without a usable script must not cost the effects of effectinfo.txt.
        EXPECT_EQ(CL_ParticleEffectIndexForName("FIRST"), EFFECT_TOTAL) << title;
    }
}

} // namespace
