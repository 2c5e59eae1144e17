// Buffer objects, and the list of them that gl_vbostats shows.
#include "render/backend/mesh.h"

#include "core/console.h"
#include "core/error.h"
#include "core/expandable_array.h"
#include "platform/vid.h"
#include "render/backend/cache.h"
#include "render/gl_main.h"

namespace {

struct mesh_buffer_t {
    GLenum target;
    GLuint buffer;
    size_t size;
    fixed_string_t<128> name;
};

mem_expandablearray_t<mesh_buffer_t>& Buffers()
{
    static mem_expandablearray_t<mesh_buffer_t> buffers(r_renderer_pool, 128);
    return buffers;
}

// GL unbinds a deleted buffer everywhere, and may give its name to the next one.
void ForgetBindings(GLuint buffer)
{
    gl_backend_state_t& state = gl_backend_state;
    for (GLuint* bound : {&state.vertex_buffer, &state.element_buffer}) {
        if (*bound == buffer)
            *bound = 0;
    }
    const auto forget = [buffer](array_state_t& array) {
        if (array.buffer == buffer)
            array = {};
    };
    forget(state.vertex_array);
    forget(state.color_array);
    for (texture_unit_state_t& unit : state.units)
        forget(unit.array);
}

// A driver without room for the store says so only through its error flag, which the checks read only while
// gl_paranoid is set; the size of the store it made tells at once.
bool HasStore(GLenum target, size_t size)
{
    GLint stored = -1;
    glGetBufferParameterivARB(target, GL_BUFFER_SIZE, &stored);
    return stored >= 0 && static_cast<size_t>(stored) == size;
}

} // namespace

GLuint R_Mesh_CreateStaticBufferObject(GLenum target, std::span<const std::byte> data, std::string_view name)
{
    if (!gl_vbo || !gl_backend_state.active || !vid.caps.arb_vertex_buffer_object)
        return 0;
    if (target != GL_ARRAY_BUFFER && target != GL_ELEMENT_ARRAY_BUFFER)
        Sys_Error("R_Mesh_CreateStaticBufferObject: unknown target type %i\n", target);

    GLuint buffer = 0;
    glGenBuffersARB(1, &buffer);
    (target == GL_ARRAY_BUFFER ? GL_BindVertexBuffer : GL_BindElementBuffer)(buffer);
    glBufferDataARB(target, data.size(), data.data(), GL_STATIC_DRAW);
    GL_CheckError();
    // Drawn from, an empty store would show nothing; the caller draws from memory instead.
    if (!HasStore(target, data.size())) {
        Con_Printf("R_Mesh_CreateStaticBufferObject: no room for the %zu bytes of %.*s\n", data.size(),
                   static_cast<int>(name.size()), name.data());
        glDeleteBuffersARB(1, &buffer);
        ForgetBindings(buffer);
        return 0;
    }
    Buffers().alloc() = {target, buffer, data.size(), fixed_string_t<128>(name)};
    return buffer;
}

void R_Mesh_DestroyBufferObject(GLuint buffer)
{
    for (mesh_buffer_t& record : Buffers()) {
        if (record.buffer == buffer) {
            glDeleteBuffersARB(1, &buffer);
            ForgetBindings(buffer);
            Buffers().free(record);
            return;
        }
    }
}

void R_Mesh_ForgetBuffers()
{
    Buffers().clear();
}

void R_Mesh_PrintBufferStats(bool print_each)
{
    struct total_t {
        int count = 0;
        size_t bytes = 0;
    } vertices, elements;

    for (const mesh_buffer_t& record : Buffers()) {
        const bool is_vertices = record.target == GL_ARRAY_BUFFER;
        total_t& total = is_vertices ? vertices : elements;
        total.count++;
        total.bytes += record.size;
        if (print_each)
            Con_Printf(is_vertices ? "VBO #%i %s = %zu bytes\n" : "EBO #%i %s = %zu bytes\n", record.buffer,
                       record.name.c_str(), record.size);
    }

    constexpr double megabyte = 1 << 20;
    const size_t combined = elements.bytes + vertices.bytes;
    Con_Printf("vertex buffers: %i element buffers totalling %zu bytes (%.3f MB), %i vertex buffers totalling %zu "
               "bytes (%.3f MB), combined %zu bytes (%.3fMB)\n",
               elements.count, elements.bytes, elements.bytes / megabyte, vertices.count, vertices.bytes,
               vertices.bytes / megabyte, combined, combined / megabyte);
}
