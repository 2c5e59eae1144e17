// Choosing the casters of many point lights over one large mesh, and building their stencil shadow volumes: a rolling
// field of 45,000 triangles under 32 lights that hang low over it and reach across most of it.
#include "lighting/shadows/volume.h"
#include "models/mesh.h"
#include "render/gl_main.h"
#include "support.h"
#include "support/console.h"

#include <random>

namespace {

constexpr int QUADS = 150;   // a side, two triangles each
constexpr float SPACING = 4; // units between neighbouring vertices
constexpr int LIGHTS = 32;
constexpr float LIGHT_RADIUS = 400;

struct field_t {
    std::vector<vec3_t> vertices;
    std::vector<int> elements, neighbors;
    box_t bounds{vec3_t::all(1e9f), vec3_t::all(-1e9f)};

    caster_mesh_t mesh() const { return {vertices, elements, neighbors}; }
    float radius() const { return Length(bounds.maxs - bounds.mins) / 2; }
};

field_t Field()
{
    field_t field;
    for (int y = 0; y <= QUADS; y++) {
        for (int x = 0; x <= QUADS; x++) {
            const float height = 24 * std::sin(x * 0.11f) * std::cos(y * 0.07f);
            field.vertices.push_back({x * SPACING, y * SPACING, height});
            field.bounds = {Min(field.bounds.mins, field.vertices.back()),
                            Max(field.bounds.maxs, field.vertices.back())};
        }
    }
    const auto at = [](int x, int y) { return y * (QUADS + 1) + x; };
    for (int y = 0; y < QUADS; y++) {
        for (int x = 0; x < QUADS; x++) {
            for (const int corner :
                 {at(x, y), at(x + 1, y + 1), at(x + 1, y), at(x, y), at(x, y + 1), at(x + 1, y + 1)})
                field.elements.push_back(corner);
        }
    }
    field.neighbors.resize(field.elements.size());
    Mod_FindTriangleNeighbors(field.neighbors, field.elements);
    return field;
}

std::vector<shadow_source_t> Lights()
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> across(0, QUADS * SPACING), up(28, 160);
    std::vector<shadow_source_t> lights;
    for (int i = 0; i < LIGHTS; i++) {
        const vec3_t origin{across(random), across(random), up(random)};
        lights.push_back({.origin = origin,
                          .radius = LIGHT_RADIUS,
                          .box = {origin - vec3_t::all(LIGHT_RADIUS), origin + vec3_t::all(LIGHT_RADIUS)}});
    }
    return lights;
}

void Mark(const field_t& field, const shadow_source_t& light)
{
    R_Shadow_PrepareShadowMarks(static_cast<int>(field.elements.size() / 3));
    R_Shadow_MarkShadowTriangles(field.mesh(), {0, static_cast<int>(field.elements.size() / 3), field.bounds}, light);
}

// The casters of each light are marked outside the timing, as the volume is built from them.
void BuildVolumes(benchmark::State& state, const field_t* field, const std::vector<shadow_source_t>* lights)
{
    size_t triangles = 0;
    for (auto _ : state) {
        for (const shadow_source_t& light : *lights) {
            state.PauseTiming();
            Mark(*field, light);
            state.ResumeTiming();
            const shadow_volume_t volume =
                R_Shadow_BuildZFailVolume(field->mesh(), light, light.radius + 2 * field->radius());
            triangles += volume.elements.size() / 3;
            benchmark::DoNotOptimize(volume.vertices.data());
        }
    }
    state.counters["volume triangles"] =
        benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kAvgIterations);
}

// The casters are chosen: each triangle is turned towards the light or away, and in its reach or out of it.
void MarkCasters(benchmark::State& state, const field_t* field, const std::vector<shadow_source_t>* lights)
{
    for (auto _ : state) {
        for (const shadow_source_t& light : *lights)
            Mark(*field, light);
    }
}

void CheckAndRegister()
{
    test::StartCore();
    r_renderer_pool = Mem_AllocPool("Renderer");
    static const field_t field = Field();
    static const std::vector<shadow_source_t> lights = Lights();
    Bench_Same("triangles in the field", field.elements.size() / 3, size_t{45000});
    benchmark::RegisterBenchmark("volumes of 32 point lights over 45,000 triangles/ours", BuildVolumes, &field, &lights)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("casters of 32 point lights among 45,000 triangles/ours", MarkCasters, &field, &lights)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    return Bench_Main(argc, argv, CheckAndRegister);
}
