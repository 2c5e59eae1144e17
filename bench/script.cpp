// The script machine, with every check it makes at run time, against Lua on the same algorithms. All the numbers
// stay whole and below 2^24, so that single and double precision give the same answers.
#include "support.h"
#include "vm/execute.h"
#include "vm/machine.h"

#include <lua.hpp>

#include <cmath>

namespace {

// Each function here has a namesake in the Lua text, and the two must change together. The
// remainder by 65521 keeps sums small: Loops reaches at most 65520 * 7 + 199999 = 658639. In
// Vectors, v gains [1, 1, 2] a round, and the product of two vectors is their dot product.
constexpr const char* OURS = R"(
field hp, armor: float;
var head: entity;

fn Loops() -> float {
    var s = 0;
    for var i = 0; i < 200000; i++ { s = (s * 7 + i) % 65521; }
    return s;
}

fn Fib(n: float) -> float { if n < 2 { return n; } return Fib(n - 1) + Fib(n - 2); }
fn Calls() -> float { return Fib(22); }

fn MakeEntities() {
    for var i = 0; i < 100; i++ {
        var e = spawn();
        e.hp = i;
        e.armor = i % 7;
        e.chain = head;
        head = e;
    }
}

fn Fields() -> float {
    var total = 0;
    for var round = 0; round < 1000; round++ {
        var e = head;
        while e != null {
            e.hp = (e.hp + e.armor * 3 + round) % 1000;
            total = (total + e.hp) % 65521;
            e = e.chain;
        }
    }
    return total;
}

fn Vectors() -> float {
    var v = [0, 0, 0];
    var acc = 0;
    for var i = 0; i < 100000; i++ {
        v = v + [1, 2, 3] - [0, 1, 1];
        var w = v * 2 - [1, 0, 2];
        acc = (acc + w * [1, 1, 1]) % 65521;
    }
    return acc + v.z;
}

fn Builtins() -> float {
    var acc = 0;
    for var i = 0; i < 100000; i++ {
        var k = i % 100;
        acc = (acc + floor(i / 3) + fabs(k - 50) + vlen([3, 4, 0] * k) + max(k, 40)) % 65521;
    }
    return acc;
}
)";

// Lua's loop bounds are inclusive, so 0 to 199999 matches i < 200000. Vectors are spelled out as
// three locals, and vlen as a square root, 5 * k here. The functions that C++ calls must be
// globals to be found by name, while Fib and head can stay local.
constexpr const char* THEIRS = R"(
function Loops()
    local s = 0
    for i = 0, 199999 do s = (s * 7 + i) % 65521 end
    return s
end

local function Fib(n) if n < 2 then return n end return Fib(n - 1) + Fib(n - 2) end
function Calls() return Fib(22) end

local head
function MakeEntities()
    for i = 0, 99 do head = {hp = i, armor = i % 7, chain = head} end
end

function Fields()
    local total = 0
    for round = 0, 999 do
        local e = head
        while e do
            e.hp = (e.hp + e.armor * 3 + round) % 1000
            total = (total + e.hp) % 65521
            e = e.chain
        end
    end
    return total
end

function Vectors()
    local vx, vy, vz = 0, 0, 0
    local acc = 0
    for i = 0, 99999 do
        vx, vy, vz = vx + 1 - 0, vy + 2 - 1, vz + 3 - 1
        local wx, wy, wz = vx * 2 - 1, vy * 2 - 0, vz * 2 - 2
        acc = (acc + wx * 1 + wy * 1 + wz * 1) % 65521
    end
    return acc + vz
end

function Builtins()
    local floor, abs, sqrt, max = math.floor, math.abs, math.sqrt, math.max
    local acc = 0
    for i = 0, 99999 do
        local k = i % 100
        local x, y = 3 * k, 4 * k
        acc = (acc + floor(i / 3) + abs(k - 50) + sqrt(x * x + y * y) + max(k, 40)) % 65521
    end
    return acc
end
)";

// Looked up by name in both machines. MakeEntities is left out, as each constructor runs it once
// and Fields then walks the list it made.
constexpr const char* ALGORITHMS[] = {"Loops", "Calls", "Fields", "Vectors", "Builtins"};

class script_machine_t : public MachineTest {
public:
    script_machine_t()
    {
        // LoadBytes gives an empty text on success. An error is noted as a difference, which keeps
        // Bench_Main from timing anything.
        if (const std::string error = LoadBytes(CompileProgram(OURS)); !error.empty())
            Bench_Differs("loading the program", error, "");
        call("MakeEntities");
    }
    void TestBody() override {}

    static double call(const char* function)
    {
        PRVM_Call(PRVM_ED_FindFunctionNumber(function), "no such function");
        return PRVM_Result();
    }
};

class lua_machine_t {
public:
    lua_machine_t() : state(luaL_newstate())
    {
        // Builtins needs the math library.
        luaL_openlibs(state);
        // Runs the chunk, which only defines the functions; on failure the message is left on top
        // of the stack.
        if (luaL_dostring(state, THEIRS) != LUA_OK)
            Bench_Differs("loading the program", "", lua_tostring(state, -1));
        call("MakeEntities");
    }
    ~lua_machine_t() { lua_close(state); }

    double call(const char* function)
    {
        lua_getglobal(state, function);
        // Asks for exactly one result, so MakeEntities, which returns nothing, yields nil and
        // reads as 0. The call is unprotected: an error in the script ends the program.
        lua_call(state, 0, 1);
        const double result = lua_tonumber(state, -1);
        // Leaves the stack as it was, or it would grow with every iteration.
        lua_pop(state, 1);
        return result;
    }

private:
    lua_State* state;
};

script_machine_t* ours;
lua_machine_t* theirs;

void Ours(benchmark::State& state, const char* function)
{
    // Looked up once, outside the timed loop.
    const prvm_func_t number = PRVM_ED_FindFunctionNumber(function);
    for (auto _ : state) {
        PRVM_Call(number, "no such function");
        benchmark::DoNotOptimize(PRVM_Result());
    }
}

void Theirs(benchmark::State& state, const char* function)
{
    // Each iteration also fetches the global by its name and converts the result.
    for (auto _ : state)
        benchmark::DoNotOptimize(theirs->call(function));
}

void CheckAndRegister()
{
    for (const char* function : ALGORITHMS) {
        // Each side runs each algorithm first here, so that the entity fields start alike.
        Bench_Same(function, ours->call(function), theirs->call(function));
        const std::string row = std::string("script ") + function;
        // The benchmarks run after this loop has ended. The library keeps its own copy of the
        // row's name, and `function` points to a string literal, so both are still valid then.
        benchmark::RegisterBenchmark((row + "/ours").c_str(), Ours, function)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((row + "/theirs").c_str(), Theirs, function)->Unit(benchmark::kMicrosecond);
    }
}

} // namespace

int main(int argc, char** argv)
{
    script_machine_t machine;
    lua_machine_t lua;
    // Set before Bench_Main, since the checks and the timings reach the machines only through
    // these pointers.
    ours = &machine;
    theirs = &lua;
    return Bench_Main(argc, argv, CheckAndRegister);
}
