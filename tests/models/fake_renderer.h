// Stands in for the renderer behind model_hooks, and remembers what the loaders hand it.
#pragma once

#include "core/scope.h"
#include "models/hooks.h"

#include <deque>
#include <set>
#include <vector>

struct fake_image_t {
    std::string name;
    int flags = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels = {};
};

// The renderer's handles are opaque here, so they can be the addresses of the images.
template <typename Handle>
const fake_image_t& ImageOf(const Handle* handle)
{
    // Valid only for a handle that really is the address of a fake_image_t, and never for null.
    return *reinterpret_cast<const fake_image_t*>(handle);
}

// Replaces the hooks for as long as it lives. Only one may be in use at a time, since the hooks
// find it through a static pointer.
class fake_renderer_t {
public:
    fake_renderer_t()
    {
        // The hooks capture nothing and reach the object through this pointer.
        self = this;
        model_hooks.skin_from_files = [](zstring_t name, int flags, bool) {
            return name.starts_with("images/") ? Keep<skin_frame_t>(name, flags) : nullptr;
        };
        model_hooks.skin_from_pixels = [](zstring_t name, int flags, bytes_t pixels, int width, int height) {
            return Keep<skin_frame_t>(name, flags, width, height, pixels);
        };
        model_hooks.skin_from_indices = [](zstring_t name, int flags, bool, bool, bytes_t indices, int width,
                                           int height) {
            return Keep<skin_frame_t>(name, flags, width, height, indices);
        };
        model_hooks.missing_skin = [] { return Keep<skin_frame_t>("missing", 0); };
        model_hooks.load_texture = [](texture_pool_t*, zstring_t name, int width, int height, bytes_t pixels,
                                      int flags) { return Keep<render_texture_t>(name, flags, width, height, pixels); };
        model_hooks.buffers_supported = [] { return true; };
        model_hooks.create_buffer = [](mesh_buffer_kind_t, bytes_t, zstring_t) {
            // Numbers start at 1 and are not used again, so a late destroy cannot hit a newer
            // buffer.
            return *self->buffers.insert(++self->buffers_made).first;
        };
        // Erasing gives 0 for a number that is not held, so destroying a buffer twice adds one
        // here.
        model_hooks.destroy_buffer = [](unsigned buffer) { self->bad_destroys += !self->buffers.erase(buffer); };
    }

    std::set<unsigned> buffers;
    int bad_destroys = 0;

private:
    template <typename Handle>
    static Handle* Keep(zstring_t name, int flags, int width = 0, int height = 0, bytes_t pixels = {})
    {
        // The pixels are copied, so the loader may free its own.
        self->images.push_back({std::string(name), flags, width, height, {pixels.begin(), pixels.end()}});
        return reinterpret_cast<Handle*>(&self->images.back());
    }

    static inline fake_renderer_t* self;
    // Empties the hooks before the constructor body fills some in, and puts the former ones back
    // at the end.
    const scoped_value_t<model_hooks_t> restore{model_hooks, {}};
    // A deque keeps its elements in place as it grows at the end; in a vector, earlier handles
    // would dangle.
    std::deque<fake_image_t> images;
    unsigned buffers_made = 0;
};
