/*
 * Turns float samples into WAV or Ogg Vorbis files, and pictures into a cinematic of 8 by 8
 * blocks. WAV chunks are built in buffers of their own, so that each size is known when its header
 * is written. Vorbis data passes from samples to blocks, packets and pages, and the headers must
 * go in before any sound. Each cinematic frame is packed into its own bit stream and compared with
 * the frame before it.
 */
#include "writers/media.h"

#include <stdexcept>
#include <vorbis/vorbisenc.h>

namespace tools {
namespace {

// The size leaves out the padding byte: 5 bytes of content are stated as 5 but take up 6.
void PutChunk(output_t& out, std::string_view name, const output_t& content)
{
    out.text(name).u32(content.size()).append(content.bytes).align(2);
}

class vorbis_encoder_t {
public:
    vorbis_encoder_t(int channels, int rate)
    {
        vorbis_info_init(&info);
        if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0)
            throw std::runtime_error("no Vorbis mode for this sound format");
        vorbis_analysis_init(&state, &info);
        vorbis_block_init(&state, &block);
        ogg_stream_init(&stream, 1);
    }
    // The library structs point at one another, so a copy would refer to the members of the
    // original.
    vorbis_encoder_t(const vorbis_encoder_t&) = delete;
    ~vorbis_encoder_t()
    {
        // Teardown runs in reverse: the block goes before the state it was set up on, and the info
        // that the state refers to goes last.
        ogg_stream_clear(&stream);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&state);
        vorbis_info_clear(&info);
    }

    void put_headers(const std::vector<std::string>& comments)
    {
        vorbis_comment comment;
        vorbis_comment_init(&comment);
        for (const std::string& text : comments)
            vorbis_comment_add(&comment, text.c_str());
        ogg_packet packets[3];
        vorbis_analysis_headerout(&state, &comment, &packets[0], &packets[1], &packets[2]);
        for (ogg_packet& packet : packets)
            ogg_stream_packetin(&stream, &packet);
        // Flushing ends the page here, because Vorbis requires the sound to start on a fresh page.
        put_pages(ogg_stream_flush);
        vorbis_comment_clear(&comment);
    }

    // No frames end the stream.
    void put_frames(const float* samples, int count)
    {
        float** channels = vorbis_analysis_buffer(&state, count);
        // The encoder wants one array per channel: in stereo, sample 5 goes to channel 1, frame 2.
        for (int i = 0; i < count * info.channels; i++)
            channels[i % info.channels][i / info.channels] = samples[i];
        vorbis_analysis_wrote(&state, count);
        // The encoder gathers samples until a block is full, so one call may yield no packets or
        // several.
        for (ogg_packet packet; vorbis_analysis_blockout(&state, &block) == 1;) {
            vorbis_analysis(&block, &packet);
            ogg_stream_packetin(&stream, &packet);
            put_pages(ogg_stream_pageout);
        }
    }

    bytes_t bytes;

private:
    void put_pages(int (*next_page)(ogg_stream_state*, ogg_page*))
    {
        // The function passed in decides when a page ends: pageout waits until enough data has
        // gathered, flush also gives out a partly filled page.
        for (ogg_page page; next_page(&stream, &page);) {
            bytes.insert(bytes.end(), page.header, page.header + page.header_len);
            bytes.insert(bytes.end(), page.body, page.body + page.body_len);
        }
    }

    vorbis_info info;
    vorbis_dsp_state state;
    vorbis_block block;
    ogg_stream_state stream;
};

// Most significant bit first.
struct bit_output_t {
    bytes_t bytes;
    // The count of unused low bits in the last byte.
    int spare = 0;

    void put(uint32_t value, int bits)
    {
        while (bits > 0) {
            if (spare == 0) {
                bytes.push_back(0);
                spare = 8;
            }
            const int taken = std::min(bits, spare);
            bits -= taken;
            spare -= taken;
            // Takes the highest bits not yet written. After put(1, 1), put(5, 3) shifts 5 up by 4
            // and the byte becomes 0xD0.
            bytes.back() |= (value >> bits & ((1 << taken) - 1)) << spare;
        }
    }
};

// Writes a changed bit and, if it is set, the index width, a colour table and one index per pixel.
// Blocks at the right and bottom edges hold only the pixels inside the frame.
void PutBlock(bit_output_t& out, const bitmap_t& frame, const bitmap_t* previous, int left, int top)
{
    uint32_t colours[64] = {}, indices[64];
    unsigned colour_count = 0, pixel_count = 0;
    // The first frame has nothing to compare with, so its blocks all count as changed; this also
    // keeps the loop from reading through a null pointer.
    bool changed = !previous;
    for (int y = top; y < std::min(top + 8, frame.height); y++)
        for (int x = left; x < std::min(left + 8, frame.width); x++) {
            const rgba8_t pixel = frame.at(x, y);
            const uint32_t colour = pixel.r << 16 | pixel.g << 8 | pixel.b;
            // A search that fails gives colour_count, the slot where the new colour then goes.
            const unsigned index = std::find(colours, colours + colour_count, colour) - colours;
            if (index == colour_count)
                colours[colour_count++] = colour;
            indices[pixel_count++] = index;
            changed = changed || previous->at(x, y) != pixel;
        }
    out.put(changed, 1);
    if (!changed)
        return;
    // One colour needs 0 bits and so no indices at all, 5 colours need 3 bits and 64 need 6, which
    // fits the 3-bit field.
    const int bits = std::bit_width(colour_count - 1);
    out.put(bits, 3);
    // The table is filled up to a power of two: 5 colours are written as 8 entries, the last three
    // zero.
    for (int i = 0; i < 1 << bits; i++)
        out.put(colours[i], 24);
    for (unsigned i = 0; i < pixel_count; i++)
        out.put(indices[i], bits);
}

} // namespace

recording_t SineTone(double hertz, double seconds, int rate, double volume)
{
    recording_t tone = {std::vector<float>(std::lround(seconds * rate)), rate};
    for (int i = 0; float& sample : tone.samples)
        sample = float(volume * std::sin(FULL_TURN * hertz * i++ / rate));
    return tone;
}

bytes_t WriteWAV(const recording_t& sound)
{
    const int frame_size = sound.channels * sound.bits / 8;
    output_t format, data, wave, out;
    format.u16(1).u16(sound.channels).u32(sound.rate).u32(sound.rate * frame_size).u16(frame_size).u16(sound.bits);
    for (const float sample : sound.samples) {
        // A sample of 1.0 would give 32768, one more than 16 bits hold. The 8-bit form is unsigned
        // with silence at 128.
        const long value = std::clamp(std::lround(sample * 32768), -32768L, 32767L);
        sound.bits == 8 ? data.u8((value >> 8) + 128) : data.u16(value);
    }

    PutChunk(wave.text("WAVE"), "fmt ", format);
    PutChunk(wave, "data", data);
    if (sound.loop_start)
        PutChunk(wave, "cue ", output_t().u32(1).u32(1).u32(0).text("data").zeros(8).u32(*sound.loop_start));
    // The 20 bytes counted are the cue id, the length and the 12-byte field; id 1 ties them to the
    // cue point above.
    if (sound.loop_length)
        PutChunk(wave, "LIST", output_t().text("adtlltxt").u32(20).u32(1).u32(*sound.loop_length).name("mark", 12));
    PutChunk(out, "RIFF", wave);
    return out.bytes;
}

bytes_t WriteOggVorbis(const recording_t& sound, const std::vector<std::string>& comments)
{
    constexpr int BATCH = 4096;
    vorbis_encoder_t encoder(sound.channels, sound.rate);
    encoder.put_headers(comments);
    const int frames = int(sound.samples.size()) / sound.channels;
    for (int first = 0; first < frames; first += BATCH)
        encoder.put_frames(&sound.samples[first * sound.channels], std::min(BATCH, frames - first));
    // An empty batch marks the end and drains the blocks still held back; the null pointer is
    // never read.
    encoder.put_frames(nullptr, 0);
    return encoder.bytes;
}

bytes_t WriteCinematic(const std::vector<bitmap_t>& frames, double frames_per_second)
{
    output_t out(std::endian::big);
    // The header has room for one size, so all frames must match the first.
    out.name("KVVideo", 8).u16(1).u16(frames.at(0).width).u16(frames.at(0).height);
    // The rate is 16.16 fixed point: 24 frames per second become 1572864.
    out.u32(std::lround(frames_per_second * 65536)).u32(0);
    for (const bitmap_t* previous = nullptr; const bitmap_t& frame : frames) {
        bit_output_t bits;
        for (int top = 0; top < frame.height; top += 8)
            for (int left = 0; left < frame.width; left += 8)
                PutBlock(bits, frame, previous, left, top);
        out.text("VID0").u32(bits.bytes.size()).append(bits.bytes);
        previous = &frame;
    }
    return out.bytes;
}

} // namespace tools
