/*
 * Keeps a fixed set of explosion shells, each a lumpy copy of one shared unit sphere whose
 * vertices move on their own. A new explosion takes the first free slot and gives each vertex a
 * place and a velocity. Each drawn frame moves the living shells on to the client's time and
 * queues their slot numbers. The callback later reads the vertices from those slots, so they must
 * stay as they are until the queue has been drawn.
 */
#include "render/effects/explosion.h"

#include "core/math/noise.h"
#include "render/backend/mesh.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/hooks.h"
#include "render/modules.h"
#include "render/refresh.h"
#include "render/shaders/setup.h"
#include "render/surfaces/mesh_queue.h"

#include <algorithm>
#include <cmath>

cvar_t cl_explosions_alpha_start{CVAR_SAVE, "cl_explosions_alpha_start", "1.5", "starting alpha of an explosion shell"};
cvar_t cl_explosions_alpha_end{CVAR_SAVE, "cl_explosions_alpha_end", "0",
                               "end alpha of an explosion shell (just before it disappears)"};
cvar_t cl_explosions_size_start{CVAR_SAVE, "cl_explosions_size_start", "16", "starting size of an explosion shell"};
cvar_t cl_explosions_size_end{CVAR_SAVE, "cl_explosions_size_end", "128",
                              "ending alpha of an explosion shell (just before it disappears)"};
cvar_t cl_explosions_lifetime{CVAR_SAVE, "cl_explosions_lifetime", "0.5", "how long an explosion shell lasts"};

namespace {

cvar_t r_explosionclip{
    CVAR_SAVE, "r_explosionclip", "1",
    "enables collision detection for explosion shell (so that it flattens against walls and floors)"};
cvar_t r_drawexplosions{0, "r_drawexplosions", "1",
                        "enables rendering of explosion shells (see also cl_particles_explosions_shell)"};

constexpr int MAX_EXPLOSIONS = 64;
// The extra column lies where the first one does, but with texture coordinate 1 instead of 0, so
// that the texture closes around the sphere: 81 vertices for 64 cells.
constexpr int CELLS = 8, ROW = CELLS + 1, VERTICES = ROW * ROW, TRIANGLES = 2 * CELLS * CELLS;
constexpr int TEXTURE_SIZE = 128;

// The unit sphere, in rows from the top down. Each pole is the first vertex of its row; the others there are unused.
struct {
    std::array<vec3_t, VERTICES> directions;
    std::array<vec2_t, VERTICES> texcoords;
    std::array<uint16_t, 3 * TRIANGLES> elements;
} sphere;

struct explosion_t {
    float alpha = 0; // not above 0 in a free slot
    float fade = 0;  // each second
    double time = 0, end_time = 0;
    bool clipping = false;
    // In world space, as the vertices are. It is the point that the transparent queue gets for the
    // whole shell.
    vec3_t origin{};
    std::array<vec3_t, VERTICES> vertices{}, velocities{};

    bool alive() const { return alpha > 0; }
};

std::array<explosion_t, MAX_EXPLOSIONS> explosions;
texture_pool_t* texture_pool;
render_texture_t* fire_texture;

// Fills in the vertex as well as returning its index. Neighbouring cells ask for the same corner
// several times, and each time write the same values.
uint16_t SphereVertex(int column, int row)
{
    if (row == 0 || row == CELLS)
        column = 0;
    const double longitude = 2 * PI * column / CELLS, latitude = PI * (double(row) / CELLS - 0.5);
    const int index = row * ROW + column;
    sphere.directions[index] = vec3_t(dvec3_t{std::cos(latitude) * std::cos(longitude),
                                              std::cos(latitude) * std::sin(longitude), -std::sin(latitude)});
    sphere.texcoords[index] = vec2_t{float(column), float(row)} * (1.0f / CELLS);
    return uint16_t(index);
}

void BuildSphere()
{
    constexpr std::pair<int, int> cell_corners[] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    auto element = sphere.elements.begin();
    for (int cell = 0; cell < CELLS * CELLS; cell++) {
        for (const auto& [right, down] : cell_corners)
            *element++ = SphereVertex(cell % CELLS + right, cell / CELLS + down);
    }
}

image_t MakeFireImage()
{
    std::array<uint8_t, TEXTURE_SIZE * TEXTURE_SIZE> billows, flames, holes;
    fractalnoise(billows, TEXTURE_SIZE, 32);
    fractalnoise(flames, TEXTURE_SIZE, 4);
    fractalnoise(holes, TEXTURE_SIZE, 4);

    const auto byte = [](int value) { return uint8_t(Clamp(value, 0, 255)); };
    image_t image(TEXTURE_SIZE, TEXTURE_SIZE);
    for (size_t i = 0; i < image.pixels.size(); i++) {
        // Dark noise gives black and bright noise goes from red through yellow towards white: 128
        // and 128 make a heat of 64, so red 128, green 64, blue 32, while 200 and 200 make 340, so
        // red and green are full and blue is 170.
        const int heat = billows[i] * flames[i] * 3 / 256 - 128;
        image.pixels[i] = {.b = byte(heat / 2), .g = byte(heat), .r = byte(heat * 2), .a = byte(holes[i] * 3 - 128)};
    }
    return image;
}

void Advance(explosion_t& shell, double time)
{
    const auto elapsed = float(time - std::exchange(shell.time, time));
    // The end time cuts the shell off even when its end alpha is above 0, or when the fade
    // wouldn't reach 0 by then.
    shell.alpha = time > shell.end_time ? 0 : shell.alpha - elapsed * shell.fade;
    if (!shell.alive() || elapsed == 0)
        return;

    for (int i = 0; i < VERTICES; i++) {
        vec3_t &position = shell.vertices[i], &velocity = shell.velocities[i];
        const vec3_t target = position + velocity * elapsed;
        // A vertex at rest can't hit anything, so it costs no trace; the unused vertices of the
        // pole rows are among these.
        if (!shell.clipping || IsZero(velocity)) {
            position = target;
            continue;
        }
        const render_trace_t trace = render_hooks.trace_line(position, target);
        // Takes away the part of the velocity that goes into the wall, so that the vertex slides
        // along it from now on: (100, 0, -50) on a floor with normal (0, 0, 1) becomes (100, 0,
        // 0).
        if (trace.fraction < 1)
            velocity -= trace.normal * Dot(velocity, trace.normal);
        position = trace.end;
    }
}

void R_DrawExplosionCallback(const render_entity_t*, const rtlight_t*, std::span<const int> slots)
{
    // Adds to what is behind, and writes no depth, so that shells don't hide each other. This
    // state serves all the slots of the call.
    GL_BlendFunc(GL_SRC_ALPHA, GL_ONE);
    GL_AlphaTest(false);
    GL_DepthMask(false);
    GL_DepthRange(0, 1);
    GL_PolygonOffset(r_refresh.polygon_factor, r_refresh.polygon_offset);
    GL_DepthTest(true);
    GL_CullFace(r_refresh.view.cull_face_back);
    R_SetEntityMatrix(identity_matrix);
    R_Mesh_ColorPointer(nullptr);
    R_Mesh_ResetTextureState();
    R_SetupShader_Generic(fire_texture);
    R_Mesh_TexCoordPointer(0, sphere.texcoords.data());

    for (const int slot : slots) {
        const explosion_t& shell = explosions[slot];
        R_Mesh_VertexPointer(shell.vertices.data());
        // The fade is in the colour, as the texture's alpha already shapes the holes. An alpha
        // above 1, as at the default start of 1.5, makes the shell brighter.
        GL_Color(Vec4(vec3_t::all(shell.alpha * r_refresh.view.color_scale), 1));
        R_Mesh_Draw(0, VERTICES, 0, TRIANGLES, {.element3s = sphere.elements.data()});
    }
}

void Start()
{
    texture_pool = R_AllocTexturePool();
    fire_texture = R_LoadTexture2D(texture_pool, "explosiontexture", MakeFireImage(),
                                   TEXFLAG_ALPHA | TEXFLAG_MIPMAP | TEXFLAG_FORCELINEAR);
}

void Shutdown()
{
    R_FreeTexturePool(texture_pool);
    fire_texture = nullptr;
}

void NewMap()
{
    // Enough to free the slot; the rest is written again when the slot is next taken.
    for (explosion_t& shell : explosions)
        shell.alpha = 0;
}

} // namespace

void R_Explosion_Init()
{
    BuildSphere();
    Cvar_RegisterVariables({&r_explosionclip, &r_drawexplosions});
    R_RegisterModule("R_Explosions", Start, Shutdown, NewMap);
}

void R_NewExplosion(const vec3_t& origin)
{
    const auto slot =
        std::find_if(explosions.begin(), explosions.end(), [](const explosion_t& e) { return !e.alive(); });
    const float lifetime = cl_explosions_lifetime.value;
    // Written so that a lifetime that is no number is refused as well as nought and below; the
    // rates below divide by it.
    if (slot == explosions.end() || !(lifetime > 0))
        return;

    explosion_t& shell = *slot;
    shell.alpha = cl_explosions_alpha_start.value;
    shell.fade = (cl_explosions_alpha_start.value - cl_explosions_alpha_end.value) / lifetime;
    shell.time = r_refresh.client.time;
    shell.end_time = shell.time + lifetime;
    // Kept in the shell, so a change of the cvar only affects later explosions.
    shell.clipping = bool(r_explosionclip);
    shell.origin = origin;

    // The noise wraps around, so that the two ends of each row stay together.
    std::array<uint8_t, CELLS * CELLS> lumps;
    fractalnoise_fast(lumps, CELLS, 4);
    const float speed = (cl_explosions_size_end.value - cl_explosions_size_start.value) / lifetime;
    for (int i = 0; i < VERTICES; i++) {
        // Each direction reaches between 0.5 and 1.5 times the nominal size. With the default
        // cvars a shell starts 8 to 24 units from its origin and, where no wall stops it, ends at
        // 64 to 192.
        const vec3_t reach = sphere.directions[i] * (0.5f + lumps[i / ROW % CELLS * CELLS + i % ROW % CELLS] / 255.0f);
        const vec3_t position = origin + reach * cl_explosions_size_start.value;
        // Stops at the wall, so that no vertex starts on its far side.
        shell.vertices[i] = shell.clipping ? render_hooks.trace_line(origin, position).end : position;
        shell.velocities[i] = reach * speed;
    }
}

void R_DrawExplosions()
{
    if (!r_drawexplosions)
        return;
    for (int slot = 0; slot < MAX_EXPLOSIONS; slot++) {
        explosion_t& shell = explosions[slot];
        // Checked again below, because this step may have ended the shell. While drawing is turned
        // off no shell moves on, and each keeps its slot until drawing resumes.
        if (shell.alive())
            Advance(shell, r_refresh.client.time);
        if (shell.alive())
            R_MeshQueue_AddTransparent(shell.origin, R_DrawExplosionCallback, nullptr, slot);
    }
}
