#include "server/receive/messages.h"

#include "core/console.h"
#include "net/protocol/opcodes.h"
#include "server/demo.h"
#include "server/download.h"
#include "server/receive/moves.h"
#include "server/send/broadcast.h"
#include "server/server.h"

namespace {

// A packet may hold thousands of commands, each of which the server runs at once: what some of them cost (a status
// report, opening a file to send) would otherwise take one player's flood of them past the tick, and every other
// player would wait. More than a player sends, also as a game signs on or its bindings fire.
constexpr double CLIENT_COMMANDS_AT_ONCE = 1000;
constexpr double CLIENT_COMMANDS_PER_SECOND = 200;

// The program cannot intercept these.
bool IsSignonCommand(std::string_view line)
{
    return StartsWithNoCase(line, "prespawn") || StartsWithNoCase(line, "spawn") || StartsWithNoCase(line, "begin");
}

// The text before its first return or line feed. Nothing when more than returns and line feeds follow: that would be
// a second command, smuggled past whatever looks at the first.
std::optional<std::string_view> OnlyLine(std::string_view text)
{
    const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
    if (text.find_first_not_of("\r\n", line.size()) != std::string_view::npos)
        return std::nullopt;
    return line;
}

void ReportInvalidCommand(sv_client_t& client, std::string_view text)
{
    if (!SV_MayPrintFromClient(client))
        return;
    Con_Printf("Received invalid stringcmd from %s\n", client.name.c_str());
    if (developer)
        COM_HexDumpToConsole(AsBytes(text));
}

// The sign-on's own steps are never refused, so that a game that signs on always gets in.
bool MayRunNow(sv_client_t& client, std::string_view line)
{
    client_allowance_t& commands = client.commands;
    if (!IsSignonCommand(line) && !commands.take(CLIENT_COMMANDS_AT_ONCE, CLIENT_COMMANDS_PER_SECOND))
        return false;
    if (commands.refused > 0 && SV_MayPrintFromClient(client))
        SV_NoteIgnoredCommands(client);
    return true;
}

void RunClientCommand(sv_client_t& client, std::string_view line)
{
    if (prog->func.SV_ParseClientCommand && !IsSignonCommand(line))
        SV_CallAs(client.edict(), prog->func.SV_ParseClientCommand, "ZC function SV_ParseClientCommand is missing",
                  line);
    else
        SV_ExecuteClientCommand(client, line);
}

void ReadStringCommand(sv_client_t& client, msg_reader_t& in)
{
    if (client.signonsend == signon_send_t::held_back)
        client.signonsend = signon_send_t::normal;

    const std::string_view text = MSG_ReadString(in);
    const std::optional<std::string_view> line = OnlyLine(text);
    if (!line)
        return ReportInvalidCommand(client, text);
    if (!MayRunNow(client, *line))
        return;
    RunClientCommand(client, *line);

    // Commands come in any number between two ticks, and an overflow here would end the level.
    if (sv.reliablebroadcast.cursize > sv.reliablebroadcast.maxsize / 2)
        SV_FlushReliableBroadcast();
}

void ReadFrameAck(sv_client_t& client, msg_reader_t& in)
{
    const int frame_number = MSG_ReadLong(in);
    if (SV_ReadPastEnd(in))
        return;
    if (developer_networkentities.integer > 9)
        Con_Printf("recv clc_ackframe %i\n", frame_number);
    if (client.spawned)
        client.entity_writer.acknowledge(frame_number, client.stats,
                                         [&client](int lost) { EntityFrameCSZC_LostFrame(client.cszc, lost); });
}

void ReadDownloadAck(sv_client_t& client, msg_reader_t& in)
{
    const int start = MSG_ReadLong(in);
    const int size = MSG_ReadShort(in);
    if (!in.badread)
        SV_AckDownloadData(client, start, size);
}

} // namespace

void SV_ReadClientMessage(sv_client_t& client, msg_reader_t& in)
{
    if (sv_autodemo_perclient.integer > 1)
        SV_WriteDemoMessage(client, in.rest(), demo_direction_t::to_server);

    static move_queue_t moves;
    moves.count = 0;
    while (!in.at_end()) {
        switch (const int opcode = MSG_ReadByte(in)) {
        case clc_nop: break;
        case clc_disconnect: return SV_DropClient(client);
        case clc_move: SV_ParseMoveMessage(client, in, moves); break;
        case clc_stringcmd: ReadStringCommand(client, in); break;
        case clc_ackframe: ReadFrameAck(client, in); break;
        case clc_ackdownloaddata: ReadDownloadAck(client, in); break;
        default: Con_Printf("SV_ReadClientMessage: unknown command char %i\n", opcode); return SV_DropClient(client);
        }

        if (!client.connection)
            return; // its command has had it dropped
        if (in.badread) {
            Con_Print("SV_ReadClientMessage: badread\n");
            return SV_DropClient(client);
        }
    }
    SV_RunQueuedMoves(client, moves);
}
