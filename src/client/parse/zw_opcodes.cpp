// The opcodes of the ZW vocabulary.
#include "client/client.h"
#include "client/join/zw_signon.h"
#include "client/net/zw_entities.h"
#include "client/parse/download.h"
#include "client/parse/inspect.h"
#include "client/parse/opcodes.h"
#include "core/error.h"
#include "net/protocol/opcodes.h"
#include "presentation/screen/center_print.h"
#include "progs/client/program.h"

namespace server_message {

namespace {

// The limit for all the nails of one message together. One opcode can bring at most 255, as its
// count is a byte, so it takes several to reach it.
constexpr int MAX_ZW_NAILS = 256;
constexpr int ZW_NAIL_BYTES = 6;

void ZWDisconnect(message_t& message)
{
    Disconnect(message);
    // Stops the loop in ParseZWMessage without a check for a bad read, and makes ParseMessage
    // leave out its work at the end of a message.
    message.ended = true;
}

void ZWUpdateStat(message_t& message)
{
    // Read in a statement of its own: C++ does not fix the order in which arguments are evaluated,
    // so two reads within the call could swap the number and the value. The same holds for the
    // long form below.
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
    // Both fields are read before this test, so a text that is not to be shown still leaves the
    // reader at the next opcode.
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

// The position and angles for the view are kept in fields of their own, so cl.viewangles is left
// alone. They are replaced by each such message, while BeginIntermission keeps the time of the
// first.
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
    // ZW sends a single track, which serves as the looping one too. It must be stored first,
    // because PlayCDTrack takes the track from cl.
    cl.cdtrack = cl.looptrack = MSG_ReadByte(message.in);
    PlayCDTrack();
}

void ZWSmallKick(message_t&)
{
    // Set rather than added, so kicks do not pile up. BeginZWMessage brings it back to 0 at 10 a
    // second: this one lasts about 0.2 seconds, the big one about 0.4.
    cl.zw_weapon_kick = -2;
}

void ZWBigKick(message_t&)
{
    cl.zw_weapon_kick = -4;
}

void ZWUpdatePing(message_t& message)
{
    const int slot = ReadSlot(message.in, "svc_updateping");
    cl.scores[slot].ping = MSG_ReadShort(message.in);
}

void ZWUpdateEnterTime(message_t& message)
{
    const int slot = ReadSlot(message.in, "svc_updateentertime");
    // The message tells how long ago the player entered, which is turned into a moment on the
    // client's clock: at time 100, a value of 30 gives 70.
    cl.scores[slot].entertime = static_cast<float>(cl.time - MSG_ReadFloat(message.in));
}

void ZWMuzzleFlash(message_t& message)
{
    const int entity = MSG_ReadUnsignedShort(message.in);
    // Has to come before CL_ExpandEntities, which would otherwise be asked to make room for a
    // number out of range or one that was never read.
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
    // The first player update of a message clears the flags of all players, and later ones must
    // not, or they would wipe out those already seen. The same flag tells ParseZWMessage to hide
    // the players that were left out.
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
    // The third half-byte of each 12-bit number sits in a byte shared with another value. The
    // units of two and the offset give even coordinates from -4096 to 4094. With b[0] = 16 and
    // b[1] = 40, x is (16 + 8 * 256) * 2 - 4096 = 32.
    nail.origin.x = static_cast<float>(((b[0] + ((b[1] & 15) << 8)) << 1) - 4096);
    // Here the shared byte gives the low 4 bits and the next byte the high 8. With b[1] = 40 and
    // b[2] = 128, y is (2 + 2048) * 2 - 4096 = 4.
    nail.origin.y = static_cast<float>((((b[1] >> 4) + (b[2] << 4)) << 1) - 4096);
    nail.origin.z = static_cast<float>(((b[3] + ((b[4] & 15) << 8)) << 1) - 4096);
    // The divisions are between integers, so fractions of a degree are dropped: a pitch step of 1
    // gives -22, not -22.5. A yaw byte of 64 gives 90.
    nail.angles = {static_cast<float>(-(360 * (b[4] >> 4)) / 16), static_cast<float>(360 * b[5] / 256), 0};
    return nail;
}

void ZWNails(message_t& message)
{
    const int count = MSG_ReadByte(message.in);
    for (int i = 0; i < count; i++) {
        std::array<int, ZW_NAIL_BYTES> bytes;
        // The bytes are read even when the list is full, since the ones left behind would be taken
        // for opcodes.
        for (int& byte : bytes)
            byte = MSG_ReadByte(message.in);
        // A nail cut short is not stored; ParseZWMessage raises the error when this returns.
        if (message.in.badread)
            return;
        if (cl.zw_nail_count < MAX_ZW_NAILS)
            cl.zw_nail_list[cl.zw_nail_count++] = UnpackNail(bytes);
    }
}

void ZWChokeCount(message_t& message)
{
    // The count is not used, but its byte must be read to reach the next opcode.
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

// A full frame; the delta form below differs in the flag alone. The sign-on is completed after the
// frame has been read, so a frame that raises an error does not complete it.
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
    // A gravity of 0 stands for the normal factor of 1, so it cannot be used to make a player
    // weightless.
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
    const int slot = ReadSlot(message.in, "svc_updatepl");
    cl.scores[slot].packetloss = MSG_ReadByte(message.in);
}

} // namespace

// Indexed by opcode number, whatever the order of the lines here. OpcodeTable writes each entry at
// its number, so that must be below ZW_OPCODES, and a second entry for the same number would
// replace the first. An entry with only a name is traced and passed over without reading a body,
// as is a number with no entry, which has no name either. Handlers without the ZW prefix are the
// shared ones, for bodies that both vocabularies read the same way.
const opcode_table_t<ZW_OPCODES> zw_opcodes = OpcodeTable<ZW_OPCODES>({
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

} // namespace server_message
