#include "core/console.h"
#include "core/system.h"
#include "server/builtins/builtins.h"
#include "server/builtins/table.h"
#include "server/server.h"
#include "vm/builtins/builtin.h"

#include <algorithm>

namespace {

enum client_type_t { CLIENT_DISCONNECTED, CLIENT_REAL, CLIENT_BOT, CLIENT_NONE };

enum custom_stat_kind_t { STAT_AS_STRING = 1, STAT_AS_INTEGER, STAT_AS_WORD = 8 };
constexpr int FIRST_CUSTOM_STAT = 32, STATS_PER_STRING = 4;

// A number that names no entity at all stops the program, as for any builtin that takes an entity.
int EntityArg(source_position_t at = source_position_t::here())
{
    return VM_ArgEdict(0, at).number;
}

bool IsPlayerEntity(int number)
{
    return number >= 1 && number <= sv_static.maxclients;
}

// Null unless the first argument is the entity of a slot in use.
sv_client_t* ClientArg(source_position_t at = source_position_t::here())
{
    return SV_ClientOfEntity(EntityArg(at));
}

void PackString(std::string_view text, std::span<int> stats)
{
    std::array<uint8_t, STATS_PER_STRING * 4> bytes{};
    std::copy_n(text.begin(), std::min(text.size(), bytes.size() - 1), bytes.begin());
    msg_reader_t words = MSG_BeginReading(bytes);
    for (int& stat : stats)
        stat = MSG_ReadLong(words);
}

} // namespace

// These stop the program for a number that names no entity at all, and warn of any other non-client.

// The text for the world is printed, and counts as print's does. A client's message takes no print that would not fit.
void VM_SV_sprint()
{
    VM_ExpectArgs(2, 8);
    const int entity = VM_ArgEdict(0).number;
    if (entity == 0) {
        const auto text = VM_VarString(1);
        VM_ChargeStatements(text.size() * VM_PRINTED_CHARACTER_STATEMENTS);
        Con_Print(text.view());
    } else if (sv_client_t* client = SV_ClientOfEntity(entity))
        SV_ClientPrint(*client, VM_VarString(1).view());
    else
        VM_Warning("tried to centerprint to a non-client\n");
}

// These count each byte they write to a client's message as a statement, about what writing it takes: a message that
// overflows is emptied, and a loop of them would go on writing 16 KB a call within every other limit.
void VM_SV_centerprint()
{
    VM_ExpectArgs(2, 8);
    const sv_client_t* client = SV_ClientOfEntity(VM_ArgEdict(0).number);
    if (!client)
        return VM_Warning("tried to centerprint to a non-client\n");
    if (client->connection) {
        const auto text = VM_VarString(1);
        VM_ChargeStatements(text.size());
        MSG_WriteByte(client->connection->message, svc_centerprint);
        MSG_WriteString(client->connection->message, text.view());
    }
}

void VM_SV_stuffcmd()
{
    VM_ExpectArgs(2, 8);
    if (sv_client_t* client = SV_ClientOfEntity(VM_ArgEdict(0).number)) {
        const auto text = VM_VarString(1);
        if (client->connection)
            VM_ChargeStatements(text.size());
        SV_ClientCommands(*client, text.view());
    } else
        VM_Warning("Can't stuffcmd to a non-client\n");
}

void VM_SV_clientcommand()
{
    VM_ExpectArgs(2);
    // The command may run the program, which may free the text.
    if (sv_client_t* client = ClientArg())
        SV_ExecuteClientCommand(*client, std::string(VM_ArgString(1)));
    else
        Con_Print("PF_clientcommand: entity is not a client\n");
}

// A statement for each slot it looks at, as bprint counts them: on a full server of 255 slots a loop of calls took 0.15
// microseconds each, and went on for a second and a half within the limit of jumps.
void VM_SV_spawnclient()
{
    VM_ExpectArgs(0);
    VM_AddCost(2);
    const auto free_slot = std::find_if(sv_static.clients.begin(), sv_static.clients.end(),
                                        [](const sv_client_t& client) { return !client.active; });
    VM_ChargeStatements(static_cast<size_t>(free_slot - sv_static.clients.begin()) + 1);
    if (free_slot == sv_static.clients.end())
        return VM_ReturnEdict({});
    VM_AddCost(100);
    SV_ConnectClient(*free_slot, nullptr);
    free_slot->connectcalled = true; // that is left to the program
    VM_ReturnEdict(free_slot->edict());
}

void VM_SV_dropclient()
{
    VM_ExpectArgs(1);
    if (sv_client_t* client = ClientArg())
        SV_DropClient(*client);
    else if (IsPlayerEntity(EntityArg()))
        VM_Warning("dropclient: that client slot is not connected\n");
    else
        VM_Warning("dropclient: not a client\n");
}

void VM_SV_clienttype()
{
    VM_ExpectArgs(1);
    client_type_t type = IsPlayerEntity(EntityArg()) ? CLIENT_DISCONNECTED : CLIENT_NONE;
    if (const sv_client_t* client = ClientArg())
        type = client->connection ? CLIENT_REAL : CLIENT_BOT;
    VM_ReturnFloat(static_cast<int>(type));
}

void VM_SV_setcolor()
{
    VM_ExpectArgs(2);
    sv_client_t* client = ClientArg();
    if (!client)
        return Con_Print("tried to setcolor a non-client\n");
    SV_SetClientColors(*client, VM_ArgInt(1));
    SV_AnnounceColors(*client);
}

void VM_SV_setspawnparms()
{
    VM_ExpectArgs(1);
    if (const sv_client_t* client = ClientArg())
        std::copy(client->spawnparms.begin(), client->spawnparms.end(), sv_globals.spawnparms().begin());
    else
        Con_Print("tried to setspawnparms on a non-client\n");
}

// This server publishes no keys.
void VM_SV_serverkey()
{
    VM_ExpectArgs(1);
    VM_ReturnString("");
}

void VM_SV_pause()
{
    sv.paused = VM_ArgInt(0) != 0;
    sv.pausedstart = sv.paused ? Sys_DoubleTime() : 0;
    MSG_WriteByte(sv.reliablebroadcast, svc_setpause);
    MSG_WriteByte(sv.reliablebroadcast, sv.paused);
}

void VM_SV_AddStat()
{
    VM_ExpectArgs(3);
    const int stat = VM_ArgInt(0);
    const auto kind = static_cast<uint8_t>(VM_ArgInt(1));
    if (stat < FIRST_CUSTOM_STAT)
        VM_Warning("PF_SV_AddStat: index may not be less than 32\n");
    else if (stat >= MAX_CL_STATS)
        VM_Warning("PF_SV_AddStat: index >= MAX_CL_STATS\n");
    else if (kind == STAT_AS_STRING && stat > MAX_CL_STATS - STATS_PER_STRING)
        VM_Warning("PF_SV_AddStat: index > (MAX_CL_STATS-4) with string\n");
    else
        sv.custom_stats[stat] = {kind, VM_ArgField<int32_t>(2).offset};
}

void VM_SV_FillCustomStats(sv_edict_t player, stat_values_t& stats)
{
    for (int stat = FIRST_CUSTOM_STAT; stat < MAX_CL_STATS; stat++) {
        const auto [kind, field] = sv.custom_stats[stat];
        if (kind == STAT_AS_STRING)
            PackString(PRVM_GetString((*player)[prvm_field_t<prvm_string_t>{field}]), {&stats[stat], STATS_PER_STRING});
        else if (kind == STAT_AS_INTEGER)
            stats[stat] = SaturateToInt((*player)[prvm_field_t<float>{field}]);
        else if (kind == STAT_AS_WORD)
            stats[stat] = player->words[field].integer;
    }
}
