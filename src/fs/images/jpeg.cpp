// JPEG through libjpeg. Its errors leave by longjmp, so a function that calls setjmp holds nothing with a destructor.
#include "core/console.h"
#include "core/numeric.h"
#include "core/scope.h"
#include "fs/file.h"
#include "fs/images/allocate.h"
#include "fs/images/formats.h"

#include <algorithm>
#include <csetjmp>
#include <jerror.h>
#include <jpeglib.h>
#include <limits>

namespace {

// About what the headers and tables of any file take.
constexpr uint32_t JPEG_OVERHEAD = 320;

struct jpeg_errors_t : jpeg_error_mgr {
    jmp_buf escape;

    jpeg_errors_t()
    {
        jpeg_std_error(this);
        output_message = [](j_common_ptr codec) { Print(codec, CON_MASK_DEVELOPER); };
        error_exit = [](j_common_ptr codec) {
            Print(codec, CON_MASK_PRINT);
            std::longjmp(static_cast<jpeg_errors_t*>(codec->err)->escape, 1);
        };
    }

    static void Print(j_common_ptr codec, int mask)
    {
        char message[JMSG_LENGTH_MAX];
        codec->err->format_message(codec, message);
        Con_MaskPrintf(mask, "JPEG: %s\n", message);
    }
};

// Room for the library's strips of a few rows at the widest picture, beside the pixels and coefficients.
constexpr int64_t JPEG_STRIPS_BUDGET = int64_t(16) << 20;
// Encoders write about ten scans, and few files have more than twenty; a file may repeat a scan without end, each a
// pass over every block of the picture.
constexpr int MAX_JPEG_SCANS = 100;

class decoder_t {
public:
    decoder_t()
    {
        jpeg.err = &errors;
        progress.progress_monitor = CountScans;
    }
    ~decoder_t() { jpeg_destroy_decompress(&jpeg); }

    int width() const { return jpeg.image_width; }
    int height() const { return jpeg.image_height; }
    // The library's own memory ran short of what it may take: a picture of many scans keeps every coefficient.
    bool ran_out_of_memory() const { return errors.ran_out_of_memory; }

    // Huffman codes spend at least a bit on every 8 by 8 block of every component, however flat: a few bytes cannot
    // stand for a picture of a gigabyte. Arithmetic coding has no such floor.
    bool could_hold_the_blocks(bytes_t file) const
    {
        if (jpeg.arith_code)
            return true;
        uint64_t blocks = 0;
        for (int c = 0; c < jpeg.num_components; c++)
            blocks += uint64_t(jpeg.comp_info[c].width_in_blocks) * jpeg.comp_info[c].height_in_blocks;
        return blocks <= 8 * uint64_t(file.size());
    }

    // The library's memory source ends a truncated file by itself.
    bool read_header(bytes_t file)
    {
        if (setjmp(errors.escape))
            return false;
        jpeg_create_decompress(&jpeg);
        jpeg.progress = &progress;
        jpeg_mem_src(&jpeg, file.data(), file.size());
        jpeg_read_header(&jpeg, TRUE);
        scanline.resize(size_t(width()) * std::max(jpeg.num_components, 3));
        return true;
    }

    // A file of several scans is read whole here, into a coefficient buffer of the whole picture: with the pixels
    // that follow, the picture may take no more than `budget` bytes.
    bool start(int64_t budget)
    {
        if (setjmp(errors.escape))
            return false;
        const int64_t pixels = int64_t(width()) * height() * int64_t(sizeof(bgra_t));
        jpeg.mem->max_memory_to_use = long(std::max<int64_t>(budget - pixels, 0) + JPEG_STRIPS_BUDGET);
        jpeg_start_decompress(&jpeg);
        return true;
    }

    bool read_pixels(image_t& image)
    {
        if (setjmp(errors.escape))
            return false;
        for (int y = 0; y < image.height; y++) {
            JSAMPROW samples = scanline.data();
            jpeg_read_scanlines(&jpeg, &samples, 1);
            expand_scanline(image.row(y));
        }
        jpeg_finish_decompress(&jpeg);
        return true;
    }

private:
    struct errors_t : jpeg_errors_t {
        bool ran_out_of_memory = false;

        errors_t()
        {
            error_exit = [](j_common_ptr codec) {
                auto& self = *static_cast<errors_t*>(codec->err);
                // Past its memory cap the library asks for a backing store, which it does not have.
                self.ran_out_of_memory = self.msg_code == JERR_NO_BACKING_STORE || self.msg_code == JERR_OUT_OF_MEMORY;
                Print(codec, self.ran_out_of_memory ? CON_MASK_DEVELOPER : CON_MASK_PRINT);
                std::longjmp(self.escape, 1);
            };
        }
    };

    static void CountScans(j_common_ptr codec)
    {
        const auto& jpeg = *reinterpret_cast<j_decompress_ptr>(codec);
        if (jpeg.input_scan_number > MAX_JPEG_SCANS) {
            Con_Printf("JPEG_LoadImage: more than %d scans\n", MAX_JPEG_SCANS);
            std::longjmp(static_cast<errors_t*>(codec->err)->escape, 1);
        }
    }

    // Of anything but RGB and CMYK, the first component is taken as grey.
    void expand_scanline(std::span<bgra_t> row) const
    {
        const int components = jpeg.output_components;
        if (jpeg.out_color_space == JCS_CMYK && components == 4) {
            expand_cmyk(row);
            return;
        }
        const int step = components == 3 ? 1 : 0;
        const uint8_t* sample = scanline.data();
        for (bgra_t& pixel : row) {
            pixel = {sample[2 * step], sample[step], sample[0], 255};
            sample += components;
        }
    }

    // Ink is taken away from white. Files with an Adobe marker, as nearly all CMYK files are, store the inks
    // inverted: 255 is no ink.
    void expand_cmyk(std::span<bgra_t> row) const
    {
        const uint8_t blank = jpeg.saw_Adobe_marker ? 0 : 255;
        const uint8_t* sample = scanline.data();
        for (bgra_t& pixel : row) {
            const int white = sample[3] ^ blank;
            const auto channel = [&](int ink) { return static_cast<uint8_t>((sample[ink] ^ blank) * white / 255); };
            pixel = {channel(2), channel(1), channel(0), 255};
            sample += 4;
        }
    }

    errors_t errors;
    jpeg_progress_mgr progress = {};
    jpeg_decompress_struct jpeg = {};
    std::vector<uint8_t> scanline;
};

// Collects the encoder's output in memory.
struct growing_destination_t : jpeg_destination_mgr {
    std::vector<uint8_t> bytes;

    growing_destination_t()
    {
        init_destination = [](j_compress_ptr jpeg) { Grow(jpeg); };
        empty_output_buffer = Grow;
        term_destination = [](j_compress_ptr jpeg) {
            auto& self = *static_cast<growing_destination_t*>(jpeg->dest);
            self.bytes.resize(self.bytes.size() - self.free_in_buffer);
        };
    }

    static boolean Grow(j_compress_ptr jpeg) noexcept
    {
        auto& self = *static_cast<growing_destination_t*>(jpeg->dest);
        const size_t used = self.bytes.size();
        self.bytes.resize(std::max<size_t>(2 * used, 4096));
        self.next_output_byte = &self.bytes[used];
        self.free_in_buffer = self.bytes.size() - used;
        return TRUE;
    }
};

struct encoding_t {
    int width;
    int height;
    bytes_t rgb;
    int quality;     // 0..100
    bool screenshot; // rows from the bottom up; progressive, with chroma at full resolution
};

bool Compress(jpeg_compress_struct& jpeg, jpeg_errors_t& errors, jpeg_destination_mgr& out, const encoding_t& job)
{
    if (setjmp(errors.escape))
        return false;
    jpeg.err = &errors;
    jpeg_create_compress(&jpeg);
    jpeg.dest = &out;
    jpeg.image_width = job.width;
    jpeg.image_height = job.height;
    jpeg.input_components = 3;
    jpeg.in_color_space = JCS_RGB;
    jpeg_set_defaults(&jpeg);
    jpeg_set_quality(&jpeg, job.quality, job.screenshot ? TRUE : FALSE);
    jpeg.optimize_coding = TRUE;
    jpeg.comp_info[0].h_samp_factor = jpeg.comp_info[0].v_samp_factor = job.screenshot ? 1 : 2;
    if (job.screenshot)
        jpeg_simple_progression(&jpeg);

    jpeg_start_compress(&jpeg, TRUE);
    for (int y = 0; y < job.height; y++) {
        const size_t row = job.screenshot ? job.height - 1 - y : y;
        JSAMPROW samples = const_cast<uint8_t*>(&job.rgb[row * job.width * 3]);
        jpeg_write_scanlines(&jpeg, &samples, 1);
    }
    jpeg_finish_compress(&jpeg);
    return true;
}

// Empty after an error.
std::vector<uint8_t> Encode(const encoding_t& job)
{
    jpeg_errors_t errors;
    growing_destination_t out;
    jpeg_compress_struct jpeg = {};
    const scope_exit_t destroy([&] { jpeg_destroy_compress(&jpeg); });
    return Compress(jpeg, errors, out, job) ? std::move(out.bytes) : std::vector<uint8_t>();
}

// A budget too tight for the estimate wraps around, so that the search covers every quality.
int GuessQuality(uint32_t budget, uint32_t pixels)
{
    return std::min(256 * (budget - JPEG_OVERHEAD) / std::max(pixels, 1u) - 8, 100u);
}

} // namespace

std::optional<image_t> JPEG_LoadImage(bytes_t file)
{
    return JPEG_LoadImageOfAtMost(file, std::numeric_limits<int64_t>::max());
}

std::optional<image_t> JPEG_LoadImageOfAtMost(bytes_t file, int64_t max_pixels)
{
    decoder_t decoder;
    if (!decoder.read_header(file))
        return std::nullopt;
    if (!Image_IsValidSide(decoder.width()) || !Image_IsValidSide(decoder.height()) ||
        int64_t(decoder.width()) * decoder.height() > max_pixels) {
        Con_Printf("JPEG_LoadImage: invalid image size %ix%i\n", decoder.width(), decoder.height());
        return std::nullopt;
    }
    if (!decoder.could_hold_the_blocks(file)) {
        Con_Printf("JPEG_LoadImage: not enough image data for %ix%i\n", decoder.width(), decoder.height());
        return std::nullopt;
    }
    // The largest picture accepted bounds what this one may take, its pixels and the library's memory together.
    const int64_t budget = std::min(max_pixels, MAX_IMAGE_PIXELS) * int64_t(sizeof(bgra_t));
    std::optional<image_t> image;
    if (decoder.start(budget))
        image = Image_Allocate("JPEG_LoadImage", decoder.width(), decoder.height());
    if (image && decoder.read_pixels(*image))
        return image;
    if (decoder.ran_out_of_memory())
        Con_Printf("JPEG_LoadImage: not enough memory for %i by %i image\n", decoder.width(), decoder.height());
    return std::nullopt;
}

bool JPEG_SaveImage(std::string_view name, int width, int height, bytes_t rgb, float quality)
{
    const std::vector<uint8_t> file = Encode({width, height, rgb, SaturateToInt(quality * 100), true});
    return !file.empty() && FS_WriteFile(name, file);
}

jpeg_fit_t JPEG_SaveImage_to_Buffer(std::span<uint8_t> buffer, int width, int height, bytes_t rgb, int quality_offset)
{
    const int guess = GuessQuality(buffer.size(), uint32_t(width) * height);
    int tried = 0;
    for (int quality = Clamp(int64_t(guess) + quality_offset, 0, 100); quality >= 0; quality--) {
        const std::vector<uint8_t> file = Encode({width, height, rgb, quality, false});
        tried++;
        if (file.empty())
            return {0, tried};
        if (file.size() <= buffer.size()) {
            Con_DevPrintf("JPEG_SaveImage_to_Buffer: guessed quality/size %d/%d, actually got %d/%d\n", guess,
                          int(buffer.size()), quality, int(file.size()));
            std::copy(file.begin(), file.end(), buffer.begin());
            return {file.size(), tried};
        }
    }
    Con_Print("couldn't write image at all, probably too big\n");
    return {0, tried};
}
