#include "server/send/datagram.h"

#include "core/error.h"
#include "core/game_mode.h"
#include "core/text/utf8.h"
#include "core/thread.h"
#include "net/protocol/effects.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "server/builtins/table.h"
#include "server/demo.h"
#include "server/download.h"
#include "server/send/broadcast.h"
#include "server/send/client_data.h"
#include "server/send/entity_states.h"
#include "server/send/selection.h"
#include "server/server.h"

#include <algorithm>

namespace {

constexpr double KEEPALIVE_INTERVAL = 5;
constexpr int MIN_ENTITY_FRAME_SIZE = 25;

struct packet_budget_t {
    int rate;
    int soft_size; // what entities may fill
    int hard_size;
};

packet_budget_t BudgetFor(const sv_client_t& client)
{
    // The main thread reads settings without the lock, as the menus draw them, so the server thread leaves the
    // correction to SV_RunMainThreadWork.
    if (Thread_IsMain())
        SV_CorrectMaxRate();
    const int rate = Clamp(client.rate, NET_MINRATE, std::max(sv_maxrate.integer, NET_MINRATE));

    packet_budget_t budget = {rate, SV_SMALLEST_DATAGRAM, SV_SMALLEST_DATAGRAM};
    if (client.connection->peer_address.is_loopback() && !sv_ratelimitlocalplayer)
        budget = {NET_UNLIMITED_RATE, NET_MAXUDPMESSAGE, NET_MAXUDPMESSAGE};
    else if (Protocol_IsKV(sv.protocol, 5, 7))
        budget = {rate, Clamp(SaturateToInt(rate * sys_ticrate.value), 128, MAX_PACKETFRAGMENT), MAX_PACKETFRAGMENT};
    else if (Protocol_IsKV(sv.protocol))
        budget = {rate, NET_MAXUDPMESSAGE, NET_MAXUDPMESSAGE};
    if (client.download.file)
        budget.soft_size /= 2;
    return budget;
}

// The first `count` messages leave the queue.
void DropQueued(unreliable_queue_t& queue, size_t count)
{
    if (count == 0)
        return;
    const auto rest = queue.messages.begin() + static_cast<ptrdiff_t>(count);
    const int size = rest[-1].end;
    queue.bytes.erase(queue.bytes.begin(), queue.bytes.begin() + size);
    queue.messages.erase(queue.messages.begin(), rest);
    for (auto& message : queue.messages)
        message.end -= size;
}

// Sounds and effects that have waited this long for room in a client's datagrams are long past. Were they kept, a
// client whose rate falls short of them would be sent ever older ones, and at last none that are new.
constexpr double MAX_BROADCAST_DELAY = 1;

void DropStaleBroadcasts(unreliable_queue_t& queue)
{
    const auto fresh = std::ranges::find_if(queue.messages, [](const unreliable_queue_t::message_t& message) {
        return message.queued_at >= host_realtime - MAX_BROADCAST_DELAY;
    });
    DropQueued(queue, static_cast<size_t>(fresh - queue.messages.begin()));
}

// Broadcasts may take half of the datagram; but the first always leaves the queue, even if it has to be thrown away.
void WriteQueuedBroadcasts(unreliable_queue_t& queue, sz_buffer_t& datagram, const packet_budget_t& budget)
{
    DropStaleBroadcasts(queue);
    if (queue.messages.empty())
        return;
    const auto rest =
        std::ranges::upper_bound(queue.messages.begin() + 1, queue.messages.end(),
                                 budget.soft_size / 2 - datagram.cursize, {}, &unreliable_queue_t::message_t::end);
    const int size = rest[-1].end;
    if (datagram.cursize + size <= budget.hard_size)
        SZ_Write(datagram, bytes_t(queue.bytes).first(size));
    DropQueued(queue, static_cast<size_t>(rest - queue.messages.begin()));
}

void WriteGameState(sv_client_t& client, sz_buffer_t& datagram, const packet_budget_t& budget)
{
    MSG_WriteByte(datagram, svc_time);
    MSG_WriteFloat(datagram, static_cast<float>(sv.time));
    stat_values_t stats = SV_WriteClientData(client, datagram);
    VM_SV_FillCustomStats(client.edict(), stats);
    Protocol_UpdateClientStats(client.stats, stats);
    WriteQueuedBroadcasts(client.unreliable, datagram, budget);
    if (datagram.cursize + MIN_ENTITY_FRAME_SIZE <= budget.soft_size)
        SV_WriteClientEntities(client, datagram, budget.soft_size);
}

void SV_SendDatagramToClient(sv_client_t& client)
{
    if (!NetConn_CanSend(*client.connection))
        return;
    const packet_budget_t budget = BudgetFor(client);
    static fixed_buffer_t<NET_MAXMESSAGE> datagram;
    SZ_Clear(datagram);

    if (client.spawned) {
        WriteGameState(client, datagram, budget);
        if (!client.connection)
            return;
    } else if (client.nextkeepalive < host_realtime) {
        client.nextkeepalive = host_realtime + KEEPALIVE_INTERVAL;
        MSG_WriteByte(datagram, svc_nop);
    }
    SV_WriteDownloadData(client, datagram, std::min(2 * budget.soft_size, budget.hard_size));

    netconn_t& connection = *client.connection;
    const bool hold_reliable = client.signonsend == signon_send_t::held_back;
    if (!hold_reliable && !connection.reliable_in_flight())
        SV_WriteDemoMessage(client, connection.message.bytes());
    SV_WriteDemoMessage(client, datagram.bytes());
    NetConn_SendUnreliableMessage(connection, datagram.bytes(), sv.protocol, budget.rate, hold_reliable);
    if (client.signonsend == signon_send_t::sending && connection.message.empty())
        client.signonsend = signon_send_t::held_back;
}

// If the program has pointed the field at another text, the slot takes a copy and the field points at that. One too
// long loses whole characters, as a name the player chooses does, since it goes to every player.
template <size_t Size>
void AdoptText(prvm_string_t& field, fixed_string_t<Size>& copy)
{
    const zstring_t text = PRVM_GetString(field);
    if (text.data() == copy.c_str())
        return;
    copy = text.substr(0, UTF8_WholeCharsLength(text, copy.capacity()));
    field = PRVM_SetEngineString(copy.c_str());
}

void UpdateCamera(sv_client_t& client)
{
    prvm_entity_t* wanted = client.edict()->find(prog->field.clientcamera);
    if (!wanted)
        return;
    if (wanted->number >= prog->num_edicts || (wanted->number > 0 && SV_Edict(*wanted).is_free()))
        *wanted = client.edict();
    if (wanted->number <= 0 || std::exchange(client.clientcamera, wanted->number) == wanted->number)
        return;
    if (client.connection) {
        MSG_WriteByte(client.connection->message, svc_setview);
        MSG_WriteShort(client.connection->message, client.clientcamera);
    }
}

void UpdateFrags(sv_client_t& client)
{
    const bool spectating = gamemode == GAME_VAELIX && client.connection && !client.spawned;
    client.frags = spectating ? VAELIX_SPECTATOR_FRAGS : SaturateToInt(client.edict().fragcount());
    if (std::exchange(client.lastfrags, client.frags) == client.frags)
        return;
    MSG_WriteByte(sv.reliablebroadcast, svc_updatefrags);
    MSG_WriteByte(sv.reliablebroadcast, client.slot());
    MSG_WriteShort(sv.reliablebroadcast, client.frags);
}

// Free slots too: programs put players of their own on the scoreboard.
void UpdateSlotFromEntity(sv_client_t& client)
{
    const sv_edict_t player = client.edict();
    AdoptText(player.playername(), client.name);
    AdoptText(player.playermodel(), client.playermodel);
    AdoptText(player.playerskin(), client.playerskin);
    client.colors = SaturateToInt(player.clientcolors());
    SV_AnnounceName(client);
    SV_AnnounceColors(client);
    UpdateCamera(client);
    UpdateFrags(client);
}

void ClearMuzzleFlashes()
{
    for (const sv_edict_t ent : prog->edicts_from(1)) {
        const auto effects = SaturateToInt<int64_t>(ent.effectbits());
        if (effects & EF_MUZZLEFLASH)
            ent.effectbits() = static_cast<float>(effects - EF_MUZZLEFLASH);
    }
}

} // namespace

void SV_CorrectMaxRate()
{
    if (sv_maxrate.integer < NET_MINRATE)
        Cvar_CorrectValue(sv_maxrate, NET_MINRATE);
}

void SV_SendClientMessages()
{
    if (sv.protocol == PROTOCOL_ZW)
        Host_Error("SV_SendClientMessages: no zorvaworld support\n");

    SV_FlushBroadcastMessages();
    for (sv_client_t& client : sv_static.clients)
        UpdateSlotFromEntity(client);
    SV_FlushReliableBroadcast();

    bool states_built = false;
    for (sv_client_t& client : sv_static.clients) {
        if (!client.connection)
            continue;
        if (client.connection->message.overflowed) {
            SV_DropClient(client, true);
            continue;
        }
        if (!std::exchange(states_built, true))
            SV_BuildSendEntities();
        SV_SendDatagramToClient(client);
    }
    ClearMuzzleFlashes();
}
