/*
 * Turns the counts and times kept for the functions of the current program into two printed
 * reports, one of work done and one of seconds spent. A console command checks its arguments,
 * selects a machine and calls the report, which works on the global prog. Both reports rank the
 * functions by a key, print them and zero the counters they show, so the next report covers only
 * what has happened since. They clear different counters, so running one does not disturb the
 * other.
 */
#include "vm/debug/profile.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/system.h"
#include "vm/storage.h"

#include <algorithm>

namespace {

// The functions whose key is above 0, the largest first.
template <typename Key>
std::vector<prvm_loaded_function_t*> Ranked(Key key)
{
    // Pointers into prog->functions, so that the reports can reset the counters of the functions
    // they list.
    std::vector<prvm_loaded_function_t*> ranked;
    for (prvm_loaded_function_t& function : prog->functions) {
        if (key(function) > 0)
            ranked.push_back(&function);
    }
    // Functions with equal keys stay in the program's own order. The key is read again during the
    // sort, so counters may be cleared only after it.
    std::stable_sort(ranked.begin(), ranked.end(), [&](const auto* a, const auto* b) { return key(*a) > key(*b); });
    return ranked;
}

// A statement and a builtin weigh the same: 300 statements and 20 builtins make 320.
double Work(const prvm_profile_counts_t& counts)
{
    return static_cast<double>(counts.statements + counts.builtins);
}

// What the running calls of a function have done so far, their callees' work included. The totals take in a call
// only as its function's outermost call returns, which noted the machine's counts as it began.
prvm_profile_counts_t RunningWork(const prvm_loaded_function_t& function)
{
    if (function.active_calls == 0)
        return {};
    const prvm_storage_t& storage = *prog->storage;
    // Searching from the outermost level finds a recursive function's first call, whose span
    // already holds the inner ones. If it began at a count of 200 and again at 500, and the
    // machine stands at 900, the result is 700 and not 1100.
    for (int level = 1; level <= prog->depth; level++) {
        const prvm_loaded_function_t* running =
            level == prog->depth ? prog->current_function : storage.stack[level].function;
        if (running == &function) {
            // The counts at the start of a call are kept one level below it, in the entry for its
            // caller.
            const prvm_profile_counts_t& start = storage.stack[level - 1].executed;
            return {prog->executed.statements - start.statements, prog->executed.builtins - start.builtins};
        }
    }
    return {};
}

void PrintProfileLine(const prvm_loaded_function_t& function)
{
    const auto column = [](int64_t count) { return static_cast<double>(count); };
    if (function.is_builtin()) {
        Con_Printf("%11.0f ----------------------- builtin ----------------------- %s\n", column(function.calls),
                   function.name);
        return;
    }
    // A function still running, as in a runaway's report, has the own work of its running calls counted already.
    const prvm_profile_counts_t running = RunningWork(function);
    // The running part enters only the share, not the printed totals. With own work of 30, no
    // finished total and 120 done by the running call, the share is 25%. A function without any
    // work shows 100, which avoids dividing by zero.
    const double whole = Work(function.total) + Work(running);
    const double own_share = whole > 0 ? 100 * Work(function.own) / whole : 100;
    Con_Printf("%11.0f %11.0f %11.0f %11.0f %11.0f %6.2f%% %s\n", column(function.calls),
               column(function.own.statements), column(function.own.builtins), column(function.total.statements),
               column(function.total.builtins), own_share, function.name);
}

void RunProfileCommand(const char* usage, profile_order_t order)
{
    // The command's own name is counted, so 3 means that a limit on the printed lines follows the
    // program name.
    if (Cmd_Argc() != 2 && Cmd_Argc() != 3) {
        Con_Print(usage);
        return;
    }
    const prvm_scope_t scope;
    if (PRVM_SetProgFromString(Cmd_Argv(1)))
        PRVM_Profile(Cmd_Argc() == 3 ? COM_ToInt(Cmd_Argv(2)) : PRVM_PROFILE_ALL, 1, order);
}

void PRVM_Profile_f()
{
    RunProfileCommand("prvm_profile <program name>\n", profile_order_t::own_work);
}

void PRVM_ChildProfile_f()
{
    RunProfileCommand("prvm_childprofile <program name>\n", profile_order_t::with_callees);
}

void PRVM_CallProfile_f()
{
    if (Cmd_Argc() != 2) {
        Con_Print("prvm_callprofile <program name>\n");
        return;
    }
    const prvm_scope_t scope;
    if (PRVM_SetProgFromString(Cmd_Argv(1)))
        PRVM_CallProfile();
}

} // namespace

void PRVM_Profile(int count, int minimum, profile_order_t order)
{
    // Calls are part of the key, so a function that was called but has no work counted is still
    // listed and reset.
    const auto key = [order](const prvm_loaded_function_t& function) {
        return Work(order == profile_order_t::own_work ? function.own : function.total) +
               static_cast<double>(function.calls);
    };

    Con_Printf("%s Profile:\n[CallCount] [Statement] [BuiltinCt] [StmtTotal] [BltnTotal] [self]\n", prog->name());
    int line = 0;
    for (prvm_loaded_function_t* function : Ranked(key)) {
        // Only the printing is limited. Functions past the count or below the minimum are reset as
        // well, so with a count of 10 the eleventh starts again from zero unseen.
        if (line++ < count && key(*function) >= minimum)
            PrintProfileLine(*function);
        function->calls = 0;
        function->own = function->total = {};
    }
}

void PRVM_CallProfile()
{
    Con_Printf("%s Call Profile:\n", prog->name());
    double sum = 0;
    for (prvm_loaded_function_t* function : Ranked([](const auto& candidate) { return candidate.total_time; })) {
        Con_Printf("%9.4f %s\n", function->total_time, function->name);
        sum += std::exchange(function->total_time, 0);
    }
    const double now = Sys_DoubleTime();
    Con_Printf("Total time since last profile reset: %9.4f\n", now - prog->storage->profile_start_time);
    Con_Printf("       - used by ZC code of this VM: %9.4f\n", sum);
    // Moves together with the cleared times, so that the elapsed time and the sum cover the same
    // span in the next report.
    prog->storage->profile_start_time = now;
}

void PRVM_InitProfiler()
{
    Cmd_AddCommand("prvm_profile", PRVM_Profile_f,
                   "prints execution statistics about the most used ZorvaC functions in the selected VM (server, "
                   "client, menu)");
    Cmd_AddCommand("prvm_childprofile", PRVM_ChildProfile_f,
                   "prints execution statistics about the most used ZorvaC functions in the selected VM (server, "
                   "client, menu), sorted by time taken in function with child calls");
    Cmd_AddCommand("prvm_callprofile", PRVM_CallProfile_f,
                   "prints execution statistics about the most time consuming ZorvaC calls from the engine in the "
                   "selected VM (server, client, menu)");
}
