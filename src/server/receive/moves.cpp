#include "server/receive/moves.h"

#include "core/console.h"
#include "core/scope.h"
#include "server/physics/physics.h"
#include "server/server.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Of the time that one move may cover.
constexpr double MIN_SLICE = 0.0005;
constexpr double MAX_SLICE = 0.1;
constexpr double MAX_UNSPLIT_SLICE = 0.05;

void LogSequence(move_log_t& log, uint32_t sequence)
{
    if (sequence == 0) {
        log = {};
    } else if (sequence > log.last_sequence) {
        const uint32_t skipped = log.last_sequence ? sequence - log.last_sequence - 1 : 0;
        for (uint32_t back = 1; back <= std::min<uint32_t>(skipped, move_log_t::SIZE); back++)
            log.lost.set((sequence - back) % move_log_t::SIZE);
        log.lost.reset(sequence % move_log_t::SIZE);
        log.last_sequence = sequence;
    }
}

bool MovesItself(sv_client_t& client, const move_command_t& last)
{
    const double ping_ms = std::max(0.0, std::ceil((last.receive_time - last.time) * 1000));
    if (ping_ms < sv_clmovement_minping.value)
        client.clmovement_disabletimeout = host_realtime + sv_clmovement_minping_disabletime.value / 1000;

    const sv_edict_t player = client.edict();
    return last.sequence != 0 && sv_clmovement_enable && sv_clmovement_inputtimeout.value > 0 &&
           client.clmovement_disabletimeout <= host_realtime && SaturateToInt(player.movetype()) == MOVETYPE_WALK &&
           player.disableclientprediction() == 0;
}

// Folds the moves into one, so that no press of a button is lost.
void LeaveForNextTick(sv_client_t& client, std::span<const move_command_t> moves)
{
    move_command_t merged = moves.back();
    for (const move_command_t& earlier : moves.first(moves.size() - 1)) {
        if (earlier.time <= client.cmd.time)
            continue;
        merged.buttons |= earlier.buttons;
        if (earlier.impulse)
            merged.impulse = earlier.impulse;
    }
    // Never back, or a client could claim the same time over again.
    client.move_clock = std::max(client.move_clock, merged.time);
    merged.time = std::max(merged.time, sv.time);
    client.cmd = merged;
    client.movesequence = 0;
    client.clmovement_inputtimeout = 0;
}

// A tick length of 0 tells the program that this is one of the client's own moves.
void RunThinkBetweenTicks(sv_edict_t player, prvm_func_t function, const char* missing)
{
    const scoped_value_t no_tick(sv_globals.ticklength(), 0.0f);
    SV_CallAs(player, function, missing);
}

void SV_Physics_PlayerMove(sv_client_t& client, double slice)
{
    const scoped_value_t frametime(sv.frametime, slice);
    const scoped_value_t ticklength(sv_globals.ticklength(), static_cast<float>(slice));
    const sv_edict_t player = client.edict();
    SV_PlayerThinkMove(client);
    RunThinkBetweenTicks(player, sv_globals.PlayerPreThink(), "ZC function PlayerPreThink is missing");
    if (!client.spawned)
        return;
    SV_BoundVelocity(player);
    SV_GroundMove(player);
    RunThinkBetweenTicks(player, sv_globals.PlayerPostThink(), "ZC function PlayerPostThink is missing");
    SV_NoteForcedViewAngles(client);
}

void RunAtOnce(sv_client_t& client, move_command_t move)
{
    // Time only goes forward and never passes the server's, so a client cannot move faster by lying about it. Nor
    // does a move run again the time in which the tick has moved the player: while the tick does, the client's move
    // takes over from it at once, even with no time left to run.
    const double moved_until = std::max(client.move_clock, client.tick_moved_until);
    move.time = std::max(Clamp(move.time, sv.time - 1, sv.time), moved_until);
    const double slice = std::min<double>({move.time - moved_until, sv_clmovement_inputtimeout.value, MAX_SLICE});
    const bool tick_moves_it = client.clmovement_inputtimeout <= 0;
    if (slice < MIN_SLICE && !tick_moves_it) {
        if (client.movesequence != 0 && client.movesequence < move.sequence)
            client.movement_log.lost.set(move.sequence % move_log_t::SIZE);
        return;
    }

    client.cmd = move;
    client.move_clock = move.time;
    client.movesequence = move.sequence;
    client.ping = static_cast<float>(move.receive_time - move.time);
    const int steps = slice < MIN_SLICE ? 0 : slice > MAX_UNSPLIT_SLICE ? 2 : 1;
    for (int step = 0; step < steps && client.spawned; step++)
        SV_Physics_PlayerMove(client, slice / steps);
    client.clmovement_inputtimeout = sv_clmovement_inputtimeout.value;
}

// Whether a client that moves itself has not had this move run yet. Moves come again in every packet until the client
// hears that they ran, and in copies and late packets: one of those, run again, would take the count of moves run
// back, so that the client replays moves that ran, and would hand the player his old input. The last move of a packet
// also counts when it is later by the client's clock, so that a client whose numbers began again, or came damaged,
// does not stand still until its numbers catch up.
bool IsNewMove(const sv_client_t& client, const move_command_t& move, bool last_of_packet)
{
    return move.sequence > client.movesequence || (last_of_packet && move.client_time > client.cmd.client_time);
}

void CopyButtons(sv_edict_t player, int buttons)
{
    // In the order of their bits.
    float* const fields[] = {
        &player.attackbutton(),  &player.jumpbutton(), &player.button3(),  &player.button4(),   &player.button5(),
        &player.button6(),       &player.button7(),    &player.button8(),  &player.buttonuse(), &player.buttonchat(),
        &player.cursor_active(), &player.button9(),    &player.button10(), &player.button11(),  &player.button12(),
        &player.button13(),      &player.button14(),   &player.button15(), &player.button16(),
    };
    for (size_t bit = 0; bit < std::size(fields); bit++)
        *fields[bit] = static_cast<float>(buttons >> bit & 1);
}

} // namespace

bool SV_ReadPastEnd(const msg_reader_t& in, source_position_t where)
{
    if (in.badread)
        Con_Printf("SV_ReadClientMessage: badread at %s:%i\n", where.file, where.line);
    return in.badread;
}

void SV_ParseMoveMessage(sv_client_t& client, msg_reader_t& in, move_queue_t& queue)
{
    move_command_t move = Protocol_ReadMove(in, SV_ClientProtocol(client));
    if (SV_ReadPastEnd(in))
        return;
    move.client_time = move.time;
    move.receive_time = static_cast<float>(sv.time);
    move.time = std::min(move.time, move.receive_time + sv.frametime);

    if (move.cursor_entitynumber < 0 || move.cursor_entitynumber >= prog->allocated_edicts) {
        // A client may send one with every move, and each would be a line of the console and of its log.
        if (SV_MayPrintFromClient(client))
            Con_DevPrint("SV_ReadClientMessage: client send bad cursor_entitynumber\n");
        move.cursor_entitynumber = 0;
    } else if (move.cursor_entitynumber >= prog->num_edicts || SV_Edict(move.cursor_entitynumber).is_free()) {
        move.cursor_entitynumber = 0;
    }

    if (!client.cmd.applied) {
        move.buttons |= client.cmd.buttons;
        if (!move.impulse)
            move.impulse = client.cmd.impulse;
    }
    if (queue.count < queue.moves.size())
        queue.moves[queue.count++] = move;
    LogSequence(client.movement_log, move.sequence);
}

void SV_RunQueuedMoves(sv_client_t& client, move_queue_t& queue)
{
    const auto moves = std::span(queue.moves).first(std::exchange(queue.count, 0));
    if (moves.empty() || !client.spawned)
        return;

    if (MovesItself(client, moves.back())) {
        for (const move_command_t& move : moves) {
            if (client.connection && IsNewMove(client, move, &move == &moves.back()))
                RunAtOnce(client, move);
        }
    } else {
        LeaveForNextTick(client, moves);
    }
    client.ping = static_cast<float>(client.cmd.receive_time - client.cmd.client_time);
}

void SV_CopyMoveToEntity(sv_client_t& client)
{
    move_command_t& move = client.cmd;
    if (move.receive_time == 0)
        return;
    move.applied = true;

    const sv_edict_t player = client.edict();
    CopyButtons(player, move.buttons);
    if (move.impulse)
        player.impulse() = static_cast<float>(std::exchange(move.impulse, 0));
    player.lookangles() = move.view_angles;
    player.movement() = {move.forward_speed, move.side_speed, move.up_speed};
    player.cursor_screen() = move.cursor_screen;
    player.cursor_trace_start() = move.cursor_start;
    player.cursor_trace_endpos() = move.cursor_impact;
    player.cursor_trace_ent() = {move.cursor_entitynumber};

    // The ping comes from the time the client claims; the largest lie in seconds is beyond a float in milliseconds.
    constexpr double LARGEST = std::numeric_limits<float>::max();
    player.ping() = static_cast<float>(Clamp(client.ping * 1000.0, -LARGEST, LARGEST));
    if (float* loss = player->find(prog->field.ping_packetloss))
        *loss = client.connection ? client.connection->incoming_netgraph.lost_packets() / float{NETGRAPH_PACKETS} : 0;
    player->set(prog->field.ping_movementloss, static_cast<float>(client.movement_log.lost.count()) / move_log_t::SIZE);
}
