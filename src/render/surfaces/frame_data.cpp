#include "render/surfaces/frame_data.h"

#include "core/numeric.h"
#include "render/cvars/scene.h"
#include "render/gl_main.h"

frame_data_t r_framedata;

namespace {

constexpr uint64_t MEGABYTE = 1 << 20;

size_t WantedSize()
{
    // A negative size wraps round, and so asks for the most.
    const auto bytes = static_cast<uint64_t>(SaturateToInt<int64_t>(double{r_framedatasize.value} * MEGABYTE));
    return Clamp(bytes, MEGABYTE / 16, 128 * MEGABYTE);
}

} // namespace

void R_FrameData_BeginFrame()
{
    // A size of no number gives the smallest arena, which grows as from nought: no number plus one would stay none.
    if (r_framedata.overflow)
        Cvar_CorrectValue(r_framedatasize,
                          (r_framedatasize.value == r_framedatasize.value ? r_framedatasize.value : 0) + 1);

    if (const size_t size = WantedSize(); size != r_framedata.data.size()) {
        Mem_FreeArray(r_framedata.data);
        r_framedata.data = Mem_AllocArray<std::byte>(r_renderer_pool, size);
    }
    r_framedata.current = 0;
    r_framedata.overflow = false;
}

void R_FrameData_Free()
{
    Mem_FreeArray(r_framedata.data);
    r_framedata = {};
}

void* R_FrameData_Get(size_t bytes)
{
    const size_t room = (r_framedata.data.size() - r_framedata.current) / MEM_ALIGNMENT * MEM_ALIGNMENT;
    r_framedata.overflow |= bytes > room;
    if (r_framedata.overflow)
        return nullptr;

    std::byte* block = r_framedata.data.data() + r_framedata.current;
    r_framedata.current += (bytes + MEM_ALIGNMENT - 1) / MEM_ALIGNMENT * MEM_ALIGNMENT;
    return block;
}
