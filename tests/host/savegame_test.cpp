// A saved game played on from where it was saved, against the same game never saved.
#include "compiler/compile.h"
#include "core/cmd.h"
#include "core/scope.h"
#include "host/local_client.h"
#include "host/savegame.h"
#include "models/model.h"
#include "net/net.h"
#include "net/protocol/move_command.h"
#include "net/protocol/opcodes.h"
#include "net/transport/connection.h"
#include "net/transport/ports.h"
#include "net/transport/socket.h"
#include "server/client.h"
#include "server/cvars.h"
#include "server/physics/physics.h"
#include "server/precache.h"
#include "server/program.h"
#include "server/server.h"
#include "support/console.h"
#include "support/engine.h"
#include "support/game_dir.h"
#include "vm/text/values.h"

#include <gmock/gmock.h>

#include <bit>
#include <functional>
#include <limits>
#include <sstream>

namespace {

constexpr double TICK = 1 / 64.0;

class SavedGame : public testing::Test {
public:
    SavedGame()
    {
        Mod_Init();
        PRVM_Init();
        NetConn_Init();
        World_Init();
        SV_Init();
        Host_InitSavegameCommands();
        Cvar_SetValueQuick(sv_netport, static_cast<float>(test::FreePort()));
        Cvar_SetQuick(net_address, "127.0.0.1"); // its games are heard on this machine only
    }
    ~SavedGame() override
    {
        Host_ShutdownServer();
        Mod_ClearUsed();
        Mod_PurgeUnused();
    }

    // The sample game, with a bot in the first slot that does only what the test tells it. The level may be a sample
    // map under another name.
    void enter(const std::string& map, int slots = 1, const std::string& sample_map = "")
    {
        enter_program(map, {}, slots, sample_map);
    }
    // Each pair renames a field or function of the program file to a text of the same length.
    void enter_program(const std::string& map, const std::vector<std::pair<std::string, std::string>>& renames,
                       int slots = 1, const std::string& sample_map = "")
    {
        const std::string& source = sample_map.empty() ? map : sample_map;
        game.write("maps/" + map + ".bsp", test::ReadWholeFile(test::BuildPath("sample/ky1/maps/" + source + ".bsp")));
        zorvac::result_t compiled =
            zorvac::Compile({{"game.zc", "include \"server/progs.zc\";"}}, {test::SourcePath("sample/scripts")});
        ASSERT_TRUE(compiled.ok()) << compiled.ErrorText();
        for (const auto& [from, to] : renames) {
            ASSERT_EQ(from.size(), to.size());
            const std::string name = '\0' + from + '\0';
            const auto at = std::search(compiled.program.begin(), compiled.program.end(), name.begin(), name.end());
            ASSERT_NE(at, compiled.program.end()) << from;
            std::copy(to.begin(), to.end(), at + 1);
        }
        game.write_bytes("progs.dat", compiled.program);
        SV_SetMaxClients(slots);
        ASSERT_TRUE(SpawnServer(map));
        PRVM_SetProg(PRVM_SERVERPROG);
        SV_ConnectClient(sv_static.clients[0], nullptr);
        SV_PutClientInGame(sv_static.clients[0]);
    }

    // Returns the file.
    std::string save(const std::string& name)
    {
        last = test::Printed([&] { Cmd_ExecuteString("save " + name, src_command); });
        return game.read(name + ".sav");
    }
    // The bot is back at once.
    void load(const std::string& name)
    {
        last = test::Printed([&] {
            Cmd_ExecuteString("load " + name, src_command);
            PRVM_SetProg(PRVM_SERVERPROG);
            SV_UnpauseWhenAllRejoined();
        });
    }
    void tick(int count)
    {
        sv.frametime = TICK;
        for (int i = 0; i < count; i++)
            SV_Physics();
    }

    sv_edict_t player() const { return sv_static.clients[0].edict(); }
    sv_edict_t find(std::string_view classname) const
    {
        for (const sv_edict_t ent : prog->edicts_from(1))
            if (!ent.is_free() && PRVM_GetString(ent.classname()) == classname)
                return ent;
        return {};
    }
    void activate(sv_edict_t mover)
    {
        SV_CallAs(mover, PRVM_ED_FindFunctionNumber("MoverActivate"), "", prvm_entity_t(player()));
    }
    // Weapon 1 is the lance, 32 the mortar.
    void fire(float weapon)
    {
        player().itembits() = 1 + 32;
        player().activeweapon() = weapon;
        player().shellcount() = 50;
        player().rocketcount() = 50;
        player()->words[PRVM_ED_FindField("attack_time")->ofs].real = 0;
        sv_static.clients[0].cmd = {.view_angles = {0, 90, 0}, .buttons = BUTTON_ATTACK, .receive_time = sv.time};
    }

    // The item comes back after 20 s in deathmatch.
    void pick_up(std::string_view classname)
    {
        sv_globals.deathmatch() = 1;
        player().hitpoints() = 10;
        sv_globals.other() = player();
        const sv_edict_t item = find(classname);
        SV_CallAs(item, item.touch(), "");
    }

    test::game_dir_t game;
    std::string last;
};

// Without what the file does not hold: a search's list is in the order of the area grid, which loading rebuilds, and
// an entity freed before the save may be used again sooner after it, so that there are fewer free ones at the end.
std::string Comparable(std::string text)
{
    for (size_t at; (at = text.find("\n\"chain\" ")) != std::string::npos;)
        text.erase(at, text.find('\n', at + 1) - at);
    const size_t extension = text.find("/*\n");
    size_t end = extension;
    for (size_t at; (at = text.rfind("// edict", end - 1)) != std::string::npos && text.find("{\n}\n", at) < end;)
        end = at;
    return text.erase(end, extension - end);
}

// Empty when they are the same; otherwise the first line that differs, with the entity or block it is in.
std::string FirstDifference(const std::string& expected, const std::string& actual)
{
    std::istringstream a(expected), b(actual);
    std::string block, line_a, line_b;
    for (int number = 1;; number++) {
        const bool more_a = !!std::getline(a, line_a), more_b = !!std::getline(b, line_b);
        if (!more_a && !more_b)
            return {};
        if (!more_a || !more_b || line_a != line_b)
            return COM_Format("line %d, after %s: expected %s, got %s", number, block.c_str(), line_a.c_str(),
                              line_b.c_str());
        if (line_a.starts_with("// edict"))
            block = line_a;
    }
}

// Loaded on the other level. The same random numbers are drawn after the save and after the load.
TEST_F(SavedGame, PlaysOnAsItWouldHaveFromWhereItWasSaved)
{
    const struct {
        const char *state, *level;
        std::function<void(SavedGame&)> set_up;
    } cases[] = {
        {"standing", "start", [](SavedGame&) {}},
        {"standing", "arena", [](SavedGame&) {}},
        {"in mid-jump", "start",
         [](SavedGame& t) {
             t.player().velocity() = {120, 0, 270};
             t.player().clear_flag(FL_ONGROUND);
             t.tick(8);
         }},
        {"in water", "start",
         [](SavedGame& t) {
             t.player().origin() = {900, -1000, -230};
             t.tick(20);
             EXPECT_GE(t.player().immersionlevel(), 2);
         }},
        {"firing the lance", "start",
         [](SavedGame& t) {
             t.fire(1);
             t.tick(6);
         }},
        {"while an item comes back", "start",
         [](SavedGame& t) {
             t.pick_up("item_health");
             t.tick(19 * 64);
         }},
        {"with a grenade in flight", "start",
         [](SavedGame& t) {
             t.fire(32);
             t.tick(2);
         }},
        {"on a moving lift", "start",
         [](SavedGame& t) {
             t.activate(t.find("func_lift"));
             t.tick(30);
         }},
        {"while a door moves", "start",
         [](SavedGame& t) {
             t.activate(t.find("func_door"));
             t.tick(12);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " on " + c.level);
        enter(c.level);
        tick(10);
        c.set_up(*this);
        std::srand(1);
        const std::string saved = save("a");
        // The player goes on pressing the same keys.
        const move_command_t input = sv_static.clients[0].cmd;
        tick(120);
        const std::string reference = save("reference");
        enter(c.level == std::string("start") ? "arena" : "start");
        load("a");
        EXPECT_EQ(FirstDifference(saved, save("b")), "");
        sv_static.clients[0].cmd = input;
        std::srand(1);
        tick(120);
        EXPECT_EQ(FirstDifference(Comparable(reference), Comparable(save("c"))), "");
    }
}

// Values that a text form might not bring back.
const char* const TEXTS[] = {
    "plain", "",  R"(say "hi")",      R"(back\slash)",  "ends in\\", "two\nlines\r\n",  "\"",
    "}",     "{", "// not a comment", "/* nor this */", "Grüße — 🔥", "tab\tand space ",
};
const float NUMBERS[] = {
    std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    -0.0f,
    16777215.0f,
    0.100000001f,
    3.40282347e+38f,
    1.17549435e-38f,
    1.40129846e-45f,
    123456.789f,
    -7.65432119e-05f,
};
bool IsSame(float a, float b)
{
    return std::isnan(a) ? std::isnan(b) : std::bit_cast<int32_t>(a) == std::bit_cast<int32_t>(b);
}

// Each value in its own entity, beyond the entities that a level has room for at first.
TEST_F(SavedGame, EveryValueComesBackAsItWas)
{
    enter("start");
    const int first = prog->num_edicts;
    const int count = 600;
    for (int i = 0; i < count; i++) {
        const sv_edict_t ent = PRVM_ED_Alloc();
        ent.classname() = PRVM_NewZoneString("marker");
        ent.message() = PRVM_NewZoneString(TEXTS[i % std::size(TEXTS)]);
        ent.hitpoints() = NUMBERS[i % std::size(NUMBERS)];
        ent.origin() = {NUMBERS[(i + 1) % std::size(NUMBERS)], 1, -0.0f};
    }
    for (int i = 0; i < count; i++)
        SV_Edict(first + i).enemy() = SV_Edict(first + count - 1 - i);
    ASSERT_GT(prog->num_edicts, 512);
    const std::string saved = save("many");
    load("many");
    EXPECT_EQ(save("again"), saved);
    ASSERT_EQ(prog->num_edicts, first + count);

    for (int i = 0; i < count; i++) {
        const sv_edict_t ent = SV_Edict(first + i);
        SCOPED_TRACE(ent.number());
        ASSERT_FALSE(ent.is_free());
        EXPECT_EQ(PRVM_GetString(ent.message()), TEXTS[i % std::size(TEXTS)]);
        EXPECT_TRUE(IsSame(ent.hitpoints(), NUMBERS[i % std::size(NUMBERS)])) << ent.hitpoints();
        EXPECT_TRUE(IsSame(ent.origin().x, NUMBERS[(i + 1) % std::size(NUMBERS)])) << ent.origin().x;
        EXPECT_TRUE(std::signbit(ent.origin().z));
        EXPECT_EQ(ent.enemy().number, first + count - 1 - i);
    }
}

TEST_F(SavedGame, EveryValueOfAGlobalComesBackAsItWas)
{
    enter("start");
    for (size_t i = 0; i < std::max(std::size(TEXTS), std::size(NUMBERS)); i++) {
        const char* text = TEXTS[i % std::size(TEXTS)];
        const float number = NUMBERS[i % std::size(NUMBERS)];
        SCOPED_TRACE(text);
        sv_globals.mapname() = PRVM_NewZoneString(text);
        prog->globals.words[PRVM_ED_FindGlobal("killed_monsters")->ofs].real = number;
        save("globals");
        load("globals");
        EXPECT_EQ(PRVM_GetString(sv_globals.mapname()), text);
        EXPECT_TRUE(IsSame(SV_GlobalByName("killed_monsters"), number)) << SV_GlobalByName("killed_monsters");
    }
}

// The program chooses a light style's text, and may precache a sound under any name. The header holds the light styles
// for a reader that skips the extended data, as one without it does.
TEST_F(SavedGame, EveryTextOfALightStyleOrASoundNameComesBackAsItWas)
{
    enter("start");
    for (const char* text : TEXTS) {
        SCOPED_TRACE(text);
        sv.lightstyles[70] = text;
        sv.sound_precache[MAX_SOUNDS - 1] = text;
        const std::string file = save("texts");
        load("texts");
        EXPECT_EQ(sv.lightstyles[70], text);
        EXPECT_EQ(sv.sound_precache[MAX_SOUNDS - 1], text);
        game.write("texts.sav", file.substr(0, file.find("/*\n// Grimhollow extended savegame")));
        sv.lightstyles[70] = "m";
        load("texts");
        EXPECT_EQ(sv.lightstyles[70], text) << last;
    }
}

// Levels live in folders, and the map command or the program may name one with any text.
TEST_F(SavedGame, TheLevelsNameComesBackAsItWas)
{
    for (const char* name : {"sub/start", "my maps/start", "odd\rname", "\"quoted"}) {
        SCOPED_TRACE(name);
        enter(name, 1, "start");
        player().hitpoints() = 37;
        save("level");
        player().hitpoints() = 100;
        load("level");
        EXPECT_EQ(sv.levelname, name) << last;
        EXPECT_EQ(player().hitpoints(), 37);
    }
}

// A program file may give its fields and functions any names, which the saved game holds. A file written before they
// had escapes holds them as they are, and loads as it did, unless one of them broke it.
TEST_F(SavedGame, NamesOfFieldsAndFunctionsComeBackAsTheyWere)
{
    const struct {
        const char *field, *function;
        bool unescaped_loads;
    } cases[] = {{"at\"ack\\time", "Mover\"ctiv\\te", false},
                 {"at\nack\rtime", "Mover\nctivate", true},
                 {"at\\ack\\time", "Mover\\ctivate", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        enter_program("start", {{"attack_time", c.field}, {"MoverActivate", c.function}});
        const int attack_time = PRVM_ED_FindField(c.field)->ofs;
        player()->words[attack_time].real = 37;
        player().think() = PRVM_ED_FindFunctionNumber(c.function);
        std::string file = save("names");
        const auto expect_restored = [&] {
            player()->words[attack_time].real = 0;
            player().think() = {};
            load("names");
            EXPECT_EQ(player()->words[attack_time].real, 37) << last;
            EXPECT_EQ(player().think(), PRVM_ED_FindFunctionNumber(c.function));
        };
        expect_restored();
        if (!c.unescaped_loads)
            continue;
        for (const std::string name : {c.field, c.function}) {
            const std::string escaped = PRVM_EscapeString(name);
            ASSERT_NE(file.find(escaped), std::string::npos);
            for (size_t at; (at = file.find(escaped)) != std::string::npos;)
                file.replace(at, escaped.size(), name);
        }
        game.write("names.sav", file);
        expect_restored();
    }
}

// They carry what the player has into the next level, and a program may keep fractions there.
TEST_F(SavedGame, TheFirstPlayersSpawnParametersComeBackAsTheyWere)
{
    enter("start");
    spawn_parms_t parms;
    for (size_t i = 0; i < parms.size(); i++)
        parms[i] = NUMBERS[i % std::size(NUMBERS)];
    sv_static.clients[0].spawnparms = parms;
    save("parms");
    sv_static.clients[0].spawnparms = {};
    load("parms");
    for (size_t i = 0; i < parms.size(); i++)
        EXPECT_TRUE(IsSame(sv_static.clients[0].spawnparms[i], parms[i]))
            << i << ": " << sv_static.clients[0].spawnparms[i] << " for " << parms[i];
}

// Whatever is left of a file cut short is refused with a reason, or loads what it still holds; it never crashes.
TEST_F(SavedGame, EveryShortenedFileIsRefusedOrLoaded)
{
    enter("start");
    const std::string saved = save("whole");
    // Cut at each line's end and inside its last word.
    for (size_t end = 0; (end = saved.find('\n', end + 1)) != std::string::npos;)
        for (const size_t length : {end - 1, end}) {
            game.write("cut.sav", std::string_view(saved).substr(0, length));
            load("cut");
            ASSERT_TRUE(sv.active) << length;
            ASSERT_TRUE(Contains(last, "Savegame is ") || Contains(last, "Loaded game")) << length << ": " << last;
        }
}

// A header line replaced by a wild value: a level is only ever looked for under maps/, and a time that is no number
// is refused.
TEST_F(SavedGame, AWildHeaderIsRefusedOrTamed)
{
    enter("start");
    const std::string saved = save("whole");
    // The skill is on the 19th line, the level on the 20th and its time on the 21st.
    const struct {
        int line;
        const char *value, *printed;
    } cases[] = {
        {19, "../maps/start", "Couldn't load map"},
        {19, "/maps/start", "Couldn't load map"},
        {20, "nan", "Savegame is damaged"},
        {18, "1.6", "Loaded game"},
        {18, "1e30", "Loaded game"},
    };
    for (const auto& c : cases) {
        std::string text = saved;
        size_t at = 0;
        for (int line = 0; line < c.line; line++)
            at = text.find('\n', at) + 1;
        text.replace(at, text.find('\n', at) - at, c.value);
        game.write("wild.sav", text);
        load("wild");
        EXPECT_THAT(last, testing::HasSubstr(c.printed)) << c.value;
        EXPECT_EQ(sv.levelname, "start") << c.value;
    }
}

// The second line is one word of 39 characters for the menu; the light styles run to the last one set, 64 at least.
TEST_F(SavedGame, TheHeaderHoldsTheMenusWordAndTheLightStylesInUse)
{
    enter("start");
    SV_Edict(0).message() = PRVM_NewZoneString("Old Mill");
    prog->globals.words[PRVM_ED_FindGlobal("killed_monsters")->ofs].real = 3;
    sv_globals.totalmonsters() = 11;
    std::fill(sv.lightstyles.begin() + 60, sv.lightstyles.end(), fixed_string_t<MAX_STYLESTRING>());
    const auto styles = [&] {
        std::istringstream text(save("styles"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line) && line != "{";)
            lines.push_back(line);
        EXPECT_EQ(lines.at(1), "Old_Mill______________kills:__3/_11____");
        return std::vector(lines.begin() + 21, lines.end());
    };
    EXPECT_EQ(styles().size(), 64u);
    EXPECT_EQ(styles().at(63), "m");
    sv.lightstyles[69] = "azazaz";
    const std::vector<std::string> seventy = styles();
    ASSERT_EQ(seventy.size(), 70u);
    EXPECT_EQ(seventy[68], "m");
    EXPECT_EQ(seventy[69], "azazaz");
}

// The light styles of a header are the level's 256 at most: a file may have any number of lines before its globals.
TEST_F(SavedGame, LightStylesPastTheLastAreLeftOut)
{
    enter("start");
    std::string text = save("whole");
    std::string styles;
    for (int style = 0; style < 20000; style++)
        styles += "m\n";
    text.insert(text.find("\n{\n") + 1, styles);
    game.write("styles.sav", text);
    load("styles");
    EXPECT_THAT(last, testing::HasSubstr("Loaded game"));
    EXPECT_EQ(sv.levelname, "start");
}

// What a reader meets in files that this writer did not write: an older version, a rounded skill, a number out of
// range in the extension, no extension at all.
TEST_F(SavedGame, OtherFilesAreReadAsTheirLinesSay)
{
    enter("start");
    player().hitpoints() = 37;
    const std::string saved = save("whole");
    player().hitpoints() = 100;
    const auto with_line = [&](int line, const std::string& value) {
        std::string text = saved;
        size_t at = 0;
        for (int i = 0; i < line; i++)
            at = text.find('\n', at) + 1;
        return text.replace(at, text.find('\n', at) - at, value);
    };

    game.write("old.sav", with_line(0, "4"));
    load("old");
    EXPECT_THAT(last, testing::HasSubstr("Savegame is version 4, not 5\n"));
    EXPECT_EQ(player().hitpoints(), 100) << "the running game is untouched";

    game.write("skill.sav", with_line(18, "1.6"));
    load("skill");
    EXPECT_EQ(sv_skilllevel, 2);
    EXPECT_EQ(skill.integer, 2);

    std::string far = saved;
    far.insert(far.rfind("*/\n"), "sv.model_precache 9000 \"progs/far.mdl\"\n");
    game.write("far.sav", far);
    load("far");
    EXPECT_THAT(last, testing::HasSubstr("unsupported model 9000 \"progs/far.mdl\"\n"));
    EXPECT_THAT(last, testing::HasSubstr("Loaded game"));
    EXPECT_EQ(player().hitpoints(), 37);

    std::string plain = with_line(21, "qrs");
    game.write("plain.sav", plain.erase(plain.rfind("/*\n")));
    load("plain");
    EXPECT_THAT(last, testing::Not(testing::HasSubstr("extended")));
    EXPECT_EQ(sv.lightstyles[0], "qrs");
    EXPECT_EQ(player().hitpoints(), 37);
}

// No level holds more entities than the protocols allow; the blocks past those are not even read, however many the
// file holds.
TEST_F(SavedGame, MoreEntitiesThanAnyLevelHoldsAreRefused)
{
    enter("start");
    const std::string saved = save("whole");
    std::string text = saved.substr(0, saved.find("// edict 0"));
    for (int i = 0; i <= MAX_EDICTS; i++)
        text += "{\n}\n";
    game.write("many.sav", text + "{ \"classname\"");
    EXPECT_THAT(test::HostErrorOf([&] { load("many"); }),
                testing::HasSubstr("too many edicts in save file (reached MAX_EDICTS 32768)"));
    EXPECT_THAT(last, testing::Not(testing::HasSubstr("damaged")));
}

// Entity text from another program, or made to harm: what no field or global takes is passed over, a value of any
// length is kept whole, and a reference to no entity or function that there can be ends the load.
TEST_F(SavedGame, HostileEntityTextIsPassedOverOrEndsTheLoad)
{
    enter("start");
    player().hitpoints() = 37;
    const std::string saved = save("whole");
    const std::string long_text(100000, 'q');
    const struct {
        bool in_globals;
        std::string line;
        const char* error; // null when the game loads
    } cases[] = {
        {false, "\"nosuchfield\" \"5\"\n", nullptr},
        {false, "\"message\" \"" + long_text + "\"\n", nullptr},
        {false, std::string(100000, 'k') + " " + long_text + "\n", nullptr},
        {true, "\"self\" \"hello\"\n\"nosuchglobal\" \"1\"\n", nullptr},
        {false, "\"enemy\" \"-4\"\n", "bad number -4"},
        {false, "\"enemy\" \"40000\"\n", "bad number 40000"},
        {false, "\"think\" \"NoSuchFunction\"\n", "PRVM_ED_ParseEdict: parse error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        std::string text = saved;
        const size_t block = c.in_globals ? text.find("\n{\n") : text.find("\n{\n", text.find("// edict 1"));
        game.write("hostile.sav", text.insert(block + 3, c.line));
        const std::string error = test::HostErrorOf([&] { load("hostile"); });
        if (c.error) {
            EXPECT_THAT(error, testing::HasSubstr(c.error));
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_THAT(last, testing::HasSubstr("Loaded game"));
        EXPECT_EQ(player().hitpoints(), 37);
        if (Contains(c.line, "message")) {
            EXPECT_EQ(PRVM_GetString(player().message()), long_text);
        }
    }
}

// A name that leads anywhere but into the game's folder writes nothing: an absolute path, a drive, or one that would
// be a folder's own name.
TEST_F(SavedGame, ANameOutsideTheGamesFolderWritesNothing)
{
    enter("start");
    for (const std::string& name : {game / "abs", std::string("c:/drive"), std::string("."), std::string("sub/")}) {
        last = test::Printed([&] { Cmd_ExecuteString("save \"" + name + "\"", src_command); });
        EXPECT_THAT(last, testing::HasSubstr("ERROR: couldn't open.")) << name;
    }
    EXPECT_FALSE(game.exists("abs.sav"));
    EXPECT_FALSE(game.exists("..sav"));
    EXPECT_FALSE(game.exists("sub/.sav"));
}

// A program that appends to a buffer passes the highest index that it may set; the saved game keeps those too. An index
// that no buffer could reach ends the load instead of taking all the memory there is.
TEST_F(SavedGame, EveryStringOfABufferComesBack)
{
    enter("start");
    const std::string saved = save("whole");
    const auto with_lines = [&](const std::string& lines) {
        std::string text = saved;
        return text.insert(text.rfind("*/\n"), lines);
    };

    game.write("far.sav", with_lines("sv.bufstr 2 3 \"near\"\nsv.bufstr 2 1000000 \"far\"\nsv.bufstr 2 -1 \"x\"\n"));
    load("far");
    EXPECT_THAT(last, testing::HasSubstr("cant write string -1 into buffer 2\n"));
    const std::string again = save("again");
    EXPECT_THAT(again, testing::HasSubstr("\nsv.bufstr 2 3 \"near\"\n"));
    EXPECT_THAT(again, testing::HasSubstr("\nsv.bufstr 2 1000000 \"far\"\n"));

    game.write("wild.sav", with_lines("sv.bufstr 2 2000000000 \"x\"\n"));
    EXPECT_THAT(test::HostErrorOf([&] { load("wild"); }), testing::HasSubstr("ran out of memory"));
}

// A remote server may start a level on the player's machine before its next lines run; they would then have written
// the game over the player's own saved games, or under any other name, such as autoexec.cfg.
TEST_F(SavedGame, TheServersLinesOverwriteNoFileOfThePlayers)
{
    enter("start");
    game.write("s0.sav", "mine");
    game.write("autoexec.cfg", "echo mine\n");
    const std::string printed = test::Printed([] {
        Cbuf_AddServerText("save s0\nsave autoexec.cfg\n");
        Cbuf_Execute();
    });
    EXPECT_THAT(printed, testing::HasSubstr("save: refused, since the server asked for it"));
    EXPECT_THAT(printed, testing::Not(testing::HasSubstr("Saving game")));
    EXPECT_EQ(game.read("s0.sav"), "mine");
    EXPECT_EQ(game.read("autoexec.cfg"), "echo mine\n");
    EXPECT_THAT(save("s0"), testing::StartsWith("5\n"));
}

TEST_F(SavedGame, AnEmptyNameGetsTheUsageAndNoFile)
{
    enter("start");
    save("\"\"");
    EXPECT_THAT(last, testing::HasSubstr("save <savename> : save a game"));
    EXPECT_THAT(last, testing::Not(testing::HasSubstr("Saving game")));
    EXPECT_FALSE(game.exists(".sav"));
}

// A game of one player is not saved with him dead, nor in the intermission: loaded, it would be lost again at once, or
// would wait for a level that never comes. Nor does a name lead out of the game's folder.
TEST_F(SavedGame, ADeadPlayerTheIntermissionAndAPathOutOfTheGameAreRefused)
{
    enter("start");
    const scoped_value_t local_game(local_client.in_local_game, [] { return true; });
    const prvm_field_t<float> deadflag{PRVM_ED_FindFieldOffset("deadflag")};
    ASSERT_TRUE(deadflag);
    player()->set(deadflag, 1);
    save("dead");
    EXPECT_THAT(last, testing::HasSubstr("Can't savegame with a dead player"));
    player()->set(deadflag, 0);
    {
        const scoped_value_t intermission(local_client.in_intermission, [] { return true; });
        save("over");
        EXPECT_THAT(last, testing::HasSubstr("Can't save in intermission."));
    }
    save("../up");
    EXPECT_THAT(last, testing::HasSubstr("Relative pathnames are not allowed."));
    for (const char* name : {"dead.sav", "over.sav", "../up.sav"})
        EXPECT_FALSE(game.exists(name)) << name;

    save("alive");
    EXPECT_TRUE(game.exists("alive.sav"));
}

// A server can have a file of its making written under a name of its choosing, in place or in dlcache/, and then ask
// for it to be loaded: the player would be taken from its game into a local one, played by the player's own program
// on the state the server wrote, whose commands run as the player's.
TEST_F(SavedGame, TheServersLinesLoadNoGame)
{
    enter("start");
    player().hitpoints() = 37;
    const std::string saved = save("s0");
    const std::string names[] = {"notes.txt", "dlcache/s0.sav.2048.1234"};
    for (const std::string& name : names)
        game.write(name, saved);
    player().hitpoints() = 100;
    for (const std::string& name : names) {
        const std::string printed = test::Printed([&] {
            Cbuf_AddServerText("load " + name + "\n");
            Cbuf_Execute();
        });
        EXPECT_THAT(printed, testing::HasSubstr("load: refused, since the server asked for it")) << name;
        EXPECT_THAT(printed, testing::Not(testing::HasSubstr("Loading game"))) << name;
        EXPECT_EQ(player().hitpoints(), 100) << name;
    }
    // The player may still load what the server sent.
    load("notes.txt");
    EXPECT_EQ(player().hitpoints(), 37);
}

// The program is told where each player is connected from, and a bot by "null/botclient". A restored game brings back
// the entities of the players who were there, not where the players are now.
TEST_F(SavedGame, APlayersEntityHasTheAddressHeIsConnectedFrom)
{
    std::vector<vqnetsocket_t> peers; // each on a port of its own
    const auto connect = [&](sv_client_t& client) {
        const vqnetsocket_t peer = peers.emplace_back(VQNET_OpenSocket_Connectionless({vqnetaddresstype_t::loopback}));
        netconn_t* connection =
            NetConn_Open(net_side_t::server, VQNET_OpenSocket_Connectionless({vqnetaddresstype_t::loopback}),
                         VQNET_SocketGetAddress(peer));
        SV_ConnectClient(client, connection);
        return std::string(connection->address.view());
    };
    const auto address = [](int number) { return std::string(PRVM_GetString(SV_Edict(number).netaddress())); };

    enter("start", 3);
    sv_client_t& second = sv_static.clients[1];
    const std::string first_address = connect(second);
    ASSERT_EQ(address(2), first_address);
    save("players");
    SV_DropClient(second);

    // The second slot has another connection when the game is loaded, and the third, empty when it was saved, is taken
    // by a player while it waits for its players.
    const std::string second_address = connect(second);
    ASSERT_NE(second_address, first_address);
    Cmd_ExecuteString("load players", src_command);
    PRVM_SetProg(PRVM_SERVERPROG);
    EXPECT_EQ(address(2), second_address);
    const std::string third_address = connect(sv_static.clients[2]);
    EXPECT_EQ(address(3), third_address);
    EXPECT_EQ(address(1), "null/botclient");
    for (const vqnetsocket_t peer : peers)
        VQNET_CloseSocket(peer);
}

// A restored game begins with every sound stopped. Once it goes on, the doors and lifts that were on their way are
// heard again, each with the loop of its travel on its body channel, until their stop sounds end it; those at rest stay
// quiet.
TEST_F(SavedGame, TheMoversOnTheirWayAreHeardAgain)
{
    enter("start", 2);
    sv_client_t& listener = sv_static.clients[1];
    const vqnetsocket_t peer = VQNET_OpenSocket_Connectionless({vqnetaddresstype_t::loopback});
    SV_ConnectClient(listener,
                     NetConn_Open(net_side_t::server, VQNET_OpenSocket_Connectionless({vqnetaddresstype_t::loopback}),
                                  VQNET_SocketGetAddress(peer)));
    activate(find("func_door"));
    tick(12);
    save("moving");
    load("moving");
    // The listener signs on again, as the engine has him do: the program restores him, and the game goes on.
    SV_CallAs(listener.edict(), PRVM_ED_FindFunctionNumber("RestoreGame"), "");
    listener.spawned = true;
    SV_UnpauseWhenAllRejoined();
    ASSERT_FALSE(sv.paused);
    listener.unreliable.bytes.clear();
    tick(1);

    // The sound of a sample on an entity's body channel, at the full volume and the usual attenuation.
    const auto sent = [&](sv_edict_t ent, const char* sample) {
        const int word = ent.number() << 3 | 4;
        const uint8_t sound[] = {svc_sound, 0, static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8),
                                 static_cast<uint8_t>(SV_SoundIndex(sample, precache_t::look_up))};
        const auto& bytes = listener.unreliable.bytes;
        return std::search(bytes.begin(), bytes.end(), std::begin(sound), std::end(sound)) != bytes.end();
    };
    EXPECT_TRUE(sent(find("func_door"), "world/door_move.wav"));
    EXPECT_FALSE(sent(find("func_lift"), "world/lift_move.wav"));
    listener.unreliable.bytes.clear();
    tick(1);
    EXPECT_FALSE(sent(find("func_door"), "world/door_move.wav")) << "once";
    VQNET_CloseSocket(peer);
}

} // namespace
