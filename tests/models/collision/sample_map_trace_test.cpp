// Box traces against the curved walls of the baked sample arena: where a trace stops, the box must be clear.
#include "core/cvar.h"
#include "core/scope.h"
#include "models/collision/operations.h"
#include "models/model_files.h"
#include "support/paths.h"

#include <filesystem>

namespace {

constexpr box_t BOXES[] = {{{-16, -16, -24}, {16, 16, 32}}, {{-4, -4, -4}, {4, 4, 4}}, {{-16, -16, -24}, {16, 16, 40}}};

class ArenaTraces : public model_files_t {
protected:
    ArenaTraces() { std::filesystem::create_directory_symlink(test::BuildPath("sample/ky1/maps"), game / "maps"); }

    const model_t& arena() { return *Mod_LoadModel(Mod_ForName("maps/arena.bsp"), true, true); }

    const scoped_value_t<int> restore{mod_collision_bih.integer, 1};
};

// Moves that once ended inside a wall of the north-east corner: some end exactly touching a triangle of the curve,
// others slide along the curve and stop by one triangle just short of its neighbour.
TEST_F(ArenaTraces, AMoveAlongTheCurvedCornerEndsClearOfIt)
{
    const struct {
        int box;
        vec3_t start, end;
    } cases[] = {
        {2, {601.906921f, 538.080627f, 40.8004494f}, {601.209473f, 539.155334f, 74.807251f}},
        {1, {533.906311f, 630.464478f, 190.062225f}, {535.163147f, 629.612305f, 189.58223f}},
        {2, {595.838196f, 623.96875f, 239.089874f}, {616.260864f, 624, 239.089874f}},
        {1, {622.581238f, 524.15741f, 119.014389f}, {624.770996f, 517.686951f, 114.894806f}},
        {2, {527.49176f, 604.304382f, 202.828491f}, {530.55957f, 604.480164f, 202.828491f}},
        {0, {602.10498f, 532.145325f, 221.316132f}, {603.951538f, 532.145325f, 221.316132f}},
        {1, {509.46814f, 627.477661f, 70.5850372f}, {513.028687f, 626.32373f, 70.5850372f}},
        {1, {630.608765f, 611.796204f, 204.964691f}, {636, 603.14209f, 204.964691f}},
        {1, {591.278198f, 599.268555f, 63.6641464f}, {578.287476f, 607.868774f, 63.6641464f}},
    };
    const model_t& map = arena();
    for (const int hierarchy : {1, 0}) {
        mod_collision_bih.integer = hierarchy;
        for (const auto& c : cases) {
            const box_t& box = BOXES[c.box];
            ASSERT_FALSE(Collision_TraceBoxAgainstWorld(&map, c.start, box, c.start, SUPERCONTENTS_SOLID).startsolid);
            const trace_t move = Collision_TraceBoxAgainstWorld(&map, c.start, box, c.end, SUPERCONTENTS_SOLID);
            EXPECT_FALSE(
                Collision_TraceBoxAgainstWorld(&map, move.endpos, box, move.endpos, SUPERCONTENTS_SOLID).startsolid)
                << testing::PrintToString(c.start) << " to " << testing::PrintToString(c.end) << " stopped at "
                << move.fraction << " with hierarchy " << hierarchy;
        }
    }
}

} // namespace
