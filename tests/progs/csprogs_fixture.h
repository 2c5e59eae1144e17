// A client-side program loaded as a server would announce it, with the client around it, for the tests of this folder.
#pragma once

#include "client/client.h"
#include "core/cvar.h"
#include "core/digest/crc.h"
#include "core/message.h"
#include "models/collision/world.h"
#include "progs/client/layout.h"
#include "progs/client/program.h"
#include "server/cvars.h"
#include "support/console.h"
#include "support/game_dir.h"
#include "vm/builtins/builtin.h"

#include <gmock/gmock.h>

#include <vector>

// The program file of a source that includes the sample's client definitions. The four functions that every program
// must have are added, doing nothing, unless the source defines them.
std::vector<uint8_t> CompileClientProgram(const std::string& source);
// The same four alone, for a program without the definitions.
std::string WithRequiredFunctions(const std::string& source);

class ClientProgramTest : public testing::Test {
protected:
    ClientProgramTest()
    {
        [[maybe_unused]] static const bool registered = [] {
            PRVM_Init();
            World_Init();
            Cvar_RegisterVariables({&cszc_progname, &cszc_progcrc, &cszc_progsize});
            return true;
        }();
        cl_static.level_pool = Mem_AllocPool("test level");
        World_SetSize(cl.world, "test", {{-4096, -4096, -4096}, {4096, 4096, 4096}});
    }

    ~ClientProgramTest() override
    {
        CL_VM_ShutDown();
        prog = &prvm_prog_list[PRVM_CLIENTPROG];
        PRVM_Prog_Reset();
        prog = nullptr;
        cl.cszc_render_entities = {};
        Mem_FreePool(cl_static.level_pool);
    }

    // Puts the program where the server said it would be, and announces it as the server does.
    void Announce(const std::vector<uint8_t>& program, std::string_view name = "csprogs.dat")
    {
        game.write_bytes(name, program);
        Stuff(COM_Format("cszc_progsize %zu\n", program.size()));
        Stuff(COM_Format("cszc_progcrc %i\n", CRC_Block(program)));
    }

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
        const std::string output = test::Printed([&] { error = test::HostErrorOf(CL_VM_Init); });
        if (printed)
            *printed = output;
        return error;
    }

    template <prvm_value T = float>
    static T& Global(const char* name)
    {
        return prvm_prog_list[PRVM_CLIENTPROG]
            .globals[prvm_global_t<T>{(prog = &prvm_prog_list[PRVM_CLIENTPROG], PRVM_ED_FindGlobalOffset(name))}];
    }
    static std::string Text(const char* name)
    {
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        return std::string(PRVM_GetString(Global<prvm_string_t>(name)));
    }

    // Runs a function of the program with its machine current, and returns what it printed and the error that
    // stopped it.
    static std::string Run(const char* function);
    // The same with one string argument.
    static std::string Run(const char* function, std::string_view argument);

    test::game_dir_t game;
};
