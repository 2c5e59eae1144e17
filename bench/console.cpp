// Lines a second through the print core: with the history (a client) and without (a dedicated server), with a log
// file, and with a remote command's output gathered into packets.
#include "core/console.h"
#include "core/console/history.h"
#include "core/console/log.h"
#include "core/cvar.h"
#include "core/hooks.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "support.h"
#include "support/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace {

// As long as a script machine's warning with its place in the program.
constexpr const char* LINE = "VM_Warning: entity 12 (info_notnull) has no think function, at spawn.zc:481\n";

enum class sink_t { history, dedicated, log_file, redirect };

size_t sent_bytes;

void Print(benchmark::State& state, sink_t sink, bool developer)
{
    test::StartCore();
    Log_Start();
    const scoped_value_t dedicated(host_dedicated, sink == sink_t::dedicated);
    const std::string log_path = std::filesystem::temp_directory_path() / ("bench_console_" + std::to_string(getpid()));
    const auto saved_open = core_hooks.open_for_append;
    if (sink == sink_t::log_file) {
        core_hooks.open_for_append = [](zstring_t name) {
            return ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        };
        Cvar_SetQuick(log_file, log_path.c_str());
    }
    sent_bytes = 0;
    if (sink == sink_t::redirect)
        Con_Rcon_Redirect_Init([](std::string_view packet) { sent_bytes += packet.size(); });

    for (auto _ : state) {
        if (developer)
            Con_DevPrint(LINE);
        else
            Con_Printf("%s", LINE);
    }
    state.SetItemsProcessed(state.iterations());

    if (sink == sink_t::redirect)
        Con_Rcon_Redirect_End();
    Cvar_SetQuick(log_file, "");
    Log_Close();
    core_hooks.open_for_append = saved_open;
    std::filesystem::remove(log_path);
}

// The line arrives whole in the history and in the remote command's packets.
void CheckAndRegister()
{
    test::StartCore();
    test::Console("clear");
    sent_bytes = 0;
    Con_Rcon_Redirect_Init([](std::string_view packet) { sent_bytes += packet.size(); });
    for (int i = 0; i < 100; i++)
        Con_DevPrint(LINE);
    Con_Rcon_Redirect_End();
    Bench_Same("the newest line", std::string(con[con.count - 1].text) + "\n", "^7" + std::string(LINE));
    const size_t packets = (100 * std::strlen(LINE) + 1393) / 1394;
    Bench_Same("bytes sent", sent_bytes, 100 * std::strlen(LINE) + 5 * packets);

    const struct {
        const char* name;
        sink_t sink;
        bool developer;
    } rows[] = {
        {"print a line, history/ours", sink_t::history, false},
        {"developer line, history/ours", sink_t::history, true},
        {"print a line, dedicated/ours", sink_t::dedicated, false},
        {"print a line, log file/ours", sink_t::log_file, false},
        {"print a line, remote command/ours", sink_t::redirect, false},
    };
    for (const auto& row : rows)
        benchmark::RegisterBenchmark(row.name, Print, row.sink, row.developer);
}

} // namespace

int main(int argc, char** argv)
{
    return Bench_Main(argc, argv, CheckAndRegister);
}
