// Reading cinematics in the "KVVideo" format: a big-endian header, then frames of 8 x 8 blocks, each kept from the
// frame before or painted from a palette of its own. Frames are read strictly forward; main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct kvv_stream_t;

enum class kvv_error_t {
    none,
    end_of_file,
    read_error,
    sound_buffer_too_small, // not set by this decoder, which has no sound of its own
    bad_red_mask,
    bad_green_mask,
    bad_blue_mask,
    masks_overlap,
    masks_too_big,
    bad_bytes_per_pixel,
};

// Where each colour goes in an output pixel of 2 or 4 bytes; rows are `row_bytes` apart.
struct kvv_layout_t {
    uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
    int bytes_per_pixel = 4;
    int row_bytes = 0;
};

// Null on failure, with the reason in `error_text` when one is given.
kvv_stream_t* kvvsimpledecode_open(std::string_view file_name, const char** error_text = nullptr);
// Accepts null.
void kvvsimpledecode_close(kvv_stream_t* stream);

int kvvsimpledecode_getwidth(const kvv_stream_t* stream);
int kvvsimpledecode_getheight(const kvv_stream_t* stream);
double kvvsimpledecode_getframerate(const kvv_stream_t* stream);

// Decodes the next frame and writes the whole picture into `pixels`. After the last frame: end_of_file.
kvv_error_t kvvsimpledecode_video(kvv_stream_t* stream, std::span<uint8_t> pixels, const kvv_layout_t& layout);

// Decodes the next frame into the stream's own picture and writes nothing, for frames that nobody is to see.
kvv_error_t kvvsimpledecode_skip(kvv_stream_t* stream);

// Writes the picture of the last frame decoded again. False, writing nothing, for a layout that decoding refuses.
bool kvvsimpledecode_repaint(const kvv_stream_t* stream, std::span<uint8_t> pixels, const kvv_layout_t& layout);

// The error of the last decode, which it resets, with its text when asked.
kvv_error_t kvvsimpledecode_error(kvv_stream_t* stream, const char** text = nullptr);
const char* kvvsimpledecode_errortext(kvv_error_t error);
