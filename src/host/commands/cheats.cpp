// The commands that sv_cheats allows.
#include "core/game_mode.h"
#include "host/commands/commands.h"
#include "server/frame.h"
#include "server/server.h"

namespace {

// The player's own: a server he visits could otherwise open the cheat commands to every guest of his later games.
cvar_t sv_cheats{CVAR_PLAYERS_OWN, "sv_cheats", "0", "enables cheat commands in any game, and cheat impulses in kvmod"};

// The value that IfAllowed checks. It changes only in Host_LatchCheats, so setting sv_cheats in
// the middle of a level has no effect until the next level starts, whether it turns cheats on or
// off.
bool host_allowcheats;

// Wraps a cheat in a handler without arguments, as the command table needs, and supplies the
// player from host_client. A cheat registered without this wrapper would skip the check.
template <void (*Cheat)(sv_edict_t player)>
void IfAllowed()
{
    if (host_allowcheats)
        Cheat(host_client->edict());
    else
        Host_Answer("No cheats allowed, use sv_cheats 1 and restart level to enable.\n");
}

void ToggleFlag(sv_edict_t player, int flag, const char* name)
{
    const bool on = !player.has_flag(flag);
    player.set_flag(flag, on);
    Host_Answer("%s %s\n", name, on ? "ON" : "OFF");
}

bool ToggleMovetype(sv_edict_t player, int movetype, const char* name)
{
    // The movetype is a float field, so it is compared as an integer. Turning a mode off always
    // gives MOVETYPE_WALK, not the earlier movetype; asking for fly during noclip switches
    // straight to fly.
    const bool on = SaturateToInt(player.movetype()) != movetype;
    player.movetype() = static_cast<float>(on ? movetype : MOVETYPE_WALK);
    Host_Answer("%s %s\n", name, on ? "ON" : "OFF");
    return on;
}

void Host_God_f(sv_edict_t player)
{
    ToggleFlag(player, FL_GODMODE, "godmode");
}

void Host_Notarget_f(sv_edict_t player)
{
    ToggleFlag(player, FL_NOTARGET, "notarget");
}

void Host_Noclip_f(sv_edict_t player)
{
    host_noclip_active = ToggleMovetype(player, MOVETYPE_NOCLIP, "noclip");
}

void Host_Fly_f(sv_edict_t player)
{
    ToggleMovetype(player, MOVETYPE_FLY, "flymode");
}

// Expects an item that starts with a digit. Digits from 2 up count from bit 0: "2" gives 1, "6"
// gives 1 << 4 and "9" gives 1 << 7, while "0" and "1" give no bit. GAME_SARNWICK places "6a", "9"
// and "0" elsewhere, so these must be tested before the general rule.
int WeaponBit(std::string_view item)
{
    if (gamemode == GAME_SARNWICK) {
        if (item.starts_with("6a"))
            return 1 << 16;
        if (item[0] == '9')
            return 1 << 23;
        if (item[0] == '0')
            return 1 << 7;
    }
    return item[0] >= '2' ? 1 << (item[0] - '2') : 0;
}

// One game has two kinds of most ammunition, each in a field of its own. The usual field shows the kind that the
// weapon in hand fires: the second for weapons above this.
constexpr float LAST_PLAIN_WEAPON = 64;

void GiveAmmo(sv_edict_t player, char letter, float amount)
{
    // Weapon bit 64 is what "8" gives in WeaponBit; a higher activeweapon value selects the second
    // kind.
    const bool plain_weapon = player.activeweapon() <= LAST_PLAIN_WEAPON;
    const struct {
        char letter;
        float& shown;
        float& own_field;
        bool second_kind;
    } kinds[] = {
        {'s', player.shellcount(), player.ammo_shells1(), false},
        {'n', player.nailcount(), player.ammo_nails1(), false},
        {'l', player.nailcount(), player.ammo_lava_nails(), true},
        {'r', player.rocketcount(), player.ammo_rockets1(), false},
        {'m', player.rocketcount(), player.ammo_multi_rockets(), true},
        {'c', player.cellcount(), player.ammo_cells1(), false},
        {'p', player.cellcount(), player.ammo_plasma(), true},
    };
    for (const auto& kind : kinds) {
        if (kind.letter != letter)
            continue;
        const bool two_kinds = gamemode == GAME_TAMSK;
        if (two_kinds)
            kind.own_field = amount;
        // In GAME_TAMSK with weapon 32 in hand, 'n' sets both its own field and nailcount, while
        // 'l' sets only its own; with weapon 128 it is the reverse. Shells have one kind and
        // always show. In other games 'l', 'm' and 'p' change nothing.
        if (two_kinds && letter != 's' ? kind.second_kind != plain_weapon : !kind.second_kind)
            kind.shown = amount;
    }
}

void Host_Give_f(sv_edict_t player)
{
    const zstring_t item = Cmd_Argv(1);
    const auto amount = static_cast<float>(COM_ToInt(Cmd_Argv(2)));
    // Weapons are added to the bits already held, and the amount is ignored for them.
    if (IsDigit(CharAt(item, 0)))
        player.itembits() = static_cast<float>(SaturateToInt(player.itembits()) | WeaponBit(item));
    else if (item.starts_with('h'))
        player.hitpoints() = amount;
    else
        GiveAmmo(player, CharAt(item, 0), amount);
}

} // namespace

void Host_LatchCheats()
{
    // Host_StartLevel calls this once the level is known to exist and before SpawnServer.
    host_allowcheats = sv_cheats.integer != 0;
}

void Host_InitCheatCommands()
{
    Cvar_RegisterVariable(sv_cheats);
    // With no console handler, a cheat typed at the console goes to the server and comes back as a
    // player's command, so host_client is the player who asked.
    Host_AddCommands({
        {"god", nullptr, IfAllowed<Host_God_f>, "god mode (invulnerability)"},
        {"notarget", nullptr, IfAllowed<Host_Notarget_f>, "notarget mode (monsters do not see you)"},
        {"fly", nullptr, IfAllowed<Host_Fly_f>, "fly mode (flight)"},
        {"noclip", nullptr, IfAllowed<Host_Noclip_f>, "noclip mode (flight without collisions, move through walls)"},
        {"give", nullptr, IfAllowed<Host_Give_f>, "alter inventory"},
    });
}
