// What the two vocabularies of server messages have in common.
#include "audio/music.h"
#include "audio/sound.h"
#include "client/client.h"
#include "client/connection.h"
#include "client/demo.h"
#include "client/join/loading.h"
#include "client/parse/entities.h"
#include "client/parse/opcodes.h"
#include "client/parse/temp_entities.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/error.h"
#include "presentation/view/view.h"
#include "progs/client/program.h"

#include <climits>

namespace server_message {

namespace {

// A count that the server set to the largest stays there, rather than overflowing.
void CountOne(int stat)
{
    if (cl.stats[stat] < INT_MAX)
        cl.stats[stat]++;
}

void EndOfLevelLoop()
{
    // -1 means that no list of demos is being played; otherwise the end of one demo leads to the
    // next instead of a plain disconnect.
    if (cl_static.demo_list_next != -1)
        CL_NextDemo();
    else
        CL_DisconnectUnlessDedicated();
}

} // namespace

// The slot byte; one that is no player's is a Host_Error.
int ReadSlot(msg_reader_t& in, const char* opcode_name)
{
    const int slot = MSG_ReadByte(in);
    // With 8 clients, slots 0 to 7 pass. Callers index cl.scores with the result without a check
    // of their own.
    if (slot < 0 || slot >= cl.maxclients)
        Host_Error("CL_ParseServerMessage: %s >= cl.maxclients", opcode_name);
    return slot;
}

// Called for every piece of entity data, but acts only on the step from SIGNONS - 1 to SIGNONS.
// The stage is raised before the reply, so later calls do nothing.
void EnterStageFour()
{
    if (cl_static.signon == SIGNONS - 1) {
        cl_static.signon = SIGNONS;
        CL_SignonReply();
    }
}

// The stat number comes from the message, so it is checked before it is used as an index. The
// value is stored as it is.
void SetStat(int stat, int value, const char* opcode_name)
{
    if (stat < 0 || stat >= MAX_CL_STATS)
        Host_Error("%s: %i is invalid", opcode_name, stat);
    cl.stats[stat] = value;
}

void BeginIntermission(intermission_t kind)
{
    // The first intermission fixes the time of completion: a finale that follows the scores
    // changes the kind but keeps that time.
    if (cl.intermission == INTERMISSION_NONE)
        cl.completed_time = cl.time;
    cl.intermission = kind;
}

// While a demo is played or recorded, its own track takes the place of the server's, unless it is
// -1. With a demo track of 5 and a server track of 3, track 5 plays; with -1, track 3 does.
void PlayCDTrack()
{
    const bool demo = cl_static.demo_playing || cl_static.demo_recording;
    CDAudio_Play(demo && cl_static.demo_cd_track != -1 ? cl_static.demo_cd_track : cl.cdtrack, true);
}

void ReadBaselineOf(message_t& message, entity_form_t form, const char* opcode_name)
{
    const int number = MSG_ReadUnsignedShort(message.in);
    // Checked before CL_ExpandEntities makes room for the number; after a failed read the number
    // means nothing.
    if (number >= MAX_EDICTS || message.in.badread)
        Host_Error("CL_ParseServerMessage: %s: invalid entity number %i", opcode_name, number);
    CL_ReadBaseline(message.in, CL_ExpandEntities(number), form);
}

void Disconnect(message_t&)
{
    Con_Print("Server disconnected\n");
    EndOfLevelLoop();
}

void Sound(message_t& message)
{
    CL_ParseStartSoundPacket(message.in, false);
}

void SetAngle(message_t& message)
{
    for (int axis = 0; axis < 3; axis++)
        cl.viewangles[axis] = MSG_ReadAngle(message.in, cl_static.protocol);
    // A demo takes the angles as the view and stops here; the fixed angles below are for live
    // play.
    if (cl_static.demo_playing)
        return;
    cl.fixangle[0] = true;
    cl.received_viewangles[0] = cl.viewangles;
    // Slot 1 holds the older angles. If they were not fixed by the server they are out of date, so
    // both slots get the new ones and the view does not swing between them.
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
    // Both fields have been read by now, so a bad style is passed over with the reader at the next
    // opcode. Unlike a bad slot it does not end the connection.
    if (style < 0 || style >= MAX_LIGHTSTYLES) {
        Con_Print("svc_lightstyle >= MAX_LIGHTSTYLES");
        return;
    }
    cl.lightstyle[style] = pattern.substr(0, MAX_STYLESTRING - 1);
}

void UpdateFrags(message_t& message)
{
    const int slot = ReadSlot(message.in, "svc_updatefrags");
    cl.scores[slot].frags = MSG_ReadShort(message.in);
}

void StopSound(message_t& message)
{
    // The low 3 bits are the channel and the rest is the entity: 83 is entity 10, channel 3.
    const int value = MSG_ReadUnsignedShort(message.in);
    S_StopSound(value >> 3, value & 7);
}

void Damage(message_t& message)
{
    V_ParseDamage(message.in);
}

void SpawnStatic(message_t& message)
{
    CL_ReadStaticEntity(message.in, entity_form_t::small);
}

void SpawnBaseline(message_t& message)
{
    ReadBaselineOf(message, entity_form_t::small, "svc_spawnbaseline");
}

void TempEntity(message_t& message)
{
    // The client program has the first say. If it returns true the body counts as read, and the
    // engine's own reader must not run.
    if (!CL_VM_Parse_TempEntity(message.in))
        CL_ParseTempEntity(message.in);
}

void SetPause(message_t& message)
{
    // The byte gives the state itself rather than a toggle, so a repeated message changes nothing
    // in cl.paused.
    cl.paused = MSG_ReadByte(message.in) != 0;
    if (cl.paused)
        CDAudio_Pause();
    else
        CDAudio_Resume();
    S_PauseGameSounds(cl.paused);
}

void CenterPrint(message_t& message)
{
    CL_VM_Parse_CenterPrint(MSG_ReadString(message.in));
}

void KilledMonster(message_t&)
{
    CountOne(STAT_MONSTERS);
}

void FoundSecret(message_t&)
{
    CountOne(STAT_SECRETS);
}

void SpawnStaticSound(message_t& message)
{
    CL_ReadStaticSound(message.in, entity_form_t::small);
}

// The server's message asks for it, so the line is the server's: "help" may be an alias of anyone's.
void SellScreen(message_t&)
{
    // The guard needs a name to last until the command has run; a temporary would be gone at the
    // end of this line.
    const auto as_server = Cmd_RunAsServer();
    Cmd_ExecuteString("help", src_command);
}

} // namespace server_message
