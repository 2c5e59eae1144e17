#include "gl_support/renderer.h"
#include "render/cvars/effects.h"
#include "render/cvars/scene.h"
#include "render/entity.h"
#include "render/refresh.h"
#include "render/surfaces/decal_queue.h"
#include "render/surfaces/frame_data.h"
#include "render/surfaces/mesh_queue.h"

namespace {

using testing::ElementsAre;
using testing::SizeIs;

std::vector<std::vector<int>> batches;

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
    const render_entity_t a, b;
    const struct {
        float depth;
        const render_entity_t* entity;
    } pieces[] = {{10.2f, &a}, {-5, &a}, {10.9f, &a}, {300, &a}, {50, &b}, {NAN, &a}};
    for (int i = 0; i < 6; i++)
        R_MeshQueue_AddTransparent({pieces[i].depth, 0, 0}, Record, pieces[i].entity, i);
    R_MeshQueue_RenderTransparent();
    R_MeshQueue_RenderTransparent();
    EXPECT_THAT(batches, ElementsAre(ElementsAre(3), ElementsAre(4), ElementsAre(0, 2, 1, 5)));
}

TEST_F(Queues, ManyDistantPiecesKeepTheirOrder)
{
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

TEST_F(Queues, TheArenaFailsForTheRestOfAFrameAndThenGrows)
{
    Cvar_SetValueQuick(r_framedatasize, 0);
    R_FrameData_BeginFrame();
    EXPECT_EQ(r_framedata.data.size(), 65536u);
    const auto* first = static_cast<char*>(R_FrameData_Get(1));
    EXPECT_EQ(static_cast<char*>(R_FrameData_Get(1)) - first, 16);
    EXPECT_TRUE(R_FrameData_GetArray<vec3_t>(SIZE_MAX / 2).empty());
    EXPECT_EQ(R_FrameData_Get(1), nullptr);

    R_FrameData_BeginFrame();
    EXPECT_EQ(r_framedatasize.value, 1);
    EXPECT_NE(R_FrameData_Get(1 << 20), nullptr);
}

TEST_F(Queues, OnlyQueuedDecalsAreCounted)
{
    Cvar_SetValueQuick(cl_decals_newsystem, 1);
    for (int i = 0; i < 1030; i++)
        R_DecalSystem_QueueDecal({});
    EXPECT_EQ(r_refresh.client.decal_sequence, 1024);
    EXPECT_EQ(R_DecalSystem_TakeRequests().back().decalsequence, 1023);
    EXPECT_TRUE(R_DecalSystem_TakeRequests().empty());
}

} // namespace
