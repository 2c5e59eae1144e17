/*
 * Runs tables of script snippets about model tags and skeletons through the server's program and
 * compares what each prints with the row's expected text. Every row starts the program afresh with
 * its snippet as the body of Test.
 */
#include "core/host_state.h"
#include "models/model.h"
#include "support/rigged_arm.h"
#include "yard.h"

namespace {

// Index leaves the entity it spawns behind, so each call also uses up an entity.
constexpr const char* SERVER_HELPERS = R"zc(
fn Model(name: string) -> entity { var e = spawn(); setmodel(e, precache_model(name)); return e; }
fn Index(name: string) -> float { return Model(name).modelindex; }
)zc";

class Rigging : public yard_t {
protected:
    // The models must be in the game's files before a row loads or precaches them.
    Rigging() { test::WriteRiggedArmModels(game); }

    void expect_rows(std::span<const test::rigged_arm_row_t> rows)
    {
        // The world is entity 0 and the players 1 and 2, so a row's first spawned entity is 3, the
        // number given to RiggedArmText.
        for (const test::rigged_arm_row_t& row : rows) {
            start(SERVER_HELPERS + std::string(test::RIGGED_ARM_HELPERS) + "fn Test() {" + row.code + "}");
            // Loaded now, since they complain of their missing skins and textures.
            for (const char* name : {"arm.izm", "three.izm", "leg.izm", "arm.md3", "box.obj"})
                Mod_LoadModelByName(name, true, false);
            set(developer, 1);
            // The first entities after the world are the two players' slots.
            EXPECT_EQ(call("Test"), test::RiggedArmText(row.expected, "SV", 3)) << row.code;
        }
    }
};

TEST_F(Rigging, TagsOfAttachedEntitiesAreWhereTheirChainsPutThem)
{
    expect_rows(test::RIGGED_ARM_ROWS);
}

TEST_F(Rigging, SkeletonObjectsArePosedBoneByBone)
{
    expect_rows(test::SKELETON_ROWS);
}

TEST_F(Rigging, TagsOfAMorphModelBlendItsFrames)
{
    expect_rows(test::MORPH_TAG_ROWS);
}

} // namespace
