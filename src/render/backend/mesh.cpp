/*
 * Hands vertex arrays to GL and draws indexed triangles from them. The pointer setters compare
 * each stream with the copy in gl_backend_state and call GL only on a difference; switching a
 * coordinate array on or off is merely noted there. R_Mesh_Draw settles what was put off, both
 * coordinate arrays and texture binds, and then takes its triangle list from a buffer object or
 * from memory, or feeds the vertices singly when a test cvar asks for it. The setters must
 * therefore run before the draw, and direct GL calls that bypass the cache would make its
 * comparisons wrong.
 */
#include "render/backend/mesh.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "platform/vid.h"
#include "render/backend/cache.h"
#include "render/refresh.h"

#include <algorithm>
#include <bit>

cvar_t r_render{0, "r_render", "1", "enables rendering 3D views (you want this on!)"};
cvar_t gl_vbo{CVAR_SAVE, "gl_vbo", "1",
              "make use of GL_ARB_vertex_buffer_object extension to store static geometry in video memory for faster "
              "rendering, 0 disables VBO allocation or use, 1 enables VBOs for vertex and triangle data, 2 only for "
              "vertex data, 3 for vertex data and triangle data of simple meshes (ones with only one surface)"};

namespace {

cvar_t gl_mesh_drawrangeelements{0, "gl_mesh_drawrangeelements", "0",
                                 "use glDrawRangeElements function if available instead of glDrawElements (for "
                                 "performance comparisons or bug testing)"};
cvar_t gl_mesh_testarrayelement{0, "gl_mesh_testarrayelement", "0",
                                "use glBegin(GL_TRIANGLES);glArrayElement();glEnd(); primitives instead of "
                                "glDrawElements (useful to test for driver bugs with glDrawElements)"};
cvar_t gl_mesh_testmanualfeeding{0, "gl_mesh_testmanualfeeding", "0",
                                 "use glBegin(GL_TRIANGLES);glTexCoord2f();glVertex3f();glEnd(); primitives instead of "
                                 "glDrawElements (useful to test for driver bugs with glDrawElements)"};
cvar_t gl_mesh_prefer_short_elements{0, "gl_mesh_prefer_short_elements", "1",
                                     "use GL_UNSIGNED_SHORT element arrays instead of GL_UNSIGNED_INT"};

gl_backend_state_t& state = gl_backend_state;

// Triangle t of the fan is 0, t + 1, t + 2. For i = 3, 4, 5 the formula gives 0, 1 + 1 = 2 and 1 +
// 2 = 3, which is triangle 1. The largest index is 257, so both widths can hold it.
template <typename Index>
constexpr auto fan_indices = [] {
    std::array<Index, (POLYGON_ELEMENTS_MAX_POINTS - 2) * 3> indices{};
    for (size_t i = 0; i < indices.size(); i++)
        indices[i] = i % 3 == 0 ? 0 : i / 3 + i % 3;
    return indices;
}();

// Six indices for every four vertices. i = 7 lies in quad 1 and gives 7 / 6 * 4 + corners[1] = 5;
// the last quad ends at vertex 511.
template <typename Index>
constexpr auto quad_indices = [] {
    constexpr int corners[6] = {0, 1, 2, 0, 2, 3};
    std::array<Index, QUAD_ELEMENTS_MAX_QUADS * 6> indices{};
    for (size_t i = 0; i < indices.size(); i++)
        indices[i] = i / 6 * 4 + corners[i % 6];
    return indices;
}();

// GL takes an offset into the bound buffer in place of a pointer.
const void* BufferOffset(size_t bytes)
{
    return reinterpret_cast<const void*>(bytes);
}

// Notes the array and binds its buffer; true when GL has yet to be told of it.
template <typename T>
bool ChangeArray(array_state_t& cached, const vertex_stream_t<T>& stream, int components)
{
    // With buffer 0 the array is read from memory, so turning gl_vbo off takes effect at the next
    // pointer call, even for streams that carry a buffer.
    const GLuint buffer = gl_vbo && !gl_mesh_testarrayelement ? stream.buffer : 0;
    if (!GL_Changes(cached, {reinterpret_cast<const float*>(stream.data), buffer, stream.offset, components}))
        return false;
    // The gl*Pointer calls capture whichever buffer is bound at that moment, so the bind has to
    // come before the caller's pointer call.
    GL_BindVertexBuffer(buffer);
    return true;
}

const void* Address(const array_state_t& array)
{
    // The two forms are not interchangeable: with a buffer bound GL reads the argument as a byte
    // offset, without one as an address.
    return array.buffer ? BufferOffset(array.offset) : array.data;
}

// The lists that this draw may use, with those in memory moved on to its first triangle.
mesh_elements_t UsableElements(mesh_elements_t elements, int first_triangle)
{
    // The short list is dropped only where an int list of the same kind can stand in for it, so a
    // mesh that has nothing but shorts still draws.
    if (!gl_mesh_prefer_short_elements && elements.element3i)
        elements.element3s = nullptr;
    if (!gl_mesh_prefer_short_elements && elements.element3i_buffer)
        elements.element3s_buffer = 0;
    // Value 1 admits element buffers for any draw, 3 only for draws that begin at triangle 0, and
    // other values for none.
    if (gl_vbo.integer != 1 && (gl_vbo.integer != 3 || first_triangle != 0))
        elements.element3i_buffer = elements.element3s_buffer = 0;
    // From first triangle 10 the pointers move on by 30 indices. Buffer names cannot be moved this
    // way; FastestList turns the same 30 into a byte offset.
    if (elements.element3i)
        elements.element3i += size_t(first_triangle) * 3;
    if (elements.element3s)
        elements.element3s += size_t(first_triangle) * 3;
    return elements;
}

// The coordinate arrays switched on or off since the last draw, once each, so that one switched off and on again in
// between costs nothing.
void EnableWantedArrays()
{
    // Taking the mask and clearing it in one step leaves it empty for the next draw. Each round
    // drops the lowest set bit: 0b1010 handles unit 1, then 0b1000 handles unit 3.
    for (uint32_t todo = std::exchange(state.arrays_pending, 0); todo; todo &= todo - 1) {
        const unsigned unit = std::countr_zero(todo);
        texture_unit_state_t& cached = state.units[unit];
        if (!GL_Changes(cached.array_enabled, cached.array_wanted))
            continue;
        // GL keeps the coordinate array switch for each client unit, so the unit must be selected
        // first.
        GL_SetClientTextureUnit(unit);
        (cached.array_wanted ? glEnableClientState : glDisableClientState)(GL_TEXTURE_COORD_ARRAY);
        GL_CheckError();
    }
}

// Asks GL itself whether the cache tells the truth. It compares with array_enabled, so it belongs
// after EnableWantedArrays. glIsEnabled may stall the driver, hence its place under gl_paranoid.
void CheckArraysEnabled()
{
    if (!glIsEnabled(GL_VERTEX_ARRAY))
        Con_Print("R_Mesh_Draw: vertex array not enabled\n");
    if (state.color_array_enabled && !glIsEnabled(GL_COLOR_ARRAY))
        Con_Print("R_Mesh_Draw: color array set but not enabled\n");
    for (unsigned unit = 0; unit < vid.texcoord_sets; unit++) {
        if (!state.units[unit].array_enabled)
            continue;
        GL_SetClientTextureUnit(unit);
        if (!glIsEnabled(GL_TEXTURE_COORD_ARRAY))
            Con_Print("R_Mesh_Draw: texcoord array set but not enabled\n");
    }
    GL_CheckError();
}

// The range is half open: with first_vertex 4 and four vertices, 7 passes and 8 fails. A null list
// passes, since a mesh may carry only one width or only buffers.
template <typename Index>
bool CheckIndices(const Index* indices, int count, int first_vertex, int end_vertex, const char* list)
{
    for (int i = 0; indices && i < count; i++) {
        if (indices[i] < first_vertex || indices[i] >= end_vertex) {
            Con_Printf("R_Mesh_Draw: invalid vertex index %i (outside range %i - %i) in %s array\n", indices[i],
                       first_vertex, end_vertex, list);
            return false;
        }
    }
    return true;
}

// Fills absent components as GL does, so a two-component coordinate becomes (s, t, 0, 1). Values
// are packed without gaps: vertex 5 of such an array starts at float 10. It reads the memory copy,
// which the cache keeps even when a buffer is in use.
vec4_t VertexValue(const array_state_t& array, GLint vertex)
{
    vec4_t value{0, 0, 0, 1};
    std::copy_n(array.data + size_t(vertex) * array.components, array.components, value.data());
    return value;
}

void FeedVertex(GLint vertex)
{
    for (unsigned unit = 0; unit < vid.texcoord_sets; unit++) {
        if (!state.units[unit].array_enabled)
            continue;
        const vec4_t coord = VertexValue(state.units[unit].array, vertex);
        if (vid.texcoord_sets > 1)
            glMultiTexCoord4fARB(GL_TEXTURE0 + unit, coord.x, coord.y, coord.z, coord.w);
        else
            glTexCoord4f(coord.x, coord.y, coord.z, coord.w);
    }
    if (state.color_array_enabled) {
        const vec4_t color = VertexValue(state.color_array, vertex);
        glColor4f(color.x, color.y, color.z, color.w);
    }
    // The position goes last because glVertex emits the vertex with whatever coordinates and
    // colour are current.
    const vec4_t position = VertexValue(state.vertex_array, vertex);
    glVertex3f(position.x, position.y, position.z);
}

// Sends `count` indices, not triangles. They are read on the CPU, so a mesh whose lists exist only
// in buffer objects draws nothing here.
void DrawVertexByVertex(const mesh_elements_t& elements, int count, void (*send)(GLint vertex))
{
    if (!elements.element3i && !elements.element3s)
        return;
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < count; i++)
        send(elements.element3i ? elements.element3i[i] : elements.element3s[i]);
    glEnd();
}

struct index_list_t {
    GLuint buffer;
    GLenum type;
    const void* address;
};

// Prefers buffers to memory, and shorts to ints within each. An offset is in bytes: first_element
// 30 is byte 60 of a short buffer and byte 120 of an int buffer. The memory lists get no offset,
// because UsableElements has already moved them.
index_list_t FastestList(const mesh_elements_t& elements, size_t first_element)
{
    if (elements.element3s_buffer)
        return {elements.element3s_buffer, GL_UNSIGNED_SHORT, BufferOffset(first_element * sizeof(uint16_t))};
    if (elements.element3i_buffer)
        return {elements.element3i_buffer, GL_UNSIGNED_INT, BufferOffset(first_element * sizeof(int))};
    if (elements.element3s)
        return {0, GL_UNSIGNED_SHORT, elements.element3s};
    return {0, GL_UNSIGNED_INT, elements.element3i};
}

void DrawList(const index_list_t& list, int count, int first_vertex, int end_vertex)
{
    // A null address is valid only with a buffer, where it means offset 0.
    if (!list.buffer && !list.address)
        return;
    // Also needed for buffer 0: while an element buffer stays bound, GL would take a memory
    // address for an offset into it.
    GL_BindElementBuffer(list.buffer);
    // glDrawRangeElements takes an inclusive last vertex, hence end_vertex - 1.
    if (gl_mesh_drawrangeelements && vid.caps.ext_draw_range_elements)
        glDrawRangeElements(GL_TRIANGLES, first_vertex, end_vertex - 1, count, list.type, list.address);
    else
        glDrawElements(GL_TRIANGLES, count, list.type, list.address);
}

void GL_VBOStats_f()
{
    R_Mesh_PrintBufferStats(true);
}

} // namespace

// Both lists are compile-time arrays without buffer objects, so they are ready before any dynamic
// initialisation and need no GL context.
constinit const mesh_elements_t polygon_elements{fan_indices<int>.data(), fan_indices<uint16_t>.data()};
constinit const mesh_elements_t quad_elements{quad_indices<int>.data(), quad_indices<uint16_t>.data()};

void R_Mesh_Init()
{
    Cvar_RegisterVariables({&r_render, &gl_vbo, &gl_mesh_drawrangeelements, &gl_mesh_testarrayelement,
                            &gl_mesh_testmanualfeeding, &gl_mesh_prefer_short_elements});
    Cmd_AddCommand("gl_vbostats", GL_VBOStats_f,
                   "prints a list of all buffer objects (vertex data and triangle elements) and total video memory "
                   "used by them");
}

// Puts GL into the state that a fresh cache describes, so it must follow the cache's reset and the
// unbinding of the vertex buffer. The vertex array is enabled here and stays so; no setter
// switches it off.
void R_Mesh_ResetArrays()
{
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, nullptr);
    glDisableClientState(GL_COLOR_ARRAY);
    for (unsigned unit = 0; unit < vid.texcoord_sets; unit++) {
        GL_SetClientTextureUnit(unit);
        glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

void R_Mesh_Start()
{
    GL_Backend_RequireActive();
    GL_CheckError();
    if (gl_printcheckerror && !gl_paranoid) {
        Con_Print("WARNING: gl_printcheckerror is on but gl_paranoid is off, turning it on...\n");
        Cvar_SetValueQuick(gl_paranoid, 1);
    }
}

void R_Mesh_Finish()
{
    GL_CheckError();
}

void R_Mesh_VertexPointer(const vertex_stream_t<vec3_t>& positions)
{
    if (ChangeArray(state.vertex_array, positions, 3))
        glVertexPointer(3, GL_FLOAT, sizeof(vec3_t), Address(state.vertex_array));
}

void R_Mesh_ColorPointer(const vertex_stream_t<vec4_t>& colors)
{
    if (!colors) {
        // Only the switch is cached as off. The last pointer stays noted, so giving the same
        // stream again costs just the enable.
        if (GL_Changes(state.color_array_enabled, false)) {
            glDisableClientState(GL_COLOR_ARRAY);
            // GL's current colour is undefined after drawing with a colour array, so the one last
            // given to GL_Color is sent again.
            glColor4f(state.color.x, state.color.y, state.color.z, state.color.w);
        }
        return;
    }
    if (GL_Changes(state.color_array_enabled, true))
        glEnableClientState(GL_COLOR_ARRAY);
    if (ChangeArray(state.color_array, colors, 4))
        glColorPointer(4, GL_FLOAT, sizeof(vec4_t), Address(state.color_array));
}

void R_Mesh_TexCoordPointer(unsigned unit, int components, const vertex_stream_t<float>& coordinates)
{
    if (unit >= vid.texcoord_sets)
        return;
    texture_unit_state_t& cached = state.units[unit];
    cached.array_wanted = bool(coordinates);
    // The bit may outlive its reason, as when the array is switched back before a draw;
    // EnableWantedArrays compares again and then does nothing.
    if (cached.array_wanted != cached.array_enabled)
        state.arrays_pending |= 1u << unit;
    // The pointer is sent at once; only the enabling waits for the draw.
    if (coordinates && ChangeArray(cached.array, coordinates, components)) {
        GL_SetClientTextureUnit(unit);
        glTexCoordPointer(components, GL_FLOAT, components * sizeof(float), Address(cached.array));
        GL_CheckError();
    }
}

void R_Mesh_Draw(int first_vertex, int vertex_count, int first_triangle, int triangle_count, mesh_elements_t elements)
{
    // Empty draws are normal and pass silently unless developer_extra is set; negative counts are
    // reported in any case.
    if (vertex_count < 3 || triangle_count < 1) {
        if (vertex_count < 0 || triangle_count < 0 || developer_extra)
            Con_DevPrintf("R_Mesh_Draw(%d, %d, %d, %d, %8p, %8p, %i, %i);\n", first_vertex, vertex_count,
                          first_triangle, triangle_count, static_cast<const void*>(elements.element3i),
                          static_cast<const void*>(elements.element3s), elements.element3i_buffer,
                          elements.element3s_buffer);
        return;
    }

    elements = UsableElements(elements, first_triangle);
    const int count = triangle_count * 3;
    const int end_vertex = first_vertex + vertex_count;
    r_refresh.stats.meshes++;
    r_refresh.stats.mesh_elements += count;

    // Both run before the checks and before the r_render test, so pending state is settled even if
    // nothing is drawn.
    EnableWantedArrays();
    R_Mesh_BindPendingTextures();
    if (gl_paranoid) [[unlikely]] {
        CheckArraysEnabled();
        if (!CheckIndices(elements.element3i, count, first_vertex, end_vertex, "element3i") ||
            !CheckIndices(elements.element3s, count, first_vertex, end_vertex, "element3s"))
            return;
    }
    // With r_render 0 the 2D drawing still goes through, which keeps the console and menus
    // visible.
    if (!r_render && !r_refresh.draw2d_active)
        return;

    if (gl_mesh_testmanualfeeding)
        DrawVertexByVertex(elements, count, FeedVertex);
    else if (gl_mesh_testarrayelement)
        DrawVertexByVertex(elements, count, glArrayElement);
    else
        DrawList(FastestList(elements, size_t(first_triangle) * 3), count, first_vertex, end_vertex);
    GL_CheckError();
}

// Rebases a list for vertices appended after others: with offset 100, 0 1 2 becomes 100 101 102.
// `out` must have room for all of `in`, and may be the same span.
void GL_Backend_OffsetElements(std::span<int> out, std::span<const int> in, int offset)
{
    std::transform(in.begin(), in.end(), out.begin(), [offset](int vertex) { return vertex + offset; });
}
