/*
 * Compiles menu source into the test game's menu.dat, runs it in the process-wide VM and hands
 * back the console text. A test calls start_program before call, which looks its function up in
 * the program loaded then. Programs, bindings and cvars outlive a test, so the constructor clears
 * the bindings and the destructor shuts the menu down before it resets the cvars.
 */
#include "menu_fixture.h"

#include "client/keys/bindings.h"
#include "client/keys/keys.h"
#include "compiler/compile.h"
#include "core/cmd.h"
#include "core/console.h"
#include "progs/menu/router.h"
#include "support/paths.h"
#include "vm/execute.h"
#include "vm/prog.h"

namespace test {

const char* const empty_menu_functions = R"(
    fn m_draw() {}
    fn m_toggle(mode: float) {}
    fn m_shutdown() {}
)";

std::vector<uint8_t> CompileMenuProgram(const std::string& source)
{
    const zorvac::result_t result =
        zorvac::Compile({{"test.zc", "include \"defs/menu.zc\";\n" + source}}, {SourcePath("sample/scripts")});
    // A failed expectation doesn't return: the caller still gets whatever program came out.
    EXPECT_EQ(result.ErrorText(), "") << source;
    return result.program;
}

void StandInCommands(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        // A name already registered keeps its command, so repeated requests are harmless.
        if (!Cmd_Exists(name))
            Cmd_AddCommand(
                name,
                [] {
                    // One captureless lambda serves all the names, so it takes its own from
                    // argument 0.
                    std::string line = Cmd_Argv(0).c_str();
                    for (int i = 1; i < Cmd_Argc(); i++)
                        line += COM_Format(" [%s]", Cmd_Argv(i).c_str());
                    Con_Printf("%s\n", line.c_str());
                },
                "");
    }
}

void ShutDownMenu()
{
    Printed([] { HostErrorOf([] { Menu_Shutdown(); }); });
    Menu_ForgetBuiltinMenu();
    for (prvm_prog_t& each : prvm_prog_list) {
        // PRVM_Prog_Reset takes no argument and works on the current program, so each is made
        // current in turn.
        prog = &each;
        PRVM_Prog_Reset();
    }
    prog = nullptr;
}

menu_test_t::menu_test_t()
{
    // The static's initializer runs once per process, at the first test.
    [[maybe_unused]] static const bool registered = (PRVM_Init(), Menu_Init_Commands(), true);
    for (int bindmap = 0; bindmap < MAX_BINDMAPS; bindmap++)
        for (int key = 0; key < MAX_KEYS; key++)
            Key_SetBinding(key, bindmap, "");
    key_dest = key_game;
}

menu_test_t::~menu_test_t()
{
    ShutDownMenu();
    Console("cvar_resettodefaults_all");
}

std::string menu_test_t::start_program(const std::string& source)
{
    game.write_bytes("menu.dat", CompileMenuProgram(source));
    return Printed([] {
        HostErrorOf([] { Menu_SetRouting(false); });
        if (PRVM_ProgLoaded(PRVM_MENUPROG)) {
            prvm_scope_t scope(PRVM_MENUPROG);
            PRVM_SetTempString(""); // so that the buffer's first growth is not reported later
        }
    });
}

std::string menu_test_t::call(const char* function)
{
    return Printed([&] {
        // Caught inside Printed, so the error text follows the function's own output in the
        // result.
        const std::string error = HostErrorOf([&] {
            prvm_scope_t scope(PRVM_MENUPROG);
            PRVM_Call(PRVM_ED_FindFunctionNumber(function), "no such function");
        });
        if (!error.empty())
            Con_Printf("error: %s\n", error.c_str());
    });
}

} // namespace test
