// Waves, and the modifiers that move a texture over its surface.
#include "render/refresh.h"
#include "render/surfaces/current_texture.h"

#include <cmath>

namespace {

double Fraction(double value)
{
    return value - std::floor(value);
}

// `x` runs from 0 to 1 through a period.
double WaveShape(wave_func_t func, double x)
{
    switch (func) {
    case wave_func_t::INVERSESAWTOOTH: return 1 - x;
    case wave_func_t::SAWTOOTH: return x;
    case wave_func_t::SIN: return std::sin(2 * PI * x);
    case wave_func_t::SQUARE: return x < 0.5 ? 1 : -1;
    case wave_func_t::TRIANGLE: return x < 0.25 ? 4 * x : x < 0.75 ? 2 - 4 * x : 4 * x - 4;
    default: return 0;
    }
}

matrix4x4_t Shift(double s, double t)
{
    return Matrix4x4_CreateTranslate({static_cast<float>(s), static_cast<float>(t), 0});
}

matrix4x4_t AboutCenter(const matrix4x4_t& matrix)
{
    return Shift(0.5, 0.5) * matrix * Shift(-0.5, -0.5);
}

// The texture is a grid of pictures, each shown for `delay` seconds.
matrix4x4_t TurnPage(float across, float down, float delay)
{
    const int64_t columns = SaturateToInt(across), rows = SaturateToInt(down);
    if (columns < 1 || rows < 1)
        return identity_matrix;
    const auto pages = static_cast<double>(columns * rows);
    const auto page = SaturateToInt<int64_t>(Fraction(r_refresh.scene.time / (pages * delay)) * pages);
    const int64_t column = page % columns, row = page / columns;
    return Shift(static_cast<double>(column) / across, static_cast<double>(row) / down);
}

// How far a motion of `rate` a second has gone by now. A rate of no number or without end, which a map's shader script
// may give, has gone nowhere, as a rate of 0; and so has one that has gone past the floats of the texture matrix.
double Travelled(float rate)
{
    const double distance = rate * r_refresh.scene.time;
    return std::isfinite(static_cast<float>(distance)) ? distance : 0;
}

// A wave at nought, or of no number, leaves the texture as it is.
matrix4x4_t Stretch(const shader_wave_t& wave)
{
    const float scale = 1 / R_Wave_Evaluate(wave);
    return std::isfinite(scale) ? AboutCenter(Matrix4x4_CreateUniformScale(scale)) : identity_matrix;
}

matrix4x4_t ModifierMatrix(const tcmod_t& tcmod)
{
    const auto& p = tcmod.parms;
    switch (tcmod.kind) {
    case tcmod_kind_t::ROTATE: return AboutCenter(Matrix4x4_CreateRotate(Travelled(p[0]), {0, 0, 1}));
    case tcmod_kind_t::SCALE: return Matrix4x4_CreateScale3({p[0], p[1], 1});
    case tcmod_kind_t::SCROLL: return Shift(Travelled(p[0]), Travelled(p[1]));
    case tcmod_kind_t::STRETCH: return Stretch(tcmod.wave);
    case tcmod_kind_t::TRANSFORM:
        return Matrix4x4_FromVectors({p[0], p[1], 0}, {p[2], p[3], 0}, {0, 0, 1}, {p[4], p[5], 0});
    case tcmod_kind_t::PAGE: return TurnPage(p[0], p[1], p[2]);
    default: return identity_matrix;
    }
}

} // namespace

float R_Wave_Evaluate(const shader_wave_t& wave)
{
    // A frequency or phase of no number or without end gives no place in the period: the wave stands at its phase, as
    // at a frequency of 0, or else at its start.
    double place = wave.phase + r_refresh.scene.time * wave.frequency;
    if (!std::isfinite(place))
        place = std::isfinite(wave.phase) ? wave.phase : 0;
    const double x = Fraction(place);
    return static_cast<float>(wave.base + wave.amplitude * WaveShape(wave.func, x));
}

void R_ComputeTextureMatrix(matrix4x4_t& matrix, const tcmod_t& tcmod)
{
    matrix = ModifierMatrix(tcmod) * matrix;
}
