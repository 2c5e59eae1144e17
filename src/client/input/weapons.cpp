// bestweapon: choosing the first weapon of a list that the player has, and has ammunition for.
#include "client/client.h"
#include "client/input/buttons.h"
#include "client/input/input.h"
#include "core/cmd.h"
#include "core/console.h"

#include <algorithm>

namespace {

// A table ties short weapon names to an impulse, the item bits that show possession and the
// ammunition needed. The bestweapon command looks up its arguments there in order and puts the
// first usable weapon's impulse into in_impulse, which the next completed move picks up. The table
// is filled by IN_ResetWeaponDefinitions or register_bestweapon, and its used slots stay together
// at the front, so a search may stop at the first free one.
constexpr size_t IN_BESTWEAPON_MAX = 32;
constexpr int KEEP = -1; // in place of a number: the slot's old one

struct weapon_definition_t {
    std::string name;
    int impulse = 0; // 0 marks the first free slot
    int item_bits = 0;
    int ammo_stat = 0;
    int min_ammo = 0;

    bool usable() const
    {
        // One matching item bit is enough, and a weapon without item bits is never usable. The
        // index is checked because register_bestweapon accepts any number.
        return (cl.stats[STAT_ITEMS] & item_bits) && IsValidIndex(ammo_stat, cl.stats) &&
               cl.stats[ammo_stat] >= min_ammo;
    }
};

std::array<weapon_definition_t, IN_BESTWEAPON_MAX> weapons;

void IN_DefineWeapon(const weapon_definition_t& weapon)
{
    // The impulse is the key, not the name: defining a known impulse again replaces its name too.
    const auto slot = std::find_if(weapons.begin(), weapons.end(),
                                   [&](const auto& old) { return old.impulse == 0 || old.impulse == weapon.impulse; });
    if (slot == weapons.end()) {
        Con_Print("no slot left for weapon definition; increase IN_BESTWEAPON_MAX\n");
        return;
    }
    // In a free slot the old values are 0, so KEEP for the item bits there leaves the weapon
    // unusable. Names are cut to 31 characters, and a longer argument to bestweapon won't match.
    const auto merged = [](int given, int old) { return given == KEEP ? old : given; };
    *slot = {weapon.name.substr(0, 31), weapon.impulse, merged(weapon.item_bits, slot->item_bits),
             merged(weapon.ammo_stat, slot->ammo_stat), merged(weapon.min_ammo, slot->min_ammo)};
}

void IN_Bestweapon_f()
{
    if (Cmd_Argc() < 2)
        Con_Print("bestweapon requires 1 or more parameters\n");
    // With every weapon held, no cells and 3 rockets, "8 7 6" passes over 8, which needs a cell,
    // and sets impulse 7. If nothing is usable, in_impulse keeps its value.
    for (int i = 1; i < Cmd_Argc(); i++) {
        const auto weapon = std::find_if(weapons.begin(), weapons.end(), [&](const auto& slot) {
            return slot.impulse == 0 || slot.name == Cmd_Argv(i);
        });
        if (weapon != weapons.end() && weapon->impulse != 0 && weapon->usable()) {
            in_impulse = weapon->impulse;
            return;
        }
    }
}

void IN_RegisterBestweapon_f()
{
    const auto number = [](int index) { return COM_ToInt(Cmd_Argv(index)); };
    const char* command = Cmd_Argv(0).c_str();

    // Argument 4, the active weapon code, has no bearing on the choice.
    if (Cmd_Argc() == 7)
        IN_DefineWeapon({std::string(Cmd_Argv(1)), number(2), number(3), number(5), number(6)});
    else if (Cmd_Argc() == 2 && Cmd_Argv(1) == "clear")
        weapons = {};
    else if (Cmd_Argc() == 2 && Cmd_Argv(1) == "zorva")
        IN_ResetWeaponDefinitions();
    else
        Con_Printf("Usage: %s weaponshortname impulse itemcode activeweaponcode ammostat ammomin; %s clear; %s zorva\n",
                   command, command, command);
}

} // namespace

void IN_ResetWeaponDefinitions()
{
    // The slots after these become free, which drops whatever a server registered. Some entries
    // share an item bit: 9, p and h all test 1 << 7, but h needs no cells.
    weapons = {{
        {"1", 1, 1 << 12, STAT_SHELLS, 0},
        {"2", 2, 1 << 0, STAT_SHELLS, 1},
        {"3", 3, 1 << 1, STAT_SHELLS, 1},
        {"4", 4, 1 << 2, STAT_NAILS, 1},
        {"5", 5, 1 << 3, STAT_NAILS, 1},
        {"6", 6, 1 << 4, STAT_ROCKETS, 1},
        {"7", 7, 1 << 5, STAT_ROCKETS, 1},
        {"8", 8, 1 << 6, STAT_CELLS, 1},
        {"9", 9, 1 << 7, STAT_CELLS, 1},
        {"p", 209, 1 << 7, STAT_CELLS, 1},
        {"w", 210, 1 << 23, STAT_CELLS, 1},
        {"l", 225, 1 << 23, STAT_CELLS, 1},
        {"h", 226, 1 << 7, STAT_CELLS, 0},
    }};
}

void IN_InitWeaponCommands()
{
    Cmd_AddCommand(
        "bestweapon", IN_Bestweapon_f,
        "send an impulse number to server to select the first usable weapon out of several (example: 8 7 6 5 "
        "4 3 2 1)");
    Cmd_AddCommand(
        "register_bestweapon", IN_RegisterBestweapon_f,
        "(for ZC usage only) change weapon parameters to be used by bestweapon; stuffcmd this in ClientConnect");
}
