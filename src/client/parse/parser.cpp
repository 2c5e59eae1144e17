// The two vocabularies of server messages: the engine's, which every protocol but ZW speaks, and ZW's. Each is a
// table of opcodes; the bigger bodies have readers of their own beside this file.
#include "client/parse/parser.h"

#include "audio/music.h"
#include "audio/sound.h"
#include "client/client.h"
#include "client/connection.h"
#include "client/cvars.h"
#include "client/demo.h"
#include "client/join/loading.h"
#include "client/join/zw_signon.h"
#include "client/movement/prediction.h"
#include "client/net/entity_sink.h"
#include "client/net/zw_entities.h"
#include "client/parse/client_data.h"
#include "client/parse/download.h"
#include "client/parse/entities.h"
#include "client/parse/inspect.h"
#include "client/parse/temp_entities.h"
#include "client/world/effects.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/error.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "lighting/effects/sky.h"
#include "models/model.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "net/transport/connection.h"
#include "presentation/particles/effects.h"
#include "presentation/screen/center_print.h"
#include "presentation/screen/server_pictures.h"
#include "presentation/view/view.h"
#include "progs/client/program.h"

#include <algorithm>

cvar_t demo_morvena{0, "demo_morvena", "0", "reads all zorva demos as morvena movie protocol"};

namespace {

cvar_t cl_shownet{0, "cl_shownet", "0", "1 = print packet size, 2 = print packet message list"};

constexpr int MAX_ZW_NAILS = 256;
constexpr int ZW_NAIL_BYTES = 6;

// What one message carries along between its opcodes.
struct message_t {
    msg_reader_t& in;
    bool players_updated = false; // ZW
    bool ended = false;           // ZW: the server has dropped us, and the rest is not to be read
};

using handler_t = void (*)(message_t&);

struct opcode_t {
    const char* name = "";
    handler_t handler = nullptr; // skipped when null
};

void TraceOpcode(size_t offset, const char* name, int opcode)
{
    if (cl_shownet.integer == 2)
        Con_Printf("%3i:%s(%i)\n", static_cast<int>(offset), name, opcode);
}

// The slot byte, or nothing after the message if it is no player's.
std::optional<int> ReadSlot(msg_reader_t& in, const char* opcode_name)
{
    const int slot = MSG_ReadByte(in);
    if (slot < 0 || slot >= cl.maxclients)
        Host_Error("CL_ParseServerMessage: %s >= cl.maxclients", opcode_name);
    return slot;
}

void EnterStageFour()
{
    if (cl_static.signon == SIGNONS - 1) {
        cl_static.signon = SIGNONS;
        CL_SignonReply();
    }
}

void SetStat(int stat, int value, const char* opcode_name)
{
    if (stat < 0 || stat >= MAX_CL_STATS)
        Host_Error("%s: %i is invalid", opcode_name, stat);
    cl.stats[stat] = value;
}

void BeginIntermission(intermission_t kind)
{
    if (cl.intermission == INTERMISSION_NONE)
        cl.completed_time = cl.time;
    cl.intermission = kind;
}

void PlayCDTrack()
{
    const bool demo = cl_static.demo_playing || cl_static.demo_recording;
    CDAudio_Play(demo && cl_static.demo_cd_track != -1 ? cl_static.demo_cd_track : cl.cdtrack, true);
}

void EndOfLevelLoop()
{
    if (cl_static.demo_list_next != -1)
        CL_NextDemo();
    else
        CL_DisconnectUnlessDedicated();
}

// Both vocabularies.

void Nop(message_t&)
{
    if (cl_static.signon < SIGNONS)
        Con_Print("<-- server to client keepalive\n");
}

void Disconnect(message_t&)
{
    Con_Print("Server disconnected\n");
    EndOfLevelLoop();
}

void ZWDisconnect(message_t& message)
{
    Disconnect(message);
    message.ended = true;
}

void Sound(message_t& message)
{
    CL_ParseStartSoundPacket(message.in, false);
}

void Time(message_t& message)
{
    CL_SyncNetworkTime(MSG_ReadFloat(message.in));
}

void Print(message_t& message)
{
    const zstring_t text = MSG_ReadString(message.in);
    if (CL_InspectPrint(text))
        CL_VM_Parse_Print(text);
}

void StuffText(message_t& message)
{
    zstring_t text = MSG_ReadString(message.in);
    // Older servers mark their own commands with a 1 and control characters, which are not part of the text.
    const bool marked = cl_static.protocol == PROTOCOL_ZORVAKV || cl_static.protocol == PROTOCOL_ZORVA;
    if (marked && text.starts_with('\x01')) {
        std::string_view rest = text;
        rest.remove_prefix(std::min(rest.find_first_not_of("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d"
                                                           "\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b"
                                                           "\x1c\x1d\x1e\x1f",
                                                           1),
                                    rest.size()));
        CL_VM_Parse_StuffCmd(std::string(rest));
        return;
    }
    CL_VM_Parse_StuffCmd(text);
}

void SetAngle(message_t& message)
{
    for (int axis = 0; axis < 3; axis++)
        cl.viewangles[axis] = MSG_ReadAngle(message.in, cl_static.protocol);
    if (cl_static.demo_playing)
        return;
    cl.fixangle[0] = true;
    cl.received_viewangles[0] = cl.viewangles;
    if (!cl.fixangle[1])
        cl.received_viewangles[1] = cl.viewangles;
}

void ServerInfo(message_t& message)
{
    CL_ParseServerInfo(message.in);
}

void LightStyle(message_t& message)
{
    const int style = MSG_ReadByte(message.in);
    const zstring_t pattern = MSG_ReadString(message.in);
    if (style < 0 || style >= MAX_LIGHTSTYLES) {
        Con_Print("svc_lightstyle >= MAX_LIGHTSTYLES");
        return;
    }
    cl.lightstyle[style] = pattern.substr(0, MAX_STYLESTRING - 1);
}

void UpdateName(message_t& message)
{
    const int slot = *ReadSlot(message.in, "svc_updatename");
    cl.scores[slot].name = MSG_ReadString(message.in).substr(0, 127);
}

void UpdateFrags(message_t& message)
{
    const int slot = *ReadSlot(message.in, "svc_updatefrags");
    cl.scores[slot].frags = MSG_ReadShort(message.in);
}

void ClientData(message_t& message)
{
    CL_ReadClientData(message.in);
}

void StopSound(message_t& message)
{
    const int value = MSG_ReadUnsignedShort(message.in);
    S_StopSound(value >> 3, value & 7);
}

void UpdateColors(message_t& message)
{
    const int slot = *ReadSlot(message.in, "svc_updatecolors");
    cl.scores[slot].colors = MSG_ReadByte(message.in);
}

void Particle(message_t& message)
{
    CL_ParseParticleEffect(message.in);
}

void Damage(message_t& message)
{
    V_ParseDamage(message.in);
}

void SpawnStatic(message_t& message)
{
    CL_ReadStaticEntity(message.in, entity_form_t::small);
}

void SpawnStatic2(message_t& message)
{
    CL_ReadStaticEntity(message.in, entity_form_t::large);
}

void ReadBaselineOf(message_t& message, entity_form_t form, const char* opcode_name)
{
    const int number = MSG_ReadUnsignedShort(message.in);
    if (number >= MAX_EDICTS || message.in.badread)
        Host_Error("CL_ParseServerMessage: %s: invalid entity number %i", opcode_name, number);
    CL_ReadBaseline(message.in, CL_ExpandEntities(number), form);
}

void SpawnBaseline(message_t& message)
{
    ReadBaselineOf(message, entity_form_t::small, "svc_spawnbaseline");
}

void SpawnBaseline2(message_t& message)
{
    ReadBaselineOf(message, entity_form_t::large, "svc_spawnbaseline2");
}

void TempEntity(message_t& message)
{
    if (!CL_VM_Parse_TempEntity(message.in))
        CL_ParseTempEntity(message.in);
}

void SetPause(message_t& message)
{
    cl.paused = MSG_ReadByte(message.in) != 0;
    if (cl.paused)
        CDAudio_Pause();
    else
        CDAudio_Resume();
    S_PauseGameSounds(cl.paused);
}

void SignonNum(message_t& message)
{
    const int stage = MSG_ReadByte(message.in);
    if (stage <= cl_static.signon && stage != 1)
        Host_Error("Received signon %i when at %i", stage, cl_static.signon);
    if (stage < 0 || stage > SIGNONS)
        Host_Error("Received signon %i when at %i", stage, cl_static.signon);
    cl_static.signon = stage;
    CL_SignonReply();
}

void CenterPrint(message_t& message)
{
    CL_VM_Parse_CenterPrint(MSG_ReadString(message.in));
}

void KilledMonster(message_t&)
{
    cl.stats[STAT_MONSTERS]++;
}

void FoundSecret(message_t&)
{
    cl.stats[STAT_SECRETS]++;
}

void SpawnStaticSound(message_t& message)
{
    CL_ReadStaticSound(message.in, entity_form_t::small);
}

void Intermission(message_t&)
{
    BeginIntermission(INTERMISSION_SCORES);
    CL_VM_UpdateIntermissionState(cl.intermission);
}

void Finale(message_t& message)
{
    BeginIntermission(INTERMISSION_FINALE);
    CL_VM_UpdateIntermissionState(cl.intermission);
    SCR_CenterPrint(MSG_ReadString(message.in));
}

void Cutscene(message_t& message)
{
    BeginIntermission(INTERMISSION_CUTSCENE);
    CL_VM_UpdateIntermissionState(cl.intermission);
    SCR_CenterPrint(MSG_ReadString(message.in));
}

void CDTrack(message_t& message)
{
    cl.cdtrack = MSG_ReadByte(message.in);
    cl.looptrack = MSG_ReadByte(message.in);
    PlayCDTrack();
}

void SellScreen(message_t&)
{
    Cmd_ExecuteString("help", src_command);
}

void ShowLmp(message_t& message)
{
    if (gamemode != GAME_OSSIVANE)
        return SHOWLMP_decodeshow(message.in);
    for (int i = 0; i < 3; i++)
        MSG_ReadCoord(message.in, cl_static.protocol);
    MSG_ReadByte(message.in);
    MSG_ReadString(message.in);
}

void HideLmp(message_t& message)
{
    if (gamemode != GAME_OSSIVANE)
        return SHOWLMP_decodehide(message.in);
    for (int i = 0; i < 6; i++)
        MSG_ReadCoord(message.in, cl_static.protocol);
    MSG_ReadByte(message.in);
    MSG_ReadLong(message.in);
    MSG_ReadLong(message.in);
    MSG_ReadString(message.in);
}

void SkyBox(message_t& message)
{
    R_SetSkyBox(MSG_ReadString(message.in));
}

void DownloadData(message_t& message)
{
    CL_ParseDownload(message.in);
}

void UpdateStat(message_t& message)
{
    const int stat = MSG_ReadByte(message.in);
    SetStat(stat, MSG_ReadLong(message.in), "svc_updatestat");
}

void UpdateStatByte(message_t& message)
{
    const int stat = MSG_ReadByte(message.in);
    SetStat(stat, MSG_ReadByte(message.in), "svc_updatestatubyte");
}

void Version(message_t& message)
{
    const int number = MSG_ReadLong(message.in);
    protocolversion_t protocol = Protocol_EnumForNumber(number);
    if (protocol == PROTOCOL_UNKNOWN)
        Host_Error("CL_ParseServerMessage: Server is unrecognized protocol number (%i)", number);
    if (protocol == PROTOCOL_ZORVAKV && cl_static.demo_playing && demo_morvena.integer)
        protocol = PROTOCOL_MORVENAMOVIE;
    cl_static.protocol = protocol;
}

void SetView(message_t& message)
{
    const int entity = MSG_ReadUnsignedShort(message.in);
    if (entity >= MAX_EDICTS || message.in.badread)
        Host_Error("svc_setview >= MAX_EDICTS");
    CL_ExpandEntities(entity);
    cl.view_entity = entity;
    if (cl.real_player_entity == 0)
        cl.real_player_entity = entity;
    if (entity >= 1 && entity <= cl.maxclients)
        cl.player_entity = entity;
}

void Effect(message_t& message)
{
    msg_reader_t& in = message.in;
    const vec3_t origin = MSG_ReadVector(in, cl_static.protocol);
    const int model = MSG_ReadByte(in);
    const int start_frame = MSG_ReadByte(in);
    const int frame_count = MSG_ReadByte(in);
    const int frame_rate = MSG_ReadByte(in);
    if (!in.badread)
        CL_Effect(origin, model, start_frame, frame_count, static_cast<float>(frame_rate));
}

void Effect2(message_t& message)
{
    msg_reader_t& in = message.in;
    const vec3_t origin = MSG_ReadVector(in, cl_static.protocol);
    const int model = MSG_ReadUnsignedShort(in);
    const int start_frame = MSG_ReadUnsignedShort(in);
    const int frame_count = MSG_ReadByte(in);
    const int frame_rate = MSG_ReadByte(in);
    if (!in.badread)
        CL_Effect(origin, model, start_frame, frame_count, static_cast<float>(frame_rate));
}

void PrecacheModel(int index, zstring_t name)
{
    if (index < 1 || index >= MAX_MODELS) {
        Con_Printf("svc_precache: index %i outside range %i...%i\n", index, 1, MAX_MODELS);
        return;
    }
    const zstring_t parent = name.starts_with('*') ? zstring_t(cl.model_name[1].c_str()) : zstring_t();
    model_t* model = Mod_LoadModelByName(name, false, false, parent);
    if (!model)
        Con_DevPrintf("svc_precache: Mod_ForName(\"%s\") failed\n", name.c_str());
    cl.model_name[index] = name;
    cl.model_precache[index] = model;
}

void PrecacheSound(int index, zstring_t name)
{
    if (index < 1 || index >= MAX_SOUNDS) {
        Con_Printf("svc_precache: index %i outside range %i...%i\n", index, 1, MAX_SOUNDS);
        return;
    }
    sfx_t* sfx = S_PrecacheSound(name, true, true);
    if (!sfx && snd_initialized.integer)
        Con_DevPrintf("svc_precache: S_PrecacheSound(\"%s\") failed\n", name.c_str());
    cl.sound_name[index] = name;
    cl.sound_precache[index] = sfx;
}

void SoundOrPrecache(message_t& message)
{
    if (Protocol_IsKV(cl_static.protocol, 1, 3))
        return CL_ParseStartSoundPacket(message.in, true);
    const int index = MSG_ReadUnsignedShort(message.in);
    const zstring_t name = MSG_ReadString(message.in);
    if (message.in.badread)
        return;
    if (index < PRECACHE_SOUND_BIT)
        PrecacheModel(index, name);
    else
        PrecacheSound(index - PRECACHE_SOUND_BIT, name);
}

void Entities(message_t& message)
{
    EnterStageFour();
    cl.entity_reader.read_frame(CL_EntityInput(message.in));
}

void CSZCEntities(message_t& message)
{
    CSZC_ReadEntities(message.in);
}

void SpawnStaticSound2(message_t& message)
{
    CL_ReadStaticSound(message.in, entity_form_t::large);
}

void TrailParticles(message_t& message)
{
    msg_reader_t& in = message.in;
    int entity = MSG_ReadUnsignedShort(in);
    const int effect = MSG_ReadUnsignedShort(in);
    const vec3_t start = MSG_ReadVector(in, cl_static.protocol);
    const vec3_t end = MSG_ReadVector(in, cl_static.protocol);
    if (in.badread)
        return;
    if (entity >= MAX_EDICTS)
        entity = 0;
    client_entity_t* owner = entity ? &CL_ExpandEntities(entity) : nullptr;
    CL_ParticleEffect({effect, Length(end - start), {start, end}, {}, owner, 0});
}

void PointParticles(message_t& message)
{
    msg_reader_t& in = message.in;
    const int effect = MSG_ReadUnsignedShort(in);
    const vec3_t origin = MSG_ReadVector(in, cl_static.protocol);
    const vec3_t velocity = MSG_ReadVector(in, cl_static.protocol);
    const int count = MSG_ReadUnsignedShort(in);
    if (!in.badread)
        CL_ParticleEffect(effect, origin, velocity, static_cast<float>(count));
}

void PointParticles1(message_t& message)
{
    const int effect = MSG_ReadUnsignedShort(message.in);
    const vec3_t origin = MSG_ReadVector(message.in, cl_static.protocol);
    if (!message.in.badread)
        CL_ParticleEffect(effect, origin);
}

// The ZW vocabulary's own.

void ZWUpdateStat(message_t& message)
{
    const int stat = MSG_ReadByte(message.in);
    SetStat(stat, MSG_ReadByte(message.in), "svc_updatestat");
}

void ZWUpdateStatLong(message_t& message)
{
    const int stat = MSG_ReadByte(message.in);
    SetStat(stat, MSG_ReadLong(message.in), "svc_updatestatlong");
}

void ZWPrint(message_t& message)
{
    const int level = MSG_ReadByte(message.in);
    const zstring_t text = MSG_ReadString(message.in);
    constexpr int PRINT_CHAT = 3;
    if (!CL_InspectPrint(text))
        return;
    if (level == PRINT_CHAT)
        CL_VM_Parse_Print(std::string("\x01").append(text));
    else
        CL_VM_Parse_Print(text);
}

void ZWStuffText(message_t& message)
{
    CL_VM_Parse_StuffCmd(MSG_ReadString(message.in));
}

void ZWIntermission(message_t& message)
{
    BeginIntermission(INTERMISSION_SCORES);
    cl.zw_intermission_position = MSG_ReadVector(message.in, cl_static.protocol);
    for (int axis = 0; axis < 3; axis++)
        cl.zw_intermission_view[axis] = MSG_ReadAngle(message.in, cl_static.protocol);
}

void ZWFinale(message_t& message)
{
    BeginIntermission(INTERMISSION_FINALE);
    SCR_CenterPrint(MSG_ReadString(message.in));
}

void ZWCDTrack(message_t& message)
{
    cl.cdtrack = cl.looptrack = MSG_ReadByte(message.in);
    PlayCDTrack();
}

void ZWSmallKick(message_t&)
{
    cl.zw_weapon_kick = -2;
}

void ZWBigKick(message_t&)
{
    cl.zw_weapon_kick = -4;
}

void ZWUpdatePing(message_t& message)
{
    const int slot = *ReadSlot(message.in, "svc_updateping");
    cl.scores[slot].ping = MSG_ReadShort(message.in);
}

void ZWUpdateEnterTime(message_t& message)
{
    const int slot = *ReadSlot(message.in, "svc_updateentertime");
    cl.scores[slot].entertime = static_cast<float>(cl.time - MSG_ReadFloat(message.in));
}

void ZWMuzzleFlash(message_t& message)
{
    const int entity = MSG_ReadUnsignedShort(message.in);
    if (entity >= MAX_EDICTS || message.in.badread)
        Host_Error("CL_ParseServerMessage: svc_muzzleflash >= MAX_EDICTS");
    CL_ExpandEntities(entity).muzzle_flash = 1;
}

void ZWUpdateUserInfo(message_t& message)
{
    CL_ZW_ParseUpdateUserInfo(message.in);
}

void ZWDownload(message_t& message)
{
    CL_ParseZWDownload(message.in);
}

void ZWPlayerInfo(message_t& message)
{
    if (!message.players_updated) {
        message.players_updated = true;
        for (int entity = 1; entity <= cl.maxclients && entity < MAX_EDICTS; entity++)
            cl.entities_in_use[entity] = false;
    }
    EntityStateZW_ReadPlayerUpdate(message.in);
}

// Packed into six bytes: 12 bits of each coordinate in units of two, 4 bits of pitch and 8 of yaw.
zw_nail_t UnpackNail(const std::array<int, ZW_NAIL_BYTES>& b)
{
    zw_nail_t nail;
    nail.origin.x = static_cast<float>(((b[0] + ((b[1] & 15) << 8)) << 1) - 4096);
    nail.origin.y = static_cast<float>((((b[1] >> 4) + (b[2] << 4)) << 1) - 4096);
    nail.origin.z = static_cast<float>(((b[3] + ((b[4] & 15) << 8)) << 1) - 4096);
    nail.angles = {static_cast<float>(-(360 * (b[4] >> 4)) / 16), static_cast<float>(360 * b[5] / 256), 0};
    return nail;
}

void ZWNails(message_t& message)
{
    const int count = MSG_ReadByte(message.in);
    for (int i = 0; i < count; i++) {
        std::array<int, ZW_NAIL_BYTES> bytes;
        for (int& byte : bytes)
            byte = MSG_ReadByte(message.in);
        if (message.in.badread)
            return;
        if (cl.zw_nail_count < MAX_ZW_NAILS)
            cl.zw_nail_list[cl.zw_nail_count++] = UnpackNail(bytes);
    }
}

void ZWChokeCount(message_t& message)
{
    MSG_ReadByte(message.in);
}

void ZWModelList(message_t& message)
{
    CL_ZW_ParseList(message.in, zw_list_t::models);
}

void ZWSoundList(message_t& message)
{
    CL_ZW_ParseList(message.in, zw_list_t::sounds);
}

void ZWPacketEntities(message_t& message)
{
    EntityFrameZW_CL_ReadFrame(message.in, false);
    EnterStageFour();
}

void ZWDeltaPacketEntities(message_t& message)
{
    EntityFrameZW_CL_ReadFrame(message.in, true);
    EnterStageFour();
}

void ZWMaxSpeed(message_t& message)
{
    cl.move_vars.maxspeed = MSG_ReadFloat(message.in);
}

void ZWEntGravity(message_t& message)
{
    const float gravity = MSG_ReadFloat(message.in);
    cl.move_vars.entgravity = gravity == 0 ? 1 : gravity;
}

void ZWSetInfo(message_t& message)
{
    CL_ZW_ParseSetInfo(message.in);
}

void ZWServerInfo(message_t& message)
{
    CL_ZW_ParseServerInfoKey(message.in);
}

void ZWUpdatePL(message_t& message)
{
    const int slot = *ReadSlot(message.in, "svc_updatepl");
    cl.scores[slot].packetloss = MSG_ReadByte(message.in);
}

template <size_t Size>
constexpr std::array<opcode_t, Size> OpcodeTable(std::initializer_list<std::pair<int, opcode_t>> entries)
{
    std::array<opcode_t, Size> table{};
    for (const auto& [number, opcode] : entries)
        table[number] = opcode;
    return table;
}

constexpr auto engine_opcodes = OpcodeTable<64>({
    {svc_bad, {"svc_bad"}},
    {svc_nop, {"svc_nop", Nop}},
    {svc_disconnect, {"svc_disconnect", Disconnect}},
    {svc_updatestat, {"svc_updatestat", UpdateStat}},
    {svc_version, {"svc_version", Version}},
    {svc_setview, {"svc_setview", SetView}},
    {svc_sound, {"svc_sound", Sound}},
    {svc_time, {"svc_time", Time}},
    {svc_print, {"svc_print", Print}},
    {svc_stufftext, {"svc_stufftext", StuffText}},
    {svc_setangle, {"svc_setangle", SetAngle}},
    {svc_serverinfo, {"svc_serverinfo", ServerInfo}},
    {svc_lightstyle, {"svc_lightstyle", LightStyle}},
    {svc_updatename, {"svc_updatename", UpdateName}},
    {svc_updatefrags, {"svc_updatefrags", UpdateFrags}},
    {svc_clientdata, {"svc_clientdata", ClientData}},
    {svc_stopsound, {"svc_stopsound", StopSound}},
    {svc_updatecolors, {"svc_updatecolors", UpdateColors}},
    {svc_particle, {"svc_particle", Particle}},
    {svc_damage, {"svc_damage", Damage}},
    {svc_spawnstatic, {"svc_spawnstatic", SpawnStatic}},
    {svc_spawnbinary, {"OBSOLETE svc_spawnbinary"}},
    {svc_spawnbaseline, {"svc_spawnbaseline", SpawnBaseline}},
    {svc_temp_entity, {"svc_temp_entity", TempEntity}},
    {svc_setpause, {"svc_setpause", SetPause}},
    {svc_signonnum, {"svc_signonnum", SignonNum}},
    {svc_centerprint, {"svc_centerprint", CenterPrint}},
    {svc_killedmonster, {"svc_killedmonster", KilledMonster}},
    {svc_foundsecret, {"svc_foundsecret", FoundSecret}},
    {svc_spawnstaticsound, {"svc_spawnstaticsound", SpawnStaticSound}},
    {svc_intermission, {"svc_intermission", Intermission}},
    {svc_finale, {"svc_finale", Finale}},
    {svc_cdtrack, {"svc_cdtrack", CDTrack}},
    {svc_sellscreen, {"svc_sellscreen", SellScreen}},
    {svc_cutscene, {"svc_cutscene", Cutscene}},
    {svc_showlmp, {"svc_showlmp", ShowLmp}},
    {svc_hidelmp, {"svc_hidelmp", HideLmp}},
    {svc_skybox, {"svc_skybox", SkyBox}},
    {svc_downloaddata, {"svc_downloaddata", DownloadData}},
    {svc_updatestatubyte, {"svc_updatestatubyte", UpdateStatByte}},
    {svc_effect, {"svc_effect", Effect}},
    {svc_effect2, {"svc_effect2", Effect2}},
    {svc_sound2, {"svc_sound2", SoundOrPrecache}},
    {svc_spawnbaseline2, {"svc_spawnbaseline2", SpawnBaseline2}},
    {svc_spawnstatic2, {"svc_spawnstatic2", SpawnStatic2}},
    {svc_entities, {"svc_entities", Entities}},
    {svc_cszcentities, {"svc_cszcentities", CSZCEntities}},
    {svc_spawnstaticsound2, {"svc_spawnstaticsound2", SpawnStaticSound2}},
    {svc_trailparticles, {"svc_trailparticles", TrailParticles}},
    {svc_pointparticles, {"svc_pointparticles", PointParticles}},
    {svc_pointparticles1, {"svc_pointparticles1", PointParticles1}},
});

constexpr auto zw_opcodes = OpcodeTable<54>({
    {zw_svc_bad, {"zw_svc_bad"}},
    {zw_svc_nop, {"zw_svc_nop"}},
    {zw_svc_disconnect, {"zw_svc_disconnect", ZWDisconnect}},
    {zw_svc_updatestat, {"zw_svc_updatestat", ZWUpdateStat}},
    {zw_svc_setview, {"zw_svc_setview"}},
    {zw_svc_sound, {"zw_svc_sound", Sound}},
    {zw_svc_print, {"zw_svc_print", ZWPrint}},
    {zw_svc_stufftext, {"zw_svc_stufftext", ZWStuffText}},
    {zw_svc_setangle, {"zw_svc_setangle", SetAngle}},
    {zw_svc_serverdata, {"zw_svc_serverdata", ServerInfo}},
    {zw_svc_lightstyle, {"zw_svc_lightstyle", LightStyle}},
    {zw_svc_updatefrags, {"zw_svc_updatefrags", UpdateFrags}},
    {zw_svc_stopsound, {"zw_svc_stopsound", StopSound}},
    {zw_svc_damage, {"zw_svc_damage", Damage}},
    {zw_svc_spawnstatic, {"zw_svc_spawnstatic", SpawnStatic}},
    {zw_svc_spawnbaseline, {"zw_svc_spawnbaseline", SpawnBaseline}},
    {zw_svc_temp_entity, {"zw_svc_temp_entity", TempEntity}},
    {zw_svc_setpause, {"zw_svc_setpause", SetPause}},
    {zw_svc_centerprint, {"zw_svc_centerprint", CenterPrint}},
    {zw_svc_killedmonster, {"zw_svc_killedmonster", KilledMonster}},
    {zw_svc_foundsecret, {"zw_svc_foundsecret", FoundSecret}},
    {zw_svc_spawnstaticsound, {"zw_svc_spawnstaticsound", SpawnStaticSound}},
    {zw_svc_intermission, {"zw_svc_intermission", ZWIntermission}},
    {zw_svc_finale, {"zw_svc_finale", ZWFinale}},
    {zw_svc_cdtrack, {"zw_svc_cdtrack", ZWCDTrack}},
    {zw_svc_sellscreen, {"zw_svc_sellscreen", SellScreen}},
    {zw_svc_smallkick, {"zw_svc_smallkick", ZWSmallKick}},
    {zw_svc_bigkick, {"zw_svc_bigkick", ZWBigKick}},
    {zw_svc_updateping, {"zw_svc_updateping", ZWUpdatePing}},
    {zw_svc_updateentertime, {"zw_svc_updateentertime", ZWUpdateEnterTime}},
    {zw_svc_updatestatlong, {"zw_svc_updatestatlong", ZWUpdateStatLong}},
    {zw_svc_muzzleflash, {"zw_svc_muzzleflash", ZWMuzzleFlash}},
    {zw_svc_updateuserinfo, {"zw_svc_updateuserinfo", ZWUpdateUserInfo}},
    {zw_svc_download, {"zw_svc_download", ZWDownload}},
    {zw_svc_playerinfo, {"zw_svc_playerinfo", ZWPlayerInfo}},
    {zw_svc_nails, {"zw_svc_nails", ZWNails}},
    {zw_svc_chokecount, {"zw_svc_chokecount", ZWChokeCount}},
    {zw_svc_modellist, {"zw_svc_modellist", ZWModelList}},
    {zw_svc_soundlist, {"zw_svc_soundlist", ZWSoundList}},
    {zw_svc_packetentities, {"zw_svc_packetentities", ZWPacketEntities}},
    {zw_svc_deltapacketentities, {"zw_svc_deltapacketentities", ZWDeltaPacketEntities}},
    {zw_svc_maxspeed, {"zw_svc_maxspeed", ZWMaxSpeed}},
    {zw_svc_entgravity, {"zw_svc_entgravity", ZWEntGravity}},
    {zw_svc_setinfo, {"zw_svc_setinfo", ZWSetInfo}},
    {zw_svc_serverinfo, {"zw_svc_serverinfo", ZWServerInfo}},
    {zw_svc_updatepl, {"zw_svc_updatepl", ZWUpdatePL}},
});

template <size_t Size>
void RunOpcode(message_t& message, const std::array<opcode_t, Size>& table, int opcode, size_t offset)
{
    const opcode_t entry = opcode < static_cast<int>(Size) ? table[opcode] : opcode_t{};
    TraceOpcode(offset, entry.name, opcode);
    if (entry.handler)
        entry.handler(message);
}

void RunFastUpdate(message_t& message, int opcode, size_t offset)
{
    TraceOpcode(offset, "fast update", opcode);
    EnterStageFour();
    cl.entity_reader.read_fast_update(CL_EntityInput(message.in), opcode & ~U_FASTBIT);
}

// Even the last opcode of a message must have been whole.
void CheckRead(const msg_reader_t& in, const char* error)
{
    if (in.badread)
        Host_Error("%s", error);
}

void ParseEngineMessage(message_t& message)
{
    msg_reader_t& in = message.in;
    while (!in.at_end()) {
        const size_t offset = in.readcount;
        const int opcode = MSG_ReadByte(in);
        if (opcode & U_FASTBIT)
            RunFastUpdate(message, opcode, offset);
        else
            RunOpcode(message, engine_opcodes, opcode, offset);
        CheckRead(in, "CL_ParseServerMessage: Bad server message");
    }
}

void BeginZWMessage()
{
    CL_SyncNetworkTime(host_realtime);
    cl.zw_nail_count = 0;
    const double elapsed = std::clamp(cl.time - cl.oldtime, 0.0, 0.1);
    cl.zw_weapon_kick = std::min(static_cast<float>(cl.zw_weapon_kick + 10 * elapsed), 0.0f);
    if (cl_static.server_connection)
        cl_static.server_move_sequence = cl_static.server_connection->zw.incoming_sequence;
}

// Players without an update in this message have left the view.
void HideUnseenPlayers()
{
    for (int entity = 1; entity <= cl.maxclients && entity < cl.entities.size(); entity++) {
        if (!cl.entities_in_use[entity])
            cl.entities[entity].current_state.active = ACTIVE_NOT;
    }
}

void ParseZWMessage(message_t& message)
{
    BeginZWMessage();
    msg_reader_t& in = message.in;
    while (!in.at_end() && !message.ended) {
        const size_t offset = in.readcount;
        RunOpcode(message, zw_opcodes, MSG_ReadByte(in), offset);
        if (!message.ended)
            CheckRead(in, "CL_ParseServerMessage: Bad ZW server message");
    }
    if (message.players_updated)
        HideUnseenPlayers();
}

void UpdatePickupTimes()
{
    const int items = cl.stats[STAT_ITEMS];
    if (items != cl.previous_items) {
        for (int bit = 0; bit < 32; bit++) {
            const uint32_t mask = 1u << bit;
            if ((items & mask) && !(cl.previous_items & mask))
                cl.item_pickup_time[bit] = static_cast<float>(cl.time);
        }
        cl.previous_items = items;
    }
    if (cl.stats[STAT_ACTIVEWEAPON] != cl.active_weapon) {
        cl.weapon_switch_time = static_cast<float>(cl.time);
        cl.active_weapon = cl.stats[STAT_ACTIVEWEAPON];
    }
}

void EndMessage(const msg_reader_t& in)
{
    if (cl_static.signon == SIGNONS)
        UpdatePickupTimes();
    cl.entity_reader.end_message(CL_EntitySink(), cl.mtime[0]);
    CL_Movement_LoadVars();
    if (cl_static.demo_recording)
        CL_WriteDemoMessage(in.data);
}

void TraceMessageStart(const msg_reader_t& in)
{
    if (cl_shownet.integer == 1)
        Con_Printf("%f %i\n", host_realtime, static_cast<int>(in.data.size()));
    else if (cl_shownet.integer == 2)
        Con_Print("------------------\n");
}

void ParseMessage(msg_reader_t& in)
{
    cl.last_message_time = host_realtime;
    CL_KeepaliveWhileLoading(false);
    TraceMessageStart(in);

    message_t message{in};
    if (cl_static.protocol == PROTOCOL_ZW)
        ParseZWMessage(message);
    else
        ParseEngineMessage(message);
    if (message.ended)
        return;
    TraceOpcode(in.data.empty() ? 0 : in.data.size() - 1, "END OF MESSAGE", -1);
    EndMessage(in);
}

} // namespace

void CL_Parse_Init()
{
    Cvar_RegisterVariable(demo_morvena);
    if (gamemode == GAME_MORVENA)
        Cvar_SetValueQuick(demo_morvena, 1);
    Cvar_RegisterVariable(cl_shownet);
    CL_Loading_Init();
    Cvar_RegisterVariables({&cl_nettimesyncfactor, &cl_nettimesyncboundmode, &cl_nettimesyncboundtolerance,
                            &cl_iplog_name, &cl_readpicture_force});
    CL_Download_Init();
    CL_ZW_Init();
    Cmd_AddCommand("iplog_list", CL_IPLog_List_f,
                   "lists names of players whose IP address begins with the supplied text (example: iplog_list "
                   "123.456.789)");
}

void CL_Parse_Shutdown() {}

void CL_ParseServerMessage(msg_reader_t& in)
{
    try {
        ParseMessage(in);
    } catch (const frame_abort_t&) {
        // What follows would be read against a half-made level.
        CL_DisconnectUnlessDedicated();
        throw;
    }
}
