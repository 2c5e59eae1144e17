/*
 * Runs small programs in the client's virtual machine and checks what its builtins do to the
 * engine. Load compiles a source text and gives back its complaints, so an empty answer means that
 * it compiled; Run or PRVM_Call then calls a function in it, and the results are read from the
 * program's globals through Global and Text, from the printed text, or from engine state such as
 * cl, vid and r_refresh. That engine state is shared by the whole process, which is why many tests
 * set it just before a call and put it back afterwards. The checks lean on the edges: indices past
 * the end, numbers that are not finite, misuse in the wrong order and limits reached.
 */
#include "client/keys/bindings.h"
#include "client/world/effects.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "platform/input.h"
#include "platform/vid.h"
#include "presentation/particles/particles.h"
#include "presentation/particles/state.h"
#include "presentation/screen/screen.h"
#include "progs/client/polygons.h"
#include "progs/csprogs_fixture.h"
#include "render/cvars/screen.h"
#include "render/refresh.h"

#include <cmath>
#include <functional>

using testing::HasSubstr;
using testing::Not;

namespace {

// getstati takes a stat, a first bit and a count of bits. Without a count it reads a single bit,
// and without a first bit the whole stat as a signed number.
TEST_F(ClientProgramTest, StatBuiltinsReadBitsAndText)
{
    ASSERT_EQ(Load(R"(
        var bits, whole, negative, one_bit, past_the_end, all_above: float;
        var text: string;
        fn Read()
        {
            bits = getstati(0, 4, 8);
            whole = getstati(0, 4, 32);
            one_bit = getstati(0, 2);
            past_the_end = getstati(0, 40, 8);
            all_above = getstati(0, 4, 40);
            negative = getstati(1);
            text = strzone(getstats(2));
        }
    )"),
              "");
    // 4660 is 0x1234. Eight bits from bit 4 are 0x23, which is 35; bit 2 of the low digit 4 is
    // set, so one bit gives 1. A count of 32 gives the stat whole, with no shift, while a count of
    // 40 gives all that lies above bit 4: 0x123, or 291. Starting at bit 40 there is nothing left
    // to read.
    cl.stats[0] = 4660;
    cl.stats[1] = -1;
    // Text is packed four characters to a stat, the first in the lowest byte. The zero bytes above
    // the 'i' end the string.
    cl.stats[2] = 'h' | 'i' << 8;
    {
        // PRVM_Call and the function lookup are not told which program they are for, so the scope
        // has to select the client's before either is used.
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        PRVM_Call(PRVM_ED_FindFunctionNumber("Read"), "Read is missing");
    }
    EXPECT_EQ(Global("bits"), 35);
    EXPECT_EQ(Global("whole"), 4660);
    EXPECT_EQ(Global("one_bit"), 1);
    EXPECT_EQ(Global("past_the_end"), 0);
    EXPECT_EQ(Global("all_above"), 4660 >> 4);
    EXPECT_EQ(Global("negative"), -1);
    EXPECT_EQ(Text("text"), "hi");
}

// Each read follows one that left the stat 4660 in the result. A text takes four stats, and one that would run past the
// last stat is none.
TEST_F(ClientProgramTest, AStatOutsideTheListWarnsAndReadsAsZero)
{
    // The texts go through strzone because a string that a builtin returns is only temporary, and
    // these are read after the function has ended.
    ASSERT_EQ(Load(R"(
        var left, as_float, below, as_bits: float;
        var last_text, past_the_end: string;
        fn Read()
        {
            left = getstati(0);
            as_float = getstatf(256);
            left = getstati(0);
            below = getstati(-1);
            left = getstati(0);
            as_bits = getstati(300, 4, 8);
            last_text = strzone(getstats(252));
            past_the_end = strzone(getstats(253));
        }
    )"),
              "");
    cl.stats[0] = 4660;
    // The list ends at 255, so a text at 252 takes the last four stats exactly, and one at 253
    // would need stat 256. The empty fourth byte here ends the text after "end", before the 'x' of
    // the next stat.
    cl.stats[252] = 'e' | 'n' << 8 | 'd' << 16;
    // With something readable in this stat, an empty past_the_end can only come from the refusal,
    // not from a stat that happened to be empty.
    cl.stats[253] = 'x';
    const scoped_value_t verbose(developer.integer, 1);
    const std::string printed = Run("Read");
    EXPECT_THAT(printed, HasSubstr("VM_CL_getstatf: index>=MAX_CL_STATS or index<0\n"));
    EXPECT_THAT(printed, HasSubstr("VM_CL_getstati: index>=MAX_CL_STATS or index<0\n"));
    // Stat 0 was still readable between the refused calls, so the zeros below are the answers of
    // those calls themselves.
    EXPECT_EQ(Global("left"), 4660);
    EXPECT_EQ(Global("as_float"), 0);
    EXPECT_EQ(Global("below"), 0);
    EXPECT_EQ(Global("as_bits"), 0);
    EXPECT_EQ(Text("last_text"), "end");
    EXPECT_EQ(Text("past_the_end"), "");
    EXPECT_THAT(printed, HasSubstr("VM_CL_getstats: index>MAX_CL_STATS-4 or index<0\n"));
}

// The cursor mode takes the mouse as a pointer, and the motion of the change itself is not taken for a turn.
TEST_F(ClientProgramTest, CursorModeGivesThePointerAndDropsTheNextMotion)
{
    ASSERT_EQ(Load(R"(
        var at: vector;
        fn Point() { setcursormode(1); at = getmousepos(); }
        fn Turn() { setcursormode(0); at = getmousepos(); }
    )"),
              "");
    // The window is twice the size of the console's 640 by 480, so positions and motions in pixels
    // reach the program halved: the pointer at (100, 50) reads as (50, 25), and the motion (8, -4)
    // as (4, -2).
    const scoped_value_t width(vid.width, 1280), height(vid.height, 960);
    Cvar_SetValueQuick(vid_conwidth, 640);
    Cvar_SetValueQuick(vid_conheight, 480);
    in_pointer_x = 100, in_pointer_y = 50;
    in_mouse_dx = 8, in_mouse_dy = -4;
    // Starting from none makes the 2 expected below the work of setcursormode alone.
    in_mouse_skip = 0;

    EXPECT_EQ(Run("Point"), "");
    EXPECT_TRUE(cl.program_wants_pointer);
    EXPECT_EQ(in_mouse_skip, 2);
    EXPECT_EQ(Global<vec3_t>("at"), (vec3_t{50, 25, 0}));

    EXPECT_EQ(Run("Turn"), "");
    EXPECT_FALSE(cl.program_wants_pointer);
    // With the pointer released, getmousepos gives the motion instead of a position. It reads the
    // motion as it is stored, even though the change of mode has just asked for motion to be
    // skipped.
    EXPECT_EQ(Global<vec3_t>("at"), (vec3_t{4, -2, 0}));
    // The skip count outlives the test, and motion in a later one would be dropped if it stayed
    // raised.
    in_mouse_skip = 0;
}

// The foreground map's binding, else the fallback's; an unbound key has no command at all.
TEST_F(ClientProgramTest, KeyBindingsComeFromEitherMapAndAnUnboundKeyHasNone)
{
    ASSERT_EQ(Load(R"(
        var own, fallback, unbound: string;
        fn Ask() { own = strzone(getkeybind('k')); fallback = strzone(getkeybind('f')); unbound = getkeybind('u'); }
    )"),
              "");
    // The maps in use belong to the whole client, so they are remembered here and selected again
    // once the program has run.
    const bindmaps_t maps = Key_GetBindMap();
    ASSERT_TRUE(Key_SetBindMap(1, 0));
    // Each key is bound in one map only: 'k' in the foreground map 1, 'f' in the fallback map 0.
    // So "+attack" can be found only by going on to the fallback after the foreground map has
    // nothing for the key.
    Key_SetBinding('k', 1, "+jump");
    Key_SetBinding('f', 0, "+attack");
    EXPECT_THAT(Run("Ask"), Not(HasSubstr("Error")));
    Key_SetBinding('k', 1, "");
    Key_SetBinding('f', 0, "");
    Key_SetBindMap(maps.foreground, maps.fallback);

    EXPECT_EQ(Text("own"), "+jump");
    EXPECT_EQ(Text("fallback"), "+attack");
    // The string's number is checked rather than its text: zero is the null string, which a
    // program can tell from a binding that is there but empty.
    EXPECT_FALSE(Global<prvm_string_t>("unbound"));
}

// A fan of n vertices makes n - 2 triangles, so the triangle count shows how many vertices were
// kept: four give 2, and 65 give 62 because the last is refused and the other 64 are still stored.
// Fewer than three make no triangle, and the polygon is dropped with a warning.
TEST_F(ClientProgramTest, PolygonsAreStoredAsFansOfAtMostSixtyFourVertices)
{
    ASSERT_EQ(Load(R"(
        fn Polygon(corners: float)
        {
            polygonbegin("", 0);
            for var i = 0; i < corners; i++ {
                polygonvertex([cos(i), sin(i), 0], [0, 0, 0], [1, 1, 1], 1);
            }
            polygonend();
        }
        fn Quad() { Polygon(4); }
        fn Line() { Polygon(2); }
        fn TooMany() { Polygon(65); }
        fn BeginTwice() { polygonbegin("", 0); polygonbegin("", 1); polygonvertex([0, 0, 0], [0, 0, 0], [1, 1, 1], 1); }
    )"),
              "");
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    // Calls a function and returns what it printed. It relies on the scope above, which stays in
    // force for the whole test.
    const auto run = [](const char* function) {
        return test::Printed([&] { PRVM_Call(PRVM_ED_FindFunctionNumber(function), "missing"); });
    };
    // BeginTwice has to stay last. It never calls polygonend, so its polygon remains open with one
    // vertex, and any case after it would add to that polygon instead of starting its own.
    const struct {
        const char* function;
        int triangles_added;
        const char* warning;
    } cases[] = {
        {"Quad", 2, ""},
        {"Line", 0, "2 vertices isn't a good choice"},
        {"TooMany", 62, "may have 64 vertices max"},
        {"BeginTwice", 0, "called twice"},
    };
    for (const auto& c : cases) {
        // Stored polygons pile up until they are cleared, so each case is measured by the
        // difference it makes.
        const int before = VM_Polygons_TriangleCount();
        const std::string printed = run(c.function);
        EXPECT_EQ(VM_Polygons_TriangleCount() - before, c.triangles_added) << c.function;
        EXPECT_THAT(printed, HasSubstr(c.warning)) << c.function;
    }
    // The polygon that stayed open takes the next one's vertices too, and closes with five.
    EXPECT_THAT(run("Quad"), HasSubstr("called twice"));
    // This is the total and not a difference: 2 from Quad, 62 from TooMany, and 3 from the polygon
    // of five vertices, one left by BeginTwice and four by the second Quad. It holds only if
    // nothing was stored when the test began.
    EXPECT_EQ(VM_Polygons_TriangleCount(), 2 + 62 + 3);

    VM_Polygons_Clear();
    EXPECT_EQ(VM_Polygons_TriangleCount(), 0);
}

// The engine's own polygons need no program, and tell misuse on the console.
TEST_F(ClientProgramTest, DebugPolygonsAreStoredAsFansAndMisuseIsToldOnTheConsole)
{
    // Draws one whole polygon with its corners around a circle. The positions do not matter to the
    // test, only their number.
    const auto polygon = [](int corners) {
        Debug_PolygonBegin("", 0);
        for (int i = 0; i < corners; i++)
            Debug_PolygonVertex(std::cos(i), std::sin(i), 0, 0, 0, 1, 1, 1, 1);
        Debug_PolygonEnd();
    };
    // The order of the cases checks one more rule: a polygon that is refused for having too few
    // vertices, or cut to 64, is closed all the same. Otherwise the bare Debug_PolygonEnd and
    // Debug_PolygonVertex that follow would find one open and say nothing.
    const struct {
        std::function<void()> calls;
        int triangles_added;
        const char* message;
    } cases[] = {
        {[&] { polygon(3); }, 1, ""},
        {[&] { polygon(2); }, 0, "Debug_PolygonEnd: 2 vertices isn't a good choice"},
        {[&] { polygon(65); }, 62, "Debug_PolygonVertex: may have 64 vertices max"},
        {[] { Debug_PolygonEnd(); }, 0, "Debug_PolygonEnd: Debug_PolygonBegin wasn't called"},
        {[] { Debug_PolygonVertex(0, 0, 0, 0, 0, 1, 1, 1, 1); }, 0,
         "Debug_PolygonVertex: Debug_PolygonBegin wasn't called"},
        {[&] {
             // The second Debug_PolygonBegin, inside polygon, only complains. The four vertices
             // then go into the polygon that is open already, which closes as a fan of 2
             // triangles.
             Debug_PolygonBegin("", 1);
             polygon(4);
         },
         2, "Debug_PolygonBegin: called twice without Debug_PolygonEnd after first"},
    };
    for (const auto& c : cases) {
        // The engine's polygons have a store and a count apart from the program's, and nothing
        // here empties it, so only the growth is compared.
        const int before = Debug_PolygonTriangleCount();
        EXPECT_THAT(test::Printed(c.calls), HasSubstr(c.message)) << c.message;
        EXPECT_EQ(Debug_PolygonTriangleCount() - before, c.triangles_added) << c.message;
    }
}

// Themes are numbered from 1 as they are saved, and particlethemesave answers -1 once there is no
// room. Asking for one theme still leaves room for three, so it takes a fourth save to fill the
// store.
TEST_F(ClientProgramTest, ParticleThemesAreSavedAndLoadedAndBadNumbersSpawnNothing)
{
    ASSERT_EQ(Load(R"(
        var verified, first, second, third, full, made: float;
        fn Themes()
        {
            verified = initparticlespawner(1);
            first = particlethemesave();
            second = particlethemesave();
            third = particlethemesave();
            full = particlethemesave();
            particle_type = 0;
            resetparticle();
        }
        fn SpawnUnknownType() { particle_type = 99; made = spawnparticle([0, 0, 0], [0, 0, 0]); }
        fn SpawnWithThemeZero() { made = spawnparticle([0, 0, 0], [0, 0, 0], 0); }
    )"),
              "");
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    const auto run = [](const char* function) {
        return test::Printed([&] { PRVM_Call(PRVM_ED_FindFunctionNumber(function), "missing"); });
    };
    // The text has to match the engine's message letter for letter, its spelling included.
    EXPECT_THAT(run("Themes"), HasSubstr("try initparticlespawner() with highter max_themes"));
    EXPECT_EQ(Global("verified"), 1);
    EXPECT_EQ(Global("first"), 1);
    EXPECT_EQ(Global("third"), 3);
    EXPECT_EQ(Global("full"), -1);
    // The program set the type to 0 just before resetparticle, so the 2 shows that the defaults
    // were written back into the program's own globals. The colour, fade and stain checked next
    // are defaults as well.
    EXPECT_EQ(Global("particle_type"), 2);
    EXPECT_EQ(Global<vec3_t>("particle_color1"), (vec3_t{128, 128, 128}));
    EXPECT_EQ(Global("particle_alphafade"), 2);
    EXPECT_EQ(Global("particle_staintex"), -1);

    // A value that spawnparticle does not return on refusal, so that the 0 below is known to have
    // been written by the call.
    Global("made") = -1;
    run("SpawnUnknownType");
    EXPECT_EQ(Global("made"), 0);
    // Zero is never handed out by particlethemesave, and spawnparticle refuses it as a theme
    // number instead of taking it for the current settings.
    EXPECT_THAT(run("SpawnWithThemeZero"), HasSubstr("bad theme number 0"));
    EXPECT_EQ(Global("made"), 0);
}

// A component outside 0..255 spills into the next byte up of the packed colour, and the largest ones wrap round.
TEST_F(ClientProgramTest, ParticleColoursOutsideTheirRangeSpillIntoTheNextComponent)
{
    // Saving a theme packs the colour into one integer, red shifted up by 16 bits, green by 8 and
    // blue not at all, and loading it takes the three bytes apart again. The 7s written in between
    // make sure that what is read back comes from the theme and not from the global as it was.
    ASSERT_EQ(Load(R"(
        var color: vector;
        fn SaveAndLoad()
        {
            initparticlespawner(4);
            particle_color1 = color;
            var theme = particlethemesave();
            particle_color1 = [7, 7, 7];
            particletheme(theme);
        }
    )"),
              "");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Components are cut to integers and added up after shifting. A red of 300 is 0x12C: its low
    // byte 0x2C, or 44, stays in red, and the 1 goes above the colour and is lost. The same 300 in
    // green carries that 1 into red. A blue of -1 sets every bit, so all three read 255. Numbers
    // too large for an int stop at its limits, and NaN counts as 0.
    const struct {
        vec3_t saved, loaded;
    } cases[] = {
        {{300, 0, 0}, {44, 0, 0}},        // 0x12C0000
        {{0, 300, 0}, {1, 44, 0}},        // 0x12C00
        {{0, 0, -1}, {255, 255, 255}},    // 0xFFFFFFFF
        {{1e30f, 0, 0}, {255, 0, 0}},     // 0x7FFFFFFF << 16, wrapped: 0xFFFF0000
        {{0, 1e30f, 0}, {255, 255, 0}},   // 0x7FFFFFFF << 8, wrapped: 0xFFFFFF00
        {{-1e30f, -1e30f, 0}, {0, 0, 0}}, // 0x80000000 shifted out of both
        {{nan, 12, -1e30f}, {0, 12, 0}},  // 0xC00 + 0x80000000
    };
    for (const auto& c : cases) {
        Global<vec3_t>("color") = c.saved;
        EXPECT_EQ(Run("SaveAndLoad"), "");
        EXPECT_EQ(Global<vec3_t>("particle_color1"), c.loaded) << c.saved.x << " " << c.saved.y << " " << c.saved.z;
    }
}

// A palette colour past either end wraps around the palette, so every such effect makes its particles; only the
// coloured explosion's light, whose colour would come from outside the palette, is left out. The colours that follow
// the largest number that a colour saturates to wrap too.
TEST_F(ClientProgramTest, EffectsWithColoursOutsideThePaletteStillMakeTheirParticles)
{
    // For the explosion, first and count give a range of palette entries. The cube and the rain
    // are given first alone, so the count in their rows has no effect.
    ASSERT_EQ(Load(R"(
        var first, count: float;
        fn Explosion() { te_explosion2([0, 0, 0], first, count); }
        fn Cube() { te_particlecube([0, 0, 0], [16, 16, 16], [0, 0, 0], 10, first, 0, 0); }
        fn Rain() { te_particlerain([0, 0, 0], [16, 16, 16], [0, 0, -100], 10, first); }
    )"),
              "");
    // The palette has 256 colours. From 248, eight colours end exactly at its end and the
    // explosion is lit; from 250, ten would reach 260, and from -1 the range begins before the
    // palette, so neither has a light. A count of 0 gives no light either, yet still makes
    // particles. The cube and the rain make no light at all.
    const struct {
        const char* function;
        float first, count;
        bool lit;
    } cases[] = {
        {"Explosion", 0, 8, true},   {"Explosion", 248, 8, true}, {"Explosion", 250, 10, false},
        {"Explosion", -1, 8, false}, {"Explosion", 0, 0, false},  {"Cube", 253, 0, false},
        {"Cube", -4, 0, false},      {"Rain", 300, 0, false},     {"Explosion", 1e30f, 8, false},
        {"Cube", 1e30f, 0, false},   {"Rain", 1e30f, 0, false},
    };
    for (const auto& c : cases) {
        // Particles and effects outlive a run, so without clearing both, one case would pass on
        // what the case before it had left.
        CL_Particles_Clear();
        CL_Effects_Clear();
        Global("first") = c.first;
        Global("count") = c.count;
        EXPECT_EQ(Run(c.function), "");
        EXPECT_GT(cl_particle_system.particles.count, 0) << c.function << " " << c.first << " " << c.count;
        // The flashes are listed from the effects that the program has just started, so the list
        // has to be rebuilt before it is looked at.
        CL_RelinkLightFlashes();
        EXPECT_EQ(!CL_LightFlashes().empty() && CL_LightFlashes()[0].radius > 0, c.lit)
            << c.function << " " << c.first << " " << c.count;
    }
}

// A program that never calls initparticlespawner gets a warning and 0 from spawnparticle, not a
// host error. The global starts at -1 so that the 0 is seen to come from the call.
TEST_F(ClientProgramTest, TheParticleSpawnerRefusesWorkUntilItIsSetUp)
{
    ASSERT_EQ(Load(R"(
        var made = -1;
        fn Spawn() { made = spawnparticle([0, 0, 0], [0, 0, 0]); }
    )"),
              "");
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    EXPECT_THAT(test::Printed([] { PRVM_Call(PRVM_ED_FindFunctionNumber("Spawn"), "missing"); }),
                HasSubstr("particle spawner not initialized"));
    EXPECT_EQ(Global("made"), 0);
}

// A delay is kept to the client's clock however long it has run: a ZW game's clock is the program's uptime.
TEST_F(ClientProgramTest, ParticleDelaysHoldAfterWeeksOfClientTime)
{
    ASSERT_EQ(Load(R"(
        fn Spawn()
        {
            initparticlespawner(1);
            particle_type = 1;
            particle_delayspawn = 0.1;
            spawnparticle([0, 0, 0], [0, 0, 0]);
            spawnparticle2([0, 0, 0], [0, 0, 0], 0.3, 0);
        }
    )"),
              "");
    // Fifty days are 4320000 seconds. In single precision, numbers of that size lie half a second
    // apart, so a spawn time kept that way would lose a delay of 0.1 entirely. The time of the
    // spawn has to be added up and stored in double precision.
    const auto saved = std::exchange(cl.time, 50 * 86400.0 + 0.01);
    CL_Particles_Clear();
    EXPECT_EQ(Run("Spawn"), "");
    std::vector<double> delays;
    // The particle holds the time at which it appears, not the delay, so the clock is taken off
    // again to compare.
    for (const particle_t& p : cl_particle_system.particles.used())
        delays.push_back(p.delayspawn - cl.time);
    // The first particle takes its delay from the global particle_delayspawn, the second from the
    // argument of spawnparticle2, which counts instead of the global's 0.1.
    EXPECT_THAT(delays, testing::ElementsAre(testing::DoubleNear(0.1, 1e-3), testing::DoubleNear(0.3, 1e-3)));
    // The clock goes back to where it was, and the particles are cleared because their spawn times
    // belong to the clock of fifty days on.
    cl.time = saved;
    CL_Particles_Clear();
}

// The themes are counted in a pool of their own, and a second set-up frees the first one's.
TEST_F(ClientProgramTest, TheParticleSpawnersThemesHaveAPoolOfTheirOwn)
{
    ASSERT_EQ(Load("fn Init() { initparticlespawner(2048); }"), "");
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    // Sets the spawner up once more and then counts the pools of that name in the printed list, so
    // each use is a further set-up in the same program.
    const auto pools_listed = [] {
        PRVM_Call(PRVM_ED_FindFunctionNumber("Init"), "missing");
        const std::string listed = test::Printed([] { Mem_PrintList(SIZE_MAX); });
        size_t count = 0;
        // The search goes on from one character past the last match, which finds each entry once
        // and ends when find returns npos.
        for (size_t at = 0; (at = listed.find(" VMPARTICLESPAWNER ", at)) != std::string::npos; at++)
            count++;
        return count;
    };
    EXPECT_EQ(pools_listed(), 1u);
    // Two would be listed here if the second set-up had left the first one's pool behind.
    EXPECT_EQ(pools_listed(), 1u);
}

// Builtins that share their code still complain in their own names.
TEST_F(ClientProgramTest, ArgumentCountErrorsNameTheBuiltin)
{
    // Each row binds a builtin by its number and calls it with no arguments. Declaring it as
    // taking any arguments gets the call past the compiler, so the count is checked by the builtin
    // itself, while the program runs.
    const struct {
        int number;
        const char* message;
    } cases[] = {
        {419, "VM_CL_te_spike wrong parameter count 0 (1 expected ) !"},
        {421, "VM_CL_te_explosion wrong parameter count 0 (1 expected ) !"},
        {428, "VM_CL_te_lightning1 wrong parameter count 0 (3 expected ) !"},
        {240, "VM_SV_checkpvs wrong parameter count 0 (2 expected ) !"},
        {16, "VM_CL_traceline wrong parameter count 0 (4 to 4 expected ) !"},
        {486, "VM_getsurfacepoint wrong parameter count 0 (4 expected ) !"},
        {342, "VM_CL_getkeybind wrong parameter count 0 (1 expected ) !"},
    };
    for (const auto& c : cases) {
        // The program is loaded anew for each row, since the error of the row before has unloaded
        // it.
        ASSERT_EQ(Load(COM_Format("builtin %d any(...);\nfn Call() { any(); }\n", c.number)), "");
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        std::string error;
        // The error ends the call by leaving it, so HostErrorOf catches it and hands over its
        // message, while Printed around it keeps the console output out of the way.
        test::Printed(
            [&] { error = test::HostErrorOf([] { PRVM_Call(PRVM_ED_FindFunctionNumber("Call"), "missing"); }); });
        EXPECT_THAT(error, HasSubstr(c.message)) << c.number;
        EXPECT_FALSE(CL_VM_Loaded());
    }
}

// setview returns 1 for a parameter that it knows and 0 for one that it does not. The view it
// builds is then used both ways, by project from the world to the screen and by unproject back
// again.
TEST_F(ClientProgramTest, ViewParametersAndProjectionsAgree)
{
    ASSERT_EQ(Load(R"(
        var known_fov, unknown_low, unknown_high, truncated: float;
        var screen, back, left: vector;
        fn View()
        {
            clearscene();
            known_fov = setview(VIEW_FOV, [90, 90, 0]);
            unknown_low = setview(-1, 0);
            unknown_high = setview(202, 0);
            truncated = setview(7.9, [10, 20, 0], [300, 200, 0]);
            setview(VIEW_ORIGIN, [100, 0, 50]);
            setview(VIEW_ANGLES, [0, 90, 0]);
            screen = project([100, 64, 50]);
            left = project([90, 64, 50]);
            back = unproject(screen);
        }
    )"),
              "");
    // With the window and the console the same size, the console units that the program works in
    // are pixels, and the numbers below need no scaling.
    vid.width = 640;
    vid.height = 480;
    vid_conwidth.integer = 640;
    vid_conheight.integer = 480;
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    const std::string printed = test::Printed([] { PRVM_Call(PRVM_ED_FindFunctionNumber("View"), "missing"); });
    EXPECT_THAT(printed, HasSubstr("unknown parm -1"));
    EXPECT_EQ(Global("known_fov"), 1);
    EXPECT_EQ(Global("unknown_low"), 0);
    EXPECT_EQ(Global("unknown_high"), 0);
    // 7.9 is cut to 7, the parameter that sets the rectangle from two vectors: the corner (10, 20)
    // and the size 300 by 200.
    EXPECT_EQ(Global("truncated"), 1);
    const render_view_t& view = r_refresh.view;
    // The frustum holds the tangent of half the field of view, and half of 90 degrees has the
    // tangent 1.
    EXPECT_FLOAT_EQ(view.frustum_x, 1);
    EXPECT_FLOAT_EQ(view.frustum_y, 1);
    EXPECT_EQ(view.x, 10);
    EXPECT_EQ(view.width, 300);

    // Looking along +y from (100, 0, 50), a point 64 ahead is in the middle of the view rectangle.
    const vec3_t screen = Global<vec3_t>("screen");
    EXPECT_NEAR(screen.x, 10 + 150, 1e-3);
    EXPECT_NEAR(screen.y, 20 + 100, 1e-3);
    // The third component is the distance ahead of the eye, not a depth between 0 and 1. unproject
    // needs it to find the one point along the line of sight.
    EXPECT_NEAR(screen.z, 64, 1e-3);
    // 10 units to its left is 150 * 10 / 64 pixels to the left on the screen.
    EXPECT_NEAR(Global<vec3_t>("left").x, 160 - 150 * 10.0 / 64, 1e-3);
    // Projecting (100, 64, 50) and unprojecting the result has to end at the same point, which
    // holds only if both use the same view.
    const vec3_t back = Global<vec3_t>("back");
    EXPECT_NEAR(back.x, 100, 1e-3);
    EXPECT_NEAR(back.y, 64, 1e-3);
    EXPECT_NEAR(back.z, 50, 1e-3);
}

// clearscene widens the view for a pixel that is taller than wide; a height that is none counts as square, where it
// gave an infinite frustum, or one of no width.
TEST_F(ClientProgramTest, ClearSceneShapesTheViewByThePixelHeightAndTakesOneThatIsNoneAsSquare)
{
    ASSERT_EQ(Load("fn Clear() { clearscene(); }"), "");
    const scoped_value_t width(vid.width, 640), height(vid.height, 480);
    // A zoom left over from elsewhere would scale the field of view, so it is fixed at 1.
    const scoped_value_t zoom(cl.viewzoom, 1.0f);
    Cvar_SetQuick(scr_fov, "90");
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    // The aspect is the window's 640 / 480 divided by the pixel height: 4/3 becomes 2/3 for a
    // height of 2 and 8/3 for 0.5. Only the horizontal extent follows it, so frustum_x goes from 1
    // to 0.5 or 2 while frustum_y stays at 0.75.
    for (const auto& [pixel_height, aspect] :
         {std::pair{"2", 2 / 3.0f}, {"0.5", 8 / 3.0f}, {"0", 4 / 3.0f}, {"-2", 4 / 3.0f}, {"nan", 4 / 3.0f}}) {
        Cvar_SetQuick(vid_pixelheight, pixel_height);
        PRVM_Call(PRVM_ED_FindFunctionNumber("Clear"), "missing");
        const render_view_t& view = r_refresh.view;
        EXPECT_FLOAT_EQ(view.frustum_y, 0.75f) << pixel_height;
        EXPECT_FLOAT_EQ(view.frustum_x, 0.75f * aspect) << pixel_height;
        // The orthographic size follows the same shape in degrees: three quarters of 90 is 67.5
        // upwards, and 67.5 x 4/3 is 90 across for square pixels.
        EXPECT_FLOAT_EQ(view.ortho_x, 67.5f * aspect) << pixel_height;
    }
    Cvar_SetQuick(vid_pixelheight, "1");
}

// What setview changes, read after each parameter alone.
struct view_settings_t {
    int x, y, width, height;
    // Whole numbers let the settings be compared exactly: a computed tangent of 45 degrees may
    // miss 1 by a rounding error, but still rounds to 10000.
    int frustum_x, frustum_y; // in ten-thousandths
    float ortho_x, ortho_y;
    vec3_t origin, angles, input_angles;
    bool draw_world, draw_status_bar, draw_crosshair, perspective, overlay;
    // Comparing every member is what catches a parameter that sets something besides its own. A
    // setting added to the struct is checked in each case without further work.
    bool operator==(const view_settings_t&) const = default;
};

// Collects the settings from the three places where setview leaves them: the renderer's view, the
// client program's own origin and angles, and the client state.
view_settings_t ViewSettings()
{
    const render_view_t& view = r_refresh.view;
    // The values are matched to the members by position, so their order has to follow the
    // struct's.
    return {view.x,
            view.y,
            view.width,
            view.height,
            SaturateToInt(std::round(view.frustum_x * 1e4f)),
            SaturateToInt(std::round(view.frustum_y * 1e4f)),
            view.ortho_x,
            view.ortho_y,
            cl_program.view_origin,
            cl_program.view_angles,
            cl.viewangles,
            cl.draw_world,
            cl.draw_engine_sbar,
            cl.draw_crosshair,
            view.use_perspective,
            view.overlay};
}

// A value for each parameter, and one that turns off what a parameter turns on.
constexpr vec3_t SETTING{90, 120, 45}, OFF{};

// Each parameter that the sample's definitions name sets what its name says and nothing else; the numbers between
// and beyond them name nothing.
TEST_F(ClientProgramTest, EachViewParameterSetsWhatItsNameSays)
{
    using change_t = void (*)(view_settings_t&);
    // A plain function pointer is enough because no change captures anything, and it can be null
    // for the numbers that name nothing.
    const struct {
        const char* name; // of the definitions, or a number
        vec3_t first;
        change_t change; // none for a number that names nothing
    } cases[] = {
        {"VIEW_CORNER", SETTING, [](view_settings_t& s) { s.x = 90, s.y = 120; }},
        {"VIEW_X", SETTING, [](view_settings_t& s) { s.x = 90; }},
        {"VIEW_Y", SETTING, [](view_settings_t& s) { s.y = 90; }},
        {"VIEW_SIZE", SETTING, [](view_settings_t& s) { s.width = 90, s.height = 120; }},
        {"VIEW_WIDTH", SETTING, [](view_settings_t& s) { s.width = 90; }},
        {"VIEW_HEIGHT", SETTING, [](view_settings_t& s) { s.height = 90; }},
        {"VIEW_RECTANGLE", SETTING, [](view_settings_t& s) { s.x = 90, s.y = 120, s.width = 300, s.height = 200; }},
        // tan 45 degrees is 1, tan 60 degrees the root of 3
        {"VIEW_FOV", SETTING,
         [](view_settings_t& s) { s.frustum_x = 10000, s.frustum_y = 17321, s.ortho_x = 90, s.ortho_y = 120; }},
        {"VIEW_FOV_X", SETTING, [](view_settings_t& s) { s.frustum_x = 10000, s.ortho_x = 90; }},
        {"VIEW_FOV_Y", SETTING, [](view_settings_t& s) { s.frustum_y = 10000, s.ortho_y = 90; }},
        {"VIEW_ORIGIN", SETTING, [](view_settings_t& s) { s.origin = SETTING; }},
        {"VIEW_ORIGIN_X", SETTING, [](view_settings_t& s) { s.origin.x = 90; }},
        {"VIEW_ORIGIN_Y", SETTING, [](view_settings_t& s) { s.origin.y = 90; }},
        {"VIEW_ORIGIN_Z", SETTING, [](view_settings_t& s) { s.origin.z = 90; }},
        {"VIEW_ANGLES", SETTING, [](view_settings_t& s) { s.angles = SETTING; }},
        {"VIEW_PITCH", SETTING, [](view_settings_t& s) { s.angles.x = 90; }},
        {"VIEW_YAW", SETTING, [](view_settings_t& s) { s.angles.y = 90; }},
        {"VIEW_ROLL", SETTING, [](view_settings_t& s) { s.angles.z = 90; }},
        {"VIEW_DRAW_WORLD", OFF, [](view_settings_t& s) { s.draw_world = false; }},
        {"VIEW_DRAW_STATUS_BAR", SETTING, [](view_settings_t& s) { s.draw_status_bar = true; }},
        {"VIEW_DRAW_CROSSHAIR", SETTING, [](view_settings_t& s) { s.draw_crosshair = true; }},
        {"VIEW_INPUT_ANGLES", SETTING, [](view_settings_t& s) { s.input_angles = SETTING; }},
        {"VIEW_INPUT_PITCH", SETTING, [](view_settings_t& s) { s.input_angles.x = 90; }},
        {"VIEW_INPUT_YAW", SETTING, [](view_settings_t& s) { s.input_angles.y = 90; }},
        {"VIEW_INPUT_ROLL", SETTING, [](view_settings_t& s) { s.input_angles.z = 90; }},
        {"VIEW_PERSPECTIVE", OFF, [](view_settings_t& s) { s.perspective = false; }},
        {"VIEW_CLEAR_SCREEN", OFF, [](view_settings_t& s) { s.overlay = true; }},
        {"0", SETTING, nullptr},
        {"22", SETTING, nullptr},
        {"32", SETTING, nullptr},
        {"37", SETTING, nullptr},
        {"199", SETTING, nullptr},
        {"202", SETTING, nullptr},
    };
    // The program is put together from the table, so that the parameters' numbers come from the
    // definitions it is compiled with and are not repeated here. Numbers copies each into a global
    // of its own, number_VIEW_X for VIEW_X, and the loop after it declares those globals.
    std::string source = "var parameter, known: float;\nvar first, second: vector;\n"
                         "fn Set() { clearscene(); known = setview(parameter, first, second); }\nfn Numbers() {\n";
    for (const auto& c : cases)
        source += COM_Format("    number_%s = %s;\n", c.name, c.name);
    source += "}\n";
    for (const auto& c : cases)
        source += COM_Format("var number_%s: float;\n", c.name);
    ASSERT_EQ(Load(source), "");
    ASSERT_EQ(Run("Numbers"), "");

    // Applies one parameter from a known start. clearscene resets the view before each call, and
    // the origins and angles get nine different values that no case sets, so that a component
    // written to the wrong place, or not at all, shows.
    const auto set = [](float parameter, vec3_t first) {
        cl_program.view_origin = {1, 2, 3};
        cl_program.view_angles = {4, 5, 6};
        cl.viewangles = {7, 8, 9};
        Global("parameter") = parameter;
        Global<vec3_t>("first") = first;
        // Only the rectangle takes a second vector, as its size. The other parameters get it too
        // and have to ignore it.
        Global<vec3_t>("second") = {300, 200, 0};
        Run("Set");
        return ViewSettings();
    };
    // -1 names nothing, so this is the state that the start and clearscene leave by themselves,
    // and each case is expected to differ from it by its own change alone.
    const view_settings_t untouched = set(-1, SETTING);
    for (const auto& c : cases) {
        const float number = Global(COM_Format("number_%s", c.name).c_str());
        view_settings_t expected = untouched;
        if (c.change)
            c.change(expected);
        // The call also writes the program's known, so it has to come before the check below.
        EXPECT_TRUE(set(number, c.first) == expected) << c.name;
        EXPECT_EQ(Global("known"), c.change ? 1 : 0) << c.name;
    }
}

} // namespace

namespace {

// A rectangle far off the window stays off it, and the renderer's sums of its values (the far edges, the flip to rows
// counted upwards, and that flip again for the light scissor) stay within an int.
TEST_F(ClientProgramTest, AViewRectangleFarOffTheWindowLeavesRoomForTheRenderersSums)
{
    ASSERT_EQ(Load(R"(
        var corner, size: vector;
        fn Place() { clearscene(); setview(VIEW_CORNER, corner); setview(VIEW_SIZE, size); }
    )"),
              "");
    vid.width = 640;
    vid.height = 480;
    constexpr float HUGE = 1e30f;
    const struct {
        vec3_t corner, size;
    } cases[] = {
        {{-HUGE, HUGE, 0}, {640, 480, 0}},    {{HUGE, -HUGE, 0}, {640, 480, 0}},  {{0, 0, 0}, {HUGE, HUGE, 0}},
        {{-HUGE, -HUGE, 0}, {HUGE, HUGE, 0}}, {{HUGE, HUGE, 0}, {HUGE, HUGE, 0}},
    };
    // The sums are made in 64 bits, where they cannot overflow, and are then held against the
    // limits of an int, in which the renderer makes them.
    const auto fits = [](int64_t value) { return value >= INT_MIN && value <= INT_MAX; };
    for (const auto& c : cases) {
        Global<vec3_t>("corner") = c.corner;
        Global<vec3_t>("size") = c.size;
        EXPECT_EQ(Run("Place"), "");
        const render_view_t& view = r_refresh.view;
        // The rows between the bottom of the window and that of the rectangle. For a rectangle
        // from row 20 with a height of 200 in a window of 480, that is 260.
        const int64_t rows_up = int64_t{vid.height} - view.y - view.height;
        EXPECT_TRUE(fits(int64_t{view.x} + view.width) && fits(rows_up) && fits(2 * rows_up + view.height))
            << view.x << " " << view.y << " " << view.width << " " << view.height;
        // The sign of the corner tells on which side the rectangle has to stay. The row with its
        // corner at 0 is on the window, so only its sums are checked.
        if (c.corner.x < 0) {
            // No more than the window's own width is added, since a rectangle of huge size may
            // well reach back from a corner that was brought closer.
            EXPECT_LE(int64_t{view.x} + std::min(view.width, vid.width), 0) << "still left of the window";
        } else if (c.corner.x > 0) {
            EXPECT_GE(view.x, vid.width) << "still right of the window";
        }
    }
}

// The angles that the player turns and that the moves send outlive the frame: one that is no number would be there for
// good, since turning adds to it.
// Each pass of addentities over the program's entities counts against the run's limit of statements, so that a loop
// of passes over thousands of entities is stopped within seconds rather than running for hours.
TEST_F(ClientProgramTest, PassesOverTheEntitiesCountAgainstTheLimitOfStatements)
{
    ASSERT_EQ(Load(R"(
        fn Loop()
        {
            for var i = 0; i < 4096; i++ { spawn(); }
            for var i = 0; i < 20000; i++ { addentities(0); }
            print("done\n");
        }
    )"),
              "");
    // 20000 turns of the loop cost far too few statements of their own to reach 500000000. For the
    // limit to be hit, the passes have to be charged about 25000 statements each, over the 4096
    // entities spawned first.
    EXPECT_THAT(Run("Loop"), HasSubstr("runaway loop counter hit limit of 500000000 statements"));
}

// Each component is judged by itself: one that is NaN or infinite keeps the player's old angle,
// while the others of the same vector are still taken.
TEST_F(ClientProgramTest, InputAnglesThatAreNoNumbersLeaveThePlayersAnglesAsTheyWere)
{
    ASSERT_EQ(Load(R"(
        var angles: vector;
        var roll: float;
        fn Aim() { setview(VIEW_INPUT_ANGLES, angles); setview(VIEW_INPUT_ROLL, roll); }
    )"),
              "");
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    cl.viewangles = {5, 6, 7};
    Global<vec3_t>("angles") = {nan, 10, inf};
    Global("roll") = nan;
    EXPECT_EQ(Run("Aim"), "");
    // Only the 10 got through. The roll kept its 7 twice, against the infinity in the vector and
    // against the NaN given alone.
    EXPECT_EQ(cl.viewangles, (vec3_t{5, 10, 7}));

    Global<vec3_t>("angles") = {-30, 1e30f, 0};
    Global("roll") = 45;
    EXPECT_EQ(Run("Aim"), "");
    // The roll is 45 and not the vector's 0 because Aim sets it after the angles.
    EXPECT_EQ(cl.viewangles, (vec3_t{-30, 1e30f, 45})) << "numbers, however large, are the program's to give";
}

TEST_F(ClientProgramTest, PlayerKeysComeFromTheScoreboard)
{
    // A negative player number counts from the top of the ranking, so -1 is the leader. Keys are
    // found whatever their case, and an unknown key or a player past the last one gives an empty
    // text.
    ASSERT_EQ(Load(R"(
        var leader, top, bottom, view, unknown, beyond: string;
        fn Keys()
        {
            leader = strzone(getplayerkey(-1, "name"));
            top = strzone(getplayerkey(1, "TOPCOLOR"));
            bottom = strzone(getplayerkey(1, "bottomcolor"));
            view = strzone(getplayerkey(1, "viewentity"));
            unknown = getplayerkey(0, "shoe size");
            beyond = getplayerkey(2, "name");
        }
    )"),
              "");
    std::array<scoreboard_t, 2> players;
    players[0].name = "second";
    players[0].frags = 1;
    players[1].name = "first";
    players[1].frags = 9;
    // Both colours share one number, top in the upper four bits and bottom in the lower. The top
    // one is given as it stands there, 3 x 16 = 48, and the bottom one is raised to the same
    // scale, 5 x 16 = 80.
    players[1].colors = 3 * 16 + 5;
    cl.maxclients = 2;
    cl.scores = players;
    Run("Keys");
    // An error in the run would have unloaded the program and its globals with it, so the test
    // stops here instead of reading them.
    ASSERT_TRUE(CL_VM_Loaded());
    EXPECT_EQ(Text("leader"), "first");
    EXPECT_EQ(Text("top"), "48");
    EXPECT_EQ(Text("bottom"), "80");
    // Entity 0 is the world, so player 1 is entity 2.
    EXPECT_EQ(Text("view"), "2");
    EXPECT_EQ(Text("unknown"), "");
    EXPECT_EQ(Text("beyond"), "");
    // The scoreboard refers to the array of this function, so it has to be let go before the array
    // is gone.
    cl.scores = {};
    cl.maxclients = 0;
}

} // namespace

// Levels outside their ranges are refused before any sound is looked up, and so is a level that is no number.
TEST_F(ClientProgramTest, SoundsWithLevelsOutsideTheirRangesAreRefused)
{
    ASSERT_EQ(Load(R"(
        var level: float;
        fn Loud() { sound(self, 0, "misc/null.wav", 1.5, 1); }
        fn HighChannel() { sound(self, 8, "misc/null.wav", 1, 1); }
        fn FarAttenuation() { sound(self, 0, "misc/null.wav", 1, 5); }
        fn VolumeOf() { sound(self, 0, "misc/null.wav", level, 1); }
        fn AttenuationOf() { sound(self, 0, "misc/null.wav", 1, level); }
        fn PointVolumeOf() { pointsound([0, 0, 0], "misc/null.wav", level, 1); }
        fn PointAttenuationOf() { pointsound([0, 0, 0], "misc/null.wav", 1, level); }
    )"),
              "");
    // NaN compares false with everything, so a check that asks whether a level is below 0 or above
    // 1 would let it pass. The four functions that read this global show that it is refused like
    // any level out of range.
    Global("level") = std::nanf("");
    // The first three rows go just past the upper limits, with a volume of 1.5, a channel of 8 and
    // an attenuation of 5. Each message names the builtin that was called, so sound and pointsound
    // are told apart.
    const struct {
        const char *function, *message;
    } cases[] = {
        {"Loud", "VM_CL_sound: volume must be in range 0-1\n"},
        {"HighChannel", "VM_CL_sound: channel must be in range 0-7\n"},
        {"FarAttenuation", "VM_CL_sound: attenuation must be in range 0-4\n"},
        {"VolumeOf", "VM_CL_sound: volume must be in range 0-1\n"},
        {"AttenuationOf", "VM_CL_sound: attenuation must be in range 0-4\n"},
        {"PointVolumeOf", "VM_CL_pointsound: volume must be in range 0-1\n"},
        {"PointAttenuationOf", "VM_CL_pointsound: attenuation must be in range 0-4\n"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(Run(c.function), HasSubstr(c.message)) << c.function;
}
