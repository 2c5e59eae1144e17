/*
 * Feeds a capture writer made-up pictures and tones through its hooks, then reads files back with
 * ffprobe, ffmpeg and ImageMagick, so that a test compares what other programs see. A test calls
 * begin first, then paint, video and sound as it needs, and end to finish the file; the capture
 * state they share carries the frame counts from call to call. The functions that return pixels or
 * sound hand back -1 colours or empty results where a tool gives nothing usable.
 */
#include "capture_test_support.h"
#include "core/bytes.h"

#include "core/text/string.h"
#include "presentation/screen/screenshot.h"
#include "support/paths.h"

#include <cmath>
#include <cstdio>
#include <sys/wait.h>

namespace capture_test {

namespace {

// Standard output of a command, and whether it succeeded.
std::pair<std::string, bool> Run(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {"", false};
    char chunk[4096];
    // Appends by length, since raw video and sound can contain zero bytes. Reading to the end
    // before pclose keeps the command from being cut off while it still writes.
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, got);
    const int status = pclose(pipe);
    return {output, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

} // namespace

void RegisterOnce()
{
    // A local static is initialised once in a process, so fixtures can call this for every test
    // without registering the commands twice.
    [[maybe_unused]] static const bool once = (SCR_Screenshot_Init(), true);
}

gamma_ramps_t IdentityRamps()
{
    gamma_ramps_t ramps;
    for (gamma_ramp_t& ramp : ramps) {
        // 257 spreads 8 bits evenly over 16: 0 stays 0, 128 becomes 32896 and 255 becomes 65535.
        for (int i = 0; i < GAMMA_RAMP_SIZE; i++)
            ramp[i] = uint16_t(257 * i);
    }
    return ramps;
}

void writer_test_t::begin(bool (*writer)(capturevideostate_t&), const recording_t& recording, std::string_view name)
{
    capture.width = recording.width;
    capture.height = recording.height;
    capture.frame_rate = recording.fps;
    capture.frame_step = 1;
    capture.sound_rate = recording.sound_rate;
    capture.sound_channels = recording.channels;
    capture.base_name = name;
    SCR_CaptureVideo_BuildColorTables(capture, IdentityRamps());
    pixels.assign(size_t(recording.width) * recording.height * 4, 0);
    capture.frame_pixels = pixels;
    capture.active = true;
    // The writer comes last because it is handed the finished state. ASSERT_TRUE leaves only this
    // function: after a failure the calling test goes on unless it checks.
    ASSERT_TRUE(writer(capture));
}

void writer_test_t::paint(rgb_t color)
{
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = uint8_t(color.b);
        pixels[i + 1] = uint8_t(color.g);
        pixels[i + 2] = uint8_t(color.r);
        pixels[i + 3] = 255;
    }
}

void writer_test_t::video(int count)
{
    // The hook sees the counts as they stood before these frames; sound() does the opposite and
    // counts first.
    capture.video_hook(capture, count);
    capture.step_frame += count;
    capture.frame += count;
}

void writer_test_t::sound(int count, int channel, double amplitude, double hertz)
{
    std::vector<capture_frame_t> frames(size_t(count), capture_frame_t{});
    for (int i = 0; i < count; i++) {
        // Time runs on from the frames already sent, so that successive calls at one pitch join
        // into an unbroken tone. The other channels keep the zeros they were made with.
        const double seconds = double(capture.sound_frames + i) / capture.sound_rate;
        frames[size_t(i)][size_t(channel)] = int(amplitude * std::sin(2 * M_PI * hertz * seconds));
    }
    capture.sound_frames += count;
    capture.sound_hook(capture, frames);
}

void writer_test_t::end()
{
    capture.end_hook(capture);
    EXPECT_FALSE(capture.file);
    EXPECT_EQ(capture.writer, nullptr);
}

std::string writer_test_t::path() const
{
    return game / (std::string(capture.base_name.view()) + "." + capture.extension);
}

std::string Probe(const std::string& file, const std::string& stream, const std::string& entry)
{
    const auto [output, ok] = Run("ffprobe -v error -count_frames -select_streams " + stream +
                                  ":0 -show_entries stream=" + entry + " -of default=nw=1:nk=1 " + Quoted(file));
    EXPECT_TRUE(ok) << file;
    return output.substr(0, output.find('\n'));
}

std::string DecodeComplaints(const std::string& file)
{
    const auto [output, ok] = Run("ffmpeg -nostdin -v warning -i " + Quoted(file) + " -f null - 2>&1");
    if (!ok)
        return "ffmpeg failed: " + output;
    // A PCM format without a speaker mask makes ffmpeg say which layout it took; the file holds no mask to give.
    std::string complaints;
    for (size_t start = 0, end; start < output.size(); start = end + 1) {
        end = std::min(output.find('\n', start), output.size());
        const std::string line = output.substr(start, end - start);
        if (line.find("Guessed Channel Layout") == std::string::npos)
            complaints += line + "\n";
    }
    return complaints;
}

rgb_t DecodedPixel(const std::string& file, int index)
{
    // The backslash keeps the comma inside eq() from ending the filter; index counts from 0.
    const std::string filter = COM_Format("select=eq(n\\,%d),scale=out_color_matrix=bt601", index);
    const std::string size =
        Run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " + Quoted(file)).first;
    int width = 0, height = 0;
    if (std::sscanf(size.c_str(), "%d,%d", &width, &height) != 2)
        return {-1, -1, -1};
    const auto [picture, ok] = Run("ffmpeg -nostdin -v error -i " + Quoted(file) + " -vf '" + filter +
                                   "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    // Raw RGB is three bytes a pixel, row after row: at 640x480 the centre starts at (240 x 640 +
    // 320) x 3 = 461760.
    const size_t at = (size_t(height / 2) * width + width / 2) * 3;
    if (!ok || picture.size() < at + 3)
        return {-1, -1, -1};
    return {uint8_t(picture[at]), uint8_t(picture[at + 1]), uint8_t(picture[at + 2])};
}

std::vector<rgb_t> DecodedCentres(const std::string& file)
{
    const std::string pixels =
        Run("ffmpeg -nostdin -v error -i " + Quoted(file) +
            " -vf 'crop=2:2:iw/2:ih/2,scale=out_color_matrix=bt601' -f rawvideo -pix_fmt rgb24 -")
            .first;
    std::vector<rgb_t> centres;
    // Each frame is cropped to 2x2 pixels of 3 bytes, hence 12; one pixel of the four is kept, so
    // an index into the result is a frame number.
    for (size_t at = 0; at + 12 <= pixels.size(); at += 12)
        centres.push_back({uint8_t(pixels[at]), uint8_t(pixels[at + 1]), uint8_t(pixels[at + 2])});
    return centres;
}

std::vector<int16_t> DecodedSound(const std::string& file)
{
    const std::string bytes = Run("ffmpeg -nostdin -v error -i " + Quoted(file) + " -map 0:a -f s16le -").first;
    // Channels are interleaved: in stereo, frame n has its samples at 2n and 2n + 1.
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = COM_GetLittleShort(reinterpret_cast<const uint8_t*>(bytes.data()) + 2 * i);
    return samples;
}

rgb_t FilePixel(const std::string& file, int x, int y)
{
    // -auto-orient applies the orientation that the file declares, so x and y count from the top
    // left of the picture as viewed. The doubled percent signs reach ImageMagick as single ones.
    const std::string text = test::Shell(COM_Format("convert '%s' -auto-orient -format "
                                                    "'%%[fx:int(255*p{%d,%d}.r)],%%[fx:int(255*p{%d,%d}.g)],"
                                                    "%%[fx:int(255*p{%d,%d}.b)]' info:",
                                                    file.c_str(), x, y, x, y, x, y));
    rgb_t color{-1, -1, -1};
    std::sscanf(text.c_str(), "%d,%d,%d", &color.r, &color.g, &color.b);
    return color;
}

testing::AssertionResult IsNear(rgb_t seen, rgb_t expected, int tolerance)
{
    // The limit is inclusive and holds for each channel by itself.
    if (std::abs(seen.r - expected.r) <= tolerance && std::abs(seen.g - expected.g) <= tolerance &&
        std::abs(seen.b - expected.b) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "saw " << seen.r << "," << seen.g << "," << seen.b << " for " << expected.r
                                       << "," << expected.g << "," << expected.b;
}

} // namespace capture_test
