// The three commands by which a client that has been greeted gets into the game.
#include "core/console.h"
#include "host/commands/commands.h"
#include "net/protocol/opcodes.h"
#include "server/program.h"
#include "server/send/client_data.h"
#include "server/server.h"

#include <utility>

namespace {

void PrintFrom(sv_client_t& client, std::string_view text)
{
    if (SV_MayPrintFromClient(client))
        Con_Print(text);
}

void WriteSignonStage(sz_buffer_t& out, int stage)
{
    MSG_WriteByte(out, svc_signonnum);
    MSG_WriteByte(out, stage);
}

void WriteScoreboard(sz_buffer_t& out)
{
    for (const sv_client_t& client : sv_static.clients) {
        if (client.active)
            SV_WriteScoreboardEntry(out, client);
    }
}

void WriteLightStyles(sz_buffer_t& out)
{
    for (int style = 0; style < MAX_LIGHTSTYLES; style++) {
        if (sv.lightstyles[style].empty())
            continue;
        MSG_WriteByte(out, svc_lightstyle);
        MSG_WriteByte(out, style);
        MSG_WriteString(out, sv.lightstyles[style]);
    }
}

void WriteLevelTotals(sz_buffer_t& out)
{
    const std::pair<stat_t, float> totals[] = {
        {STAT_TOTALSECRETS, sv_globals.totalsecrets()},
        {STAT_TOTALMONSTERS, sv_globals.totalmonsters()},
        {STAT_SECRETS, SV_GlobalByName("found_secrets")},
        {STAT_MONSTERS, SV_GlobalByName("killed_monsters")},
    };
    for (const auto& [stat, value] : totals) {
        MSG_WriteByte(out, svc_updatestat);
        MSG_WriteByte(out, stat);
        MSG_WriteLong(out, SaturateToInt(value));
    }
}

void Host_PreSpawn_f()
{
    sv_client_t& client = *host_client;
    if (client.spawned)
        return PrintFrom(client, "prespawn not valid -- already spawned\n");
    // Once a level, as at spawn: a player who repeats his prespawn, or connects again from his port and signs on anew,
    // would otherwise change his name, which goes to every other player, as often as he liked.
    if (!client.prespawn_answered && !client.greeted_again)
        client.next_name_change = 0;
    // A prespawn sent for the level before a restart may arrive after it, and the client sends another when it has the
    // new greeting: a second copy of the signon data would end its connection.
    if (!client.connection || std::exchange(client.prespawn_answered, true))
        return;
    SZ_Write(client.connection->message, sv.signon.bytes());
    WriteSignonStage(client.connection->message, 2);
    client.signonsend = signon_send_t::normal;
}

void Host_Spawn_f()
{
    sv_client_t& client = *host_client;
    if (client.spawned || client.spawn_received)
        return PrintFrom(client, "Spawn not valid -- already spawned\n");
    // One sent for the level before a change may come before the client has asked for this level's signon data (a
    // download holds that back): the player would be put in without the level's static entities and sounds, and his
    // prespawn then refused. He sends another spawn once he has the data.
    if (client.connection && !client.prespawn_answered)
        return PrintFrom(client, "spawn not valid -- signon data not yet sent\n");
    client.spawn_received = true;
    if (!client.greeted_again)
        client.next_name_change = 0;

    if (!sv.loadgame) {
        SV_PutClientInGame(client);
    } else if (prog->func.RestoreGame) {
        Con_DevPrint("Calling RestoreGame\n");
        SV_CallAs(client.edict(), prog->func.RestoreGame, "ZC function RestoreGame is missing");
    }
    if (!client.connection)
        return;

    sz_buffer_t& out = client.connection->message;
    MSG_WriteByte(out, svc_time);
    MSG_WriteFloat(out, static_cast<float>(sv.time));
    WriteScoreboard(out);
    WriteLightStyles(out);
    WriteLevelTotals(out);
    const vec3_t angles = sv.loadgame ? client.edict().lookangles() : client.edict().angles();
    SV_WriteSetAngle(out, {angles[PITCH], angles[YAW], 0});
    SV_WriteClientData(client, out);
    // The pause goes to the players in the game as it is given; one who joins later must be told of it too. A loaded
    // game's own pause ends without a word when the last player rejoins, and so is not told.
    if (sv.paused && !sv.loadgame) {
        MSG_WriteByte(out, svc_setpause);
        MSG_WriteByte(out, 1);
    }
    WriteSignonStage(out, 3);
}

void Host_Begin_f()
{
    sv_client_t& client = *host_client;
    if (!client.spawn_received && !client.spawned)
        return PrintFrom(client, "begin not valid -- not yet spawned\n");
    client.spawned = true;
    SV_UnpauseWhenAllRejoined();
}

} // namespace

void Host_InitSignonCommands()
{
    Host_AddCommands({
        {"prespawn", nullptr, Host_PreSpawn_f,
         "signon 1 (client acknowledges that server information has been received)"},
        {"spawn", nullptr, Host_Spawn_f,
         "signon 2 (client has sent player information, and is asking server to send scoreboard rankings)"},
        {"begin", nullptr, Host_Begin_f,
         "signon 3 (client asks server to start sending entities, and will go to signon 4 (playing) when the first "
         "entity update is received)"},
    });
}
