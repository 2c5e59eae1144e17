/*
 * Makes square fractal noise images by midpoint displacement, and smooth-running noise over four
 * coordinates. The two image functions share the size check and DisplaceMidpoints: fractalnoise
 * works in ints and rescales to bytes, fractalnoise_fast works in the bytes themselves. noise4d
 * blends random values fixed at the corners of a lattice, from tables filled on its first call.
 */
#include "core/math/noise.h"

#include "core/console.h"
#include "core/math/random.h"
#include "core/memory.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

bool CheckSizes(int size, int start_grid)
{
    // Clearing the lowest set bit leaves 0 only for a power of 2: 8 & 7 is 0, but 6 & 5 is 4.
    const auto is_power_of_2 = [](int n) { return n > 0 && (n & (n - 1)) == 0; };
    if (!is_power_of_2(size))
        Con_Print("fractalnoise: size must be power of 2\n");
    else if (!is_power_of_2(start_grid))
        Con_Print("fractalnoise: grid must be power of 2\n");
    else
        return true;
    return false;
}

template <typename Cell>
void DisplaceMidpoints(std::span<Cell> cells, int size, int start_grid, int amplitude)
{
    // Masking wraps coordinates around the edges, so the image tiles. At size 8, x = 8 reads
    // column 0 and x = -1 column 7.
    const auto at = [&](int x, int y) -> Cell& { return cells[(y & (size - 1)) * size + (x & (size - 1))]; };
    const auto mean = [](int a, int b, int c, int d) { return static_cast<Cell>((a + b + c + d) >> 2); };

    for (int grid = std::min(start_grid, size); grid >= 1; grid /= 2, amplitude >>= 1) {
        const auto for_lattice = [&](auto visit) {
            for (int y = 0; y < size; y += grid) {
                for (int x = 0; x < size; x += grid)
                    visit(x, y);
            }
        };

        // The amplitude is a run of one bits and stays so when halved, so the mask yields 0 to
        // amplitude. Starting from 127, the steps add at most 127 + 63 + 31 + 15 + 7 + 3 + 1 =
        // 247, which fits a byte.
        for_lattice([&](int x, int y) { at(x, y) += static_cast<Cell>(Random_Int() & amplitude); });
        const int half = grid / 2;
        if (half == 0)
            break;
        for_lattice([&](int x, int y) {
            at(x + half, y + half) = mean(at(x, y), at(x + grid, y), at(x, y + grid), at(x + grid, y + grid));
        });
        // Edge midpoints average two lattice points and two centres, so the pass above must have
        // set every centre first.
        for_lattice([&](int x, int y) {
            at(x + half, y) = mean(at(x, y), at(x + grid, y), at(x + half, y - half), at(x + half, y + half));
            at(x, y + half) = mean(at(x, y), at(x, y + grid), at(x - half, y + half), at(x + half, y + half));
        });
    }
}

struct noise_tables_t {
    std::array<float, 256> values;
    std::array<uint8_t, 256> permutation;

    noise_tables_t()
    {
        // The whole range of the generator, both ends included.
        for (float& value : values)
            value = static_cast<float>(Random_Int() / 2147483647.0 * 2 - 1);
        // Keeps the top 8 of 31 bits, 0 to 255. Entries are drawn independently, so values can
        // repeat.
        for (uint8_t& entry : permutation)
            entry = static_cast<uint8_t>(Random_Int() >> 23);
    }
};

// Interpolates along `axis` and those below it; `hash` has gathered the lattice indices of those above.
float InterpolateLattice(const noise_tables_t& tables, const vec4_t& point, int axis, uint8_t hash)
{
    // Rounds down for negatives too: -0.25 lies in cell -1 at fraction 0.75.
    const float cell = std::floor(point[axis]);
    const auto corner = [&](unsigned step) {
        // The cast to a byte makes the lattice repeat every 256 cells along an axis.
        const auto index = static_cast<uint8_t>((static_cast<unsigned>(SaturateToInt(cell)) + step) ^ hash);
        return axis == 0 ? tables.values[index]
                         : InterpolateLattice(tables, point, axis - 1, tables.permutation[index]);
    };
    return Lerp(corner(0), corner(1), point[axis] - cell);
}

} // namespace

void fractalnoise(std::span<uint8_t> pixels, int size, int start_grid)
{
    if (!CheckSizes(size, start_grid))
        return;
    pool_vector_t<int> cells(size * size, tempmempool);
    DisplaceMidpoints<int>(cells, size, start_grid, 32767);

    // One above the maximum keeps the result within a byte and the divisor above 0: with a maximum
    // of 999, 999 * 256 / 1000 is 255.
    const int range = *std::max_element(cells.begin(), cells.end()) + 1;
    for (size_t i = 0; i < cells.size(); i++)
        pixels[i] = static_cast<uint8_t>(cells[i] * 256 / range);
}

void fractalnoise_fast(std::span<uint8_t> pixels, int size, int start_grid)
{
    if (!CheckSizes(size, start_grid))
        return;
    // The first lattice pass adds to what is there, so it must start from 0.
    std::fill_n(pixels.begin(), size * size, 0);
    DisplaceMidpoints(pixels, size, start_grid, 127);
}

float noise4d(float x, float y, float z, float w)
{
    // Filling the tables takes 512 numbers from Random_Int during the first call.
    static const noise_tables_t tables;
    return InterpolateLattice(tables, {x, y, z, w}, 3, 0);
}
