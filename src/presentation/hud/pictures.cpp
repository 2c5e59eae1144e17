/*
 * Fills hud_pics with the pictures the running game's HUD draws from. Sbar_Start clears the whole
 * set, loads the four pictures common to all games and then picks at most one group by game mode
 * or trait. The helpers build file names from stems and numbers, so the order in each list has to
 * match the bits, enum values or struct members it is indexed by.
 */
#include "presentation/hud/pictures.h"

#include "core/game_mode.h"
#include "render/draw/picture.h"

hud_pictures_t hud_pics;

namespace {

// Kept from one start of the renderer to the next.
cachepic_t* Pic(std::string_view name)
{
    game_path_t path("gfx/");
    path += name;
    return Draw_CachePic(path.view(), PIC_KEEP);
}

// The number of names sets the size of the array, so a list that doesn't fit its field fails to
// compile.
template <typename... Names>
auto Pics(Names... names)
{
    return std::array{Pic(names)...};
}

// The number goes up with each picture: three of them from "sb_armor" and 1 are sb_armor1 to
// sb_armor3.
void LoadNumbered(std::span<cachepic_t*> pictures, const char* stem, int first = 0)
{
    for (cachepic_t*& picture : pictures)
        picture = Pic(COM_FormatTemp("%s%i", stem, first++));
}

digit_pictures_t Digits(const char* stem, bool with_minus = true)
{
    digit_pictures_t digits{};
    // Only the ten places before DIGIT_MINUS are numbered. Without a minus the last one stays
    // null, and the panel leaves a gap for it.
    LoadNumbered(std::span(digits).first(DIGIT_MINUS), stem);
    if (with_minus)
        digits[DIGIT_MINUS] = Pic(COM_FormatTemp("%sminus", stem));
    return digits;
}

weapon_pictures_t Weapon(const char* name)
{
    // In the order of weapon_look_t, with the flashes still null until the loop fills them. For
    // "shotgun" that is inv_shotgun, inv2_shotgun, then inva1_shotgun to inva5_shotgun at places 2
    // to 6.
    weapon_pictures_t looks{Pic(COM_FormatTemp("inv_%s", name)), Pic(COM_FormatTemp("inv2_%s", name))};
    for (int flash = 0; flash < WEAPON_FLASHES; flash++)
        looks[WEAPON_FIRST_FLASH + flash] = Pic(COM_FormatTemp("inva%i_%s", flash + 1, name));
    return looks;
}

// Shared by the base game and the compact HUD.
void LoadSupplies()
{
    hud_pics.disc = Pic("disc");
    hud_pics.ammo = Pics("sb_shells", "sb_nails", "sb_rocket", "sb_cells");
    LoadNumbered(hud_pics.armor, "sb_armor", 1);
}

void LoadBaseGame()
{
    hud_pictures_t& pics = hud_pics;
    LoadSupplies();
    pics.digits = Digits("num_");
    pics.red_digits = Digits("anum_");
    pics.colon = Pic("num_colon");
    pics.slash = Pic("num_slash");
    pics.sbar = Pic("sbar");
    pics.ibar = Pic("ibar");
    pics.scorebar = Pic("scorebar");
    // The place in the list is also the weapon's bit in STAT_ITEMS and its column in the inventory
    // bar, so the order can't change by itself.
    pics.weapons = {Weapon("shotgun"), Weapon("sshotgun"), Weapon("nailgun"), Weapon("snailgun"),
                    Weapon("rlaunch"), Weapon("srlaunch"), Weapon("lightng")};
    // In the order of the bits from FIRST_ITEM_BIT on. The keys must stay first, as the inventory
    // bar leaves out the first two for Sarnwick.
    pics.items = Pics("sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad");
    LoadNumbered(pics.sigils, "sb_sigil", 1);
    // The file numbers run backwards, so that the index rises with health.
    pics.faces = Pics("face5", "face4", "face3", "face2", "face1");
    pics.pain_faces = Pics("face_p5", "face_p4", "face_p3", "face_p2", "face_p1");
    pics.face_invisible = Pic("face_invis");
    pics.face_invulnerable = Pic("face_invul2");
    pics.face_invisible_invulnerable = Pic("face_inv2");
    pics.face_quad = Pic("face_quad");

    // Set by position, so the order must be that of the struct's members; the middle two differ
    // only in which weapon lies on top.
    if (gamemode == GAME_SARNWICK)
        pics.sarnwick = {Weapon("laser"),     Weapon("mjolnir"), Weapon("gren_prox"),
                         Weapon("prox_gren"), Weapon("prox"),    Pics("sb_wsuit", "sb_eshld")};
    if (gamemode == GAME_TAMSK) {
        pics.tamsk = {
            .inventory_bars = Pics("r_invbar1", "r_invbar2"),
            .weapons = Pics("r_lava", "r_superlava", "r_gren", "r_multirock", "r_plasma"),
            .items = Pics("r_shield1", "r_agrav1"),
            .ammo = Pics("r_ammolava", "r_ammomulti", "r_ammoplasma"),
            .team_border = Pic("r_teambord"),
        };
    }
}

void LoadCompact()
{
    LoadSupplies();
    hud_pics.digits = Digits("num_", false);
    hud_pics.health = Pic("hud_health");
}

void LoadVaelix()
{
    hud_pictures_t& pics = hud_pics;
    pics.digits = Digits("num_");
    pics.colon = Pic("num_colon");
    pics.sbar = Pic("sbar");
    pics.scorebar = Pic("scorebar");
    pics.health = Pic("sb_health");
    pics.ammo = Pics("sb_shells", "sb_bullets", "sb_rocket", "sb_cells");
    // Only the first place is set; the other two become null.
    pics.armor = {Pic("sb_armor")};
    LoadNumbered(pics.vaelix.weapons, "inv_weapon");
    pics.vaelix.red_flag = Pics("sb_flag_red_taken", "sb_flag_red_lost", "sb_flag_red_carrying");
    pics.vaelix.blue_flag = Pics("sb_flag_blue_taken", "sb_flag_blue_lost", "sb_flag_blue_carrying");
    pics.vaelix.key_carrying = Pic("sb_key_carrying");
    pics.vaelix.minimal_bar = Pic("sbar_minimal");
    pics.vaelix.overlay = Pic("sbar_overlay");
}

} // namespace

void Sbar_Start()
{
    // Assigning the whole struct sets each picture not named here to null, so nothing stays behind
    // from a game that ran before. The loaders must therefore come after it.
    hud_pics = {.ranking = Pic("ranking"), .complete = Pic("complete"), .inter = Pic("inter"), .finale = Pic("finale")};
    if (gamemode == GAME_VAELIX)
        LoadVaelix();
    else if (gamemode == GAME_TESSARK)
        hud_pics.tessark = {Pic("hud/crosshair_center"), Pic("hud/crosshair_left1"), Pic("hud/crosshair_left2"),
                            Pic("hud/crosshair_right")};
    else if (Game_Has(GAMETRAIT_COMPACT_HUD))
        LoadCompact();
    else if (!Game_Has(GAMETRAIT_NO_HUD))
        LoadBaseGame();
}
