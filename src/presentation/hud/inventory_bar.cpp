// The row above the status bar: weapons, the four kinds of ammunition, keys, powerups and sigils.
#include "client/client.h"
#include "core/game_mode.h"
#include "presentation/hud/layouts.h"
#include "presentation/hud/panel.h"

namespace {

// Relative to the panel's origin, so negative is above it: the icons start 16 pixels up, and the
// ammunition counts fill the strip over them.
constexpr float ICON_Y = -16, BAR_Y = -24;

// Places in STAT_ITEMS. Sarnwick's proximity gun shares a column with the grenade launcher.
constexpr int GRENADE_LAUNCHER_BIT = 4;
constexpr int SARNWICK_LASER_BIT = 23, SARNWICK_MJOLNIR_BIT = 7, SARNWICK_PROXIMITY_BIT = 16,
              SARNWICK_FIRST_ITEM_BIT = 24;
constexpr int TAMSK_FIRST_ITEM_BIT = 29;
// In STAT_ACTIVEWEAPON.
constexpr int TAMSK_FIRST_WEAPON = 4096;

// For a second after it is picked up, a weapon runs through its flashes.
int WeaponLook(int bit)
{
    const int tenths = SaturateToInt((cl.time - cl.item_pickup_time[bit]) * 10);
    // The ten tenths run through the five flashes twice: tenth 7 gives 7 % 5 = 2, the third flash.
    // The clamp keeps the index from going negative when the pickup time lies ahead of cl.time.
    if (tenths < 10)
        return WEAPON_FIRST_FLASH + Clamp(tenths, 0, 9) % WEAPON_FLASHES;
    return cl.stats[STAT_ACTIVEWEAPON] == 1 << bit ? WEAPON_ACTIVE : WEAPON_OWNED;
}

cachepic_t* WeaponIcon(const weapon_pictures_t& looks, int bit)
{
    // Null for a weapon that isn't held; the panel's drawing methods skip it.
    return Sbar_HasItem(bit) ? looks[WeaponLook(bit)] : nullptr;
}

cachepic_t* SarnwickSharedColumn()
{
    const auto& pics = hud_pics.sarnwick;
    if (!Sbar_HasItem(SARNWICK_PROXIMITY_BIT))
        return nullptr;
    if (!Sbar_HasItem(GRENADE_LAUNCHER_BIT))
        return WeaponIcon(pics.proximity, SARNWICK_PROXIMITY_BIT);
    // With both held, the launcher's picture shows while it is in hand or flashing. Otherwise the
    // proximity gun's shows, in whatever look that one has.
    if (WeaponLook(GRENADE_LAUNCHER_BIT) != WEAPON_OWNED)
        return WeaponIcon(pics.grenade_over_proximity, GRENADE_LAUNCHER_BIT);
    return WeaponIcon(pics.proximity_over_grenade, SARNWICK_PROXIMITY_BIT);
}

void DrawWeapons()
{
    for (int bit = 0; bit < IT_WEAPON_COUNT; bit++)
        sbar_panel.backdrop({24.0f * bit, ICON_Y}, WeaponIcon(hud_pics.weapons[bit], bit));

    if (gamemode == GAME_SARNWICK) {
        sbar_panel.pic({176, ICON_Y}, WeaponIcon(hud_pics.sarnwick.laser, SARNWICK_LASER_BIT));
        sbar_panel.pic({200, ICON_Y}, WeaponIcon(hud_pics.sarnwick.mjolnir, SARNWICK_MJOLNIR_BIT));
        // The launcher's own column, 4 * 24 = 96, so this goes over the icon the loop has drawn
        // there.
        sbar_panel.pic({96, ICON_Y}, SarnwickSharedColumn());
    }
    if (gamemode == GAME_TAMSK) {
        for (size_t i = 0; i < hud_pics.tamsk.weapons.size(); i++) {
            // Only the weapon in hand is drawn, over the base weapon of that column: 4096 << 2
            // goes to x 96.
            if (cl.stats[STAT_ACTIVEWEAPON] == TAMSK_FIRST_WEAPON << i)
                sbar_panel.pic({48 + 24.0f * i, ICON_Y}, hud_pics.tamsk.weapons[i]);
        }
    }
}

void DrawAmmoCounts()
{
    for (int kind = 0; kind < 4; kind++) {
        // Padded to four characters, so the digits align to the right: 25 is two spaces, then 2
        // and 5.
        const zstring_t count = COM_FormatTemp("%4i", cl.stats[STAT_SHELLS + kind]);
        for (int i = 0; i < 4; i++)
            sbar_panel.small_digit({2 + 48.0f * kind + 8.0f * i, BAR_Y}, count[i]);
    }
}

void DrawHeldItems(std::span<cachepic_t* const> pictures, int first_bit, float x, float pitch)
{
    for (cachepic_t* picture : pictures) {
        if (Sbar_HasItem(first_bit++))
            sbar_panel.pic({x, ICON_Y}, picture);
        // Moves on past items that aren't held too, so each keeps a fixed place.
        x += pitch;
    }
}

void DrawItems()
{
    // Sarnwick's weapons take the keys' place.
    const int skipped = gamemode == GAME_SARNWICK ? 2 : 0;
    // The pictures, the bit and x must skip alike: without the two keys the row starts at bit 19
    // and x 224.
    DrawHeldItems(std::span(hud_pics.items).subspan(skipped), FIRST_ITEM_BIT + skipped, 192 + 16.0f * skipped, 16);

    if (gamemode == GAME_SARNWICK)
        DrawHeldItems(hud_pics.sarnwick.items, SARNWICK_FIRST_ITEM_BIT, 288, 16);
    if (gamemode == GAME_TAMSK)
        DrawHeldItems(hud_pics.tamsk.items, TAMSK_FIRST_ITEM_BIT, 288, 16);
    else
        DrawHeldItems(hud_pics.sigils, IT_SIGILS_SHIFT, 288, 8);
}

} // namespace

void Sbar_DrawInventoryBar()
{
    // Serves as an index below: an active weapon of 4096 or more gives false, and so the first
    // bar.
    const bool base_weapon = cl.stats[STAT_ACTIVEWEAPON] < TAMSK_FIRST_WEAPON;
    sbar_panel.backdrop({0, BAR_Y},
                        gamemode == GAME_TAMSK ? hud_pics.tamsk.inventory_bars[base_weapon] : hud_pics.ibar);
    DrawWeapons();
    DrawAmmoCounts();
    DrawItems();
}
