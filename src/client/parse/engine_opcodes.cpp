// The opcodes of the engine's own vocabulary, which every protocol but ZW speaks.
#include "audio/sound.h"
#include "client/client.h"
#include "client/join/loading.h"
#include "client/net/entity_sink.h"
#include "client/parse/client_data.h"
#include "client/parse/download.h"
#include "client/parse/entities.h"
#include "client/parse/inspect.h"
#include "client/parse/opcodes.h"
#include "client/parse/parser.h"
#include "client/parse/temp_entities.h"
#include "client/world/effects.h"
#include "core/console.h"
#include "core/error.h"
#include "core/game_mode.h"
#include "core/text/utf8.h"
#include "models/model.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "presentation/particles/effects.h"
#include "presentation/screen/center_print.h"
#include "presentation/screen/server_pictures.h"
#include "progs/client/program.h"
#include "render/effects/sky.h"

namespace server_message {

namespace {

void Nop(message_t&)
{
    // The opcode has no body. Once the sign-on is complete it passes without a console line.
    if (cl_static.signon < SIGNONS)
        Con_Print("<-- server to client keepalive\n");
}

void Time(message_t& message)
{
    // The new time reaches both cl.mtime and the client's clock before the next opcode of the
    // message is handled.
    CL_SyncNetworkTime(MSG_ReadFloat(message.in));
}

void Print(message_t& message)
{
    const zstring_t text = MSG_ReadString(message.in);
    // CL_InspectPrint sees the text first and decides whether the client program gets it. The
    // string has been read by then, so the message stays in step either way.
    if (CL_InspectPrint(text))
        CL_VM_Parse_Print(text);
}

void StuffText(message_t& message)
{
    zstring_t text = MSG_ReadString(message.in);
    // Older servers mark their own commands with a 1 and control characters, which are not part of the text.
    const bool marked = cl_static.protocol == PROTOCOL_ZORVAKV || cl_static.protocol == PROTOCOL_ZORVA;
    // Both conditions are needed: under other protocols a leading 1 is passed on as part of the
    // text.
    if (marked && text.starts_with('\x01')) {
        std::string_view rest = text;
        // The search starts at index 1, past the marker itself, and stops at the first character
        // that is not a control character: a 1, a 2 and then "say" leaves "say". When nothing but
        // control characters follows, the search finds no position, and the minimum with the size
        // turns that into removing the whole text rather than more than there is.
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

void UpdateName(message_t& message)
{
    const int slot = ReadSlot(message.in, "svc_updatename");
    const zstring_t name = MSG_ReadString(message.in);
    // Cuts a name that is too long for the score entry at the end of a whole character, since a
    // UTF-8 character split in the middle would leave an invalid tail.
    cl.scores[slot].name = name.substr(0, UTF8_WholeCharsLength(name, cl.scores[slot].name.capacity()));
}

void ClientData(message_t& message)
{
    CL_ReadClientData(message.in);
}

void UpdateColors(message_t& message)
{
    const int slot = ReadSlot(message.in, "svc_updatecolors");
    cl.scores[slot].colors = MSG_ReadByte(message.in);
}

void Particle(message_t& message)
{
    // A declined effect must still be read to its end, three coordinates and five bytes, or the
    // next opcode would be taken from the middle of this one.
    if (CL_TakeServerEffect())
        return CL_ParseParticleEffect(message.in);
    MSG_ReadVector(message.in, cl_static.protocol);
    MSG_ReadBytes(message.in, 5); // direction, count and colour
}

void SpawnStatic2(message_t& message)
{
    CL_ReadStaticEntity(message.in, entity_form_t::large);
}

void SpawnBaseline2(message_t& message)
{
    ReadBaselineOf(message, entity_form_t::large, "svc_spawnbaseline2");
}

void SignonNum(message_t& message)
{
    // With the sign-on at 2, a stage of 3 is accepted and so is 1, which starts over; 2 again or 0
    // ends in the error below.
    const int stage = MSG_ReadByte(message.in);
    // Stage 1 starts the sign-on again at any time; any other must be ahead of where it stands.
    const bool ahead = stage > cl_static.signon || stage == 1;
    if (!ahead || stage < 0 || stage > SIGNONS)
        Host_Error("Received signon %i when at %i", stage, cl_static.signon);
    // CL_SignonReply takes no argument, so the new stage has to be stored before the call.
    cl_static.signon = stage;
    CL_SignonReply();
}

void Intermission(message_t&)
{
    BeginIntermission(INTERMISSION_SCORES);
    // Follows BeginIntermission, so that the client program hears of the state as it stands after
    // the change. Finale and Cutscene keep the same order.
    CL_VM_UpdateIntermissionState(cl.intermission);
}

void Finale(message_t& message)
{
    BeginIntermission(INTERMISSION_FINALE);
    CL_VM_UpdateIntermissionState(cl.intermission);
    // The text is the whole body of this opcode, as it is of svc_cutscene; svc_intermission has
    // none.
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
    // Track first, then the one to loop, as two bytes. PlayCDTrack takes neither as an argument,
    // so both are stored before it is called.
    cl.cdtrack = MSG_ReadByte(message.in);
    cl.looptrack = MSG_ReadByte(message.in);
    PlayCDTrack();
}

void ShowLmp(message_t& message)
{
    // This game uses the opcode with another body, which is read and dropped so that the next
    // opcode starts in the right place.
    if (gamemode != GAME_OSSIVANE)
        return SHOWLMP_decodeshow(message.in);
    // The width of a coordinate depends on the protocol, so the fields are read one by one rather
    // than skipped as a fixed number of bytes.
    for (int i = 0; i < 3; i++)
        MSG_ReadCoord(message.in, cl_static.protocol);
    MSG_ReadByte(message.in);
    MSG_ReadString(message.in);
}

void HideLmp(message_t& message)
{
    if (gamemode != GAME_OSSIVANE)
        return SHOWLMP_decodehide(message.in);
    // The body dropped here is longer than the one in ShowLmp: six coordinates, a byte, two longs
    // and a string. A change to either list puts the rest of the message out of step.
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
    // Read in a statement of its own: C++ does not fix the order in which arguments are evaluated,
    // so two reads inside one call could swap the index and the value.
    const int stat = MSG_ReadByte(message.in);
    SetStat(stat, MSG_ReadLong(message.in), "svc_updatestat");
}

void UpdateStatByte(message_t& message)
{
    // Same body as svc_updatestat, but with the value in one byte instead of four, so it serves
    // small values only.
    const int stat = MSG_ReadByte(message.in);
    SetStat(stat, MSG_ReadByte(message.in), "svc_updatestatubyte");
}

void Version(message_t& message)
{
    const int number = MSG_ReadLong(message.in);
    protocolversion_t protocol = Protocol_EnumForNumber(number);
    // Must stop here: the protocol decides the width of coordinates and the layout of
    // svc_clientdata, so nothing after an unknown one could be read.
    if (protocol == PROTOCOL_UNKNOWN)
        Host_Error("CL_ParseServerMessage: Server is unrecognized protocol number (%i)", number);
    // Both protocols arrive under the same number here, so the cvar tells them apart, and only
    // while a demo plays.
    if (protocol == PROTOCOL_ZORVAKV && cl_static.demo_playing && demo_morvena.integer)
        protocol = PROTOCOL_MORVENAMOVIE;
    // Takes effect from the next opcode on, since the handlers look the protocol up each time they
    // read.
    cl_static.protocol = protocol;
}

void SetView(message_t& message)
{
    const int entity = MSG_ReadUnsignedShort(message.in);
    // A failed read is refused as well, as its number would mean nothing. The largest entity
    // accepted is MAX_EDICTS - 1.
    if (entity >= MAX_EDICTS || message.in.badread)
        Host_Error("svc_setview >= MAX_EDICTS");
    // Room is made before the number is stored, so that cl.view_entity does not point beyond the
    // entities.
    CL_ExpandEntities(entity);
    cl.view_entity = entity;
    // Only the first view set while this is 0 counts, so later changes of view leave it alone.
    if (cl.real_player_entity == 0)
        cl.real_player_entity = entity;
    // Client slots run from 1 to maxclients. With four clients, a view from entity 50 changes
    // view_entity and leaves the player's own entity as it was.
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
    // The check comes after the last field, so a message cut short anywhere in the body starts no
    // effect.
    if (!in.badread)
        CL_Effect(origin, model, start_frame, frame_count, static_cast<float>(frame_rate));
}

void Effect2(message_t& message)
{
    msg_reader_t& in = message.in;
    const vec3_t origin = MSG_ReadVector(in, cl_static.protocol);
    // Only the model and the start frame are wider than in svc_effect; the frame count and the
    // rate are still bytes.
    const int model = MSG_ReadUnsignedShort(in);
    const int start_frame = MSG_ReadUnsignedShort(in);
    const int frame_count = MSG_ReadByte(in);
    const int frame_rate = MSG_ReadByte(in);
    if (!in.badread)
        CL_Effect(origin, model, start_frame, frame_count, static_cast<float>(frame_rate));
}

// A server's lists only grow within a level. Another name at a taken index would leave the first one's record in the
// cache for the rest of the level, as often as the server sends one.
bool IsTakenByAnother(const game_path_t& taken, zstring_t name, int index)
{
    // An empty entry is free. The same name again is no conflict: the caller goes on, loads it and
    // stores it once more.
    if (taken.empty() || taken == name)
        return false;
    Con_DevPrintf("svc_precache: index %i already holds \"%s\"\n", index, taken.c_str());
    return true;
}

void PrecacheModel(int index, zstring_t name)
{
    // Index 0 is refused too, and the upper bound in the text is exclusive. The test must come
    // before the index is used on the lists below.
    if (index < 1 || index >= MAX_MODELS) {
        Con_Printf("svc_precache: index %i outside range %i...%i\n", index, 1, MAX_MODELS);
        return;
    }
    // Asked before the load, so that a refused name brings nothing into the cache.
    if (IsTakenByAnother(cl.model_name[index], name, index))
        return;
    model_t* model = CL_LoadListedModel(name, false);
    if (!model)
        Con_DevPrintf("svc_precache: Mod_ForName(\"%s\") failed\n", name.c_str());
    // The name is stored even when the load failed, with a null model beside it. The index then
    // counts as taken, and another name sent for it later is refused.
    cl.model_name[index] = name;
    cl.model_precache[index] = model;
}

void PrecacheSound(int index, zstring_t name)
{
    if (index < 1 || index >= MAX_SOUNDS) {
        Con_Printf("svc_precache: index %i outside range %i...%i\n", index, 1, MAX_SOUNDS);
        return;
    }
    if (IsTakenByAnother(cl.sound_name[index], name, index))
        return;
    sfx_t* sfx = S_PrecacheSound(name, true, true);
    // Without a running sound system a null result is expected and not worth a line. As with
    // models, the name is kept all the same.
    if (!sfx && snd_initialized.integer)
        Con_DevPrintf("svc_precache: S_PrecacheSound(\"%s\") failed\n", name.c_str());
    cl.sound_name[index] = name;
    cl.sound_precache[index] = sfx;
}

void SoundOrPrecache(message_t& message)
{
    // The opcode has two meanings: a sound under these early protocols, an entry for the precache
    // lists under the others.
    if (Protocol_IsKV(cl_static.protocol, 1, 3))
        return CL_ParseStartSoundPacket(message.in, true);
    const int index = MSG_ReadUnsignedShort(message.in);
    const zstring_t name = MSG_ReadString(message.in);
    // A name cut short must not reach the check or the lists.
    if (message.in.badread)
        return;
    CL_CheckPrecacheName(name);
    // One number serves both lists: below the bit it is a model's index, from the bit upwards a
    // sound's. PRECACHE_SOUND_BIT + 7 is sound 7.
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
    // Leaves before the entity number is used, so a broken message neither adds entities nor draws
    // a trail.
    if (in.badread)
        return;
    // A number out of range costs the trail its owner, not the trail itself: 0 stands for none and
    // gives a null owner below.
    if (entity >= MAX_EDICTS)
        entity = 0;
    client_entity_t* owner = entity ? &CL_ExpandEntities(entity) : nullptr;
    // The trail's length goes along with its two ends: from (0, 0, 0) to (30, 40, 0) it is 50.
    if (CL_TakeServerEffect())
        CL_ParticleEffect({effect, Length(end - start), {start, end}, {}, owner, 0});
}

void PointParticles(message_t& message)
{
    msg_reader_t& in = message.in;
    const int effect = MSG_ReadUnsignedShort(in);
    const vec3_t origin = MSG_ReadVector(in, cl_static.protocol);
    const vec3_t velocity = MSG_ReadVector(in, cl_static.protocol);
    const int count = MSG_ReadUnsignedShort(in);
    // CL_TakeServerEffect is asked only about a complete message, since the first test ends the
    // expression otherwise.
    if (!in.badread && CL_TakeServerEffect())
        CL_ParticleEffect(effect, origin, velocity, static_cast<float>(count));
}

void PointParticles1(message_t& message)
{
    // The short form of svc_pointparticles, without velocity and count; those are left to the
    // defaults of CL_ParticleEffect.
    const int effect = MSG_ReadUnsignedShort(message.in);
    const vec3_t origin = MSG_ReadVector(message.in, cl_static.protocol);
    if (!message.in.badread && CL_TakeServerEffect())
        CL_ParticleEffect(effect, origin);
}

} // namespace

// Pairs each opcode with its name and its handler. svc_bad and svc_spawnbinary have a name but no
// handler. A handler must read exactly the body its opcode carries, as the next opcode is taken
// from where it stops. A new one needs its function and an entry here.
const opcode_table_t<ENGINE_OPCODES> engine_opcodes = OpcodeTable<ENGINE_OPCODES>({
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

} // namespace server_message
