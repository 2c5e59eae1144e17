// What a player may change about themselves on the server.
#include "client/player_settings.h"
#include "core/console.h"
#include "core/game_mode.h"
#include "core/text/color_codes.h"
#include "core/text/utf8.h"
#include "host/commands/commands.h"
#include "net/protocol/opcodes.h"
#include "server/server.h"

#include <algorithm>

namespace {

constexpr double NAME_CHANGE_INTERVAL = 5;

bool EndsInColor(std::string_view text)
{
    bool colored = false;
    while (!text.empty()) {
        const color_code_t code = COM_ParseColorCode(text);
        if (code.kind == color_code_t::kind_t::indexed)
            colored = code.index != COLOR_DEFAULT;
        else if (code.kind == color_code_t::kind_t::rgb)
            colored = true;
        text.remove_prefix(std::max<size_t>(code.length, 1));
    }
    return colored;
}

// A name must not pass for chat at the start of a line, nor colour what follows it. One too long loses whole
// characters, as a chat line does, since it goes to every player.
player_name_t CleanName(std::string_view wanted)
{
    player_name_t name(wanted.starts_with(CON_CHAT_CODE) || wanted.starts_with(CON_HIGHLIGHT_CODE) ? "^7" : "");
    name += wanted.substr(0, UTF8_WholeCharsLength(wanted, name.room()));
    if (!UTF8_StringLengthNoColors(name).valid && !name.append("^"))
        name.truncate(name.size() - 1);
    if (EndsInColor(name) && name.room() >= 2)
        name += "^7";
    return name;
}

void Host_Name_f()
{
    sv_client_t& client = *host_client;
    if (Cmd_Argc() < 2)
        return;
    // A client sends its name again on each level; that is no change, and no cause for complaint.
    if (const player_name_t name = CleanName(Cmd_ArgumentText()); name != client.name) {
        if (host_realtime < client.next_name_change)
            return Host_Answer("You can't change name more than once every 5 seconds!\n");
        client.next_name_change = host_realtime + NAME_CHANGE_INTERVAL;
        client.name = name;
    }
    client.edict().playername() = PRVM_SetEngineString(client.name.c_str());
    SV_AnnounceName(client);
}

void Host_Color_f()
{
    sv_client_t& client = *host_client;
    if (Cmd_Argc() < 2)
        return;
    const int top = COM_ToInt(Cmd_Argv(1));
    const int bottom = Cmd_Argc() > 2 ? COM_ToInt(Cmd_Argv(2)) : top;
    // A negative half stays as it is.
    const int colors = ((top < 0 ? client.colors >> 4 : top) & 15) << 4 | ((bottom < 0 ? client.colors : bottom) & 15);

    if (prog->func.SV_ChangeTeam) {
        // A line of the log and the terminal, whatever developer is, and a player may send any number of these.
        if (SV_MayPrintFromClient(client))
            Con_DevPrint("Calling SV_ChangeTeam\n");
        return SV_CallAs(client.edict(), prog->func.SV_ChangeTeam, "ZC function SV_ChangeTeam is missing", colors);
    }
    // The tick announces them with the rest of the scoreboard, once however often they changed since: a client's
    // commands come in any number, and an announcement of each would overflow the other players' connections.
    SV_SetClientColors(client, colors);
}

void Host_Rate_f()
{
    if (Cmd_Argc() == 2)
        host_client->rate = COM_ToInt(Cmd_Argv(1));
}

void SetLookText(game_path_t& text, prvm_string_t& field)
{
    if (Cmd_Argc() < 2)
        return;
    text = Cmd_ArgumentText();
    field = PRVM_SetEngineString(text.c_str());
}

void Host_Playermodel_f()
{
    SetLookText(host_client->playermodel, host_client->edict().playermodel());
}

void Host_Playerskin_f()
{
    SetLookText(host_client->playerskin, host_client->edict().playerskin());
}

void Host_PModel_f()
{
    if (Cmd_Argc() > 1)
        host_client->edict().pmodel() = static_cast<float>(COM_ToInt(Cmd_Argv(1)));
}

void Host_Kill_f()
{
    const sv_edict_t player = host_client->edict();
    // A program without ClientKill has no suicide: calling it would be an error of the program, which ends the level
    // for every player, and any player may send this.
    if (player.hitpoints() <= 0)
        Host_Answer("Can't suicide -- already dead!\n");
    else if (prog->func.ClientKill)
        SV_CallAs(player, prog->func.ClientKill, "ZC function ClientKill is missing");
}

void Host_Pause_f()
{
    if (!pausable)
        return Host_Answer("Pause not allowed.\n");
    // Each pause is a line on every player's screen and the server's console: one player may not fill them.
    if (!SV_MayPrintFromClient(*host_client))
        return Host_Answer("You can't pause or unpause the game so often.\n");
    sv.paused = !sv.paused;
    sv.pausedstart = 0;
    SV_BroadcastPrintf("%s %spaused the game\n", SV_NameOnOneLine(host_client->name.view()).c_str(),
                       sv.paused ? "" : "un");
    MSG_WriteByte(sv.reliablebroadcast, svc_setpause);
    MSG_WriteByte(sv.reliablebroadcast, sv.paused);
}

} // namespace

void Host_InitPlayerCommands()
{
    Host_AddCommands({
        {"name", CL_Name_f, Host_Name_f, "change your player name"},
        {"color", CL_Color_f, Host_Color_f, "change your player shirt and pants colors"},
        {"rate", CL_Rate_f, Host_Rate_f, "change your network connection speed"},
        {"playermodel", CL_Playermodel_f, Host_Playermodel_f, "change your player model"},
        {"playerskin", CL_Playerskin_f, Host_Playerskin_f, "change your player skin number"},
        {"kill", nullptr, Host_Kill_f, "die instantly"},
        {"pause", nullptr, Host_Pause_f, "pause the game (if the server allows pausing)"},
    });
    if (gamemode == GAME_MORVENA)
        Host_AddCommands(
            {{"pmodel", CL_PModel_f, Host_PModel_f, "change your player model choice (Morvena specific)"}});
}
