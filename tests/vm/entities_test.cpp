/*
 * Checks how a loaded program's entities and strings are handed out, freed, saved, parsed from
 * maps and reached from the console. A test fills `settings` first, since `Load` builds the
 * machine from them, and then works through the global `prog`, which the `PRVM_` calls share. Time
 * stands still unless a test moves `host_realtime`, so waiting is done by assignment. Save tests
 * write text from one entity and parse it into another; console tests compare printed lines and
 * then read the values back. Errors that would end the host are caught as text by
 * `test::HostErrorOf`.
 */
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/hooks.h"
#include "core/host_state.h"
#include "fs/file.h"
#include "vm/machine.h"
#include "vm/text/entities.h"

#include <limits>

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

using Entities = MachineTest;

// A freed slot may still be referred to by number, so it is held back for a while before reuse,
// except shortly after the machine starts.
TEST_F(Entities, FreedOnesRestBeforeTheyAreReused)
{
    // The world is 0 and the reserved ones are 1 and 2, so the first entity allocated below is
    // number 3.
    settings.reserved_edicts = 2;
    Load("");
    PRVM_ED_Free(PRVM_EDICT_NUM(2));
    EXPECT_FALSE(PRVM_EDICT_NUM(2).free);

    // Freed at 1 s, a slot can be had again at 1.1 s but not in the same instant; freed at 5 s, it
    // is still resting after 0.9 s and ready after 1.1 s.
    const struct {
        double freed, now; // since the machine started
        bool reused;
    } cases[] = {{1, 1, false}, {1, 1.1, true}, {5, 5.9, false}, {5, 6.1, true}};
    for (const auto& c : cases) {
        // A new machine for each case leaves number 3 as the one candidate for reuse: the next
        // number is 3 if it has rested enough and 4 if not.
        Load("");
        prvm_edict_t& ent = PRVM_ED_Alloc();
        ent[prog->field.frame] = 1;
        host_realtime = prog->start_time + c.freed;
        PRVM_ED_Free(ent);
        host_realtime = prog->start_time + c.now;
        const prvm_edict_t& next = PRVM_ED_Alloc();
        EXPECT_EQ(next.number, c.reused ? 3 : 4) << c.freed << " " << c.now;
        // The frame of 1 set before the free must not show through when slot 3 is handed out
        // again.
        EXPECT_EQ(next[prog->field.frame], 0);
    }
}

// The search for a free one starts past those known to be in use; what is freed below that goes first again.
TEST_F(Entities, TheLowestReusableOneIsHandedOutFirst)
{
    settings.reserved_edicts = 2;
    Load("");
    std::vector<prvm_edict_t*> taken;
    for (int i = 0; i < 5; i++)
        taken.push_back(&PRVM_ED_Alloc());
    // Five allocations after two reserved entities take 3 to 7, so `taken[i]` is number i + 3.
    EXPECT_EQ(taken.back()->number, 7);
    host_realtime = prog->start_time + 10;
    // Numbers 6 and 4 are freed in descending order, so getting 4 before 6 shows that the lowest
    // number wins and not the one freed first. With both used up, the next is the new number 8.
    PRVM_ED_Free(*taken[3]);
    PRVM_ED_Free(*taken[1]);
    host_realtime += 2;
    for (int number : {4, 6, 8})
        EXPECT_EQ(PRVM_ED_Alloc().number, number);

    // One that rests when the search passes it is still the lowest free one once it has rested.
    PRVM_ED_Free(*taken[0]);
    // Number 3 was freed at this very time and still rests, so the search passes it and opens 9.
    // Two seconds later it must be found again, although the search has already gone beyond it.
    EXPECT_EQ(PRVM_ED_Alloc().number, 9);
    host_realtime += 2;
    EXPECT_EQ(PRVM_ED_Alloc().number, 3);
}

// Engine code holds references to entities, their fields and their private data while programs
// spawn more, so growth must not move any of them.
TEST_F(Entities, StayInPlaceUpToTheLimit)
{
    settings.edict_limit = 700;
    settings.private_data = PRVM_PrivateData<std::string>();
    Load("fn main() { while 1 { spawn(); } }");
    prvm_edict_t& first = PRVM_ED_Alloc();
    // This reference is taken while two entities exist and is read again after growth to 700. If
    // growth moved the fields, it would dangle.
    const vec3_t& origin = first[prog->field.origin] = {1, 2, 3};
    first.priv<std::string>().assign(100, 'x');

    // The loop has no end of its own: it stops when no number is left. The limit counts the world,
    // so 700 entities are numbers 0 to 699 and 700 is the first bad one.
    EXPECT_EQ(Run("main"), "server: PRVM_ED_Alloc: no free edicts");
    EXPECT_EQ(prog->num_edicts, 700);
    EXPECT_EQ(&PRVM_EDICT_NUM(1)[prog->field.origin], &origin);
    EXPECT_EQ(origin.z, 3);
    EXPECT_EQ(PRVM_EDICT_NUM(1).priv<std::string>().size(), 100u);
    // The error names the file of the caller, so a bad number can be traced to the code that asked
    // for it.
    EXPECT_THAT(test::HostErrorOf([] { PRVM_EDICT_NUM(700); }),
                HasSubstr("bad number 700 (called at entities_test.cpp:"));
}

TEST_F(Entities, SavedTextReadsBackTheSame)
{
    const char* source =
        "field wad: string; field count_1: float; field drift_x: float; field slot: field float; var note: string; "
        "fn Act() { }";
    // Reads and writes a field as a plain 32-bit integer whatever its declared type, so that the
    // checks compare exact bits and no float rounding can hide a loss.
    const auto field = [](const char* name) { return prvm_field_t<int32_t>{PRVM_ED_FindFieldOffset(name)}; };
    // Each text could upset a parser: a lone brace, a whole block, a final backslash before the
    // closing quote, a written `\n` beside a real line break, a comment mark, control and high
    // bytes, and a long run of quotes.
    const std::string texts[] = {
        "}", "{ \"a\" \"b\" }", "ends in \\", "\\n\n\\r\r\t\\\"", "// /* ^1\x01\xff", std::string(16383, '"')};
    for (const std::string& text : texts) {
        Load(source);
        const prvm_edict_t& ent = PRVM_ED_Alloc();
        Global<prvm_string_t>("note") = ent[prog->field.classname] = PRVM_NewZoneString(text);
        Global("time") = 1.0f / 3;
        ent[field("wad")] = ent[prog->field.classname].number;
        // As a float this is the next value above 1, about 1.00000012. A save with too few digits
        // would read back as 1 and lose the last bit.
        ent[field("count_1")] = 0x3F800001;
        // These bits are a float of about 1e-44, far below the normal range, which printing with
        // fixed decimals would turn into 0.
        ent[field("drift_x")] = 7;
        ent[field("slot")] = prog->field.frame.offset;
        ent[prog->field.origin] = {0, 1e-30f, -0.1f};
        // Entity 200 has not been spawned here. A saved reference may point at an entity further
        // on in the text, so its number has to be accepted before that entity exists.
        ent[prog->field.chain] = {200};
        ent[prog->field.think] = PRVM_ED_FindFunctionNumber("Act");
        {
            // The inner scope destroys the file object before the text is read back below.
            fs_file_t file = FS_OpenRealFile("saved", "wb");
            ASSERT_TRUE(PRVM_ED_WriteGlobals(file) && PRVM_ED_Write(file, ent));
        }

        // Loading again starts from fresh globals and entities, so whatever matches below can have
        // come from the text alone.
        Load(source);
        const std::string saved = game.read("saved");
        // `rest` is a view into `saved` and each parse call moves it forward. The opening brace is
        // taken by the test, and the blocks must be read in the order written: globals, then the
        // entity.
        std::string_view rest = saved;
        ASSERT_EQ(PRVM_ParseSavedString(rest), "{");
        PRVM_ED_ParseGlobals(rest);
        ASSERT_EQ(PRVM_ParseSavedString(rest), "{");
        prvm_edict_t& copy = prog->world();
        PRVM_ED_ParseEdict(rest, copy, entity_text_t::saved_game);

        EXPECT_TRUE(Text("note") == text && PRVM_GetString(copy[prog->field.classname]) == text &&
                    PRVM_GetString({copy[field("wad")]}) == text)
            << text.substr(0, 20);
        EXPECT_EQ(Global("time"), 1.0f / 3);
        EXPECT_EQ(copy[field("count_1")], 0x3F800001);
        EXPECT_EQ(copy[field("drift_x")], 7); // named like a part of a vector, but no vector's
        EXPECT_EQ(copy[field("slot")], prog->field.frame.offset);
        EXPECT_EQ(copy[prog->field.origin], (vec3_t{0, 1e-30f, -0.1f}));
        EXPECT_EQ(PRVM_EDICT_NUM(copy[prog->field.chain]).number, 200);
        EXPECT_EQ(copy[prog->field.think], PRVM_ED_FindFunctionNumber("Act"));
        // A vector is saved whole under its own name; a separate line for a part would store the
        // value twice.
        EXPECT_THAT(saved, Not(HasSubstr("origin_y")));
    }
}

// A saved game names each field as the program does; the names that map editors give two of them, and the notes of
// map tools, are for maps only.
TEST_F(Entities, ASavedGameKeepsFieldsNamedAsAMapsKeysOrNotes)
{
    // In a map, "angle" sets `angles` and "light" sets `light_lev`. Here the program has fields
    // with those very names, and `light` and `light_lev` hold different values, so a wrong
    // renaming would overwrite 5 with 300.
    Load("field angle: float; field light: float; field light_lev: float; field _note: float;");
    const auto field = [](const char* name) { return prvm_field_t<float>{PRVM_ED_FindFieldOffset(name)}; };
    prvm_edict_t& ent = PRVM_ED_Alloc();
    ent[field("angle")] = 90;
    ent[field("light")] = 300;
    ent[field("light_lev")] = 5;
    ent[field("_note")] = 7;
    const std::string saved = PRVM_ED_Text(ent);
    std::string_view rest = saved;
    ASSERT_EQ(PRVM_ParseSavedString(rest), "{");
    prvm_edict_t& copy = PRVM_ED_Alloc();
    PRVM_ED_ParseEdict(rest, copy, entity_text_t::saved_game);
    EXPECT_EQ(PRVM_ED_Text(copy), saved);
    // Had "angle" been taken as a map key, the copy would hold 0 90 0 here.
    EXPECT_EQ(copy[prog->field.angles], (vec3_t{}));
}

// A program may store any number in a function or a field field. One that names nothing has no name to be saved by: it
// comes back as none, and the entity's other fields come back with it.
TEST_F(Entities, AFunctionOrFieldThatNamesNothingReadsBackAsNone)
{
    const char* source = "field slot: field float; field use: fn(); fn Act() { }";
    // The lookups are functions because each round loads the program anew; an offset is asked for
    // again after every `Load`.
    const auto slot = [] { return prvm_field_t<int32_t>{PRVM_ED_FindFieldOffset("slot")}; };
    const auto use = [] { return prvm_field_t<prvm_func_t>{PRVM_ED_FindFieldOffset("use")}; };
    // One number past the end, one below zero and the largest possible, so that a check of one
    // bound alone, or one that overflows, would show.
    for (const int wild : {99999, -1, std::numeric_limits<int32_t>::max()}) {
        Load(source);
        prvm_edict_t& ent = PRVM_ED_Alloc();
        ent[prog->field.classname] = PRVM_NewZoneString("lamp");
        ent[prog->field.origin] = {1, 2, 3};
        ent[prog->field.think] = {wild};
        // A valid function among the wild values shows that a bad value costs nothing but its own
        // field.
        ent[use()] = PRVM_ED_FindFunctionNumber("Act");
        ent[slot()] = wild;
        const std::string saved = PRVM_ED_Text(ent);

        std::string_view rest = saved;
        ASSERT_EQ(PRVM_ParseSavedString(rest), "{");
        prvm_edict_t& copy = PRVM_ED_Alloc();
        EXPECT_EQ(test::HostErrorOf([&] { PRVM_ED_ParseEdict(rest, copy, entity_text_t::saved_game); }), "") << saved;
        EXPECT_EQ(copy[prog->field.think].number, 0) << wild;
        EXPECT_EQ(copy[slot()], 0) << wild;
        EXPECT_EQ(PRVM_GetString(copy[prog->field.classname]), "lamp");
        EXPECT_EQ(copy[prog->field.origin], (vec3_t{1, 2, 3}));
        EXPECT_EQ(copy[use()], PRVM_ED_FindFunctionNumber("Act"));
    }
}

// A temp string lasts for its run; the engine leaves some in globals, which a save then meets.
TEST_F(Entities, ASaveWritesAReleasedTempStringAsNothingWithoutAWord)
{
    // Reading a released temp string normally prints a complaint; a save must instead write an
    // empty text quietly, since the program did nothing wrong.
    Load("var note: string; fn Act() { }");
    {
        const prvm_temp_scope_t scope;
        Global<prvm_string_t>("note") = PRVM_SetTempString("gone");
    }
    const std::string printed = test::Printed([&] {
        fs_file_t file = FS_OpenRealFile("saved", "wb");
        EXPECT_TRUE(PRVM_ED_WriteGlobals(file));
    });
    EXPECT_EQ(printed, "");
    EXPECT_THAT(game.read("saved"), HasSubstr("\"note\" \"\"\n"));
}

TEST_F(Entities, AMapSpawnsThroughItsClassNames)
{
    // Returning false keeps an entity out of the game. The lamp with frame 1 is refused this way
    // and counted as inhibited.
    settings.load_edict_hook = [](prvm_edict_t& ent) { return ent[prog->field.frame] == 0; };
    // There are two functions for class lamp, and the prefixed one must win. `light_lev` and
    // `angles` are filled from the map's "light" and "angle" keys.
    Load(R"(field wad: string; field light_lev: float;
            fn worldspawn() { print(self.wad, "\n"); }
            fn lamp() { print("unprefixed\n"); }
            fn spawnfunc_lamp() { print(sprintf("%v %g\n", self.angles, self.light_lev)); }
            fn spark() { remove(self); })");
    prog->load_into_world = true;
    const std::string printed = test::Printed([] {
        // The texts hold several traps: backslashes that must stay as typed even before a quote, a
        // quoted brace that does not end the block, a note that is no field, and a key with a
        // trailing space.
        PRVM_ED_LoadFromFile(R"({ "classname" "worldspawn" "wad" "c:\new\" "_note" "}" }
                                { "classname" "spark" } { "classname" "lamp" "frame" "1" } { "classname" "unknown" }
                                { "classname " "lamp" "angle" "90" "light" "300" })");
    });
    // Of the five, one lamp is inhibited, "unknown" has no function, and worldspawn, spark and the
    // other lamp are run, which gives 3 new. Spark removes itself, which leaves 2.
    EXPECT_THAT(printed,
                AllOf(HasSubstr("c:\\new\\\n"), HasSubstr("0 90 0 300\n"), Not(HasSubstr("unprefixed")),
                      HasSubstr("5 new entities parsed, 1 new inhibited, 2 (3 new) spawned (whereas 1 removed")));

    // Each text fails at a different step: the opening brace, the end of the text, a key without a
    // value, a name that no function has, and entity numbers below and above the range.
    const struct {
        const char *text, *error;
    } cases[] = {
        {"x", "found x when expecting {"},           {"{ frame", "EOF without closing brace"},
        {"{ frame }", "closing brace without data"}, {"{ think absent }", "parse error"},
        {"{ chain -1 }", "bad number -1"},           {"{ chain 40000 }", "bad number 40000"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(test::HostErrorOf([&] { PRVM_ED_LoadFromFile(c.text); }), HasSubstr(c.error));
}

// The engine runs no builtin for an entity, and a map may name a class like one by chance: that entity alone is lost.
TEST_F(Entities, AMapsClassNamedLikeABuiltinHasNoSpawnFunction)
{
    Load("fn lamp() { print(\"lamp\\n\"); }");
    std::string error;
    const std::string printed = test::Printed([&] {
        error = test::HostErrorOf([] { PRVM_ED_LoadFromFile(R"({ "classname" "remove" } { "classname" "lamp" })"); });
    });
    EXPECT_EQ(error, "");
    EXPECT_THAT(printed, HasSubstr("lamp\n"));
    // The slot that the first gave back went to the second.
    EXPECT_EQ(prog->num_edicts, 2);
    EXPECT_EQ(PRVM_GetString(PRVM_EDICT_NUM(1)[prog->field.classname]), "lamp");
}

// The world and the players' entities are never freed, not even by a block that holds no pair.
TEST_F(Entities, AnEmptyBlockFreesNeitherTheWorldNorAReservedOne)
{
    settings.reserved_edicts = 1;
    Load("");
    prog->load_into_world = true;
    // The first block goes to the world and the second to a new entity, number 2, which is given
    // back because it held nothing.
    test::Printed([] { PRVM_ED_LoadFromFile("{ } { }"); });
    // `PRVM_ED_ParseEdict` starts after the opening brace, so this text is a whole empty block.
    std::string_view text = "}";
    PRVM_ED_ParseEdict(text, PRVM_EDICT_NUM(1), entity_text_t::map);
    EXPECT_FALSE(prog->world().free);
    EXPECT_FALSE(PRVM_EDICT_NUM(1).free);
    EXPECT_TRUE(PRVM_EDICT_NUM(2).free);
    // Fields that are zero are left out of both the saved text and the console listing, which
    // leaves the bare frame.
    EXPECT_EQ(PRVM_ED_Text(prog->world()), "{\n}\n");
    EXPECT_EQ(test::Console("prvm_edict server 0"), "\nserver EDICT 0:\n");
}

// Faulty entities of a map are printed for the first few, then counted: a million pairs of 14 bytes whose keys were
// no fields took two and a half seconds and 31 MB of console.
TEST_F(Entities, AMapOfManyFaultyEntitiesPrintsTheFirstFewAndACount)
{
    Load("fn lamp() { }");
    // The first sixteen are printed. A hundred lamps with two bad keys each make 200 faults, so
    // 184 are left to count; a hundred entities without a class leave 84.
    const struct {
        const char *entity, *each, *rest;
    } cases[] = {
        {R"({ "classname" "lamp" "nokey" "1" "nokey" "2" })", "'nokey' is not a field",
         "184 more keys are not fields\n"},
        {R"({ "frame" "1" })", "No classname for:", "84 more entities have no classname\n"},
    };
    for (const auto& c : cases) {
        std::string text;
        for (int i = 0; i < 100; i++)
            text.append(c.entity).append("\n");
        std::string error;
        const std::string printed =
            test::Printed([&] { error = test::HostErrorOf([&] { PRVM_ED_LoadFromFile(text); }); });
        EXPECT_EQ(error, "");
        size_t each = 0;
        for (size_t at = printed.find(c.each); at != std::string::npos; at = printed.find(c.each, at + 1))
            each++;
        EXPECT_EQ(each, 16u) << c.each;
        EXPECT_THAT(printed, HasSubstr(c.rest));
    }
}

TEST_F(Entities, ConsoleCommandsShowAndChangeThem)
{
    Load("");
    PRVM_ED_Alloc();
    // The rows run in order on one machine and build on each other: the origin set in the first is
    // what the second prints and what `prvm_fields` counts. A missing vector part is read as 0,
    // and name patterns ignore case.
    const struct {
        const char *lines, *printed;
    } cases[] = {
        {"prvm_edictset server 1 origin \"1 2\"; prvm_edictget server 1 origin", "1 2 0\n"},
        {"prvm_edict server 1 OR*", "\nserver EDICT 1:\norigin         '    1.0000     2.0000     0.0000'\n"},
        {"prvm_globalset server time 2.5; prvm_globalget server time vm_copy; vm_copy", "\"2.5\""},
        {"prvm_global server time", "time:     2.5000\n"},
        {"prvm_fields server", "vector   origin                       1\n"},
        {"prvm_edictset server 7 frame 3; prvm_fields server", "float    frame                        1\n"},
        {"prvm_edictcount server", "num_edicts:  2\nactive    :  2\n"},
        {"prvm_edict server -1", "Bad edict number\n"},
        {"prvm_edictget nobody 1 origin", "Invalid program name nobody !\nWrong program name nobody !\n"},
        {"menu_cmd x", "menu not loaded !\nmenu program not loaded.\n"},
        {"sv_cmd x", "server program do not support GameCommand!\n"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(test::Console(c.lines), HasSubstr(c.printed));
}

// A slip in a name, a number or the count of words is told once, and changes nothing.
TEST_F(Entities, ConsoleCommandsTellBadNamesAndNumbers)
{
    Load("");
    PRVM_ED_Alloc(); // entities 0 and 1
    // A read-only target must be refused before anything is written to it; its value is checked
    // after every line below.
    static cvar_t fixed{CVAR_READONLY, "vm_fixed", "7", ""};
    Cvar_RegisterVariable(fixed);
    // Known starting values, frame 4 and time 3, against which each bad line is checked.
    ASSERT_EQ(test::Console("prvm_edictset server 1 frame 4; prvm_globalset server time 3"), "");
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1, a live entity, so the number has to be
    // checked before it is narrowed.
    const struct {
        const char *line, *printed;
    } cases[] = {
        {"prvm_global server nothing", "No global 'nothing' in server!\n"},
        {"prvm_globalset server nothing 1", "No global 'nothing' in server!\n"},
        {"prvm_globalget server nothing vm_made", "No global 'nothing' in server!\n"},
        {"prvm_edictset server 1 nothing 3", "Key nothing not found !\n"},
        {"prvm_edictget server 1 nothing", "Key nothing not found !\n"},
        {"prvm_edict server 2", "Bad edict number\n"},
        {"prvm_edict server 99999999999", "Bad edict number\n"},
        {"prvm_edictget server -1 frame", "Bad edict number\n"},
        {"prvm_edictset server 4294967297 frame 9", "Bad edict number\n"},
        {"prvm_edict server", "prvm_edict <program name> <edict number> <optional field name wildcard>\n"},
        {"prvm_edictget server 1", "prvm_edictget <program name> <edict number> <field> [<cvar>]\n"},
        {"prvm_edictset server 1 frame", "prvm_edictset <program name> <edict number> <field> <value>\n"},
        {"prvm_global server time now", "prvm_global <program name> <global name>\n"},
        {"prvm_globalget server time vm_made extra", "prvm_globalget <program name> <global> [<cvar>]\n"},
        {"prvm_edictcount server all", "prvm_count <program name>\n"},
        {"prvm_edicts menu", "menu not loaded !\n"},
        {"prvm_globalset elsewhere time 9", "Invalid program name elsewhere !\n"},
        {"prvm_globalget elsewhere time", "Invalid program name elsewhere !\nWrong program name elsewhere !\n"},
        {"prvm_globalget server time vm_fixed", "prvm_globalget: vm_fixed is read-only\n"},
        {"prvm_edictget server 1 frame vm_fixed", "prvm_edictget: vm_fixed is read-only\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test::Console(c.line), c.printed) << c.line;
        EXPECT_EQ(test::Console("prvm_edictget server 1 frame; prvm_globalget server time; vm_fixed"),
                  "4\n3\n\"vm_fixed\" is \"7\" [\"7\"]\n")
            << c.line;
        // A command that fails must not leave behind the cvar it was to fill.
        EXPECT_FALSE(Cvar_FindVar("vm_made")) << c.line;
    }
    // The same command with correct words does make the cvar, so its absence above was due to the
    // mistakes.
    EXPECT_EQ(test::Console("prvm_edictget server 1 frame vm_made; vm_made"), "\"vm_made\" is \"4\" [\"4\"]\n");
}

// Only the parts of a vector are left to the vector; a field merely named like one is shown as any other.
TEST_F(Entities, ConsoleShowsFieldsNamedLikePartsOfAVector)
{
    // No vector is called drift or charge, so `drift_x` and `charge_b` stand alone, while `glow_z`
    // belongs to `glow`.
    Load("field drift_x: float; field charge_b: float; field glow: vector;");
    const prvm_edict_t& ent = PRVM_ED_Alloc();
    ent[prvm_field_t<float>{PRVM_ED_FindFieldOffset("drift_x")}] = 7;
    ent[prvm_field_t<float>{PRVM_ED_FindFieldOffset("charge_b")}] = 5;
    // The last part is not zero, so it would be listed if parts were not left out.
    ent[prvm_field_t<vec3_t>{PRVM_ED_FindFieldOffset("glow")}] = {0, 0, 0.5f};
    EXPECT_EQ(test::Console("prvm_edict server 1 *_*"),
              "\nserver EDICT 1:\ndrift_x            7.0000\ncharge_b           5.0000\n");
    EXPECT_THAT(test::Console("prvm_edict server 1 glow*"), Not(HasSubstr("glow_z")));
    const std::string fields = test::Console("prvm_fields server");
    EXPECT_THAT(fields, AllOf(HasSubstr("float    drift_x                      1\n"),
                              HasSubstr("float    charge_b                     1\n"),
                              HasSubstr("vector   glow                         1\n"), Not(HasSubstr("glow_z"))));
}

// A mistyped entity number at the console must not end the level: the value is refused and nothing changes.
TEST_F(Entities, ConsoleRefusesEntityNumbersThatNoEntityCanHave)
{
    Load("");
    PRVM_ED_Alloc();
    ASSERT_EQ(test::Console("prvm_edictset server 1 chain 1; prvm_globalset server self 1"), "");
    // Storage grows on demand, so a refused number must be turned down before room is made for it.
    const int allocated = prog->allocated_edicts;
    const char* lines[] = {
        "prvm_edictset server 1 chain 32768", "prvm_edictset server 1 chain 99999", "prvm_edictset server 1 chain -1",
        "prvm_globalset server self 32768",   "prvm_globalset server self -5",
    };
    for (const char* line : lines) {
        std::string printed;
        EXPECT_EQ(test::HostErrorOf([&] { printed = test::Console(line); }), "") << line;
        EXPECT_THAT(printed, HasSubstr("Bad edict number\n")) << line;
        EXPECT_EQ(test::Console("prvm_edictget server 1 chain; prvm_globalget server self"), "1\n1\n") << line;
        EXPECT_EQ(prog->allocated_edicts, allocated) << line;
    }
    // 0 is the world and a valid value. 1000 is accepted although just two entities are in use:
    // what counts is whether an entity could have that number.
    EXPECT_EQ(test::Console("prvm_edictset server 1 chain 0; prvm_globalset server self 1000; prvm_edictget server 1 "
                            "chain; prvm_globalget server self"),
              "0\n1000\n");
}

// Nor must looking at an entity number that the program made up: the value is refused as one typed in would be.
TEST_F(Entities, ConsoleRefusesToCopyOutEntityNumbersThatNoEntityCanHave)
{
    // The builtin is declared as returning an entity, which gives the program a way to hold a
    // number that no `spawn` made. It is put in a global and in a field, as each has its own
    // command.
    Load("builtin 43 garbled(...) -> entity; var lost: entity; fn main() { lost = garbled(1e9); spawn().chain = lost; "
         "}");
    ASSERT_EQ(Run("main"), "");
    for (const char* line : {"prvm_globalget server lost", "prvm_edictget server 1 chain vm_lost_entity"}) {
        std::string printed;
        EXPECT_EQ(test::HostErrorOf([&] { printed = test::Console(line); }), "") << line;
        EXPECT_EQ(printed, "Bad edict number\n") << line;
    }
    EXPECT_EQ(Cvar_FindVar("vm_lost_entity"), nullptr);
    // Showing the global still works and marks the value; copying it out is what is refused.
    EXPECT_THAT(test::Console("prvm_global server lost"), HasSubstr("(invalid!)"));
}

// A remote server's text may work on its own client-side program, but neither change nor copy out what the player's
// menu holds.
TEST_F(Entities, ARemoteServersLinesChangeAndReadOnlyItsOwnProgram)
{
    for (const auto& [number, name] : {std::pair{PRVM_MENUPROG, "menu"}, std::pair{PRVM_CLIENTPROG, "client"}}) {
        // Both programs stay loaded side by side, each with its own note and entity 1.
        machine = number;
        settings.name = name;
        Load(R"(var note = "mine"; field label: string;)");
        PRVM_ED_Alloc();
    }
    // Queues the line as the server's and runs the queue at once, unlike `test::Console`, which
    // stands for the player.
    const auto server_text = [](const std::string& text) {
        Cbuf_AddServerText(text);
        return test::Printed(Cbuf_Execute);
    };
    for (const char* name : {"menu", "client"})
        server_text(COM_Format("prvm_globalset %s note theirs; prvm_edictset %s 1 label theirs\n"
                               "prvm_globalget %s note vm_%s_note; prvm_edictget %s 1 label vm_%s_label\n",
                               name, name, name, name, name, name));
    // `Text` and `PRVM_EDICT_NUM` look at whatever `prog` points to, so it is switched by hand
    // before each group of checks.
    prog = &prvm_prog_list[PRVM_MENUPROG];
    EXPECT_EQ(Text("note"), "mine");
    EXPECT_FALSE(PRVM_EDICT_NUM(1)[prvm_field_t<prvm_string_t>{PRVM_ED_FindFieldOffset("label")}]);
    EXPECT_FALSE(Cvar_FindVar("vm_menu_note") || Cvar_FindVar("vm_menu_label"));
    EXPECT_EQ(server_text("prvm_globalset menu note theirs\n"),
              "prvm_globalset: refused, since the server asked for it\n");
    // The same command typed by the player works, so the refusal depends on who asked and not on
    // the program.
    EXPECT_EQ(test::Console("prvm_globalset menu note own; prvm_globalget menu note"), "own\n");
    prog = &prvm_prog_list[PRVM_CLIENTPROG];
    EXPECT_EQ(Text("note"), "theirs");
    EXPECT_EQ(std::string(Cvar_VariableString("vm_client_note")) + Cvar_VariableString("vm_client_label").c_str(),
              "theirstheirs");
}

// A server's lines may make only so many cvars, whichever command makes them. The allowance is the run's, so the test
// spends it in a process of its own.
TEST_F(Entities, ServersLinesMakeCvarsFromValuesOnlyWithinTheirAllowance)
{
    Load("");
    const auto spend_allowance = [] {
        core_hooks.in_own_servers_game = [] { return true; }; // whose lines reach the server's program
        std::string lines;
        // The names count down, so of 5001 lines the one for made0000 comes last, well after 4096
        // cvars have been made, and must be refused.
        for (int i = 5000; i >= 0; i--)
            lines += COM_Format("prvm_globalget server time made%04d\n", i);
        const std::string printed = test::Printed([&] {
            Cbuf_AddServerText(lines);
            Cbuf_Execute();
        });
        const bool refused = printed.find("prvm_globalget: made0000 not made: servers' lines may make no more than "
                                          "4096 cvars\n") != std::string::npos;
        // With the allowance spent, a cvar the player asks for is still made.
        const std::string mine = test::Console("prvm_edictget server 0 origin my_own; my_own");
        const bool players_own = mine == R"("my_own" is "0 0 0" ["0 0 0"])"
                                         "\n";
        // The checks run in a child process, which can report just an exit code: 0 if both hold.
        std::exit(refused && players_own ? 0 : 1);
    };
    EXPECT_EXIT(spend_allowance(), testing::ExitedWithCode(0), "");
}

TEST_F(Entities, LeakTestNamesOnlyWhatIsLost)
{
    // Tracking has to be on when the program loads. It is switched off right after, so that later
    // loads are not tracked, and this one still reports at its reset.
    test::Console("prvm_leaktest 1");
    // `main` spawns 1 and 2. The global `kept` holds 2, whose chain holds 1, whose class name
    // holds the string, so all are reachable. `Lose` leaves entity 3, a string and a buffer that
    // nothing refers to once it returns.
    Load(R"(var kept: entity;
            fn Lose() { var e = spawn(); e.frame = 13; strzone("lost text"); buf_create(); }
            fn main() { var last = spawn(); kept = spawn(); kept.chain = last; last.classname = strzone("held"); })");
    test::Console("prvm_leaktest 0");
    Run("main");
    Run("Lose");
    EXPECT_THAT(test::Printed(PRVM_Prog_Reset),
                AllOf(HasSubstr("Value: lost text\n  Origin: (server) test.zc:Lose("), HasSubstr("EDICT 3"),
                      HasSubstr("Open string buffer handle"), Not(HasSubstr("held")), Not(HasSubstr("EDICT 2"))));
}

using Strings = MachineTest;

// Within a scope the text of a temp string must not move, however much is added after it; at the
// end of the scope its number stops being valid.
TEST_F(Strings, TempTextsStayInPlaceUntilReleased)
{
    Load("");
    prvm_string_t first;
    {
        const prvm_temp_scope_t scope;
        first = PRVM_SetTempString("abc");
        const zstring_t text = PRVM_GetString(first);
        // The inner text is copied from temp storage into temp storage, so the source has to
        // survive any growth caused by its own copy.
        EXPECT_EQ(
            PRVM_GetString(PRVM_SetTempString(PRVM_GetString(PRVM_SetTempString(std::string(70000, 'x'))))).size(),
            70000u);
        EXPECT_EQ(text, "abc");
        // A pointer into temp storage is recognised and gives back the number it already has.
        EXPECT_EQ(PRVM_SetEngineString(text.c_str()), first);
    }
    EXPECT_THAT(test::Printed([&] { EXPECT_EQ(PRVM_GetString(first), ""); }), HasSubstr("Invalid temp-string offset"));
}

TEST_F(Strings, OnlyLiveZoneStringsCanBeFreed)
{
    Load("");
    const char* lent = "lent";
    const prvm_string_t zone = PRVM_NewZoneString("zone"), engine = PRVM_SetEngineString(lent);
    // The same pointer lent twice gives one number, so repeated calls do not use up more.
    EXPECT_EQ(PRVM_SetEngineString(lent), engine);
    PRVM_FreeString(zone);
    // Each kind of string number has its own refusal: null, a program constant, out of range,
    // temp, a zone string already freed, and text lent by the engine.
    const struct {
        prvm_string_t string;
        const char* error;
    } cases[] = {
        {{0}, "NULL string"},
        {{1}, "constant string"},
        {{INT32_MIN}, "invalid string offset"},
        {PRVM_SetTempString("temp"), "invalid string offset"},
        {zone, "already freed"},
        {engine, "owned by the engine"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(test::HostErrorOf([&] { PRVM_FreeString(c.string); }), HasSubstr(c.error));
    // A program may keep the number of a string it freed, and read it.
    EXPECT_THAT(test::Printed([&] { EXPECT_EQ(PRVM_GetString(zone), ""); }), HasSubstr("has been freed"));
    // The freed number is handed out again, so this comes last: from here on `zone` names a live
    // string and the checks above would no longer hold.
    EXPECT_EQ(PRVM_NewZoneString("again"), zone);
}
