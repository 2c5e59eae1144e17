/*
 * Compiles small client-side programs from source inside the tests, loads them into the client's
 * virtual machine and checks what the engine and the program do to each other. A source is filled
 * up with the required functions, compiled, written to a temporary game directory and announced by
 * stuffed commands, after which CL_VM_Init finds and loads it. Tests then go in through the CL_VM_
 * entry points or call a program function by name, and read the outcome from the program's
 * globals. The engine's state is global and outlives a test, so the fixture sets it up and takes
 * it down around each one. A load uses up its announcement, so loading again takes a new one.
 */
#include "client/client.h"
#include "compiler/compile.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/digest/crc.h"
#include "core/message.h"
#include "models/collision/world.h"
#include "platform/vid.h"
#include "progs/client/layout.h"
#include "progs/client/polygons.h"
#include "progs/client/program.h"
#include "render/cvars/screen.h"
#include "render/refresh.h"
#include "server/cvars.h"
#include "support/console.h"
#include "support/game_dir.h"
#include "support/paths.h"
#include "vm/builtins/builtin.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

// Every client-side program must have these four; a test's source has those it does not define, doing nothing.
std::string WithRequiredFunctions(const std::string& source)
{
    // The search text runs up to the opening parenthesis, so a function such as CSZC_InitLevel
    // does not pass for CSZC_Init. It has to match to the letter: a test that spaces its
    // definition differently gets a second one appended.
    constexpr std::pair<const char*, const char*> REQUIRED[] = {
        {"fn CSZC_Init(", "fn CSZC_Init() {}\n"},
        {"fn CSZC_UpdateView(", "fn CSZC_UpdateView(width: float, height: float) {}\n"},
        {"fn CSZC_InputEvent(",
         "fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return 0; }\n"},
        {"fn CSZC_ConsoleCommand(", "fn CSZC_ConsoleCommand(line: string) -> float { return 0; }\n"},
    };
    std::string text = source;
    // Definitions go at the end, so the lines of the test's own source keep their numbers relative
    // to each other.
    for (const auto& [name, definition] : REQUIRED)
        if (source.find(name) == std::string::npos)
            text += definition;
    return text;
}

constexpr const char* REQUIRED = "";

std::vector<uint8_t> CompileClientProgram(const std::string& source)
{
    const zorvac::result_t result =
        zorvac::Compile({{"test.zc", "include \"defs/client.zc\";\n" + WithRequiredFunctions(source)}},
                        {test::SourcePath("sample/scripts")});
    // This does not stop the test: after a failed compile the caller still gets whatever the
    // result holds, and later failures may only follow from this one.
    EXPECT_EQ(result.ErrorText(), "") << source;
    return result.program;
}

class ClientProgramTest : public testing::Test {
protected:
    ClientProgramTest()
    {
        // The machine, the world code and the cvars are set up once per process, by the first test
        // that gets here; a static local runs its initializer a single time. Cvar values therefore
        // carry over from one test to the next unless something resets them.
        [[maybe_unused]] static const bool registered = [] {
            PRVM_Init();
            World_Init();
            Cvar_RegisterVariables({&cszc_progname, &cszc_progcrc, &cszc_progsize});
            return true;
        }();
        // Unlike the registration above, the pool and the world are made anew for each test; the
        // destructor frees the pool.
        cl_static.level_pool = Mem_AllocPool("test level");
        World_SetSize(cl.world, "test", {{-4096, -4096, -4096}, {4096, 4096, 4096}});
    }

    ~ClientProgramTest() override
    {
        // The order matters: the client lets go of its program first, then the machine's slot is
        // reset, and the pool goes last, when the program that ran on top of it is gone.
        CL_VM_ShutDown();
        // PRVM_Prog_Reset takes no argument and works on the current program, so the client's has
        // to be made current first. Afterwards nothing is current, as the next test expects.
        prog = &prvm_prog_list[PRVM_CLIENTPROG];
        PRVM_Prog_Reset();
        prog = nullptr;
        cl.cszc_render_entities = {};
        Mem_FreePool(cl_static.level_pool);
    }

    // Puts the program where the server said it would be, and announces it as the server does.
    void Announce(const std::vector<uint8_t>& program, std::string_view name = "csprogs.dat")
    {
        // The name only says where the file goes. It is not stuffed as cszc_progname, so a program
        // under another name needs that command as well.
        game.write_bytes(name, program);
        Stuff(COM_Format("cszc_progsize %zu\n", program.size()));
        Stuff(COM_Format("cszc_progcrc %i\n", CRC_Block(program)));
    }

    // This is the server's way in, which may set the read-only announcement cvars; the console may
    // not.
    static void Stuff(const std::string& text) { CL_VM_Parse_StuffCmd(text); }

    // The error that stopped the load, if any; `printed` gets what it printed.
    std::string Load(const std::string& source, std::string* printed = nullptr)
    {
        Announce(CompileClientProgram(source));
        return Start(printed);
    }
    static std::string Start(std::string* printed = nullptr)
    {
        std::string error;
        // The host error is caught inside the capture, so what was printed before the error is
        // kept too. An empty result means only that no host error was raised; a program that is
        // refused with a message shows in CL_VM_Loaded and in the printed text.
        const std::string output = test::Printed([&] { error = test::HostErrorOf(CL_VM_Init); });
        if (printed)
            *printed = output;
        return error;
    }

    template <prvm_value T = float>
    static T& Global(const char* name)
    {
        // The lookup by name searches the current program, so the comma expression makes the
        // client's current before it asks for the offset. It stays current afterwards, so a test
        // that checks `prog` has to do so before its first call of this. The result is a reference
        // into the program's globals: tests can write through it, but must not keep it past an
        // unload.
        return prvm_prog_list[PRVM_CLIENTPROG]
            .globals[prvm_global_t<T>{(prog = &prvm_prog_list[PRVM_CLIENTPROG], PRVM_ED_FindGlobalOffset(name))}];
    }
    static std::string Text(const char* name)
    {
        // The string global is only a handle, which is resolved against the current program. The
        // text is copied out, so the result stays valid when the program is gone.
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        return std::string(PRVM_GetString(Global<prvm_string_t>(name)));
    }

    // Members are destroyed after the destructor's body, so the directory outlasts the program
    // that was loaded from it.
    test::game_dir_t game;
};

TEST_F(ClientProgramTest, LoadsTheAnnouncedProgramAndConsumesTheAnnouncement)
{
    std::string printed;
    ASSERT_EQ(Load(std::string(REQUIRED) + R"(
        var seen_time: float;
        fn CSZC_Init() { print("started on '", mapname, "'\n"); registercmd("beacons"); seen_time = time; }
    )",
                   &printed),
              "");
    EXPECT_THAT(printed, HasSubstr("started on ''"));
    EXPECT_TRUE(CL_VM_Loaded());
    EXPECT_EQ(prog, nullptr) << "the machine that was current is current again";
    // -1 stands for no announcement. The load puts both values back, so a later level does not
    // inherit the requirement.
    EXPECT_EQ(cszc_progcrc.integer, -1);
    EXPECT_EQ(cszc_progsize.integer, -1);
    EXPECT_FALSE(cl.draw_engine_sbar);
    EXPECT_FALSE(cl.draw_crosshair);

    // A level whose server requires nothing loads nothing.
    CL_VM_ShutDown();
    EXPECT_FALSE(CL_VM_Loaded());
    std::string nothing;
    // Nothing has been announced since the load used up the last one, so this start is silent and
    // is no error.
    EXPECT_EQ(Start(&nothing), "");
    EXPECT_EQ(nothing, "");
    EXPECT_FALSE(CL_VM_Loaded());
}

TEST_F(ClientProgramTest, OnlyTheServerSetsTheReadOnlyAnnouncement)
{
    // The same command comes in by both routes: from the console it changes nothing, from the
    // server it does. The flag is still set afterwards, so the server's write does not open the
    // cvar for the console either.
    test::Console("cszc_progcrc 77");
    EXPECT_EQ(cszc_progcrc.integer, -1);
    Stuff("cszc_progcrc 77\n");
    EXPECT_EQ(cszc_progcrc.integer, 77);
    EXPECT_TRUE(cszc_progcrc.flags & CVAR_READONLY);
    test::Console("cszc_progcrc 5");
    EXPECT_EQ(cszc_progcrc.integer, 77);
}

TEST_F(ClientProgramTest, RefusesAProgramThatIsNotTheServersVersion)
{
    const std::vector<uint8_t> program = CompileClientProgram(REQUIRED);
    game.write_bytes("csprogs.dat", program);
    // The size is the true one, so the checksum alone makes this a different version.
    Stuff(COM_Format("cszc_progsize %zu\n", program.size()));
    Stuff("cszc_progcrc 1234\n");
    std::string printed;
    Start(&printed);
    EXPECT_THAT(printed, HasSubstr("is not the same version as the server"));
    EXPECT_FALSE(CL_VM_Loaded());

    Stuff("cszc_progcrc 1\n");
    Stuff("cszc_progname missing.dat\n");
    Start(&printed);
    EXPECT_THAT(printed, HasSubstr("server requires CSZC, but \"missing.dat\" wasn't found"));
    // The cvar lives as long as the process, and the other tests write csprogs.dat without
    // stuffing a name, so the name has to be put back by hand.
    Stuff("cszc_progname csprogs.dat\n");
}

TEST_F(ClientProgramTest, PrefersTheDownloadedCopyOfThatVersion)
{
    const std::vector<uint8_t> downloaded = CompileClientProgram(std::string(REQUIRED) + "var from_download = 1;");
    // The plain csprogs.dat is a different program, and its announcement is replaced below by that
    // of the download. Only the copy in dlcache, whose name carries size and checksum, then
    // matches, and the global from_download proves that it was the one loaded.
    Announce(CompileClientProgram(REQUIRED));
    game.write_bytes(COM_Format("dlcache/csprogs.dat.%zu.%i", downloaded.size(), CRC_Block(downloaded)), downloaded);
    Stuff(COM_Format("cszc_progsize %zu\n", downloaded.size()));
    Stuff(COM_Format("cszc_progcrc %i\n", CRC_Block(downloaded)));
    EXPECT_EQ(Start(), "");
    ASSERT_TRUE(CL_VM_Loaded());
    EXPECT_EQ(Global("from_download"), 1);
}

TEST_F(ClientProgramTest, RefusesAProgramWithoutTheFixedLayout)
{
    // The checksum is right, but the globals and fields stop short of where the engine writes.
    const zorvac::result_t result = zorvac::Compile({{"short.zc", std::string("crc 52195;\n"
                                                                              "var self: entity @ 28;\n"
                                                                              "var time: float @ 31;\n"
                                                                              "field origin: vector @ 12;\n") +
                                                                      WithRequiredFunctions("")}});
    ASSERT_EQ(result.ErrorText(), "");
    Announce(result.program);
    EXPECT_THAT(Start(), HasSubstr("CL_VM_Error"));
    EXPECT_FALSE(CL_VM_Loaded());
    // A load that fails uses up the announcement just as a successful one does.
    EXPECT_EQ(cszc_progcrc.integer, -1);
}

TEST_F(ClientProgramTest, AnErrorUnloadsTheProgramAndTheNextLevelLoadsAgain)
{
    const std::string source = std::string(REQUIRED) + R"(
        builtin 5 nothing_here();
        fn CSZC_UpdateView(width: float, height: float) { nothing_here(); }
    )";
    // Declaring a builtin that the engine lacks does not hinder the load; the error comes when the
    // view update calls it.
    ASSERT_EQ(Load(source), "");
    std::string error;
    test::Printed([&] { error = test::HostErrorOf([] { CL_VM_UpdateView(); }); });
    EXPECT_THAT(error, HasSubstr("CL_VM_Error"));
    EXPECT_FALSE(CL_VM_Loaded());
    EXPECT_FALSE(CL_VM_UpdateView()) << "the engine draws its own view";
    EXPECT_EQ(cszc_progcrc.integer, -1);

    // The failed program took its announcement with it, so Load announces the same source afresh.
    ASSERT_EQ(Load(source), "");
    EXPECT_TRUE(CL_VM_Loaded());
}

TEST_F(ClientProgramTest, OffersInputAndCommandsAndTellsWhetherTheyWereTaken)
{
    ASSERT_EQ(Load(R"(
        fn CSZC_Init() {}
        fn CSZC_UpdateView(width: float, height: float) {}
        var last_released: float = -1;
        fn CSZC_InputEvent(released: float, key: float, character: float) -> float
        {
            last_released = released;
            return key == 'b';
        }
        fn CSZC_ConsoleCommand(line: string) -> float { tokenize(line); return argv(0) == "beacons"; }
    )"),
              "");
    // The engine passes whether the key is down, the program receives whether it was released, so
    // true arrives as 0. The global starts at -1, which makes the 0 proof that the function ran.
    EXPECT_TRUE(CL_VM_InputEvent(true, 'b', 'b'));
    EXPECT_EQ(Global("last_released"), 0);
    EXPECT_FALSE(CL_VM_InputEvent(false, 'c', 'c'));
    // A key that the program does not take has still been shown to it.
    EXPECT_EQ(Global("last_released"), 1);
    EXPECT_TRUE(CL_VM_ConsoleCommand("beacons list"));
    EXPECT_FALSE(CL_VM_ConsoleCommand("other"));
}

// Entity records of svc_cszcentities: a word with the server's entity number, then what the program reads.
std::vector<uint8_t> EntityMessage(std::initializer_list<std::pair<int, int>> records)
{
    std::vector<uint8_t> bytes;
    // The low byte goes first and the casts drop the rest: 5 becomes 05 00, and 0x8005, the
    // removal of entity 5, becomes 05 80.
    const auto word = [&](int value) {
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    };
    for (const auto& [number, payload] : records) {
        word(number);
        // A negative payload leaves the byte out, as a removal record is the number alone.
        if (payload >= 0)
            bytes.push_back(static_cast<uint8_t>(payload));
    }
    // The number 0 ends the records.
    word(0);
    return bytes;
}

TEST_F(ClientProgramTest, NetworkEntitiesAreCreatedUpdatedAndRemoved)
{
    ASSERT_EQ(Load(std::string(REQUIRED) + R"(
        field payload: float;
        var notes: string = "";
        fn Note(text: string) { notes = strzone(strcat(notes, text)); }
        fn CSZC_Ent_Update(is_new: float)
        {
            self.payload = ReadByte();
            Note(sprintf("%s%d:%d:%d ", is_new ? "new" : "upd", self.server_number, self.payload, num_for_edict(self)));
        }
        fn CSZC_Ent_Remove() { Note(sprintf("rm%d ", self.server_number)); remove(self); }
        builtin 512 num_for_edict(e: entity) -> float;
    )"),
              "");
    constexpr int REMOVE = 0x8000;
    // Entity 5 is made as edict 1 and updated there, and 7 becomes edict 2. The first removal
    // calls the program; the second finds no such entity and leaves no note. When 5 comes back it
    // is new again and gets edict 3, not its old number.
    const std::vector<uint8_t> bytes =
        EntityMessage({{5, 10}, {5, 11}, {7, 12}, {REMOVE | 5, -1}, {REMOVE | 5, -1}, {5, 13}});
    msg_reader_t message = MSG_BeginReading(bytes);
    CSZC_ReadEntities(message);
    EXPECT_EQ(Text("notes"), "new5:10:1 upd5:11:1 new7:12:2 rm5 new5:13:3 ");
    EXPECT_TRUE(message.at_end());
    EXPECT_FALSE(message.badread);

    // A message cut short ends the records without running anything for the cut one.
    const std::vector<uint8_t> cut = {9, 0};
    msg_reader_t short_message = MSG_BeginReading(cut);
    CSZC_ReadEntities(short_message);
    // The number 9 is complete, so the update runs and its ReadByte, already past the end, gives
    // -1. The next number is what is lacking, and that ends the loop.
    EXPECT_THAT(Text("notes"), HasSubstr("new9:-1:"));
}

TEST_F(ClientProgramTest, ServerPrintsReachTheProgramAsWholeLines)
{
    ASSERT_EQ(Load(std::string(REQUIRED) + R"(
        var calls: float;
        var last: string;
        fn CSZC_Parse_Print(text: string) { calls++; last = strzone(text); }
    )"),
              "");
    CL_VM_Parse_Print("a");
    CL_VM_Parse_Print("b");
    // Two pieces without a line end are held back; the third brings the newline and all go out in
    // a single call.
    EXPECT_EQ(Global("calls"), 0);
    CL_VM_Parse_Print("c\n");
    EXPECT_EQ(Global("calls"), 1);
    EXPECT_EQ(Text("last"), "abc\n");

    // What would overflow the pending text is kept for the next line, and the pending text goes out first.
    const std::string long_text(10000, 'x');
    CL_VM_Parse_Print(long_text);
    CL_VM_Parse_Print(long_text);
    // The second text does not fit behind the first, so the first 10,000 characters go out without
    // a newline. The newline then completes the second: 10,001 characters, not 20,001.
    EXPECT_EQ(Global("calls"), 2);
    EXPECT_EQ(Text("last").size(), long_text.size());
    CL_VM_Parse_Print("\n");
    EXPECT_EQ(Global("calls"), 3);
    EXPECT_EQ(Text("last"), long_text + "\n");
}

TEST_F(ClientProgramTest, GlobalHooksWriteOnlyWhatTheProgramHas)
{
    ASSERT_EQ(Load(REQUIRED), "");
    CL_VM_UpdateDmgGlobals(12, 3, {1, 2, 3});
    CL_VM_UpdateNetworkTimes(5.5, 5.25);
    CL_VM_UpdateIntermissionState(2);
    CL_VM_UpdateShowingScoresState(true);
    EXPECT_EQ(Global("dmg_take"), 12);
    EXPECT_EQ(Global<vec3_t>("dmg_origin"), (vec3_t{1, 2, 3}));
    // The difference of the two times, 5.5 - 5.25. Both are exact in binary, so an exact
    // comparison holds.
    EXPECT_EQ(Global("serverdeltatime"), 0.25f);
    EXPECT_EQ(Global("intermission"), 2);
    EXPECT_EQ(Global("sb_showscores"), 1);
}

} // namespace

namespace {

TEST_F(ClientProgramTest, StatBuiltinsReadBitsAndText)
{
    ASSERT_EQ(Load(R"(
        var bits, whole, negative, one_bit: float;
        var text: string;
        fn Read()
        {
            bits = getstati(0, 4, 8);
            whole = getstati(0, 4, 32);
            one_bit = getstati(0, 2);
            negative = getstati(1);
            text = strzone(getstats(2));
        }
    )"),
              "");
    // 4660 is 0x1234. Eight bits from bit 4 on are (0x1234 >> 4) & 0xFF = 0x23 = 35, and bit 2
    // alone is 1. A width of 32 gives the whole value, whatever the first bit.
    cl.stats[0] = 4660;
    cl.stats[1] = -1;
    // A stat carries text four characters at a time, the first in the lowest byte; the zero bytes
    // above the 'i' end the string.
    cl.stats[2] = 'h' | 'i' << 8;
    {
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        PRVM_Call(PRVM_ED_FindFunctionNumber("Read"), "Read is missing");
    }
    EXPECT_EQ(Global("bits"), 35);
    EXPECT_EQ(Global("whole"), 4660);
    EXPECT_EQ(Global("one_bit"), 1);
    EXPECT_EQ(Global("negative"), -1);
    EXPECT_EQ(Text("text"), "hi");
}

} // namespace

namespace {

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
    const auto run = [](const char* function) {
        return test::Printed([&] { PRVM_Call(PRVM_ED_FindFunctionNumber(function), "missing"); });
    };
    // A fan of n corners makes n - 2 triangles: 4 give 2, and of 65 only 64 are kept, which give
    // 62. BeginTwice has to come last, because it never ends its polygon and so leaves one open
    // for what follows.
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
        // Triangles pile up over the cases, so each is judged by the difference.
        const int before = VM_Polygons_TriangleCount();
        const std::string printed = run(c.function);
        EXPECT_EQ(VM_Polygons_TriangleCount() - before, c.triangles_added) << c.function;
        EXPECT_THAT(printed, HasSubstr(c.warning)) << c.function;
    }
    // The polygon that stayed open takes the next one's vertices too, and closes with five.
    EXPECT_THAT(run("Quad"), HasSubstr("called twice"));
    // 2 from the first quad, 62 from the capped polygon and 3 from the open one, whose single
    // vertex and the quad's four make five corners.
    EXPECT_EQ(VM_Polygons_TriangleCount(), 2 + 62 + 3);

    VM_Polygons_Clear();
    EXPECT_EQ(VM_Polygons_TriangleCount(), 0);
}

} // namespace

namespace {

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
    EXPECT_THAT(run("Themes"), HasSubstr("try initparticlespawner() with highter max_themes"));
    EXPECT_EQ(Global("verified"), 1);
    EXPECT_EQ(Global("first"), 1);
    EXPECT_EQ(Global("third"), 3);
    // Saved themes are numbered from 1. Asking for a single one still leaves room for three, so
    // the fourth save is the one that fails, with -1 and a warning instead of an error.
    EXPECT_EQ(Global("full"), -1);
    // The program set the type to 0 just before resetparticle, so the 2 and the values below are
    // the defaults that the reset brought back.
    EXPECT_EQ(Global("particle_type"), 2);
    EXPECT_EQ(Global<vec3_t>("particle_color1"), (vec3_t{128, 128, 128}));
    EXPECT_EQ(Global("particle_alphafade"), 2);
    EXPECT_EQ(Global("particle_staintex"), -1);

    // A value that spawnparticle is not expected to give, so the 0 below has to come from the
    // call.
    Global("made") = -1;
    run("SpawnUnknownType");
    EXPECT_EQ(Global("made"), 0);
    EXPECT_THAT(run("SpawnWithThemeZero"), HasSubstr("bad theme number 0"));
    EXPECT_EQ(Global("made"), 0);
}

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
    // The global starts at -1, so 0 shows that the refused call returned to the program instead of
    // stopping it.
    EXPECT_EQ(Global("made"), 0);
}

} // namespace

namespace {

// A floor of the program's own under the origin: a solid box 64 units wide whose top is at z 0.
constexpr const char* FLOOR = R"(
    var ground, crate: entity;
    fn MakeFloor()
    {
        ground = spawn();
        ground.solid = SOLID_BBOX;
        setorigin(ground, [0, 0, -8]);
        setsize(ground, [-32, -32, -8], [32, 32, 8]);
        crate = spawn();
        crate.solid = SOLID_BBOX;
        setorigin(crate, [0, 0, 100]);
        setsize(crate, [-4, -4, 0], [4, 4, 8]);
    }
)";

// Adds calls by name for tests on solid entities. Run gives back the printed text followed by the
// host error, if there was one, so a test can search for either without knowing which it will be,
// and an empty result means a quiet success.
class ClientWorldTest : public ClientProgramTest {
protected:
    std::string Run(const char* function)
    {
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        std::string error;
        const std::string printed = test::Printed(
            [&] { error = test::HostErrorOf([&] { PRVM_Call(PRVM_ED_FindFunctionNumber(function), "missing"); }); });
        return printed + error;
    }
    // The number of the edict that the global refers to; 0 is the world.
    int Entity(const char* name) { return Global<prvm_entity_t>(name).number; }
};

TEST_F(ClientWorldTest, DropToFloorStandsOnTheEntityThatItHits)
{
    ASSERT_EQ(Load(std::string(FLOOR) + R"(
        var dropped, far_drop: float;
        fn Drop()
        {
            MakeFloor();
            self = crate;
            dropped = droptofloor();
            setorigin(crate, [1000, 0, 100]);
            far_drop = droptofloor();
        }
    )"),
              "");
    Run("Drop");
    EXPECT_EQ(Global("dropped"), 1);
    EXPECT_EQ(Global("far_drop"), 0);
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    const prvm_edict_t& crate = prog->edicts[Entity("crate")];
    EXPECT_EQ(crate[cl_field.origin], (vec3_t{1000, 0, 100})) << "nothing below: left where it was";
    EXPECT_TRUE(SaturateToInt(crate[cl_field.flags]) & 512);
    // The ground is from the first drop. At x = 1000 the crate is far beyond the floor, which ends
    // at 32, so the second drop hits nothing and sets no new ground.
    EXPECT_EQ(crate[prog->field.groundentity].number, Entity("ground"));
}

TEST_F(ClientWorldTest, WalkingNeedsGroundOrFlightAndFindRadiusChainsFromTheTop)
{
    ASSERT_EQ(Load(std::string(FLOOR) + R"(
        var walked, flown: float;
        var flown_to: vector;
        var found: entity;
        fn Walk()
        {
            MakeFloor();
            self = crate;
            walked = walkmove(0, 8);
            crate.flags = FL_FLY;
            crate.enemy = ground;
            flown = walkmove(0, 8);
            flown_to = crate.origin;
            setorigin(crate, [0, 0, 0]);
            found = findradius([0, 0, 0], 20);
        }
    )"),
              "");
    EXPECT_EQ(Run("Walk"), "");
    EXPECT_EQ(Global("walked"), 0) << "neither on ground, flying nor swimming";
    // A flier far above its enemy also sinks a little.
    EXPECT_EQ(Global("flown"), 1);
    // From (0, 0, 100), 8 units along yaw 0 lead to x = 8, and the flier sinks 8 towards its enemy
    // at z = -8. An x of 8 also shows that the refused walk before it did not move the crate.
    EXPECT_EQ(Global<vec3_t>("flown_to"), (vec3_t{8, 0, 92}));
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    // Both are within reach; the higher number leads, and the chain ends at the world.
    EXPECT_EQ(Entity("found"), Entity("crate"));
    EXPECT_EQ(prog->edicts[Entity("crate")][prog->field.chain].number, Entity("ground"));
    EXPECT_EQ(prog->edicts[Entity("ground")][prog->field.chain].number, 0);
}

TEST_F(ClientWorldTest, RefusedUsesOfEntitiesAndModels)
{
    ASSERT_EQ(Load(std::string(FLOOR) + R"(
        fn WorldOrigin() { setorigin(world, [1, 2, 3]); }
        fn Unknown() { MakeFloor(); setmodel(crate, "progs/none.mdl"); }
        fn Style() { lightstyle(3, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrs"); }
        fn BadStyle() { lightstyle(256, "a"); }
        fn Backwards() { setsize(spawn(), [1, 1, 1], [0, 0, 0]); }
    )"),
              "");
    const struct {
        const char* function;
        const char* message;
    } cases[] = {
        {"WorldOrigin", "setorigin: can not modify world entity"},
        {"Unknown", "setmodel: model 'progs/none.mdl' not precached"},
        {"BadStyle", "VM_CL_lightstyle >= MAX_LIGHTSTYLES"},
        {"Style", ""},
    };
    for (const auto& c : cases)
        EXPECT_THAT(Run(c.function), HasSubstr(c.message)) << c.function;
    {
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        // MakeFloor had given the crate a box up to (4, 4, 8), so the zero comes from the failed
        // setmodel.
        EXPECT_EQ(prog->edicts[Entity("crate")][cl_field.maxs], (vec3_t{})) << "an unknown model leaves no box";
        EXPECT_EQ(prog->world()[cl_field.origin], (vec3_t{}));
    }
    // The style given is 71 characters long; the first 63 are kept.
    EXPECT_EQ(cl.lightstyle[3].size(), 63u);

    // This has to come last, since the error unloads the program and with it the globals that the
    // checks above read.
    EXPECT_THAT(Run("Backwards"), HasSubstr("SetMinMaxSize: backwards mins/maxs"));
    EXPECT_FALSE(CL_VM_Loaded()) << "a program error unloads the program";
}

} // namespace

namespace {

// Builtins that share their code still complain in their own names.
TEST_F(ClientProgramTest, ArgumentCountErrorsNameTheBuiltin)
{
    const struct {
        int number;
        const char* message;
    } cases[] = {
        {419, "VM_CL_te_spike wrong parameter count 0 (1 expected ) !"},
        {421, "VM_CL_te_explosion wrong parameter count 0 (1 expected ) !"},
        {428, "VM_CL_te_lightning1 wrong parameter count 0 (3 expected ) !"},
        {240, "VM_SV_checkpvs wrong parameter count 0 (2 expected ) !"},
        {16, "VM_CL_traceline wrong parameter count 0 (4 expected ) !"},
    };
    for (const auto& c : cases) {
        // The builtin is declared by its number with open arguments, so the compiler accepts a
        // call without any and the engine's own count check gets to see it. The error unloads the
        // program, so each case loads a new one.
        ASSERT_EQ(Load(COM_Format("builtin %d any(...);\nfn Call() { any(); }\n", c.number)), "");
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        std::string error;
        test::Printed(
            [&] { error = test::HostErrorOf([] { PRVM_Call(PRVM_ED_FindFunctionNumber("Call"), "missing"); }); });
        EXPECT_THAT(error, HasSubstr(c.message)) << c.number;
        EXPECT_FALSE(CL_VM_Loaded());
    }
}

} // namespace

namespace {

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
    vid.width = 640;
    vid.height = 480;
    // With the console as large as the window, the program's screen units are pixels, and the
    // numbers below need no scaling.
    vid_conwidth.integer = 640;
    vid_conheight.integer = 480;
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    const std::string printed = test::Printed([] { PRVM_Call(PRVM_ED_FindFunctionNumber("View"), "missing"); });
    EXPECT_THAT(printed, HasSubstr("unknown parm -1"));
    EXPECT_EQ(Global("known_fov"), 1);
    EXPECT_EQ(Global("unknown_low"), 0);
    EXPECT_EQ(Global("unknown_high"), 0);
    // 7.9 counts as property 7, which takes the view's corner (10, 20) and its size 300 x 200 in a
    // single call.
    EXPECT_EQ(Global("truncated"), 1);
    const render_view_t& view = r_refresh.view;
    // The frustum is kept as the tangent of half the field of view: 90 degrees give tan 45 = 1.
    EXPECT_FLOAT_EQ(view.frustum_x, 1);
    EXPECT_FLOAT_EQ(view.frustum_y, 1);
    EXPECT_EQ(view.x, 10);
    EXPECT_EQ(view.width, 300);

    // Looking along +y from (100, 0, 50), a point 64 ahead is in the middle of the view rectangle.
    const vec3_t screen = Global<vec3_t>("screen");
    EXPECT_NEAR(screen.x, 10 + 150, 1e-3);
    EXPECT_NEAR(screen.y, 20 + 100, 1e-3);
    EXPECT_NEAR(screen.z, 64, 1e-3);
    // 10 units to its left is 150 * 10 / 64 pixels to the left on the screen.
    EXPECT_NEAR(Global<vec3_t>("left").x, 160 - 150 * 10.0 / 64, 1e-3);
    // The depth that project leaves in z is what lets unproject find the one point on the line of
    // sight, so the round trip ends where it began.
    const vec3_t back = Global<vec3_t>("back");
    EXPECT_NEAR(back.x, 100, 1e-3);
    EXPECT_NEAR(back.y, 64, 1e-3);
    EXPECT_NEAR(back.z, 50, 1e-3);
}

} // namespace
