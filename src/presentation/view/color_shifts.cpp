/*
 * Blends the tints over the view into one colour with an opacity. Each source owns a slot in
 * cl.cshifts: damage and bonus flashes are set by events and fade with time, while the liquid,
 * powerup and command slots are refilled as the blend is calculated. V_CalcViewBlend then lays the
 * slots over each other and puts the death fade on top. It reads the finished view matrix, so the
 * camera must be placed before it runs.
 */
#include "presentation/view/color_shifts.h"

#include "client/client.h"
#include "client/collision.h"
#include "client/cvars.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/game_mode.h"
#include "presentation/view/view.h"
#include "render/cvars/effects.h"
#include "render/refresh.h"
#include "server/cvars.h"

#include <algorithm>
#include <cmath>

namespace {

// A tint applies when at least one of its bits is set in the value it is tested against.
struct tint_t {
    uint32_t bits;
    cshift_t shift;
};

// In each list the first that applies is shown.
constexpr tint_t liquid_tints[] = {
    {SUPERCONTENTS_LAVA, {{255, 80, 0}, 75}},
    {SUPERCONTENTS_SLIME, {{0, 25, 5}, 75}},
    {SUPERCONTENTS_WATER, {{130, 80, 50}, 75}},
};

constexpr tint_t powerup_tints[] = {
    {IT_QUAD, {{0, 0, 255}, 30}},
    {IT_SUIT, {{0, 255, 0}, 20}},
    {IT_INVISIBILITY, {{100, 100, 100}, 100}},
    {IT_INVULNERABILITY, {{255, 255, 0}, 30}},
};

// Healths that games give to spectators and to players between rounds.
constexpr int HEALTH_OBSERVING = -666, HEALTH_WAITING = -2342;

// The lasting copy of the v_cshift tint. V_CalcViewBlend copies it over the command slot, so a
// change made to the slot alone would be lost.
cshift_t v_cshift_command;

vec3_t ColorArguments()
{
    return {COM_ToFloat(Cmd_Argv(1)), COM_ToFloat(Cmd_Argv(2)), COM_ToFloat(Cmd_Argv(3))};
}

void V_cshift_f()
{
    // The numbers are taken as they are, on a scale of 0 to 255, unlike those of bf, which run
    // from 0 to 1.
    v_cshift_command = {ColorArguments(), COM_ToFloat(Cmd_Argv(4))};
}

void V_BonusFlash_f()
{
    const int count = Cmd_Argc() - 1;
    if (count != 0 && (count < 3 || count > 5))
        return Con_Print("usage:\nbf, or bf R G B [A [alphafade]]\n");

    // What the arguments leave out keeps these values. For example, "bf 1 0 0 0.2" gives an
    // opacity of 51 that still fades by 100 a second, so it is gone after about half a second.
    cshift_t flash{{215, 186, 69}, 50, 100};
    if (count >= 3)
        flash.color = ColorArguments() * 255;
    if (count >= 4)
        flash.percent = COM_ToFloat(Cmd_Argv(4)) * 255;
    if (count >= 5)
        flash.fade_speed = COM_ToFloat(Cmd_Argv(5)) * 255;
    cl.cshifts[CSHIFT_BONUS] = flash;
}

cshift_t ChooseTint(std::span<const tint_t> tints, uint32_t bits)
{
    const auto tint = std::find_if(tints.begin(), tints.end(), [&](const tint_t& t) { return t.bits & bits; });
    return tint == tints.end() ? cshift_t() : tint->shift;
}

float UnderwaterWarp(double speed)
{
    // With r_waterwarp at 1 the scale swings between 0.97 and 1, so the frustum narrows but does
    // not grow past its normal size.
    return static_cast<float>(1 - (std::sin(cl.time * speed) + 1) * 0.015 * r_waterwarp.value);
}

// A colour with its opacity, laid over another.
vec4_t LayOver(const vec4_t& under, const vec3_t& color, float opacity)
{
    // The colour below is weighted by its own opacity, and the division takes the weight out
    // again. Half-opaque over half-opaque gives an opacity of 0.75, with a third of the colour
    // from below and two thirds from above. At zero opacity there is nothing to divide by.
    const float alpha = Lerp(under.w, 1.0f, opacity);
    return alpha > 0 ? Vec4(Lerp(under.xyz() * under.w, color, opacity) / alpha, alpha) : vec4_t{};
}

vec4_t MixShifts()
{
    vec4_t blend{};
    // Slot order matters: a later slot covers the earlier ones.
    for (const cshift_t& shift : cl.cshifts) {
        if (shift.percent > 0)
            blend = LayOver(blend, shift.color / 255, std::min(shift.percent / 255, 1.0f));
    }
    blend.w *= gl_polyblend.value;
    for (int i = 0; i < 4; i++)
        blend[i] = Clamp(blend[i], 0, 1);
    return blend;
}

void AdvanceDeathFade()
{
    const int health = cl.stats[STAT_HEALTH];
    // The smallest step keeps the fade moving even while the clock stands still.
    const auto elapsed = static_cast<float>(std::max(cl.time - cl.oldtime, 0.00001));
    const bool fading = health <= 0 && health != HEALTH_OBSERVING && health != HEALTH_WAITING && cl_deathfade.value > 0;
    cl.deathfade = fading ? Clamp(cl.deathfade + cl_deathfade.value * elapsed, 0, 0.9f) : 0;
}

} // namespace

void V_ColorShifts_Init()
{
    Cmd_AddCommand("v_cshift", V_cshift_f, "sets tint color of view");
    Cmd_AddCommand("bf", V_BonusFlash_f,
                   "briefly flashes a bright color tint on view (used when items are picked up); optionally takes R G "
                   "B [A [alphafade]] arguments to specify how the flash looks");
}

void V_FlashDamage(int armor, int blood, float strength)
{
    cshift_t& shift = cl.cshifts[CSHIFT_DAMAGE];
    shift.color = armor > blood ? vec3_t{200, 100, 100} : armor != 0 ? vec3_t{220, 50, 50} : vec3_t{255, 0, 0};
    // Hits in quick succession add up, but no further than 150, which the fade speed clears in one
    // second.
    shift.percent = Clamp(shift.percent + 3 * strength, 0, 150);
    shift.fade_speed = 150;
}

void V_FadeColorShifts()
{
    // A clock that ran backwards would otherwise strengthen the flashes.
    if (cl.time <= cl.oldtime)
        return;
    for (cshift_t* shift : {&cl.cshifts[CSHIFT_DAMAGE], &cl.cshifts[CSHIFT_BONUS]})
        shift->percent = std::max(shift->percent - static_cast<float>(cl.time - cl.oldtime) * shift->fade_speed, 0.0f);
}

void V_CalcViewBlend()
{
    r_refresh.frustumscale_x = r_refresh.frustumscale_y = 1;
    r_refresh.viewblend = {};
    if (!CL_InGame())
        return;

    // The test point is the camera and not the player, so a chase camera above the surface shows
    // no liquid tint.
    const vec3_t eye = Matrix4x4_OriginFromMatrix(r_refresh.view.matrix);
    const int contents = CL_TracePoint(eye, 0, sv_gameplayfix_swiminbmodels ? CLHIT_BRUSH_MODELS : 0u).startcontents;
    if (contents & SUPERCONTENTS_LIQUIDSMASK) {
        r_refresh.frustumscale_x = UnderwaterWarp(4.7);
        r_refresh.frustumscale_y = UnderwaterWarp(3);
    }

    cl.cshifts[CSHIFT_CONTENTS] = ChooseTint(liquid_tints, contents);
    if (gamemode != GAME_BRACKMIRE)
        cl.cshifts[CSHIFT_POWERUP] = ChooseTint(powerup_tints, cl.stats[STAT_ITEMS]);
    cl.cshifts[CSHIFT_COMMAND] = v_cshift_command;

    r_refresh.viewblend = MixShifts();
    // The death fade comes after MixShifts, so gl_polyblend does not weaken it.
    AdvanceDeathFade();
    if (cl.deathfade > 0)
        r_refresh.viewblend = LayOver(r_refresh.viewblend, {0.3f, 0, 0}, cl.deathfade);
}
