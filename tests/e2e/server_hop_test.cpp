// A player who goes from one server to another.
#include "core/bytes.h"
#include "support/client.h"
#include "support/http_server.h"
#include "writers/archives.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

constexpr std::string_view ENTERED = "CL_SignonReply: 4\n";

tools::bytes_t SampleFile(const std::string& name)
{
    const std::string bytes = test::ReadWholeFile(test::BuildPath("sample/ky1/" + name));
    return {bytes.begin(), bytes.end()};
}

// A server whose players fetch `pack` from `http`, which holds the model that the server asks for.
struct pack_server_t {
    pack_server_t(test::http_server_t& http, const std::string& pack, const std::string& model)
        : contents(tools::WritePk3({{model, SampleFile("progs/torch.mdl")}}))
    {
        home.write_bytes("ky1/" + pack, contents);
        http.body = AsText(contents);
        server.emplace(test::engine_options_t{
            .arguments = {"+sv_curl_defaulturl", http.url(""), "+sv_curl_serverpackages", model, "+map", "start"},
            .userdir = &home});
    }

    tools::bytes_t contents;
    test::temp_dir_t home;
    std::optional<test::server_t> server;
};

// The first server's pack would take for ever; the player gives up on that server and joins another, whose pack comes
// at once.
TEST(ServerHop, ThePacksOfAServerLeftHoldUpNoneOfTheNext)
{
    test::http_server_t endless_http, http;
    pack_server_t first(endless_http, "slow.pk3", "progs/bolt.mdl");
    endless_http.endless = true;
    pack_server_t next(http, "next.pk3", "progs/bolt2.mdl");
    test::client_options_t options;
    options.environment = {"no_proxy=*"};
    test::client_t client(options);

    client.run("connect " + first.server->address());
    ASSERT_TRUE(test::KeepTrying([&] {
        endless_http.serve();
        client.wait_frames(1);
        return endless_http.last_request.find("GET /slow.pk3 ") != std::string::npos;
    }));
    client.run("connect " + next.server->address());
    ASSERT_TRUE(test::KeepTrying([&] {
        endless_http.serve();
        http.serve();
        return client.process.wait_for(ENTERED, 0.05).has_value();
    })) << client.output();
    EXPECT_THAT(http.last_request, HasSubstr("GET /next.pk3 "));
    EXPECT_THAT(client.run("curl --info"), HasSubstr("No downloads running."));

    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(first.server->quit(), 0);
    EXPECT_EQ(next.server->quit(), 0);
}

} // namespace
