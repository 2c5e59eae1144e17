// Clocks, and calling the program's own functions by name.
#include "core/system.h"
#include "core/host_state.h"
#include "vm/builtins/builtin.h"
#include "vm/builtins/shared.h"
#include "vm/hooks.h"
#include "vm/storage.h"

#include <algorithm>
#include <ctime>

namespace {

enum class program_timer_t { frame_start, now, since_frame_start, uptime, music };

double ReadTimer(program_timer_t timer)
{
    switch (timer) {
    case program_timer_t::frame_start: return host_realtime;
    case program_timer_t::now: return Sys_DoubleTime();
    case program_timer_t::since_frame_start: return Sys_DoubleTime() - host_realtime;
    case program_timer_t::uptime: return Sys_DoubleTime() - host_starttime;
    case program_timer_t::music: return vm_hooks.music_position();
    }
    VM_Warning("VM_gettime: %s: unsupported timer specified, returning realtime\n", prog->name());
    return host_realtime;
}

// What a conversion of a date format costs, in statements, about what the dearest takes: %s, the seconds since 1970,
// works the local time out again each time, and a format of 8,191 of them took 3.7 milliseconds a call, so that a loop
// of them went on for an hour within the limit of statements.
constexpr size_t FORMAT_DIRECTIVE_STATEMENTS = 512;

} // namespace

void VM_gettime()
{
    VM_ExpectArgs(0, 1);
    VM_ReturnFloat(
        ReadTimer(VM_ArgCount() == 1 ? static_cast<program_timer_t>(VM_ArgInt(0)) : program_timer_t::frame_start));
}

// Local time if the first argument is true, otherwise UTC.
void VM_strftime()
{
    VM_ExpectArgs(2, 8);
    const std::time_t now = std::time(nullptr);
    std::tm date;
    if (!(VM_ArgBool(0) ? localtime_r(&now, &date) : gmtime_r(&now, &date)))
        return VM_Return(prvm_string_t{});
    const auto format = VM_VarString(1);
    VM_ChargeStatements(format.size() + std::ranges::count(format, '%') * FORMAT_DIRECTIVE_STATEMENTS);
    char text[MAX_INPUTLINE];
    VM_ReturnString({text, std::strftime(text, sizeof text, format.c_str(), &date)});
}

void VM_getostype()
{
    constexpr int OSTYPE_LINUX = 1;
    VM_ExpectArgs(0);
    VM_ReturnFloat(OSTYPE_LINUX);
}

// The name is the last argument; the others are passed on. A function of the program returns as from a direct call,
// its texts kept until the caller's run ends.
void VM_callfunction()
{
    VM_ExpectArgs(1, 8);
    const zstring_t name = VM_ArgName(VM_ArgCount() - 1);
    const prvm_loaded_function_t* function = PRVM_ED_FindFunction(name);
    if (!function)
        PRVM_Error("VM_callfunciton: function %s not found !", name.c_str());

    if (function->is_builtin()) {
        VM_AddCost(1);
        const prvm_builtin_t builtin = PRVM_FindBuiltin(*function);
        if (builtin == VM_callfunction)
            PRVM_Error("VM_callfunction: %s: can not call itself", prog->name());
        builtin();
    } else if (const prvm_func_t number = PRVM_ED_FindFunctionNumber(name)) {
        PRVM_ExecuteProgram(number, "", prvm_temp_strings_t::kept);
    }
}

void VM_isfunction()
{
    VM_ExpectArgs(1);
    VM_ReturnFloat(PRVM_ED_FindFunction(VM_ArgName(0)) != nullptr);
}
