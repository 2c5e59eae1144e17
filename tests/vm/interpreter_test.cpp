#include "compiler/program.h"
#include "core/cmd.h"
#include "core/error.h"
#include "core/scope.h"
#include "vm/debug/trace.h"
#include "vm/hooks.h"
#include "vm/machine.h"
#include "vm/text/values.h"

#include <bit>
#include <random>
#include <sstream>

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

using Interpreter = MachineTest;

TEST_F(Interpreter, BothLoopsComputeTheSame)
{
    Load(R"(
        field hp: float;
        var sum, tests, bits, zero: float;
        var v: vector;
        fn Fib(n: float) -> float { if n < 2 { return n; } return Fib(n - 1) + Fib(n - 2); }
        fn Mix(a: vector, s: float, b: vector) -> vector { return a * s + b * (a * b) - b; }
        fn main() {
            sum = Fib(15) + 7 / zero;
            tests = 0;
            var e = spawn();
            for var i = 0; i <= 4; i++ {
                if i == 1 { tests += 1; }
                if i != 1 { tests += 10; }
                if i > 2 { tests += 100; }
                if i >= 2 { tests += 1000; }
                if !(i < 1) && e != null { tests += 10000; }
                e.hp += i;
            }
            e.origin = Mix([1, 2, 3], e.hp, [0, 1, 0]);
            v = e.origin;
            var word = strcat("a", "b");
            bits = (e.hp & 6) | (word == "ab" ? 16 : 0) | (word != "ac" ? 32 : 0) | (!word ? 64 : 0);
        })");
    for (const char* setting : {"prvm_statementprofiling 1", "prvm_statementprofiling 0"}) {
        test::Console(setting);
        ASSERT_EQ(Run("main"), "");
        EXPECT_EQ(Global("sum"), 610);
        EXPECT_EQ(Global("tests"), 43241);
        EXPECT_EQ(Global("bits"), 50);
        EXPECT_EQ(Global<vec3_t>("v"), (vec3_t{10, 21, 30}));
    }
}

// The fast loop does a remainder's four statements in one handler, arithmetic that reads the result of the arithmetic
// before it together with that, and takes the result of the statement before from a register; every word they write
// must come out the same.
TEST_F(Interpreter, ArithmeticComesOutTheSameInBothLoops)
{
    Load(R"(field hp: float;
            var a, b, r, self_r, shared, chain, square, mixed: float;
            fn main() {
                r = a % b; self_r = a; self_r = self_r % b; shared = (a % b) + (b % a);
                chain = (a * b + a) * (a - b) - b * (b - a * b); square = (a - b) * (a - b) + a * a;
                var e = spawn(); e.hp = a;
                mixed = (e.hp * b + e.hp) % b - a / b * a + ([a, b, 1] * [b, a, 1] - b) % a;
            })");
    struct {
        float a, b, r;
    } const cases[] = {{17, 5, 2},
                       {-17, 5, -2},
                       {17, -5, 2},
                       {7.5f, 2, 1.5f},
                       {7, 0, 7},
                       {0, 0, 0},
                       {3e10f, 2, 3e10f - 2 * static_cast<float>(INT32_MAX)},
                       {-3e10f, 2, -3e10f - 2 * static_cast<float>(INT32_MIN)},
                       {458649, 65521, 2}};
    for (const auto& c : cases) {
        std::vector<float> seen;
        for (const char* setting : {"prvm_statementprofiling 1", "prvm_statementprofiling 0"}) {
            test::Console(setting);
            Global("a") = c.a, Global("b") = c.b;
            ASSERT_EQ(Run("main"), "");
            EXPECT_EQ(Global("r"), c.r) << c.a << " % " << c.b;
            for (const char* name : {"r", "self_r", "shared", "chain", "square", "mixed"})
                seen.push_back(Global(name));
        }
        const auto half = seen.begin() + static_cast<ptrdiff_t>(seen.size() / 2);
        EXPECT_EQ(std::vector(seen.begin(), half), std::vector(half, seen.end())) << c.a << ", " << c.b;
    }
}

// The fast loop may take an operand from what the statement before left in a register, but not where the statement
// is come to by a jump or is a function's first: the one before it did not run just then.
TEST_F(Interpreter, StatementsComeToFromElsewhereReadTheirWords)
{
    using zorvac::op_t;
    enum : int { X = zorvac::RESERVED_WORDS, Y, T, U, R, S, SECOND };
    zorvac::program_t program;
    program.crc = 77;
    for (const float value : {3.0f, 5.0f, 1.0f})
        program.globals.push_back(std::bit_cast<uint32_t>(value));
    program.globals.insert(program.globals.end(), {0, 0, 0, 2});
    program.statements.insert(program.statements.end(), {{op_t::mul_f, X, Y, U},
                                                         {op_t::jump, 2},
                                                         {op_t::mul_f, X, Y, T},
                                                         {op_t::add_f, T, X, R},
                                                         {op_t::call0, SECOND},
                                                         {op_t::done},
                                                         {op_t::mul_f, X, Y, T},
                                                         {op_t::add_f, T, X, S},
                                                         {op_t::done}});
    program.functions.push_back({.first_statement = 1, .name = program.AddString("main")});
    program.functions.push_back({.first_statement = 8, .name = program.AddString("second")});
    program.global_definitions.push_back({ev_float, R, program.AddString("r")});
    program.global_definitions.push_back({ev_float, S, program.AddString("s")});
    for (const char* setting : {"prvm_statementprofiling 1", "prvm_statementprofiling 0"}) {
        test::Console(setting);
        ASSERT_EQ(LoadBytes(program.Encode()), "");
        ASSERT_EQ(Run("main"), "");
        EXPECT_EQ(Global("r"), 4) << setting;
        EXPECT_EQ(Global("s"), 4) << setting;
    }
}

namespace {

// Random statements of "main" over a few words that alias often: arithmetic and comparisons, remainders as the
// compiler writes them with some of their links broken, field reads (some of a field whose address was just taken,
// which may have been stored over the entity's number), pointer stores, vector operations, calls, jumps
// forward, and jumps back that a count ends. Every run ends, at the end of "main" or with an error.
zorvac::program_t RandomProgram(std::mt19937& rng)
{
    using zorvac::op_t;
    constexpr int WORDS = 7, FIELDS = 12, CALLEE = 2;
    constexpr int FORWARD = -1, BACK = -2; // in operand c: a jump whose target is chosen once all is written
    constexpr op_t TWO_OPERANDS[] = {op_t::add_f,       op_t::sub_f,     op_t::mul_f,  op_t::div,    op_t::bit_and,
                                     op_t::bit_or,      op_t::eq_f,      op_t::ne_f,   op_t::lt,     op_t::ge,
                                     op_t::mul_v,       op_t::add_v,     op_t::mul_fv, op_t::mul_vf, op_t::eq_v,
                                     op_t::logical_and, op_t::logical_or};
    zorvac::program_t program;
    program.crc = 77;
    program.field_words = FIELDS;
    const auto pick = [&](size_t count) { return static_cast<int>(rng() % count); };
    const auto add = [&](float value) {
        program.globals.push_back(std::bit_cast<uint32_t>(value));
        return static_cast<int>(program.globals.size() - 1);
    };
    const auto first = static_cast<int>(program.globals.size());
    for (int i = 0; i < WORDS; i++)
        add((pick(9) - 3) * (pick(3) ? 1.0f : 0.5f));
    for (int i = 0; i < 2; i++)
        add(0); // where a vector from the last word ends
    const int world = add(0), other = add(0), pointer = add(0), count = add(4), one = add(1), zero = add(0),
              again = add(0);
    const int fields[] = {add(std::bit_cast<float>(pick(FIELDS))), add(std::bit_cast<float>(pick(FIELDS)))};
    const int callee = add(std::bit_cast<float>(CALLEE));
    const auto word = [&] { return first + pick(WORDS); };
    const auto linked = [&](int result) { return pick(4) ? result : word(); };

    std::vector<zorvac::instruction_t> code;
    for (const int length = 10 + pick(30); static_cast<int>(code.size()) < length;) {
        const int x = word(), y = word(), quotient = word(), whole = word(), product = word(), field = fields[pick(2)];
        switch (pick(9)) {
        case 0:
            code.insert(code.end(), {{op_t::div, x, y, quotient},
                                     {op_t::bit_or, linked(quotient), word(), whole},
                                     {op_t::mul_f, pick(2) ? y : word(), linked(whole), product},
                                     {op_t::sub_f, pick(2) ? x : word(), linked(product), word()}});
            break;
        case 1:
        case 2: code.push_back({TWO_OPERANDS[pick(std::size(TWO_OPERANDS))], x, y, word()}); break;
        case 3: code.push_back({pick(2) ? op_t::field_f : op_t::field_v, world, field, word()}); break;
        case 4: code.insert(code.end(), {{op_t::address, world, field, pointer}, {op_t::storep_f, x, pointer}}); break;
        case 5:
            code.insert(code.end(), {{op_t::address, other, field, pick(8) ? pointer : other},
                                     {pick(4) ? op_t::field_f : op_t::field_v, other, field, word()}});
            break;
        case 6: code.push_back({pick(2) ? op_t::jump_if : op_t::jump_if_not, x, 0, FORWARD}); break;
        case 7: code.push_back({op_t::call0, callee}); break;
        default:
            code.insert(
                code.end(),
                {{op_t::sub_f, count, one, count}, {op_t::gt, count, zero, again}, {op_t::jump_if, again, 0, BACK}});
        }
    }

    // A jump that landed between a count and its test could go round for ever.
    const auto lands = [&](size_t at) {
        return at == code.size() || (code[at].a != count && code[at].a != again) || code[at].op == op_t::sub_f;
    };
    for (size_t at = 0; at < code.size(); at++) {
        zorvac::instruction_t& jump = code[at];
        if (jump.c != FORWARD && jump.c != BACK)
            continue;
        const int step = jump.c == FORWARD ? 1 : -1;
        size_t target = jump.c == FORWARD ? at + 1 + pick(code.size() - at) : pick(at - 1); // back: up to its count
        while (!lands(target))
            target += step;
        jump = {jump.op, jump.a, static_cast<int>(target) - static_cast<int>(at)};
    }
    const int start = static_cast<int>(program.statements.size());
    program.statements.insert(program.statements.end(), code.begin(), code.end());
    program.statements.push_back({op_t::done});
    program.functions.push_back({.first_statement = start, .name = program.AddString("main")});
    program.functions.push_back(
        {.first_statement = static_cast<int>(program.statements.size()), .name = program.AddString("callee")});
    program.statements.insert(program.statements.end(),
                              {{op_t::add_f, word(), word(), word()}, {op_t::return_value, word()}});
    return program;
}

} // namespace

// The fast loop runs the statements as the threading rewrote them, the profiling loop as they are.
TEST_F(Interpreter, RandomProgramsComeOutTheSameInBothLoops)
{
    struct outcome_t {
        std::string error;
        std::vector<int32_t> words;
        bool operator==(const outcome_t&) const = default;
    };
    std::mt19937 rng(1);
    for (int n = 0; n < 500; n++) {
        const zorvac::program_t program = RandomProgram(rng);
        std::vector<outcome_t> outcomes;
        for (const char* setting : {"prvm_statementprofiling 1", "prvm_statementprofiling 0"}) {
            test::Console(setting);
            ASSERT_EQ(LoadBytes(program.Encode()), "");
            prog->allow_world_writes = true;
            outcome_t& outcome = outcomes.emplace_back(outcome_t{Run("main")});
            const std::span<const prvm_word_t> globals(prog->globals.words, prog->numglobals),
                world(prog->world().words, prog->entityfields);
            for (const std::span<const prvm_word_t> words : {globals, world})
                for (const prvm_word_t& word : words)
                    outcome.words.push_back(word.integer);
        }
        ASSERT_EQ(outcomes[0], outcomes[1]) << "program " << n;
    }
}

TEST_F(Interpreter, CountsByRunsWhatTheProfilingLoopCountsSingly)
{
    Load(R"(fn Odd(n: float) -> float { if n & 1 { return fabs(n); } return 0; }
            fn main() { var s = 0; for var i = 0; i < 9; i++ { s += Odd(i); } })");
    test::Console("prvm_statementprofiling 1");
    Run("main");
    int64_t counted = 0;
    std::istringstream listing(test::Console("prvm_printfunction server main; prvm_printfunction server Odd"));
    for (std::string line; std::getline(listing, line);) {
        int count = 0;
        counted += std::sscanf(line.c_str(), "s%*d: %d", &count) == 1 ? count : 0;
    }
    test::Console("prvm_statementprofiling 0; prvm_profile server");

    Run("main");
    const auto &main = *PRVM_ED_FindFunction("main"), &odd = *PRVM_ED_FindFunction("Odd");
    EXPECT_GT(counted, 50);
    EXPECT_EQ(main.own.statements + odd.own.statements, counted);
    EXPECT_EQ(main.total.statements, counted);
    EXPECT_EQ(main.total.builtins, 4);
    EXPECT_EQ(odd.calls, 9);
    EXPECT_THAT(test::Console("prvm_childprofile server 1"), AllOf(HasSubstr("% main\n"), Not(HasSubstr("Odd"))));
    EXPECT_THAT(test::Console("prvm_profile server"), testing::EndsWith("[self]\n"));
}

TEST_F(Interpreter, RunawayGameCommandLeavesTheMachineUsable)
{
    Load(R"(fn GameCommand(line: string) { while line == "spin" { } print("got ", line, "\n"); })");
    const std::string printed =
        test::Printed([] { test::HostErrorOf([] { Cmd_ExecuteString("sv_cmd spin", src_command); }); });
    EXPECT_THAT(printed, HasSubstr("server runaway loop counter hit limit of 10000000 jumps"));
    EXPECT_THAT(printed, HasSubstr("ZorvaC crash report for server:"));
    EXPECT_EQ(prog->depth, 0);
    EXPECT_EQ(prog->temp_strings_used, 0u);
    EXPECT_EQ(test::Console("sv_cmd a b"), "got a b\n");
}

// The runaway's report lists what ran; the function still running has only earlier, finished runs in its total, and
// the share of its own work is not made from those.
TEST_F(Interpreter, TheRunawaysProfileGivesTheFunctionStillRunningNoShareOverAWhole)
{
    Load(
        R"(fn GameCommand(line: string) { var s = 0; for var i = 0; i < 3; i++ { s += i; } while line == "spin" { } })");
    test::Console("sv_cmd once");
    const std::string printed =
        test::Printed([] { test::HostErrorOf([] { Cmd_ExecuteString("sv_cmd spin", src_command); }); });
    std::istringstream lines(printed);
    int listed = 0;
    for (std::string line; std::getline(lines, line);) {
        double share = 0;
        if (line.ends_with("% GameCommand") && std::sscanf(line.c_str(), "%*f %*f %*f %*f %*f %lf%%", &share) == 1) {
            listed++;
            EXPECT_LE(share, 100) << line;
        }
    }
    EXPECT_EQ(listed, 1) << printed;
}

// A function on the stack when the runaway is stopped has a share of what it and its calls did, the running call's
// work included: Middle ran a few statements of each of its calls itself, and left the rest to Leaf and Spin.
TEST_F(Interpreter, TheRunawaysProfileGivesAFunctionStillRunningItsShareOfAllItsCallsDid)
{
    Load(R"(var rounds: float;
            fn Leaf() { for var i = 0; i < 20; i++ { } }
            fn Spin() { while true { } }
            fn Middle() { rounds++; if rounds > 300000 { Spin(); } Leaf(); }
            fn GameCommand(line: string) { while true { Middle(); } })");
    const std::string printed =
        test::Printed([] { test::HostErrorOf([] { Cmd_ExecuteString("sv_cmd spin", src_command); }); });
    std::istringstream lines(printed);
    double share = -1;
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with("% Middle"))
            std::sscanf(line.c_str(), "%*f %*f %*f %*f %*f %lf%%", &share);
    }
    EXPECT_GT(share, 0) << printed;
    EXPECT_LT(share, 20) << printed;
}

// Runs that take few jumps, or none, and would go on for hours within the limit of jumps.
TEST_F(Interpreter, RunawayStatementsAreStoppedToo)
{
    std::string long_loop = "var x: float; fn main() { while 1 {";
    for (int i = 0; i < 100; i++)
        long_loop += " x = x + 1;";
    std::string fan_out = "fn F31() { }\n";
    for (int level = 30; level >= 0; level--)
        fan_out += COM_Format("fn F%d() { F%d(); F%d(); }\n", level, level + 1, level + 1);
    for (const std::string& source : {long_loop + " } }", fan_out + "fn main() { F0(); }"}) {
        Load(source);
        const std::string printed = test::Printed([] { EXPECT_THAT(Run("main"), HasSubstr("hit limit")); });
        EXPECT_THAT(printed, HasSubstr("server runaway loop counter hit limit of 500000000 statements")) << source;
        EXPECT_EQ(prog->depth, 0);
    }
}

// A traced statement costs what printing its line does: a program that turns tracing on and loops is stopped after a
// few seconds of lines, not after the many minutes that the limit's worth of them would print for.
TEST_F(Interpreter, TracedStatementsCountAsThePrintingTheyTake)
{
    Load(R"(var traced, x: float;
            fn Leaf() { }
            fn main() { if traced { traceon(); } Leaf(); for var i = 0; i < 650000; i++ { x = x + 1; } })");
    EXPECT_EQ(Run("main"), "");
    Global("traced") = 1;
    std::string error;
    const std::string printed = test::Printed([&] { error = Run("main"); });
    EXPECT_THAT(error, HasSubstr("hit limit"));
    const auto lines = std::count(printed.begin(), printed.end(), '\n');
    EXPECT_GT(lines, PRVM_RUNAWAY_STATEMENTS / PRVM_LINE_STATEMENTS / 2);
    EXPECT_LT(lines, PRVM_RUNAWAY_STATEMENTS / PRVM_LINE_STATEMENTS + 100);
    EXPECT_EQ(prog->depth, 0);
}

TEST_F(Interpreter, CallsAndRunsNestToTheLimit)
{
    Load(R"(var left: float;
            fn Direct() { left--; if left > 0 { Direct(); } }
            fn Nested() { left--; if left > 0 { callfunction("Nested"); } })");
    for (const char* function : {"Direct", "Nested"}) {
        Global("left") = PRVM_MAX_DEPTH + 1;
        EXPECT_EQ(Run(function), "stack overflow");
        Global("left") = PRVM_MAX_DEPTH;
        EXPECT_EQ(Run(function), "");
    }
}

TEST_F(Interpreter, LargeLocalsOverflowTheirStackAndAreGivenBack)
{
    Load(
        R"(fn Deep(a: vector, b: vector, c: vector, d: vector, e: vector, f: vector, g: vector) { Deep(b, c, d, e, f, g, a); }
            fn Add(a: vector, b: vector, c: vector, d: vector, e: vector, f: vector, g: float) -> float { return a.y + g; })");
    prog->settings.error_hook = [](const char* message) { Host_Error("%s", message); }; // no PRVM_Crash
    EXPECT_EQ(Run("Deep"), "PRVM_ExecuteProgram: locals stack overflow in server");
    const vec3_t v{1, 2, 3};
    PRVM_Call(PRVM_ED_FindFunctionNumber("Add"), "", v, v, v, v, v, v, 5);
    EXPECT_EQ(PRVM_Result(), 7);
}

TEST_F(Interpreter, StateNeedsTheHostsConsent)
{
    Load("fn Next() { } fn main() { self = spawn(); time = 2; animate 4, Next; }");
    EXPECT_EQ(Run("main"), "OP_STATE not supported by server");
    prog->supports_state = true;
    ASSERT_EQ(Run("main"), "");
    const prvm_edict_t& self = PRVM_EDICT_NUM(prog->globals[prog->global.self]);
    EXPECT_EQ(self[prog->field.frame], 4);
    EXPECT_EQ(self[prog->field.nextthink], 2.1f);
    EXPECT_EQ(self[prog->field.think], PRVM_ED_FindFunctionNumber("Next"));
}

// The dump saves the failed machine, whose values may be what failed it: a value that can not be saved stops only the
// dump, and the error that the program met is still the one reported.
TEST_F(Interpreter, ACrashDumpThatFailsLeavesTheErrorAsItWas)
{
    static std::vector<std::string> dumps;
    dumps.clear();
    vm_hooks.write_crash_dump = [](zstring_t name) {
        dumps.emplace_back(name);
        for (const prvm_edict_t& ent : prog->edicts_from(0))
            PRVM_SaveValueString(ev_entity, &ent.words[prog->field.chain.offset]);
    };
    test::Console("prvm_errordump 1");
    const scope_exit_t restore([] {
        vm_hooks.write_crash_dump = [](zstring_t) {};
        test::Console("prvm_errordump 0");
    });
    Load("builtin 43 garbled(...) -> entity; fn main() { crash(); } fn damaged() { spawn().chain = garbled(1e9); "
         "crash(); }");

    EXPECT_EQ(Run("main"), "Crash called by server");
    std::string error;
    const std::string printed = test::Printed([&] { error = Run("damaged"); });
    EXPECT_EQ(error, "Crash called by server");
    EXPECT_THAT(printed, HasSubstr("The crash dump of server was not written: PRVM_EDICT_NUM: server: bad number"));
    EXPECT_EQ(dumps, (std::vector<std::string>{"crash-server.dmp", "crash-server.dmp"}));
    EXPECT_EQ(prog->depth, 0);
}

TEST_F(Interpreter, OnlyProgramFunctionsCanBeRun)
{
    Load("builtin 900 absent(); fn main() { fabs(1); absent(); }");
    EXPECT_EQ(Run("nothing"), "SVVM_ExecuteProgram: no such function");
    EXPECT_THAT(Run("fabs"), HasSubstr("is builtin"));
    EXPECT_THAT(Run("main"), HasSubstr("No such builtin #900 in server"));
    EXPECT_THAT(Output(R"(callfunction("callfunction");)"), HasSubstr("can not call itself"));
    // The entity that the engine meant to run a missing function for is shown along with the error.
    Output("self = spawn(); self.frame = 7;");
    EXPECT_THAT(test::Printed([] { Run("nothing"); }), HasSubstr("frame"));
    // One that no entity can be is not, and the error is still the missing function.
    Load("builtin 43 garbled(...) -> entity; fn main() { self = garbled(1e9); }");
    ASSERT_EQ(Run("main"), "");
    EXPECT_EQ(Run("nothing"), "SVVM_ExecuteProgram: no such function");
}

TEST_F(Interpreter, SurvivesBeingResetByABuiltin)
{
    static const prvm_builtin_t table[] = {nullptr, PRVM_Prog_Reset};
    settings.builtins = table;
    Load("builtin 1 vanish(); fn main() { vanish(); time = 1; }");
    EXPECT_THAT(Run("main"), HasSubstr("underflow"));
    EXPECT_FALSE(PRVM_ProgLoaded(machine));
}

TEST_F(Interpreter, TracingBeginsAtTheNextReturnAndWorldWritesWarn)
{
    const std::string output =
        Output("time = 1; Start(); self.frame = time; traceoff(); time = 3;", "fn Start() { traceon(); }");
    EXPECT_THAT(output, AllOf(HasSubstr("ADDRESS"), HasSubstr("time (=    1.0000)"), Not(HasSubstr("STORE_F")),
                              HasSubstr("WARNING: assignment to world.frame")));
    EXPECT_EQ(prog->world()[prog->field.frame], 1);
}

// A word is true when anything but its sign is set; vectors compare whole, and strings by their order.
TEST_F(Interpreter, TruthAndComparisonsReadTheWholeWord)
{
    Load(R"(var negative_zero, bits: float;
            var u, v, w: vector;
            fn main() {
                var empty = strcat("");
                bits = 0;
                if negative_zero { bits += 1; }
                if !negative_zero { bits += 2; }
                if !empty { bits += 4; }
                if v == w { bits += 8; }
                if v != w { bits += 16; }
                if !u { bits += 32; }
            })");
    for (const char* setting : {"prvm_statementprofiling 1", "prvm_statementprofiling 0"}) {
        test::Console(setting);
        Global("negative_zero") = -0.0f;
        Global<vec3_t>("v") = {1, 2, 3};
        Global<vec3_t>("w") = {1, 2, 4};
        Global<vec3_t>("u") = {0, 0, 1};
        ASSERT_EQ(Run("main"), "");
        EXPECT_EQ(Global("bits"), 2 + 4 + 16) << setting;
    }

    // The compiler writes no NE_S, and makes || of jumps, but a program from elsewhere may write them.
    using zorvac::op_t;
    enum : int { FIRST = zorvac::RESERVED_WORDS, SECOND, ORDER, NEGATIVE_ZERO, EITHER };
    zorvac::program_t program;
    program.crc = 77;
    const auto ab = static_cast<uint32_t>(program.AddString("ab")), ac = static_cast<uint32_t>(program.AddString("ac"));
    program.globals.insert(program.globals.end(), {ab, ac, 0, std::bit_cast<uint32_t>(-0.0f), 1});
    program.statements.insert(
        program.statements.end(),
        {{op_t::ne_s, FIRST, SECOND, ORDER}, {op_t::logical_or, NEGATIVE_ZERO, NEGATIVE_ZERO, EITHER}, {op_t::done}});
    program.functions.push_back({.first_statement = 1, .name = program.AddString("main")});
    program.global_definitions.push_back({ev_float, ORDER, program.AddString("order")});
    program.global_definitions.push_back({ev_float, EITHER, program.AddString("either")});
    ASSERT_EQ(LoadBytes(program.Encode()), "");
    ASSERT_EQ(Run("main"), "");
    EXPECT_LT(Global("order"), 0);
    EXPECT_EQ(Global("either"), 0);
}

// The limit is on the ten millionth jump of a run, not one before or after.
TEST_F(Interpreter, TheRunawayLimitFallsOnItsJump)
{
    using zorvac::op_t;
    enum : int { LEFT = zorvac::RESERVED_WORDS, ONE };
    zorvac::program_t program;
    program.crc = 77;
    program.globals.insert(program.globals.end(), {0, std::bit_cast<uint32_t>(1.0f)});
    program.statements.insert(program.statements.end(),
                              {{op_t::sub_f, LEFT, ONE, LEFT}, {op_t::jump_if, LEFT, -1}, {op_t::done}});
    program.functions.push_back({.first_statement = 1, .name = program.AddString("main")});
    program.global_definitions.push_back({ev_float, LEFT, program.AddString("left")});
    ASSERT_EQ(LoadBytes(program.Encode()), "");
    for (const char* setting : {"prvm_statementprofiling 1", "prvm_statementprofiling 0"}) {
        test::Console(setting);
        Global("left") = PRVM_RUNAWAY_JUMPS; // one jump fewer than the count down
        EXPECT_EQ(Run("main"), "") << setting;
        Global("left") = PRVM_RUNAWAY_JUMPS + 1;
        test::Printed([&] { EXPECT_THAT(Run("main"), HasSubstr("hit limit of 10000000 jumps")) << setting; });
    }
}

// A made-up function or builtin number just past the end of its table is refused like one far beyond it.
TEST_F(Interpreter, CallsJustPastTheTablesAreRefused)
{
    using zorvac::op_t;
    enum : int { PAST_FUNCTIONS = zorvac::RESERVED_WORDS, PAST_BUILTINS };
    static const prvm_builtin_t table[] = {nullptr, PRVM_Prog_Reset, PRVM_Prog_Reset};
    settings.builtins = std::span(table).first(2); // what lies beyond is no builtin of this machine
    zorvac::program_t program;
    program.crc = 77;
    program.globals.insert(program.globals.end(), {4, 3});
    program.statements.insert(
        program.statements.end(),
        {{op_t::call0, PAST_FUNCTIONS}, {op_t::done}, {op_t::call0, PAST_BUILTINS}, {op_t::done}});
    program.functions.push_back({.first_statement = 1, .name = program.AddString("outside")});
    program.functions.push_back({.first_statement = 3, .name = program.AddString("unknown")});
    program.functions.push_back({.first_statement = -2, .name = program.AddString("beyond")});
    ASSERT_EQ(LoadBytes(program.Encode()), "");
    EXPECT_EQ(Run("outside"), "server CALL outside the program");
    EXPECT_THAT(Run("unknown"), HasSubstr("No such builtin #2 in server"));
}

// The stack of saved locals takes a call that fills it to its last word, and not one word more.
TEST_F(Interpreter, LocalsMayFillTheirStackExactly)
{
    using zorvac::op_t;
    enum : int { LOCALS = zorvac::RESERVED_WORDS, BIG = LOCALS + PRVM_LOCALSTACK_WORDS };
    zorvac::program_t program;
    program.crc = 77;
    program.globals.resize(BIG + 1);
    program.globals[BIG] = 1; // the function number of "big"
    program.statements.insert(program.statements.end(), {{op_t::done}, {op_t::call0, BIG}, {op_t::done}});
    program.functions.push_back({.first_statement = 1,
                                 .first_local = LOCALS,
                                 .local_words = PRVM_LOCALSTACK_WORDS,
                                 .name = program.AddString("big")});
    program.functions.push_back(
        {.first_statement = 2, .first_local = LOCALS, .local_words = 1, .name = program.AddString("calls_big")});
    ASSERT_EQ(LoadBytes(program.Encode()), "");
    EXPECT_EQ(Run("big"), "");
    EXPECT_EQ(Run("calls_big"), "PRVM_ExecuteProgram: locals stack overflow in server");
}
