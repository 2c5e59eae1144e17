// A script machine for tests, with every shared builtin under its own name.
#pragma once

#include "support/console.h"
#include "support/game_dir.h"
#include "vm/builtins/builtin.h"

#include <gmock/gmock.h>

#include <vector>

// The program file of a source text. It has `self`, `time`, the direction globals and the usual fields.
std::vector<uint8_t> CompileProgram(const std::string& source);

class MachineTest : public testing::Test {
protected:
    MachineTest();
    ~MachineTest() override;

    // Each returns the error that stopped it, or an empty text.
    std::string LoadBytes(const std::vector<uint8_t>& program);
    static std::string Run(const char* function);

    void Load(const std::string& source) { ASSERT_EQ(LoadBytes(CompileProgram(source)), ""); }

    template <prvm_value T = float>
    static T& Global(const char* name)
    {
        return prog->globals[prvm_global_t<T>{PRVM_ED_FindGlobalOffset(name)}];
    }
    static std::string Text(const char* name) { return std::string(PRVM_GetString(Global<prvm_string_t>(name))); }

    // What the statements print, followed by the error that stops them.
    std::string Output(const std::string& statements, const std::string& declarations = "");

    test::game_dir_t game;
    prvm_machine_t machine = PRVM_SERVERPROG;
    prvm_settings_t settings;
};
