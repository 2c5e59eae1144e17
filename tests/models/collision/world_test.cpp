/*
 * Tests the area grid by linking and unlinking entities with boxes, querying it, and comparing the
 * answers with a plain record kept beside it. Each test makes its own world and sets its size
 * before linking anything, so no grid state passes between tests. The random tests change the grid
 * and the record together at every step and compare them at once, so a failure points at the step
 * that caused it. Others check touching faces, linking order, short result lists and the printed
 * statistics.
 */
#include "models/collision/world.h"

#include "models/model_files.h"
#include "support/allocations.h"

#include <map>

using testing::ElementsAre;

namespace {

std::vector<int> Found(world_t& world, const box_t& box)
{
    // The 1000 slots are room for results, and the resize cuts them to the returned count. That
    // count can exceed the room, so entity numbers here must stay few enough to fit.
    std::vector<int> list(1000);
    list.resize(World_EntitiesInBox(world, box, list));
    return list;
}

TEST(AreaGrid, FindsWhatASearchOfAllEntitiesFinds)
{
    world_t world;
    World_SetSize(world, "test", box_t::around({}, 1000));
    std::map<int, box_t> linked;
    random_points_t random;
    const auto random_box = [&](float most) {
        const vec3_t corner = random.in({{-9000, -9000, 0}, {9000, 9000, 100}}); // some lie off the grid
        return box_t{corner, corner + random.in({{}, vec3_t::all(most)})};
    };

    for (int i = 0; i < 3000; i++) {
        // With 400 numbers over 3000 steps, entities are often linked again while still linked.
        // Unlinking one that is not linked must do nothing, as happens at step 0.
        const int entity = static_cast<int>(random.number(1, 400));
        if (i % 5 == 0) {
            World_UnlinkEdict(world, entity);
            linked.erase(entity);
        } else {
            // The assignment yields the stored box, so the grid and the record get the same one.
            World_LinkEdict(world, entity, linked[entity] = random_box(700));
        }

        const box_t query = random_box(3000);
        std::vector<int> expected;
        for (const auto& [number, box] : linked)
            if (box.overlaps(query))
                expected.push_back(number);
        // Order is left out here, since the map goes by entity number and the grid does not.
        ASSERT_THAT(Found(world, query), testing::UnorderedElementsAreArray(expected));
    }

    World_UnlinkAll(world);
    EXPECT_THAT(Found(world, box_t::around({}, 1e30f)), ElementsAre());
}

TEST(AreaGrid, ABoxThatMeetsAnEntityOnlyAtAFaceFindsIt)
{
    world_t world;
    World_SetSize(world, "test", box_t::around({}, 1000));
    const box_t box{{0, 0, 0}, {10, 10, 10}};
    World_LinkEdict(world, 1, box);                           // in a column
    World_LinkEdict(world, 2, box.translated({500, 0, 0}));   // across two
    World_LinkEdict(world, 3, {{-9000, 0, 0}, {10, 10, 10}}); // off the grid, and meeting the same boxes but one
    for (int axis = 0; axis < 3; axis++) {
        for (const float side : {-1.0f, 1.0f}) {
            // A box of the same size beside the entity, flush against it and then a hair away.
            vec3_t offset{};
            // The step equals the box's edge: on axis 0 with side -1 the flush box spans -10 to 0
            // and shares only the face at 0.
            offset[axis] = side * 10;
            vec3_t gap{};
            gap[axis] = side * 0.01f;
            const box_t flush = box.translated(offset), apart = flush.translated(gap);
            EXPECT_THAT(Found(world, flush), testing::UnorderedElementsAre(1, 3)) << axis << " " << side;
            // Moved to -10.01 to -0.01 in x, the box misses entity 1 but still lies within entity
            // 3, which starts at -9000. In the other five directions it clears both.
            EXPECT_EQ(Found(world, apart), axis == 0 && side < 0 ? std::vector{3} : std::vector<int>{})
                << axis << " " << side;
            EXPECT_THAT(Found(world, flush.translated({500, 0, 0})), ElementsAre(2)) << axis << " " << side;
        }
    }
}

// Queries list what shares a column in the order of linking, which an entity leaving it does not change.
TEST(AreaGrid, UnlinkingLeavesTheOthersInTheirOrder)
{
    world_t world;
    World_SetSize(world, "test", box_t::around({}, 1000));
    // The numbers are out of sequence so that a list sorted by number would fail.
    for (const int entity : {4, 1, 3, 2, 5})
        World_LinkEdict(world, entity, box_t::around({}, 4));
    World_UnlinkEdict(world, 1);
    EXPECT_THAT(Found(world, box_t::around({}, 1)), ElementsAre(4, 3, 2, 5));
    // Linking again without unlinking first moves the entity to the end of the order.
    World_LinkEdict(world, 3, box_t::around({}, 5));
    EXPECT_THAT(Found(world, box_t::around({}, 1)), ElementsAre(4, 2, 5, 3));
}

// Many entities in one column and in the outside list, relinked and unlinked at random: every query lists the
// outside list and then the column, each in the order in which its entities were last linked, and counts each
// entity once in the statistics.
TEST(AreaGrid, KeepsLinkingOrderThroughManyRelinks)
{
    test::StartCore();
    world_t world;
    World_SetSize(world, "test", box_t::around({}, 1000));
    const box_t in_column{{1, 1, 0}, {5, 5, 8}}, outside{{-9000, -9000, 0}, {9000, 9000, 8}};
    // The query lies inside both boxes, so it must find every linked entity.
    const box_t query{{2, 2, 2}, {3, 3, 3}};
    std::vector<int> column_order, outside_order;
    const auto forget = [](std::vector<int>& order, int entity) { std::erase(order, entity); };
    random_points_t random;
    int64_t seen = 0;
    for (int step = 0; step < 20000; step++) {
        const int entity = static_cast<int>(random.number(1, 300));
        // An entity may move between the column and the outside list, so it leaves both records
        // before being added to one.
        forget(column_order, entity);
        forget(outside_order, entity);
        const float choice = random.number(0, 1);
        if (choice < 0.6f) {
            World_LinkEdict(world, entity, in_column);
            column_order.push_back(entity);
        } else if (choice < 0.8f) {
            World_LinkEdict(world, entity, outside);
            outside_order.push_back(entity);
        } else {
            World_UnlinkEdict(world, entity);
        }

        std::vector<int> expected = outside_order;
        expected.insert(expected.end(), column_order.begin(), column_order.end());
        ASSERT_EQ(Found(world, query), expected) << step;
        seen += static_cast<int64_t>(expected.size());
    }
    // One query a step makes 20000 calls, and two nodes for each make 40000.
    EXPECT_THAT(
        test::Printed([&] { World_PrintAreaStats(world, "server"); }),
        testing::HasSubstr("20000 calls 40000 nodes (2.000000 per call) " + std::to_string(seen) + " entities"));
}

TEST(AreaGrid, ListsLargeEntitiesFirstAndCountsBeyondTheList)
{
    test::StartCore();
    world_t world;
    World_SetSize(world, "test", box_t::around({}, 50));
    // Entity 0 overlaps the query below, yet must not be listed; nor must entity 4, whose box has
    // NAN in x.
    World_LinkEdict(world, 0, box_t::around({}, 10));
    World_LinkEdict(world, 1, {{1, 1, 0}, {500, 500, 0}}); // 4 x 4 columns
    World_LinkEdict(world, 2, {{1, 1, 0}, {500, 600, 0}}); // 4 x 5
    World_LinkEdict(world, 3, {{2, 2, 0}, {3, 3, 0}});
    World_LinkEdict(world, 4, box_t::around({NAN, 0, 0}, 1));

    const box_t touching{{3, 3, 0}, {4, 4, 0}};
    EXPECT_THAT(Found(world, touching), ElementsAre(2, 1, 3));
    int two[2];
    EXPECT_EQ(test::CountAllocations([&] {
                  World_LinkEdict(world, 3, {{-200, -200, 0}, {3, 3, 0}});
                  // The list has two slots, but the result counts all three matches. Neither this
                  // nor the relinking may allocate.
                  EXPECT_EQ(World_EntitiesInBox(world, touching, two), 3u);
              }),
              0);

    const auto stats = [&] { return test::Printed([&] { World_PrintAreaStats(world, "server"); }); };
    // Each of the two calls returned 3 but counts 4 entities, so this figure is not simply the
    // number of results.
    EXPECT_EQ(stats(),
              "server areagrid check stats: 2 calls 4 nodes (2.000000 per call) 8 entities (4.000000 per call)\n");
    // Printing resets the counters, and an average over no calls prints as zero.
    EXPECT_THAT(stats(), testing::HasSubstr("0 calls 0 nodes (0.000000 per call)"));
}

} // namespace
