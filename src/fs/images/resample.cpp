// Changes of size. Positions are in 16.16 fixed point.
#include "core/console.h"
#include "fs/images/image.h"

#include <algorithm>

namespace {

// Scales BGRA images to a given size, by linear blending or nearest pixel, and halves them by
// averaging. The linear path stretches input rows to the output width as they are needed, then
// blends pairs of them vertically. Halving is split into choosing which sides shrink and a
// reduction loop, which the copying and the in-place variants share.
constexpr int FIXED_SHIFT = 16;
constexpr int FIXED_ONE = 1 << FIXED_SHIFT;

// An output row or column lies between two of the input.
struct sample_t {
    int first;
    int second;
    int fraction;
};

class linear_axis_t {
public:
    // The step is the input distance between neighbouring outputs: 2 pixels stretched to 4 give
    // 32768, half a pixel.
    linear_axis_t(int in_size, int out_size)
        : last(in_size - 1), step(int64_t(float(in_size) * FIXED_ONE / float(out_size)))
    {
    }

    sample_t operator[](int out) const
    {
        const int64_t position = out * step;
        // Both indices are clamped to the last input pixel. With 2 pixels stretched to 4, output 3
        // lies at 98304, so first and second are both 1 and the fraction has no effect.
        const int first = std::min<int64_t>(position >> FIXED_SHIFT, last);
        return {first, std::min(first + 1, last), int(position % FIXED_ONE)};
    }

private:
    int last;
    int64_t step;
};

bgra_t Blend(bgra_t from, bgra_t to, int fraction)
{
    // The fraction is below 65536, so the product fits an int. The shift rounds down, also for
    // falling values: halfway from 10 to 5 gives 7.
    const auto blend = [&](int a, int b) { return uint8_t(a + ((b - a) * fraction >> FIXED_SHIFT)); };
    return {blend(from.b, to.b), blend(from.g, to.g), blend(from.r, to.r), blend(from.a, to.a)};
}

void ResampleLinear(image_view_t in, image_t& out)
{
    const linear_axis_t columns(in.width, out.width);
    const linear_axis_t rows(in.height, out.height);

    // Adjacent input rows differ in parity, so two slots hold both until the output has passed them.
    image_t stretched(out.width, 2);
    int held[2] = {-1, -1};
    const auto stretched_row = [&](int y) {
        const std::span<bgra_t> row = stretched.row(y & 1);
        // Neighbouring output rows often need the same input rows, so a row is stretched only when
        // its slot holds another. Going from 4 rows to 8, outputs 0 and 1 use rows 0 and 1, and
        // output 2 replaces only row 0 with row 2.
        if (held[y & 1] != y) {
            held[y & 1] = y;
            const std::span<const bgra_t> source = in.row(y);
            for (size_t x = 0; x < row.size(); x++) {
                const sample_t column = columns[x];
                row[x] = Blend(source[column.first], source[column.second], column.fraction);
            }
        }
        return row;
    };

    for (int y = 0; y < out.height; y++) {
        const sample_t row = rows[y];
        const std::span<bgra_t> upper = stretched_row(row.first);
        const std::span<bgra_t> lower = stretched_row(row.second);
        std::transform(upper.begin(), upper.end(), lower.begin(), out.row(y).begin(),
                       [&](bgra_t a, bgra_t b) { return Blend(a, b, row.fraction); });
    }
}

void ResampleNearest(image_view_t in, image_t& out)
{
    // The step is rounded down, so the last sample stays inside the row. Columns are sampled half
    // a step in, rows at their start: from 4 to 2, columns 1 and 3 but rows 0 and 2.
    const int64_t step = int64_t(in.width) * FIXED_ONE / out.width;
    for (int y = 0; y < out.height; y++) {
        const std::span<const bgra_t> source = in.row(int64_t(y) * in.height / out.height);
        const std::span<bgra_t> row = out.row(y);
        for (size_t x = 0; x < row.size(); x++)
            row[x] = source[(step / 2 + x * step) >> FIXED_SHIFT];
    }
}

// Two channels at a time, each with 16 bits to itself.
bgra_t Average(bgra_t a, bgra_t b, bgra_t c, bgra_t d)
{
    constexpr uint32_t ALTERNATE_BYTES = 0x00FF00FF;
    const auto average = [&](int shift) {
        const auto lanes = [&](bgra_t pixel) { return std::bit_cast<uint32_t>(pixel) >> shift & ALTERNATE_BYTES; };
        // Four bytes add up to at most 1020, which fits a 16-bit lane. The second mask removes the
        // bits that the shift moved down from the upper lane. Each channel rounds down.
        return ((lanes(a) + lanes(b) + lanes(c) + lanes(d)) >> 2 & ALTERNATE_BYTES) << shift;
    };
    return std::bit_cast<bgra_t>(average(0) | average(8));
}

// How each side shrinks: by a shift of 0 or 1.
struct reduction_t {
    int x, y;
};

reduction_t ChooseReduction(image_view_t in, int target_width, int target_height)
{
    // A side is halved at most once a call and may land below its target: 5 with a target of 3
    // becomes 2. The minimum target of 1 keeps a side from reaching 0.
    const reduction_t shift{in.width > std::max(target_width, 1), in.height > std::max(target_height, 1)};
    if (!shift.x && !shift.y)
        Con_Print("Image_MipReduce: desired size already achieved\n");
    return shift;
}

// `out` may be the input's own pixels. A side that stays counts each of its pixels twice.
void Reduce(image_view_t in, reduction_t shift, bgra_t* out)
{
    for (int y = 0; y < in.height >> shift.y; y++) {
        const std::span<const bgra_t> upper = in.row(y << shift.y);
        const std::span<const bgra_t> lower = in.row((y << shift.y) + shift.y);
        // The last column of an odd width is dropped, as width >> 1 expects. Working in place is
        // possible because the output never gets ahead of the pixels still to be read.
        for (int x = 0; x + shift.x < in.width; x += 1 + shift.x)
            *out++ = Average(upper[x], upper[x + shift.x], lower[x], lower[x + shift.x]);
    }
}

} // namespace

image_t Image_Resample(image_view_t in, int width, int height, bool quality)
{
    image_t out(width, height);
    // Without this, an empty side would lead to a division by zero or a read from a row that does
    // not exist.
    if (in.pixels.empty() || out.pixels.empty())
        return out;
    if (quality)
        ResampleLinear(in, out);
    else
        ResampleNearest(in, out);
    return out;
}

image_t Image_MipReduce(image_view_t in, int target_width, int target_height)
{
    const reduction_t shift = ChooseReduction(in, target_width, target_height);
    image_t out(in.width >> shift.x, in.height >> shift.y);
    Reduce(in, shift, out.pixels.data());
    return out;
}

void Image_MipReduceInPlace(image_t& image, int target_width, int target_height)
{
    const reduction_t shift = ChooseReduction(image, target_width, target_height);
    Reduce(image, shift, image.pixels.data());
    image.width >>= shift.x;
    image.height >>= shift.y;
    // Resized only after the reduction, which reads the old pixels through a view, and with the
    // sides already halved.
    image.pixels.resize(size_t(image.width) * image.height);
}
