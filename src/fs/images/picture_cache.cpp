// Pictures small enough for a server to send, each compressed once. Used under server_mutex.
#include "core/console.h"
#include "core/memory.h"
#include "fs/images/formats.h"
#include "fs/images/load.h"

#include <algorithm>
#include <deque>
#include <map>

cvar_t sv_writepicture_quality{CVAR_SAVE, "sv_writepicture_quality", "10",
                               "WritePicture quality offset (higher means better quality, but slower)"};

namespace {

// The largest picture needs less at the best quality.
constexpr size_t MAX_USEFUL_BUDGET = 1 << 20;

// By name and budget. A picture that would not fit is remembered as empty. A program may ask for any number of budgets,
// so the oldest entry makes way once there are enough for a game's pictures.
using picture_key_t = std::pair<std::string, size_t>;
constexpr size_t MAX_CACHED_PICTURES = 64;
std::map<picture_key_t, pool_vector_t<uint8_t>> picture_cache;
std::deque<picture_key_t> cached_in_order;

size_t PixelLimit(size_t budget)
{
    const size_t side = budget <= 768 ? 32 : budget <= 1024 ? 64 : 128;
    return budget <= 4096 ? side * side : MAX_SENT_PICTURE_PIXELS;
}

pool_vector_t<uint8_t> CompressToFit(image_t image, size_t budget, size_t& pixels_coded)
{
    pixels_coded += image.pixels.size();
    while (image.pixels.size() > PixelLimit(budget)) {
        Image_MipReduceInPlace(image, image.width / 2, image.height / 2);
        pixels_coded += image.pixels.size();
    }

    static constexpr int rgb_from_bgra[] = {2, 1, 0};
    std::vector<uint8_t> rgb(image.pixels.size() * 3);
    Image_CopyMux(rgb, image.bytes(), image.width, image.height, {}, 4, rgb_from_bgra);

    std::vector<uint8_t> buffer(std::min(budget, MAX_USEFUL_BUDGET));
    const jpeg_fit_t fit =
        JPEG_SaveImage_to_Buffer(buffer, image.width, image.height, rgb, sv_writepicture_quality.integer);
    pixels_coded += image.pixels.size() * static_cast<size_t>(fit.qualities_tried);
    buffer.resize(fit.size);
    return {buffer.begin(), buffer.end(), zonemempool};
}

bytes_t Remember(picture_key_t key, pool_vector_t<uint8_t> picture)
{
    if (cached_in_order.size() >= MAX_CACHED_PICTURES) {
        picture_cache.erase(cached_in_order.front());
        cached_in_order.pop_front();
    }
    cached_in_order.push_back(key);
    return picture_cache[std::move(key)] = std::move(picture);
}

} // namespace

compressed_picture_t Image_Compress(std::string_view name, size_t budget)
{
    picture_key_t key(std::string(name), budget);
    if (const auto cached = picture_cache.find(key); cached != picture_cache.end())
        return {cached->second};

    compressed_picture_t result{.looked_up = true};
    std::optional<image_t> image = Image_LoadPixelsBGRA(name, {.complain = true});
    if (!image)
        return result;
    result.data = Remember(key, CompressToFit(std::move(*image), budget, result.pixels_coded));
    if (result.data.empty())
        Con_Printf("could not compress image %s to %d bytes\n", key.first.c_str(), int(budget));
    return result;
}

void Image_ClearCompressedCache()
{
    picture_cache.clear();
    cached_in_order.clear();
}

size_t Image_CompressedCacheSize()
{
    return picture_cache.size();
}
