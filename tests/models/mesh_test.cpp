#include "models/lightmap_packer.h"
#include "models/maps/patch.h"
#include "models/model_files.h"
#include "models/shadow_mesh.h"

#include <random>

using testing::ElementsAre;

namespace {

TEST(MeshServices, AnEdgeHasANeighbourOnlyBetweenExactlyTwoOpposedTriangles)
{
    const struct {
        std::vector<int> elements, neighbors;
    } cases[] = {
        {{0, 1, 2, 2, 1, 3}, {-1, 1, -1, 0, -1, -1}},
        {{0, 1, 2, 1, 2, 3}, std::vector(6, -1)},
        {{0, 1, 2, 2, 1, 3, 2, 1, 4}, std::vector(9, -1)},
        {{0, 1, 1}, std::vector(3, -1)},
    };
    for (const auto& c : cases) {
        std::vector<int> found(c.elements.size());
        Mod_FindTriangleNeighbors(found, c.elements);
        EXPECT_EQ(found, c.neighbors);
    }
}

// Sixteen-bit elements name no more than 65,536 vertices: a larger mesh has none.
TEST(MeshServices, OnlyMeshesThatShortElementsCanIndexHaveThem)
{
    test::StartCore();
    mem_pool_t* pool = Mem_AllocPool("meshes");
    EXPECT_EQ(Mod_AllocMeshArrays(pool, 65536, 1, {}).elements16.size(), 3u);
    EXPECT_TRUE(Mod_AllocMeshArrays(pool, 65537, 1, {}).elements16.empty());
    Mem_FreePool(pool);
}

// Each use of an edge looked for among all the others.
std::vector<int> NeighborsByBruteForce(const std::vector<int>& elements)
{
    const auto next = [](size_t i) { return i % 3 == 2 ? i - 2 : i + 1; };
    std::vector<int> neighbors(elements.size(), -1);
    for (size_t a = 0; a < elements.size(); a++) {
        std::vector<size_t> uses;
        for (size_t b = 0; b < elements.size(); b++) {
            if (std::minmax(elements[a], elements[next(a)]) == std::minmax(elements[b], elements[next(b)]))
                uses.push_back(b);
        }
        if (uses.size() == 2) {
            const size_t b = uses[0] == a ? uses[1] : uses[0];
            if (a / 3 != b / 3 && elements[a] == elements[next(b)])
                neighbors[a] = static_cast<int>(b / 3);
        }
    }
    return neighbors;
}

TEST(MeshServices, NeighboursOfRandomMeshesAreThoseOfEveryEdgeComparedWithEveryOther)
{
    std::mt19937 random(7);
    // Few vertices give shared and thrice-used edges and crowded vertices; spread ones leave gaps between the indices.
    const struct {
        int smallest, largest, triangles;
    } cases[] = {
        {0, 5, 40}, {0, 30, 300}, {-20, 20, 200}, {1000, 1400, 500}, {-2'000'000'000, 2'000'000'000, 50},
    };
    for (const auto& c : cases) {
        std::uniform_int_distribution<int> vertex(c.smallest, c.largest);
        std::vector<int> elements;
        for (int t = 0; t < c.triangles; t++) {
            const int first = vertex(random), second = vertex(random);
            // Now and then a triangle that turns an earlier one round, so that opposed pairs are common.
            if (t > 0 && random() % 2) {
                const size_t earlier = random() % t * 3;
                elements.insert(elements.end(), {elements[earlier + 1], elements[earlier], first});
            } else {
                elements.insert(elements.end(), {first, second, vertex(random)});
            }
        }
        std::vector<int> found(elements.size());
        Mod_FindTriangleNeighbors(found, elements);
        EXPECT_EQ(found, NeighborsByBruteForce(elements)) << c.smallest << " to " << c.largest;
    }
}

TEST(MeshServices, NormalsAndTextureDirections)
{
    // A large triangle facing +z and a small one facing +x meet at vertex 0.
    const vec3_t positions[] = {{0, 0, 0}, {0, 10, 0}, {10, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    const vec2_t texcoords[] = {{0, 0}, {0, -1}, {1, 0}, {0, 0}, {0, 0}};
    const int elements[] = {0, 1, 2, 0, 3, 4};
    vec3_t normals[5], s[5], t[5];
    Mod_BuildNormals(0, 5, positions, elements, normals, false);
    EXPECT_THAT(normals[0], IsAt(0.707f, 0, 0.707f));
    Mod_BuildNormals(0, 5, positions, elements, normals, true);
    EXPECT_THAT(normals[0], IsAt(0.01f, 0, 1));

    Mod_BuildTangents(0, 5, positions, texcoords, normals, elements, s, t, true);
    // Rightward and upward in the image, whose rows count downward.
    EXPECT_THAT(s[2], IsAt(1, 0, 0));
    EXPECT_THAT(t[2], IsAt(0, 1, 0));
}

TEST(MeshServices, ShadowMeshWeldsEqualPositionsAsItGrows)
{
    constexpr int QUADS = 3000;
    shadowmesh_builder_t builder = Mod_ShadowMesh_Begin();
    for (float x = 0; x < QUADS; x++) {
        const vec3_t quad[] = {{x, 0, 0}, {x, 1, 0}, {x + 1, 1, -0.0f}, {x + 1, 0, -0.0f}};
        Mod_ShadowMesh_AddMesh(builder, quad, std::array{0, 1, 2, 0, 2, 3});
    }
    shadowmesh_t* shadow = Mod_ShadowMesh_Finish(tempmempool, builder, {.neighbors = true});
    EXPECT_EQ(shadow->mesh.vertex_count, 2 * QUADS + 2);
    EXPECT_THAT(shadow->mesh.neighbors.first(6), ElementsAre(-1, -1, 1, 0, 2, -1));
    EXPECT_EQ(shadow->mesh.elements16.back(), shadow->mesh.elements32.back());
    Mod_ShadowMesh_Free(shadow);
}

TEST(MeshServices, ShadowMeshOfTwoPlacesOrFewerIsNothing)
{
    const vec3_t on_a_line[] = {{1, 2, 3}, {1, 2, 3}, {4, 5, 6}};
    for (const auto& elements : {std::array{0, 0, 0}, std::array{0, 1, 2}}) {
        shadowmesh_builder_t builder = Mod_ShadowMesh_Begin();
        Mod_ShadowMesh_AddMesh(builder, on_a_line, elements);
        EXPECT_EQ(Mod_ShadowMesh_Finish(tempmempool, builder, {.neighbors = true}), nullptr) << elements[2];
    }
}

TEST(LightmapPacker, EqualHeightsShareARowAndTallerRowsAreTheLastResort)
{
    const struct {
        int width, height, x, y; // x is -1 when it must not fit
    } steps[] = {{16, 8, 0, 0},   {16, 8, 16, 0},  {16, 9, 0, 8},   {64, 110, 0, 17},
                 {8, 50, 64, 17}, {8, 111, -1, 0}, {129, 1, -1, 0}, {1, 128, -1, 0}};
    lightmap_packer_t packer = Mod_LightmapPacker_Init(128, 128);
    for (const auto& step : steps) {
        const auto place =
            Mod_LightmapPacker_Place(packer, step.width, step.height).value_or(lightmap_position_t{-1, 0});
        EXPECT_EQ(std::pair(place.x, place.y), std::pair(step.x, step.y)) << step.width << 'x' << step.height;
    }
}

TEST(Patches, BendSetsTheLevelAndNeighboursAgreeOnTheirSharedEdge)
{
    const vec3_t arch[] = {{0, 0, 0},    {64, 0, 0},  {128, 0, 0},    {0, 64, 0},   {64, 64, 0},
                           {128, 64, 0}, {0, 128, 0}, {64, 128, 128}, {128, 128, 0}};
    z3_patch_t bent{{3, 3}, arch};
    // |u x v| = 16384 along the last row; the fourth root of its square over 64 is 45.25.
    EXPECT_EQ(Z3Patch_LevelForTolerance(bent, 0, 4), 4);
    EXPECT_EQ(Z3Patch_LevelForTolerance(bent, 0, 30), 1);
    std::array<vec3_t, 6> grid;
    Z3Patch_Tessellate<vec3_t>(grid, arch, bent.size, {1, 0});
    EXPECT_THAT(grid[4], IsAt(64, 128, 64));

    // Its columns run along the first row of the other.
    std::array<vec3_t, 9> plane;
    for (int i = 0; i < 9; i++)
        plane[i] = {64.0f * (i / 3), -64.0f * (i % 3), 0};
    z3_patch_t flat{{3, 3}, plane};
    EXPECT_EQ(Z3Patch_LevelForTolerance(flat, 1, 4), 0);
    bent.render_levels = {4, 3};
    EXPECT_TRUE(Z3Patch_MatchEdgeLevels(bent, flat));
    EXPECT_THAT(flat.render_levels, ElementsAre(0, 4));
    EXPECT_FALSE(Z3Patch_MatchEdgeLevels(bent, flat));

    // Two pieces along each row, of which only the second bends, as the last row of the arch does.
    std::array<vec3_t, 15> wide;
    for (int i = 0; i < 15; i++)
        wide[i] = {64.0f * (i % 5), 64.0f * (i / 5), i == 13 ? 128.0f : 0};
    EXPECT_EQ(Z3Patch_LevelForTolerance({{5, 3}, wide}, 0, 4), 4);
}

} // namespace
