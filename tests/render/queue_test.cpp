/*
 * Feeds the transparent mesh queue, the decal queue and the per-frame arena inputs with known
 * answers, among them NaN, infinity and more than fits. In the mesh tests a piece's loop index
 * goes in as its number and comes back through Record, which appends one entry to the global
 * batches per callback, so a comparison covers both the order and where a batch was cut. The
 * fixture empties batches and r_refresh and opens a scene before each test, because these globals
 * outlive a test.
 */
#include "gl_support/renderer.h"
#include "render/cvars/effects.h"
#include "render/cvars/scene.h"
#include "render/entity.h"
#include "render/refresh.h"
#include "render/surfaces/decal_queue.h"
#include "render/surfaces/frame_data.h"
#include "render/surfaces/mesh_queue.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace {

using testing::ElementsAre;
using testing::SizeIs;

std::vector<std::vector<int>> batches;

// A span owns nothing, so the numbers are copied into a vector that can be compared after the
// queue has moved on.
void Record(const render_entity_t*, const rtlight_t*, std::span<const int> numbers)
{
    batches.emplace_back(numbers.begin(), numbers.end());
}

class Queues : public test::renderer_test_t {
protected:
    Queues()
    {
        r_refresh = {};
        batches.clear();
        R_MeshQueue_BeginScene();
    }
    ~Queues() override { R_FrameData_Free(); }
};

TEST_F(Queues, TransparentPiecesComeFarToNearInBatchesOfOneEntity)
{
    // The depths fall into whole units: 300, 50, then 10.2 and 10.9 both in unit 10, and -5 and
    // NaN both in unit 0. Pieces in one unit keep the order in which they were added, so 0 comes
    // before 2 although 2 is farther. Entity b at depth 50 splits the pieces of a into two
    // batches.
    const render_entity_t a, b;
    const struct {
        float depth;
        const render_entity_t* entity;
    } pieces[] = {{10.2f, &a}, {-5, &a}, {10.9f, &a}, {300, &a}, {50, &b}, {NAN, &a}};
    for (int i = 0; i < 6; i++)
        R_MeshQueue_AddTransparent({pieces[i].depth, 0, 0}, Record, pieces[i].entity, i);
    R_MeshQueue_RenderTransparent();
    // The second call must add no batch: drawing empties the queue.
    R_MeshQueue_RenderTransparent();
    EXPECT_THAT(batches, ElementsAre(ElementsAre(3), ElementsAre(4), ElementsAre(0, 2, 1, 5)));
}

TEST_F(Queues, ManyDistantPiecesKeepTheirOrder)
{
    // The deepest piece is at 109900, far beyond the 4095 units, so depths shrink by about 0.037.
    // Neighbours then lie some 3.7 units apart, each piece has a unit to itself, and the order is
    // exactly reversed. 1100 pieces make four full batches of 256 and one of 76.
    for (int i = 0; i < 1100; i++)
        R_MeshQueue_AddTransparent({100.0f * i, 0, 0}, Record, nullptr, i);
    R_MeshQueue_RenderTransparent();
    ASSERT_THAT(batches, ElementsAre(SizeIs(256), SizeIs(256), SizeIs(256), SizeIs(256), SizeIs(76)));
    int expected = 1099;
    for (const auto& batch : batches) {
        for (int number : batch)
            ASSERT_EQ(number, expected--);
    }
}

// Many pieces to a depth unit, several drawers, and a depth range that squeezes them into fewer units than there are
// pieces: the order is that of a stable sort on the unit, far first, cut where the drawer changes or a batch is full.
TEST_F(Queues, CrowdedPiecesComeInTheOrderOfAStableSortByDepthUnit)
{
    const render_entity_t entities[3];
    const struct {
        const char* what;
        float far;
    } ranges[] = {{"within the units", 300}, {"beyond them", 20000}};
    for (const auto& range : ranges) {
        batches.clear();
        R_MeshQueue_BeginScene();
        // Seeded anew for each range, so a failure can be repeated.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> depth(-10, range.far);
        struct piece_t {
            float depth;
            int entity;
        };
        std::vector<piece_t> pieces(5000);
        for (auto& piece : pieces) {
            // Rounding to multiples of 8 makes many pieces share a depth, which is what puts the
            // stability of the sort to the test.
            piece = {std::round(depth(random) / 8) * 8, int(random() % 3)};
            if (random() % 50 == 0)
                piece.depth = std::numeric_limits<float>::quiet_NaN();
        }
        for (int i = 0; i < int(pieces.size()); i++)
            R_MeshQueue_AddTransparent({pieces[i].depth, 0, 0}, Record, &entities[pieces[i].entity], i);
        R_MeshQueue_RenderTransparent();

        float deepest = 0;
        // The order of the arguments matters: std::max returns its first when the comparison is
        // false, so a NaN depth never becomes the deepest.
        for (const auto& piece : pieces)
            deepest = std::max(deepest, piece.depth);
        // With a deepest piece at 20000 the scale is about 0.205, and depth 10000 lands in unit
        // 2047. Up to 4095 depths are used as they are.
        const float scale = deepest > 4095 ? 4095 / deepest : 1;
        // NaN fails the comparison with 0 and so joins the negative depths in unit 0 before a cast
        // to int could meet it.
        auto unit = [&](int i) { return pieces[i].depth > 0 ? int(std::min(pieces[i].depth * scale, 4095.0f)) : 0; };
        std::vector<int> order(pieces.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return unit(a) > unit(b); });
        std::vector<std::vector<int>> expected;
        for (size_t i = 0; i < order.size(); i++) {
            // The test for i == 0 has to come first, since expected.back() and order[i - 1] need
            // an earlier element.
            if (i == 0 || expected.back().size() == 256 || pieces[order[i]].entity != pieces[order[i - 1]].entity)
                expected.emplace_back();
            expected.back().push_back(order[i]);
        }
        EXPECT_EQ(batches, expected) << range.what;
    }
}

// Something at no finite depth comes first, and leaves the scale to what has a depth.
TEST_F(Queues, APieceAtAnInfiniteDepthLeavesTheOthersSorted)
{
    // Were infinity to set the scale, the scale would be 0 and 10, 20 and 3000 would share unit 0,
    // coming out as 0, 1, 3 instead of 3, 1, 0.
    const float depths[] = {10, 20, INFINITY, 3000, -INFINITY};
    for (int i = 0; i < 5; i++)
        R_MeshQueue_AddTransparent({depths[i], 0, 0}, Record, nullptr, i);
    R_MeshQueue_RenderTransparent();
    EXPECT_THAT(batches, ElementsAre(ElementsAre(2, 3, 1, 0, 4)));
}

// A size of no number is the smallest, and grows as nought would.
TEST_F(Queues, TheArenaFailsForTheRestOfAFrameAndThenGrows)
{
    for (const char* size : {"0", "nan"}) {
        Cvar_Set("r_framedatasize", size);
        R_FrameData_BeginFrame();
        EXPECT_EQ(r_framedata.data.size(), 65536u) << size;
        const auto* first = static_cast<char*>(R_FrameData_Get(1));
        // One byte takes up 16, which keeps the next allocation aligned.
        EXPECT_EQ(static_cast<char*>(R_FrameData_Get(1)) - first, 16);
        // The byte count of so many vectors does not fit in size_t. The request must fail instead
        // of wrapping round to a small size, and after it even a single byte is refused until the
        // next frame.
        EXPECT_TRUE(R_FrameData_GetArray<vec3_t>(SIZE_MAX / 2).empty());
        EXPECT_EQ(R_FrameData_Get(1), nullptr);

        R_FrameData_BeginFrame();
        EXPECT_EQ(r_framedatasize.value, 1) << size;
        EXPECT_NE(R_FrameData_Get(1 << 20), nullptr) << size;
    }
}

TEST_F(Queues, OnlyQueuedDecalsAreCounted)
{
    Cvar_SetValueQuick(cl_decals_newsystem, 1);
    // The queue holds 1024 requests, so the last six are turned away and use up no sequence
    // number: the numbers run from 0 to 1023.
    for (int i = 0; i < 1030; i++)
        R_DecalSystem_QueueDecal({});
    EXPECT_EQ(r_refresh.client.decal_sequence, 1024);
    EXPECT_EQ(R_DecalSystem_TakeRequests().back().decalsequence, 1023);
    EXPECT_TRUE(R_DecalSystem_TakeRequests().empty());
}

TEST_F(Queues, ADecalThatIsNotANumberInPlaceDirectionOrSizeIsDropped)
{
    Cvar_SetValueQuick(cl_decals_newsystem, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const decal_request_t good{.origin = {256, 0, 0}, .normal = {-1, 0, 0}, .size = 16};
    const struct {
        const char* what;
        vec3_t origin, normal;
        float size;
    } cases[] = {
        {"origin NaN", {nan, 0, 0}, good.normal, good.size}, {"origin infinite", {0, inf, 0}, good.normal, good.size},
        {"normal NaN", good.origin, {nan, 0, 0}, good.size}, {"normal infinite", good.origin, {0, 0, -inf}, good.size},
        {"size NaN", good.origin, good.normal, nan},         {"size infinite", good.origin, good.normal, inf},
    };
    for (const auto& c : cases) {
        R_DecalSystem_QueueDecal({.origin = c.origin, .normal = c.normal, .size = c.size});
        EXPECT_TRUE(R_DecalSystem_TakeRequests().empty()) << c.what;
    }
    // A dropped decal takes no number either. The good one is queued last to show that the single
    // bad field was the reason for each refusal.
    EXPECT_EQ(r_refresh.client.decal_sequence, 0);
    R_DecalSystem_QueueDecal(good);
    EXPECT_THAT(R_DecalSystem_TakeRequests(), SizeIs(1));
}

} // namespace
