/*
 * Feeds programs to the virtual machine's loader and checks what it refuses, what it takes, and
 * what the running machine must then still stop by itself. Most programs are put together by hand
 * from Assemble, spoiled or extended in one place, encoded to bytes and given to LoadBytes, which
 * returns the error text or an empty string; others are compiled from source. What passes is then
 * run or listed through the console. The later tests cover what loading adds to a program: the
 * host's fields, line numbers, translated texts, and globals tied to cvars.
 */
#include "compiler/compile.h"
#include "compiler/program.h"
#include "core/bytes.h"
#include "core/cvar.h"
#include "vm/machine.h"
#include "vm/text/entities.h"

#include <random>

using testing::HasSubstr;
using zorvac::op_t;
using zorvac::program_t;

namespace {

// The spare globals are words 28 to 31, right after the reserved ones, so LAST + 1 is the first
// index outside the program.
constexpr int X = 28, Y = 29, LAST = 31;

// Four spare globals, four words of fields, and a function "main" that does one statement.
program_t Assemble(zorvac::instruction_t statement = {}, int x = 0, int y = 0)
{
    // A new program_t already has an entry 0 among its statements and functions, so the given
    // statement becomes number 1, the DONE after it number 2, and "main" function 1.
    program_t program;
    program.crc = 77;
    program.field_words = 4;
    // The words are raw integers, not floats: the tests use them as entity numbers, field offsets,
    // string offsets or function numbers.
    program.globals.insert(program.globals.end(), {static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, 0});
    program.statements.insert(program.statements.end(), {statement, {op_t::done}});
    program.functions.push_back({.first_statement = 1, .name = program.AddString("main")});
    return program;
}

} // namespace

using Loader = MachineTest;

TEST_F(Loader, RefusesWhatTheInterpreterWouldTrust)
{
    // Each entry damages a fresh program and names a part of the error it must give. Where one
    // kind of damage would set off a different check first, the entry also changes what that check
    // looks at.
    const struct {
        void (*spoil)(program_t&);
        const char* error;
    } cases[] = {
        {[](program_t& p) { p.version = 7; }, "wrong version number (7 should be 6)"},
        {[](program_t& p) { p.crc = 0; }, "system vars have been modified"},
        {[](program_t& p) { p.field_words = -1; }, "bad number of entity fields"},
        {[](program_t& p) { p.field_words = 3; }, "too small"},
        {[](program_t& p) { p.globals.pop_back(); }, "too small"},
        {[](program_t& p) { p.strings += "open"; }, "not terminated"},
        {[](program_t& p) { p.strings.clear(); }, "not terminated"}, // every name would lie past its end
        {[](program_t& p) { p.functions[1].name = 999; }, "name outside"},
        {[](program_t& p) { p.functions[1].name = 0; }, "main not found in progs.dat"},
        {[](program_t& p) { p.functions[1].first_statement = 3; }, "out of bounds function statement (function 1)"},
        {[](program_t& p) { p.functions[1].first_local = -1; }, "parameters or locals"},
        {[](program_t& p) { p.functions[1].local_words = LAST + 2; }, "parameters or locals"},
        {[](program_t& p) { p.functions[1].parameter_count = 9; }, "parameters or locals"},
        {[](program_t& p) { p.functions[1] = {1, LAST, 1, 1, 0, 1, {3}}; }, "parameters or locals"},
        {[](program_t& p) { p.functions[1] = {1, 0, 9, 1, 0, 1, {4}}; }, "parameters or locals"},
        {[](program_t& p) {
             p.global_definitions.push_back({ev_float, LAST + 1});
         },
         "definition out of bounds"},
        {[](program_t& p) {
             // A vector at 2 takes words 2 to 4, but the fields end at word 3; the start alone
             // would pass.
             p.field_definitions.push_back({ev_vector, 2});
         },
         "definition out of bounds"},
        {[](program_t& p) { p.field_definitions.push_back({ev_float | DEF_SAVEGLOBAL}); }, "DEF_SAVEGLOBAL"},
        {[](program_t& p) {
             p.statements[1] = {op_t::add_f, 0, 0, LAST + 1};
         },
         "global index (statement 1)"},
        {[](program_t& p) {
             p.statements[1] = {op_t::store_f, 0, LAST + 1};
         },
         "global index (statement 1)"},
        {[](program_t& p) {
             p.statements[1] = {op_t::not_f, 0, 0, 0xFFFF};
         },
         "global index (statement 1)"},
        {[](program_t& p) {
             // Jumps count from their own statement: 1 - 2 is -1, before the first statement.
             p.statements[1] = {op_t::jump_if, 0, -2};
         },
         "IF/IFNOT (statement 1)"},
        {[](program_t& p) {
             // The jump itself is good, from statement 1 to 2; what is out of range is the word
             // that holds the condition.
             p.statements[1] = {op_t::jump_if, LAST + 1, 1};
         },
         "IF/IFNOT (statement 1)"},
        {[](program_t& p) {
             // From statement 1 this goes to 3, just past the final DONE at 2.
             p.statements[1] = {op_t::jump, 2};
         },
         "GOTO (statement 1)"},
        {[](program_t& p) { p.statements[2] = {op_t::call0}; }, "may fall off the edge"},
        {[](program_t& p) {
             p.statements.clear();
             // A negative first statement marks a builtin. Without this "main" would still point
             // at statement 1 and be refused for that, not for the missing statements.
             for (auto& function : p.functions)
                 function.first_statement = -1;
         },
         "empty program"},
        {[](program_t& p) {
             // Two faults at once: the missing function is what gets reported, not the last
             // statement that may fall off the edge.
             p.functions[1].name = 0;
             p.statements[2] = {op_t::call0};
         },
         "main not found in progs.dat"},
    };
    const char* const required[] = {"main"};
    settings.required_functions = required;
    // These equal the sizes that Assemble makes, 4 field words and 32 globals, so that taking away
    // one word of either is already too small.
    settings.fixed_fields = 4;
    settings.fixed_globals = LAST + 1;
    for (const auto& c : cases) {
        program_t program = Assemble();
        c.spoil(program);
        EXPECT_THAT(LoadBytes(program.Encode()), HasSubstr(c.error));
        // A refused program must leave no memory pool behind in the machine.
        EXPECT_EQ(prog->pool, nullptr) << c.error;
    }
    EXPECT_THAT(LoadBytes(std::vector<uint8_t>(59)), HasSubstr("couldn't load progs.dat for server"));
    // The undamaged program loads under the same settings, which shows that the refusals above
    // come from the damage.
    EXPECT_EQ(LoadBytes(Assemble().Encode()), "");
}

TEST_F(Loader, RefusesTablesOutsideTheFile)
{
    // Words 0 and 1 of the header are the version and the crc; the twelve after them are the
    // offsets and counts of the six tables.
    for (size_t word = 2; word < 14; word++) {
        // One value merely too large for this small file, then the largest signed number and -1,
        // which would slip through a check done in signed or wrapping 32-bit arithmetic.
        for (const uint32_t value : {0x10000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            auto bytes = Assemble().Encode();
            COM_PutLittleLong(&bytes[4 * word], value);
            EXPECT_THAT(LoadBytes(bytes), HasSubstr("past end of file")) << word << " " << value;
        }
    }
}

TEST_F(Loader, MadeUpNumbersAreStoppedWhereTheyAreUsed)
{
    // The operands of these statements are acceptable to the loader; the bad number is in the
    // words they name, x in X and y in Y, and is known only at run time. FIELD_V at 2 would read
    // field words 2 to 4 of four, while at 1 it just fits. The entries with an empty error must
    // run through, even with string numbers that no string has.
    const struct {
        zorvac::instruction_t statement;
        int x, y;
        const char* error;
    } cases[] = {
        {{op_t::field_f, X, Y, 1}, 1, 0, "server Progs attempted to read an out of bounds edict number"},
        {{op_t::field_f, X, Y, 1}, -1, 0, "server Progs attempted to read an out of bounds edict number"},
        {{op_t::field_v, X, Y, 1}, 0, 2, "server attempted to read an invalid field in an edict (2)"},
        {{op_t::field_v, X, Y, 1}, 0, -2, "server attempted to read an invalid field in an edict (-2)"},
        {{op_t::field_v, X, Y, LAST}, 0, 1, ""},
        {{op_t::address, X, Y, 1}, 1, 0, "server Progs attempted to address an out of bounds edict number"},
        {{op_t::address, X, Y, 1}, 0, 4, "server attempted to address an invalid field (4) in an edict"},
        {{op_t::storep_f, X, Y}, 0, -1, "server attempted to write to an out of bounds edict (-1)"},
        {{op_t::storep_v, X, Y}, 0, 2, "server attempted to write to an out of bounds edict (2)"},
        {{op_t::call0, X}, 0, 0, "NULL function in server"},
        {{op_t::call0, X}, -1, 0, "server CALL outside the program"},
        {{op_t::call0, X}, 2, 0, "server CALL outside the program"}, // one past "main"
        {{op_t::eq_s, X, Y, 1}, -5, 1 << 30, ""},
        {{op_t::return_value, LAST}, 0, 0, ""},
        {{op_t{70}, 0xFFFF, 0xFFFF, 0xFFFF}, 0, 0, "Bad opcode 70 in server"},
    };
    for (const auto& c : cases) {
        // Loading has to succeed first, so that the error can only come from the run.
        ASSERT_EQ(LoadBytes(Assemble(c.statement, c.x, c.y).Encode()), "");
        EXPECT_EQ(Run("main"), c.error);
    }
}

// The fast loop does an ADDRESS and the pointer store after it as one; the store is still checked over all its words.
TEST_F(Loader, AStoreThroughAnAddressJustTakenIsCheckedToo)
{
    // The address is valid in each case, since the offset is below 4. A vector stored at 1 fills
    // words 1 to 3 and fits; at 2 it would reach word 4, so the store must be what refuses it.
    const struct {
        op_t store;
        int offset;
        const char* error;
    } cases[] = {
        {op_t::storep_v, 1, ""},
        {op_t::storep_v, 2, "server attempted to write to an out of bounds edict (2)"},
        {op_t::storep_f, 3, ""},
    };
    for (const auto& c : cases) {
        program_t program = Assemble({op_t::address, X, Y, LAST - 1}, 0, c.offset);
        // Goes in before the final DONE, directly after the ADDRESS, and takes its pointer from
        // the word which that has just written.
        program.statements.insert(program.statements.end() - 1, {c.store, X, LAST - 1});
        for (const char* setting : {"prvm_statementprofiling 1", "prvm_statementprofiling 0"}) {
            test::Console(setting);
            ASSERT_EQ(LoadBytes(program.Encode()), "");
            EXPECT_EQ(Run("main"), c.error) << setting;
        }
    }
}

// Most telling under a sanitizer.
TEST_F(Loader, DamagedProgramsNeverHarmTheEngine)
{
    // The source uses entities, strings, string buffers and field access by number, so that
    // damaged operands reach many different builtins.
    const auto original = CompileProgram(R"(
        var autocvar_vm_damaged = "x";
        fn Thing() { self.origin = self.angles * 2; self.classname = strzone(sprintf("%v %s", self.origin, "a")); }
        fn main() {
            loadentsfromfile("{ classname Thing angle 3 }");
            for var e = findchain(.classname, "b"); e; e = e.chain { eprint(e); }
            var b = buf_create(); bufstr_set(b, 3, substring(argv(tokenize("a b") - 1), 0, 1)); buf_sort(b, 0, 0);
            setentityfielddata(2, nextent(self), entityfielddata(3, nextent(self)));
            strunzone(strzone(buf_implode(b, ",")));
        })");
    // A fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 random(1);
    int loaded = 0;
    for (int round = 0; round < 1500; round++) {
        auto bytes = original;
        // About half of the new bytes are below 70, small enough to pass for an opcode or a low
        // index; fully random ones would more often be refused at once.
        for (int i = 0; i < 3; i++)
            bytes[random() % bytes.size()] = static_cast<uint8_t>(random() % 2 ? random() : random() % 70);
        if (LoadBytes(bytes).empty()) {
            loaded++;
            // The error does not matter here, as a damaged program may well fail; it must only
            // leave the call stack empty.
            Run("main");
            ASSERT_EQ(prog->depth, 0);
            // The listings read entities and statements by paths of their own, which the damage
            // must not upset either.
            test::Console("prvm_edicts server; prvm_printfunction server main");
        }
    }
    // Guards against a test that proves nothing because the loader turned nearly all rounds away.
    EXPECT_GT(loaded, 100);
}

TEST_F(Loader, AppendsTheHostsFieldsAndBindsOnlyWhatFits)
{
    const prvm_required_field_t extra[] = {{ev_float, "alpha"}, {ev_vector, "color"}};
    settings.extra_fields = extra;
    program_t program = Assemble();
    // The program has its own "alpha", so the host's request for it is met by word 1, and "color"
    // is what gets new words, 5 to 7, after the program's fields.
    program.field_definitions.push_back({ev_float, 1, program.AddString("alpha")});
    // A float where the host expects a vector: the name matches but the type does not, so the
    // global stays unbound and the program still loads.
    program.global_definitions.push_back({ev_float, LAST, program.AddString("v_up")});
    ASSERT_EQ(LoadBytes(program.Encode()), "");
    EXPECT_EQ(prog->entityfields, 8);
    EXPECT_EQ(prog->field.alpha.offset, 1);
    EXPECT_EQ(prog->field.color.offset, 5);
    EXPECT_FALSE(prog->global.v_up);
    // Reading a field that is not bound gives the fallback passed in, here 1.
    EXPECT_EQ(prog->world().get(prog->field.scale, 1), 1);
}

// Warnings and listings name a word by the first definition there, the host's appended fields among them.
TEST_F(Loader, FindsTheFirstDefinitionAtAWord)
{
    const prvm_required_field_t extra[] = {{ev_float, "alpha"}};
    settings.extra_fields = extra;
    program_t program = Assemble();
    for (const char* name : {"first", "second"}) {
        program.field_definitions.push_back({ev_float, 2, program.AddString(name)});
        program.global_definitions.push_back({ev_float, X, program.AddString(name)});
    }
    ASSERT_EQ(LoadBytes(program.Encode()), "");

    const auto name = [](const prvm_def_t* def) { return std::string(def ? def->name : "none"); };
    // Word 2 has two definitions and the first wins, word 3 has none, and word 4, the first after
    // the program's own, is the appended "alpha".
    EXPECT_EQ(name(PRVM_ED_FieldAtOfs(2)) + name(PRVM_ED_FieldAtOfs(3)) + name(PRVM_ED_FieldAtOfs(4)),
              "firstnonealpha");
    EXPECT_EQ(name(PRVM_ED_FieldAtOfs(5)) + name(PRVM_ED_FieldAtOfs(-1)), "nonenone");
    EXPECT_EQ(name(PRVM_ED_GlobalAtOfs(X)) + name(PRVM_ED_GlobalAtOfs(Y)) + name(PRVM_ED_GlobalAtOfs(1 << 20)),
              "firstnonenone");
}

// The compiler refuses a program one word past these; the machine must take one at them.
TEST_F(Loader, TakesProgramsAtTheCompilersLimits)
{
    std::string locals;
    for (int i = 0; i < 16000; i++)
        locals += "var l" + std::to_string(i) + " = 1;\n";
    // A float at word 65534 makes 65535 words of fields.
    const zorvac::result_t fields = zorvac::Compile({{"fields.zc", "crc 77; field last: float @ 65534;"}});
    ASSERT_EQ(LoadBytes(fields.program), "") << fields.ErrorText();
    EXPECT_EQ(prog->entityfields, 65535);
    ASSERT_EQ(LoadBytes(CompileProgram("var total: float; fn main() {" + locals + "total = l0 + l15999; }")), "");
    // Adding the first and the last local, 1 + 1, shows that both ends of the large range of
    // globals hold their own values.
    EXPECT_EQ(Run("main"), "");
    EXPECT_EQ(Global("total"), 2);
}

TEST_F(Loader, ShowsLineNumbersThatFitTheProgram)
{
    // The last member, 42, is the source line of the statement, which goes into the separate file
    // of line numbers.
    program_t program = Assemble({op_t::store_f, X, Y, 0, 42});
    game.write_bytes("progs.lno", program.EncodeLineNumbers());
    ASSERT_EQ(LoadBytes(program.Encode()), "");
    EXPECT_THAT(test::Console("prvm_printfunction server main"), HasSubstr("s1: :42: STORE_F    GLOBAL28, GLOBAL29\n"));
    // The file of line numbers still describes a program with one global fewer, so it no longer
    // fits and the listing must leave the line out.
    program.globals.push_back(0);
    ASSERT_EQ(LoadBytes(program.Encode()), "");
    EXPECT_THAT(test::Console("prvm_printfunction server main"), HasSubstr("s1: STORE_F"));
}

TEST_F(Loader, DumpsAndTranslatesTexts)
{
    const char* source = R"(var hello = "say \"hi\"\n"; var notranslate_key = "two"; var dotranslate_two = "two";)";
    test::Console("prvm_language dump");
    Load(source);
    // The text "two" is in the source twice but gets one entry, and quotes and line ends are
    // written escaped.
    EXPECT_EQ(game.read("progs.dat.dump.po"),
              "msgid \"say \\\"hi\\\"\\n\"\nmsgstr \"\"\n\nmsgid \"two\"\nmsgstr \"\"\n\n");

    // Tries what the parser must cope with: a comment, both kinds of line end, a text continued on
    // the next line, an octal escape (\141 is "a"), an entry without a translation, and an empty
    // translation followed by a real one, which counts.
    game.write("progs.dat.xx.po", "# note\r\nmsgid \"say \"\r\n\"\\\"hi\\\"\\n\"\r\nmsgstr \"h\\141llo\"\r\n\n"
                                  "msgid \"lost\"\nmsgid \"two\"\nmsgstr \"\"\nmsgstr \"zwei\"\n");
    test::Console("prvm_language xx");
    Load(source);
    EXPECT_EQ(Text("hello") + Text("notranslate_key") + Text("dotranslate_two"), "hallotwozwei");
    // In the client's program a plain text such as "hello" stays as it is, and the dotranslate_
    // name is what asks for translation.
    machine = PRVM_CLIENTPROG;
    Load(source);
    EXPECT_EQ(Text("hello") + Text("dotranslate_two"), "say \"hi\"\nzwei");
    test::Console("prvm_language \"\"");
}

TEST_F(Loader, AutocvarsFollowTheirVariables)
{
    // These cvars exist before the program does, so their values replace its initial ones; the
    // missing third number of "4 5" becomes 0, not the program's 3.
    Cvar_Get("vm_way", "4 5", 0);
    Cvar_Get("vm_secret", "hunter2", CVAR_PRIVATE);
    Load(R"(var autocvar_vm_rate = 0.25; var autocvar_vm_way = [1, 2, 3]; var autocvar_vm_name = "vm_name";
            var autocvar_vm_secret = "none"; var seen: string;
            fn main() { cvar_set(autocvar_vm_name, "other"); seen = strzone(autocvar_vm_name); })");
    // No such cvar existed, so loading made one from the global's initial value.
    EXPECT_EQ(Cvar_VariableString("vm_rate"), "0.25");
    EXPECT_EQ(Global<vec3_t>("autocvar_vm_way"), (vec3_t{4, 5, 0}));
    // A private cvar is not shown to the program, which keeps its own text.
    EXPECT_EQ(Text("autocvar_vm_secret"), "none");
    Run("main");
    // The change made by cvar_set is visible to the very next statement of the same run.
    EXPECT_EQ(Text("seen"), "other");

    // The cvar changes twice while no machine is selected; once the machine is selected again, its
    // global must hold the last value, 8.
    prog = nullptr;
    test::Console("vm_rate 7; vm_rate 8");
    PRVM_SetProg(machine);
    EXPECT_EQ(Global("autocvar_vm_rate"), 8);
}

// A saved game holds every global, but the settings are the player's now, not those of the game that was saved.
TEST_F(Loader, AutocvarsKeepTheirVariablesValuesThroughASavedGame)
{
    Cvar_Get("vm_speed", "7", 0);
    Cvar_Get("vm_heading", "1 2 3", 0);
    Cvar_Get("vm_word", "now", 0);
    Load(R"(var autocvar_vm_speed = 5; var autocvar_vm_heading = [0, 0, 0]; var autocvar_vm_word = "x";
            var score = 0;)");
    // One component of a vector is saved under its own name, so heading_y must be recognised as
    // part of an autocvar too; otherwise the 2 would become 9.
    std::string_view saved = R"("autocvar_vm_speed" "3" "autocvar_vm_heading_y" "9" "autocvar_vm_word" "then"
                                "score" "12" })";
    PRVM_ED_ParseGlobals(saved);
    EXPECT_EQ(Global("autocvar_vm_speed"), 7);
    EXPECT_EQ(Global<vec3_t>("autocvar_vm_heading"), (vec3_t{1, 2, 3}));
    EXPECT_EQ(Text("autocvar_vm_word"), "now");
    // An ordinary global does take its saved value.
    EXPECT_EQ(Global("score"), 12);

    // Restoring must not cut the tie: a later change of the cvar still reaches the global.
    test::Console("vm_word later");
    EXPECT_EQ(Text("autocvar_vm_word"), "later");
}

// A cvar outlives the program, and each costs an insertion into the sorted list of all: a few hundred kilobytes of
// names would take seconds, and leave the engine slower for the rest of its life.
TEST_F(Loader, RefusesAProgramThatWouldCreateTooManyCvars)
{
    program_t program = Assemble();
    // The loop includes 10000 itself and so makes 10001 names, one over the limit; they may share
    // word 0, because names are what is counted.
    for (int i = 0; i <= 10000; i++)
        program.global_definitions.push_back({ev_float, 0, program.AddString("autocvar_vm_many" + std::to_string(i))});
    EXPECT_THAT(LoadBytes(program.Encode()),
                HasSubstr("too many autocvar globals without a cvar (10001, at most 10000)"));
    // Not even the first name has become a cvar, so the refusal must come before any of them is
    // created.
    EXPECT_EQ(Cvar_FindVar("vm_many0"), nullptr);
}
