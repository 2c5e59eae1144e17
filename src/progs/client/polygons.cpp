/*
 * Builds textured polygons from begin, vertex and end calls, which must come in that order, one
 * polygon open at a time for each builder. A polygon closed in the 2D stage is drawn at once;
 * otherwise it is cut into a fan of triangles and stored with its machine's builder. Stored
 * triangles are offered one by one to the transparent mesh queue, which hands their numbers back
 * to a callback that draws neighbours of the same look together. They stay until cleared, until
 * the program's start time is seen to have changed, or until the renderer restarts. The debug
 * calls share these steps with a builder of their own, whose stored triangles are not queued.
 */
#include "progs/client/polygons.h"

#include "core/console.h"
#include "models/texture_flags.h"
#include "progs/client/program.h"
#include "render/backend/mesh.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/backend/viewport.h"
#include "render/draw/draw.h"
#include "render/draw/picture.h"
#include "render/modules.h"
#include "render/refresh.h"
#include "render/shaders/setup.h"
#include "render/surfaces/mesh_queue.h"
#include "render/textures/builtin.h"
#include "render/textures/dynamic.h"
#include "render/textures/skin_frame.h"
#include "render/textures/texture.h"
#include "vm/builtins/builtin.h"

#include <algorithm>
#include <array>

namespace {

// Also the size of the open polygon's arrays. A full polygon makes a fan of 62 triangles.
constexpr int MAX_POLYGON_VERTICES = 64;
constexpr int INITIAL_TRIANGLES = 1024;
// Vertex numbers are 16 bits wide.
constexpr int MAX_STORED_VERTICES = 65536;

// Of the program's flags: the low byte is the blend, and this bit asks for mipmaps.
constexpr int POLYGON_FLAG_BLEND_MASK = 0xFF;
// Outside the blend byte, so the two combine: 0x101 is blend 1 with mipmaps.
constexpr int POLYGON_FLAG_MIPMAP = 0x100;

// Where a polygon's texture is read at each draw. What a name shows may be freed or replaced between frames (a
// cinematic that closes, a picture given back), while the skin frame and the picture's slot stay; neither: white.
struct polygon_texture_t {
    skin_frame_t* skin = nullptr; // the client program's
    cachepic_t* pic = nullptr;    // the engine's own

    render_texture_t* current() const
    {
        render_texture_t* texture = skin ? skin->base : pic ? Draw_GetPicTexture(pic) : nullptr;
        return texture ? texture : r_tex_blankwhite;
    }
    // Compares the sources, not the textures they show at the moment. Runs of triangles are joined
    // by this.
    bool operator==(const polygon_texture_t&) const = default;
};

// Each triangle carries its own look, since the queue may separate it from the rest of its
// polygon.
struct polygon_triangle_t {
    polygon_texture_t texture;
    drawflag_t flag;
    std::array<uint16_t, 3> elements;
};

// The polygon between begin and end. Entries from count onwards are leftovers of earlier polygons
// and must not be read.
struct open_polygon_t {
    bool open = false;
    polygon_texture_t texture;
    drawflag_t flag = DRAWFLAG_ALPHA;
    int count = 0;
    std::array<vec3_t, MAX_POLYGON_VERTICES> positions{};
    std::array<vec4_t, MAX_POLYGON_VERTICES> colors{};
    std::array<vec2_t, MAX_POLYGON_VERTICES> texcoords{};
};

struct vm_polygons_t {
    mem_pool_t* pool = nullptr; // null until the first polygon
    double program_start_time = 0;
    // A limit that doubles as needed, not memory set aside. The vertex limit follows from it.
    int triangle_capacity = 0;
    pool_vector_t<vec3_t> positions;
    pool_vector_t<vec4_t> colors;
    pool_vector_t<vec2_t> texcoords;
    pool_vector_t<polygon_triangle_t> triangles;
    pool_vector_t<uint16_t> sorted_elements; // scratch for drawing
    open_polygon_t polygon;

    // The stored polygons; the open one stays.
    void clear_stored()
    {
        positions.clear();
        colors.clear();
        texcoords.clear();
        triangles.clear();
    }

    // 1024 triangles allow 3072 vertices and 16384 allow 49152; from 32768 on, the 16-bit vertex
    // numbers set the limit at 65536.
    int vertex_capacity() const { return std::min(3 * triangle_capacity, MAX_STORED_VERTICES); }
    int vertex_count() const { return static_cast<int>(positions.size()); }
    int triangle_count() const { return static_cast<int>(triangles.size()); }
};

std::array<vm_polygons_t, PRVM_NUM_MACHINES> vm_polygons;
// The engine's own, for debugging. Nothing draws what it stores outside the 2D stage; it keeps at most a builder's
// worth, until the renderer restarts.
vm_polygons_t debug_polygons;

// Depends on the current machine, so a caller must have made the right one current.
vm_polygons_t& Polygons()
{
    return vm_polygons[PRVM_CurrentProgNumber()];
}

// The stored polygons and the open one name skin frames and pictures that a renderer restart frees; what was stored is
// forgotten, and the open polygon goes on in white.
void ForgetTextures()
{
    // The vertices and the open state of an unfinished polygon are kept, so its remaining vertex
    // and end calls still work.
    const auto forget = [](vm_polygons_t& builder) {
        builder.clear_stored();
        builder.polygon.texture = {};
    };
    std::for_each(vm_polygons.begin(), vm_polygons.end(), forget);
    forget(debug_polygons);
}

void SetUp(vm_polygons_t& builder)
{
    // The vectors must be made anew on the pool, since default ones do not draw their memory from
    // it.
    builder = {};
    builder.pool = Mem_AllocPool("VMPOLY");
    builder.triangle_capacity = INITIAL_TRIANGLES;
    builder.positions = pool_vector_t<vec3_t>(builder.pool);
    builder.colors = pool_vector_t<vec4_t>(builder.pool);
    builder.texcoords = pool_vector_t<vec2_t>(builder.pool);
    builder.triangles = pool_vector_t<polygon_triangle_t>(builder.pool);
    builder.sorted_elements = pool_vector_t<uint16_t>(builder.pool);
}

// A flag that names no blend draws as alpha blending.
drawflag_t BlendOfFlag(int flag)
{
    return flag >= 0 && flag <= static_cast<int>(DRAWFLAG_SCREEN) ? static_cast<drawflag_t>(flag) : DRAWFLAG_ALPHA;
}

polygon_texture_t TextureOfName(zstring_t name, int flags)
{
    if (name.empty())
        return {};
    R_DynTexture_NoteDrawn(name);
    const int texture_flags = TEXFLAG_ALPHA | ((flags & POLYGON_FLAG_MIPMAP) ? TEXFLAG_MIPMAP : 0);
    skin_frame_t* frame = nullptr;
    // Several skin frames can share a name and differ in flags. An exact match keeps the mipmapped
    // and plain forms of one picture apart.
    for (skin_frame_t* each = R_SkinFrame_FindNextByName(nullptr, name); each;
         each = R_SkinFrame_FindNextByName(each, name))
        if (each->texture_flags == texture_flags) {
            frame = each;
            break;
        }
    // A frame that is known but has no base texture is loaded again, like one that was not found.
    if (!frame || !frame->base)
        frame = R_SkinFrame_LoadFromFiles(name, texture_flags, true);
    R_SkinFrame_MarkUsed(frame);
    return {.skin = frame};
}

void DrawAtOnce(const open_polygon_t& polygon)
{
    // Needs at least three vertices, which ClosePolygon has checked: a fan of n vertices has n - 2
    // triangles.
    Draw_Mesh({.texture = polygon.texture.current(),
               .triangle_count = polygon.count - 2,
               .vertex_count = polygon.count,
               .elements = polygon_elements,
               .vertices = polygon.positions.data(),
               .texcoords = polygon.texcoords.data(),
               .colors = polygon.colors.data()},
              polygon.flag);
}

void OpenPolygon(vm_polygons_t& builder, polygon_texture_t texture, drawflag_t flag)
{
    builder.polygon.texture = texture;
    builder.polygon.flag = flag;
    builder.polygon.count = 0;
    builder.polygon.open = true;
}

enum class vertex_result_t { added, not_open, full };

vertex_result_t AddVertex(open_polygon_t& polygon, vec3_t position, vec2_t texcoord, vec4_t color)
{
    if (!polygon.open)
        return vertex_result_t::not_open;
    // The polygon stays open with its first 64 vertices, and the extra one is dropped.
    if (polygon.count >= MAX_POLYGON_VERTICES)
        return vertex_result_t::full;
    polygon.positions[polygon.count] = position;
    polygon.texcoords[polygon.count] = texcoord;
    polygon.colors[polygon.count] = color;
    polygon.count++;
    return vertex_result_t::added;
}

void Store(vm_polygons_t& builder)
{
    const open_polygon_t& polygon = builder.polygon;
    const int triangles = polygon.count - 2;
    // One doubling is enough: a polygon adds at most 62 triangles, and the capacity is never below
    // 1024 once set up.
    if (builder.triangle_capacity < builder.triangle_count() + triangles)
        builder.triangle_capacity *= 2;
    // A polygon of three or more vertices never has more than three per triangle, so after the
    // step above this can fail only at the limit of 65536. The polygon is then dropped whole,
    // without a warning, as half a fan would leave elements without vertices.
    if (builder.vertex_count() + polygon.count > builder.vertex_capacity())
        return;
    // Taken before the vertices are appended, as it is the number that the first of them will get.
    const auto base = static_cast<uint16_t>(builder.vertex_count());
    builder.positions.insert(builder.positions.end(), polygon.positions.begin(),
                             polygon.positions.begin() + polygon.count);
    builder.colors.insert(builder.colors.end(), polygon.colors.begin(), polygon.colors.begin() + polygon.count);
    builder.texcoords.insert(builder.texcoords.end(), polygon.texcoords.begin(),
                             polygon.texcoords.begin() + polygon.count);
    // All triangles share the first vertex. Five vertices from base 10 give (10, 11, 12), (10, 12,
    // 13) and (10, 13, 14), which covers a convex polygon.
    for (int i = 0; i < triangles; i++)
        builder.triangles.push_back({polygon.texture,
                                     polygon.flag,
                                     {base, static_cast<uint16_t>(base + i + 1), static_cast<uint16_t>(base + i + 2)}});
}

// The run must hold at least one triangle, and all of its triangles must share the look of the
// first, which sets the blend and texture for the whole draw.
void DrawRun(vm_polygons_t& builder, std::span<const int> run)
{
    const polygon_triangle_t& first = builder.triangles[run.front()];
    GL_BlendForFlag(first.flag);
    R_SetupShader_Generic(first.texture.current());
    builder.sorted_elements.clear();
    for (const int number : run)
        for (const uint16_t element : builder.triangles[number].elements)
            builder.sorted_elements.push_back(element);
    // Each number in the run is one triangle, so the run's length is the triangle count. The
    // vertex range spans everything stored, as the triangles may come from anywhere in it.
    R_Mesh_Draw(0, builder.vertex_count(), 0, static_cast<int>(run.size()),
                {.element3s = builder.sorted_elements.data()});
}

// The queue's callback. The numbers are indices into the current machine's triangles, in the order
// the queue wants them drawn.
void DrawQueued(const render_entity_t*, const rtlight_t*, std::span<const int> numbers)
{
    vm_polygons_t& builder = Polygons();
    // After a program restart the stored triangles belong to the earlier run, so nothing is drawn
    // until they are cleared.
    if (builder.program_start_time != prog->start_time)
        return;
    R_Mesh_ResetTextureState();
    // Vertices are stored in world space and need no transform.
    R_SetEntityMatrix(identity_matrix);
    // Every draw flag blends, so a polygon hides nothing behind it; the piece of the queue drawn before may have left
    // any depth state.
    GL_DepthMask(false);
    GL_DepthRange(0, 1);
    GL_PolygonOffset(r_refresh.polygon_factor, r_refresh.polygon_offset);
    GL_DepthTest(true);
    // Both sides show, so the program may give the vertices in either winding.
    GL_CullFace(GL_NONE);
    R_Mesh_VertexPointer(builder.positions.data());
    R_Mesh_ColorPointer(builder.colors.data());
    R_Mesh_TexCoordPointer(0, builder.texcoords.data());
    const auto same_look = [&](int a, int b) {
        return builder.triangles[a].texture == builder.triangles[b].texture &&
               builder.triangles[a].flag == builder.triangles[b].flag;
    };
    // Joins neighbours only. Looks A, A, B, A make three runs of 2, 1 and 1: moving the last A
    // forward would save a draw but break the blending order.
    for (size_t start = 0; start < numbers.size();) {
        size_t end = start + 1;
        while (end < numbers.size() && same_look(numbers[start], numbers[end]))
            end++;
        DrawRun(builder, numbers.subspan(start, end - start));
        start = end;
    }
}

enum class end_result_t { closed, not_open, too_few_vertices };

// Closes the open polygon: draws it at once in the 2D stage, or else stores it. One of two vertices or fewer is
// discarded.
end_result_t ClosePolygon(vm_polygons_t& builder)
{
    if (!builder.polygon.open)
        return end_result_t::not_open;
    // Closed before the count is checked, so that a discarded polygon does not block the next
    // begin.
    builder.polygon.open = false;
    if (builder.polygon.count <= 2)
        return end_result_t::too_few_vertices;
    if (r_refresh.draw2d_active)
        DrawAtOnce(builder.polygon);
    else
        Store(builder);
    return end_result_t::closed;
}

} // namespace

void VM_CL_R_PolygonBegin()
{
    VM_ExpectArgs(2);
    vm_polygons_t& builder = Polygons();
    // A machine that draws no polygons never gets a pool.
    if (!builder.pool)
        SetUp(builder);
    // The first begin after a program restart throws away what the earlier run stored and marks
    // the builder as this run's.
    if (builder.program_start_time != prog->start_time) {
        VM_Polygons_Clear();
        builder.program_start_time = prog->start_time;
    }
    // The second begin is ignored: the polygon already open keeps its texture, blend and vertices.
    if (builder.polygon.open)
        return VM_Warning("VM_CL_R_PolygonBegin: called twice without VM_CL_R_PolygonEnd after first\n");
    const int flags = VM_ArgInt(1);
    OpenPolygon(builder, TextureOfName(VM_ArgString(0), flags), BlendOfFlag(flags & POLYGON_FLAG_BLEND_MASK));
}

void VM_CL_R_PolygonVertex()
{
    VM_ExpectArgs(4);
    // The texture coordinates come as a vector whose z is unused; alpha is an argument of its own,
    // after the color.
    const vec3_t texcoord = VM_ArgVector(1), color = VM_ArgVector(2);
    switch (AddVertex(Polygons().polygon, VM_ArgVector(0), {texcoord.x, texcoord.y},
                      {color.x, color.y, color.z, VM_ArgFloat(3)})) {
    case vertex_result_t::not_open: return VM_Warning("VM_CL_R_PolygonVertex: VM_CL_R_PolygonBegin wasn't called\n");
    case vertex_result_t::full:
        return VM_Warning("VM_CL_R_PolygonVertex: may have %i vertices max\n", MAX_POLYGON_VERTICES);
    case vertex_result_t::added: return;
    }
}

void VM_CL_R_PolygonEnd()
{
    VM_ExpectArgs(0);
    vm_polygons_t& builder = Polygons();
    switch (ClosePolygon(builder)) {
    case end_result_t::not_open: return VM_Warning("VM_CL_R_PolygonEnd: VM_CL_R_PolygonBegin wasn't called\n");
    case end_result_t::too_few_vertices:
        // Closing leaves the count alone, so the warning can still name it.
        return VM_Warning("VM_CL_R_PolygonEnd: %i vertices isn't a good choice\n", builder.polygon.count);
    case end_result_t::closed: return;
    }
}

void Debug_PolygonBegin(std::string_view picname, int drawflag)
{
    if (!debug_polygons.pool)
        SetUp(debug_polygons);
    if (debug_polygons.polygon.open)
        return Con_Printf("Debug_PolygonBegin: called twice without Debug_PolygonEnd after first\n");
    // Takes the engine's pictures, not the program's skin frames. An empty name leaves both
    // sources null, which draws white.
    OpenPolygon(debug_polygons, {.pic = picname.empty() ? nullptr : Draw_CachePicDefault(picname)},
                BlendOfFlag(drawflag));
}

void Debug_PolygonVertex(float x, float y, float z, float s, float t, float r, float g, float b, float a)
{
    switch (AddVertex(debug_polygons.polygon, {x, y, z}, {s, t}, {r, g, b, a})) {
    case vertex_result_t::not_open: return Con_Printf("Debug_PolygonVertex: Debug_PolygonBegin wasn't called\n");
    case vertex_result_t::full:
        return Con_Printf("Debug_PolygonVertex: may have %i vertices max\n", MAX_POLYGON_VERTICES);
    case vertex_result_t::added: return;
    }
}

void Debug_PolygonEnd()
{
    // Closes by the same rules as the program's polygons, including the choice between drawing at
    // once and storing.
    switch (ClosePolygon(debug_polygons)) {
    case end_result_t::not_open: return Con_Printf("Debug_PolygonEnd: Debug_PolygonBegin wasn't called\n");
    case end_result_t::too_few_vertices:
        return Con_Printf("Debug_PolygonEnd: %i vertices isn't a good choice\n", debug_polygons.polygon.count);
    case end_result_t::closed: return;
    }
}

int Debug_PolygonTriangleCount()
{
    return debug_polygons.triangle_count();
}

void VM_Polygons_Init()
{
    // One registration serves every builder, as ForgetTextures goes through all machines and the
    // debug builder.
    R_RegisterModule("CL_Polygons", nullptr, ForgetTextures);
}

void VM_Polygons_Reset()
{
    vm_polygons_t& builder = Polygons();
    if (!builder.pool)
        return;
    // Kept aside because the reset clears the pointer. The vectors must give up their memory
    // before the pool that holds it is freed.
    mem_pool_t* pool = builder.pool;
    builder = {};
    Mem_FreePool(pool);
}

void VM_Polygons_Clear()
{
    vm_polygons_t& builder = Polygons();
    // Leaves an open polygon as it is. The new start time lets polygons stored from here on pass
    // the check in DrawQueued.
    builder.clear_stored();
    builder.program_start_time = prog->start_time;
}

int VM_Polygons_TriangleCount()
{
    return Polygons().triangle_count();
}

// Queues each triangle by itself, so that it can be sorted among the scene's other transparent
// surfaces.
void VM_CL_AddPolygonsToMeshQueue()
{
    if (!prog)
        return;
    const vm_polygons_t& builder = Polygons();
    for (int i = 0; i < builder.triangle_count(); i++) {
        const auto& elements = builder.triangles[i].elements;
        // The mean of the corners is the point to sort by: (0, 0, 0), (3, 0, 0) and (0, 3, 0) give
        // (1, 1, 0).
        const vec3_t center =
            (builder.positions[elements[0]] + builder.positions[elements[1]] + builder.positions[elements[2]]) *
            (1.0f / 3);
        // Only the index is queued, so the stored triangles must stay in place, and the same
        // machine be current, when the queue is drawn.
        R_MeshQueue_AddTransparent(center, DrawQueued, nullptr, i);
    }
}
