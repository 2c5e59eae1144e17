/*
 * Runs tables of shared script snippets about rigged models in the client program and compares
 * what each prints with the row's expected text. Each row is compiled into a freshly loaded
 * program, so no script state passes between rows.
 */
#include "progs/csprogs_fixture.h"

#include "core/host_state.h"
#include "models/model.h"
#include "support/rigged_arm.h"

namespace {

// Model precaches through Index first, since setmodel refuses a name that is not precached.
constexpr const char* CLIENT_HELPERS = R"zc(
fn Index(name: string) -> float { return precache_model(name); }
fn Model(name: string) -> entity { var e = spawn(); Index(name); setmodel(e, name); return e; }
)zc";

class ClientRiggingTest : public ClientProgramTest {
protected:
    ClientRiggingTest()
    {
        Mod_Init();
        test::WriteRiggedArmModels(game);
    }
    // The last row leaves developer at 1, which would otherwise carry over into later tests.
    ~ClientRiggingTest() override { Cvar_SetQuick(developer, "0"); }

    void expect_rows(std::span<const test::rigged_arm_row_t> rows)
    {
        for (const test::rigged_arm_row_t& row : rows) {
            Cvar_SetQuick(developer, "0");
            ASSERT_EQ(Load(CLIENT_HELPERS + std::string(test::RIGGED_ARM_HELPERS) + "fn Test() {" + row.code + "}"),
                      "");
            // Run with developer at 0 and its output dropped, so that only what Test prints is
            // compared.
            Run("Warm");
            Cvar_SetQuick(developer, "1");
            // A null client_expected means that the client prints the same as expected.
            const char* expected = row.client_expected ? row.client_expected : row.expected;
            EXPECT_EQ(Run("Test"), test::RiggedArmText(expected, "CL", 1)) << row.code;
        }
    }
};

TEST_F(ClientRiggingTest, TagsOfAttachedEntitiesAreWhereTheServersAreSaveForLoops)
{
    expect_rows(test::RIGGED_ARM_ROWS);
}

TEST_F(ClientRiggingTest, SkeletonObjectsArePosedAsTheServersAre)
{
    expect_rows(test::SKELETON_ROWS);
}

TEST_F(ClientRiggingTest, TagsOfAMorphModelBlendItsFrames)
{
    expect_rows(test::MORPH_TAG_ROWS);
}

} // namespace
