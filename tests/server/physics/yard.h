// A running level for tests of the physics and the builtins: a yard with a stair, a block, a ramp and a pool.
#pragma once

#include "compiler/compile.h"
#include "server/physics/physics.h"
#include "server/server.h"
#include "support/console.h"
#include "support/game_dir.h"

#include <gmock/gmock.h>

inline void PrintTo(const vec3_t& v, std::ostream* out)
{
    *out << '(' << v.x << ' ' << v.y << ' ' << v.z << ')';
}

// Traces stop a little short of what they hit.
MATCHER_P3(IsNear, x, y, z, "")
{
    return Distance(arg, vec3_t(dvec3_t{1.0 * x, 1.0 * y, 1.0 * z})) <= 0.1f;
}

inline constexpr box_t PLAYER_BOX{{-16, -16, -24}, {16, 16, 32}};

// The floor is at z 0 and the ceiling at 512; x and y reach to 1024 either way.
//   stair  x 256..512, y -64..64, 16 high          block  x 256..512, y 128..256, 64 high
//   ramp   x 256..448, y -384..-256, rising to 128  pool   x, y -512..-256, 128 deep
// Model "*1" is a slab 128 across, whose top is at its origin. The program's function Note prints "<self>:<other> ".
class yard_t : public testing::Test {
protected:
    enum class map_format_t { z1bsp, z3bsp };

    yard_t();
    ~yard_t() override;

    // From here on the server machine is current. The map is the yard unless another is given.
    void start(const std::string& script = "", map_format_t format = map_format_t::z3bsp, std::string_view map = {});
    // The same for another map and program.
    void start_level(const std::string& map, const std::vector<zorvac::source_t>& sources);

    // Until the test ends.
    void set(cvar_t& var, float value);

    // Linked, and due to move in the next tick.
    sv_edict_t spawn(int movetype, vec3_t origin, const box_t& box = {}, int solid = SOLID_BBOX);
    sv_edict_t spawn_slab(vec3_t origin);
    sv_edict_t spawn_monster(vec3_t feet);
    // A bot, alive and standing.
    sv_client_t& join(vec3_t feet);

    // These return what was printed.
    std::string tick(int count = 1, double length = 0.1);
    std::string call(const char* function, prvm_entity_t self = {});

    test::game_dir_t game;

private:
    const prvm_scope_t scope;
    std::vector<std::pair<cvar_t*, std::string>> changed;
};
