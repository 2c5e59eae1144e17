// Pictures small enough for a server to send, each compressed once. Used under server_mutex.
#include "core/console.h"
#include "core/memory.h"
#include "fs/images/formats.h"
#include "fs/images/load.h"

#include <algorithm>
#include <map>

cvar_t sv_writepicture_quality{CVAR_SAVE, "sv_writepicture_quality", "10",
                               "WritePicture quality offset (higher means better quality, but slower)"};

namespace {

// The largest picture needs less at the best quality.
constexpr size_t MAX_USEFUL_BUDGET = 1 << 20;

// By name and budget. A picture that would not fit is remembered as empty.
std::map<std::pair<std::string, size_t>, pool_vector_t<uint8_t>> picture_cache;

size_t PixelLimit(size_t budget)
{
    const size_t side = budget <= 768 ? 32 : budget <= 1024 ? 64 : 128;
    return budget <= 4096 ? side * side : MAX_SENT_PICTURE_PIXELS;
}

pool_vector_t<uint8_t> CompressToFit(image_t image, size_t budget)
{
    while (image.pixels.size() > PixelLimit(budget))
        Image_MipReduceInPlace(image, image.width / 2, image.height / 2);

    static constexpr int rgb_from_bgra[] = {2, 1, 0};
    std::vector<uint8_t> rgb(image.pixels.size() * 3);
    Image_CopyMux(rgb, image.bytes(), image.width, image.height, {}, 4, rgb_from_bgra);

    std::vector<uint8_t> buffer(std::min(budget, MAX_USEFUL_BUDGET));
    buffer.resize(JPEG_SaveImage_to_Buffer(buffer, image.width, image.height, rgb, sv_writepicture_quality.integer));
    return {buffer.begin(), buffer.end(), zonemempool};
}

} // namespace

bytes_t Image_Compress(std::string_view name, size_t budget)
{
    const std::pair key(std::string(name), budget);
    if (const auto cached = picture_cache.find(key); cached != picture_cache.end())
        return cached->second;

    std::optional<image_t> image = Image_LoadPixelsBGRA(name, {.complain = true});
    if (!image)
        return {};
    const bytes_t picture = picture_cache[key] = CompressToFit(std::move(*image), budget);
    if (picture.empty())
        Con_Printf("could not compress image %s to %d bytes\n", key.first.c_str(), int(budget));
    return picture;
}

void Image_ClearCompressedCache()
{
    picture_cache.clear();
}
