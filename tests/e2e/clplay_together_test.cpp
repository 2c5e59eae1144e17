// Two players on one dedicated server: each has the other's body where the server has it, draws it when it stands in
// front, and reads what the other says.
#include "core/math/vector.h"
#include "core/text/string.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <optional>
#include <regex>

namespace {

struct listed_entity_t {
    std::string model;
    vec3_t origin;
};

// One row of the client's `entities` listing: number, model, frame, origin in whole units, angles...
std::optional<listed_entity_t> Listed(test::client_t& client, int number)
{
    const std::string listing = client.run("entities");
    const std::regex row("(^|\n) *" + std::to_string(number) +
                         R"(: (\S+) *: *-?[0-9]+ \( *(-?[0-9]+) +(-?[0-9]+) +(-?[0-9]+)\))");
    std::smatch found;
    if (!std::regex_search(listing, found, row))
        return {};
    return listed_entity_t{found[2], {std::stof(found[3]), std::stof(found[4]), std::stof(found[5])}};
}

// Waits, a few frames at a time and within the harness's time, until the client lists the player's body within a unit
// of where the server has it.
bool SeesPlayerAt(test::client_t& client, int number, vec3_t where)
{
    if (test::KeepTrying([&] {
            const auto listed = Listed(client, number);
            if (listed && listed->model == "progs/player.mdl" && Distance(listed->origin, where) < 2)
                return true;
            client.wait_frames(5);
            return false;
        }))
        return true;
    ADD_FAILURE() << "player " << number << " is not listed near " << where.x << " " << where.y << " " << where.z
                  << ":\n"
                  << client.run("entities");
    return false;
}

void Place(test::server_t& server, int number, std::string_view origin, std::string_view yaw)
{
    const std::string entity = "prvm_edictset server " + std::to_string(number);
    server.run(entity + " origin \"" + std::string(origin) + "\"\n" + entity + " lookangles \"0 " + std::string(yaw) +
               " 0\"\n" + entity + " angles \"0 " + std::string(yaw) + " 0\"\n" + entity + " forceviewangles 1");
}

// The mean difference of the colour channels inside the box and outside it, 0..255.
std::pair<double, double> DifferenceInAndOut(const image_t& a, const image_t& b, int left, int top, int right,
                                             int bottom)
{
    double sums[2] = {}, counts[2] = {};
    for (int y = 0; y < a.height; y++) {
        for (int x = 0; x < a.width; x++) {
            const size_t i = size_t(y) * a.width + x;
            const int in = x >= left && x < right && y >= top && y < bottom;
            sums[in] += std::abs(a.pixels[i].r - b.pixels[i].r) + std::abs(a.pixels[i].g - b.pixels[i].g) +
                        std::abs(a.pixels[i].b - b.pixels[i].b);
            counts[in] += 3;
        }
    }
    return {sums[1] / std::max(counts[1], 1.0), sums[0] / std::max(counts[0], 1.0)};
}

TEST(ClientTogether, TwoClientsOnADedicatedServerSeeEachOtherAndChat)
{
    test::server_t server;
    // Both players come from one address, which would otherwise be refused as a flood of connections for a while.
    server.run("net_connectfloodblockingtimeout 0\nmap start");
    test::client_options_t options;
    options.arguments = {"+_cl_name", "Alder", "+cl_bob", "0"};
    test::client_t alder(options);
    ASSERT_TRUE(alder.play("connect " + server.address()));
    options.arguments = {"+_cl_name", "Birch", "+cl_bob", "0"};
    test::client_t birch(options);
    ASSERT_TRUE(birch.play("connect " + server.address()));
    ASSERT_TRUE(server.run_until("status", "2 active"));

    // Alder has the first slot, and so entity 1; Birch the second. They arrive at deathmatch starts that may lie out of
    // each other's sight, so first they meet in the yard: Alder looking east; Birch first far off, then a hundred units
    // in front of Alder, facing it.
    Place(server, 1, "-480 256 25", "0");
    Place(server, 2, "-480 -200 25", "0");
    ASSERT_TRUE(SeesPlayerAt(alder, 2, {-480, -200, 24}));
    EXPECT_TRUE(SeesPlayerAt(birch, 1, test::ServerOrigin(server, 1)));
    const image_t alone = alder.screenshot("", "together_alone");
    Place(server, 2, "-380 256 25", "180");
    ASSERT_TRUE(SeesPlayerAt(alder, 2, {-380, 256, 24}));
    ASSERT_TRUE(SeesPlayerAt(birch, 1, {-480, 256, 24}));
    const image_t met = alder.screenshot("", "together_met");
    // The body changes the middle of the picture; elsewhere only flickering light and the clock do.
    const auto [in_middle, elsewhere] = DifferenceInAndOut(alone, met, 280, 190, 360, 390);
    EXPECT_GT(in_middle, 3 * elsewhere) << in_middle << " against " << elsewhere;

    alder.run("say well met, warden");
    EXPECT_TRUE(birch.wait_for("Alder: well met, warden"));
    birch.run("say the keep is ours");
    EXPECT_TRUE(alder.wait_for("Birch: the keep is ours"));

    EXPECT_EQ(alder.quit(), 0);
    EXPECT_EQ(birch.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

} // namespace
