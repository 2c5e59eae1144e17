// PNG through libpng. Its errors leave by longjmp, so a function that calls setjmp holds nothing with a destructor.
#include "core/console.h"
#include "core/scope.h"
#include "fs/compress.h"
#include "fs/file.h"
#include "fs/images/allocate.h"
#include "fs/images/formats.h"

#include <algorithm>
#include <png.h>

namespace {

// Decodes PNG data into a BGRA image and encodes rows of pixels as a PNG file. Loading checks the
// signature, reads the header and judges the promised size before any memory is taken for the
// picture, then decodes straight into its rows. Saving encodes into a vector, which goes to disk
// only once it is complete. The outer functions own the libpng structs, while the helpers they
// call hold the setjmp targets.
constexpr size_t PNG_SIGNATURE_SIZE = 8;
constexpr int FASTEST_COMPRESSION = 1;

void OnError(png_struct* png, const char* message)
{
    Con_Printf("PNG_LoadImage: error: %s\n", message);
    // libpng requires that an error handler does not return. The jump lands in the helper that
    // last called setjmp, so each reading stage sets its own target: the frame of the stage before
    // is gone.
    png_longjmp(png, 1);
}

void OnWarning(png_struct*, const char* message)
{
    Con_Printf("PNG_LoadImage: warning: %s\n", message);
}

void PNG_fReadData(png_struct* png, uint8_t* out, size_t length)
{
    bytes_t& rest = *static_cast<bytes_t*>(png_get_io_ptr(png));
    // A chunk may claim any length: once the file is used up, libpng would go on asking for it a kilobyte at a time.
    if (rest.data() == nullptr)
        png_error(png, "read past the end of the file");
    const size_t count = std::min(length, rest.size());
    if (count < length)
        Con_Printf("PNG_fReadData: overrun by %i bytes\n", int(length - count));
    // A short read is padded with zeros and succeeds once. `rest` then becomes a null span, which
    // makes the next call raise the error.
    std::fill(std::copy_n(rest.begin(), count, out), out + length, 0);
    rest = count < length ? bytes_t() : rest.subspan(count);
}

// noexcept, since an exception must not unwind through libpng's C frames.
void AppendData(png_struct* png, uint8_t* data, size_t length) noexcept
{
    auto& file = *static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    file.insert(file.end(), data, data + length);
}

bool ReadHeader(png_struct* png, png_info* info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    return true;
}

// Whether the whole file, were it all image data, could inflate to the rows that the header promises, each with its
// filter byte: a few bytes cannot stand for a picture of a gigabyte.
bool CouldHoldTheRows(png_struct* png, png_info* info, bytes_t file)
{
    // An 8-bit RGB picture of 100 by 10 needs 10 * (1 + 300) = 3010 bytes.
    const uint64_t rows_size = uint64_t(png_get_image_height(png, info)) * (1 + png_get_rowbytes(png, info));
    return rows_size <= FS_MAX_INFLATION_RATIO * file.size();
}

bool ReadPixels(png_struct* png, png_info* info, image_t& image)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_expand(png); // a palette to colours, and a transparent colour to alpha
    png_set_gray_to_rgb(png);
    png_set_filler(png, 255, PNG_FILLER_AFTER);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // png_read_row writes whole rows without knowing the size of the buffer, so the transformed
    // row must match the image's exactly.
    if (png_get_rowbytes(png, info) != image.row(0).size_bytes())
        png_error(png, "unexpected pixel format");

    // An interlaced file takes seven passes over the same rows, each adding to the pixels already
    // there; a plain one takes a single pass.
    for (int pass = 0; pass < passes; pass++) {
        for (int y = 0; y < image.height; y++)
            png_read_row(png, reinterpret_cast<uint8_t*>(image.row(y).data()), nullptr);
    }
    png_read_end(png, info);
    return true;
}

bool WritePixels(png_struct* png, png_info* info, int width, int height, bool has_alpha, bytes_t pixels)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_compression_level(png, FASTEST_COMPRESSION);
    png_set_IHDR(png, info, width, height, 8, has_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    png_set_bgr(png);

    const size_t row_size = png_get_rowbytes(png, info);
    for (int passes = png_set_interlace_handling(png); passes > 0; passes--) {
        // The last row in memory is written first, so the caller's pixels must run from the bottom
        // up, with no padding between rows.
        for (int y = height - 1; y >= 0; y--)
            png_write_row(png, &pixels[y * row_size]);
    }
    png_write_end(png, nullptr);
    return true;
}

} // namespace

std::optional<image_t> PNG_LoadImage(bytes_t file)
{
    if (file.size() < PNG_SIGNATURE_SIZE || png_sig_cmp(file.data(), 0, PNG_SIGNATURE_SIZE) != 0)
        return std::nullopt;
    png_struct* png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    // A null png gives a null info, so the check of info below covers both. `destroy` comes before
    // that check to free png when only info failed.
    png_info* info = png_create_info_struct(png);
    const scope_exit_t destroy([&] { png_destroy_read_struct(&png, &info, nullptr); });
    if (!info)
        return std::nullopt;

    // The callback advances `file` itself, so from here on its size is what libpng has not yet
    // read.
    png_set_read_fn(png, &file, PNG_fReadData);
    if (!ReadHeader(png, info))
        return std::nullopt;
    if (png_get_bit_depth(png, info) != 8) {
        Con_Print("PNG_LoadImage : bad color depth\n");
        return std::nullopt;
    }
    if (!CouldHoldTheRows(png, info, file)) {
        Con_Print("PNG_LoadImage: error: Not enough image data\n");
        return std::nullopt;
    }
    std::optional<image_t> image = Image_TryAllocate(png_get_image_width(png, info), png_get_image_height(png, info));
    if (!image) {
        Con_Print("PNG_LoadImage : not enough memory\n");
        return std::nullopt;
    }
    if (!ReadPixels(png, info, *image))
        return std::nullopt;
    return image;
}

bool PNG_SaveImage(std::string_view name, int width, int height, bool has_alpha, bytes_t bgr_or_bgra)
{
    png_struct* png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    png_info* info = png_create_info_struct(png);
    const scope_exit_t destroy([&] { png_destroy_write_struct(&png, &info); });
    if (!info)
        return false;

    std::vector<uint8_t> file;
    png_set_write_fn(png, &file, AppendData, [](png_struct*) {});
    return WritePixels(png, info, width, height, has_alpha, bgr_or_bgra) && FS_WriteFile(name, file);
}
