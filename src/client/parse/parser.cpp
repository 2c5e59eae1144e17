// Reading a server message opcode by opcode, in the engine's vocabulary (which every protocol but ZW speaks) or ZW's.
// Each vocabulary is a table of opcodes with short handlers; the bigger bodies have readers of their own.
#include "client/parse/parser.h"

#include "client/client.h"
#include "client/connection.h"
#include "client/cvars.h"
#include "client/demo.h"
#include "client/join/loading.h"
#include "client/join/zw_signon.h"
#include "client/movement/prediction.h"
#include "client/net/entity_sink.h"
#include "client/parse/client_data.h"
#include "client/parse/download.h"
#include "client/parse/inspect.h"
#include "client/parse/opcodes.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/error.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "net/protocol/opcodes.h"
#include "net/transport/connection.h"

#include <algorithm>

cvar_t demo_morvena{0, "demo_morvena", "0", "reads all zorva demos as morvena movie protocol"};

using namespace server_message;

namespace {

// Read at each trace, so a change applies from the next opcode on. The two levels are separate: 2
// prints the opcodes but not the size line of 1.
cvar_t cl_shownet{0, "cl_shownet", "0", "1 = print packet size, 2 = print packet message list"};

void TraceOpcode(size_t offset, const char* name, int opcode)
{
    if (cl_shownet.integer == 2)
        Con_Printf("%3i:%s(%i)\n", static_cast<int>(offset), name, opcode);
}

// Looks the opcode up and runs its handler, which must read the whole body, as the next byte is
// taken for an opcode. A number past the end of the table gets an empty entry, traced without a
// name and skipped like one whose handler is null. Only the upper bound is tested here; the
// callers read the opcode while the message still has bytes.
template <size_t Size>
void RunOpcode(message_t& message, const std::array<opcode_t, Size>& table, int opcode, size_t offset)
{
    const opcode_t entry = opcode < static_cast<int>(Size) ? table[opcode] : opcode_t{};
    TraceOpcode(offset, entry.name, opcode);
    if (entry.handler)
        entry.handler(message);
}

// The opcode byte is itself the first part of the update: its bits other than U_FASTBIT are passed
// on to the entity reader, which could not get them from the message again. The sign-on is
// completed before the entity is read.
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
        // Taken before the opcode is read, so that the trace shows where the opcode itself stands.
        const size_t offset = in.readcount;
        const int opcode = MSG_ReadByte(in);
        if (opcode & U_FASTBIT)
            RunFastUpdate(message, opcode, offset);
        else
            RunOpcode(message, engine_opcodes, opcode, offset);
        // Checked after each opcode, so that a truncated body raises the error before another
        // opcode is read.
        CheckRead(in, "CL_ParseServerMessage: Bad server message");
    }
}

void BeginZWMessage()
{
    CL_SyncNetworkTime(host_realtime);
    // ZWNails appends to the list, so it has to start empty for each message.
    cl.zw_nail_count = 0;
    // A clock that stepped back counts as no time, and a long gap as a tenth of a second.
    const double elapsed = std::clamp(cl.time - cl.oldtime, 0.0, 0.1);
    // The kick is negative and climbs back at 10 a second, stopping at 0: after 0.1 seconds -4 has
    // become -3.
    cl.zw_weapon_kick = std::min(static_cast<float>(cl.zw_weapon_kick + 10 * elapsed), 0.0f);
    if (cl_static.server_connection)
        cl_static.server_move_sequence = cl_static.server_connection->zw.incoming_sequence;
}

// Players without an update in this message have left the view.
void HideUnseenPlayers()
{
    // Players are entities 1 to maxclients, and the entity list may be shorter than that.
    // ZWPlayerInfo cleared these flags at the first player update of the message, so they say
    // nothing about earlier messages.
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
        // After a disconnect the rest of the message is of no interest, so a bad read is no longer
        // an error.
        if (!message.ended)
            CheckRead(in, "CL_ParseServerMessage: Bad ZW server message");
    }
    // A message without player updates tells nothing about who is in view, so everyone stays as
    // they were.
    if (message.players_updated)
        HideUnseenPlayers();
}

// Stamps the item bits that are set now and were not before. If the items go from binary 0011 to
// 0110, bit 2 gets the current time, bit 1 keeps its old one, and the loss of bit 0 is merely
// remembered, so that a later pickup counts as new.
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

// Runs once all opcodes have been read, so the stats compared here are the final ones of the
// message. The demo gets the whole message, not just what a handler has read.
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
    // The vocabulary is chosen once, so a handler that changes the protocol does not affect how
    // the rest of this message is read.
    if (cl_static.protocol == PROTOCOL_ZW)
        ParseZWMessage(message);
    else
        ParseEngineMessage(message);
    // The server has dropped us: there is no state left to finish, and the message is not
    // recorded.
    if (message.ended)
        return;
    // An empty message has no last byte, and the unsigned size less one would wrap round.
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
        CL_DisconnectOnFailure();
        // Thrown on after the disconnect, so that the caller's frame is aborted too.
        throw;
    }
}
