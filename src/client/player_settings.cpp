/*
 * Turns the player's console commands into cvar changes, and cvar changes into user information
 * for the server. Most commands only write a cvar; CL_PlayerSettingChanged then picks the route by
 * which the new value goes out through CL_SetInfo. `setinfo` and `fullinfo` skip the cvars and
 * call CL_SetInfo directly, while CL_PModel_f forwards its own command. A name, model or skin that
 * is refused goes back to the last accepted value, with `correcting_look` keeping that step from
 * being sent again.
 */
#include "client/player_settings.h"

#include "client/client.h"
#include "client/connection.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "core/text/info_string.h"
#include "core/text/utf8.h"

#include <algorithm>

namespace {
// CVAR_USERINFO is left out: the names of these cvars are not the keys that the server knows, so
// CL_PlayerSettingChanged translates them in branches of their own.
constexpr uint32_t STORED = CVAR_SAVE | CVAR_NZUSERINFOHACK;
}

cvar_t cl_name{STORED, "_cl_name", "player", "internal storage cvar for current player name (changed by name command)"};
cvar_t cl_color{STORED, "_cl_color", "0", "internal storage cvar for current player colors (changed by color command)"};
cvar_t cl_rate{STORED, "_cl_rate", "20000", "internal storage cvar for current rate (changed by rate command)"};
cvar_t cl_pmodel{STORED, "_cl_pmodel", "0",
                 "internal storage cvar for current player model number in morvena (changed by pmodel command)"};
cvar_t cl_playermodel{STORED, "_cl_playermodel", "",
                      "internal storage cvar for current player model in Vaelix (changed by playermodel command)"};
cvar_t cl_playerskin{STORED, "_cl_playerskin", "",
                     "internal storage cvar for current player skin in Vaelix (changed by playerskin command)"};

namespace {

// These three carry CVAR_USERINFO, so their cvar names serve as the keys and they need no command
// here.
cvar_t cl_team{CVAR_SAVE | CVAR_USERINFO, "team", "none", "ZW team (4 character limit, example: blue)"};
cvar_t cl_skin{CVAR_SAVE | CVAR_USERINFO, "skin", "", "ZW player skin name (example: base)"};
cvar_t cl_noaim{CVAR_SAVE | CVAR_USERINFO, "noaim", "1", "ZW option to disable vertical autoaim"};

// In bytes, not characters: CL_Name_f compares it with the size of the string.
constexpr int MAX_NAME_LENGTH = 63;
constexpr int LOWEST_RATE = 1000;
constexpr int KEEP_COLOR = -1;

int TopColor()
{
    // Both colours share one number, the top in the upper four bits and the bottom in the lower:
    // 77 is 4 * 16 + 13, so top 4 and bottom 13.
    return cl_color.integer >> 4 & 15;
}

int BottomColor()
{
    return cl_color.integer & 15;
}

void Host_SetPlayerColor(int top, int bottom)
{
    // A negative half keeps its present colour, and a larger one wraps to 0..15, so 18 becomes 2.
    // With a bottom of 13, a top of 4 and KEEP_COLOR give 4 << 4 | 13 = 77. One write for both
    // halves means one change to report.
    const int colors = (top < 0 ? TopColor() : top & 15) << 4 | (bottom < 0 ? BottomColor() : bottom & 15);
    Cvar_SetValueQuick(cl_color, static_cast<float>(colors));
}

void Host_TopColor_f()
{
    if (Cmd_Argc() == 1)
        Con_Printf("\"topcolor\" is \"%i\"\ntopcolor <0-15>\n", TopColor());
    else
        Host_SetPlayerColor(COM_ToInt(Cmd_Argv(1)), KEEP_COLOR);
}

void Host_BottomColor_f()
{
    if (Cmd_Argc() == 1)
        Con_Printf("\"bottomcolor\" is \"%i\"\nbottomcolor <0-15>\n", BottomColor());
    else
        Host_SetPlayerColor(KEEP_COLOR, COM_ToInt(Cmd_Argv(1)));
}

void ShowOrSetLook(const char* command, cvar_t& var)
{
    if (Cmd_Argc() == 1)
        Con_Printf("\"%s\" is \"%s\"\n", command, var.string.c_str());
    else
        Cvar_SetQuick(var, game_path_t(Cmd_ArgumentText()));
}

void Host_SetInfo_f()
{
    if (Cmd_Argc() == 1)
        InfoString_Print(cl_static.userinfo);
    else if (Cmd_Argc() == 3)
        CL_SetInfo(Cmd_Argv(1), Cmd_Argv(2));
    else
        Con_Print("usage: setinfo [ <key> <value> ]\n");
}

void Host_FullInfo_f()
{
    // The whole string must come as one argument, so one with spaces needs quotes.
    if (Cmd_Argc() != 2)
        return Con_Print("fullinfo <complete info string>\n");

    std::string_view info = Cmd_Argv(1);
    // Drops one leading backslash and takes the text up to the next, which stays for the following
    // call. From \name\bob the first call takes "name" and leaves \bob; the second takes "bob" and
    // leaves nothing.
    const auto take_field = [&] {
        info.remove_prefix(info.starts_with('\\'));
        std::string field(info.substr(0, info.find('\\')));
        info.remove_prefix(field.size());
        return field;
    };
    // A single backslash left at the end counts as the end, not as a key without a value.
    while (!info.empty() && info != "\\") {
        // Taken in a statement of its own, since the order in which the arguments of one call are
        // evaluated is not fixed and key and value could change places.
        const std::string key = take_field();
        // The pairs before this one have already been set and stay so.
        if (info.empty())
            return Con_Print("MISSING VALUE\n");
        CL_SetInfo(key, take_field());
    }
}

// A name, model or skin that the user information refuses, as one with a double quote, is taken back: the setting
// would otherwise say what this server was never told, and tell it the next server at its sign-on.
struct look_setting_t {
    cvar_t& var;
    std::optional<std::string> accepted; // the default until a value is
};

look_setting_t looks[] = {{cl_name}, {cl_playermodel}, {cl_playerskin}};
// True while SendLook puts a value back; CL_PlayerSettingChanged does nothing meanwhile.
bool correcting_look = false;

// Compares addresses, so only the very cvars in `looks` match; null for the others.
look_setting_t* FindLook(const cvar_t& var)
{
    for (look_setting_t& look : looks) {
        if (&look.var == &var)
            return &look;
    }
    return nullptr;
}

void SendLook(look_setting_t& look)
{
    // The key is the cvar's name without its prefix: "_cl_name" is sent as "name".
    if (CL_SetInfo(look.var.name.tail(std::strlen("_cl_")), look.var.string)) {
        look.accepted = look.var.string;
        return;
    }
    // Must stand before Cvar_Correct, and lasts to the end of the function.
    const scoped_value_t correcting(correcting_look, true);
    Cvar_Correct(look.var, look.accepted.value_or(std::string(look.var.default_string)));
}

void SendColors()
{
    CL_SetInfo("topcolor", std::to_string(TopColor()));
    CL_SetInfo("bottomcolor", std::to_string(BottomColor()));
    // ZW has the colours from the two keys above; the other protocols are sent a command as well.
    if (cl_static.protocol != PROTOCOL_ZW)
        CL_SendCommand("color %i %i", TopColor(), BottomColor());
}

} // namespace

void CL_Name_f()
{
    const std::string name = Cmd_ArgumentText();
    if (Cmd_Argc() > 1) {
        // Cut between whole characters: the server hands the name on to every player as it is.
        Cvar_SetQuick(cl_name, name.substr(0, UTF8_WholeCharsLength(name, MAX_NAME_LENGTH)));
        // A name that fits is set without a word. A longer one goes on to the warning and then, as
        // with no argument, to the line that shows the name now held.
        if (name.size() <= MAX_NAME_LENGTH)
            return;
        Con_Printf("Your name is longer than %i chars! It has been truncated.\n", MAX_NAME_LENGTH);
    }
    Con_Printf("name: %s\n", cl_name.string.c_str());
}

void CL_Color_f()
{
    // One number sets both halves: "color 4" gives 4 and 4, "color 4 13" gives 4 and 13.
    if (Cmd_Argc() == 1)
        Con_Printf("\"color\" is \"%i %i\"\ncolor <0-15> [0-15]\n", TopColor(), BottomColor());
    else
        Host_SetPlayerColor(COM_ToInt(Cmd_Argv(1)), COM_ToInt(Cmd_Argv(Cmd_Argc() == 2 ? 1 : 2)));
}

void CL_Rate_f()
{
    // Rates below LOWEST_RATE are raised to it: "rate 500" stores 1000.
    if (Cmd_Argc() != 2)
        Con_Printf("\"rate\" is \"%i\"\nrate <bytespersecond>\n", cl_rate.integer);
    else
        Cvar_SetQuick(cl_rate, std::to_string(std::max(COM_ToInt(Cmd_Argv(1)), LOWEST_RATE)));
}

void CL_Playermodel_f()
{
    ShowOrSetLook("playermodel", cl_playermodel);
}

void CL_Playerskin_f()
{
    ShowOrSetLook("playerskin", cl_playerskin);
}

void CL_PModel_f()
{
    if (Cmd_Argc() == 1)
        return ShowOrSetLook("pmodel", cl_pmodel);
    const int model = COM_ToInt(Cmd_Argv(1));
    // The number already held is neither stored nor forwarded again.
    if (model == cl_pmodel.integer)
        return;
    Cvar_SetQuick(cl_pmodel, std::to_string(model));
    // CL_PlayerSettingChanged has no branch for this cvar, so the command itself carries the
    // change to the server.
    if (cl_static.state == ca_connected)
        Cmd_ForwardToServer_f();
}

void CL_PlayerSettingChanged(cvar_t& var)
{
    // The connection belongs to the main thread.
    if (host_dedicated || !Thread_IsMain() || correcting_look)
        return;
    // The flag is tested first, as such a cvar goes out under its own name. The rest are told
    // apart by address, and a cvar that matches nothing is ignored.
    if (var.flags & CVAR_USERINFO)
        CL_SetInfo(var.name, var.string);
    else if (&var == &cl_color)
        SendColors();
    else if (&var == &cl_rate)
        CL_SetInfo("rate", std::to_string(var.integer));
    else if (look_setting_t* look = FindLook(var))
        SendLook(*look);
}

void CL_PlayerSettings_Init()
{
    // Keys and values take turns, each after a backslash, in the form that Host_FullInfo_f reads.
    cl_static.userinfo =
        "\\name\\player\\team\\none\\topcolor\\0\\bottomcolor\\0\\rate\\10000\\msg\\1\\noaim\\1\\*ver\\kv";
    Cvar_RegisterVariables(
        {&cl_name, &cl_color, &cl_rate, &cl_playermodel, &cl_playerskin, &cl_team, &cl_skin, &cl_noaim});
    if (gamemode == GAME_MORVENA)
        Cvar_RegisterVariable(cl_pmodel);

    Cmd_AddCommand("topcolor", Host_TopColor_f, "ZW command to set top color without changing bottom color");
    Cmd_AddCommand("bottomcolor", Host_BottomColor_f, "ZW command to set bottom color without changing top color");
    Cmd_AddCommand("setinfo", Host_SetInfo_f, "modifies your userinfo");
    Cmd_AddCommand("fullinfo", Host_FullInfo_f, "allows client to modify their userinfo");
}
