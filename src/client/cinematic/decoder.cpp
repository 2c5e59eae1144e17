/*
 * Opens a "KVVideo" file and turns its frames one after another into a picture held in the stream,
 * which can then be copied out in the caller's pixel layout. Opening reads the header and sizes
 * the picture; each decode then reads a frame header and its data, and walks the blocks over the
 * old picture. Because blocks may keep what was there, frames must be decoded in order, even those
 * that are not shown. Writing out is a separate step that leaves the picture alone, so it can be
 * repeated with any accepted layout.
 */
#include "client/cinematic/decoder.h"

#include "core/byte_reader.h"
#include "core/memory.h"
#include "fs/file.h"

#include <algorithm>
#include <bit>
#include <cstring>

struct kvv_stream_t {
    fs_file_t file;
    // Set by each decode and cleared when kvvsimpledecode_error reads it; repainting leaves it as
    // it was.
    kvv_error_t error = kvv_error_t::none;
    double frame_rate = 0;
    int width = 0, height = 0;
    pool_vector_t<uint32_t> picture{zonemempool}; // 0x00RRGGBB, kept between frames
    pool_vector_t<uint8_t> frame_data{zonemempool};
};

namespace {

constexpr uint8_t KVV_MAGIC[8] = {'K', 'V', 'V', 'i', 'd', 'e', 'o', 0};
constexpr int KVV_VERSION = 1;
constexpr int BLOCK_SIZE = 8;
// Bounds the picture's memory: 4096 x 4096 pixels of 4 bytes are 64 MiB.
constexpr int MAX_PICTURE_SIDE = 4096;
// The most that a block can take: its flag, its colour bits, 128 colours and 64 indexes of 7 bits.
constexpr size_t MAX_BLOCK_BITS = 1 + 3 + 128 * 24 + 64 * 7;

// Most significant bit first; past the end every bit is 0.
class kvv_bitstream_t {
public:
    explicit kvv_bitstream_t(bytes_t data) : data(data) {}

    uint32_t bit()
    {
        if (count == 0) {
            buffer = position < data.size() ? data[position++] : 0;
            count = 8;
        }
        // The count falls before the shift, so a fresh byte gives bit 7 first: 0x80 reads as 1,
        // then seven zeros.
        return buffer >> --count & 1;
    }

    uint32_t bits(int n)
    {
        uint32_t value = 0;
        while (n-- > 0)
            value = value << 1 | bit();
        return value;
    }

    // Every bit from here on reads as 0.
    bool exhausted() const { return count == 0 && position >= data.size(); }

private:
    bytes_t data;
    size_t position = 0;
    uint32_t buffer = 0;
    int count = 0;
};

// Exactly `bytes.size()` bytes, or false.
bool ReadExactly(fs_file_t& file, std::span<uint8_t> bytes)
{
    return FS_Read(file, bytes) == bytes.size();
}

// Returns null on success, else a string literal, which stays valid after the stream is destroyed.
const char* ReadHeader(kvv_stream_t& stream)
{
    uint8_t magic[8];
    if (!ReadExactly(stream.file, magic) || !std::equal(std::begin(magic), std::end(magic), KVV_MAGIC))
        return "not a kvvideo file";
    uint8_t version[2];
    if (!ReadExactly(stream.file, version) || COM_GetBigShort(version) != KVV_VERSION)
        return "read error";
    uint8_t info[12];
    if (!ReadExactly(stream.file, info))
        return "error in video info chunk";
    // The three fields take 8 of the 12 bytes. All 12 are read even so, which leaves the file at
    // the first frame's header.
    byte_reader_t in(info, std::endian::big);
    stream.width = in.u16();
    stream.height = in.u16();
    // Fixed point with 16 fraction bits: 0x001E0000 is 1966080, which gives 30.0. A rate of zero
    // is refused below.
    stream.frame_rate = in.u32() / 65536.0;
    if (stream.frame_rate <= 0 || stream.width < 1 || stream.height < 1 || stream.width > MAX_PICTURE_SIDE ||
        stream.height > MAX_PICTURE_SIDE)
        return "error in video info chunk";
    // Starts black, so a block that the first frame leaves unpainted has a defined colour.
    stream.picture.assign(size_t(stream.width) * stream.height, 0);
    return nullptr;
}

// The largest length a frame may claim. Partial blocks at the right and bottom count as whole
// ones: 320 x 240 has 40 x 30 = 1200 blocks, so 1200 * 3524 bits, or 528600 bytes.
size_t MaxFrameBytes(const kvv_stream_t& stream)
{
    const size_t blocks =
        size_t((stream.width + BLOCK_SIZE - 1) / BLOCK_SIZE) * size_t((stream.height + BLOCK_SIZE - 1) / BLOCK_SIZE);
    return (blocks * MAX_BLOCK_BITS + 7) / 8;
}

void DecodeBlock(kvv_stream_t& stream, kvv_bitstream_t& bits, int left, int top)
{
    if (!bits.bit())
        return;
    // From 0 to 7, so the palette has 1 to 128 entries, and an index of that many bits cannot
    // reach past the entries just filled.
    const int colour_bits = int(bits.bits(3));
    uint32_t colours[128];
    for (int i = 0; i < 1 << colour_bits; i++)
        colours[i] = bits.bits(24);
    // Pixels outside the picture have no index in the data, so clipping also decides how many bits
    // are read. In a picture 20 wide, the third block takes 4 indexes a row; reading 8 would put
    // every later block out of step.
    const int right = std::min(left + BLOCK_SIZE, stream.width), bottom = std::min(top + BLOCK_SIZE, stream.height);
    for (int y = top; y < bottom; y++) {
        uint32_t* row = stream.picture.data() + size_t(y) * stream.width;
        for (int x = left; x < right; x++)
            row[x] = colours[colour_bits ? bits.bits(colour_bits) : 0];
    }
}

void DecodeFrame(kvv_stream_t& stream, bytes_t data)
{
    // Once the data runs out every flag reads 0, so the rest of the picture stays as it is: a short frame costs what
    // it holds, not what the picture measures.
    kvv_bitstream_t bits(data);
    for (int top = 0; top < stream.height; top += BLOCK_SIZE) {
        for (int left = 0; left < stream.width; left += BLOCK_SIZE) {
            if (bits.exhausted())
                return;
            DecodeBlock(stream, bits, left, top);
        }
    }
}

// Up to `length` bytes, the room growing with what is read: a frame may claim far more than the file holds.
void ReadUpTo(fs_file_t& file, pool_vector_t<uint8_t>& data, size_t length)
{
    constexpr size_t FIRST_READ = size_t(1) << 16;
    data.clear();
    while (data.size() < length) {
        const size_t had = data.size();
        // A claim of 200000 bytes grows the buffer to 65536, 131072 and then 200000, each step
        // taken after the one before was filled.
        data.resize(std::min(length, std::max(2 * had, FIRST_READ)));
        const size_t got = FS_Read(file, std::span(data).subspan(had));
        if (had + got < data.size()) {
            data.resize(had + got);
            return;
        }
    }
}

// Reads the next frame's data into the stream.
kvv_error_t ReadFrame(kvv_stream_t& stream)
{
    // Zeroed so that a read that yields nothing leaves header[0] at 0, which counts as the end of
    // the file. A header cut off after its "V" is a read error instead.
    uint8_t header[8] = {};
    const size_t got = FS_Read(stream.file, header);
    if (got < sizeof header || std::memcmp(header, "VID0", 4) != 0)
        return header[0] == 0 ? kvv_error_t::end_of_file : kvv_error_t::read_error;
    // A length of 0 is accepted: no block is painted, and the frame repeats the picture before it.
    const uint32_t length = uint32_t(COM_GetBigLong(header + 4));
    if (length > MaxFrameBytes(stream))
        return kvv_error_t::read_error;
    ReadUpTo(stream.file, stream.frame_data, length); // a short frame decodes with zeros for the rest
    return kvv_error_t::none;
}

struct channel_shift_t {
    int source_shift;
    uint32_t source_mask;
    int destination_shift;
};

// The top bits of an 8-bit colour into a field of any width; a wider field gets all 8 at its top.
channel_shift_t ShiftFor(uint32_t mask, int source_top)
{
    const int bits = std::popcount(mask);
    const int lowest = std::countr_zero(mask);
    return {bits <= 8 ? source_top - bits : source_top - 8, (1u << std::min(bits, 8)) - 1,
            lowest + (bits > 8 ? bits - 8 : 0)};
}

// A single run moved down to bit 0 shares no bit with itself plus one: 0xF800 becomes 0x1F, and
// 0x1F & 0x20 is 0. 0xF0F0 becomes 0xF0F, and 0xF0F & 0xF10 is not. The mask must not be zero, as
// the shift would then be 32.
bool IsOneRun(uint32_t mask)
{
    const uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

kvv_error_t CheckLayout(const kvv_layout_t& layout)
{
    const uint32_t r = layout.red_mask, g = layout.green_mask, b = layout.blue_mask;
    // Empty masks are refused before IsOneRun sees them.
    if (!r)
        return kvv_error_t::bad_red_mask;
    if (!g)
        return kvv_error_t::bad_green_mask;
    if (!b)
        return kvv_error_t::bad_blue_mask;
    if ((r & g) || (r & b) || (g & b))
        return kvv_error_t::masks_overlap;
    if (layout.bytes_per_pixel == 2 && (r | g | b) > 0xFFFF)
        return kvv_error_t::masks_too_big;
    if (layout.bytes_per_pixel != 2 && layout.bytes_per_pixel != 4)
        return kvv_error_t::bad_bytes_per_pixel;
    if (!IsOneRun(r))
        return kvv_error_t::bad_red_mask;
    if (!IsOneRun(g))
        return kvv_error_t::bad_green_mask;
    if (!IsOneRun(b))
        return kvv_error_t::bad_blue_mask;
    return kvv_error_t::none;
}

// The span must reach to the end of the last row, and row_bytes may exceed the width to leave a
// gap between rows.
void WritePicture(const kvv_stream_t& stream, std::span<uint8_t> pixels, const kvv_layout_t& layout)
{
    const channel_shift_t shifts[3] = {ShiftFor(layout.red_mask, 24), ShiftFor(layout.green_mask, 16),
                                       ShiftFor(layout.blue_mask, 8)};
    for (int y = 0; y < stream.height; y++) {
        uint8_t* out = pixels.data() + size_t(y) * layout.row_bytes;
        for (int x = 0; x < stream.width; x++, out += layout.bytes_per_pixel) {
            const uint32_t colour = stream.picture[size_t(y) * stream.width + x];
            uint32_t value = 0;
            for (const channel_shift_t& shift : shifts)
                value |= (colour >> shift.source_shift & shift.source_mask) << shift.destination_shift;
            if (layout.bytes_per_pixel == 2) {
                const uint16_t narrow = uint16_t(value);
                // Copied in the machine's own byte order, so the masks must allow for it; memcpy
                // also lets a row start at any address.
                std::memcpy(out, &narrow, 2);
            } else {
                std::memcpy(out, &value, 4);
            }
        }
    }
}

} // namespace

kvv_stream_t* kvvsimpledecode_open(std::string_view file_name, const char** error_text)
{
    // Built in pool memory, so kvvsimpledecode_close has to run the destructor by hand before it
    // frees the block.
    auto* stream = new (Mem_Alloc(zonemempool, sizeof(kvv_stream_t), alignof(kvv_stream_t))) kvv_stream_t();
    stream->file = FS_OpenVirtualFile(file_name, true);
    const char* failure = stream->file ? ReadHeader(*stream) : "unable to open file";
    if (!failure)
        return stream;
    kvvsimpledecode_close(stream);
    if (error_text)
        *error_text = failure;
    return nullptr;
}

void kvvsimpledecode_close(kvv_stream_t* stream)
{
    if (!stream)
        return;
    stream->~kvv_stream_t();
    Mem_Free(stream);
}

int kvvsimpledecode_getwidth(const kvv_stream_t* stream)
{
    return stream->width;
}

int kvvsimpledecode_getheight(const kvv_stream_t* stream)
{
    return stream->height;
}

double kvvsimpledecode_getframerate(const kvv_stream_t* stream)
{
    return stream->frame_rate;
}

kvv_error_t kvvsimpledecode_video(kvv_stream_t* stream, std::span<uint8_t> pixels, const kvv_layout_t& layout)
{
    // The layout is checked before anything is read, so a refused one does not use up a frame.
    stream->error = CheckLayout(layout);
    if (stream->error == kvv_error_t::none)
        kvvsimpledecode_skip(stream);
    if (stream->error != kvv_error_t::none)
        return stream->error;
    WritePicture(*stream, pixels, layout);
    return kvv_error_t::none;
}

// On failure the picture stays that of the last good frame, so a caller that runs into the end of
// the file can still repaint it.
kvv_error_t kvvsimpledecode_skip(kvv_stream_t* stream)
{
    stream->error = ReadFrame(*stream);
    if (stream->error == kvv_error_t::none)
        DecodeFrame(*stream, stream->frame_data);
    return stream->error;
}

bool kvvsimpledecode_repaint(const kvv_stream_t* stream, std::span<uint8_t> pixels, const kvv_layout_t& layout)
{
    if (CheckLayout(layout) != kvv_error_t::none)
        return false;
    WritePicture(*stream, pixels, layout);
    return true;
}

const char* kvvsimpledecode_errortext(kvv_error_t error)
{
    // In the order of kvv_error_t, whose value is the index; a new error needs its text at the
    // same place.
    constexpr const char* texts[] = {
        "no error",
        "end of file reached (this is not an error)",
        "read error (corrupt or incomplete file)",
        ("sound buffer is too small for decoding frame (please allocate it as large as "
         "kvvsimpledecode_getneededsoundbufferlength suggests)"),
        "invalid red bits mask",
        "invalid green bits mask",
        "invalid blue bits mask",
        "color bit masks overlap",
        "color masks too big for specified bytes per pixel",
        "unsupported bytes per pixel (must be 2 for 16bit, or 4 for 32bit)",
    };
    const size_t index = size_t(error);
    return index < std::size(texts) ? texts[index] : "unknown error";
}

kvv_error_t kvvsimpledecode_error(kvv_stream_t* stream, const char** text)
{
    // Reading clears the error, so a second call without a decode between them reports none.
    const kvv_error_t error = std::exchange(stream->error, kvv_error_t::none);
    if (text)
        *text = kvvsimpledecode_errortext(error);
    return error;
}
