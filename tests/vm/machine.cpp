/*
 * Compiles small script programs and runs them in the engine's script machine for tests. One list
 * of builtins serves both sides: a row's place gives the function its slot in the machine and also
 * its number in the declarations compiled ahead of the test's own source. A program goes from
 * source text to bytes, then to a file in the test's game folder, and is loaded from there before
 * its functions can be called by name. The current program is the engine's global `prog`, so
 * teardown has to clear it between tests.
 */
#include "vm/machine.h"

#include "compiler/compile.h"
#include "core/error.h"
#include "core/hooks.h"
#include "core/host_state.h"
#include "vm/autocvars.h"
#include "vm/builtins/shared.h"

namespace {

// clang-format off
#define B(name, result) {#name, #result, VM_##name}
// The second argument of B is pasted as text into the script declaration, so it must be a type
// name of the script language. A row may be added anywhere, as both numberings follow from its
// index.
constexpr struct {
    const char *name, *result;
    prvm_builtin_t function;
} BUILTINS[] = {
    B(print, float), B(dprint, float), B(error, float), B(objecterror, float), B(eprint, float), B(coredump, float),
    B(stackdump, float), B(crash, float), B(traceon, float), B(traceoff, float), B(localcmd, float), B(cvar, float),
    B(cvar_type, float), B(cvar_set, float), B(registercvar, float), B(fabs, float), B(sin, float), B(cos, float),
    B(tan, float), B(asin, float), B(acos, float), B(atan, float), B(atan2, float), B(sqrt, float), B(pow, float),
    B(log, float), B(floor, float), B(ceil, float), B(rint, float), B(min, float), B(max, float), B(bound, float),
    B(bitshift, float), B(module, float), B(random, float), B(vlen, float), B(vectoyaw, float), B(makevectors, float),
    B(vectorvectors, float), B(changeyaw, float), B(changepitch, float), B(stof, float), B(itof, float),
    B(etof, float), B(str2chr, float), B(remove, float), B(wasfreed, float), B(entityfieldcount, float),
    B(entityfieldtype, float), B(setentityfielddata, float), B(loadentsfromfile, float), B(loadfromfile, float),
    B(parseentitydata, float), B(strlen, float), B(strlennocol, float), B(strstrofs, float), B(strncmp, float),
    B(strncasecmp, float), B(strunzone, float), B(hash, float), B(altstr_count, float), B(tokenize, float),
    B(tokenize_asconsole, float), B(tokenizebyseparator, float), B(argv_startpos, float), B(argv_endpos, float),
    B(buf_create, float), B(buf_del, float), B(buf_getsize, float), B(buf_copy, float), B(buf_sort, float),
    B(buf_cvarlist, float), B(bufstr_set, float), B(bufstr_add, float), B(bufstr_free, float), B(fopen, float),
    B(fclose, float), B(fputs, float), B(writetofile, float), B(search_begin, float), B(search_end, float),
    B(search_getsize, float), B(checkextension, float), B(gettime, float), B(getostype, float),
    B(callfunction, float), B(isfunction, float), B(cvar_string, string), B(cvar_defstring, string),
    B(cvar_description, string), B(ftos, string), B(vtos, string), B(etos, string), B(chr, string),
    B(chr2str, string), B(entityfieldname, string), B(entityfielddata, string), B(strdecolorize, string),
    B(uncolorstring, string), B(strtolower, string), B(strtoupper, string), B(strconv, string), B(strcat, string),
    B(strpad, string), B(substring, string), B(strreplace, string), B(strreplace_nocase, string), B(strzone, string),
    B(sprintf, string), B(uri_escape, string), B(uri_unescape, string), B(infoadd, string), B(infoget, string),
    B(altstr_prepare, string), B(altstr_get, string), B(altstr_set, string), B(altstr_ins, string), B(argv, string),
    B(buf_implode, string), B(bufstr_get, string), B(fgets, string), B(search_getfilename, string),
    B(whichpack, string), B(precache_file, string), B(strftime, string), B(normalize, vector), B(vectoangles, vector),
    B(randomvec, vector), B(stov, vector), B(ftoe, entity), B(spawn, entity), B(nextent, entity), B(find, entity),
    B(findfloat, entity), B(findflags, entity), B(findchain, entity), B(findchainfloat, entity),
    B(findchainflags, entity),
};
// clang-format on

constexpr auto TABLE = [] {
    // Builtin numbers start at 1, so slot 0 stays null: `print`, in row 0, lands in slot 1, and
    // `dprint` in slot 2.
    std::array<prvm_builtin_t, std::size(BUILTINS) + 1> table{};
    for (size_t i = 0; i < std::size(BUILTINS); i++)
        table[i + 1] = BUILTINS[i].function;
    return table;
}();

// The crc is the same number as `headercrc` in the fixture's settings, so change the two together.
constexpr const char* SYSTEM_VARS = R"(
    crc 77;
    var self: entity; var time: float; var v_forward, v_right, v_up: vector;
    field classname: string; field chain: entity; field origin, angles: vector;
    field think: fn(); field nextthink, frame, ideal_yaw, yaw_speed: float;
)";

} // namespace

std::vector<uint8_t> CompileProgram(const std::string& source)
{
    std::string prelude = SYSTEM_VARS;
    // The `i + 1` must agree with the shift in TABLE, or a script would call the wrong function.
    // The first line made is "builtin 1 print(...) -> float;".
    for (size_t i = 0; i < std::size(BUILTINS); i++)
        prelude += COM_Format("builtin %zu %s(...) -> %s;\n", i + 1, BUILTINS[i].name, BUILTINS[i].result);
    // The prelude is a source of its own, so the lines of test.zc stay those of the test's text.
    const zorvac::result_t result = zorvac::Compile({{"prelude.zc", prelude}, {"test.zc", source}});
    // An ASSERT cannot stand in a function that returns a value. A failed compile is therefore
    // recorded with its source, and whatever program resulted is still returned.
    EXPECT_EQ(result.ErrorText(), "") << source;
    return result.program;
}

MachineTest::MachineTest()
    : settings{.name = "server", .builtins = TABLE, .extensions = vm_menu_extensions, .headercrc = 77, .headercrc2 = 78}
{
    // A static local is initialised once, so the engine's setup runs for the first test of the
    // process and not again.
    [[maybe_unused]] static const bool registered = (PRVM_Init(), true);
    core_hooks.cvar_changed = [](cvar_t& var) { PRVM_CvarChanged(var); };
    host_realtime = 0;
}

MachineTest::~MachineTest()
{
    // PRVM_Prog_Reset takes no argument and works on `prog`, so each program is made current
    // before its reset.
    for (prvm_prog_t& each : prvm_prog_list) {
        prog = &each;
        PRVM_Prog_Reset();
    }
    prog = nullptr;
}

std::string MachineTest::LoadBytes(const std::vector<uint8_t>& program)
{
    game.write_bytes("progs.dat", program);
    // The settings are handed over here, so a change to them, such as Output's error hook, has to
    // come before this call.
    PRVM_InitProg(machine, settings);
    return test::HostErrorOf([] { PRVM_LoadProgs("progs.dat"); });
}

std::string MachineTest::Run(const char* function)
{
    // The lookup stands inside the lambda so that an error raised by it is returned as text too,
    // like one from the call.
    return test::HostErrorOf([&] { PRVM_Call(PRVM_ED_FindFunctionNumber(function), "no such function"); });
}

std::string MachineTest::Output(const std::string& statements, const std::string& declarations)
{
    // The message goes through "%s" so that a percent sign in it is not read as a format.
    settings.error_hook = [](const char* message) { Host_Error("%s", message); };
    // The declarations stay outside `main`, at the top level of the program. If loading fails, its
    // error is the result and nothing runs.
    if (const std::string error = LoadBytes(CompileProgram(declarations + "fn main() {" + statements + "}"));
        !error.empty())
        return error;
    PRVM_SetTempString(""); // so that the buffer's first growth is not reported below
    return test::Printed([] { Run("main"); });
}
