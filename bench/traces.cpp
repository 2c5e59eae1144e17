// Line and box traces through a large triangle mesh, against a bounding volume tree over the same triangles.
#include "core/cvar.h"
#include "core/scope.h"
#include "core/text/string.h"
#include "models/collision/contents.h"
#include "models/collision/kernels.h"
#include "models/model_files.h"
#include "support.h"
#include "writers/models.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>

#include <cmath>

namespace {

constexpr int CELLS = 224; // a side; two triangles a cell
constexpr float CELL_SIZE = 4;
constexpr int TRACES = 1000;
constexpr box_t BOX{{-8, -8, -12}, {8, 8, 12}};
// How far apart the two may meet the surface, in units off the surface hit. Lines differ in rounding alone; the tree's
// box has rounded edges, which touch a slope a little later.
constexpr float LINE_TOLERANCE = 0.05f, BOX_TOLERANCE = 0.1f;

// Rolling hills: a line from high above to deep below always hits them, one along them may not.
tools::shape_t Terrain()
{
    tools::shape_mesh_t mesh{"terrain", "terrain"};
    const auto height = [](double x, double y) {
        return 100 * std::sin(x * 0.013) * std::cos(y * 0.011) + 30 * std::sin(x * 0.05 + y * 0.03);
    };
    for (int row = 0; row <= CELLS; row++)
        for (int column = 0; column <= CELLS; column++) {
            const double x = (column - CELLS / 2) * CELL_SIZE, y = (row - CELLS / 2) * CELL_SIZE;
            mesh.vertices.push_back({{x, y, height(x, y)}});
        }
    for (int row = 0; row < CELLS; row++)
        for (int column = 0; column < CELLS; column++) {
            const int corner = row * (CELLS + 1) + column, above = corner + CELLS + 1;
            mesh.triangles.push_back({corner, above, corner + 1});
            mesh.triangles.push_back({corner + 1, above, above + 1});
        }
    return {{mesh}};
}

struct move_t {
    vec3_t start, end;
};

std::vector<move_t> Moves(random_points_t& random)
{
    const float reach = CELLS * CELL_SIZE / 2 - 16;
    std::vector<move_t> moves;
    for (int i = 0; i < TRACES; i++) {
        if (i % 4 == 3) { // level, at any height, from one edge of the mesh to the other
            const float z = random.number(-140, 140), beyond = reach + 64;
            moves.push_back({{random.number(-reach, reach), -beyond, z}, {random.number(-reach, reach), beyond, z}});
        } else {
            moves.push_back({random.in({{-reach, -reach, 200}, {reach, reach, 300}}),
                             random.in({{-reach, -reach, -300}, {reach, reach, -200}})});
        }
    }
    return moves;
}

// How far along the move the hit lies, in units; a miss is the whole move.
float HitDistance(const move_t& move, double fraction)
{
    return static_cast<float>(fraction) * Distance(move.start, move.end);
}

btVector3 Bt(vec3_t v)
{
    return {v.x, v.y, v.z};
}

class terrain_t : public model_files_t {
public:
    terrain_t()
        : model(load("terrain.md3", tools::WriteKYP3(Terrain()))), reversed(Reversed(model.mesh.elements32)),
          triangles(model.mesh.triangle_count, reversed.data(), 3 * sizeof(int), model.mesh.vertex_count,
                    &model.mesh.vertex3f[0].x, sizeof(vec3_t)),
          tree(&triangles, true), box_shape(Bt(BOX.maxs))
    {
        moves = Moves(random);
        body.setCollisionShape(&tree);
    }
    void TestBody() override {}
    int triangle_count() const { return model.mesh.triangle_count; }

    float our_line(const move_t& move) const
    {
        const trace_t trace = Collision_TraceLineAgainstWorld(&model, move.start, move.end, SUPERCONTENTS_SOLID);
        return HitDistance(move, trace.unnudged_fraction);
    }
    float our_box(const move_t& move) const
    {
        const trace_t trace = Collision_TraceBoxAgainstWorld(&model, move.start, BOX, move.end, SUPERCONTENTS_SOLID);
        return HitDistance(move, trace.unnudged_fraction);
    }
    // How much a distance along the move takes the box off the surface that it hits.
    float facing(const move_t& move) const
    {
        const trace_t trace = Collision_TraceBoxAgainstWorld(&model, move.start, BOX, move.end, SUPERCONTENTS_SOLID);
        vec3_t direction = move.end - move.start;
        Math_VectorNormalizeLength(direction);
        return trace.fraction < 1 ? std::abs(Dot(direction, trace.plane.normal)) : 1;
    }
    float their_line(const move_t& move)
    {
        nearest_ray_t nearest(Bt(move.start), Bt(move.end));
        tree.performRaycast(&nearest, nearest.m_from, nearest.m_to);
        return HitDistance(move, nearest.m_hitFraction);
    }
    float their_box(const move_t& move)
    {
        const btTransform from(btMatrix3x3::getIdentity(), Bt(move.start)),
            to(btMatrix3x3::getIdentity(), Bt(move.end));
        btCollisionWorld::ClosestConvexResultCallback nearest(from.getOrigin(), to.getOrigin());
        btCollisionWorld::objectQuerySingle(&box_shape, from, to, &body, &tree, body.getWorldTransform(), nearest, 0);
        return HitDistance(move, nearest.m_closestHitFraction);
    }

    random_points_t random;
    std::vector<move_t> moves;

private:
    // Each keeps the nearest hit, as a trace does.
    struct nearest_ray_t : btTriangleRaycastCallback {
        nearest_ray_t(const btVector3& from, const btVector3& to)
            : btTriangleRaycastCallback(from, to, kF_FilterBackfaces)
        {
        }
        btScalar reportHit(const btVector3&, btScalar fraction, int, int) override { return fraction; }
    };

    // The tree's front faces wind the other way round.
    static std::vector<int> Reversed(std::span<const int> elements)
    {
        std::vector<int> reversed(elements.begin(), elements.end());
        for (size_t i = 0; i + 2 < reversed.size(); i += 3)
            std::swap(reversed[i + 1], reversed[i + 2]);
        return reversed;
    }

    const model_t& model;
    std::vector<int> reversed;
    btTriangleIndexVertexArray triangles;
    btBvhTriangleMeshShape tree;
    btBoxShape box_shape;
    btCollisionObject body;
};

terrain_t* terrain;

template <auto Trace>
void Traces(benchmark::State& state)
{
    for (auto _ : state)
        for (const move_t& move : terrain->moves)
            benchmark::DoNotOptimize((terrain->*Trace)(move));
    state.SetItemsProcessed(state.iterations() * TRACES);
}

void Compare(const char* what, float tolerance, float (terrain_t::*ours)(const move_t&) const,
             float (terrain_t::*theirs)(const move_t&))
{
    int hits = 0, apart = 0;
    float farthest = 0;
    for (const move_t& move : terrain->moves) {
        const float a = (terrain->*ours)(move), b = (terrain->*theirs)(move);
        const float gap = std::abs(a - b) * terrain->facing(move);
        hits += a < Distance(move.start, move.end);
        apart += gap > tolerance;
        farthest = std::max(farthest, gap);
    }
    Bench_Same(COM_Format("%s traces more than %g apart", what, tolerance), apart, 0);
    std::fprintf(stderr, "%s traces: %d of %d hit, at most %g apart\n", what, hits, TRACES, farthest);
}

void CheckAndRegister()
{
    {
        // The tree stops on the surface, and the engine backs off from it by the impact nudge, which by default it
        // also orders hits by. Where each meets the surface is the unnudged fraction with that ordering off.
        const scoped_value_t unnudged(collision_prefernudgedfraction.integer, 0);
        Compare("line", LINE_TOLERANCE, &terrain_t::our_line, &terrain_t::their_line);
        Compare("box", BOX_TOLERANCE, &terrain_t::our_box, &terrain_t::their_box);
    }
    benchmark::RegisterBenchmark("line traces/ours", Traces<&terrain_t::our_line>)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("line traces/theirs", Traces<&terrain_t::their_line>)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("box traces/ours", Traces<&terrain_t::our_box>)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("box traces/theirs", Traces<&terrain_t::their_box>)->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv)
{
    terrain_t mesh;
    terrain = &mesh;
    std::fprintf(stderr, "%d triangles\n", mesh.triangle_count());
    return Bench_Main(argc, argv, CheckAndRegister);
}
