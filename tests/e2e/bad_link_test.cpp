// Play over a bad network: a client and a dedicated server with a link between them that loses, repeats, reorders and
// delays datagrams.
#include "bad_link.h"
#include "core/text/string.h"
#include "support/client.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;
using testing::Not;

// In percent, and set for both directions: if losses are independent, a datagram and its answer
// both get through about 0.85 * 0.85, or 72 times in 100.
constexpr int LOSS = 15;

// Occurrences do not overlap: "aa" is in "aaa" once. `what` must not be empty, or the search would
// find the same place forever.
size_t Count(const std::string& text, std::string_view what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        count++;
    return count;
}

const test::link_weather_t STORMY = {.loss_percent = LOSS,
                                     .duplicate_percent = 10,
                                     .reorder_percent = 10,
                                     .reorder_depth = 3,
                                     .delay_ms = 100,
                                     .jitter_ms = 200};

TEST(BadLink, EachProtocolSignsOnAndRunsEveryCommandOnce)
{
    const char* protocols[] = {"KV7", "KV6", "KV5", "KV4", "KV3", "ZORVA"};
    for (const char* protocol : protocols) {
        SCOPED_TRACE(protocol);
        // A new server for each protocol, so that the counts below start from an empty output.
        test::server_t server({.arguments = {"+sv_protocolname", protocol, "+map", "start"}});
        test::bad_link_t link(server.port(), 33);
        // Set before the client connects, so that signing on goes through the storm too.
        link.set(STORMY, STORMY);
        test::client_options_t options;
        options.arguments = {"+_cl_name", "Rook"};
        test::client_t client(options);
        ASSERT_TRUE(client.play("connect " + link.address()));
        client.run("+forward\n+attack");
        for (int i = 0; i < 5; i++)
            client.run(COM_Format("say line %d of five", i));
        EXPECT_TRUE(server.wait_for("Rook: line 4 of five"));
        client.run("-forward\n-attack");
        // Let what may still be on the way arrive.
        client.wait_frames(100);
        // None would be a command lost for good, two a repeated one run again; the number in each
        // line tells which.
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(Count(server.output(), COM_Format("Rook: line %d of five", i)), 1u) << i;
        EXPECT_THAT(server.output(), Not(HasSubstr("dropped")));
        // Otherwise a link that lost nothing would pass as well.
        EXPECT_GT(link.lost(), 0u);
        EXPECT_EQ(client.quit(), 0);
        EXPECT_EQ(server.quit(), 0);
    }
}

} // namespace
