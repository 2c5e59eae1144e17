/*
 * Compresses interleaved samples into a JPEG in memory through libjpeg. The order of the settings
 * matters, since the library's default and colour space calls overwrite fields that are then
 * adjusted one by one.
 */
#include "writers/jpeg.h"

#include <cstdlib>

namespace tools {

bytes_t WriteJPEG(const jpeg_options_t& options, const bytes_t& samples)
{
    jpeg_error_mgr errors;
    jpeg_compress_struct jpeg = {};
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_compress(&jpeg);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&jpeg, &data, &size);
    jpeg.image_width = options.width;
    jpeg.image_height = options.height;
    jpeg.input_components = options.components;
    jpeg.in_color_space = options.input;
    // The defaults depend on the input colour space, which must be set before this call.
    jpeg_set_defaults(&jpeg);
    // Resets the sampling factors and the Adobe marker flag, so both are adjusted only afterwards.
    jpeg_set_colorspace(&jpeg, options.stored);
    jpeg_set_quality(&jpeg, 80, TRUE);
    jpeg.comp_info[0].h_samp_factor = options.luma_h;
    jpeg.comp_info[0].v_samp_factor = options.luma_v;
    jpeg.write_Adobe_marker = jpeg.write_Adobe_marker && options.adobe_marker;
    jpeg.restart_in_rows = options.restart_rows;
    jpeg.arith_code = options.arithmetic;
    jpeg.optimize_coding = !options.arithmetic && !options.progressive;
    if (options.progressive)
        jpeg_simple_progression(&jpeg);
    // The library keeps a pointer to this script, so it must live until compression finishes.
    std::vector<jpeg_scan_info> scans(options.components);
    if (options.scan_per_component) {
        for (int c = 0; c < options.components; c++)
            scans[c] = {1, {c}, 0, 63, 0, 0};
        jpeg.scan_info = scans.data();
        jpeg.num_scans = options.components;
    }

    jpeg_start_compress(&jpeg, TRUE);
    // Markers may be written only between the start and the first row.
    jpeg_write_marker(&jpeg, JPEG_COM, reinterpret_cast<const JOCTET*>("tool"), 4);
    const size_t row_size = size_t(options.width) * options.components;
    for (int y = 0; y < options.height; y++) {
        JSAMPROW row = const_cast<uint8_t*>(&samples.at(y * row_size));
        jpeg_write_scanlines(&jpeg, &row, 1);
    }
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    // The library allocated this buffer with malloc, so it is copied and then freed.
    bytes_t file(data, data + size);
    std::free(data);
    return file;
}

} // namespace tools
