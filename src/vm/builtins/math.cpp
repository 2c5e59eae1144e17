// Numbers, vectors and angles.
#include "core/math/angles.h"
#include "core/math/random.h"
#include "vm/builtins/builtin.h"
#include "vm/builtins/shared.h"

#include <algorithm>
#include <cmath>

namespace {

// The functions of the C library are taken in double precision.
double OnlyArgument(const char* builtin = __builtin_FUNCTION())
{
    // The default argument is evaluated where the call is written, so `builtin` holds the name of
    // the calling builtin, VM_sin say.
    VM_ExpectArgs(1, builtin);
    return VM_ArgFloat(0);
}

// `builtin` is without its prefix.
bool HasDirectionGlobals(const char* builtin)
{
    // An offset of zero counts as a global that the program does not have.
    const bool found = prog->global.v_forward && prog->global.v_right && prog->global.v_up;
    if (!found)
        VM_Warning("%s: could not find v_forward, v_right, or v_up global variables\n", builtin);
    return found;
}

// Summed in single precision, y first, so that lengths agree with the programs' own arithmetic.
float SquaredLength(const vec3_t& v)
{
    return v.y * v.y + v.x * v.x + v.z * v.z;
}

// One component of a random vector: the low 15 bits of a draw, spread over -1..1.
float RandomComponent()
{
    // A draw of 0 gives -1 and one of 32767 gives 1. Since 32767 is odd, no draw gives exactly 0,
    // so a random vector is never the zero vector.
    return static_cast<float>((Random_Int() & 0x7fff) * 2.0 / 32767 - 1);
}

// Call only after HasDirectionGlobals has returned true, since the offsets are used here
// unchecked.
void SetDirectionGlobals(const axes_t& axes)
{
    prog->globals[prog->global.v_forward] = axes.forward;
    prog->globals[prog->global.v_right] = axes.right;
    prog->globals[prog->global.v_up] = axes.up;
}

// The shorter way round, by at most `speed` degrees.
void TurnToward(float& angle, float ideal, float speed)
{
    const float current = Math_AngleMod(angle);
    // The angle is then left as it was, even if it was not wrapped.
    if (current == ideal)
        return;
    // From 350 to an ideal of 10 the difference is -340, which becomes 20; at a speed of 5 the
    // angle moves to 355. Half a turn exactly changes sign: from 0 to 180 the move is -180.
    float move = ideal - current;
    if (move >= 180)
        move -= 360;
    else if (move <= -180)
        move += 360;
    angle = Math_AngleMod(current + (move > 0 ? std::min(move, speed) : std::max(move, -speed)));
}

} // namespace

void VM_fabs()
{
    VM_ReturnFloat(std::fabs(OnlyArgument()));
}

void VM_sin()
{
    VM_ReturnFloat(std::sin(OnlyArgument()));
}

void VM_cos()
{
    VM_ReturnFloat(std::cos(OnlyArgument()));
}

void VM_tan()
{
    VM_ReturnFloat(std::tan(OnlyArgument()));
}

void VM_asin()
{
    VM_ReturnFloat(std::asin(OnlyArgument()));
}

void VM_acos()
{
    VM_ReturnFloat(std::acos(OnlyArgument()));
}

void VM_atan()
{
    VM_ReturnFloat(std::atan(OnlyArgument()));
}

void VM_sqrt()
{
    VM_ReturnFloat(std::sqrt(OnlyArgument()));
}

void VM_log()
{
    VM_ReturnFloat(std::log(OnlyArgument()));
}

void VM_floor()
{
    VM_ReturnFloat(std::floor(OnlyArgument()));
}

void VM_ceil()
{
    VM_ReturnFloat(std::ceil(OnlyArgument()));
}

void VM_rint()
{
    const double value = OnlyArgument();
    // Halves go away from zero, where std::rint by default takes them to the even neighbour: 2.5
    // gives 3 and -2.5 gives -3.
    VM_ReturnFloat(value > 0 ? std::floor(value + 0.5) : std::ceil(value - 0.5));
}

void VM_atan2()
{
    VM_ExpectArgs(2);
    // The braces widen without loss and select the double overload. The order is that of C, y
    // before x.
    VM_ReturnFloat(std::atan2(double{VM_ArgFloat(0)}, double{VM_ArgFloat(1)}));
}

void VM_pow()
{
    VM_ExpectArgs(2);
    VM_ReturnFloat(std::pow(double{VM_ArgFloat(0)}, double{VM_ArgFloat(1)}));
}

void VM_min()
{
    VM_ExpectArgs(2, 8);
    float smallest = VM_ArgFloat(0);
    for (int index = 1; index < VM_ArgCount(); index++)
        smallest = std::min(smallest, VM_ArgFloat(index));
    VM_ReturnFloat(smallest);
}

void VM_max()
{
    VM_ExpectArgs(2, 8);
    float largest = VM_ArgFloat(0);
    for (int index = 1; index < VM_ArgCount(); index++)
        largest = std::max(largest, VM_ArgFloat(index));
    VM_ReturnFloat(largest);
}

void VM_bound()
{
    VM_ExpectArgs(3);
    const float low = VM_ArgFloat(0), value = VM_ArgFloat(1), high = VM_ArgFloat(2);
    // Unlike std::clamp, this is defined for low above high too: a value below low gives low, and
    // any other that is not below high gives high.
    VM_ReturnFloat(value < low ? low : value < high ? value : high);
}

// Left for a positive count, right for a negative one. The number's sign is dropped.
void VM_bitshift()
{
    VM_ExpectArgs(2);
    // Widened first, because the absolute value of INT_MIN does not fit an int. A value of -8
    // shifted by 1 gives 16, and by -1 gives 4.
    const auto value = static_cast<uint32_t>(std::abs(int64_t{VM_ArgInt(0)}));
    const int shift = VM_ArgInt(1);
    // C++ leaves shifts by 32 or more undefined for this type, so they give 0 here. Testing both
    // ends first also keeps -shift from overflowing.
    const uint32_t shifted = shift >= 32 || shift <= -32 ? 0 : shift >= 0 ? value << shift : value >> -shift;
    // A result with the top bit set comes out negative: 1 shifted by 31 gives -2147483648.
    VM_ReturnFloat(static_cast<int32_t>(shifted));
}

void VM_module()
{
    VM_ExpectArgs(2);
    const int64_t dividend = VM_ArgInt(0), divisor = VM_ArgInt(1); // wide, since INT_MIN % -1 traps
    // A divisor of zero gives the dividend back. The remainder takes the dividend's sign: -7 and 3
    // give -1.
    VM_ReturnFloat(divisor != 0 ? dividend % divisor : dividend);
}

void VM_random()
{
    VM_ExpectArgs(0);
    // The added half keeps a draw of 0 from returning 0; it gives about 2.3e-10.
    VM_ReturnFloat((Random_Int() + 0.5) / 2147483648.0); // the largest draws round to 1
}

void VM_randomvec()
{
    VM_ExpectArgs(0);
    // Points of the cube outside the unit ball are drawn again, so that no direction is favoured
    // towards the corners. The ball fills about 52% of the cube, so two rounds are usual. The
    // result is not normalized: its length is anywhere below 1.
    for (;;) {
        vec3_t point;
        point.x = RandomComponent();
        point.y = RandomComponent();
        point.z = RandomComponent();
        if (SquaredLength(point) < 1)
            return VM_ReturnVector(point);
    }
}

void VM_vlen()
{
    VM_ExpectArgs(1);
    VM_ReturnFloat(std::sqrt(double{SquaredLength(VM_ArgVector(0))}));
}

void VM_normalize()
{
    VM_ExpectArgs(1);
    const vec3_t v = VM_ArgVector(0);
    const double length_squared = SquaredLength(v);
    // The test avoids a division by zero, also for components so small that their squares vanish
    // in single precision. For (3, 0, 4) the square is 25 and the factor 0.2, which gives (0.6, 0,
    // 0.8).
    VM_ReturnVector(length_squared != 0 ? vec3_t(dvec3_t(v) * (1 / std::sqrt(length_squared))) : vec3_t{});
}

// In whole degrees.
void VM_vectoyaw()
{
    VM_ExpectArgs(1);
    const dvec3_t v(VM_ArgVector(0));
    // The test for zero matters for an x of -0, where atan2 would give half a turn. A vector of
    // (0, -1) gives -90, returned as 270.
    const int yaw = v.x == 0 && v.y == 0 ? 0 : SaturateToInt(std::atan2(v.y, v.x) * 180 / PI);
    VM_ReturnFloat(yaw < 0 ? yaw + 360 : yaw);
}

void VM_vectoangles()
{
    VM_ExpectArgs(1, 2);
    const auto up = VM_ArgCount() == 2 ? std::optional(VM_ArgVector(1)) : std::nullopt;
    VM_ReturnVector(Math_AnglesFromVectors(VM_ArgVector(0), up, true));
}

void VM_makevectors()
{
    if (!HasDirectionGlobals("makevectors"))
        return;
    VM_ExpectArgs(1);
    SetDirectionGlobals(Math_AngleVectors(VM_ArgVector(0)));
}

void VM_vectorvectors()
{
    if (!HasDirectionGlobals("vectorvectors"))
        return;
    VM_ExpectArgs(1);
    const vec3_t forward = Normalized(VM_ArgVector(0));
    // A zero vector has no direction to build a basis on.
    SetDirectionGlobals(IsZero(forward) ? axes_t{} : Math_VectorBasisFromForward(forward));
}

void VM_changeyaw()
{
    const prvm_edict_t& self = PRVM_EDICT_NUM(prog->globals.get(prog->global.self));
    const prvm_known_fields_t& field = prog->field;
    if (!VM_CheckLiveEdict(self, "changeyaw"))
        return;
    // As with the globals, an offset of zero means that the program lacks the field.
    if (!field.angles || !field.ideal_yaw || !field.yaw_speed)
        return VM_Warning("changeyaw: angles, ideal_yaw, or yaw_speed field(s) not found\n");
    TurnToward(self[field.angles][YAW], self[field.ideal_yaw], self[field.yaw_speed]);
}

void VM_changepitch()
{
    VM_ExpectArgs(1);
    const prvm_edict_t& ent = VM_ArgEdict(0);
    const prvm_known_fields_t& field = prog->field;
    if (!VM_CheckLiveEdict(ent, "changepitch"))
        return;
    if (!field.angles || !field.idealpitch || !field.pitch_speed)
        return VM_Warning("changepitch: angles, idealpitch, or pitch_speed field(s) not found\n");
    // The pitch turns by the same rule as the yaw, but for the entity passed as an argument, not
    // for self.
    TurnToward(ent[field.angles][PITCH], ent[field.idealpitch], ent[field.pitch_speed]);
}
