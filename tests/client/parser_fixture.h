// What the client's tests share: the client's half of the engine on an empty game directory, a cleared level, and
// messages written byte by byte.
#pragma once

#include "client/client.h"
#include "support/game_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace test {

// Each test starts with a cleared level, disconnected, under `protocol`.
class client_test_t : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the message through the parser. The message of the Host_Error it raised; empty when none.
    std::string parse(std::string_view message);
    // Makes the level one with this many player slots, at sign-on stage `signon`.
    void enter_level(int maxclients, int signon = SIGNONS);

    protocolversion_t protocol = PROTOCOL_KV7;
    std::unique_ptr<game_dir_t> game;
};

// Clears cl_static all but its pools, which the client's fixtures allocate once a process and go on using.
void ClearClientStatic();

// Little-endian pieces of a message.
std::string Byte(int value);
std::string Short(int value);
std::string Long(int value);
std::string Float(float value);
std::string String(std::string_view text); // with its zero byte
std::string Coord(float value, protocolversion_t protocol);
std::string Angle(float degrees, protocolversion_t protocol);

} // namespace test
