#include "progs/client/program.h"

#include "client/client.h"
#include "client/connection.h"
#include "client/demo.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/digest/crc.h"
#include "core/error.h"
#include "core/progress.h"
#include "fs/file.h"
#include "fs/search.h"
#include "models/model.h"
#include "net/protocol/program_download.h"
#include "platform/vid.h"
#include "progs/client/builtins/table.h"
#include "progs/client/entities.h"
#include "progs/client/layout.h"
#include "progs/client/polygons.h"
#include "progs/client/world.h"
#include "render/draw/draw.h"
#include "render/frame/time_report.h"
#include "render/refresh.h"
#include "server/cvars.h"
#include "vm/builtins/shared.h"

#include <cstdarg>
#include <memory>

cl_program_state_t cl_program;

namespace {

constexpr const char* REQUIRED_FUNCTIONS[] = {"CSZC_Init", "CSZC_InputEvent", "CSZC_UpdateView", "CSZC_ConsoleCommand"};

// Entity numbers below this one are good from the start, whether or not the program has spawned them.
constexpr int INITIAL_ENTITY_ROOM = 512;

// A demo can carry the program; this much of it goes into each of its records.
constexpr size_t DEMO_PACKET_SIZE = 65536;

// The program comes from the server. What it may take of the player's machine is far beyond what a game's HUD, menus
// and settings need, and stops a hostile one well short of harm.
constexpr prvm_budget_t PROGRAM_BUDGET = {
    .zone_string_bytes = 64 << 20,
    .temp_string_bytes = 32 << 20,
    .string_buffers = 1024,
    .string_buffer_bytes = 64 << 20,
    .open_files = 64,
    .data_folder_bytes = 64 << 20,
    .search_name_bytes = 64 << 20,
    .uri_requests = 64,
};

struct program_file_t {
    std::string name;
    fs_blob_t data;
};

struct requirement_t {
    int crc, size;
};

constexpr int ANY_SIZE = -1;

requirement_t TakeRequirement()
{
    const requirement_t wanted{cszc_progcrc.integer, cszc_progsize.integer};
    Cvar_SetValueQuick(cszc_progcrc, -1);
    Cvar_SetValueQuick(cszc_progsize, -1);
    return wanted;
}

// A copy that was downloaded for this version comes first, unless it no longer holds that version: damaged on disk,
// it would stand in the way of the game's own copy, and the loading fetches it again.
program_file_t FindProgramFile(const requirement_t& wanted)
{
    for (const std::string& cached : CL_VM_CachedPrograms(wanted.crc, wanted.size)) {
        fs_blob_t data = FS_LoadFile(cached, true);
        const auto size = static_cast<int64_t>(data.size());
        if (data && CL_VM_IsRequiredProgram(CRC_Block(data.bytes()), size, wanted.crc, wanted.size))
            return {cached, std::move(data)};
    }
    return {std::string(cszc_progname.string.c_str()), FS_LoadFile(cszc_progname.string.c_str(), true)};
}

bool MatchesRequirement(const program_file_t& file, int crc, const requirement_t& wanted)
{
    const auto size = static_cast<int64_t>(file.data.size());
    if (CL_VM_IsRequiredProgram(crc, size, wanted.crc, wanted.size))
        return true;
    if (cl_static.demo_playing) {
        Con_Printf("^1Warning: Your %s is not the same version as the demo was recorded with (CRC/size are %i/%i but "
                   "should be %i/%i)\n",
                   cszc_progname.string.c_str(), crc, static_cast<int>(size), wanted.crc, wanted.size);
        return true;
    }
    Con_Printf("^1Your %s is not the same version as the server (CRC is %i/%i but should be %i/%i)\n",
               cszc_progname.string.c_str(), crc, static_cast<int>(size), wanted.crc, wanted.size);
    return false;
}

// Shared code goes by the machine's known names. Those that have a fixed place work even if the program has stripped
// or renamed them.
void BindFixedNames(auto& field, auto& global)
{
    // clang-format off
#define X(type, name, word) if constexpr (requires { field.name; }) field.name = {word};
    CL_FIXED_FIELDS(X)
#undef X
#define X(type, name, word) if constexpr (requires { global.name; }) global.name = {word};
    CL_FIXED_GLOBALS(X)
#undef X
    // clang-format on
}

void StartMachine()
{
    const prvm_settings_t settings = {
        .name = "client",
        .pool_name = cszc_progname.string.c_str(),
        .builtins = vm_cl_builtins,
        .extensions = vm_game_extensions,
        .budget = PROGRAM_BUDGET,
        .headercrc = CL_PROGHEADER_CRC,
        .fixed_globals = CL_FIXED_GLOBAL_WORDS,
        .fixed_fields = CL_FIXED_FIELD_WORDS,
        .required_functions = REQUIRED_FUNCTIONS,
        .initial_edicts = INITIAL_ENTITY_ROOM,
        .edict_limit = MAX_EDICTS,
        .private_data = PRVM_PrivateData<client_edict_private_t>(),
        .init_edict_hook = CL_VM_InitEntity,
        .free_edict_hook = CL_VM_FreeEntity,
        .count_edicts_hook = CL_VM_CountEntities,
        .init_cmd_hook = VM_Polygons_Reset,
        .reset_cmd_hook = VM_Polygons_Reset,
        .error_hook = [](const char* message) { CL_VM_Error("%s", message); },
    };
    PRVM_InitProg(PRVM_CLIENTPROG, settings);
}

// The program file goes at the front of the demo being recorded, unless it is there already.
void WriteProgramIntoDemo(const program_file_t& file, int crc)
{
    const auto size = static_cast<int64_t>(file.data.size());
    if (!cl_static.demo_recording || (cl_static.demo_cszc_size == size && cl_static.demo_cszc_crc == crc))
        return;
    const fs_blob_t kept = CL_CutDemo();
    auto buffer = std::make_unique<fixed_buffer_t<DEMO_PACKET_SIZE>>();
    for (int packet = 0; CL_VM_GetDownloadPacket(cszc_progname.string.c_str(), file.data.bytes(), crc, packet, *buffer,
                                                 cl_static.protocol);
         packet++)
        CL_WriteDemoMessage(buffer->bytes());
    CL_PasteDemo(kept);
    cl_static.demo_cszc_size = size;
    cl_static.demo_cszc_crc = crc;
}

void SetWorldGlobals()
{
    const auto& globals = prog->globals;
    globals[cl_global.time] = static_cast<float>(cl.time);
    globals[cl_global.self] = {};
    globals[cl_global.mapname] = PRVM_SetEngineString(cl.world_model ? cl.world_model->name.c_str() : "");
    globals[cl_global.player_localentnum] = static_cast<float>(cl.player_entity);

    prvm_edict_t& world = prog->world();
    world.set(prog->field.message, PRVM_SetEngineString(cl.levelname.c_str()));
    world[cl_field.mins] = cl.world.bounds.mins;
    world[cl_field.maxs] = cl.world.bounds.maxs;
}

void SetGameType()
{
    const cl_program_scope_t scope;
    CL_VM_SetGlobal(prog->global.coop, cl.gametype == GAME_COOP);
    CL_VM_SetGlobal(prog->global.deathmatch, cl.gametype == GAME_DEATHMATCH);
}

// Without the program the level cannot be shown as the server means it to be.
void LeaveServer()
{
    if (cl_static.state == ca_connected)
        CL_DisconnectUnlessDedicated();
}

bool HasStateFields()
{
    return PRVM_ED_FindField("nextthink") && PRVM_ED_FindField("frame") && PRVM_ED_FindField("think") &&
           PRVM_ED_FindGlobal("self");
}

void LoadProgram(const program_file_t& file, int crc)
{
    const prvm_scope_t keep_machine;
    StartMachine();
    PRVM_LoadProgs(file.name);
    if (!prog->loaded)
        CL_VM_Error("CSZC %s ^2failed to load\n", file.name.c_str());
    BindFixedNames(prog->field, prog->global);
    CL_VM_SetWorld();
    Con_DevPrintf("CSZC %s ^5loaded (crc=%i, size=%i)\n", file.name.c_str(), crc, static_cast<int>(file.data.size()));
    WriteProgramIntoDemo(file, crc);
    prog->supports_state = HasStateFields();
    prog->local_network_refused = !CL_InOwnServersGame();

    SetWorldGlobals();
    PRVM_Call(prog->func.CSZC_Init, "ZC function CSZC_Init is missing");
}

// `time` and `self` as the entry points set them.
void SetEntryGlobals()
{
    prog->globals[cl_global.time] = static_cast<float>(cl.time);
    prog->globals[cl_global.self] = CL_VM_PlayerEntity();
}

} // namespace

cl_program_scope_t::cl_program_scope_t() : machine(PRVM_CLIENTPROG)
{
    SetEntryGlobals();
}

prvm_entity_t CL_VM_PlayerEntity()
{
    return {IsValidIndex(cl.player_entity, cl_program.entity_map) ? cl_program.entity_map[cl.player_entity] : 0};
}

bool CL_VM_IsRequiredProgram(int crc, int64_t size, int required_crc, int required_size)
{
    return crc == required_crc && (required_size == ANY_SIZE || size == required_size);
}

std::string CL_VM_CachedProgramName(int required_crc, int required_size)
{
    if (required_size == ANY_SIZE)
        return COM_Format("dlcache/%s.*.%i", cszc_progname.string.c_str(), required_crc);
    return COM_Format("dlcache/%s.%i.%i", cszc_progname.string.c_str(), required_size, required_crc);
}

std::vector<std::string> CL_VM_CachedPrograms(int required_crc, int required_size)
{
    const std::string name = CL_VM_CachedProgramName(required_crc, required_size);
    return required_size == ANY_SIZE ? FS_Search(name) : std::vector{name};
}

void CL_VM_Init()
{
    const requirement_t wanted = TakeRequirement();
    if (wanted.crc < 0)
        return;

    const program_file_t file = FindProgramFile(wanted);
    if (!file.data) {
        Con_Printf(cl_static.demo_playing ? "CL_VM_Init: demo requires CSZC, but \"%s\" wasn't found\n"
                                          : "CL_VM_Init: server requires CSZC, but \"%s\" wasn't found\n",
                   cszc_progname.string.c_str());
        return LeaveServer();
    }
    // A demo may run a program of another version, which is then known by its own checksum.
    const int crc = CRC_Block(file.data.bytes());
    if (!MatchesRequirement(file, crc, wanted))
        return LeaveServer();

    cl_program = {};
    LoadProgram(file, crc);
    cl_program.loaded = true;
    cl.draw_engine_sbar = cl.draw_crosshair = false;
    SetGameType();
}

void CL_VM_ShutDown()
{
    Cmd_ClearCSZCCommands();
    if (!cl_program.loaded)
        return;
    {
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        prog->globals[cl_global.time] = static_cast<float>(cl.time);
        prog->globals[cl_global.self] = {};
        if (prog->func.CSZC_Shutdown)
            PRVM_Call(prog->func.CSZC_Shutdown, "ZC function CSZC_Shutdown is missing");
        PRVM_Prog_Reset();
    }
    Con_DevPrintf("CSZC ^1unloaded\n");
    cl_program.loaded = false;
}

void CL_VM_Error(const char* format, ...)
{
    char message[4096];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);

    {
        const prvm_scope_t scope;
        prog = &prvm_prog_list[PRVM_CLIENTPROG];
        PRVM_Crash();
    }
    // Its memory stays for a look at what went wrong until the next level starts it afresh, but cl_cmd and the
    // answers to its uri_get requests must not wake it in whatever state the error left.
    prvm_prog_list[PRVM_CLIENTPROG].stopped = true;
    cl_program.loaded = false;
    Cvar_SetValueQuick(cszc_progcrc, -1);
    Cvar_SetValueQuick(cszc_progsize, -1);
    LeaveServer();
    Host_Error("CL_VM_Error: %s", message);
}

bool CL_VM_Loaded()
{
    return cl_program.loaded;
}

bool CL_VM_InputEvent(bool down, int key, int character)
{
    if (!cl_program.loaded)
        return false;
    const cl_program_scope_t scope;
    if (!prog->func.CSZC_InputEvent)
        return false;
    PRVM_Call(prog->func.CSZC_InputEvent, "ZC function CSZC_InputEvent is missing", down ? 0 : 1, key, character);
    return PRVM_Result() != 0;
}

namespace {

void SetViewGlobals()
{
    const auto& globals = prog->globals;
    globals[cl_global.frametime] = static_cast<float>(std::max(cl.time - cl.oldtime, 0.0));
    globals[cl_global.servercommandframe] = static_cast<float>(cl_static.server_move_sequence);
    globals[cl_global.clientcommandframe] = static_cast<float>(cl.move_queue[0].sequence);
    globals[cl_global.input_angles] = cl_program.view_angles = cl.viewangles;
    globals[cl_global.input_buttons] = static_cast<float>(cl.move_queue[0].buttons);
    globals[cl_global.input_movevalues] = {cl.move_queue[0].forward_speed, cl.move_queue[0].side_speed,
                                           cl.move_queue[0].up_speed};
    const render_entity_t* viewer = cl.entities.find(cl.view_entity) ? &cl.entities[cl.view_entity].render : nullptr;
    cl_program.view_origin = viewer ? Matrix4x4_OriginFromMatrix(viewer->matrix) : vec3_t{};
    globals[cl_global.pmove_org] = cl_program.view_origin;
    globals[cl_global.pmove_vel] = cl.movement_velocity;
    globals.set(prog->global.view_angles, cl.viewangles);
    globals[cl_global.maxclients] = static_cast<float>(cl.maxclients);
}

} // namespace

bool CL_VM_UpdateView()
{
    if (!cl_program.loaded)
        return false;
    R_TimeReport("pre-UpdateView");
    {
        const cl_program_scope_t scope;
        SetViewGlobals();
        r_refresh.scene.clear_lists();
        PRVM_Call(prog->func.CSZC_UpdateView, "ZC function CSZC_UpdateView is missing", vid.width, vid.height);
        // The program's clip area is for its own drawing: the console, the menu and the rest drawn after it are whole.
        if (r_refresh.draw2d_active)
            Draw_ResetClipArea();
        if (cl_program.loaded) {
            CL_VM_SetGlobal(prog->global.dmg_take, 0);
            CL_VM_SetGlobal(prog->global.dmg_save, 0);
            prog->globals.set(prog->global.dmg_origin, {});
        }
    }
    R_TimeReport("UpdateView");
    return true;
}

bool CL_VM_ConsoleCommand(zstring_t line)
{
    if (!cl_program.loaded)
        return false;
    const cl_program_scope_t scope;
    if (!prog->func.CSZC_ConsoleCommand)
        return false;
    PRVM_Call(prog->func.CSZC_ConsoleCommand, "ZC function CSZC_ConsoleCommand is missing", line);
    return PRVM_Result() != 0;
}

std::optional<matrix4x4_t> CL_VM_TakeListener()
{
    return std::exchange(cl_program.listener, std::nullopt);
}
