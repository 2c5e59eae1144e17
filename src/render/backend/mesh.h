// Drawing indexed triangles: set the arrays, then R_Mesh_Draw. Arrays stay set until they are replaced.
#pragma once

#include "core/math/vector.h"
#include "platform/gl.h"

#include <array>
#include <span>
#include <string_view>

extern cvar_t gl_vbo;
extern cvar_t r_render;

// One value for each vertex. With a buffer object, that holds the same values from the byte `offset` on.
template <typename T>
struct vertex_stream_t {
    const T* data;
    GLuint buffer;
    size_t offset;

    constexpr vertex_stream_t(const T* data = nullptr, GLuint buffer = 0, size_t offset = 0)
        : data(data), buffer(buffer), offset(offset)
    {
    }

    explicit operator bool() const { return data != nullptr; }
    const T& operator[](size_t vertex) const { return data[vertex]; }
};

// Three vertex numbers for each triangle, in either width or both. The buffer objects hold the same lists.
struct mesh_elements_t {
    const int* element3i = nullptr;
    const uint16_t* element3s = nullptr;
    GLuint element3i_buffer = 0;
    GLuint element3s_buffer = 0;

    // The corners of `count` triangles from `first`, of element3i.
    std::span<const int> triangles(int first, int count = 1) const
    {
        return {element3i + size_t{3} * first, size_t{3} * count};
    }
};

// A fan over the points of a convex polygon; and triangles 0-1-2, 0-2-3 of each four vertices.
inline constexpr int POLYGON_ELEMENTS_MAX_POINTS = 258;
inline constexpr int QUAD_ELEMENTS_MAX_QUADS = 128;
extern const mesh_elements_t polygon_elements;
extern const mesh_elements_t quad_elements;

// Covers the view under R_ResetRenderState2D.
inline constexpr vec3_t screen_quad[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// Around a frame's drawing.
void R_Mesh_Start();
void R_Mesh_Finish();

// For colours and texture coordinates, null switches the array off.
void R_Mesh_VertexPointer(const vertex_stream_t<vec3_t>& positions);
void R_Mesh_ColorPointer(const vertex_stream_t<vec4_t>& colors);
void R_Mesh_TexCoordPointer(unsigned unit, int components, const vertex_stream_t<float>& coordinates);

template <typename T>
void R_Mesh_TexCoordPointer(unsigned unit, const vertex_stream_t<T>& coordinates)
{
    const auto* floats = reinterpret_cast<const float*>(coordinates.data);
    R_Mesh_TexCoordPointer(unit, sizeof(T) / sizeof(float), {floats, coordinates.buffer, coordinates.offset});
}

template <typename T>
void R_Mesh_TexCoordPointer(unsigned unit, const T* coordinates)
{
    R_Mesh_TexCoordPointer(unit, vertex_stream_t<T>(coordinates));
}

inline void R_Mesh_TexCoordPointer(unsigned unit, std::nullptr_t)
{
    R_Mesh_TexCoordPointer(unit, 0, {});
}

// Vertex numbers are absolute, and must lie in the given range; `elements` is given from its triangle 0.
void R_Mesh_Draw(int first_vertex, int vertex_count, int first_triangle, int triangle_count, mesh_elements_t elements);

inline void R_Mesh_DrawQuads(int quad_count = 1)
{
    R_Mesh_Draw(0, quad_count * 4, 0, quad_count * 2, quad_elements);
}

inline void R_Mesh_DrawPolygon(int point_count)
{
    R_Mesh_Draw(0, point_count, 0, point_count - 2, polygon_elements);
}

void GL_Backend_OffsetElements(std::span<int> out, std::span<const int> in, int offset);

// `target` is GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER. Gives 0 when buffer objects are off or not to be had.
GLuint R_Mesh_CreateStaticBufferObject(GLenum target, std::span<const std::byte> data, std::string_view name);
// Accepts 0.
void R_Mesh_DestroyBufferObject(GLuint buffer);
void R_Mesh_PrintBufferStats(bool print_each);
