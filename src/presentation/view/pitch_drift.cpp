#include "presentation/view/pitch_drift.h"

#include "client/client.h"
#include "client/cvars.h"
#include "core/cmd.h"
#include "presentation/view/view.h"

namespace {

cvar_t v_centermove{0, "v_centermove", "0.15",
                    "how long before the view begins to center itself (if freelook/+mlook/+jlook/+klook are off)"};
cvar_t v_centerspeed{0, "v_centerspeed", "500", "how fast the view centers itself"};

} // namespace

void V_PitchDrift_Init()
{
    Cmd_AddCommand("centerview", V_CenterView_f, "gradually recenter view (stop looking up/down)");
    Cvar_RegisterVariables({&v_centermove, &v_centerspeed});
}

void V_CenterView_f()
{
    // Something else has stopped the drift in this very frame.
    if (cl.laststop == cl.time)
        return;
    if (cl.nodrift || cl.pitchvel == 0) {
        cl.pitchvel = v_centerspeed.value;
        cl.nodrift = false;
        cl.driftmove = 0;
    }
}

void V_StopPitchDrift()
{
    cl.laststop = cl.time;
    cl.nodrift = true;
    cl.pitchvel = 0;
}

void V_DriftPitch()
{
    if (cl_noclip_view || !cl.onground || cl_static.demo_playing) {
        cl.driftmove = cl.pitchvel = 0;
        return;
    }

    const auto frame_time = static_cast<float>(cl.real_frametime);
    if (cl.nodrift) {
        const bool running = std::abs(cl.current_move.forward_speed) >= cl_forwardspeed.value;
        cl.driftmove = running ? cl.driftmove + frame_time : 0;
        if (cl.driftmove > v_centermove.value)
            V_CenterView_f();
        return;
    }

    // A step that is not a number (from a centring speed that is not one) ends the drift where a step past the
    // ideal pitch would, rather than leaving the pitch not a number for good.
    const float distance = cl.idealpitch - cl.viewangles[PITCH], move = frame_time * cl.pitchvel;
    if (distance == 0 || !(move <= std::abs(distance))) {
        cl.viewangles[PITCH] = cl.idealpitch;
        cl.pitchvel = 0;
    } else {
        cl.viewangles[PITCH] += distance > 0 ? move : -move;
        cl.pitchvel += frame_time * v_centerspeed.value;
    }
}
