#include "compiler/compile.h"
#include "core/bytes.h"
#include "core/cmd.h"
#include "core/hooks.h"
#include "core/host_state.h"
#include "core/memory.h"
#include "core/scope.h"
#include "core/system.h"
#include "fs/gamedir.h"
#include "fs/search.h"
#include "net/http/downloads.h"
#include "progs/csprogs_fixture.h"
#include "support/console.h"
#include "support/downloads.h"
#include "support/http_server.h"
#include "support/paths.h"
#include "writers/archives.h"

#include <functional>
#include <optional>

using testing::HasSubstr;
using testing::Not;

namespace {

TEST_F(ClientProgramTest, LoadsTheAnnouncedProgramAndConsumesTheAnnouncement)
{
    std::string printed;
    ASSERT_EQ(Load(R"(
        var seen_time: float;
        fn CSZC_Init() { print("started on '", mapname, "'\n"); registercmd("beacons"); seen_time = time; }
    )",
                   &printed),
              "");
    EXPECT_THAT(printed, HasSubstr("started on ''"));
    EXPECT_TRUE(CL_VM_Loaded());
    EXPECT_EQ(prog, nullptr) << "the machine that was current is current again";
    EXPECT_EQ(cszc_progcrc.integer, -1);
    EXPECT_EQ(cszc_progsize.integer, -1);
    EXPECT_FALSE(cl.draw_engine_sbar);
    EXPECT_FALSE(cl.draw_crosshair);

    // A level whose server requires nothing loads nothing.
    CL_VM_ShutDown();
    EXPECT_FALSE(CL_VM_Loaded());
    std::string nothing;
    EXPECT_EQ(Start(&nothing), "");
    EXPECT_EQ(nothing, "");
    EXPECT_FALSE(CL_VM_Loaded());
}

TEST_F(ClientProgramTest, OnlyTheServerSetsTheReadOnlyAnnouncement)
{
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
    const std::vector<uint8_t> program = CompileClientProgram("");
    game.write_bytes("csprogs.dat", program);
    Stuff(COM_Format("cszc_progsize %zu\n", program.size()));
    Stuff("cszc_progcrc 1234\n");
    std::string printed;
    Start(&printed);
    EXPECT_THAT(printed, HasSubstr("is not the same version as the server"));
    EXPECT_FALSE(CL_VM_Loaded());

    // Without a size only the checksum is compared.
    Stuff(COM_Format("cszc_progcrc %i\n", CRC_Block(program)));
    EXPECT_EQ(Start(&printed), "");
    EXPECT_TRUE(CL_VM_Loaded());
    CL_VM_ShutDown();

    Stuff("cszc_progcrc 1\n");
    Stuff("cszc_progname missing.dat\n");
    Start(&printed);
    EXPECT_THAT(printed, HasSubstr("server requires CSZC, but \"missing.dat\" wasn't found"));
    Stuff("cszc_progname csprogs.dat\n");
}

// A demo plays on with the program it finds, and the line that says it loaded names that program's checksum.
TEST_F(ClientProgramTest, ADemoRunsAProgramOfAnotherVersionAfterAWarning)
{
    const std::vector<uint8_t> program = CompileClientProgram("");
    const int crc = CRC_Block(program);
    game.write_bytes("csprogs.dat", program);
    Stuff(COM_Format("cszc_progsize %zu\n", program.size()));
    Stuff(COM_Format("cszc_progcrc %i\n", crc == 1234 ? 4321 : 1234));
    const scoped_value_t playing(cl_static.demo_playing, true);
    const scoped_value_t verbose(developer.integer, 1);
    std::string printed;
    EXPECT_EQ(Start(&printed), "");
    EXPECT_THAT(printed, HasSubstr("is not the same version as the demo was recorded with"));
    EXPECT_THAT(printed, HasSubstr(COM_Format("loaded (crc=%i, size=%zu)", crc, program.size())));
    EXPECT_TRUE(CL_VM_Loaded());
}

TEST_F(ClientProgramTest, PrefersTheDownloadedCopyOfThatVersion)
{
    const std::vector<uint8_t> downloaded = CompileClientProgram("var from_download = 1;");
    Announce(CompileClientProgram(""));
    game.write_bytes(COM_Format("dlcache/csprogs.dat.%zu.%i", downloaded.size(), CRC_Block(downloaded)), downloaded);
    Stuff(COM_Format("cszc_progsize %zu\n", downloaded.size()));
    Stuff(COM_Format("cszc_progcrc %i\n", CRC_Block(downloaded)));
    EXPECT_EQ(Start(), "");
    ASSERT_TRUE(CL_VM_Loaded());
    EXPECT_EQ(Global("from_download"), 1);

    // A server that gives no size asks for the checksum alone; the copy is still kept under its size.
    CL_VM_ShutDown();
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
    EXPECT_EQ(cszc_progcrc.integer, -1);
}

TEST_F(ClientProgramTest, AnErrorUnloadsTheProgramAndTheNextLevelLoadsAgain)
{
    const std::string source = R"(
        builtin 5 nothing_here();
        fn CSZC_UpdateView(width: float, height: float) { nothing_here(); }
    )";
    ASSERT_EQ(Load(source), "");
    std::string error;
    test::Printed([&] { error = test::HostErrorOf([] { CL_VM_UpdateView(); }); });
    EXPECT_THAT(error, HasSubstr("CL_VM_Error"));
    EXPECT_FALSE(CL_VM_Loaded());
    EXPECT_FALSE(CL_VM_UpdateView()) << "the engine draws its own view";
    EXPECT_EQ(cszc_progcrc.integer, -1);

    ASSERT_EQ(Load(source), "");
    EXPECT_TRUE(CL_VM_Loaded());
}

// Whichever entry fails, the program is not run again until the next level starts it afresh: no hook of the engine's
// and no cl_cmd line reaches it, though its state is kept for a look.
TEST_F(ClientProgramTest, AProgramGivenUpAfterAnErrorIsNotRunAgain)
{
    const scoped_value_t offered(core_hooks.client_program_command, CL_VM_ConsoleCommand);
    const auto temp_entity = [] {
        msg_reader_t message = MSG_BeginReading(AsBytes(std::string_view("\x01")));
        return CL_VM_Parse_TempEntity(message);
    };
    const struct {
        const char* failing;
        std::function<void()> run;
    } cases[] = {
        {"init", [] {}},
        {"view", [] { CL_VM_UpdateView(); }},
        {"input", [] { CL_VM_InputEvent(true, 'b', 'b'); }},
        {"tempentity", [&] { temp_entity(); }},
        {"command", [] { test::Console("hfail_command now"); }},
    };
    for (const auto& c : cases) {
        std::string error = Load(COM_Format(R"(
            var failed = false;
            fn Enter(hook: string) -> float
            {
                if failed {
                    print("ran after its error: ", hook, "\n");
                } else if hook == "%s" {
                    failed = true;
                    error("failing in ", hook);
                }
                return true;
            }
            fn CSZC_Init() { registercmd("hfail_command"); Enter("init"); }
            fn CSZC_UpdateView(width: float, height: float) { Enter("view"); }
            fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return Enter("input"); }
            fn CSZC_ConsoleCommand(line: string) -> float { return Enter("command"); }
            fn CSZC_Parse_TempEntity() -> float { return Enter("tempentity"); }
            fn CSZC_Parse_Print(text: string) { Enter("print"); }
            fn CSZC_Parse_CenterPrint(text: string) { Enter("centerprint"); }
            fn CSZC_Event_Sound(entity_number: float, channel: float, name: string, volume: float, attenuation: float,
                                origin: vector) -> float { return Enter("sound"); }
            fn GameCommand(line: string) { Enter("GameCommand"); }
        )",
                                            c.failing));
        if (error.empty())
            test::Printed([&] { error = test::HostErrorOf(c.run); });
        EXPECT_THAT(error, HasSubstr("failing in " + std::string(c.failing))) << c.failing;
        ASSERT_FALSE(CL_VM_Loaded()) << c.failing;

        const std::string printed = test::Printed([&] {
            EXPECT_FALSE(CL_VM_UpdateView());
            EXPECT_FALSE(CL_VM_InputEvent(true, 'b', 'b'));
            EXPECT_FALSE(temp_entity());
            EXPECT_FALSE(CL_VM_ConsoleCommand("hfail_command"));
            EXPECT_FALSE(CL_VM_Event_Sound(0, 0, 1, {}, 1, 1));
            CL_VM_Parse_Print("to the console\n");
            CL_VM_Parse_CenterPrint("to the centre");
        });
        EXPECT_THAT(printed, Not(HasSubstr("ran after its error"))) << c.failing;
        EXPECT_EQ(test::Console("cl_cmd again"), "client program stopped after an error.\n") << c.failing;
        EXPECT_TRUE(PRVM_ProgLoaded(PRVM_CLIENTPROG)) << "kept for a look: " << c.failing;
    }

    // The next level's program takes the lines again.
    ASSERT_EQ(Load(R"(fn GameCommand(line: string) { print("game command ", line, "\n"); })"), "");
    EXPECT_THAT(test::Console("cl_cmd again"), testing::EndsWith("game command again\n"));
}

// A page that a program asked for before its error arrives after it, and finds it stopped.
TEST_F(ClientProgramTest, APageArrivingAfterTheProgramsErrorIsNotHandedToIt)
{
    test::StartDownloadsOverLoopback();
    test::http_server_t http;
    http.body = "page";
    const std::string source = COM_Format(R"(
        fn Ask() { uri_get("%s", 7); }
        var failing = false;
        fn CSZC_UpdateView(width: float, height: float) { if failing { error("given up"); } }
        fn URI_Get_Callback(id: float, status: float, text: string) { print(sprintf("answer %%g %%s|", id, text)); }
    )",
                                          http.url("a").c_str());
    // The test's own page is on this machine, which only the player's own game may reach.
    const auto ask = [] {
        prvm_prog_list[PRVM_CLIENTPROG].local_network_refused = false;
        Run("Ask");
    };
    const auto fetch = [&] { return test::Printed([&] { test::FinishDownloads(http); }); };

    ASSERT_EQ(Load(source), "");
    ask();
    EXPECT_THAT(fetch(), HasSubstr("answer 7 page|")) << "a running program has its answer";

    ASSERT_EQ(Load(source), "");
    ask();
    Global("failing") = 1;
    test::Printed([] { EXPECT_THAT(test::HostErrorOf([] { CL_VM_UpdateView(); }), HasSubstr("given up")); });
    EXPECT_THAT(fetch(), Not(HasSubstr("answer")));
    Curl_Shutdown();
}

// Each page asked for holds its buffer until it comes; a server's program may not queue them without end.
TEST_F(ClientProgramTest, PagesAskedForAndNotYetComeAreBounded)
{
    ASSERT_EQ(Load(R"(
        var started = 0;
        fn Ask() { for var i = 0; i < 100; i++ { if uri_get("http://pages.invalid/a", i) { started++; } } }
        fn URI_Get_Callback(id: float, status: float, text: string) {}
    )"),
              "");
    Run("Ask");
    EXPECT_EQ(Global("started"), 64);
    Curl_CancelAll();
    Run("Ask");
    EXPECT_EQ(Global("started"), 128) << "the answers, aborted ones too, make room again";
    Curl_CancelAll();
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
    EXPECT_TRUE(CL_VM_InputEvent(true, 'b', 'b'));
    EXPECT_EQ(Global("last_released"), 0);
    EXPECT_FALSE(CL_VM_InputEvent(false, 'c', 'c'));
    EXPECT_EQ(Global("last_released"), 1);
    EXPECT_TRUE(CL_VM_ConsoleCommand("beacons list"));
    EXPECT_FALSE(CL_VM_ConsoleCommand("other"));
}

// A program registers its commands again on every level: only a name that is new takes a copy, which the command keeps.
TEST_F(ClientProgramTest, RegisteringACommandAgainOrACvarsNameKeepsNoCopy)
{
    test::Console("set hreg_var 1");
    ASSERT_EQ(Load(R"(
        fn CSZC_Init() {}
        fn Command() { registercmd("hreg_command"); }
        fn Variable() { registercmd("hreg_var"); }
    )"),
              "");
    Run("Command");
    EXPECT_TRUE(Cmd_Exists("hreg_command"));
    EXPECT_THAT(Run("Variable"), HasSubstr("Cmd_AddCommand: hreg_var already defined as a var"));
    EXPECT_FALSE(Cmd_Exists("hreg_var"));

    const size_t before = Mem_PoolSize(zonemempool);
    for (int i = 0; i < 10; i++) {
        Run("Command");
        Run("Variable");
    }
    EXPECT_EQ(Mem_PoolSize(zonemempool), before);
}

// The program may claim the game's commands, new or the engine's, but not those through which the player keeps his
// passwords, settings and way out, under any case; nor the player's aliases, made before or after its claim.
TEST_F(ClientProgramTest, ItTakesNoneOfThePlayersOwnCommandsNorHisAliases)
{
    const scoped_value_t offered(core_hooks.client_program_command, CL_VM_ConsoleCommand);
    ASSERT_EQ(Load(R"(
        fn Claim(name: string) { registercmd(name); }
        var taken = "";
        fn CSZC_ConsoleCommand(line: string) -> float { taken = strzone(line); return 1; }
    )"),
              "");
    test::Console("set hreg_ran 0");
    test::Console("alias hreg_before \"set hreg_ran before\"");
    const struct {
        const char *claimed, *line;
        bool taken;
        const char* ran;
    } cases[] = {
        {"hreg_scores", "hreg_scores 1", true, "0"},
        {"echo", "echo hi", true, "0"},
        {"rcon", "rcon status", false, "0"},
        {"PZRcon", "pzrcon status", false, "0"},
        {"in_unbind", "in_unbind 1 w", false, "0"},
        {"SET", "set hreg_ran set", false, "set"},
        {"SetA", "seta hreg_ran seta", false, "seta"},
        {"hreg_before", "hreg_before", false, "before"},
        {"hreg_after", "alias hreg_after \"set hreg_ran after\"; hreg_after", false, "after"},
    };
    for (const auto& c : cases) {
        Run("Claim", c.claimed);
        Global<prvm_string_t>("taken") = {};
        test::Console(c.line);
        EXPECT_EQ(Text("taken") != "", c.taken) << c.claimed << ": " << Text("taken");
        EXPECT_EQ(Cvar_VariableString("hreg_ran"), c.ran) << c.claimed;
        test::Console("set hreg_ran 0");
    }
}

// Its cvars are its server's, as if made with that server's lines: unsaved, and only so many in a run.
TEST_F(ClientProgramTest, ItsCvarsAreMadeAsTheServersLinesMakeThem)
{
    ASSERT_EQ(Load(R"(
        var made: float;
        fn Saved() { made = registercvar("hreg_saved", "server", 1); }
        fn Many()
        {
            made = 0;
            while made < 5000 && registercvar(strcat("hreg_many", ftos(made)), "1") { made = made + 1; }
        }
    )"),
              "");
    Run("Saved");
    EXPECT_EQ(Global("made"), 1);
    EXPECT_EQ(Cvar_VariableString("hreg_saved"), "server");
    EXPECT_THAT(Cvar_WriteVariables(), Not(HasSubstr("hreg_saved")));
    EXPECT_THAT(Run("Many"), HasSubstr("servers' lines may make no more than"));
    EXPECT_LT(Global("made"), 5000);
}

// Its autocvar globals make their cvars under the same cap, which a server handing out a new program at each connect
// would otherwise pass by thousands each time. The globals of cvars that exist are still bound to them.
TEST_F(ClientProgramTest, ItsAutocvarsMakeCvarsAsTheServersLinesMakeThem)
{
    Cvar_Get("hauto_players", "7", 0);
    std::string source = "var autocvar_hauto_players = 1;\n";
    for (int i = 0; i < 5000; i++)
        source += COM_Format("var autocvar_hauto_many%d = 1;\n", i);
    std::string printed;
    ASSERT_EQ(Load(source, &printed), "");
    EXPECT_THAT(printed, HasSubstr("PRVM_LoadProgs: hauto_many4999 not made: servers' lines may make no more than"));
    EXPECT_EQ(Cvar_FindVar("hauto_many4999"), nullptr);
    EXPECT_EQ(Global("autocvar_hauto_many4999"), 1);
    EXPECT_EQ(Global("autocvar_hauto_players"), 7);
}

// Entity records of svc_cszcentities: a word with the server's entity number, then what the program reads.
std::vector<uint8_t> EntityMessage(std::initializer_list<std::pair<int, int>> records)
{
    std::vector<uint8_t> bytes;
    const auto word = [&](int value) {
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    };
    for (const auto& [number, payload] : records) {
        word(number);
        if (payload >= 0)
            bytes.push_back(static_cast<uint8_t>(payload));
    }
    word(0);
    return bytes;
}

TEST_F(ClientProgramTest, NetworkEntitiesAreCreatedUpdatedAndRemoved)
{
    ASSERT_EQ(Load(R"(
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
    EXPECT_THAT(Text("notes"), HasSubstr("new9:-1:"));
}

// With a spawn function the program makes the entity, or refuses it by giving the world: then each record of that
// number is new, with `self` the world.
TEST_F(ClientProgramTest, TheSpawnFunctionMakesOrRefusesEachNetworkEntity)
{
    ASSERT_EQ(Load(R"(
        var notes: string = "";
        fn Note(text: string) { notes = strzone(strcat(notes, text)); }
        fn CSZC_Ent_Spawn(number: float) -> entity
        {
            Note(sprintf("sp%d:%d ", number, num_for_edict(self)));
            if (number & 1) { return null; }
            var made = spawn();
            made.server_number = number;
            return made;
        }
        fn CSZC_Ent_Update(is_new: float)
        {
            Note(sprintf("%s%d:%d:%d ", is_new ? "new" : "upd", self.server_number, ReadByte(), num_for_edict(self)));
        }
        builtin 512 num_for_edict(e: entity) -> float;
    )"),
              "");
    const std::vector<uint8_t> bytes = EntityMessage({{4, 10}, {4, 11}, {5, 12}, {5, 13}});
    msg_reader_t message = MSG_BeginReading(bytes);
    CSZC_ReadEntities(message);
    EXPECT_EQ(Text("notes"), "sp4:0 new4:10:1 upd4:11:1 sp5:0 new0:12:0 sp5:0 new0:13:0 ");
    EXPECT_EQ(cl_program.entity_map[4], 1);
    EXPECT_EQ(cl_program.entity_map[5], 0);
}

// The program may free a network entity itself; the server's next records for that number must not reach whatever
// entity has taken the freed slot since.
TEST_F(ClientProgramTest, AnEntityTheProgramFreesNoLongerStandsForItsServerEntity)
{
    constexpr int REMOVE = 0x8000;
    const struct {
        std::initializer_list<std::pair<int, int>> records;
        const char* notes;
    } cases[] = {
        {{{5, 11}}, "new5:10:1 new5:11:2 "},
        {{{REMOVE | 5, -1}, {5, 11}}, "new5:10:1 new5:11:2 "},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Load(R"(
            field payload: float;
            var notes: string = "";
            fn Note(text: string) { notes = strzone(strcat(notes, text)); }
            var held: entity;
            var stranger: entity;
            fn CSZC_Ent_Update(is_new: float)
            {
                self.payload = ReadByte();
                held = self;
                Note(sprintf("%s%d:%d:%d ", is_new ? "new" : "upd", self.server_number, self.payload,
                             num_for_edict(self)));
            }
            fn CSZC_Ent_Remove() { Note(sprintf("rm%d:%d ", self.server_number, num_for_edict(self))); remove(self); }
            fn Drop() { remove(held); }
            fn Reuse() { stranger = spawn(); stranger.payload = 99; }
            builtin 512 num_for_edict(e: entity) -> float;
        )"),
                  "");
        const auto read = [](std::initializer_list<std::pair<int, int>> records) {
            const std::vector<uint8_t> bytes = EntityMessage(records);
            msg_reader_t message = MSG_BeginReading(bytes);
            CSZC_ReadEntities(message);
        };
        read({{5, 10}});
        EXPECT_EQ(Run("Drop"), "");
        // Long enough for the freed slot to be taken again.
        const scoped_value_t later(host_realtime, host_realtime + 5);
        EXPECT_EQ(Run("Reuse"), "");
        ASSERT_EQ(Global<prvm_entity_t>("stranger").number, 1);

        read(c.records);
        EXPECT_EQ(Text("notes"), c.notes);
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        const prvm_edict_t& stranger = PRVM_EDICT_NUM(1);
        EXPECT_FALSE(stranger.free) << c.notes;
        EXPECT_EQ(stranger[prvm_field_t<float>{PRVM_ED_FindFieldOffset("payload")}], 99) << c.notes;
    }
}

TEST_F(ClientProgramTest, ServerPrintsReachTheProgramAsWholeLines)
{
    ASSERT_EQ(Load(R"(
        var calls: float;
        var last: string;
        fn CSZC_Parse_Print(text: string) { calls++; last = strzone(text); }
    )"),
              "");
    CL_VM_Parse_Print("a");
    CL_VM_Parse_Print("b");
    EXPECT_EQ(Global("calls"), 0);
    CL_VM_Parse_Print("c\n");
    EXPECT_EQ(Global("calls"), 1);
    EXPECT_EQ(Text("last"), "abc\n");

    // What would overflow the pending text is kept for the next line, and the pending text goes out first.
    const std::string long_text(10000, 'x');
    CL_VM_Parse_Print(long_text);
    CL_VM_Parse_Print(long_text);
    EXPECT_EQ(Global("calls"), 2);
    EXPECT_EQ(Text("last").size(), long_text.size());
    CL_VM_Parse_Print("\n");
    EXPECT_EQ(Global("calls"), 3);
    EXPECT_EQ(Text("last"), long_text + "\n");
}

// The program comes from the server: what it queues runs as the server's, the stuffed text it passes on too.
TEST_F(ClientProgramTest, ItRunsAsTheServerWithoutThePlayersSecrets)
{
    ASSERT_EQ(Load(R"(
        fn CSZC_Parse_StuffCmd(text: string) { localcmd(text); }
        fn Redirect() { cvar_set("log_dest_udp", "10.0.0.1:1"); }
        fn Relocate() { cvar_set("fs_gamedir", "elsewhere"); }
        var sink = "10.0.0.1:1";
        fn Tune() { cvar_set("tuned", "2"); }
        var opened: float;
        fn Opens(name: string) { opened = fopen(name, 0); if (opened >= 0) { fclose(opened); } }
        var loaded: float;
        fn Loads(name: string) { loaded = loadfromfile(name); }
    )"),
              "");
    const std::optional<cmd_owner_t>& owner = test::WhoseLine();
    Stuff("whose_line\n");
    test::Printed(Cbuf_Execute);
    EXPECT_EQ(owner, cmd_owner_t::remote_server);
    test::Console("whose_line");
    EXPECT_EQ(owner, cmd_owner_t::player);

    EXPECT_THAT(Run("Redirect"), HasSubstr("log_dest_udp is not for"));
    EXPECT_EQ(Cvar_VariableString("log_dest_udp"), "");
    const std::string gamedir(fs_gamedir.string);
    EXPECT_THAT(Run("Relocate"), HasSubstr("fs_gamedir is read-only"));
    EXPECT_EQ(fs_gamedir.string, gamedir);
    Stuff("prvm_globalget client sink log_dest_udp\n");
    EXPECT_THAT(test::Printed(Cbuf_Execute), HasSubstr("prvm_globalget: log_dest_udp is not for the server to set"));
    EXPECT_EQ(Cvar_VariableString("log_dest_udp"), "");
    // What it sets holds for the run; config.cfg keeps the player's value.
    static cvar_t tuned{CVAR_SAVE, "tuned", "0", ""};
    Cvar_RegisterVariable(tuned);
    test::Console("tuned 1");
    Run("Tune");
    EXPECT_EQ(tuned.string, "2");
    EXPECT_THAT(Cvar_WriteVariables(), HasSubstr("\"tuned\" \"1\""));

    // Nor does it read the player's scripts, the console's history, the addresses of players or saved games (as files
    // or as entities), though it reads the game's other files and its own under data/.
    const struct {
        const char *path, *name;
        bool opens, loads;
    } files[] = {{"autoexec.cfg", "autoexec.cfg", false, false},
                 {"server.rc", "server.rc", false, false},
                 {"grimhollow_history.txt", "grimhollow_history.txt", false, false},
                 {"grimhollow_iplog.txt", "grimhollow_iplog.txt", false, false},
                 {"s0.sav", "s0.sav", false, false},
                 {"crash-server.dmp", "crash-server.dmp", false, false},
                 {"notes.txt", "notes.txt", true, true},
                 {"data/own.cfg", "own.cfg", true, false}};
    for (const auto& file : files) {
        game.write(file.path, "{ \"rcon_password\" \"secret\" }\n");
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        PRVM_Call(PRVM_ED_FindFunctionNumber("Opens"), "missing", std::string_view(file.name));
        EXPECT_EQ(Global("opened") >= 0, file.opens) << file.path;
        PRVM_Call(PRVM_ED_FindFunctionNumber("Loads"), "missing", std::string_view(file.path));
        EXPECT_EQ(Global("loaded") == 0, file.loads) << file.path;
    }
}

// A server may fetch into the download cache from the player's own network; its program reads the packs that came
// that way through what they hold, but no loose file there, under any name that the file system would take for it.
TEST_F(ClientProgramTest, ARemoteServersProgramReadsNoLooseFileOfTheDownloadCache)
{
    ASSERT_EQ(Load(R"(
        var opened: float;
        fn Opens(name: string) { opened = fopen(name, 0); if (opened >= 0) { fclose(opened); } }
        var loaded: float;
        fn Loads(name: string) { loaded = loadfromfile(name); }
        var listed: float;
        fn Lists(pattern: string)
        {
            var search = search_begin(pattern, 0, 1);
            listed = search >= 0 ? search_getsize(search) : 0;
            if (search >= 0) { search_end(search); }
        }
    )"),
              "");
    const std::string page = "{ \"page\" \"router secret\" }\n";
    game.write("dlcache/fetched", page);
    game.write("DLCache/Other.txt", page);
    game.write_bytes("dlcache/server.pk3", tools::WritePk3({{"maps/info.txt", tools::ToBytes(page)}}));
    ASSERT_EQ(FS_AddDownloadedPack("dlcache/server.pk3"), fs_addpack_t::added);
    game.write("data/dlcache/own", page);

    const auto reads = [](const char* name) {
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        PRVM_Call(PRVM_ED_FindFunctionNumber("Opens"), "missing", std::string_view(name));
        PRVM_Call(PRVM_ED_FindFunctionNumber("Loads"), "missing", std::string_view(name));
        return std::pair(Global("opened") >= 0, Global("loaded") == 0);
    };
    const auto opens = [](const char* name) {
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        PRVM_Call(PRVM_ED_FindFunctionNumber("Opens"), "missing", std::string_view(name));
        return Global("opened") >= 0;
    };
    const auto lists = [](const char* pattern) {
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        PRVM_Call(PRVM_ED_FindFunctionNumber("Lists"), "missing", std::string_view(pattern));
        return Global("listed");
    };
    const std::pair neither(false, false), both(true, true);

    EXPECT_EQ(reads("dlcache/fetched"), neither);
    EXPECT_EQ(reads("DLCache/Other.txt"), neither);
    EXPECT_FALSE(opens("dlcache/server.pk3"));
    EXPECT_EQ(reads("maps/info.txt"), both);
    EXPECT_EQ(reads("dlcache/own"), std::pair(true, false)) << "its own data/dlcache/ is no cache";
    EXPECT_EQ(lists("dlcache/*"), 0);
    EXPECT_EQ(lists("DLCache/*"), 0);
    EXPECT_EQ(lists("*/*"), 2) << "maps/info.txt and data/dlcache";
    EXPECT_EQ(lists("data/dlcache/*"), 1);

    // The program of the player's own game reads them all.
    prvm_prog_list[PRVM_CLIENTPROG].local_network_refused = false;
    EXPECT_EQ(reads("dlcache/fetched"), both);
    EXPECT_EQ(reads("DLCache/Other.txt"), both);
    EXPECT_TRUE(opens("dlcache/server.pk3"));
    EXPECT_EQ(lists("dlcache/*"), 2);
}

TEST_F(ClientProgramTest, GlobalHooksWriteOnlyWhatTheProgramHas)
{
    ASSERT_EQ(Load(""), "");
    CL_VM_UpdateDmgGlobals(12, 3, {1, 2, 3});
    CL_VM_UpdateNetworkTimes(5.5, 5.25);
    CL_VM_UpdateIntermissionState(2);
    CL_VM_UpdateShowingScoresState(true);
    EXPECT_EQ(Global("dmg_take"), 12);
    EXPECT_EQ(Global<vec3_t>("dmg_origin"), (vec3_t{1, 2, 3}));
    EXPECT_EQ(Global("serverdeltatime"), 0.25f);
    EXPECT_EQ(Global("intermission"), 2);
    EXPECT_EQ(Global("sb_showscores"), 1);
}

} // namespace

namespace {

// The sample mod's own program, with beacons as the mod's server program sends them.
TEST_F(ClientProgramTest, TheSampleProgramTakesItsBeaconsKeysAndCommand)
{
    const zorvac::result_t result = zorvac::CompileFile("scripted/csprogs.zc", {test::SourcePath("sample/scripts")});
    ASSERT_EQ(result.ErrorText(), "");
    Announce(result.program);
    std::string printed;
    ASSERT_EQ(Start(&printed), "");
    EXPECT_THAT(printed, HasSubstr("scripted: client program started"));

    cl_static.protocol = PROTOCOL_KV7;
    fixed_buffer_t<256> out;
    MSG_WriteShort(out, 42); // the beacon's server entity
    MSG_WriteByte(out, 1 | 2);
    MSG_WriteVector(out, {64, -32, 16}, cl_static.protocol);
    MSG_WriteString(out, "armor");
    MSG_WriteByte(out, 1);
    MSG_WriteShort(out, 0);
    msg_reader_t message = MSG_BeginReading(out.bytes());
    test::Printed([&] { CSZC_ReadEntities(message); });
    EXPECT_TRUE(message.at_end());

    EXPECT_THAT(test::Printed([] { EXPECT_TRUE(CL_VM_ConsoleCommand("beacons")); }),
                HasSubstr("64 -32 16: armor\n1 beacons"));
    EXPECT_THAT(test::Printed([] { EXPECT_TRUE(CL_VM_InputEvent(true, 'b', 'b')); }), HasSubstr("labels off"));
    EXPECT_FALSE(CL_VM_InputEvent(true, 'x', 'x'));
}

// The commands that programs make outlive them, so there are only so many in a run; one that exists is still claimed.
// Last of the file, as the commands that it makes last as long as the process.
TEST_F(ClientProgramTest, ItsCommandsAreOnlySoManyInARun)
{
    const scoped_value_t offered(core_hooks.client_program_command, CL_VM_ConsoleCommand);
    ASSERT_EQ(Load(R"(
        fn Many()
        {
            var made = 0;
            while made < 5000 { registercmd(strcat("hcmd_many", ftos(made))); made = made + 1; }
        }
        fn Claim() { registercmd("echo"); }
        var taken = "";
        fn CSZC_ConsoleCommand(line: string) -> float { taken = strzone(line); return 1; }
    )"),
              "");
    EXPECT_THAT(Run("Many"), HasSubstr("VM_CL_registercmd: hcmd_many4999 not made: client programs may make no more "
                                       "than 4096 commands"));
    EXPECT_TRUE(Cmd_Exists("hcmd_many0"));
    EXPECT_FALSE(Cmd_Exists("hcmd_many4999"));

    const size_t before = Mem_PoolSize(zonemempool);
    Run("Many");
    EXPECT_EQ(Mem_PoolSize(zonemempool), before);
    Run("Claim");
    test::Console("echo hi");
    EXPECT_EQ(Text("taken"), "echo hi");
}

} // namespace
