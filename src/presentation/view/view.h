// The camera of each frame, worked out from the player's state. The world update calls V_DriftPitch,
// V_FadeColorShifts, the prediction, V_CalcRefdef and V_CalcViewBlend, in that order.
#pragma once

#include "core/cvar.h"
#include "core/math/matrix4x4.h"
#include "core/message.h"

// The transform of the first-person weapon.
extern matrix4x4_t viewmodel_matrix;

extern cvar_t crosshair;
extern cvar_t cl_bob, cl_bobcycle, cl_bobup;
extern cvar_t cl_stairsmoothspeed;
extern cvar_t v_idlescale;

void V_Init();

// Sets r_refresh.view.matrix and viewmodel_matrix.
void V_CalcRefdef();

// The pitch drifts back to the server's ideal one while the player walks without looking about.
void V_DriftPitch();
void V_CenterView_f();
void V_StopPitchDrift();

// The body of svc_damage.
void V_ParseDamage(msg_reader_t& in);
// What is left of the last hit's kick: degrees of pitch and roll.
vec3_t V_DamageKick();

void V_FadeColorShifts();
// Sets r_refresh's tint and underwater warp.
void V_CalcViewBlend();
