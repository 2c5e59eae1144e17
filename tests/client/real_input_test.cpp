// The real program under real key and mouse events: the mouse turns the player, the space bar jumps, the button shoots.
#include "core/math/vector.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <regex>

namespace {

// A field of the player's entity on the local server: its numbers, as many as it has.
std::vector<float> PlayerField(test::client_t& client, const char* field)
{
    // The reply is scanned for numbers wherever they stand in the text, so one that holds none
    // gives an empty vector. Callers check the size before they index.
    const std::string printed = client.run(std::string("prvm_edictget server 1 ") + field);
    std::vector<float> numbers;
    const std::regex number(R"(-?[0-9]+(\.[0-9]+)?)");
    for (std::sregex_iterator it(printed.begin(), printed.end(), number), end; it != end; ++it)
        numbers.push_back(std::stof(it->str()));
    return numbers;
}

TEST(RealInput, TheMouseTurnsTheSpaceBarJumpsAndTheButtonShoots)
{
    test::client_options_t options;
    options.x_server = true;
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    client.wait_frames(20);

    const std::vector<float> before = PlayerField(client, "lookangles");
    ASSERT_EQ(before.size(), 3u);
    // Five moves of 40 make 200 to the right in all, with two frames after each for the client to
    // take it in.
    for (int step = 0; step < 5; step++) {
        client.xdotool("mousemove_relative -- 40 0");
        client.wait_frames(2);
    }
    client.wait_frames(5);
    const std::vector<float> after = PlayerField(client, "lookangles");
    ASSERT_EQ(after.size(), 3u);
    // Yaw wraps at 360, so the difference is folded into -180 to 180 first: from 350 to 10 is
    // -340, which becomes a turn of 20.
    const float turned = std::abs(std::remainder(after[1] - before[1], 360.0f));
    EXPECT_GT(turned, 5) << "yaw from " << before[1] << " to " << after[1];

    const std::vector<float> standing = PlayerField(client, "origin");
    ASSERT_EQ(standing.size(), 3u);
    client.xdotool("keydown space");
    // The height is sampled every two frames while the key is held and the largest is kept, since
    // a single look could miss the top of the jump. A reply without three numbers is passed over.
    float highest = standing[2];
    for (int look = 0; look < 12; look++) {
        client.wait_frames(2);
        const std::vector<float> origin = PlayerField(client, "origin");
        if (origin.size() == 3)
            highest = std::max(highest, origin[2]);
    }
    client.xdotool("keyup space");
    EXPECT_GT(highest, standing[2] + 16) << "the jump rose";

    client.wait_frames(20);
    // Read before the click, as the shot is recognised only by this value having grown afterwards.
    const std::vector<float> ready = PlayerField(client, "attack_time");
    ASSERT_EQ(ready.size(), 1u);
    client.xdotool("click 1");
    client.wait_frames(10);
    const std::vector<float> fired = PlayerField(client, "attack_time");
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_GT(fired[0], ready[0]) << "the weapon fired";
    EXPECT_EQ(client.quit(), 0);
}

} // namespace
