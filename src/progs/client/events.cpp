// The server's messages and the client's events, as the client-side program is offered them.
#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/scope.h"
#include "presentation/screen/center_print.h"
#include "progs/client/layout.h"
#include "progs/client/program.h"
#include "server/cvars.h"
#include "server/shared/sweep.h"

namespace {

// Servers that offer their map's packs send these lines, which a demo replays at once.
constexpr std::string_view DEMO_DOWNLOAD_PREFIX = "curl --clear_autodownload\ncurl --pak --forthismap --as ";

// What the pending print text holds at most, with its terminator.
constexpr size_t MAX_PENDING_PRINT = 16384;

// Only the server sets the two read-only variables, by a stuffed line that runs at once.
void ExecuteProgramSettings(zstring_t text)
{
    // The scope lasts until the function returns, so the command below runs as the server's and
    // later commands do not.
    const auto from_server = Cmd_RunAsServer();
    // Both variables lose their read-only flag for this function alone, and the scoped values put
    // the old flags back on return. The line must therefore run here and now: queued in the
    // command buffer, it would meet variables that are read-only again.
    const scoped_value_t crc_flags(cszc_progcrc.flags, cszc_progcrc.flags & ~CVAR_READONLY);
    const scoped_value_t size_flags(cszc_progsize.flags, cszc_progsize.flags & ~CVAR_READONLY);
    Cmd_ExecuteString(text, src_command);
}

// Runs the text line by line instead of queueing it, so that the lines take effect before the next
// demo message is parsed.
void ExecuteDemoDownloadLines(std::string_view text)
{
    const auto from_server = Cmd_RunAsServer();
    while (!text.empty()) {
        // Without a newline find gives npos, which the minimum turns into the rest of the text.
        const size_t end = std::min(text.find('\n'), text.size());
        const bool too_long = end > MAX_INPUTLINE - 1;
        Cmd_ExecuteString(text.substr(0, std::min(end, MAX_INPUTLINE - 1)), src_command);
        // A line beyond the input limit is run cut short, and the lines after it are dropped.
        if (too_long)
            break;
        // Skips the newline too. A last line without one has end equal to the size, and removing
        // one more character than there is would be undefined.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    Cmd_ExecuteString("curl --clear_autodownload", src_command);
}

void RunPrint(const std::string& text)
{
    PRVM_Call(prog->func.CSZC_Parse_Print, "ZC function CSZC_Parse_Print is missing", text);
}

} // namespace

// True when the program took the message. On false the engine's own parser must read it, and finds
// the read position where it was.
bool CL_VM_Parse_TempEntity(msg_reader_t& message)
{
    if (!cl_program.loaded)
        return false;
    const cl_program_scope_t scope;
    if (!prog->func.CSZC_Parse_TempEntity)
        return false;
    const size_t start = message.readcount;
    // The program's reads go through this pointer, which is valid for the length of the call and
    // then put back.
    const scoped_value_t reading(cl_program.message, &message);
    PRVM_Call(prog->func.CSZC_Parse_TempEntity, "ZC function CSZC_Parse_TempEntity is missing");
    const bool taken = PRVM_Result() != 0;
    if (!taken) {
        // The program may have read some bytes, or past the end, before declining, so both the
        // position and the overrun mark are reset.
        message.readcount = start;
        message.badread = false;
    }
    return taken;
}

void CL_VM_Parse_StuffCmd(zstring_t text)
{
    // Tested before anything else, so these settings work with no program loaded and are not shown
    // to the program's own hook.
    if (text.starts_with("cszc"))
        return ExecuteProgramSettings(text);
    if (cl_static.demo_playing && text.starts_with(DEMO_DOWNLOAD_PREFIX))
        return ExecuteDemoDownloadLines(text);
    if (!cl_program.loaded) {
        Cbuf_AddServerText(text);
        return;
    }
    const cl_program_scope_t scope;
    if (!prog->func.CSZC_Parse_StuffCmd) {
        Cbuf_AddServerText(text);
        return;
    }
    PRVM_Call(prog->func.CSZC_Parse_StuffCmd, "ZC function CSZC_Parse_StuffCmd is missing", text);
}

void CL_VM_Parse_Print(zstring_t text)
{
    if (!cl_program.loaded)
        return Con_Print(text);
    const cl_program_scope_t scope;
    if (!prog->func.CSZC_Parse_Print)
        return Con_Print(text);

    std::string& pending = cl_program.pending_print;
    // The limit is 16383 characters. With 16000 pending, a text of 500 would make 16500, so the
    // 16000 are handed over first and the 500 start a new pending text.
    if (pending.size() + text.size() > MAX_PENDING_PRINT - 1) {
        // What does not fit waits for the next line, rather than being lost.
        RunPrint(pending);
        pending.clear();
    }
    pending.append(text.substr(0, MAX_PENDING_PRINT - 1));
    // A text that ends in neither character stays pending, so a line sent in several pieces
    // reaches the program as one call.
    if (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        RunPrint(pending);
        pending.clear();
    }
}

void CL_VM_Parse_CenterPrint(zstring_t text)
{
    if (!cl_program.loaded)
        return SCR_CenterPrint(text);
    const cl_program_scope_t scope;
    if (!prog->func.CSZC_Parse_CenterPrint)
        return SCR_CenterPrint(text);
    PRVM_Call(prog->func.CSZC_Parse_CenterPrint, "ZC function CSZC_Parse_CenterPrint is missing", text);
}

bool CL_VM_Event_Sound(int sound, int channel, int entity, vec3_t origin, float volume, float attenuation)
{
    if (!cl_program.loaded)
        return false;
    const cl_program_scope_t scope;
    if (!prog->func.CSZC_Event_Sound)
        return false;
    // A sound number outside the table still reaches the program, with an empty name.
    const zstring_t name = IsValidIndex(sound, cl.sound_name) ? cl.sound_name[sound].c_str() : "";
    PRVM_Call(prog->func.CSZC_Event_Sound, "ZC function CSZC_Event_Sound is missing", entity, channel, name, volume,
              attenuation, origin);
    // Read while the scope still holds the client machine current.
    return PRVM_Result() != 0;
}

namespace {

// The hooks that only set globals set neither `time` nor `self`.
template <typename Set>
void SetGlobals(Set set)
{
    if (!cl_program.loaded)
        return;
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    set(prog->globals, prog->global);
}

} // namespace

void CL_VM_UpdateIntermissionState(int intermission)
{
    SetGlobals([&](const auto& globals, const auto& global) {
        globals.set(global.intermission, static_cast<float>(intermission));
    });
}

void CL_VM_UpdateShowingScoresState(bool showing)
{
    SetGlobals([&](const auto& globals, const auto& global) { globals.set(global.sb_showscores, showing); });
}

void CL_VM_UpdateDmgGlobals(int take, int save, vec3_t origin)
{
    SetGlobals([&](const auto& globals, const auto& global) {
        globals.set(global.dmg_take, static_cast<float>(take));
        globals.set(global.dmg_save, static_cast<float>(save));
        globals.set(global.dmg_origin, origin);
    });
}

void CL_VM_UpdateNetworkTimes(double newest, double previous)
{
    SetGlobals([&](const auto& globals, const auto& global) {
        globals.set(global.servertime, static_cast<float>(newest));
        globals.set(global.serverprevtime, static_cast<float>(previous));
        // Subtracted as doubles and narrowed afterwards. Near 100000 seconds floats lie 1/128
        // apart, so the difference of two floats would lose most of a short interval.
        globals.set(global.serverdeltatime, static_cast<float>(newest - previous));
    });
}

void CL_VM_ResetTraceResults()
{
    SetGlobals([](const auto& globals, const auto& global) {
        // Clears the shared trace globals, then the one that this function resets by itself.
        VM_ClearTraceGlobals();
        globals.set(global.trace_networkentity, 0.0f);
    });
}
