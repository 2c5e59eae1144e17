// The pictures of the engine's HUDs. What the running game has no use for stays null.
#pragma once

#include <array>
#include <cstddef>

struct cachepic_t;

template <size_t Count>
using picture_list_t = std::array<cachepic_t*, Count>;

inline constexpr int DIGIT_MINUS = 10;
using digit_pictures_t = picture_list_t<11>;

// At rest, in hand, and the flashes of a weapon just picked up.
enum weapon_look_t { WEAPON_OWNED, WEAPON_ACTIVE, WEAPON_FIRST_FLASH };
inline constexpr int WEAPON_FLASHES = 5;
using weapon_pictures_t = picture_list_t<WEAPON_FIRST_FLASH + WEAPON_FLASHES>;

struct hud_pictures_t {
    cachepic_t *ranking, *complete, *inter, *finale;

    digit_pictures_t digits, red_digits;
    cachepic_t *colon, *slash;

    cachepic_t *sbar, *ibar, *scorebar, *disc, *health;
    std::array<weapon_pictures_t, 7> weapons;
    picture_list_t<4> ammo;
    picture_list_t<3> armor;
    picture_list_t<6> items; // the two keys, then the powerups
    picture_list_t<4> sigils;
    picture_list_t<5> faces, pain_faces; // from near death up
    cachepic_t *face_invisible, *face_invulnerable, *face_invisible_invulnerable, *face_quad;

    struct {
        weapon_pictures_t laser, mjolnir, grenade_over_proximity, proximity_over_grenade, proximity;
        picture_list_t<2> items;
    } sarnwick;

    struct {
        picture_list_t<2> inventory_bars; // with one of its own weapons in hand, and without
        picture_list_t<5> weapons;
        picture_list_t<2> items;
        picture_list_t<3> ammo;
        cachepic_t* team_border;
    } tamsk;

    struct {
        picture_list_t<9> weapons;
        picture_list_t<3> red_flag, blue_flag; // taken, lost, carried
        cachepic_t *key_carrying, *minimal_bar, *overlay;
    } vaelix;

    struct {
        cachepic_t *center, *upper_left, *lower_left, *right;
    } tessark;
};

extern hud_pictures_t hud_pics;

// At every start of the renderer.
void Sbar_Start();
