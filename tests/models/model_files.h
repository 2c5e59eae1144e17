// A fixture that loads models from files made in the test, and comparisons for what comes of them.
#pragma once

#include "models/collision/trace.h"
#include "models/model.h"
#include "support/console.h"
#include "support/game_dir.h"
#include "support/random_points.h"
#include "writers/geometry.h"

#include <gmock/gmock.h>

inline void PrintTo(const vec3_t& v, std::ostream* out)
{
    *out << '(' << v.x << ' ' << v.y << ' ' << v.z << ')';
}

// Compares by straight-line distance, so the tolerance bounds the whole offset and not each
// coordinate separately.
MATCHER_P2(IsWithin, tolerance, expected, "")
{
    return Distance(arg, expected) <= tolerance;
}

inline auto IsAt(float x, float y, float z, float tolerance = 0.01f)
{
    return IsWithin(tolerance, vec3_t{x, y, z});
}

inline vec3_t ToVec3(const tools::xyz_t& v)
{
    return vec3_t(dvec3_t{v.x, v.y, v.z});
}

inline model_pose_t FramePose(int frame)
{
    return {{{{frame, 1}}}};
}

class model_files_t : public testing::Test {
protected:
    model_files_t() { Mod_Init(); }
    ~model_files_t() override
    {
        Mod_ClearUsed();
        Mod_PurgeUnused();
        Mod_FreeZ3Shaders();
    }

    // The model is released before it is loaded, so a test can load new bytes under a name it has
    // used before. The same model may then be filled again, so don't rely on what an earlier load
    // under that name returned.
    model_t& load(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        game.write_bytes(name, bytes);
        model_t& model = *Mod_ForName(name);
        Mod_ReleaseModel(model);
        return *Mod_LoadModel(&model, true, true);
    }

    // As a member it is made before Mod_Init runs and outlives the purge in the destructor.
    test::game_dir_t game;
};
