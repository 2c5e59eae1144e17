// The sample game as someone new to it plays it: keys on the menu, a walk through the way out of the keep, the
// tally of the level, and the next level.
#include "core/text/string.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <regex>
#include <sstream>

using testing::HasSubstr;

namespace {

bool OnMap(test::client_t& client, std::string_view map)
{
    return Contains(client.run("prvm_global server mapname"), std::string(map));
}

// Presses the key now and then until the server is on the map, for as many tries.
bool PressUntilOnMap(test::client_t& client, const std::string& key, std::string_view map, int tries)
{
    for (int i = 0; i < tries; i++) {
        if (OnMap(client, map))
            return true;
        client.xdotool("key " + key);
        client.wait_frames(10);
    }
    return OnMap(client, map);
}

// The lines that a player would take for a fault: a missing file, a placeholder, an error. The harness's own polling
// and the two scripts that a player writes (or not) are no fault.
std::string Complaints(const std::string& output)
{
    const std::regex complaint("couldn't|[Mm]issing|not found|checker|Host_Error|rror:");
    const std::regex expected("couldn't exec (config\\.cfg|autoexec\\.cfg|harness/[0-9]+\\.cfg)");
    std::string found;
    std::istringstream lines(test::WithoutPortsPassedOver(output));
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, complaint) && !std::regex_search(line, expected))
            found += line + "\n";
    }
    return found;
}

TEST(Newcomer, NewGameFromTheMenuThenTheWayOutOfTheKeepLeadsToTheMoonCourt)
{
    test::client_options_t options;
    options.x_server = true;
    test::client_t client(options);

    // Single Player, then New Game: both are the first row of their menu.
    client.xdotool("key Return");
    client.wait_frames(5);
    client.xdotool("key Return");
    ASSERT_TRUE(client.wait_for("CL_SignonReply: 4\n")) << client.output();
    client.wait_frames(5);
    EXPECT_THAT(client.output(), HasSubstr("The Hollow Keep"));
    ASSERT_TRUE(OnMap(client, "start"));

    // Past the sealed door, facing the portal out, as the level begins facing east.
    client.run("prvm_edictset server 1 origin \"1450 0 100\"");
    client.xdotool("keydown w");
    const bool over = client.run_until("prvm_global server next_map", "arena");
    client.xdotool("keyup w");
    ASSERT_TRUE(over) << "the exit was not reached";
    client.screenshot("", "newcomer_intermission");

    // Firing leaves the intermission for the next level.
    ASSERT_TRUE(PressUntilOnMap(client, "ctrl", "arena", 60));
    ASSERT_TRUE(client.wait_for("CL_SignonReply: 4\n"));
    client.wait_frames(30);
    EXPECT_THAT(client.output(), HasSubstr("The Moon Court"));

    client.screenshot("", "newcomer_arena");

    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(Complaints(client.output()), "");
}

} // namespace
