#include "client/join/loading.h"

#include "audio/sound.h"
#include "client/client.h"
#include "client/connection.h"
#include "client/cvars.h"
#include "client/demo.h"
#include "client/forward.h"
#include "client/join/zw_signon.h"
#include "client/locations.h"
#include "client/parse/download.h"
#include "client/parse/entities.h"
#include "client/parse/parser.h"
#include "client/player_settings.h"
#include "client/world/update.h"
#include "core/cmd.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/console/history.h"
#include "core/error.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "core/system.h"
#include "core/text/utf8.h"
#include "fs/compress.h"
#include "fs/file.h"
#include "fs/gamedir.h"
#include "fs/search.h"
#include "net/http/downloads.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "net/transport/connection.h"
#include "presentation/screen/loading.h"
#include "progs/client/program.h"
#include "render/modules.h"
#include "server/server.h"

#include <algorithm>
#include <utility>

cvar_t cl_joinbeforedownloadsfinish{
    CVAR_SAVE, "cl_joinbeforedownloadsfinish", "1",
    "if non-zero the game will begin after the map is loaded before other downloads finish"};
// The player's own, as record is: a demo holds the server's text, and a name that the server chose would overwrite the
// player's demos.
cvar_t cl_autodemo{CVAR_SAVE | CVAR_PLAYERS_OWN, "cl_autodemo", "0",
                   "records every game played, using the date/time and map name to name the demo file"};
cvar_t cl_autodemo_nameformat{CVAR_SAVE | CVAR_PLAYERS_OWN, "cl_autodemo_nameformat", "autodemos/%Y-%m-%d_%H-%M",
                              "The format of the cl_autodemo filename, followed by the map name (the date is encoded "
                              "using strftime escapes)"};
cvar_t cl_sound_wizardhit{0, "cl_sound_wizardhit", "wizard/hit.wav",
                          "sound to play during TE_WIZSPIKE (empty cvar disables sound)"};
cvar_t cl_sound_hknighthit{0, "cl_sound_hknighthit", "hknight/hit.wav",
                           "sound to play during TE_KNIGHTSPIKE (empty cvar disables sound)"};
cvar_t cl_sound_tink1{0, "cl_sound_tink1", "weapons/tink1.wav",
                      "sound to play with 80% chance during TE_SPIKE/TE_SUPERSPIKE (empty cvar disables sound)"};
cvar_t cl_sound_ric1{0, "cl_sound_ric1", "weapons/ric1.wav",
                     "sound to play with 5% chance during TE_SPIKE/TE_SUPERSPIKE (empty cvar disables sound)"};
cvar_t cl_sound_ric2{0, "cl_sound_ric2", "weapons/ric2.wav",
                     "sound to play with 5% chance during TE_SPIKE/TE_SUPERSPIKE (empty cvar disables sound)"};
cvar_t cl_sound_ric3{0, "cl_sound_ric3", "weapons/ric3.wav",
                     "sound to play with 10% chance during TE_SPIKE/TE_SUPERSPIKE (empty cvar disables sound)"};
cvar_t cl_sound_r_exp3{0, "cl_sound_r_exp3", "weapons/r_exp3.wav",
                       "sound to play during TE_EXPLOSION and related effects (empty cvar disables sound)"};

namespace {

constexpr int MAX_BOUNDED_CLIENTS = 255;
constexpr int MAX_PRECACHE_NAME = MAX_GAMEPATH - 1;
constexpr double REDRAW_INTERVAL = 2, KEEPALIVE_INTERVAL = 5;
constexpr int KEEPALIVE_RATE = 10000;
constexpr float WORLD_MODEL_WEIGHT = 30, MODEL_WEIGHT = 4, WORLD_SETUP_WEIGHT = 2;

double next_redraw = -1, next_keepalive = -1;
bool reading_nested = false;
// Counts the server informations read. The messages read while a level loads may bring the next level's: the rest
// of that loading was the last level's, and its server's download setting, stuffed ahead of the information, still
// waits in the command buffer, with the next level's cl_begindownloads behind it.
unsigned levels_announced = 0;
// The level's own step on the loading screen, from the first cl_begindownloads until all is loaded or the loading
// is given up. A transfer that ends after that (one the player asked for) resumes the loading with nothing to close.
bool precaches_step_open = false;

bool LocalServerRuns()
{
    return sv.active;
}

bool IsSubmodelName(std::string_view name)
{
    return name.starts_with('*');
}

bool ModelMissing(const model_t* model)
{
    return !model || !model->loaded || !model->exists();
}

// Cut between whole characters: half of one would show as a broken glyph.
void SetLevelName(std::string_view title)
{
    cl.levelname = title.substr(0, UTF8_WholeCharsLength(title, cl.levelname.capacity()));
}

void PrintBanner(bool lead)
{
    Con_Printf("%s\n<===================================>\n\n\x02%s\n", lead ? "\n\n" : "", cl.levelname.c_str());
}

void AllocateScores(int maxclients)
{
    cl.maxclients = maxclients;
    cl.scores = Mem_AllocArray<scoreboard_t>(cl_static.level_pool, maxclients);
}

void LookUpModelNames()
{
    if (!LocalServerRuns())
        Mod_ClearUsed();
    for (int index = 1; index < MAX_MODELS && !cl.model_name[index].empty(); index++)
        Mod_ForName(cl.model_name[index], CL_SubmodelParent(cl.model_name[index]));
}

void LoadSpecialModels()
{
    cl.model_bolt = Mod_LoadModelByName("progs/bolt.mdl", false, false);
    cl.model_bolt2 = Mod_LoadModelByName("progs/bolt2.mdl", false, false);
    cl.model_bolt3 = Mod_LoadModelByName("progs/bolt3.mdl", false, false);
    cl.model_beam = Mod_LoadModelByName("progs/beam.mdl", false, false);
}

// They are asked for with the server's information, before the packs that the download manager fetches for the level
// are there: without a second look, beams that such a pack holds would stay unseen for every level that follows.
void RetrySpecialModels()
{
    for (model_t* model : {cl.model_bolt, cl.model_bolt2, cl.model_bolt3, cl.model_beam}) {
        if (model && ModelMissing(model))
            Mod_LoadModel(model, false, true);
    }
}

// The records of the last level's names that no file answered go now rather than when this level begins: a server
// that starts level after level and never lets one begin would otherwise grow the cache by a whole list each time.
void DropOtherEmptyModels()
{
    if (!LocalServerRuns())
        Mod_PurgeUnusedEmpty();
}

void PrecacheListedSounds()
{
    S_ClearUsage();
    CL_PrecacheStandardSounds();
    for (int index = 1; index < MAX_SOUNDS && !cl.sound_name[index].empty(); index++)
        cl.sound_precache[index] = S_PrecacheSound(cl.sound_name[index], true, true);
    // As with the models: the last level's sounds that were not found go now.
    if (!LocalServerRuns())
        S_PurgeUnusedMissing();
}

int ListLength(std::span<const game_path_t> names)
{
    int count = 1;
    while (count < static_cast<int>(names.size()) && !names[count].empty())
        count++;
    return count;
}

void OpenPrecachesStep()
{
    if (!std::exchange(precaches_step_open, true))
        SCR_PushLoadingScreen(false, "Loading precaches", 1);
}

void ClosePrecachesStep()
{
    if (std::exchange(precaches_step_open, false))
        SCR_PopLoadingScreen(false);
}

void ResetLoadingProgress()
{
    ClosePrecachesStep();
    cl.model_count = ListLength(cl.model_name);
    cl.sound_count = ListLength(cl.sound_name);
    cl.model_load_next = cl.model_download_next = 1;
    cl.sound_load_next = cl.sound_download_next = 1;
    cl.csprogs_download_pending = cl.csprogs_load_pending = true;
    cl.load_begun = cl.load_finished = false;
}

// Of one level in one span of the name's time; the last is overwritten beyond that.
constexpr int MAX_SAME_NAMED_DEMOS = 1000;

std::string AutoDemoName()
{
    const std::string_view map = FS_FileWithoutPath(cl.model_name[1].view());
    const std::string stem =
        COM_Format("%s_%.*s", Sys_TimeString(cl_autodemo_nameformat.string).c_str(),
                   static_cast<int>(map.find('.') == std::string_view::npos ? map.size() : map.find('.')), map.data());
    // The time in the name is of the minute by default, and a level restarted or a server joined again within it
    // would otherwise overwrite the demo just finished.
    std::string name = stem + ".dem";
    for (int copy = 2; copy <= MAX_SAME_NAMED_DEMOS && FS_SysFileExists(fs_realdir + name); copy++)
        name = COM_Format("%s_%d.dem", stem.c_str(), copy);
    return name;
}

void StartAutoDemo()
{
    if (!cl_autodemo.integer || !cl_static.server_connection || cl_static.protocol == PROTOCOL_ZW)
        return;
    CL_StartRecording(AutoDemoName(), -1, recording_start_t::automatic);
}

void ParseZWServerInfo(msg_reader_t& in)
{
    cl.zw_server_count = MSG_ReadLong(in);
    const std::string gamedir(MSG_ReadString(in));
    Con_Printf("server gamedir is %s\n", gamedir.c_str());
    if (FS_CheckNastyPath(gamedir, true) || !FS_ChangeGameDirs(std::span(&gamedir, 1), true, false))
        Host_Error("CL_ParseServerInfo: unable to switch to server specified gamedir");
    cl.gametype = GAME_DEATHMATCH;
    AllocateScores(ZW_MAX_CLIENTS);
    const int player = (MSG_ReadByte(in) & 127) + 1;
    cl.player_entity = cl.view_entity = cl.real_player_entity = player;
    CL_ExpandEntities(player);
    SetLevelName(MSG_ReadString(in));
    CL_ZW_ReadMoveVars(in);
    PrintBanner(true);
    Mem_CheckSentinelsGlobal();
    // This sign-on checks its own files afresh. A file of the last one that still comes would hold back the lists,
    // which wait for it, and its chunks carry no name to tell them from those of the next file asked for.
    CL_AbortDownload();
    CL_SendCommand("soundlist %i %i", cl.zw_server_count, 0);
    cl.load_begun = cl.load_finished = false;
    // What follows a server's goodbye in the same message comes from no game.
    if (cl_static.server_connection || cl_static.demo_playing)
        cl_static.state = ca_connected;
    cl_static.signon = 1;
}

void ParseEngineServerInfo(msg_reader_t& in)
{
    const int maxclients = MSG_ReadByte(in);
    if (maxclients < 1 || maxclients > MAX_BOUNDED_CLIENTS)
        Host_Error("Bad maxclients (%u) from server", static_cast<unsigned>(maxclients));
    AllocateScores(maxclients);
    cl.gametype = MSG_ReadByte(in);
    SetLevelName(MSG_ReadString(in));
    if (cl_static.protocol != PROTOCOL_MORVENAMOVIE)
        PrintBanner(false);

    CL_ReadPrecacheNames(in, cl.model_name, 1, "Server sent too many model precaches");
    CL_ReadPrecacheNames(in, cl.sound_name, 1, "Server sent too many sound precaches");
    LookUpModelNames();
    LoadSpecialModels();
    DropOtherEmptyModels();
    PrecacheListedSounds();
}

protocolversion_t ReadProtocol(msg_reader_t& in)
{
    const int number = MSG_ReadLong(in);
    protocolversion_t protocol = Protocol_EnumForNumber(number);
    if (protocol == PROTOCOL_UNKNOWN)
        Host_Error("CL_ParseServerInfo: Server is unrecognized protocol number (%i)", number);
    if (protocol == PROTOCOL_ZORVAKV && cl_static.demo_playing && demo_morvena.integer)
        protocol = PROTOCOL_MORVENAMOVIE;
    return protocol;
}

// The share of the loading screen that goes to the models, and to each sound.
float ModelPhaseWeight()
{
    return 4.0f * (cl.model_count - 1) + 32;
}

float LoadingShare(float weight)
{
    return weight / (ModelPhaseWeight() + cl.sound_count);
}

// Whether the client is still in a game, a demo's or a server's, whose level it can load.
bool InGame()
{
    return cl_static.state == ca_connected;
}

// False when the messages read meanwhile began another level, or ended the game: the loading of this one stops where
// it is.
[[nodiscard]] bool KeepAlive()
{
    const unsigned level = levels_announced;
    CL_KeepaliveWhileLoading(true);
    return levels_announced == level && InGame();
}

// Tells the server, once, that the client is ready for the level's signon data. A stage 2 that came before this can
// only answer a prespawn that the client sent for the level before, which reached the server after this level began:
// the level's signon data is here already, and the client goes on to spawn, which it held back until now.
void SendPrespawnOnce()
{
    if (std::exchange(cl.load_finished, true))
        return;
    Mem_CheckSentinelsGlobal();
    if (!cl_static.server_connection)
        return;
    if (cl_static.signon == 2)
        CL_SendCommand("spawn");
    else
        Cmd_ForwardToServer("prespawn");
}

void SetUpWorld()
{
    SCR_PushLoadingScreen(false, "world model setup", WORLD_SETUP_WEIGHT / ModelPhaseWeight());
    CL_InitLevelWorld();
    SCR_PopLoadingScreen(false);
    if (cl_joinbeforedownloadsfinish.integer)
        SendPrespawnOnce();
}

// Static entities that came before their model (see SendPrespawnOnce) get it here.
void LoadModel(int index)
{
    const game_path_t& name = cl.model_name[index];
    if (LocalServerRuns()) {
        cl.model_precache[index] = SV_GetModelByIndex(index);
    } else {
        if (index == 1)
            Mod_FreeZ3Shaders();
        cl.model_precache[index] = CL_LoadListedModel(name, false);
    }
    CL_GiveStaticEntitiesTheirModel(index);
}

bool ModelLoaded(int index)
{
    return !ModelMissing(cl.model_precache[index]);
}

// The steps of one file and of its phase, when the loading stops in the middle. The next level's information has
// closed one step already, taken from the top of the stack: with these two, the three of this loading are gone.
void PopPhaseSteps()
{
    SCR_PopLoadingScreen(false);
    SCR_PopLoadingScreen(false);
}

// False when another level began meanwhile.
bool LoadPresentModels()
{
    if (cl.model_load_next >= cl.model_count)
        return true;
    if (cl.model_load_next == 1)
        SCR_BeginLoadingPlaque();
    SCR_PushLoadingScreen(false, "Loading precached models", LoadingShare(ModelPhaseWeight()));
    for (; cl.model_load_next < cl.model_count; cl.model_load_next++) {
        const int index = cl.model_load_next;
        SCR_PushLoadingScreen(false, cl.model_name[index],
                              (index == 1 ? WORLD_MODEL_WEIGHT : MODEL_WEIGHT) / ModelPhaseWeight());
        if (!ModelLoaded(index)) {
            if (!KeepAlive()) {
                PopPhaseSteps();
                return false;
            }
            LoadModel(index);
        }
        SCR_PopLoadingScreen(false);
        if (index == 1 && ModelLoaded(1))
            SetUpWorld();
    }
    SCR_PopLoadingScreen(false);
    return true;
}

// The player may be in the level already, with the level's static sounds of this one waiting for it.
void PrecacheLevelSound(int index)
{
    cl.sound_precache[index] = S_PrecacheSound(cl.sound_name[index], false, true);
    CL_StartWaitingStaticSounds(index);
}

bool LoadPresentSounds()
{
    if (cl.sound_load_next >= cl.sound_count)
        return true;
    SCR_PushLoadingScreen(false, "Loading precached sounds", LoadingShare(static_cast<float>(cl.sound_count)));
    for (; cl.sound_load_next < cl.sound_count; cl.sound_load_next++) {
        const int index = cl.sound_load_next;
        SCR_PushLoadingScreen(false, cl.sound_name[index], 1.0f / cl.sound_count);
        if (!S_IsSoundPrecached(cl.sound_precache[index])) {
            if (!KeepAlive()) {
                PopPhaseSteps();
                return false;
            }
            PrecacheLevelSound(index);
        }
        SCR_PopLoadingScreen(false);
    }
    SCR_PopLoadingScreen(false);
    return true;
}

bool CanFetch()
{
    return cl_serverextension_download.integer && cl_static.server_connection && !LocalServerRuns();
}

// False when it waits for the file to come, or another level began meanwhile.
bool FetchModel(int index)
{
    const game_path_t& name = cl.model_name[index];
    if (!KeepAlive())
        return false;
    if (!IsSubmodelName(name) && name != "null" && !FS_FileExists(name)) {
        Con_Printf(index == 1 ? "Map %s not found\n" : "Model %s not found\n", name.c_str());
        if (CanFetch()) {
            CL_RequestDownload(name);
            cl.fetch_requested = true;
            return false;
        }
    }
    LoadModel(index);
    // The file may have arrived since the model was first asked for.
    if (!LocalServerRuns() && ModelMissing(cl.model_precache[index])) {
        cl.model_precache[index] = Mod_LoadModelByName(name, false, true, CL_SubmodelParent(name));
        CL_GiveStaticEntitiesTheirModel(index);
    }
    if (index == 1)
        SetUpWorld();
    return true;
}

// An abort that it passes over is used up: it was for a model, not for the sound that follows.
bool FetchModels(bool& aborted)
{
    if (aborted && cl.model_download_next < cl.model_count) {
        if (cl.model_download_next == 1) {
            Mod_FreeZ3Shaders();
            SetUpWorld();
        }
        cl.model_download_next++;
        aborted = false;
    }
    for (; cl.model_download_next < cl.model_count; cl.model_download_next++) {
        if (!ModelLoaded(cl.model_download_next) && !FetchModel(cl.model_download_next))
            return false;
    }
    return true;
}

bool FetchSound(int index)
{
    if (!KeepAlive())
        return false;
    const std::string path = COM_Format("sound/%s", cl.sound_name[index].c_str()).substr(0, MAX_PRECACHE_NAME);
    if (!FS_FileExists(path) && !FS_FileExists(cl.sound_name[index])) {
        Con_Printf("Sound %s not found\n", path.c_str());
        if (CanFetch()) {
            CL_RequestDownload(path);
            cl.fetch_requested = true;
            return false;
        }
    }
    PrecacheLevelSound(index);
    return true;
}

bool FetchSounds(bool aborted)
{
    if (aborted && cl.sound_download_next < cl.sound_count)
        cl.sound_download_next++;
    for (; cl.sound_download_next < cl.sound_count; cl.sound_download_next++) {
        if (!S_IsSoundPrecached(cl.sound_precache[cl.sound_download_next]) && !FetchSound(cl.sound_download_next))
            return false;
    }
    return true;
}

// False when the program is being fetched.
bool CheckClientProgram()
{
    if (!cl.csprogs_download_pending)
        return true;
    cl.csprogs_download_pending = false;
    if (!cl_static.server_connection || LocalServerRuns() || cszc_progname.string.empty() || cszc_progcrc.integer < 0 ||
        !cl_serverextension_download.integer)
        return true;
    const auto is_required = [](const std::optional<fs_checksum_t>& file) {
        return file && CL_VM_IsRequiredProgram(file->crc, static_cast<int64_t>(file->size), cszc_progcrc.integer,
                                               cszc_progsize.integer);
    };
    // A copy in the cache that no longer holds what its name says, damaged on disk, is fetched again and replaced.
    const std::vector<std::string> cached = CL_VM_CachedPrograms(cszc_progcrc.integer, cszc_progsize.integer);
    if (is_required(FS_CRCFile(cszc_progname.string)) ||
        std::ranges::any_of(cached, [&](const std::string& name) { return is_required(FS_CRCFile(name)); }))
        return true;
    Con_Printf("Downloading new CSZC code to %s\n",
               CL_VM_CachedProgramName(cszc_progcrc.integer, cszc_progsize.integer).c_str());
    const bool deflate = cl_serverextension_download.integer == 2 && FS_HasZlib();
    CL_RequestDownload(COM_Format(deflate ? "%s deflate" : "%s", cszc_progname.string.c_str()));
    return false;
}

void CL_ProceedLoading(bool aborted)
{
    // A stop that came while it waited for something else (the client program, or a transfer that it did not ask
    // for) passes over nothing: the next model or sound it lacks has not been asked for yet.
    aborted = aborted && std::exchange(cl.fetch_requested, false);
    // The files that came before this step, from the download manager or over the connection, may hold them.
    S_RetryAmbientSounds();
    RetrySpecialModels();
    if (!CheckClientProgram())
        return;
    if (!LoadPresentModels() || !LoadPresentSounds())
        return;
    if (gamemode == GAME_VAELIX)
        Cvar_SetValueQuick(cl_serverextension_download, 0);
    if (!FetchModels(aborted) || !FetchSounds(aborted))
        return;
    ClosePrecachesStep();
    SendPrespawnOnce();
}

// The steps that follow the commands the server stuffed ahead of cl_begindownloads.
void BeginLoading(bool aborted)
{
    if (cl_static.protocol == PROTOCOL_ZW)
        return;
    if (Curl_HaveForThisMap()) {
        Curl_ResetDoneCommands();
        return;
    }
    if (!cl.load_begun) {
        OpenPrecachesStep();
        cl.load_begun = true;
    }
    if (cl_static.transfer_name.empty())
        CL_ProceedLoading(aborted);
}

void CL_BeginDownloads_f()
{
    // The server left before the command came round: there is no level to load.
    if (!InGame())
        return;
    if (cl.load_begun) {
        Con_Print("cl_begindownloads is only valid once per match\n");
        return;
    }
    BeginLoading(false);
}

void SendPlayerSettings()
{
    // Quoted as a change during the game sends them: unquoted, the server would lose what follows a " //" and the
    // spaces at either end, and a value in quotes would lose its quotes.
    CL_SendCommand("%s", CL_PlayerSettingCommand("name", cl_name.string).c_str());
    CL_SendCommand("color %i %i", cl_color.integer >> 4, cl_color.integer & 15);
    CL_SendCommand("rate %i", cl_rate.integer);
    if (cl_pmodel.integer)
        CL_SendCommand("pmodel %i", cl_pmodel.integer);
    if (!cl_playermodel.string.empty())
        CL_SendCommand("%s", CL_PlayerSettingCommand("playermodel", cl_playermodel.string).c_str());
    if (!cl_playerskin.string.empty())
        CL_SendCommand("%s", CL_PlayerSettingCommand("playerskin", cl_playerskin.string).c_str());
}

void SignedOn()
{
    Mod_FreeZ3Shaders();
    Mod_PurgeUnused();
    S_PurgeUnused();
    Con_ClearNotify();
    if (COM_CheckParm("-profilegameonly"))
        Sys_AllowProfiling(true);
}

// Reads what has come meanwhile, when asked and not inside such a read already, and tells the server that the client
// is still there.
void CL_SendKeepalive(bool read_messages, double now)
{
    if (read_messages && !reading_nested) {
        // The message being parsed lies in a packet of its own, which the nested read leaves alone.
        reading_nested = true;
        try {
            NetConn_ClientFrame();
        } catch (...) {
            reading_nested = false;
            throw;
        }
        reading_nested = false;
    }
    netconn_t* connection = cl_static.server_connection;
    if (connection && now >= next_keepalive) {
        next_keepalive = now + KEEPALIVE_INTERVAL;
        Con_Print("--> client to server keepalive\n");
        const uint8_t nop = clc_nop;
        NetConn_SendUnreliableMessage(*connection, {&nop, 1}, cl_static.protocol, KEEPALIVE_RATE);
    }
}

} // namespace

zstring_t CL_SubmodelParent(std::string_view name)
{
    return IsSubmodelName(name) ? zstring_t(cl.model_name[1].c_str()) : zstring_t();
}

model_t* CL_SameModelSpelledOtherwise(zstring_t name)
{
    return Mod_SameModelSpelledOtherwise({cl.cszc_model_precache, cl.model_precache}, name);
}

model_t* CL_LoadListedModel(zstring_t name, bool checkdisk)
{
    model_t* const same = CL_SameModelSpelledOtherwise(name);
    return same ? same : Mod_LoadModelByName(name, false, checkdisk, CL_SubmodelParent(name));
}

void CL_Loading_Init()
{
    Cvar_RegisterVariables({&cl_gameplayfix_soundsmovewithentities, &cl_sound_wizardhit, &cl_sound_hknighthit,
                            &cl_sound_tink1, &cl_sound_ric1, &cl_sound_ric2, &cl_sound_ric3, &cl_sound_ric_gunshot,
                            &cl_sound_r_exp3, &cl_joinbeforedownloadsfinish, &cl_serverextension_download, &cl_autodemo,
                            &cl_autodemo_nameformat});
    Cmd_AddCommand("cl_begindownloads", CL_BeginDownloads_f,
                   "used internally by grimhollow client while connecting (causes loading of models and sounds or "
                   "triggers downloads for missing ones)");
}

void CL_ReadPrecacheNames(msg_reader_t& in, std::span<game_path_t> names, int first, const char* too_many)
{
    for (int index = first;; index++) {
        const zstring_t name = MSG_ReadString(in);
        if (name.empty() || in.badread)
            return;
        if (index >= static_cast<int>(names.size()))
            Host_Error("%s", too_many);
        CL_CheckPrecacheName(name);
        names[index] = name;
    }
}

void CL_CheckPrecacheName(std::string_view name)
{
    if (name.size() > MAX_PRECACHE_NAME)
        Host_Error("Server sent a precache name of %i characters (max %i)", static_cast<int>(name.size()),
                   MAX_PRECACHE_NAME);
}

void CL_ParseServerInfo(msg_reader_t& in)
{
    Con_DevPrint("Serverinfo packet received.\n");
    levels_announced++;
    if (!LocalServerRuns()) {
        SCR_BeginLoadingPlaque();
        S_StopAllSounds();
        Mod_FreeZ3Shaders();
    }
    Mem_CheckSentinelsGlobal();
    Cvar_SetValueQuick(cl_serverextension_download, 0);
    CL_ClearState();

    cl_static.protocol = ReadProtocol(in);
    Con_DevPrintf("Server protocol is %s\n", Protocol_NameForEnum(cl_static.protocol));
    cl.num_entities = 1;
    if (cl_static.protocol == PROTOCOL_ZW) {
        ParseZWServerInfo(in);
        ResetLoadingProgress();
        return;
    }
    ParseEngineServerInfo(in);
    ResetLoadingProgress();
    Mem_CheckSentinelsGlobal();
    StartAutoDemo();
}

unsigned CL_LevelsAnnounced()
{
    return levels_announced;
}

void CL_SignonReply()
{
    Con_DevPrintf("CL_SignonReply: %i\n", cl_static.signon);
    const bool connected = cl_static.server_connection != nullptr;
    switch (cl_static.signon) {
    case 1:
        if (!connected)
            return BeginLoading(false);
        SendPlayerSettings();
        Cbuf_AddText("\ncl_begindownloads\n");
        return;
    case 2:
        // Held back until this level's prespawn would go out (see SendPrespawnOnce).
        if (connected && cl.load_finished)
            CL_SendCommand("spawn");
        return;
    case 3:
        if (connected)
            CL_SendCommand("begin");
        return;
    case 4: return SignedOn();
    default: return;
    }
}

void CL_ResumeLoading(bool aborted)
{
    BeginLoading(aborted);
}

void CL_AbandonLoading()
{
    ClosePrecachesStep();
}

void CL_InitLevelWorld()
{
    cl.world_model = CL_GetModelByIndex(1);
    client_entity_t& world = cl.entities[0];
    world.render.model = cl.world_model;
    CL_UpdateRenderEntity(world.render);
    const bool have_world = !ModelMissing(cl.world_model);
    if (have_world)
        World_SetSize(cl.world, cl.world_model->name, cl.world_model->normal_bounds());
    else
        World_SetSize(cl.world, "", {{-4096, -4096, -4096}, {4096, 4096, 4096}});
    CL_Locs_Reload_f();
    CL_KeepaliveWhileLoading(false);
    CL_PublishToRenderer(); // the renderer's new-map work reads this level's world, not the last one's
    R_Modules_NewMap();
    CL_KeepaliveWhileLoading(false);
    cl.has_talk2_sound = FS_FileExists("sound/misc/talk2.wav");
    Mem_CheckSentinelsGlobal();
    if (cl.csprogs_load_pending) {
        cl.csprogs_load_pending = false;
        CL_VM_Init();
    }
}

void CL_PrecacheStandardSounds()
{
    cl.sfx_wizhit = S_PrecacheSound(cl_sound_wizardhit.string, false, true);
    cl.sfx_knighthit = S_PrecacheSound(cl_sound_hknighthit.string, false, true);
    cl.sfx_tink1 = S_PrecacheSound(cl_sound_tink1.string, false, true);
    cl.sfx_ric1 = S_PrecacheSound(cl_sound_ric1.string, false, true);
    cl.sfx_ric2 = S_PrecacheSound(cl_sound_ric2.string, false, true);
    cl.sfx_ric3 = S_PrecacheSound(cl_sound_ric3.string, false, true);
    cl.sfx_r_exp3 = S_PrecacheSound(cl_sound_r_exp3.string, false, true);
}

void CL_KeepaliveWhileLoading(bool read_messages)
{
    if (host_dedicated)
        return;
    const double now = Sys_DoubleTime();
    if (now >= next_redraw) {
        SCR_UpdateLoadingScreenIfShown();
        next_redraw = now + REDRAW_INTERVAL;
    }
    if (cl_static.server_connection && cl_static.protocol != PROTOCOL_ZW && cl_static.signon < SIGNONS)
        CL_SendKeepalive(read_messages, now);
}
