#include "compiler/program.h"
#include "core/cmd.h"
#include "core/error.h"
#include "vm/machine.h"

#include <bit>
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

TEST_F(Interpreter, OnlyProgramFunctionsCanBeRun)
{
    Load("builtin 900 absent(); fn main() { fabs(1); absent(); }");
    EXPECT_EQ(Run("nothing"), "SVVM_ExecuteProgram: no such function");
    EXPECT_THAT(Run("fabs"), HasSubstr("is builtin"));
    EXPECT_THAT(Run("main"), HasSubstr("No such builtin #900 in server"));
    EXPECT_THAT(Output(R"(callfunction("callfunction");)"), HasSubstr("can not call itself"));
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
