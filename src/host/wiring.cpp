// Every call that a lower folder makes upward, on one page.
#include "audio/hooks.h"
#include "audio/music.h"
#include "audio/sound.h"
#include "client/cinematic/player.h"
#include "client/client.h"
#include "client/collision.h"
#include "client/connection.h"
#include "client/cvars.h"
#include "client/forward.h"
#include "client/hooks.h"
#include "client/join/loading.h"
#include "client/keys/keys.h"
#include "client/locations.h"
#include "client/player_settings.h"
#include "client/world/update.h"
#include "core/error.h"
#include "core/hooks.h"
#include "core/host_state.h"
#include "core/text/info_string.h"
#include "core/thread.h"
#include "fs/core_files.h"
#include "fs/hooks.h"
#include "fs/private_files.h"
#include "host/config.h"
#include "host/host.h"
#include "host/local_client.h"
#include "host/savegame.h"
#include "host/video.h"
#include "models/collision/contents.h"
#include "models/hooks.h"
#include "net/hooks.h"
#include "net/net.h"
#include "net/transport/connection.h"
#include "net/transport/ports.h"
#include "platform/hooks.h"
#include "presentation/capture/capture.h"
#include "presentation/particles/particles.h"
#include "presentation/screen/center_print.h"
#include "presentation/screen/loading.h"
#include "progs/client/program.h"
#include "progs/menu/program.h"
#include "progs/menu/router.h"
#include "progs/shared/media.h"
#include "render/backend/mesh.h"
#include "render/frame/time_report.h"
#include "render/hooks.h"
#include "render/model_services.h"
#include "render/modules.h"
#include "render/textures/texture.h"
#include "server/cvars.h"
#include "server/edict.h"
#include "server/hooks.h"
#include "server/send/broadcast.h"
#include "server/server.h"
#include "vm/autocvars.h"
#include "vm/builtins/shared.h"
#include "vm/hooks.h"

#include <atomic>
#include <vector>

namespace {

// Host_Init wires the hooks before Core_Init and before the files are opened, so start-up code
// finds them set. Everything here has to work on a dedicated server as well, for which the
// client's groups are never wired.
void WireCore()
{
    core_hooks.shutdown = Host_Shutdown;
    // One change goes to four listeners in turn: network, player settings, programs and server. It
    // reaches the client's settings on a dedicated server too.
    core_hooks.cvar_changed = [](cvar_t& var) {
        NetConn_CvarChanged(var);
        CL_PlayerSettingChanged(var);
        PRVM_CvarChanged(var);
        SV_CvarChanged(var);
    };
    core_hooks.cvar_handed_over = PRVM_CvarHandedOver;
    core_hooks.read_file = FS_LoadText;
    // Of the private files, scripts do not count as records: both none and script give false, and
    // any other kind gives true.
    core_hooks.is_players_record = [](zstring_t name) {
        const private_file_t kind = FS_PrivateFileKind(name);
        return kind != private_file_t::none && kind != private_file_t::script;
    };
    core_hooks.write_file = FS_WriteText;
    core_hooks.open_for_append = FS_OpenForAppend;
    core_hooks.send_log_packet = NetConn_SendLogPacket;
    // A dedicated server too: it is never connected, and says so when a line is for the server.
    core_hooks.forward_to_server = Cmd_ForwardToServer;
}

void WireFiles()
{
    // This one stays in force with a client too, while WireGameDirectory replaces the
    // gamedir_changed below it.
    fs_hooks.gamedir_changing = [] { Host_SaveConfig(); };
    fs_hooks.gamedir_changed = Host_LoadConfig_f;
}

void WireServer()
{
    core_hooks.frame_error = SV_FrameError;
    // Both lambdas follow host_client at the time of the call, not at wiring, and it must point to
    // a client slot by then.
    core_hooks.player_name = [] { return host_client->name.view(); };
    core_hooks.player_may_print = [] { return SV_MayPrintFromClient(*host_client); };
    // The dedicated server's answer. With a client, WireGameDirectory puts in one that also counts
    // a game on a remote server.
    fs_hooks.game_in_progress = [] { return sv.active; };
    // The lock keeps the server thread from ending or changing the level between the two reads.
    // Slots count only while a level runs: with maxclients at 8 and no level active, the answer is
    // 0.
    net_hooks.server_slots = [] {
        const lock_guard_t lock(server_mutex);
        return sv.active ? sv_static.maxclients : 0;
    };
    vm_hooks.flush_broadcasts = SV_FlushBroadcastMessages;
    // The program that crashed need not be the server's: Host_PerformSaveGame looks at which one
    // is current and writes placeholder header lines for any other.
    vm_hooks.write_crash_dump = Host_PerformSaveGame;
    // A dedicated server has the client's disconnect command too.
    client_hooks.shutdown_server = Host_ShutdownServer;
    // A quit asked for while one is already under way is dropped, so that Sys_Quit is not entered
    // again from here.
    client_hooks.quit = [] {
        if (!host_quitting)
            Sys_Quit(0);
    };
}

// A copy, so that the server thread can go on while the boxes are drawn.
std::span<const server_entity_box_t> ServerEntityBoxes()
{
    // Static because the returned span points into it. The boxes hold until the next call, which
    // clears and refills them, so one thread at a time may use this.
    static std::vector<server_entity_box_t> boxes;
    boxes.clear();
    const lock_guard_t lock(server_mutex);
    if (!sv.active)
        return {};
    // Makes the server's program the current one until the return; prog and its field offsets
    // below depend on it.
    const sv_vm_scope_t scope;
    // The world too; not what rides on another entity or is some player's view model.
    for (prvm_edict_t& record : prog->edicts_from(0)) {
        const sv_edict_t ent(record);
        // A nonzero value in either field leaves the entity out: one with tag_entity 5 gets no
        // box, one with 0 in both does.
        if (!ent.is_free() && !record.get(prog->field.tag_entity) && !record.get(prog->field.viewmodelforclient))
            boxes.push_back({ent.absolute_box(), ent.number(), SaturateToInt(ent.solid())});
    }
    // The lock ends here, but the caller still reads validly, since the span refers to the copies
    // and not to the entities.
    return boxes;
}

// Chat sounds of lines that the server thread printed, by team flag: they are played on this thread, which alone
// starts sounds and reads the client.
std::atomic<int> chat_sounds_owed[2];

// A team line falls back to the ordinary sound when the client has no talk2 sound.
void PlayChatSound(bool team)
{
    S_LocalSound(team && cl.has_talk2_sound ? "sound/misc/talk2.wav" : "sound/misc/talk.wav");
}

void WireClientToCore()
{
    core_hooks.client_program_command = CL_VM_ConsoleCommand;
    core_hooks.client_connected = [] { return cl_static.state == ca_connected; };
    core_hooks.in_own_servers_game = CL_InOwnServersGame;
    // Off the main thread the sound is only counted, with the flag as index: false is 0, true is
    // 1. Host_PlayOwedChatSounds plays what was counted.
    core_hooks.chat_sound = [](bool team) {
        if (Thread_IsMain())
            PlayChatSound(team);
        else
            chat_sounds_owed[team]++;
    };
    core_hooks.client_time = Host_ClientTime;
    core_hooks.print_render_memory = [] {
        R_TextureStats_Print(false, false, true);
        R_Mesh_PrintBufferStats(false);
    };
}

void WireScreen()
{
    // May be called as often as loading likes: Host_StartVideo returns at once after its first
    // run.
    progress_hooks.start_video = Host_StartVideo;
    progress_hooks.begin_loading_plaque = SCR_BeginLoadingPlaque;
    progress_hooks.push_loading_screen = SCR_PushLoadingScreen;
    progress_hooks.pop_loading_screen = SCR_PopLoadingScreen;
    progress_hooks.update_loading_screen = SCR_UpdateLoadingScreen;
    progress_hooks.keep_alive = CL_KeepaliveWhileLoading;
    progress_hooks.center_print = SCR_CenterPrint;
    progress_hooks.clear_center_print = SCR_ClearCenterPrint;
    progress_hooks.time_report = R_TimeReport;
}

// Leaving a game directory takes its configuration, sounds and textures along.
void WireGameDirectory()
{
    // A demo is no game: the disconnect ends it.
    fs_hooks.game_in_progress = [] {
        return sv.active || (cl_static.state == ca_connected && !cl_static.demo_playing);
    };
    fs_hooks.disconnect = CL_Disconnect;
    // A remote server's client program is run only when its checksum is the one that server gave. A local server
    // would take its checksum from the very file. The menu program is the player's own, and nothing checks it before
    // it runs: a server's pack shows none, whatever the server names as its client program.
    fs_hooks.checked_before_running = [](std::string_view name) {
        // The name is compared without regard to case, and each condition must hold: no local
        // level, a connection to a server, and the client program's name but not the menu's.
        return !sv.active && cl_static.server_connection && EqualsNoCase(name, cszc_progname.string) &&
               !EqualsNoCase(name, MENU_PROGRAM_FILE);
    };
    // Replaces the hook that WireFiles set, so it has to load the configuration itself.
    fs_hooks.gamedir_changed = [] {
        Host_LoadConfig_f();
        S_UnloadAllSounds_f();
        R_Modules_Restart_f();
    };
}

void WireNetwork()
{
    // Without a connection there is no address, which the caller sees as an empty optional.
    net_hooks.server_address = [] {
        const netconn_t* connection = cl_static.server_connection;
        return connection ? std::optional(connection->peer_address) : std::nullopt;
    };
    net_hooks.server_ip = [] { return std::string(InfoString_GetValue(cl_static.userinfo.view(), "*ip")); };
    net_hooks.level_load_begun = [] { return cl.load_begun; };
    net_hooks.disconnect = CL_Disconnect;
    net_hooks.set_return_reason = M_Update_Return_Reason;
    net_hooks.browser_screen_open = M_BrowserScreenOpen;
}

void WirePlatform()
{
    platform_hooks.key_event = Key_Event;
    // The variable is read at each call, so a change to it counts without wiring again. The same
    // goes for the extension lists below.
    platform_hooks.mute_when_idle = [] { return bool(snd_mutewhenidle); };
    platform_hooks.block_sound = S_BlockSound;
    platform_hooks.unblock_sound = S_UnblockSound;
    platform_hooks.game_extensions = [] { return std::string(vm_game_extensions); };
    platform_hooks.menu_extensions = [] { return std::string(vm_menu_extensions); };
}

void WireRender()
{
    // The whole table is assigned at once: a model hook set before this line would be lost.
    model_hooks = R_ModelHooks();
    render_hooks.extra_update = S_ExtraUpdate;
    render_hooks.draw_particles = R_DrawParticles;
    render_hooks.draw_particle_decals = R_DrawDecals;
    render_hooks.queue_script_polygons = VM_CL_AddPolygonsToMeshQueue;
    // Read at each call because wiring comes before R_Particles_Init; a value stored here would be
    // the one from before the particles started.
    render_hooks.decal_skin = [] { return particle_font_skinframe; };
    render_hooks.dynamic_texture_drawn = CL_Video_NoteDrawn;
    // The view, the clip plane and the origin are passed by reference, for the client's program to
    // change in place.
    render_hooks.transform_view = [](int entity, matrix4x4_t& view, plane_t& clip, vec3_t& visible_origin) {
        CL_VM_TransformView(entity, view, clip, visible_origin);
    };
    // Only solid contents stop the line. The result is repacked into the renderer's own type, with
    // the fraction narrowed to float.
    render_hooks.trace_line = [](vec3_t start, vec3_t end) {
        const client_trace_t trace = CL_TraceLine(start, end, SUPERCONTENTS_SOLID);
        return render_trace_t{static_cast<float>(trace.fraction), trace.endpos, trace.plane.normal};
    };
    render_hooks.location_boxes = CL_Locs_Boxes;
    render_hooks.server_boxes = ServerEntityBoxes;
}

// The sound code gets a fresh snapshot at each call, so it need not know the client's structures.
sound_client_t SoundClientState()
{
    return {
        .connected = cl_static.state == ca_connected,
        .expects_looped_statics = cl_static.protocol == PROTOCOL_ZORVA || cl_static.protocol == PROTOCOL_ZW,
        .sounds_follow_entities = bool(cl_gameplayfix_soundsmovewithentities),
        .view_entity = cl.view_entity,
        .max_players = cl.maxclients,
        .world_model = cl.world_model,
        .time = cl.time,
        .old_time = cl.oldtime,
        .timedemo = cl_static.timedemo,
        .server_time = cl.mtime[0],
    };
}

std::optional<vec3_t> SoundEntityOrigin(int number)
{
    // The range is tested before the number is used as an index. With 10 entities, 0 to 9 go on to
    // the in-use test, while -1 and 10 give no origin, as does an unused slot.
    if (number < 0 || number >= cl.num_entities || !cl.entities_in_use[number])
        return {};
    return CL_EntityCenter(cl.entities[number].render);
}

void WireSound()
{
    server_hooks.level_loading = S_StopAllSounds;
    // The client's sign-on count starts again from 0 when the level is replaced.
    server_hooks.level_replaced = [] { cl_static.signon = 0; };
    vm_hooks.music_position = CDAudio_GetPosition;
    vm_hooks.close_media = VM_CloseMedia;
    audio_hooks.client_state = SoundClientState;
    audio_hooks.entity_origin = SoundEntityOrigin;
    audio_hooks.program_entity_origin = CL_VM_GetEntitySoundOrigin;
    audio_hooks.capture_state = SCR_CaptureVideo_SoundState;
    audio_hooks.capture_block = SCR_CaptureVideo_SoundFrame;
}

} // namespace

// Must run on the main thread, as PlayChatSound does. Ordinary sounds come before team ones,
// whatever order the lines were printed in.
void Host_PlayOwedChatSounds()
{
    for (const bool team : {false, true}) {
        // The exchange takes the count and zeroes it in one step, so a line printed meanwhile is
        // not lost but waits for the next call. A count of 3 plays the sound three times.
        for (int owed = chat_sounds_owed[team].exchange(0); owed > 0; owed--)
            PlayChatSound(team);
    }
}

// host_dedicated must be set before this call, since it decides how much is wired.
void Host_WireHooks()
{
    // These come first because WireGameDirectory later overwrites two of their hooks,
    // game_in_progress and gamedir_changed. In the other order, a client would be left with the
    // dedicated server's versions.
    WireCore();
    WireFiles();
    WireServer();
    // A dedicated server keeps the defaults: it has no client, window or sound.
    if (host_dedicated)
        return;
    WireClientToCore();
    WireScreen();
    WireGameDirectory();
    WireNetwork();
    WirePlatform();
    WireRender();
    WireSound();
}
