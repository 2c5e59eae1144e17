/*
 * Takes a client through the zw sign-on as a chain of requests: the rest of the sound list, the
 * model list, `prespawn`, then the skins and `begin`. When a list has arrived whole,
 * CL_ZW_RequestNextDownload checks its files and, once none is left to fetch, runs the finishing
 * step that loads them and sends the next request. A missing file breaks the check off after one
 * `download` request; cl_static.transfer_kind and transfer_chunk keep the phase and the place in
 * it, so that the same call can take it up again. The remaining parsers fill `cl` with movement
 * values, server info and player info.
 */
#include "client/join/zw_signon.h"

#include "audio/sound.h"
#include "client/client.h"
#include "client/connection.h"
#include "client/join/loading.h"
#include "client/parse/download.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/error.h"
#include "core/text/info_string.h"
#include "core/text/utf8.h"
#include "fs/file.h"
#include "models/model.h"
#include "server/server.h"

namespace {

constexpr int ZW_DOWNLOAD_CAPACITY = 1 << 20;
constexpr size_t MAX_INFO_TEXT = 2047;

// Matched entry by entry with `fields` in NoteSpecialModel. A name added or moved here alone would
// set the wrong field or index past the end of that table.
constexpr const char* SPECIAL_MODELS[] = {"progs/spike.mdl", "progs/player.mdl", "progs/flag.mdl",
                                          "progs/s_explod.spr"};

void NoteSpecialModel(std::string_view name, int index)
{
    int* const fields[] = {&cl.zw_model_spike, &cl.zw_model_player, &cl.zw_model_flag, &cl.zw_model_s_explod};
    for (size_t i = 0; i < std::size(SPECIAL_MODELS); i++) {
        if (name == SPECIAL_MODELS[i])
            *fields[i] = index;
    }
}

bool Loaded(const model_t* model)
{
    return model && model->loaded && model->exists();
}

int CRCOfFile(std::string_view name)
{
    // A file without a checksum counts as 0, so `pmodel` and `emodel` are still set when the model
    // is missing.
    const std::optional<fs_checksum_t> checksum = FS_CRCFile(name);
    return checksum ? checksum->crc : 0;
}

// Each phase goes on from the file after the one whose transfer it began.
bool CheckSkins()
{
    // Zero means a fresh start. A phase taken up again is at 1 or later, because the request that
    // broke it off moved the index on, so the message is printed once.
    if (cl_static.transfer_chunk == 0)
        Con_Print("Checking skins...\n");
    for (; cl_static.transfer_chunk < cl.maxclients; cl_static.transfer_chunk++) {
        const scoreboard_t& player = cl.scores[cl_static.transfer_chunk];
        if (player.name.empty())
            continue;
        if (!CL_ZW_CheckOrDownloadFile(COM_Format("skins/%s.pcx", player.skin.c_str())))
            return false;
    }
    return true;
}

void FinishSkins()
{
    cl_static.transfer_kind = transfer_kind_t::none;
    // Nothing is fetched after the skins; a buffer left behind would make the next `changing` wait for a transfer
    // that never comes.
    CL_FreeTransferBuffer();
    for (int slot = 0; slot < cl.maxclients; slot++)
        CL_ZW_ApplyUserInfo(slot);
    // The `skins` command can also run after the sign-on is complete; then the skins are only
    // checked, and no second `begin` is sent.
    if (cl_static.signon != SIGNONS) {
        cl_static.signon = SIGNONS - 1;
        CL_SendCommand("begin %i", cl.zw_server_count);
    }
}

bool CheckModels()
{
    // Entry 0 of the list is never filled, as CL_ZW_ParseList stores from index 1 on. That leaves
    // 0 free to mean that the phase has not begun.
    if (cl_static.transfer_chunk == 0) {
        Con_Print("Checking models...\n");
        cl_static.transfer_chunk = 1;
    }
    for (; cl_static.transfer_chunk < MAX_MODELS && !cl.model_name[cl_static.transfer_chunk].empty();
         cl_static.transfer_chunk++) {
        const game_path_t& name = cl.model_name[cl_static.transfer_chunk];
        // A submodel such as "*1" is part of the map's own file, so there is nothing to fetch for
        // it.
        if (name.view().starts_with('*'))
            continue;
        // Must come before the file check: if that starts a download, the loop goes on from the
        // next index and would never note this one.
        NoteSpecialModel(name, cl_static.transfer_chunk);
        if (!CL_ZW_CheckOrDownloadFile(name))
            return false;
    }
    return true;
}

void LoadListedModels()
{
    // A server running in this process uses the same model cache, so neither the marks are cleared
    // nor the leftovers purged while it is active.
    if (!sv.active)
        Mod_ClearUsed();
    // The list is walked twice. This pass makes the names known to the cache before the purge
    // below; the models go into cl.model_precache only after it.
    for (int index = 1; index < MAX_MODELS && !cl.model_name[index].empty(); index++)
        Mod_ForName(cl.model_name[index], CL_SubmodelParent(cl.model_name[index]));
    cl.model_bolt = Mod_LoadModelByName("progs/bolt.mdl", false, false);
    cl.model_bolt2 = Mod_LoadModelByName("progs/bolt2.mdl", false, false);
    cl.model_bolt3 = Mod_LoadModelByName("progs/bolt3.mdl", false, false);
    cl.model_beam = Mod_LoadModelByName("progs/beam.mdl", false, false);
    // As in the engine's sign-on: what no file answered for the last level goes at once.
    if (!sv.active)
        Mod_PurgeUnusedEmpty();

    for (int index = 1; index < MAX_MODELS && !cl.model_name[index].empty(); index++) {
        const game_path_t& name = cl.model_name[index];
        cl.model_precache[index] = CL_LoadListedModel(name, true);
        // A missing model, even the map at index 1, is reported and the sign-on goes on;
        // FinishModels then sends 0 as the map's checksum.
        if (!Loaded(cl.model_precache[index]))
            Con_Printf(index == 1 ? "Map %s could not be found or downloaded\n"
                                  : "Model %s could not be found or downloaded\n",
                       name.c_str());
    }
}

void FinishModels()
{
    cl_static.transfer_kind = transfer_kind_t::none;
    LoadListedModels();
    Mem_CheckSentinelsGlobal();
    // Needs the models loaded above, since it builds the level from the world model or from the
    // knowledge that it is missing. The world pointer is read only after this call.
    CL_InitLevelWorld();
    const setinfo_options_t options{.allow_star_keys = true, .allow_model_keys = true, .quiet = true};
    CL_SetInfo("pmodel", COM_Format("%i", CRCOfFile("progs/player.mdl")), options);
    CL_SetInfo("emodel", COM_Format("%i", CRCOfFile("progs/eyes.mdl")), options);
    const model_t* world = cl.world_model;
    // The map's checksum as servers of this family count it: the same however its visibility was compiled.
    CL_SendCommand("prespawn %i 0 %i", cl.zw_server_count,
                   Loaded(world) ? static_cast<int>(world->brush.map_checksum_visless) : 0);
    CL_FreeTransferBuffer();
    cl.load_finished = true;
}

bool CheckSounds()
{
    if (cl_static.transfer_chunk == 0) {
        Con_Print("Checking sounds...\n");
        cl_static.transfer_chunk = 1;
    }
    for (; cl_static.transfer_chunk < MAX_SOUNDS && !cl.sound_name[cl_static.transfer_chunk].empty();
         cl_static.transfer_chunk++) {
        // The list names sounds relative to the sound directory: "misc/a.wav" is looked for, and
        // asked of the server, as "sound/misc/a.wav".
        if (!CL_ZW_CheckOrDownloadFile(COM_Format("sound/%s", cl.sound_name[cl_static.transfer_chunk].c_str())))
            return false;
    }
    return true;
}

void FinishSounds()
{
    cl_static.transfer_kind = transfer_kind_t::none;
    // The order matters: the usage marks are cleared, the standard and the listed sounds are
    // precached, and only then are unused missing ones purged. A purge before the precaching would
    // judge by cleared marks.
    S_ClearUsage();
    CL_PrecacheStandardSounds();
    for (int index = 1; index < MAX_SOUNDS && !cl.sound_name[index].empty(); index++)
        cl.sound_precache[index] = S_PrecacheSound(cl.sound_name[index], true, true);
    if (!sv.active)
        S_PurgeUnusedMissing();
    Mem_CheckSentinelsGlobal();
    // Starts the model list from its beginning. The reply comes through CL_ZW_ParseList, which
    // opens the models phase.
    CL_SendCommand("modellist %i %i", cl.zw_server_count, 0);
}

void CL_ZW_Skins_f()
{
    // While a file comes, its chunks would run on into the first skin fetched, and the phase it belongs to would be
    // left unfinished. Servers ask for the skins once the models are done.
    if (!cl_static.transfer_name.empty())
        return;
    cl_static.transfer_chunk = 0;
    cl_static.transfer_kind = transfer_kind_t::skins;
    CL_ZW_RequestNextDownload();
}

void CL_ZW_Changing_f()
{
    if (cl_static.transfer_buffer)
        return;
    S_StopAllSounds();
    cl.intermission = INTERMISSION_NONE;
    // Leaves the completed state, so that FinishSkins sends `begin` again for the next level.
    cl_static.signon = 1;
    Con_Print("\nChanging map...\n");
}

// Gives nothing for a slot outside 0 to maxclients - 1: with 16 clients, 15 passes and 16 is
// refused. Callers still read the rest of their message before they test the result, or the bytes
// left over would be taken for the next message.
std::optional<int> ReadPlayerSlot(msg_reader_t& in, const char* complaint)
{
    const int slot = MSG_ReadByte(in);
    if (slot >= 0 && slot < cl.maxclients)
        return slot;
    Con_Print(complaint);
    return {};
}

// The text is read from the message whole and only the result is cut. It is a view that owns no
// characters, so callers copy the key before they read the value.
std::string_view ReadInfoText(msg_reader_t& in)
{
    return MSG_ReadString(in).substr(0, MAX_INFO_TEXT);
}

} // namespace

void CL_ZW_Init()
{
    Cmd_AddCommand("skins", CL_ZW_Skins_f, "downloads missing zw skins from server");
    Cmd_AddCommand("changing", CL_ZW_Changing_f, "sent by zw servers to tell client to wait for level change");
}

void CL_ZW_ReadMoveVars(msg_reader_t& in)
{
    move_vars_t& vars = cl.move_vars;
    // The fields stand in the order in which the floats arrive; moving one would give it another's
    // value.
    for (float* field :
         {&vars.gravity, &vars.stopspeed, &vars.maxspeed, &vars.spectatormaxspeed, &vars.accelerate,
          &vars.airaccelerate, &vars.wateraccelerate, &vars.friction, &vars.waterfriction, &vars.entgravity})
        *field = MSG_ReadFloat(in);
    // These are not in the message. They are set on each read, so no value from an earlier level
    // stays behind.
    vars.wallfriction = 0;
    vars.timescale = 1;
    vars.jumpvelocity = 270;
    vars.edgefriction = 1;
    vars.maxairspeed = 30;
    vars.stepheight = 18;
    vars.airaccel_zw = 1;
    vars.airaccel_sideways_friction = 0;
}

void CL_ZW_ParseList(msg_reader_t& in, zw_list_t list)
{
    const bool sounds = list == zw_list_t::sounds;
    // The byte counts the names already sent. With 0 the first name goes to index 1, with 120 to
    // index 121.
    const int first = MSG_ReadByte(in) + 1;
    if (sounds)
        CL_ReadPrecacheNames(in, cl.sound_name, first, "Server sent too many sound precaches");
    else
        CL_ReadPrecacheNames(in, cl.model_name, first, "Server sent too many model precaches");
    const int next = MSG_ReadByte(in);
    if (in.badread)
        return;
    // A list may come in pieces. A byte of 120 here asks for "soundlist <count> 120", and 0 ends
    // the list and lets the checking begin.
    if (next != 0) {
        CL_SendCommand(sounds ? "soundlist %i %i" : "modellist %i %i", cl.zw_server_count, next);
        return;
    }
    cl_static.transfer_chunk = 0;
    cl_static.signon = 2;
    cl_static.transfer_kind = sounds ? transfer_kind_t::sounds : transfer_kind_t::models;
    // A file that still comes has chunks on the way that carry no name: a file asked for now would take them as its
    // own. Its end starts this phase instead.
    if (cl_static.transfer_name.empty())
        CL_ZW_RequestNextDownload();
}

// Begins or continues the current phase. Clearing the name first marks that no file is on its way;
// the check sets it again if it asks for one. A check that returns false has sent a request, so
// the finishing step waits for a later call.
void CL_ZW_RequestNextDownload()
{
    cl_static.transfer_name.clear();
    switch (cl_static.transfer_kind) {
    case transfer_kind_t::skins:
        if (CheckSkins())
            FinishSkins();
        return;
    case transfer_kind_t::models:
        if (CheckModels())
            FinishModels();
        return;
    case transfer_kind_t::sounds:
        if (CheckSounds())
            FinishSounds();
        return;
    case transfer_kind_t::none: Con_Print("Unknown download type.\n"); return;
    }
}

// True means go on to the next file, either because this one is there or because it cannot be
// fetched. False means that a request was sent and the caller must return at once, keeping its
// place.
bool CL_ZW_CheckOrDownloadFile(std::string_view name)
{
    if (fs_file_t file = FS_OpenVirtualFile(name, true)) {
        FS_Close(file);
        return true;
    }
    if (cl_static.demo_recording) {
        Con_Printf("Unable to download \"%.*s\" when recording.\n", static_cast<int>(name.size()), name.data());
        return true;
    }
    if (!cl_static.server_connection || FS_CheckNastyPath(name))
        return true;
    // A sound's or a skin's file has a longer name than the list gives it room for; cut to fit the request, it would
    // be another file, which would be kept under that other name.
    if (name.size() > cl_static.transfer_name.capacity()) {
        Con_Printf("Unable to download \"%.*s\": its name is too long.\n", static_cast<int>(name.size()), name.data());
        return true;
    }
    cl_static.transfer_name = name;
    Con_Printf("Downloading %s\n", cl_static.transfer_name.c_str());
    // Only without a buffer is the capacity set, to 1048576 bytes; a buffer kept from an earlier
    // file keeps the capacity it has.
    if (!cl_static.transfer_buffer) {
        cl_static.transfer_length = 0;
        cl_static.transfer_capacity = ZW_DOWNLOAD_CAPACITY;
    }
    CL_SendCommand("download %s", cl_static.transfer_name.c_str());
    cl_static.transfer_percent = 0;
    cl_static.transfer_length = 0;
    // The caller returns before its loop can step on, so the index moves here. A request for entry
    // 5 leaves 6; otherwise a file the server cannot send would be asked for without end.
    cl_static.transfer_chunk++;
    return false;
}

void CL_ZW_ParseUpdateUserInfo(msg_reader_t& in)
{
    const std::optional<int> slot = ReadPlayerSlot(in, "svc_updateuserinfo >= cl.maxclients\n");
    const int userid = MSG_ReadLong(in);
    const zstring_t info = MSG_ReadString(in);
    if (!slot)
        return;
    cl.scores[*slot].userid = userid;
    // Replaces the whole string, where CL_ZW_ParseSetInfo changes a single key. The cut leaves a
    // place for the terminator.
    cl.scores[*slot].userinfo = info.substr(0, MAX_USERINFO_STRING - 1);
    CL_ZW_ApplyUserInfo(*slot);
}

void CL_ZW_ParseSetInfo(msg_reader_t& in)
{
    const std::optional<int> slot = ReadPlayerSlot(in, "svc_setinfo >= cl.maxclients\n");
    const std::string key(ReadInfoText(in));
    const std::string value(ReadInfoText(in));
    if (!slot)
        return;
    InfoString_SetValue(cl.scores[*slot].userinfo, key, value);
    CL_ZW_ApplyUserInfo(*slot);
}

void CL_ZW_ParseServerInfoKey(msg_reader_t& in)
{
    const std::string key(ReadInfoText(in));
    const std::string value(ReadInfoText(in));
    Con_DevPrintf("SERVERINFO: %s=%s\n", key.c_str(), value.c_str());
    InfoString_SetValue(cl.zw_server_info, key, value);
    // Worked out again after any key, so zw_team_play follows the stored server info.
    cl.zw_team_play = COM_ToInt(InfoString_GetValue(cl.zw_server_info.view(), "teamplay").substr(0, 31));
}

// Derives the scoreboard fields from the stored userinfo alone, so it can be repeated at will;
// FinishSkins does so for every slot.
void CL_ZW_ApplyUserInfo(int slot)
{
    if (slot < 0 || slot >= cl.maxclients)
        return;
    scoreboard_t& player = cl.scores[slot];
    const std::string_view info = player.userinfo.view();
    const std::string_view name = InfoString_GetValue(info, "name");
    // Cuts between whole characters: with room for 15 bytes, a two-byte letter on bytes 15 and 16
    // is dropped entirely. An empty name makes CheckSkins pass the slot over.
    player.name = name.substr(0, UTF8_WholeCharsLength(name, player.name.capacity()));
    // The server may name any number, a negative one too; what shows of a colour is its low four bits, on the
    // scoreboard and on the player's model alike, and a negative sum would leave the model without colours.
    const int top = COM_ToInt(InfoString_GetValue(info, "topcolor")) & 15;
    const int bottom = COM_ToInt(InfoString_GetValue(info, "bottomcolor")) & 15;
    // Top colour in the high four bits, bottom in the low: 4 and 13 give 77. A colour of -1 has
    // already become 15.
    player.colors = top * 16 + bottom;
    // Any value that is not empty counts, even "0".
    player.spectator = !InfoString_GetValue(info, "*spectator").empty();
    const std::string_view team = InfoString_GetValue(info, "team");
    player.team = team.substr(0, UTF8_WholeCharsLength(team, player.team.capacity()));
    const std::string_view skin = InfoString_GetValue(info, "skin");
    // A player without a skin gets "base", so CheckSkins looks for skins/base.pcx.
    player.skin = skin.empty() ? std::string_view("base") : skin;
}
