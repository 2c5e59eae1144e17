#include "net/protocol/view.h"

#include "core/math/angles.h"

cvar_t cl_rollspeed{0, "cl_rollspeed", "200", "how much strafing is necessary to tilt the view"};
cvar_t cl_rollangle{0, "cl_rollangle", "2.0", "how much to tilt the view when strafing"};
cvar_t cl_viewmodel_scale{0, "cl_viewmodel_scale", "1",
                          "changes size of gun model, lower values prevent poking into walls but cause strange "
                          "artifacts on lighting and especially r_stereo/vid_stereobuffer options where the size of "
                          "the gun becomes visible"};

float V_CalcRoll(const vec3_t& angles, const vec3_t& velocity)
{
    const float side = Dot(velocity, Math_AngleVectors(angles).right);
    // A roll speed of 0 or less tilts the view all the way at any strafing, but not while there is none.
    if (side == 0)
        return 0;
    const float speed = std::abs(side);
    const float roll =
        speed < cl_rollspeed.value ? speed * cl_rollangle.value / cl_rollspeed.value : cl_rollangle.value;
    return side < 0 ? -roll : roll;
}
