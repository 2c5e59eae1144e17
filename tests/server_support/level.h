// A server running a level made by the test itself: its program compiled from the test's functions against the
// sample game's scripts, its map built from the map builder's lines, listening on loopback at a free port.
//
//     class Thinking : public test::level_test_t {
//         void SetUp() override { ASSERT_NO_FATAL_FAILURE(start("fn PlayerPreThink() {}", 4)); ... }
//     };
#pragma once

#include "server/server.h"
#include "support/game_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace test {

// A room 512 units square and 192 high, with its floor at 0.
inline constexpr std::string_view BOX_ROOM = "room -256 -256 0  256 256 192  wall";

class level_test_t : public testing::Test {
protected:
    // Writes the program, made of the functions that every level calls with `functions` after them, and the map,
    // maps/<name>.bsp, into the game, and spawns the level with `slots` clients. The net, the script machine, the
    // models, the world and the server are started the first time.
    void start(std::string_view functions, int slots, std::string_view map = BOX_ROOM, std::string_view name = "box");

    // Ends `scope`, then the level.
    void TearDown() override;

    // Puts a client into the slot with a connection of its own that has no socket. The server's program is current.
    static sv_client_t& Connect(size_t slot = 0);
    static sv_client_t& client() { return sv_static.clients[0]; }

    game_dir_t game;
    // Keeps the server's program current from set-up to tear-down, where the test wants that.
    std::optional<sv_vm_scope_t> scope;
};

} // namespace test
