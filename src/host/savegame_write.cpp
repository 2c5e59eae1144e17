// Writing a saved game.
#include "core/cmd.h"
#include "core/console.h"
#include "host/local_client.h"
#include "host/savegame.h"
#include "server/program.h"
#include "server/server.h"
#include "vm/builtins/string_buffers.h"
#include "vm/text/entities.h"
#include "vm/text/values.h"

#include <algorithm>

namespace {

constexpr size_t COMMENT_LENGTH = 39;
constexpr int MIN_SAVED_LIGHTSTYLES = 64;

// As it stands if it reads back as one token, and otherwise in quotes.
std::string Word(std::string_view text)
{
    const bool plain = std::none_of(text.begin(), text.end(), [](unsigned char c) { return c <= ' '; }) &&
                       text.find_first_of("\"{") != 0 && !text.starts_with("//") && !text.starts_with("/*");
    return plain ? std::string(text) : '"' + PRVM_EscapeString(text) + '"';
}

// For the menu: one token of a fixed length.
std::string Comment(bool is_server)
{
    std::string comment =
        is_server
            ? COM_Format("%-21.21s kills:%3i/%3i", PRVM_GetString(SV_Edict(0).message()).c_str(),
                         SaturateToInt(SV_GlobalByName("killed_monsters")), SaturateToInt(sv_globals.totalmonsters()))
            : COM_Format("(crash dump of %s progs)", prog->name());
    comment.resize(COMMENT_LENGTH);
    std::replace_if(
        comment.begin(), comment.end(), [](signed char c) { return c <= ' '; }, '_');
    if (comment[0] == '"' || comment[0] == '/')
        comment[0] = '_'; // it would open a quotation or a comment
    return comment;
}

void WriteHeader(fs_file_t& file, bool is_server)
{
    FS_Printf(file, "%i\n%s\n", SAVEGAME_VERSION, Comment(is_server).c_str());
    // With every digit of the float: six decimals would lose a small fraction, or the whole of a tiny one.
    for (int parm = 0; parm < NUM_SPAWN_PARMS; parm++)
        FS_Print(file, is_server ? COM_FormatTemp("%.9g\n", sv_static.clients[0].spawnparms[parm]) : "(dummy)\n");
    if (is_server)
        FS_Printf(file, "%d\n%s\n%f\n", sv_skilllevel, Word(sv.levelname).c_str(), static_cast<float>(sv.time));
    else
        FS_Printf(file, "0\n(dummy)\n%f\n", host_realtime);

    int styles = MAX_LIGHTSTYLES;
    while (styles > MIN_SAVED_LIGHTSTYLES && sv.lightstyles[styles - 1].empty())
        styles--;
    for (const auto& style : std::span(sv.lightstyles).first(styles))
        FS_Printf(file, "%s\n", is_server && !style.empty() ? Word(style).c_str() : "m");
}

void WriteList(fs_file_t& file, const char* keyword, const auto& list)
{
    for (int i = 0; i < std::ssize(list); i++) {
        if (!list[i].empty())
            FS_Printf(file, "%s %i %s\n", keyword, i, Word(list[i]).c_str());
    }
}

void WriteStringBuffers(fs_file_t& file)
{
    for (int number = 0; number < PRVM_StringBufferLimit(); number++) {
        const prvm_stringbuffer_t* buffer = PRVM_FindStringBuffer(number);
        if (!buffer || !(buffer->flags & STRINGBUFFER_SAVED))
            continue;
        for (size_t i = 0; i < buffer->size(); i++) {
            if (!buffer->get(i).empty())
                FS_Print(file, COM_Format("sv.bufstr %i %i \"%s\"\n", number, static_cast<int>(i),
                                          PRVM_EscapeString(buffer->get(i)).c_str()));
        }
    }
}

void WriteExtension(fs_file_t& file, bool is_server)
{
    FS_Print(file, "/*\n// Grimhollow extended savegame\n");
    if (is_server)
        WriteList(file, "sv.lightstyles", sv.lightstyles);
    WriteList(file, "sv.model_precache", sv.model_precache);
    WriteList(file, "sv.sound_precache", sv.sound_precache);
    WriteStringBuffers(file);
    FS_Print(file, "*/\n");
}

// Until the first player has entered, his entity is empty, and a game saved then would bring him back with no model,
// no place and no hit points. The player of a restored game keeps his saved entity while he rejoins.
bool PlayerStillJoining(const sv_client_t& player)
{
    if (sv.loadgame)
        return false;
    return player.active ? !player.spawned : local_client.connecting();
}

void Host_Savegame_f()
{
    // The server's lines may have started a level here first, and the name is theirs: the player's saved games, or
    // any other file such as autoexec.cfg, would be written over. A level's own program may still save with localcmd,
    // whose lines are the player's.
    if (Cmd_RefusedForServer())
        return;
    if (!sv.active)
        return Con_Print("Can't save - no server running.\n");
    const sv_vm_scope_t scope;
    const sv_client_t& player = sv_static.clients[0];
    if (PlayerStillJoining(player))
        return Con_Print("Can't save while the player is still joining the game.\n");
    if (!local_client.in_local_game())
        Con_Print("Warning: saving a multiplayer game may have strange results when restored (to properly resume, all "
                  "players must join in the same player slots and then the game can be reloaded).\n");
    else if (local_client.in_intermission())
        return Con_Print("Can't save in intermission.\n");
    else if (player.active && SV_FieldByName(player.edict(), "deadflag") != 0)
        return Con_Print("Can't savegame with a dead player\n");

    // An empty name is none: the game would go to a hidden file named only by its extension.
    if (Cmd_Argc() != 2 || Cmd_Argv(1).empty())
        return Con_Print("save <savename> : save a game\n");
    if (Contains(Cmd_Argv(1), ".."))
        return Con_Print("Relative pathnames are not allowed.\n");
    Host_PerformSaveGame(FS_DefaultExtension(Cmd_Argv(1), ".sav"));
}

} // namespace

void Host_PerformSaveGame(zstring_t filename)
{
    const lock_guard_t lock(server_mutex);
    Con_Printf("Saving game to %s...\n", filename.c_str());
    fs_file_t file = FS_OpenReplacement(filename);
    if (!file)
        return Con_Print("ERROR: couldn't open.\n");

    const bool is_server = PRVM_CurrentProgNumber() == PRVM_SERVERPROG;
    WriteHeader(file, is_server);
    PRVM_ED_WriteGlobals(file);
    for (const prvm_edict_t& ent : prog->edicts_from(0)) {
        FS_Printf(file, "// edict %d\n", ent.number);
        PRVM_ED_Write(file, ent);
    }
    WriteExtension(file, is_server);
    Con_Print(FS_Close(file) ? "done.\n" : "ERROR: couldn't write.\n");
}

void Host_InitSavegameCommands()
{
    Cmd_AddCommand("load", Host_Loadgame_f, "load a saved game file");
    Cmd_AddCommand("save", Host_Savegame_f, "save the game to a file");
}
