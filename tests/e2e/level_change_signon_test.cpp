// A player who is signing on when the level changes under him: what he sent for the level before reaches the next one,
// and he must still enter it only once he has loaded it.
#include "bad_link.h"
#include "core/bytes.h"
#include "support/client.h"
#include "support/http_server.h"
#include "writers/archives.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;
using testing::Not;

constexpr std::string_view GREETED = "CL_SignonReply: 1\n";

// The third level needs a pack that the player lacks, which the test's web server hands over only when the test says.
// Until then the player cannot have loaded that level.
TEST(LevelChangeSignon, APrespawnForTheLevelBeforeLetsNobodyInBeforeHeLoadedTheLevel)
{
    test::http_server_t http;
    test::temp_dir_t server_home;
    const std::string model = test::ReadWholeFile(test::BuildPath("sample/ky1/progs/torch.mdl"));
    const tools::bytes_t pack = tools::WritePk3({{"progs/bolt.mdl", {model.begin(), model.end()}}});
    server_home.write_bytes("ky1/late.pk3", pack);
    http.body = AsText(pack);
    // The server hears nothing from the player while his datagrams wait on the link: it waits as long as the test does.
    test::server_t server({.arguments = {"+sv_curl_defaulturl", http.url(""), "+net_connecttimeout",
                                         std::to_string(test::DEFAULT_TIMEOUT), "+map", "start"},
                           .userdir = &server_home});
    test::bad_link_t link(server.port(), 36);
    test::client_options_t options;
    options.environment = {"no_proxy=*"};
    test::client_t client(options);
    ASSERT_TRUE(client.play("connect " + link.address()));

    // The prespawn that the second level's loading sends waits on the link until the third level has begun.
    link.hold_to_server_from("prespawn");
    server.run("changelevel start");
    ASSERT_TRUE(client.wait_for(GREETED));
    ASSERT_TRUE(test::KeepTrying([&] {
        client.wait_frames(1);
        return link.holding_to_server();
    }));
    server.run("sv_curl_serverpackages progs/bolt.mdl\nchangelevel start");
    link.release_to_server();
    ASSERT_TRUE(client.wait_for(GREETED));
    // The server has answered the second level's prespawn on the third.
    ASSERT_TRUE(client.wait_for("CL_SignonReply: 2\n"));
    const std::string waiting = client.wait_frames(30);
    EXPECT_THAT(waiting, Not(HasSubstr("CL_SignonReply: 3"))) << "in the level before loading it\n--- the player:\n"
                                                              << client.output() << "\n--- the server:\n"
                                                              << server.output();

    ASSERT_TRUE(test::KeepTrying([&] {
        http.serve();
        return client.process.wait_for("CL_SignonReply: 4\n", 0.05).has_value();
    }));
    EXPECT_THAT(http.last_request, HasSubstr("GET /late.pk3 "));
    EXPECT_THAT(server.output(), Not(HasSubstr("not valid"))) << "a sign-on command out of turn";
    EXPECT_TRUE(server.run_until("status", "players:  1 active"));
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

} // namespace
