// An admin who runs a dedicated server from another machine through the remote console, in each of its forms.
#include "core/text/string.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>

namespace {

using testing::HasSubstr;

// The server holds two passwords; the admin's setting holds two words, of which only the first is sent or signed with.
// Each reply comes back to the admin, and a wrong password gets none.
TEST(RemoteAdmin, EachFormOfTheRemoteConsoleReachesTheServerFromAClient)
{
    test::server_t server({.arguments = {"+rcon_password", "first second", "+map", "start"}});
    test::client_t admin;
    admin.run("rcon_address " + server.address());

    const struct {
        const char *secure, *command;
    } forms[] = {{"0", "rcon"}, {"1", "rcon"}, {"2", "rcon"}, {"0", "srcon"}};
    for (const auto& form : forms) {
        const std::string said = COM_Format("said with %s at %s", form.command, form.secure);
        // A lower rcon_secure clears the password, so it is set after.
        admin.run(COM_Format("rcon_secure %s\nrcon_password \"first other\"\n%s echo %s", form.secure, form.command,
                             said.c_str()));
        ASSERT_TRUE(admin.wait_for(said + " \n")) << said;
        EXPECT_TRUE(server.wait_for("server received rcon command from 127.0.0.1:")) << said;
    }
    admin.run("rcon_secure 0\nrcon_password other\nrcon echo guessed\nrcon_password first\nrcon echo after");
    ASSERT_TRUE(admin.wait_for("after \n"));
    EXPECT_THAT(admin.output(), testing::Not(HasSubstr("guessed \n")));
    EXPECT_THAT(server.output(), HasSubstr("server denied rcon access to 127.0.0.1:"));
}

// A script of as many challenge-signed commands as the client queues: each asks for a challenge of its own, more in a
// row than the server answers one host in a second, and each still runs.
TEST(RemoteAdmin, AQueueOfChallengeSignedCommandsAllRun)
{
    test::server_t server({.arguments = {"+rcon_password", "pw", "+map", "start"}});
    test::client_t admin;
    std::string lines = "rcon_address " + server.address() + "\nrcon_secure 2\nrcon_password pw\n";
    for (int i = 0; i < 16; i++)
        lines += COM_Format("rcon echo number %02d\n", i);
    admin.run(lines);
    // One wait for them all: a command that was lost must not hold the test up for a wait of its own.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::DEFAULT_TIMEOUT);
    for (int i = 0; i < 16; i++) {
        const std::chrono::duration<double> left = deadline - std::chrono::steady_clock::now();
        EXPECT_TRUE(admin.process.wait_for(COM_Format("number %02d \n", i), std::max(left.count(), 0.0))) << i;
    }
    EXPECT_THAT(admin.output(), testing::Not(HasSubstr("timed out")));
}

} // namespace
